// The desktop's right-hand column: the members of the open channel's space,
// online first, then offline (dimmed), painted. A tap opens the member's
// profile sheet. And the profile panel, the "me" tab's main area.
#pragma once

#include "app_export.h"
#include "core/models/stoat_user.h"
#include "core/base/cell.h"

#include <QColor>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QScrollArea;

namespace zuno {

class AvatarPainter;
class ClockTimer;
class ElidedText;
class DesktopRowList;
class ProviderContainer;
class TextLineCache;
class Theme;

struct DesktopMemberRow {
    enum class Kind { Header, Member, Empty };
    Kind kind = Kind::Member;
    QString text;                 // caption, or the member's display name
    StoatUser user;
    bool dimmed = false;
    std::optional<QColor> roleColor;
    bool presenceDot = false;
    QColor dotColor;
    QString status;               // only for an online member with a status text
    // The name and role colour take two lookups in the whole account's
    // memberships: a member's are looked up when first painted or read.
    bool resolved = true;
};

class ZUNO_APP_EXPORT DesktopMemberPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 240;
    static inline const QString kNoMembers = QStringLiteral("暂无成员信息");
    // How long the rows of a prepared, hidden panel wait after a change before
    // they are prepared again.
    static constexpr std::chrono::milliseconds kPrepareDelay{300};

    DesktopMemberPanel(ProviderContainer &container, std::optional<QString> serverId, QWidget *parent = nullptr);
    ~DesktopMemberPanel() override;

    void setServerId(const std::optional<QString> &serverId);
    const std::optional<QString> &serverId() const { return serverId_; }
    // Builds the rows now and paints those a panel `height` tall shows into a
    // scratch picture, so the frame that opens the panel builds no row and
    // lays out no text. Meant for a hidden panel while the window is idle;
    // once prepared, a hidden panel whose rows change prepares them again
    // after kPrepareDelay.
    void prepare(int height);
    // The rows are built for what the cells hold now (no rebuild pending).
    bool rowsCurrent() const { return !stale_ && !queued_; }
    // Every row complete (the rows are rebuilt first if a change is pending).
    const QList<DesktopMemberRow> &rows() const;
    // The divider lies on the bottom row of a bar `height` tall (the texts'
    // own height when taller): the chat header's beside the panel, so the two
    // lines are one.
    void setHeaderHeight(int height);
    ElidedText *titleLabel() const { return title_; }
    QLabel *countLabel() const { return count_; }
    DesktopRowList *list() const { return list_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void queueRebuild();
    void resolve(DesktopMemberRow &row) const;
    void paintRow(QPainter &p, int index, const QRect &r, bool hovered);
    void placeDivider();

    ProviderContainer &container_;
    Theme &theme_;
    std::optional<QString> serverId_;
    QScrollArea *scroll_ = nullptr;
    int preparedHeight_ = 0;
    std::unique_ptr<ClockTimer> prepareTimer_;
    mutable QList<DesktopMemberRow> rows_;
    // A hidden panel rebuilds when shown again, not on every change meanwhile.
    bool stale_ = false;
    QWidget *head_ = nullptr;
    ElidedText *title_ = nullptr;
    QLabel *count_ = nullptr;
    QFrame *divider_ = nullptr;
    int headerHeight_ = 0;
    DesktopRowList *list_ = nullptr;
    std::unique_ptr<AvatarPainter> avatars_;
    std::unique_ptr<TextLineCache> texts_;
    bool queued_ = false;
    SubscriptionBag subs_;
};

// The "me" tab's main area: the profile tab, unchanged.
class ZUNO_APP_EXPORT DesktopProfilePanel : public QWidget {
    Q_OBJECT
public:
    explicit DesktopProfilePanel(ProviderContainer &container, QWidget *parent = nullptr);
};

} // namespace zuno
