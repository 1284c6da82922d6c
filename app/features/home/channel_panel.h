// The phone's view of one space beside the rail: search, banner card, counts,
// "设置" and "邀请", and the channel list grouped by category. The spaces tab
// keeps one panel and hands it each newly shown space, so open flags and the
// primed channels carry over.
#pragma once

#include "app_export.h"
#include "core/models/stoat_server.h"
#include "features/home/channel_groups.h"
#include "features/home/channel_list_view.h"
#include "core/base/cell.h"
#include "state/last_message_controller.h"
#include "state/ready_records.h"

#include <QColor>
#include <QSet>
#include <QWidget>

#include <QCoroTask>

class QLabel;
class QPushButton;
class QToolButton;

namespace zuno {

class ProviderContainer;

// The panel's preview line of a text channel: "name: text", the text alone
// when the author is unknown, mentions by name; "[附件消息]" for empty content;
// none without one.
ZUNO_APP_EXPORT std::optional<QString> channelPreviewText(const std::optional<LastMessagePreview> &preview,
                                                          const MemberMap &members, const UserMap &users,
                                                          const QString &serverId);

// What a configured header link may open: http(s) only.
ZUNO_APP_EXPORT bool isOpenableHeaderLink(const QString &link);

class ZUNO_APP_EXPORT ChannelPanel : public QWidget {
    Q_OBJECT
public:
    static inline const QString kNoChannels = QStringLiteral("该空间暂无频道");
    static inline const QString kUncategorizedKey = QStringLiteral("__uncategorized__");
    static inline const QString kNoVoiceRight = QStringLiteral("你无权限加入该语音频道");
    static inline const QString kBadLink = QStringLiteral("管理员配置的链接格式不正确");
    static inline const QString kLinkFailed = QStringLiteral("无法打开链接，请稍后重试");
    // The banner without a picture: a golden diagonal from top left to bottom
    // right, with its texts in a dark brown that reads on every part of it.
    static constexpr QRgb kBannerTop = 0xFFFFCC00;
    static constexpr QRgb kBannerBottom = 0xFFB8860B;
    static constexpr QRgb kBannerInk = 0xFF2B1D00;

    ChannelPanel(ProviderContainer &container, StoatServer server, QWidget *parent = nullptr);

    void setServer(const StoatServer &server);
    const StoatServer &server() const { return server_; }

    ChannelListView *list() const { return list_; }
    QLabel *countLine() const { return counts_; }
    QWidget *bannerCard() const { return banner_; }
    QPushButton *createCategoryButton() const { return createCategory_; }
    QLabel *emptyText() const { return empty_; }
    const QSet<QString> &ensured() const { return ensured_; }
    bool mayManage() const;

    void _snack(const QString &text);
    QCoro::Task<> _refresh();
    QCoro::Task<> _openHeaderLink(QString serverId);
    void _onTap(const ChannelRow &row);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void prime();

    ProviderContainer &container_;
    StoatServer server_;
    GroupOpenFlags expanded_;
    QSet<QString> ensured_;
    QWidget *banner_ = nullptr;
    QLabel *bannerName_ = nullptr;
    QLabel *bannerCount_ = nullptr;
    QLabel *counts_ = nullptr;
    ChannelListView *list_ = nullptr;
    QPushButton *createCategory_ = nullptr;
    QLabel *empty_ = nullptr;
    bool rebuildQueued_ = false;
    bool stale_ = false; // a change came while hidden
    SubscriptionBag subs_;
    SubscriptionBag serverSubs_;
};

} // namespace zuno
