/*
 * Shows a server's members in a fixed-width column, online above offline, and wraps the profile
 * tab in a plain panel of its own. State changes queue a rebuild, but a hidden panel is only
 * marked stale and catches up when it is shown, read through rows() or prepared ahead of time. The
 * rebuild groups and sorts the members, and leaves each one's display name and role colour to
 * resolve(), run when the row is first painted or read. The flags stale_ and queued_ carry this
 * between the methods, and rebuild() clears both.
 */
#include "features/desktop/desktop_member_panel.h"

#include "core/async/task_util.h"
#include "core/platform/clock.h"
#include "core/widgets/presence.h"
#include "core/widgets/text_line_cache.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "core/widgets/user_profile_sheet.h"
#include "features/desktop/desktop_row_list.h"
#include "features/home/profile_tab.h"
#include "core/widgets/elided_text.h"
#include "core/base/provider_container.h"
#include "state/ready_views.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace zuno {

DesktopMemberPanel::DesktopMemberPanel(ProviderContainer &container, std::optional<QString> serverId, QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider)), serverId_(std::move(serverId)),
      avatars_(std::make_unique<AvatarPainter>(container, this)), texts_(std::make_unique<TextLineCache>())
{
    setObjectName(QStringLiteral("DesktopMemberPanel"));
    // The fixed width lets prepare() work out the list's width before the panel has been laid out.
    setFixedWidth(kWidth);
    auto *col = new QVBoxLayout(this);
    // The 10 pixels on each side are the 20 that prepare() subtracts; change them together.
    col->setContentsMargins(10, 0, 10, 0);
    col->setSpacing(0);
    // The title and count centred in a bar whose bottom row is the divider.
    head_ = new QWidget;
    head_->setObjectName(QStringLiteral("memberPanelHead"));
    auto *header = new QHBoxLayout(head_);
    header->setContentsMargins(0, 0, 0, 0);
    title_ = new ElidedText(1);
    title_->setObjectName(QStringLiteral("memberPanelTitle"));
    title_->setFont(theme_.font(14, QFont::Bold));
    count_ = plainLabel();
    count_->setObjectName(QStringLiteral("memberPanelCount"));
    count_->setFont(theme_.font(11));
    // The title takes the spare width and is elided, while the count keeps its natural size.
    header->addWidget(title_, 1, Qt::AlignVCenter);
    header->addWidget(count_, 0, Qt::AlignVCenter);
    col->addWidget(head_);
    divider_ = new QFrame;
    divider_->setObjectName(QStringLiteral("memberPanelDivider"));
    divider_->setFrameShape(QFrame::HLine);
    // One row tall, so the line is drawn on the divider's own y.
    divider_->setFixedHeight(1);
    col->addWidget(divider_);
    col->addSpacing(6);
    DesktopRowList::Hooks hooks;
    hooks.paint = [this](QPainter &p, int i, const QRect &r, bool hovered) { paintRow(p, i, r, hovered); };
    hooks.clickable = [this](int i) { return rows_.at(i).kind == DesktopMemberRow::Kind::Member; };
    hooks.tap = [this](int i) {
        // Taps are ignored while the rows are stale, as they may no longer match the state. The
        // range test must come before at().
        if (!stale_ && i >= 0 && i < rows_.size() && rows_.at(i).kind == DesktopMemberRow::Kind::Member)
            detach(showUserProfileSheet(this, container_, rows_.at(i).user.id()), QStringLiteral("[profile]"));
    };
    list_ = new DesktopRowList(container, std::move(hooks));
    list_->setObjectName(QStringLiteral("desktopMemberRows"));
    auto *scroll = scroll_ = new QScrollArea;
    // The platform style's bar (gradients, arrows) cost more than the rows.
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(list_);
    col->addWidget(scroll, 1);
    auto queue = [this] { queueRebuild(); };
    subs_ += container.get(allUsersProvider).watchRaw(queue);
    subs_ += container.get(serversProvider).watchRaw(queue);
    subs_ += container.get(membersProvider).watchRaw(queue);
    // placeDivider() measures both texts and sizes the bar, so the title, count, bar and divider
    // are created before this binding.
    theme_.bind(this, [this] {
        title_->setColor(theme_.colors().onSurface);
        setTextColor(count_, theme_.colors().onSurfaceVariant);
        placeDivider();
        update();
    });
    rebuild();
}

DesktopMemberPanel::~DesktopMemberPanel() = default;

// A height of 0 or less counts as not given, and the bar then follows its own texts.
void DesktopMemberPanel::setHeaderHeight(int height)
{
    if (height == headerHeight_)
        return;
    headerHeight_ = height;
    placeDivider();
}

void DesktopMemberPanel::placeDivider()
{
    // Untold, the texts' own height with a little room above and below.
    const int own = 10 + std::max(title_->sizeHint().height(), count_->sizeHint().height()) + 6;
    // The given height is a minimum that the texts can exceed. With texts 18 high, own is 34: a
    // given 48 makes the bar 47 plus the 1 pixel divider, while a given 20 still yields 34 in all.
    const int height = headerHeight_ > 0 ? std::max(headerHeight_, own) : own;
    head_->setFixedHeight(height - divider_->height());
}

// Rebuilds at once, even when hidden. Without a server the panel shows the default title, a count
// of 0 and the empty row.
void DesktopMemberPanel::setServerId(const std::optional<QString> &serverId)
{
    if (serverId == serverId_)
        return;
    serverId_ = serverId;
    rebuild();
}

// Gives the caller finished rows in spite of the lazy filling: stale rows are rebuilt first, then
// each one is resolved. A change that is still only queued is not included, and the next rebuild
// refills the list behind the returned reference.
const QList<DesktopMemberRow> &DesktopMemberPanel::rows() const
{
    if (stale_)
        const_cast<DesktopMemberPanel *>(this)->rebuild();
    for (DesktopMemberRow &row : rows_)
        resolve(row);
    return rows_;
}

// Meant to run before the panel is shown: takes pending changes, then has the list paint the given
// height ahead. The height is remembered, so later changes while hidden lead to another
// preparation.
void DesktopMemberPanel::prepare(int height)
{
    // Zero, also the result for a negative height, keeps queueRebuild() from starting the idle
    // timer.
    preparedHeight_ = std::max(0, height);
    if (stale_ || queued_)
        rebuild();
    // Qt puts off polishing a widget until it is about to be shown, so it is asked for here before
    // anything is painted.
    ensurePolished();
    // The list's width once shown: the column less its margins and the slim
    // scroll bar. A text that fits is kept for every width it fits, so a bar
    // that does not show costs nothing.
    constexpr int kListWidth = kWidth - 20 - 8;
    const int top = scroll_->verticalScrollBar()->value();
    list_->paintAhead(top, preparedHeight_, kListWidth);
}

void DesktopMemberPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (stale_)
        rebuild();
}

void DesktopMemberPanel::queueRebuild()
{
    // Later changes need no record once one is pending or the rows are stale, because a rebuild
    // reads the whole current state.
    if (queued_ || stale_)
        return;
    queued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Rebuilt meanwhile (prepared, or shown): nothing left to take.
        if (!queued_)
            return;
        queued_ = false;
        // A change while hidden is taken when the panel is shown again, or
        // at idle when the panel was prepared.
        if (isHidden()) {
            stale_ = true;
            if (preparedHeight_ > 0) {
                if (!prepareTimer_) {
                    // Created on first need from the container's clock and then reused for later
                    // changes.
                    prepareTimer_ = container_.clock().createTimer();
                    prepareTimer_->setSingleShot(true);
                    connect(prepareTimer_.get(), &ClockTimer::timeout, this, [this] {
                        // Checked again when the delay is over: by then the panel may have been
                        // shown or rebuilt.
                        if (isHidden() && stale_)
                            prepare(preparedHeight_);
                    });
                }
                prepareTimer_->start(kPrepareDelay);
            }
        } else {
            rebuild();
        }
    });
}

void DesktopMemberPanel::rebuild()
{
    // Cleared before the state is read, so a change that arrives during the rebuild is queued
    // instead of being dropped by the first test in queueRebuild().
    stale_ = false;
    queued_ = false;
    const UserMap &users = container_.get(allUsersProvider).get();
    const QList<StoatServer> &servers = container_.get(serversProvider).get();
    QString title = QStringLiteral("成员");
    // Pointers into the users map, which nothing changes while this runs.
    QList<const StoatUser *> list;
    if (serverId_) {
        for (const StoatServer &s : servers)
            if (s.id() == *serverId_) {
                title = s.name();
                break;
            }
        const QStringList ids = container_.get(serverMemberIdsProvider)(*serverId_).get();
        list.reserve(ids.size());
        // Ids without a known user are left out, and the count follows: 10 ids with 8 known users
        // read as 8 members.
        for (const QString &id : ids)
            if (const StoatUser *u = users.find(id))
                list << u;
    }
    QList<const StoatUser *> online, offline;
    for (const StoatUser *u : std::as_const(list))
        (u->online() ? online : offline) << u;
    // Plain character order: upper case before lower case, no locale rules.
    const auto byName = [](const StoatUser *a, const StoatUser *b) { return a->username() < b->username(); };
    // Sorting goes by username while the row shows memberDisplayName, so the visible names need
    // not be in order.
    std::stable_sort(online.begin(), online.end(), byName);
    std::stable_sort(offline.begin(), offline.end(), byName);
    title_->setText(title);
    count_->setText(QString::number(list.size()) + QStringLiteral(" 位成员"));

    const ColorScheme &scheme = theme_.colors();
    rows_.clear();
    // Room for the members, the two headers and the row shown when there are none.
    rows_.reserve(list.size() + 3);
    QStringList keys;
    QList<int> heights;
    auto caption = [](DesktopMemberRow::Kind kind, const QString &text) {
        DesktopMemberRow row;
        row.kind = kind;
        row.text = text;
        return row;
    };
    auto addMembers = [&](const QList<const StoatUser *> &group, bool dimmed) {
        for (const StoatUser *u : group) {
            DesktopMemberRow row;
            row.kind = DesktopMemberRow::Kind::Member;
            // A copy, because the pointer is only good while the users map stays unchanged and the
            // row lives on after this function.
            row.user = *u;
            row.dimmed = dimmed;
            row.resolved = false;
            row.presenceDot = hasPresenceDot(u);
            row.dotColor = presenceDotColor(u, scheme);
            // Only online members show a status, and an empty one counts as none. This also sets
            // the height below: 52 with a second line, otherwise 44.
            if (u->online() && u->statusText() && !u->statusText()->isEmpty())
                row.status = *u->statusText();
            keys << QStringLiteral("member_") + u->id();
            heights << (row.status.isEmpty() ? 44 : 52);
            rows_ << std::move(row);
        }
    };
    // Both headers are added even for empty groups, so a server without known members gives three
    // rows: online 0, offline 0 and the empty notice.
    rows_ << caption(DesktopMemberRow::Kind::Header, QStringLiteral("在线 — ") + QString::number(online.size()));
    keys << QStringLiteral("header_online");
    heights << 28;
    addMembers(online, false);
    rows_ << caption(DesktopMemberRow::Kind::Header, QStringLiteral("离线 — ") + QString::number(offline.size()));
    keys << QStringLiteral("header_offline");
    heights << 28;
    addMembers(offline, true);
    if (list.isEmpty()) {
        rows_ << caption(DesktopMemberRow::Kind::Empty, kNoMembers);
        keys << QStringLiteral("empty");
        heights << 40;
    }
    list_->setRows(keys, heights);
}

// Does the name and role lookups once per row and rebuild, from the state at the time of the call.
// Rows that are neither painted nor read cost no lookup.
void DesktopMemberPanel::resolve(DesktopMemberRow &row) const
{
    if (row.resolved)
        return;
    row.resolved = true;
    const UserMap &users = container_.get(allUsersProvider).get();
    const MemberMap &members = container_.get(membersProvider).get();
    row.text = memberDisplayName(members, users, serverId_, row.user.id());
    row.roleColor = memberRoleColor(container_.get(serversProvider).get(), members, serverId_, row.user.id());
}

void DesktopMemberPanel::paintRow(QPainter &p, int index, const QRect &r, bool)
{
    // Not const, since the first paint of a member row stores its name and colour in it.
    DesktopMemberRow &row = rows_[index];
    resolve(row);
    const ColorScheme &c = theme_.colors();
    if (row.kind != DesktopMemberRow::Kind::Member) {
        p.setPen(c.onSurfaceVariant);
        texts_->draw(p, r.adjusted(6, 0, -6, 0),
                     row.kind == DesktopMemberRow::Kind::Empty ? Qt::AlignHCenter : Qt::AlignLeft, row.text,
                     theme_.font(11, QFont::DemiBold));
        return;
    }
    // Set before the rest is drawn, so the avatar, dot and texts of an offline member are all
    // dimmed.
    if (row.dimmed)
        p.setOpacity(0.5);
    // The level is used as the fill's alpha, so the highlight can fade; the plain hovered argument
    // is not needed.
    if (const double level = list_->hoverLevel(index); level > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(c.surfaceContainerHigh, level));
        p.drawRoundedRect(QRectF(r).adjusted(0, 1, 0, -1), 8, 8);
    }
    // Placed from the row's centre, so the same line serves rows of 44 and 52.
    const QRectF avatar(r.left() + 6, r.center().y() - 16, 32, 32);
    avatars_->paint(p, avatar, row.user.id(), row.user.username(), row.user.avatarId());
    if (row.presenceDot)
        paintPresenceDot(p, QPointF(avatar.right() - 4, avatar.bottom() - 4), 5, row.dotColor, c.surfaceContainer, 2);
    const int left = int(avatar.right()) + 10;
    const int w = std::max(0, r.right() - 6 - left);
    p.setPen(row.roleColor.value_or(c.onSurface));
    // Without a status the name has the row's whole height. With one, the name takes pixels 6 to
    // 26 and the status 26 to 44 of the 52.
    const int nameTop = row.status.isEmpty() ? r.top() : r.top() + 6;
    texts_->draw(p, QRect(left, nameTop, w, row.status.isEmpty() ? r.height() : 20), Qt::AlignLeft, row.text,
                 theme_.font(13, row.roleColor ? QFont::DemiBold : QFont::Medium));
    if (!row.status.isEmpty()) {
        p.setPen(c.onSurfaceVariant);
        QString status = row.status;
        status.replace(QLatin1Char('\n'), QLatin1Char(' '));
        texts_->draw(p, QRect(left, r.top() + 26, w, 18), Qt::AlignLeft, status, theme_.font(11));
    }
}

DesktopProfilePanel::DesktopProfilePanel(ProviderContainer &container, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DesktopProfilePanel"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    // The layout gives the tab to this panel as a child, so it is deleted with it.
    col->addWidget(new ProfileTab(container));
}

} // namespace zuno

#include "moc_desktop_member_panel.cpp"
