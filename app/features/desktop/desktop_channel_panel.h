// The desktop's second column on the spaces tab: the space's name and counts
// with its menu button, the invite bar, and the channels grouped under
// collapsible category headers, painted. A tap hands the channel to the
// layout. The layout keeps one panel and hands it each newly shown space, so
// the open flags and the set of primed channels carry over.
#pragma once

#include "app_export.h"
#include "core/models/stoat_server.h"
#include "features/home/channel_groups.h"
#include "core/base/cell.h"

#include <QDateTime>
#include <QSet>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace zuno {

class AvatarPainter;
class DesktopRowList;
class ElidedText;
class InviteButton;
class ProviderContainer;
class RowFader;
class ServerMenuButton;
class TextLineCache;
class Theme;

struct DesktopChannelRow {
    enum class Kind { Header, Tile };
    enum class Marker { None, Badge, InVoice, Muted };
    Kind kind = Kind::Tile;
    QString groupKey;
    // Header
    QString title;
    bool open = true;
    // Tile
    StoatChannel channel;
    bool selected = false;
    bool muted = false;
    bool inVoice = false;
    int unread = 0;
    QString preview; // "name: content", empty without a last message
    std::optional<QDateTime> time;

    bool showsBadge() const { return unread > 0 && !muted; }
    QString badgeText() const; // empty without a badge
    QString secondLine() const;
    Marker marker() const;
    bool bold() const { return showsBadge(); }
};

class ZUNO_APP_EXPORT DesktopChannelPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTileHeight = 64;
    static constexpr int kHeaderHeight = 32;
    static constexpr int kArrowTurnMs = 180;
    static constexpr int kTileFadeMs = 120;
    static inline const QString kUncategorizedKey = QStringLiteral("__uncategorized");
    static inline const QString kUncategorizedTitle = QStringLiteral("未分组");
    static inline const QString kInviteFailed = QStringLiteral("邀请生成失败");
    static inline const QString kLinkCopied = QStringLiteral("邀请链接已复制到剪贴板");

    DesktopChannelPanel(ProviderContainer &container, StoatServer space,
                        std::function<void(const StoatChannel &)> onOpenChannel, QWidget *parent = nullptr);
    ~DesktopChannelPanel() override;

    void setServer(const StoatServer &space);
    const StoatServer &server() const { return server_; }

    const QList<DesktopChannelRow> &rows() const { return rows_; }
    DesktopRowList *list() const { return list_; }
    ElidedText *nameLabel() const { return name_; }
    QLabel *countLine() const { return counts_; }
    ServerMenuButton *menuButton() const { return menu_; }
    QWidget *inviteBar() const;
    const QSet<QString> &ensured() const { return ensured_; }
    bool inviting() const { return inviting_; }
    // The tooltip a tile shows after resting on it: "#name" (bold, escaped) and
    // the trimmed description; empty without a description.
    static QString tileToolTip(const StoatChannel &channel);
    // The header arrow's turn in degrees: 0 pointing down (open) .. -90 right (closed).
    double arrowAngle(const QString &groupKey) const;
    // How far a tile's selected background has faded in, 0 to 1.
    double selectedLevel(const QString &channelId) const;
    const RowFader &arrowFader() const { return *arrows_; }

    QCoro::Task<> _createInvite();

private:
    void rebuild();
    void queueRebuild();
    void prime();
    // A new selection only restyles the tiles: no rows are rebuilt.
    void applySelection();
    void followSelection(const std::optional<QString> &selected);
    void paintRow(QPainter &p, int index, const QRect &r, bool hovered);

    ProviderContainer &container_;
    Theme &theme_;
    StoatServer server_;
    std::function<void(const StoatChannel &)> onOpenChannel_;
    GroupOpenFlags expanded_;
    QSet<QString> ensured_;
    QList<DesktopChannelRow> rows_;
    ElidedText *name_ = nullptr;
    QLabel *counts_ = nullptr;
    ServerMenuButton *menu_ = nullptr;
    InviteButton *invite_ = nullptr;
    DesktopRowList *list_ = nullptr;
    std::unique_ptr<RowFader> arrows_;
    std::unique_ptr<RowFader> selection_;
    std::unique_ptr<TextLineCache> texts_;
    // The counts line is read again only when members, users or the space change.
    QString countsFor_;
    bool countsStale_ = true;
    QString fadedSelection_;
    bool rebuildQueued_ = false;
    bool inviting_ = false;
    SubscriptionBag subs_;
};

} // namespace zuno
