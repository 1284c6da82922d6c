// The friends and direct-message tabs of the phone home: one class, two modes.
// The direct-message view is a painted list of the conversations (favourites
// first); the friends view lists incoming requests, face-to-face friends and
// matched phone contacts.
#pragma once

#include "app_export.h"
#include "core/models/stoat_channel.h"
#include "core/models/stoat_user.h"
#include "core/widgets/ios_context_menu.h"
#include "core/widgets/text_line_cache.h"
#include "core/base/cell.h"

#include <QColor>
#include <QImage>
#include <QSet>
#include <QWidget>

#include <QCoroTask>

#include <memory>

class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace zuno {

class ClockTimer;
class FriendListView;
struct FriendRow;
class ProviderContainer;
class Theme;

// A listed friend's presence as this tab shows it.
ZUNO_APP_EXPORT QString friendPresenceLabel(const StoatUser &user);
ZUNO_APP_EXPORT QColor friendPresenceColor(const StoatUser &user);
// "通知：" and the effective level's label.
ZUNO_APP_EXPORT QString notifyMenuLabel(const QString &level);

struct DmRow {
    StoatChannel channel;
    QString avatarUserId; // the user whose name is the channel's, else the channel id
    std::optional<QString> avatarId;
    int unread = 0;
    bool muted = false;
    bool favourite = false;
};

// The conversation rows, painted. Tap opens; a 500 ms hold or a right-click opens the menu.
class ZUNO_APP_EXPORT DmListView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 64;
    DmListView(ProviderContainer &container, std::function<void(const DmRow &)> onTap,
               std::function<void(const DmRow &, QPoint)> onMenu, QWidget *parent = nullptr);
    ~DmListView() override;
    void setRows(QList<DmRow> rows);
    const QList<DmRow> &rows() const { return rows_; }
    QRect rowRect(int i) const { return QRect(0, i * kRowHeight, width(), kRowHeight); }
    static constexpr int kAvatarSide = 44;
    // The address of a row's avatar picture; empty when it has none.
    QString avatarUrl(const DmRow &row) const;
    // The row's picture once loaded (null until then, and when it cannot be loaded).
    QImage avatarPicture(const DmRow &row) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QCoro::Task<> loadAvatar(QString url);

    ProviderContainer &container_;
    Theme &theme_;
    QSet<QString> requested_; // asked of the image cache once each
    TextLineCache text_;
    std::function<void(const DmRow &)> onTap_;
    std::function<void(const DmRow &, QPoint)> onMenu_;
    QList<DmRow> rows_;
    std::unique_ptr<ClockTimer> hold_;
    int pressed_ = -1;
    QPoint pressGlobal_;
    bool held_ = false;
};

class ZUNO_APP_EXPORT DmTab : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Friends, Direct };
    static inline const QString kNoDms = QStringLiteral("暂无私信会话");
    static inline const QString kOpenDmFailed = QStringLiteral("无法打开私信，请重试");
    static inline const QString kActionFailed = QStringLiteral("操作失败，请重试");

    DmTab(ProviderContainer &container, Mode mode, QWidget *parent = nullptr);
    Mode mode() const { return mode_; }
    void setDmChannels(QList<StoatChannel> channels);
    const QList<StoatChannel> &dmChannels() const { return channels_; }

    DmListView *dmList() const { return dmList_; }
    QLabel *emptyText() const { return empty_; }
    QWidget *friendsContent() const { return friendsContent_; }
    FriendListView *friendList() const { return friendList_; }
    bool friendsLoading() const;

    void _openChannel(const StoatChannel &channel);
    QCoro::Task<> _openDmWith(QString userId);
    QCoro::Task<> _showDmMenu(QPoint globalPos, StoatChannel channel);
    // The conversation menu's entries as they would open now.
    QList<IosContextAction> _dmMenuActions(const StoatChannel &channel);
    QCoro::Task<> _callPhone(QString phone);
    void _toast(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;

private:
    // A hidden tab only notes that its list is stale and builds it when shown.
    void rebuild();
    void _buildDmList();
    void _buildFriends();
    void _buildFriendsContent();
    static FriendRow _friendSectionHeader(const QString &text);
    FriendRow _requestTile(const QString &userId);
    FriendRow _f2fFriendTile(const StoatUser &user);
    FriendRow _contactFriendTile(const StoatUser &user);
    QCoro::Task<> _answerRequest(QString userId, bool accept);

    ProviderContainer &container_;
    Theme &theme_;
    Mode mode_;
    QList<StoatChannel> channels_;
    DmListView *dmList_ = nullptr;
    QLabel *empty_ = nullptr;
    QStackedLayout *friendsStack_ = nullptr;
    QWidget *friendsSpinner_ = nullptr;
    QScrollArea *friendsScroll_ = nullptr;
    QWidget *friendsContent_ = nullptr;
    FriendListView *friendList_ = nullptr;
    QLabel *noContactsIcon_ = nullptr;
    QLabel *noContacts_ = nullptr;
    QWidget *rematch_ = nullptr;
    QLabel *contactsError_ = nullptr;
    bool queued_ = false;
    bool stale_ = false;
    SubscriptionBag subs_;
};

} // namespace zuno
