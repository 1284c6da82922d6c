/*
 * Builds the phone's view of one space and keeps it in step with the app's state. Watched cells
 * queue a rebuild(), which groups the space's channels again, turns them into a flat list of
 * ChannelRow and hands that to the list view. Taps come back through callbacks that flip a group's
 * open flag, open a sheet, or lead to the chat or voice page. prime() asks for last messages on
 * the side; they reach the tiles through a watched cell and another rebuild. Work that waits on
 * the network or the disk runs as detached coroutines, which check that their widget still exists
 * before touching it.
 */
#include "features/home/channel_panel.h"

#include "core/async/task_util.h"
#include "core/images/image_cache.h"
#include "core/platform/url_launcher_plugin.h"
#include "core/widgets/navigator.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "features/chat/chat_page.h"
#include "features/chat/mention_text.h"
#include "features/home/cached_label.h"
#include "features/home/channel_row_text.h"
#include "features/search/global_search_page.h"
#include "features/spaces/space_sheets.h"
#include "features/voice/voice_page.h"
#include "state/voice_state.h"
#include "state/auth_controller.h"
#include "state/favorite_channels.h"
#include "config/instance_config_provider.h"
#include "state/notification_settings.h"
#include "core/base/provider_container.h"
#include "state/ready_store.h"
#include "state/ready_views.h"
#include "state/session_providers.h"
#include "state/unread_controller.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace zuno {

std::optional<QString> channelPreviewText(const std::optional<LastMessagePreview> &preview, const MemberMap &members,
                                          const UserMap &users, const QString &serverId)
{
    if (!preview)
        return std::nullopt;
    // Mentions become names before the trim and the empty test, so content of nothing but spaces
    // counts as empty: "  " from a known author Ann gives "Ann: [附件消息]".
    QString text = mentionsAsNames(preview->content, users).trimmed();
    if (text.isEmpty())
        text = QStringLiteral("[附件消息]");
    QString name;
    // The display name is looked up only for a user on record. For others the name stays empty and
    // the last line returns the text alone.
    if (users.find(preview->authorId))
        name = memberDisplayName(members, users, serverId, preview->authorId);
    return name.isEmpty() ? text : name + QStringLiteral(": ") + text;
}

bool isOpenableHeaderLink(const QString &link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

namespace {

// The banner: the space's picture or a golden gradient, two faint circles, the
// name and channel count, and a "去看看" pill. The whole card is one tap target.
class BannerCard : public QWidget {
public:
    BannerCard(ProviderContainer &c, std::function<void()> onTap) : c_(c), onTap_(std::move(onTap))
    {
        setObjectName(QStringLiteral("bannerCard"));
        setFixedHeight(120);
        setCursor(Qt::PointingHandCursor);
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(16, 14, 16, 12);
        name = cachedLabel();
        name->setObjectName(QStringLiteral("bannerName"));
        count = cachedLabel();
        count->setObjectName(QStringLiteral("bannerCount"));
        // The labels cover part of the card; letting the mouse through them leaves the card to
        // handle the tap over its whole area.
        for (QLabel *l : {name, count})
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
        name->setFont(c.get(themeProvider).font(18, QFont::Bold));
        col->addWidget(name);
        col->addWidget(count);
        col->addStretch(1);
        recolour();
    }
    // Runs on every rebuild, so an unchanged URL has to return at once, or each rebuild would drop
    // the picture and load it again. A new URL clears the old picture first: the gradient and its
    // dark ink show until load() delivers, and for good when the URL is empty.
    void setBanner(const QString &url)
    {
        if (url == url_)
            return;
        url_ = url;
        picture_ = QImage();
        recolour();
        update();
        if (!url.isEmpty())
            detach(load(url), QStringLiteral("[banner]"));
    }
    QLabel *name = nullptr;
    QLabel *count = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 14, 14);
        p.setClipPath(clip);
        if (!picture_.isNull()) {
            // Scales the picture to cover the card and centres it; the clip cuts off what hangs
            // over. A 1280x640 picture on a 360x120 card becomes 360x180 and is drawn from y =
            // (120 - 180) / 2 = -30.
            const QSize s = picture_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRect((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height()),
                        picture_);
        } else {
            QLinearGradient g(rect().topLeft(), rect().bottomRight());
            g.setColorAt(0, QColor::fromRgba(ChannelPanel::kBannerTop));
            g.setColorAt(1, QColor::fromRgba(ChannelPanel::kBannerBottom));
            p.fillRect(rect(), g);
        }
        // Both circles reach past the card's edge and are cut by the clip. The lower one is
        // centred 10 px below the card with a radius of 40, so only its top 30 px show.
        decoCircle(p, QPointF(width() - 40, 10), 120, 0.12);
        decoCircle(p, QPointF(width() - 110, height() + 10), 80, 0.08);
        p.setFont(c_.get(themeProvider).font(12, QFont::DemiBold));
        const QString go = QStringLiteral("去看看");
        const int w = p.fontMetrics().horizontalAdvance(go) + 20;
        // The text's width plus 10 px on each side. With the card 120 high the pill runs from y =
        // 86 to 110, which leaves 10 px below it and 12 px to its right; the corner radius of 12
        // is half its height, so the ends are round.
        const QRect pill(width() - w - 12, height() - 34, w, 24);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 60));
        p.drawRoundedRect(pill, 12, 12);
        p.setPen(ink());
        p.drawText(pill, Qt::AlignCenter, go);
    }
    // The widget that took the press also gets the release, wherever the pointer is by then.
    // Testing the position lets the user call off a tap by sliding off the card.
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_)
            onTap_();
    }

private:
    // White reads on the golden gradient at 1.5:1 to 3.3:1, so the gradient
    // takes a dark ink; over a space's own picture the texts stay white.
    QColor ink() const { return picture_.isNull() ? QColor::fromRgba(ChannelPanel::kBannerInk) : QColor(Qt::white); }
    // The labels hold their own colour, so this must run after each change of picture_. The pill
    // needs no such call, since paintEvent() asks ink() afresh.
    void recolour()
    {
        for (QLabel *l : {name, count})
            setTextColor(l, ink());
    }
    static void decoCircle(QPainter &p, QPointF centre, double diameter, double opacity)
    {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, int(255 * opacity)));
        p.drawEllipse(centre, diameter / 2, diameter / 2);
    }
    // Takes the URL by value because the coroutine outlives the caller's string. After the wait
    // the card may be gone, or setBanner() may have moved on to another URL; either way the late
    // picture is dropped, so a slow load can't replace a newer banner. A null image leaves the
    // gradient in place.
    QCoro::Task<> load(QString url)
    {
        QPointer<BannerCard> self(this);
        QImage image = co_await c_.get(imageCacheProvider).load(url, QSize(1280, 640));
        if (!self || url != url_)
            co_return;
        picture_ = image;
        recolour();
        update();
    }

    ProviderContainer &c_;
    std::function<void()> onTap_;
    QString url_;
    QImage picture_;
};

class GreenDot : public QWidget {
public:
    GreenDot() { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(0xFF3BA55D));
        p.drawEllipse(rect());
    }
};

} // namespace

ChannelPanel::ChannelPanel(ProviderContainer &container, StoatServer server, QWidget *parent)
    : QWidget(parent), container_(container), server_(std::move(server))
{
    setObjectName(QStringLiteral("ChannelPanel"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(10, 6, 10, 0);
    col->setSpacing(8);

    auto *top = new QHBoxLayout;
    top->addStretch(1);
    auto *search = new QToolButton;
    search->setObjectName(QStringLiteral("globalSearchButton"));
    search->setToolTip(QStringLiteral("全局搜索"));
    search->setAutoRaise(true);
    search->setIconSize(QSize(22, 22));
    Theme &theme = container.get(themeProvider);
    theme.bind(search, [search, &theme] {
        search->setIcon(makeIcon(Icon::Search, theme.colors().onSurface, 22));
    });
    connect(search, &QToolButton::clicked, this, [this] {
        if (auto *nav = Navigator::of(this))
            detach(nav->push(new GlobalSearchPage(container_)), QStringLiteral("[search]"));
    });
    top->addWidget(search);
    col->addLayout(top);

    // The space's id is read on the tap, not here, so the card opens the right link after
    // setServer() has put another space in server_.
    auto *banner = new BannerCard(container, [this] { detach(_openHeaderLink(server_.id()), "[header link]"); });
    banner_ = banner;
    bannerName_ = banner->name;
    bannerCount_ = banner->count;
    col->addWidget(banner_);

    auto *countRow = new QHBoxLayout;
    countRow->addWidget(new GreenDot);
    counts_ = cachedLabel();
    counts_->setObjectName(QStringLiteral("countLine"));
    countRow->addWidget(counts_, 1);
    col->addLayout(countRow);

    auto *buttons = new QHBoxLayout;
    auto *settings = new QPushButton(QStringLiteral("设置"));
    settings->setObjectName(QStringLiteral("spaceSettingsButton"));
    makePillButton(settings, theme, Icon::Gear, 38);
    connect(settings, &QPushButton::clicked, this,
            [this] { SpaceSheets::showServerMenu(this, container_, server_); });
    auto *invite = new QPushButton(QStringLiteral("邀请"));
    invite->setObjectName(QStringLiteral("inviteButton"));
    makePillButton(invite, theme, Icon::PersonAdd, 38);
    connect(invite, &QPushButton::clicked, this, [this] { SpaceSheets::showInviteDialog(this, container_, server_); });
    buttons->addWidget(settings, 1);
    buttons->addWidget(invite, 1);
    col->addLayout(buttons);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("channelScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    auto *listCol = new QVBoxLayout(content);
    listCol->setContentsMargins(0, 0, 0, 0);
    ChannelListView::Callbacks cb;
    // Rebuilds at once instead of queueing, so the group opens or closes in answer to the tap.
    // rebuild() stays last: it gives the list new rows, and r may refer to one of the old ones.
    cb.toggle = [this](const ChannelRow &r) {
        expanded_.toggle(r.key, r.open);
        rebuild();
    };
    cb.add = [this](const ChannelRow &r) {
        SpaceSheets::showCreateChannelDialog(this, container_, server_, r.key, r.voiceGroup);
    };
    cb.manage = [this](const ChannelRow &r) { SpaceSheets::showCategoryManageSheet(this, container_, server_, r.key, r.title); };
    cb.tap = [this](const ChannelRow &r) { _onTap(r); };
    cb.longPress = [this](const ChannelRow &r, QPoint pos) {
        SpaceSheets::showChannelManageSheet(this, container_, server_, r.channel, pos);
    };
    list_ = new ChannelListView(container, std::move(cb));
    listCol->addWidget(list_);
    createCategory_ = new QPushButton(QStringLiteral("创建分组"));
    createCategory_->setObjectName(QStringLiteral("createCategoryButton"));
    createCategory_->setIconSize(QSize(18, 18));
    theme.bind(createCategory_, [&theme, button = createCategory_] {
        button->setIcon(makeIcon(Icon::NewFolder, theme.colors().onSurface, 18));
    });
    connect(createCategory_, &QPushButton::clicked, this,
            [this] { SpaceSheets::showCreateCategoryDialog(this, container_, server_); });
    listCol->addWidget(createCategory_);
    empty_ = cachedLabel(kNoChannels);
    empty_->setObjectName(QStringLiteral("noChannelsText"));
    empty_->setAlignment(Qt::AlignCenter);
    listCol->addWidget(empty_);
    listCol->addStretch(1);
    scroll->setWidget(content);
    col->addWidget(scroll, 1);

    // Every watched cell rebuilds the list; a burst of changes rebuilds once,
    // and a hidden panel (another tab in front) only once it is shown again.
    auto queue = [this] {
        // isVisible() is also false before the panel is first shown, so changes that come between
        // construction and the first show only set stale_; showEvent() makes up for them with a
        // single rebuild.
        if (!isVisible()) {
            stale_ = true;
            return;
        }
        if (rebuildQueued_)
            return;
        rebuildQueued_ = true;
        // A zero timer runs from the event loop once the current code has returned, so all changes
        // made in one go share one rebuild. Having the panel as its context, it doesn't fire after
        // the panel is destroyed.
        QTimer::singleShot(0, this, [this] {
            // Cleared before the rebuild, so a change raised while rebuilding queues another one
            // instead of being lost.
            rebuildQueued_ = false;
            rebuild();
        });
    };
    // These are the cells whose changes must reach the rows. rebuild() reads several of them with
    // peek(), so one read that way but left out here would show its changes only when something
    // else causes a rebuild.
    subs_ += container.get(instanceConfigProvider).watchRaw(queue);
    subs_ += container.get(unreadProvider).stateCell().watchRaw(queue);
    subs_ += container.get(membersProvider).watchRaw(queue);
    subs_ += container.get(allUsersProvider).watchRaw(queue);
    subs_ += container.get(lastMessageProvider).stateCell().watchRaw(queue);
    subs_ += container.get(authProvider).stateCell().watchRaw(queue);
    subs_ += container.get(favoriteChannelsProvider).stateCell().watchRaw(queue);
    subs_ += container.get(mutedChannelsProvider).watchRaw(queue);
    subs_ += container.get(voiceProvider).stateCell().watchRaw(queue);
    subs_ += container.get(voiceChannelUsersProvider).watchRaw(queue);
    // New ready data can bring new channels, so their last messages are asked for even while the
    // panel is hidden. ensured_ keeps the known channels from being asked for again.
    subs_ += container.get(readyProvider).watchRaw([this, queue] {
        prime();
        queue();
    });
    // Fills the panel from what is already known, then asks for the missing last messages. Their
    // arrival goes through the watch set up above, so the watches have to exist before prime()
    // runs.
    rebuild();
    prime();
}

// The show event comes before the first paint, so rebuilding here directly keeps the old rows from
// flashing up. rebuild() clears stale_ itself.
void ChannelPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (stale_)
        rebuild();
}

void ChannelPanel::setServer(const StoatServer &server)
{
    if (server == server_)
        return;
    // Compared before server_ is overwritten. A space with the same id but, say, a new name is
    // rebuilt without priming.
    const bool otherSpace = server.id() != server_.id();
    server_ = server;
    rebuild();
    // Priming also follows a change of space, so a space picked later gets its previews.
    if (otherSpace)
        prime();
}

// The owner passes without a look at the permissions. Anyone else needs permissions that are known
// and grant managing the server or its channels; while they are unknown the answer is no, and the
// manager's controls stay away until a later rebuild.
bool ChannelPanel::mayManage() const
{
    const auto self = selfIdOf(container_.get(authProvider).stateCell().peek());
    if (self && *self == server_.owner())
        return true;
    const ChannelPermissionSet perms = container_.get(serverPermissionsProvider)(server_.id()).get();
    return perms.known() && (perms.canManageServer() || perms.canManageChannel());
}

// One ensured_ set serves all spaces this panel shows, so coming back to an earlier space asks
// only for channels not seen before.
void ChannelPanel::prime()
{
    primeLastMessages(container_, server_.id(), ensured_);
}

// Works everything out anew from the current state instead of patching rows, so it can run at any
// time and in any number. Only the open flags in expanded_ carry over from one run to the next.
void ChannelPanel::rebuild()
{
    stale_ = false;
    const QList<StoatChannel> channels = container_.get(serverChannelsProvider)(server_.id()).get();
    const ChannelGrouping grouping = groupChannels(server_, channels);
    bannerName_->setText(server_.name());
    bannerCount_->setText(QString::number(grouping.channelCount) + QStringLiteral(" 个频道"));
    const InstanceConfig &config = container_.get(instanceConfigProvider).peek();
    // The cast holds because the constructor puts nothing but a BannerCard into banner_; the
    // member is a plain QWidget since the class is local to this file. An empty URL brings the
    // gradient back.
    static_cast<BannerCard *>(banner_)->setBanner(
        server_.bannerId() ? config.fileUrl(QStringLiteral("banners"), *server_.bannerId()) : QString());

    const UserMap &users = container_.get(allUsersProvider).get();
    const MemberMap &members = container_.get(membersProvider).get();
    counts_->setText(memberCountLine(container_, server_.id()));

    const bool manage = mayManage();
    const auto &unread = container_.get(unreadProvider).stateCell().peek();
    const auto &previews = container_.get(lastMessageProvider).stateCell().peek();
    const auto &favourites = container_.get(favoriteChannelsProvider).stateCell().peek();
    const auto &muted = container_.get(mutedChannelsProvider).get();
    const VoiceState &voice = container_.get(voiceProvider).state();
    const auto &occupants = container_.get(voiceChannelUsersProvider).peek();

    QList<ChannelRow> rows;
    // Appends one group: its header, then its tiles if it is open. The header is copied into rows,
    // so its fields must be complete before that.
    auto addGroup = [&](const QString &key, const QString &title, const QList<StoatChannel> &group) {
        ChannelRow header;
        header.kind = ChannelRow::Kind::Header;
        header.key = key;
        header.title = title;
        header.open = expanded_.isOpen(key);
        header.canAdd = manage && key != kUncategorizedKey;
        // One voice channel is enough to make it a voice group, and an empty group is none. The
        // whole group is looked at, including channels left out of the tiles below.
        header.voiceGroup = std::any_of(group.cbegin(), group.cend(), [](const StoatChannel &c) { return c.isVoice(); });
        rows << header;
        if (!header.open)
            return;
        // Favourites go first and both halves keep the group's order: a, b, c with b and c as
        // favourites gives b, c, a.
        QList<StoatChannel> first, rest;
        for (const StoatChannel &ch : group) {
            const ChannelPermissionSet perms = container_.get(channelPermissionsProvider)(ch.id()).get();
            // Only a known refusal hides a channel. While its permissions are unknown it stays
            // listed, the opposite of mayManage().
            if (perms.known() && !perms.canViewChannel())
                continue;
            (favourites.contains(ch.id()) ? first : rest) << ch;
        }
        for (const StoatChannel &ch : first + rest) {
            ChannelRow tile;
            tile.channel = ch;
            tile.unread = unread.value(ch.id(), 0);
            tile.inCall = voice.channelId && *voice.channelId == ch.id();
            if (!ch.isVoice()) {
                // A channel without an entry yet gets no preview; once the fetch begun by prime()
                // fills the cell, the watch rebuilds the tile with it. Voice tiles leave the
                // preview unset and list their occupants instead.
                const auto it = previews.constFind(ch.id());
                tile.preview = channelPreviewText(it == previews.cend() ? std::nullopt
                                                                        : std::optional<LastMessagePreview>(*it),
                                                  members, users, server_.id());
            }
            tile.muted = muted.contains(ch.id());
            if (ch.isVoice())
                for (const QString &uid : occupants.value(ch.id())) {
                    // An occupant not on record appears under the raw id, so the number of names
                    // still matches the number of people.
                    const StoatUser *u = users.find(uid);
                    tile.occupants << (u ? u->username() : uid);
                }
            rows << tile;
        }
    };
    // A category gets its header even with no channels in it, which gives a manager the "+" to add
    // the first one. The uncategorised group comes last and only when it holds something.
    for (const ChannelGroup &g : grouping.categories)
        addGroup(g.key, g.title, g.channels);
    if (!grouping.uncategorized.isEmpty())
        addGroup(kUncategorizedKey, QStringLiteral("其他"), grouping.uncategorized);
    list_->setRows(rows);
    // Offered only while the space has no category at all, and only to those who may manage it.
    createCategory_->setVisible(manage && server_.categories().isEmpty());
    // Goes by the space's channels and not by the rows, so closed groups, or channels skipped
    // above for want of the right to view them, don't make the space count as empty.
    empty_->setVisible(channels.isEmpty());
}

// A text channel is selected, marked read and opened. A voice channel goes through the permission
// check, then either opens the running call's page or starts joining.
void ChannelPanel::_onTap(const ChannelRow &row)
{
    const StoatChannel &ch = row.channel;
    if (!ch.isVoice()) {
        // These changes can at most queue a rebuild, which waits for the event loop, so the list
        // keeps its rows while this function still uses ch. They apply even when no navigator is
        // found.
        container_.get(selectedChannelIdProvider).set(ch.id());
        container_.get(unreadProvider).markRead(ch.id());
        if (auto *nav = Navigator::of(this))
            detach(nav->push(new ChatPage(container_, ch, false)), QStringLiteral("[chat page]"));
        return;
    }
    // As with viewing, only a known refusal stops the user here; with unknown permissions the join
    // is attempted.
    const ChannelPermissionSet perms = container_.get(channelPermissionsProvider)(ch.id()).get();
    if (perms.known() && !perms.canConnectVoice()) {
        _snack(kNoVoiceRight);
        return;
    }
    const VoiceState &voice = container_.get(voiceProvider).state();
    // Tapping the channel of the current call shows its page instead of joining twice. isActive()
    // is tested first because channelId is dereferenced right after it.
    if (voice.isActive() && *voice.channelId == ch.id()) {
        VoicePage::open(this, container_);
        return;
    }
    detach(joinVoiceWithRationale(this, container_, ch), QStringLiteral("[voice join]"));
}

void ChannelPanel::_snack(const QString &text)
{
    showSnackBar(this, text, snack::normal);
}

QCoro::Task<> ChannelPanel::_refresh()
{
    co_await container_.get(authProvider).refreshReady();
}

// Fetches the space's link, checks it, then launches it. The id is a copy, so a change of space
// during the fetch doesn't alter which link is opened.
QCoro::Task<> ChannelPanel::_openHeaderLink(QString serverId)
{
    QPointer<ChannelPanel> self(this);
    std::optional<QString> link;
    if (auto client = container_.get(stoatClientProvider).get())
        link = co_await client->fetchHeaderLink(serverId);
    // The panel may be destroyed during the fetch, so self is tested before any member is used.
    // Without a client or a link the tap simply does nothing.
    if (!self || !link)
        co_return;
    if (!isOpenableHeaderLink(*link)) {
        _snack(kBadLink);
        co_return;
    }
    // A failed launch is noted in a flag and reported after the try block, where self is tested
    // again because the launch was another wait.
    bool ok = true;
    try {
        co_await launchExternalUrl(container_.plugins(), QUrl(*link, QUrl::StrictMode));
    } catch (const std::exception &e) {
        qDebug() << "[header link]" << e.what();
        ok = false;
    }
    if (!ok && self)
        _snack(kLinkFailed);
}

} // namespace zuno

#include "moc_channel_panel.cpp"
