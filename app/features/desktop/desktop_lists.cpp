/*
 * Builds two painted lists, one of conversations and one of friends followed by matched
 * address-book contacts, each kept as a flat row vector that a DesktopRowList draws. A change in
 * watched state queues one rebuild for a later event loop turn, which reads the current state,
 * refills rows_ and hands the list one key and one height per row. The list calls back by index to
 * paint or open a row, so rows, keys and heights must keep the same length and order.
 * Conversations arrive from outside through setChannels, while the contacts list takes everything
 * from providers and fills itself when constructed.
 */
#include "features/desktop/desktop_lists.h"

#include "core/async/task_util.h"
#include "core/platform/clock.h"
#include "core/widgets/emoji_text.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/open_link.h"
#include "core/widgets/presence.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "core/widgets/user_avatar.h"
#include "features/chat/mention_text.h"
#include "features/desktop/desktop_row_list.h"
#include "features/desktop/format_list_time.h"
#include "features/home/channel_row_text.h"
#include "features/home/home_badges.h"
#include "state/contacts_match.h"
#include "state/favorite_channels.h"
#include "state/friends_store.h"
#include "state/last_message_controller.h"
#include "state/notification_settings.h"
#include "core/base/provider_container.h"
#include "state/ready_store.h"
#include "state/ready_views.h"
#include "state/unread_controller.h"

#include <QDebug>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace zuno {

namespace {

// The scroll area takes ownership of content; the caller must place the returned area in a layout
// or parent. Because the content is resized with the viewport, rows can be painted to the visible
// width and no horizontal bar is needed.
QScrollArea *scrollFor(QWidget *content, Theme &theme)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

} // namespace

// Picks a single marker in the order unread, muted, favourite. A muted favourite with 3 unread
// fails the first test and shows Muted; unmuted it shows Badge, and once read it shows Favourite.
DesktopDmRow::Marker DesktopDmRow::marker() const
{
    if (unread >= 1 && !muted)
        return Marker::Badge;
    if (muted)
        return Marker::Muted;
    if (favourite)
        return Marker::Favourite;
    return Marker::None;
}

// Asks marker() rather than unread, so a muted conversation with 5 unread yields no text even
// though bold() is still true for it.
QString DesktopDmRow::badgeText() const
{
    return marker() == Marker::Badge ? countBadgeText(unread) : QString();
}

// The constructor leaves rows_ empty; the first setChannels call is what brings in conversations.
DesktopDmList::DesktopDmList(ProviderContainer &container, std::function<void(const StoatChannel &)> onOpenChannel,
                             QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider)),
      onOpenChannel_(std::move(onOpenChannel))
{
    setObjectName(QStringLiteral("DesktopDmList"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(12, 8, 12, 0);
    auto *title = plainLabel(QStringLiteral("私信"));
    title->setObjectName(QStringLiteral("dmListTitle"));
    title->setFont(theme_.font(16, QFont::Bold));
    col->addWidget(title);
    DesktopRowList::Hooks hooks;
    hooks.paint = [this](QPainter &p, int i, const QRect &r, bool hovered) { paintRow(p, i, r, hovered); };
    hooks.tap = [this](int i) {
        if (i < 0 || i >= rows_.size() || !onOpenChannel_)
            return;
        // Both the channel and the callback are copied first, so the call keeps valid arguments
        // even if opening the channel leads to rows_ being refilled.
        const StoatChannel channel = rows_.at(i).channel;
        const auto open = onOpenChannel_;
        open(channel);
    };
    list_ = new DesktopRowList(container, std::move(hooks));
    list_->setObjectName(QStringLiteral("desktopDmRows"));
    col->addWidget(scrollFor(list_, theme_), 1);
    // All the sources share this one callback, so a message that changes both the preview and the
    // unread count costs one rebuild, not two.
    auto queue = [this] { queueRebuild(); };
    subs_ += container.get(unreadProvider).stateCell().watchRaw(queue);
    subs_ += container.get(selectedChannelIdProvider).watchRaw(queue);
    subs_ += container.get(lastMessageProvider).stateCell().watchRaw(queue);
    subs_ += container.get(mutedChannelsProvider).watchRaw(queue);
    subs_ += container.get(favoriteChannelsProvider).stateCell().watchRaw(queue);
    // No rebuild is needed for new colours: the rows store none, and paintRow reads them from the
    // theme each time.
    theme_.bind(this, [this, title] {
        setTextColor(title, theme_.colors().onSurface);
        update();
    });
}

DesktopDmList::~DesktopDmList() = default;

// Rebuilds at once rather than queueing, so rows() matches the new channels on return.
void DesktopDmList::setChannels(const QList<StoatChannel> &channels)
{
    // Each conversation shows its last message: asked for once, as the channel panels do.
    primeLastMessages(container_, channels, ensured_);
    // The same list again is skipped only when rows exist. A first call with an empty list equals
    // the initial channels_, yet still goes through rebuild().
    if (channels == channels_ && !rows_.isEmpty())
        return;
    channels_ = channels;
    rebuild();
}

// The zero timer puts the work off until control returns to the event loop, and with this as its
// context it does not fire after the widget is gone. A direct rebuild in the meantime does not
// cancel it; the later one simply reads the state again.
void DesktopDmList::queueRebuild()
{
    if (queued_)
        return;
    queued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so a change raised while it runs can queue another.
        queued_ = false;
        rebuild();
    });
}

void DesktopDmList::rebuild()
{
    const auto &unread = container_.get(unreadProvider).stateCell().peek();
    const auto &selected = container_.get(selectedChannelIdProvider).peek();
    const auto &previews = container_.get(lastMessageProvider).stateCell().peek();
    const auto &muted = container_.get(mutedChannelsProvider).get();
    const auto &favourites = container_.get(favoriteChannelsProvider).stateCell().peek();
    const UserMap &users = container_.get(allUsersProvider).get();
    // Sorts a copy: channels_ keeps the order it was given in, so a conversation that stops being
    // a favourite returns to its old place.
    QList<StoatChannel> ordered = channels_;
    // Only favourite status is compared, so the stable sort is what preserves the given order
    // inside each group. With A, B, C, D and C a favourite, the result is C, A, B, D.
    std::stable_sort(ordered.begin(), ordered.end(), [&](const StoatChannel &a, const StoatChannel &b) {
        return favourites.contains(a.id()) && !favourites.contains(b.id());
    });
    rows_.clear();
    QStringList keys;
    QList<int> heights;
    for (const StoatChannel &ch : std::as_const(ordered)) {
        DesktopDmRow row;
        row.channel = ch;
        row.initial = avatarInitial(ch.name());
        row.unread = unread.value(ch.id(), 0);
        // The selection may be absent, so it is tested before it is dereferenced; then no row is
        // highlighted.
        row.selected = selected && *selected == ch.id();
        row.muted = muted.contains(ch.id());
        row.favourite = favourites.contains(ch.id());
        // Preview and time are decided separately. A message with empty content shows the
        // placeholder but still has its time, while a conversation without a message has neither
        // text nor time of its own.
        const auto it = previews.constFind(ch.id());
        row.preview = it != previews.cend() && !it->content.isEmpty() ? mentionsAsNames(it->content, users)
                                                                       : QStringLiteral("暂无消息");
        if (it != previews.cend())
            row.time = it->time;
        rows_ << row;
        keys << QStringLiteral("dm_") + ch.id();
        heights << kRowHeight;
    }
    // Handed over last, when rows_ is complete, because the hooks look up rows_ by the positions
    // given here.
    list_->setRows(keys, heights);
}

void DesktopDmList::paintRow(QPainter &p, int index, const QRect &r, bool hovered)
{
    const DesktopDmRow &row = rows_.at(index);
    const ColorScheme &c = theme_.colors();
    // The selected fill wins over the hover fill. It is inset by 2 pixels above and below, so a 64
    // pixel row gets a 60 pixel fill and neighbouring fills stay apart.
    if (row.selected || hovered) {
        p.setPen(Qt::NoPen);
        p.setBrush(row.selected ? c.surfaceContainerHigh : c.surface);
        p.drawRoundedRect(QRectF(r).adjusted(0, 2, 0, -2), 10, 10);
    }
    const QRectF avatar(r.left() + 8, r.top() + 10, 44, 44);
    p.setPen(Qt::NoPen);
    p.setBrush(avatarColor(row.channel.id()));
    p.drawEllipse(avatar);
    p.setPen(Qt::white);
    p.setFont(theme_.font(18, QFont::DemiBold));
    drawPlainText(p, avatar, Qt::AlignCenter, row.initial);

    const int right = r.right() - 10;
    // Worked out on each paint from the container's clock, so a label that depends on the current
    // time is not frozen at the last rebuild.
    const QString time = formatListTime(row.time, container_.clock().now());
    p.setFont(theme_.font(11));
    const int timeW = time.isEmpty() ? 0 : p.fontMetrics().horizontalAdvance(time);
    p.setPen(c.onSurfaceVariant);
    if (!time.isEmpty())
        p.drawText(QRect(right - timeW, r.top() + 12, timeW, 18), Qt::AlignRight | Qt::AlignVCenter, time);
    // The icons are centred on this point, hence the 8 subtracted from each coordinate for a 16
    // pixel box.
    const QPointF marker(right - 12, r.top() + 42);
    switch (row.marker()) {
    case DesktopDmRow::Marker::Badge:
        paintCountBadge(p, marker, row.badgeText(), c.error, theme_.font(10, QFont::Bold));
        break;
    case DesktopDmRow::Marker::Muted:
        paintIcon(p, Icon::SpeakerOff, QRectF(marker.x() - 8, marker.y() - 8, 16, 16), c.onSurfaceVariant);
        break;
    case DesktopDmRow::Marker::Favourite:
        paintIcon(p, Icon::StarFilled, QRectF(marker.x() - 8, marker.y() - 8, 16, 16), c.primary);
        break;
    case DesktopDmRow::Marker::None:
        break;
    }
    const int left = int(avatar.right()) + 10;
    // The text gives way to the time or to the marker, whichever needs more, with 28 pixels as the
    // least. For a row 300 wide starting at 0, right is 289 and left is 62: a 40 pixel time leaves
    // 179 for the text, no time leaves 191. A very narrow row is clamped to 0.
    const int w = std::max(0, right - std::max(timeW, 28) - 8 - left);
    // The font must be set before the name is elided below, which measures with p.font(). Muting
    // does not remove the bold face of an unread conversation, it only fades the name.
    p.setFont(theme_.font(14, row.bold() ? QFont::Bold : QFont::Medium));
    p.setPen(row.muted ? withAlpha(c.onSurfaceVariant, 0.7) : c.onSurface);
    drawPlainText(p, QRect(left, r.top() + 10, w, 22), Qt::AlignLeft | Qt::AlignVCenter,
                  elidedPlainText(row.channel.name(), p.font(), w));
    p.setFont(theme_.font(12));
    p.setPen(c.onSurfaceVariant);
    // The preview has a single 20 pixel line, so line breaks become spaces, in a copy that leaves
    // the row's text as it was.
    QString preview = row.preview;
    preview.replace(QLatin1Char('\n'), QLatin1Char(' '));
    drawPlainText(p, QRect(left, r.top() + 33, w, 20), Qt::AlignLeft | Qt::AlignVCenter,
                  elidedPlainText(preview, p.font(), w));
}

DesktopContactsList::DesktopContactsList(ProviderContainer &container,
                                         std::function<void(const QString &)> onOpenContact, QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider)),
      onOpenContact_(std::move(onOpenContact)), avatars_(std::make_unique<AvatarPainter>(container, this))
{
    setObjectName(QStringLiteral("DesktopContactsList"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(12, 8, 12, 0);
    header_ = plainLabel();
    header_->setObjectName(QStringLiteral("contactsHeader"));
    header_->setFont(theme_.font(16, QFont::Bold));
    col->addWidget(header_);
    auto *body = new QWidget;
    // Holds the empty page and the scrolling list, one shown at a time; rebuild() chooses between
    // them.
    stack_ = new QStackedLayout(body);
    empty_ = new QWidget;
    auto *emptyCol = new QVBoxLayout(empty_);
    // With one part of stretch above and two below, the icon and text sit a third of the way down
    // the free space.
    emptyCol->addStretch(1);
    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("contactsEmptyIcon"));
    icon->setAlignment(Qt::AlignCenter);
    // The colour is baked into the pixmap, so a theme change needs a new one.
    theme_.bind(icon, [this, icon] { icon->setPixmap(iconPixmap(Icon::People, theme_.colors().onSurfaceVariant, 48)); });
    auto *emptyText = plainLabel(kEmpty);
    emptyText->setObjectName(QStringLiteral("contactsEmpty"));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyCol->addWidget(icon);
    emptyCol->addWidget(emptyText);
    emptyCol->addStretch(2);
    stack_->addWidget(empty_);
    DesktopRowList::Hooks hooks;
    hooks.paint = [this](QPainter &p, int i, const QRect &r, bool hovered) { paintRow(p, i, r, hovered); };
    // Keep this in step with tap(): a friend can be opened, a contact only when it has a number to
    // dial, and a caption not at all.
    hooks.clickable = [this](int i) {
        const DesktopContactRow &row = rows_.at(i);
        return row.kind == DesktopContactRow::Kind::Friend ||
               (row.kind == DesktopContactRow::Kind::Contact && row.phone);
    };
    hooks.tap = [this](int i) { tap(i); };
    list_ = new DesktopRowList(container, std::move(hooks));
    list_->setObjectName(QStringLiteral("desktopContactRows"));
    scroll_ = scrollFor(list_, theme_);
    stack_->addWidget(scroll_);
    col->addWidget(body, 1);
    auto queue = [this] { queueRebuild(); };
    subs_ += container.get(friendsProvider).stateCell().watchRaw(queue);
    subs_ += container.get(allUsersProvider).watchRaw(queue);
    subs_ += container.get(contactsFriendsProvider).stateCell().watchRaw(queue);
    theme_.bind(this, [this, emptyText] {
        setTextColor(header_, theme_.colors().onSurface);
        setTextColor(emptyText, theme_.colors().onSurfaceVariant);
        update();
    });
    // Must come after the header, both pages and the list exist, since it writes to all of them.
    rebuild();
}

// Defined here, where AvatarPainter is a complete type: the header only declares it, and
// unique_ptr needs the full type to delete it.
DesktopContactsList::~DesktopContactsList() = default;

bool DesktopContactsList::showsEmpty() const
{
    return stack_->currentWidget() == empty_;
}

// Until the queued run happens, rows() and the header still show the earlier state.
void DesktopContactsList::queueRebuild()
{
    if (queued_)
        return;
    queued_ = true;
    QTimer::singleShot(0, this, [this] {
        queued_ = false;
        rebuild();
    });
}

// Fills two sections, friends first. Someone who is both a friend and a matched contact is listed
// only as a contact: with friends a and b and b matched, the first section holds a and the second
// b.
void DesktopContactsList::rebuild()
{
    const FriendsMap &relations = container_.get(friendsProvider).stateCell().peek();
    const UserMap &users = container_.get(allUsersProvider).get();
    const ContactsFriendsState &contacts = container_.get(contactsFriendsProvider).stateCell().peek();
    QSet<QString> matched;
    for (const StoatUser &u : contacts.matched)
        matched.insert(u.id());
    // The name is settled before sorting, and user points into the users map, so these entries
    // must not outlive this function.
    struct Friend {
        QString id;
        QString name;
        const StoatUser *user;
    };
    QList<Friend> friends;
    for (const auto &[id, status] : relations) {
        if (status != QLatin1String("Friend") || matched.contains(id))
            continue;
        // A friend missing from the users map is still listed, under the id, with no avatar id and
        // no presence dot.
        const StoatUser *u = users.find(id);
        friends << Friend{id, u ? u->username() : id, u};
    }
    // Lower-casing both sides puts "adam" before "Zoe". Names that differ only in case compare
    // equal and keep the order of the relations map.
    std::stable_sort(friends.begin(), friends.end(), [](const Friend &a, const Friend &b) {
        return a.name.toLower() < b.name.toLower();
    });
    // Counts the friends left after matched contacts were taken out, the same number as the
    // section caption.
    header_->setText(QStringLiteral("好友 ") + QString::number(friends.size()));

    rows_.clear();
    QStringList keys;
    QList<int> heights;
    auto caption = [](const QString &text) {
        DesktopContactRow row;
        row.kind = DesktopContactRow::Kind::Caption;
        row.text = text;
        return row;
    };
    // An empty section adds no caption either, so rows_ is empty exactly when both sections are,
    // which the page choice at the end relies on.
    if (!friends.isEmpty()) {
        rows_ << caption(QStringLiteral("面对面好友 — ") + QString::number(friends.size()));
        keys << QStringLiteral("caption_friends");
        heights << 28;
        for (const Friend &f : std::as_const(friends)) {
            DesktopContactRow row;
            row.kind = DesktopContactRow::Kind::Friend;
            row.text = f.name;
            row.userId = f.id;
            if (f.user) {
                row.avatarId = f.user->avatarId();
                row.presenceDot = hasPresenceDot(f.user);
                row.dotColor = presenceDotColor(f.user, theme_.colors());
            }
            rows_ << row;
            keys << QStringLiteral("friend_") + f.id;
            heights << 52;
        }
    }
    if (!contacts.matched.isEmpty()) {
        rows_ << caption(QStringLiteral("通讯录好友 — ") + QString::number(contacts.matched.size()));
        keys << QStringLiteral("caption_contacts");
        heights << 28;
        // Contacts stay in the order the state gives them; only friends are sorted.
        for (const StoatUser &u : contacts.matched) {
            DesktopContactRow row;
            row.kind = DesktopContactRow::Kind::Contact;
            row.text = u.username();
            row.userId = u.id();
            row.avatarId = u.avatarId();
            // Without a number phone stays unset, and that alone turns off the tap, the clickable
            // state and the phone icon.
            if (contacts.phones.contains(u.id()))
                row.phone = contacts.phones.value(u.id());
            rows_ << row;
            keys << QStringLiteral("contact_") + u.id();
            heights << 52;
        }
    }
    list_->setRows(keys, heights);
    stack_->setCurrentWidget(rows_.isEmpty() ? empty_ : scroll_);
}

void DesktopContactsList::tap(int index)
{
    if (index < 0 || index >= rows_.size())
        return;
    // A copy, so the row survives a rebuild set off by the call below.
    const DesktopContactRow row = rows_.at(index);
    if (row.kind == DesktopContactRow::Kind::Friend) {
        if (onOpenContact_) {
            const auto open = onOpenContact_;
            open(row.userId);
        }
    } else if (row.kind == DesktopContactRow::Kind::Contact && row.phone) {
        // Opening the link is an asynchronous task, so it is detached and the tap returns without
        // waiting for it.
        detach(openLinkOutside(this, container_.plugins(), QUrl(QStringLiteral("tel:") + *row.phone)),
               QStringLiteral("[dial]"));
    }
}

void DesktopContactsList::paintRow(QPainter &p, int index, const QRect &r, bool hovered)
{
    const DesktopContactRow &row = rows_.at(index);
    const ColorScheme &c = theme_.colors();
    if (row.kind == DesktopContactRow::Kind::Caption) {
        p.setPen(c.onSurfaceVariant);
        p.setFont(theme_.font(12, QFont::DemiBold));
        p.drawText(r.adjusted(8, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, row.text);
        return;
    }
    if (hovered) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.surface);
        p.drawRoundedRect(QRectF(r).adjusted(0, 2, 0, -2), 10, 10);
    }
    const QRectF avatar(r.left() + 8, r.top() + 8, 36, 36);
    avatars_->paint(p, avatar, row.userId, row.text, row.avatarId);
    const int left = int(avatar.right()) + 10;
    // Reserves 30 pixels for what stands at the right edge: the dot begins 21 pixels in and the
    // phone icon 27. They do not collide, since rebuild() gives dots only to friends and numbers
    // only to contacts.
    const int right = r.right() - 30;
    p.setFont(theme_.font(14, QFont::Medium));
    p.setPen(row.kind == DesktopContactRow::Kind::Friend ? c.primary : c.onSurface);
    const int w = std::max(0, right - left);
    drawPlainText(p, QRect(left, r.top(), w, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                  elidedPlainText(row.text, p.font(), w));
    if (row.presenceDot) {
        p.setPen(Qt::NoPen);
        p.setBrush(row.dotColor);
        p.drawEllipse(QPointF(r.right() - 16, r.center().y()), 5, 5);
    }
    if (row.phone)
        paintIcon(p, Icon::Phone, QRectF(r.right() - 27, r.center().y() - 10, 20, 20), c.onSurfaceVariant);
}

} // namespace zuno

#include "moc_desktop_lists.cpp"
