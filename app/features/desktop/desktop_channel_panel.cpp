/*
 * Shows one space's channels as painted, grouped tiles and creates invite links for it. Provider
 * subscriptions feed the panel: a selection change restyles the tiles at once, while the others
 * queue a rebuild. A rebuild turns the container's state into rows_ and gives the row list
 * matching keys and heights; the list then calls back by row index to paint, tap or show a
 * tooltip, so rows_ and the list have to change together. Two faders, keyed by group and by
 * channel id, carry animations across rebuilds. Creating an invite is a coroutine that may outlive
 * the panel, and inviting_ keeps it to one run at a time.
 */
#include "features/desktop/desktop_channel_panel.h"

#include "config/instance_config.h"
#include "core/async/task_util.h"
#include "core/platform/clock.h"
#include "core/sharing/zuno_share.h"
#include "core/sharing/zuno_share_data.h"
#include "core/widgets/dialog_frame.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/text_line_cache.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "features/chat/mention_text.h"
#include "features/desktop/desktop_row_list.h"
#include "features/desktop/format_list_time.h"
#include "features/home/channel_row_text.h"
#include "features/home/home_badges.h"
#include "core/widgets/elided_text.h"
#include "core/widgets/icon_font.h"
#include "features/spaces/server_menu_button.h"
#include "state/auth_controller.h"
#include "config/instance_config_provider.h"
#include "state/last_message_controller.h"
#include "state/notification_settings.h"
#include "core/base/provider_container.h"
#include "state/ready_store.h"
#include "state/ready_views.h"
#include "state/session_providers.h"
#include "state/unread_controller.h"
#include "state/voice_state.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace zuno {

// Muting wins over the count: with unread 5 and muted set, showsBadge() is false and the text is
// empty.
QString DesktopChannelRow::badgeText() const
{
    return showsBadge() ? countBadgeText(unread) : QString();
}

// Voice tiles get no preview in rebuild(), so they reach the fallback and show the voice label; a
// text channel without a last message shows the "no messages" one.
QString DesktopChannelRow::secondLine() const
{
    if (!preview.isEmpty())
        return preview;
    return channel.isVoice() ? QStringLiteral("语音频道") : QStringLiteral("暂无消息");
}

// A row has room for one marker, so the order of the tests is the priority. With unread 3 in the
// joined voice channel the badge wins; mute that same channel and showsBadge() turns false, so the
// voice marker shows rather than the muted one.
DesktopChannelRow::Marker DesktopChannelRow::marker() const
{
    if (showsBadge())
        return Marker::Badge;
    if (inVoice)
        return Marker::InVoice;
    if (muted)
        return Marker::Muted;
    return Marker::None;
}

// The full-width "邀请成员" bar; brighter while the pointer is on it.
class InviteButton : public QWidget {
public:
    // The animation holds the hover level from 0 to 1 and does nothing but request repaints;
    // paintEvent() reads the current value itself.
    InviteButton(Theme &theme, std::function<void()> onTap) : theme_(theme), onTap_(std::move(onTap))
    {
        setObjectName(QStringLiteral("inviteBar"));
        setFixedHeight(32);
        setCursor(Qt::PointingHandCursor);
        anim_.setDuration(120);
        anim_.setStartValue(0.0);
        anim_.setEndValue(1.0);
        QObject::connect(&anim_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }
    bool hovered() const { return hovered_; }

protected:
    void enterEvent(QEnterEvent *) override { setHovered(true); }
    void leaveEvent(QEvent *) override { setHovered(false); }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // A tap counts on release with the pointer still inside, so pressing and then dragging off
        // the bar cancels it.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_)
            onTap_();
    }
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &c = theme_.colors();
        // Without an animation value yet, the hover flag decides, giving the matching end state.
        const double t = anim_.currentValue().isValid() ? anim_.currentValue().toDouble() : (hovered_ ? 1 : 0);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The fill's opacity runs from 0.12 at rest to 0.24 when hovered; halfway through the fade
        // it is 0.18.
        p.setBrush(withAlpha(c.primary, 0.12 + 0.12 * t));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        // The icon and the label, centred together.
        const QColor ink = t > 0.5 ? c.primary.lighter(130) : c.primary;
        const QFont font = theme_.font(12, QFont::DemiBold);
        const QString label = QStringLiteral("邀请成员");
        constexpr int kIcon = 16, kGap = 6;
        const int textW = QFontMetrics(font).horizontalAdvance(label) + 2;
        // Icon, gap and label are centred as one block. With a width of 200 and textW 50, left is
        // (200 - 16 - 6 - 50) / 2 = 64, the label starts at 86 and ends at 136, leaving 64 on the
        // right too.
        const int left = (width() - kIcon - kGap - textW) / 2;
        paintIcon(p, Icon::PersonAdd, QRectF(left, (height() - kIcon) / 2.0, kIcon, kIcon), ink);
        p.drawPixmap(left + kIcon + kGap, 0,
                     cachedTextPixmap(label, font, ink, QSize(textW, height()), devicePixelRatioF()));
    }

private:
    // One animation serves both directions. If the pointer leaves halfway, flipping the direction
    // makes the running animation go back from its current value, and start() has no effect on it;
    // once it has stopped, start() runs it from the end that fits the direction.
    void setHovered(bool on)
    {
        if (on == hovered_)
            return;
        hovered_ = on;
        anim_.setDirection(on ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
        anim_.start();
    }

    Theme &theme_;
    std::function<void()> onTap_;
    bool hovered_ = false;
    QVariantAnimation anim_;
};

namespace {

// "邀请成员": the link, "关闭", "分享邀请" and "复制链接".
class InviteDialog : public DialogFrame {
public:
    // Builds the whole dialog and wires its three ways out: closing and sharing finish with false,
    // copying finishes with true. The link is captured by value in the copy handler, so it does
    // not depend on the caller's string.
    InviteDialog(OverlayHost &host, const QString &link, std::function<void()> onShare)
        : DialogFrame(host, 300, 420, 16)
    {
        setObjectName(QStringLiteral("inviteDialog"));
        Theme &theme = host.theme();
        const ColorScheme &c = theme.colors();
        auto *col = new QVBoxLayout(box());
        col->setContentsMargins(22, 20, 22, 14);
        col->setSpacing(12);
        auto *titleRow = new QHBoxLayout;
        titleRow->setSpacing(8);
        auto *titleIcon = new QLabel;
        titleIcon->setObjectName(QStringLiteral("inviteTitleIcon"));
        titleIcon->setPixmap(iconPixmap(Icon::PersonAdd, c.onSurface, 22));
        titleRow->addWidget(titleIcon);
        auto *title = plainLabel(QStringLiteral("邀请成员"));
        title->setObjectName(QStringLiteral("inviteTitle"));
        title->setFont(theme.font(17, QFont::Bold));
        titleRow->addWidget(title, 1);
        col->addLayout(titleRow);
        auto *hint = plainLabel(QStringLiteral("分享以下链接邀请好友加入空间"));
        hint->setFont(theme.font(13));
        setTextColor(hint, c.onSurfaceVariant);
        col->addWidget(hint);
        auto *linkLabel = plainLabel(link);
        linkLabel->setObjectName(QStringLiteral("inviteLink"));
        linkLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        linkLabel->setWordWrap(true);
        QFont mono = theme.font(13);
        mono.setFamilies({QStringLiteral("monospace")});
        mono.setStyleHint(QFont::Monospace);
        linkLabel->setFont(mono);
        linkLabel->setStyleSheet(QStringLiteral("QLabel{background:%1;border-radius:8px;padding:10px;}")
                                     .arg(cssColor(c.surfaceContainerHigh)));
        col->addWidget(linkLabel);
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        // Two text buttons and the filled one, as the application style draws them.
        auto *close = new QPushButton(QStringLiteral("关闭"));
        close->setObjectName(QStringLiteral("inviteClose"));
        close->setFlat(true);
        auto *share = new QPushButton(makeIcon(Icon::Share, c.primary, 18), QStringLiteral("分享邀请"));
        share->setObjectName(QStringLiteral("inviteShare"));
        share->setFlat(true);
        auto *copy = new QPushButton(makeIcon(Icon::Copy, c.onPrimary, 18), QStringLiteral("复制链接"));
        copy->setObjectName(QStringLiteral("inviteCopy"));
        for (QPushButton *b : {close, share, copy}) {
            b->setCursor(Qt::PointingHandCursor);
            b->setAutoDefault(false);
            b->setIconSize(QSize(18, 18));
            row->addWidget(b);
        }
        copy->setDefault(true);
        col->addLayout(row);
        connect(close, &QPushButton::clicked, this, [this] { finish(false); });
        connect(share, &QPushButton::clicked, this, [this, onShare] {
            // Finishing comes before the callback, so this dialog has given its result by the time
            // sharing begins.
            finish(false);
            onShare();
        });
        connect(copy, &QPushButton::clicked, this, [this, link] {
            QGuiApplication::clipboard()->setText(link);
            // The notice goes to the host's snack bars rather than into the dialog, which finishes
            // on the next line.
            host_.snackBars().show(DesktopChannelPanel::kLinkCopied, snack::shortish);
            finish(true);
        });
        place();
    }
};

// The rounded square with a hash sign or a speaker that leads a tile, drawn
// once per kind and colours.
QPixmap tileIcon(bool voice, const QColor &fill, const QColor &glyphColor, qreal dpr)
{
    // The key has to name everything that alters the pixels. HexArgb keeps the alpha, which
    // matters because a selected tile's fill is the primary colour at 0.18 opacity and must not
    // share an entry with the opaque colour; the pixel ratio separates screens of different
    // density.
    const QString key = QStringLiteral("zuno-tile-icon|%1|%2|%3|%4")
                            .arg(voice)
                            .arg(fill.name(QColor::HexArgb), glyphColor.name(QColor::HexArgb))
                            .arg(dpr);
    return cachedPixmap(key, QSizeF(44, 44), dpr, [&](QPainter &p) {
        const QRectF square(0, 0, 44, 44);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(square, 12, 12);
        // An inset of 11 on each side of the 44 square leaves a 22 by 22 glyph in its middle.
        paintIcon(p, voice ? Icon::Speaker : Icon::Hash, square.adjusted(11, 11, -11, -11), glyphColor);
    });
}

} // namespace

// The list, the faders and the text cache must exist before the first rebuild() at the end, which
// uses the list and both faders. Child widgets belong to the Qt parent tree; the faders are
// members, so they are destroyed before the list they were given.
DesktopChannelPanel::DesktopChannelPanel(ProviderContainer &container, StoatServer space,
                                         std::function<void(const StoatChannel &)> onOpenChannel, QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider)), server_(std::move(space)),
      onOpenChannel_(std::move(onOpenChannel))
{
    setObjectName(QStringLiteral("DesktopChannelPanel"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(12, 10, 12, 0);
    col->setSpacing(8);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    name_ = new ElidedText(1);
    name_->setObjectName(QStringLiteral("spaceName"));
    name_->setFont(theme_.font(16, QFont::Bold));
    counts_ = plainLabel();
    counts_->setObjectName(QStringLiteral("countLine"));
    counts_->setFont(theme_.font(12));
    titles->addWidget(name_);
    titles->addWidget(counts_);
    header->addLayout(titles, 1);
    // The menu's invite entry and the invite bar start the same coroutine, so they share its
    // inviting_ guard.
    menu_ = new ServerMenuButton(container, server_, false, [this] {
        detach(_createInvite(), QStringLiteral("[invite]"));
    });
    header->addWidget(menu_, 0, Qt::AlignTop);
    col->addLayout(header);

    invite_ = new InviteButton(theme_, [this] { detach(_createInvite(), QStringLiteral("[invite]")); });
    col->addWidget(invite_);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("channelScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DesktopRowList::Hooks hooks;
    hooks.paint = [this](QPainter &p, int i, const QRect &r, bool hovered) { paintRow(p, i, r, hovered); };
    hooks.tap = [this](int i) {
        if (i < 0 || i >= rows_.size())
            return;
        // The row is copied because rebuild() replaces rows_ while its key is in use. The callback
        // is copied as well, so opening a channel may destroy this panel without pulling the
        // running function away.
        const DesktopChannelRow row = rows_.at(i);
        if (row.kind == DesktopChannelRow::Kind::Header) {
            expanded_.toggle(row.groupKey, row.open);
            rebuild();
        } else if (onOpenChannel_) {
            const auto open = onOpenChannel_;
            open(row.channel);
        }
    };
    hooks.toolTip = [this](int i) {
        // The index is checked against rows_ first; headers have no tooltip.
        if (i < 0 || i >= rows_.size() || rows_.at(i).kind != DesktopChannelRow::Kind::Tile)
            return QString();
        return tileToolTip(rows_.at(i).channel);
    };
    list_ = new DesktopRowList(container, std::move(hooks));
    list_->setObjectName(QStringLiteral("desktopChannelList"));
    arrows_ = std::make_unique<RowFader>(list_, kArrowTurnMs);
    selection_ = std::make_unique<RowFader>(list_, kTileFadeMs);
    texts_ = std::make_unique<TextLineCache>();
    scroll->setWidget(list_);
    col->addWidget(scroll, 1);

    auto queue = [this] { queueRebuild(); };
    subs_ += container.get(unreadProvider).stateCell().watchRaw(queue);
    // Member and user changes can alter the counts line as well as the names in previews, so these
    // two mark the counts stale before queuing.
    auto countsAndQueue = [this] {
        countsStale_ = true;
        queueRebuild();
    };
    subs_ += container.get(membersProvider).watchRaw(countsAndQueue);
    subs_ += container.get(allUsersProvider).watchRaw(countsAndQueue);
    subs_ += container.get(lastMessageProvider).stateCell().watchRaw(queue);
    subs_ += container.get(authProvider).stateCell().watchRaw(queue);
    subs_ += container.get(mutedChannelsProvider).watchRaw(queue);
    // Handled directly instead of through the queue, since the set of rows does not depend on the
    // selection.
    subs_ += container.get(selectedChannelIdProvider).watchRaw([this] { applySelection(); });
    subs_ += container.get(voiceProvider).stateCell().watchRaw(queue);
    // A new ready state can bring other channels and members, so the counts are marked stale and
    // the last messages are primed again before the rebuild is queued.
    subs_ += container.get(readyProvider).watchRaw([this, queue] {
        countsStale_ = true;
        prime();
        queue();
    });
    // Just the two labels store a colour and need setting here; paintRow() reads the theme's
    // colours on each paint.
    theme_.bind(this, [this] {
        const ColorScheme &c = theme_.colors();
        name_->setColor(c.onSurface);
        setTextColor(counts_, c.onSurfaceVariant);
        update();
    });
    rebuild();
    prime();
}

// Defined here because the header merely forward-declares RowFader and TextLineCache, and
// unique_ptr needs their full types to delete them.
DesktopChannelPanel::~DesktopChannelPanel() = default;

// Converting to QWidget needs the full InviteButton class, which is defined in this file and not
// in the header.
QWidget *DesktopChannelPanel::inviteBar() const
{
    return invite_;
}

// An equal space is ignored. The same id with other content, such as a new name, rebuilds the rows
// without priming. The ids must be compared before server_ is overwritten, or every change would
// look like the same space.
void DesktopChannelPanel::setServer(const StoatServer &space)
{
    if (space == server_)
        return;
    const bool otherSpace = space.id() != server_.id();
    server_ = space;
    rebuild();
    // A space shown later gets its previews too, not only the first one.
    if (otherSpace)
        prime();
}

// Escaping comes before the newlines become break tags; the other way round, the inserted tags
// would be escaped too and appear as text. Voice channels get their plain name without the hash
// sign.
QString DesktopChannelPanel::tileToolTip(const StoatChannel &channel)
{
    const QString description = channel.description().value_or(QString()).trimmed();
    if (description.isEmpty())
        return {};
    const QString head = channel.isVoice() ? channel.name() : QStringLiteral("#") + channel.name();
    return QStringLiteral("<qt><b>") + head.toHtmlEscaped() + QStringLiteral("</b><br>") +
           description.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) + QStringLiteral("</qt>");
}

// The fader's level is 1 for a closed group, the reverse of the row's open flag. Halfway through
// closing, level 0.5 gives -45 degrees.
double DesktopChannelPanel::arrowAngle(const QString &groupKey) const
{
    return -90.0 * arrows_->level(groupKey);
}

double DesktopChannelPanel::selectedLevel(const QString &channelId) const
{
    return selection_->level(channelId);
}

// ensured_ is handed over for the call to use and is not cleared when the space changes.
void DesktopChannelPanel::prime()
{
    primeLastMessages(container_, server_.id(), ensured_);
}

// Several changes in one event loop turn collapse into a single rebuild: the first starts a zero
// timer, the rest see the flag and return. Passing this as the timer's context drops the call if
// the panel is destroyed first.
void DesktopChannelPanel::queueRebuild()
{
    if (rebuildQueued_)
        return;
    rebuildQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before rebuilding, so a change raised during the rebuild can queue the next one
        // instead of being lost.
        rebuildQueued_ = false;
        rebuild();
    });
}

// Makes the complete row list afresh instead of patching it. The new rows are built in a local
// list and assigned once complete; the fader targets and the list's geometry are then derived from
// them.
void DesktopChannelPanel::rebuild()
{
    const QList<StoatChannel> channels = container_.get(serverChannelsProvider)(server_.id()).get();
    const ChannelGrouping grouping = groupChannels(server_, channels);
    name_->setText(server_.name());

    const UserMap &users = container_.get(allUsersProvider).get();
    const MemberMap &members = container_.get(membersProvider).get();
    // Unread or last-message changes also come through here, and they leave the counts text as it
    // is. A changed space id forces a new text even if the stale flag is not set.
    if (countsStale_ || countsFor_ != server_.id()) {
        counts_->setText(memberCountLine(container_, server_.id()));
        countsFor_ = server_.id();
        countsStale_ = false;
    }
    const auto self = selfIdOf(container_.get(authProvider).stateCell().peek());
    // Without an own id, as when nobody is signed in, the menu is told that the user is not the
    // owner.
    menu_->setSpace(server_, self && *self == server_.owner());

    const auto &unread = container_.get(unreadProvider).stateCell().peek();
    const auto &previews = container_.get(lastMessageProvider).stateCell().peek();
    const auto &muted = container_.get(mutedChannelsProvider).get();
    const auto &selected = container_.get(selectedChannelIdProvider).peek();
    const auto &voiceChannel = container_.get(voiceProvider).state().channelId;

    QList<DesktopChannelRow> rows;
    auto addTiles = [&](const QString &key, const QList<StoatChannel> &group) {
        for (const StoatChannel &ch : group) {
            DesktopChannelRow tile;
            tile.groupKey = key;
            tile.channel = ch;
            tile.selected = selected && *selected == ch.id();
            tile.unread = unread.value(ch.id(), 0);
            tile.muted = muted.contains(ch.id());
            tile.inVoice = voiceChannel && *voiceChannel == ch.id();
            // The preview joins author and content, for example "Ann: hello"; a message with empty
            // content shows the attachment label in its place. Without an entry both preview and
            // time stay empty.
            if (!ch.isVoice()) {
                const auto it = previews.constFind(ch.id());
                if (it != previews.cend()) {
                    const QString content =
                        it->content.isEmpty() ? QStringLiteral("[附件]") : mentionsAsNames(it->content, users);
                    tile.preview = memberDisplayName(members, users, server_.id(), it->authorId) + QStringLiteral(": ") +
                                   content;
                    tile.time = it->time;
                }
            }
            rows << tile;
        }
    };
    // The header is added even for a closed group, since tapping it is how the group opens again.
    // A closed group's channels are left out of rows_ altogether.
    auto addGroup = [&](const QString &key, const QString &title, const QList<StoatChannel> &group) {
        DesktopChannelRow header;
        header.kind = DesktopChannelRow::Kind::Header;
        header.groupKey = key;
        header.title = title;
        header.open = expanded_.isOpen(key);
        rows << header;
        if (header.open)
            addTiles(key, group);
    };
    // A space without categories is a flat list: no headers, and an empty group key. Otherwise the
    // uncategorized group comes last, and is left out when it has no channels.
    if (server_.categories().isEmpty()) {
        addTiles(QString(), channels);
    } else {
        for (const ChannelGroup &g : grouping.categories)
            addGroup(g.key, g.title, g.channels);
        if (!grouping.uncategorized.isEmpty())
            addGroup(kUncategorizedKey, kUncategorizedTitle, grouping.uncategorized);
    }
    rows_ = rows;
    // Closing turns the arrow; both follow the key, so a group moved by a
    // change keeps its animation.
    for (const DesktopChannelRow &r : std::as_const(rows_))
        if (r.kind == DesktopChannelRow::Kind::Header)
            arrows_->setTarget(r.groupKey, !r.open);
    // Must come after rows_ is assigned, because it looks for the selected tile there.
    followSelection(selected);
    // Keys and heights run parallel to rows_, index for index. The group key is part of a tile's
    // key, so a channel listed under two groups still gives two distinct keys. An open group with
    // two tiles takes 32 + 64 + 64 = 160 pixels.
    QStringList keys;
    QList<int> heights;
    keys.reserve(rows_.size());
    heights.reserve(rows_.size());
    for (const DesktopChannelRow &r : std::as_const(rows_)) {
        if (r.kind == DesktopChannelRow::Kind::Header) {
            keys << QStringLiteral("header_") + r.groupKey;
            heights << kHeaderHeight;
        } else {
            keys << r.groupKey + QStringLiteral("/channel_") + r.channel.id();
            heights << kTileHeight;
        }
    }
    list_->setRows(keys, heights);
}

// Updates the selected flags in place and repaints if one of them changed. The fade is followed
// even when no visible tile changed, so the remembered selection stays current while the channel's
// group is closed.
void DesktopChannelPanel::applySelection()
{
    const auto &selected = container_.get(selectedChannelIdProvider).peek();
    bool changed = false;
    for (DesktopChannelRow &r : rows_) {
        if (r.kind != DesktopChannelRow::Kind::Tile)
            continue;
        const bool on = selected && *selected == r.channel.id();
        changed |= on != r.selected;
        r.selected = on;
    }
    followSelection(selected);
    if (changed)
        list_->update();
}

// An empty string stands for no selection. Going from A to B sends A towards 0, remembers B and
// sends B towards 1. If B has no tile because its group is closed, no target is set for it yet;
// opening the group rebuilds the rows and comes back here, which starts its fade.
void DesktopChannelPanel::followSelection(const std::optional<QString> &selected)
{
    // Selecting fades the tile in and the previous one out, by channel id.
    const QString nowSelected = selected.value_or(QString());
    if (fadedSelection_ != nowSelected && !fadedSelection_.isEmpty())
        selection_->setTarget(fadedSelection_, false);
    fadedSelection_ = nowSelected;
    for (const DesktopChannelRow &r : std::as_const(rows_))
        if (r.kind == DesktopChannelRow::Kind::Tile && r.selected)
            selection_->setTarget(r.channel.id(), true);
}

// The index must be valid in rows_, which holds because rebuild() gives the list one key and
// height per row. The hovered flag is unused; the tile's background takes the gradual hover level
// from the list.
void DesktopChannelPanel::paintRow(QPainter &p, int index, const QRect &r, bool)
{
    const DesktopChannelRow &row = rows_.at(index);
    const ColorScheme &c = theme_.colors();
    if (row.kind == DesktopChannelRow::Kind::Header) {
        p.setPen(c.onSurfaceVariant);
        texts_->draw(p, r.adjusted(22, 0, -8, 0), Qt::AlignLeft, row.title, theme_.font(12, QFont::DemiBold));
        // The arrow points down while open and right when closed.
        p.save();
        // Moving the origin to the arrow's centre makes it turn in place. The arrow covers 2 to 18
        // pixels from the left edge, clear of the title at 22, and save and restore keep the
        // rotation out of later drawing.
        p.translate(r.left() + 10, r.center().y() + 0.5);
        p.rotate(arrowAngle(row.groupKey));
        paintIcon(p, Icon::ChevronDown, QRectF(-8, -8, 16, 16), c.onSurfaceVariant);
        p.restore();
        return;
    }
    // Hover and selection fade in and out (120 ms); the selected colour lies
    // over the hovered one.
    const QRectF bg = QRectF(r).adjusted(0, 2, 0, -2);
    const double hoverLevel = list_->hoverLevel(index);
    const double selectedLevel = selection_->level(row.channel.id());
    p.setPen(Qt::NoPen);
    if (hoverLevel > 0) {
        p.setBrush(withAlpha(c.surface, hoverLevel));
        p.drawRoundedRect(bg, 10, 10);
    }
    if (selectedLevel > 0) {
        p.setBrush(withAlpha(c.surfaceContainerHigh, selectedLevel));
        p.drawRoundedRect(bg, 10, 10);
    }

    const QRectF square(r.left() + 8, r.top() + 10, 44, 44);
    p.drawPixmap(square.topLeft(), tileIcon(row.channel.isVoice(),
                                            row.selected ? withAlpha(c.primary, 0.18) : c.surfaceContainer,
                                            row.selected ? c.primary : c.onSurfaceVariant, p.device()->devicePixelRatioF()));

    const int right = r.right() - 10;
    const QString time = formatListTime(row.time, container_.clock().now());
    const QFont timeFont = theme_.font(11);
    const int timeW = texts_->width(time, timeFont);
    const int textLeft = int(square.right()) + 10;
    // At least 28 pixels are kept free on the right even for a short time, so the text stays clear
    // of the marker icon below it. For a row 236 wide starting at 0, right is 225; with a time 40
    // wide the text runs from 62 to 177, so w is 115.
    const int textRight = right - std::max(timeW, 28) - 8;
    p.setPen(c.onSurfaceVariant);
    if (!time.isEmpty())
        texts_->draw(p, QRect(right - timeW, r.top() + 12, timeW, 18), Qt::AlignRight, time, timeFont);
    const QPointF markerCentre(right - 12, r.top() + 42);
    switch (row.marker()) {
    case DesktopChannelRow::Marker::Badge:
        paintCountBadge(p, markerCentre, row.badgeText(), c.error, theme_.font(10, QFont::Bold));
        break;
    case DesktopChannelRow::Marker::InVoice:
        paintIcon(p, Icon::Speaker, QRectF(markerCentre.x() - 8, markerCentre.y() - 8, 16, 16), c.primary);
        break;
    case DesktopChannelRow::Marker::Muted:
        paintIcon(p, Icon::SpeakerOff, QRectF(markerCentre.x() - 8, markerCentre.y() - 8, 16, 16), c.onSurfaceVariant);
        break;
    case DesktopChannelRow::Marker::None:
        break;
    }
    p.setPen(row.muted ? withAlpha(c.onSurfaceVariant, 0.7) : c.onSurface);
    // A very narrow panel would give a negative width, so it is held at 0.
    const int w = std::max(0, textRight - textLeft);
    texts_->draw(p, QRect(textLeft, r.top() + 10, w, 22), Qt::AlignLeft, row.channel.name(),
                 theme_.font(14, row.bold() ? QFont::Bold : QFont::Medium));
    p.setPen(c.onSurfaceVariant);
    QString second = row.secondLine();
    // The second line has a single line's height, so line breaks in a message become spaces; the
    // row's own preview is not altered.
    second.replace(QLatin1Char('\n'), QLatin1Char(' '));
    texts_->draw(p, QRect(textLeft, r.top() + 33, w, 20), Qt::AlignLeft, second, theme_.font(12));
}

// Gets a code from the server, then shows the dialog with the link. Failures before the dialog are
// thrown inside the try block and end in one place, recognised by code still being empty.
QCoro::Task<> DesktopChannelPanel::_createInvite()
{
    // One invite at a time: a double click must not make two.
    if (inviting_)
        co_return;
    inviting_ = true;
    // Looked up first, so a failure still shows after the panel has gone.
    QPointer<OverlayHost> host = OverlayHost::of(this);
    // The panel can be deleted during either wait, so after the first one its members are reached
    // through this pointer, which turns null with it.
    QPointer<DesktopChannelPanel> self(this);
    ProviderContainer &c = container_;
    // A copy, because setServer() may switch the panel to another space during the wait; the share
    // text must still name the space the invite was made for.
    const StoatServer space = server_;
    std::optional<QString> code;
    try {
        if (space.channels().isEmpty())
            throw std::runtime_error("space has no channel");
        auto client = c.get(stoatClientProvider).get();
        if (!client)
            throw std::runtime_error("signed out");
        // The invite is made for the first channel in the space's list, which is why a space
        // without channels was refused above.
        const QString answer = co_await client->createInvite(space.channels().first());
        if (answer.isEmpty())
            throw std::runtime_error("answer without code");
        code = answer;
    } catch (const std::exception &e) {
        qDebug() << "[invite]" << e.what();
    }
    if (!code) {
        if (self)
            self->inviting_ = false;
        if (host)
            host->snackBars().show(kInviteFailed, snack::normal);
        co_return;
    }
    // With the panel gone there is no dialog to show and no flag left to reset.
    if (!self)
        co_return;
    if (!host) {
        // Each way out with a living panel has to clear the flag, or later taps would return at
        // the guard above.
        self->inviting_ = false;
        co_return;
    }
    const QString link =
        QStringLiteral("https://") + c.get(instanceConfigProvider).peek().host() + QStringLiteral("/invite/") + *code;
    // The callback holds its own copies of the name and link, and sharing runs detached, so it
    // does not need this coroutine to be alive. It does nothing once the panel has gone.
    auto *dialog = new InviteDialog(*host, link, [self, space, link] {
        if (self)
            detach(ZunoShare::show(self, ZunoShareData::invitation(space.name(), link)), QStringLiteral("[share]"));
    });
    dialog->open();
    // The flag stays set while the dialog is open, so further invite taps are ignored until it
    // finishes. The result itself is not needed, as copying and sharing were handled by the
    // buttons.
    co_await dialog->result();
    if (self)
        self->inviting_ = false;
}

} // namespace zuno

#include "moc_desktop_channel_panel.cpp"
