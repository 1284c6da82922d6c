/*
 * Turns provider state into row structs, hands them to a painted list, and turns taps and menu
 * picks on those rows back into store calls, page pushes and coroutines. Data flows one way: a
 * provider change or a new channel list leads to a rebuild, which makes a fresh set of rows and
 * replaces the old ones. Provider changes are merged through the event loop, and a rebuild asked
 * for while the tab is not visible is put off until it is shown. The coroutines hold a QPointer to
 * their widget, because it can be destroyed while they wait. Which child widgets exist depends on
 * the mode given at construction, so the members belonging to the other mode stay null.
 */
#include "features/home/dm_tab.h"

#include "config/instance_config.h"
#include "core/async/task_util.h"
#include "core/images/image_cache.h"
#include "core/platform/clock.h"
#include "core/platform/url_launcher_plugin.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/ios_search_bar.h"
#include "core/widgets/ios_context_menu.h"
#include "core/widgets/navigator.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/spinner.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "core/widgets/user_avatar.h"
#include "features/admin/invite_contacts_page.h"
#include "features/chat/chat_page.h"
#include "features/friends/f2f_add_page.h"
#include "features/home/friend_list_view.h"
#include "features/home/home_badges.h"
#include "features/search/global_search_page.h"
#include "features/spaces/space_sheets.h"
#include "state/auth_controller.h"
#include "state/contacts_match.h"
#include "state/favorite_channels.h"
#include "state/friends_store.h"
#include "config/instance_config_provider.h"
#include "state/notification_settings.h"
#include "core/base/provider_container.h"
#include "state/ready_store.h"
#include "state/ready_views.h"
#include "state/session_providers.h"
#include "state/unread_controller.h"

#include <QDebug>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace zuno {

// The offline test comes first, so a user who is not online reads as 离线 whatever presence is
// stored, and an online user set to "Invisible" reads the same. A missing presence becomes an
// empty string, matches none of the names and ends as 在线, as does a presence value not listed
// here.
QString friendPresenceLabel(const StoatUser &user)
{
    const QString p = user.presence().value_or(QString());
    if (!user.online() || p == QLatin1String("Invisible"))
        return QStringLiteral("离线");
    if (p == QLatin1String("Idle"))
        return QStringLiteral("离开");
    if (p == QLatin1String("Busy"))
        return QStringLiteral("勿扰");
    return QStringLiteral("在线");
}

// Works from the label text rather than from the user's fields, so label and colour cannot
// disagree. The strings here must stay equal to those in friendPresenceLabel: a label changed
// there alone would drop to the grey at the end.
QColor friendPresenceColor(const StoatUser &user)
{
    const QString label = friendPresenceLabel(user);
    if (label == QStringLiteral("离开"))
        return QColor::fromRgba(0xFFFAA81A);
    if (label == QStringLiteral("勿扰"))
        return QColor::fromRgba(0xFFED4245);
    if (label == QStringLiteral("在线"))
        return QColor::fromRgba(0xFF3BA55D);
    return QColor::fromRgba(0xFF747F8D);
}

// A level that is none of the three names keeps the 跟随空间 text, so an unknown or empty level still
// gives a full label. For example, "mentions" gives "通知：仅@我".
QString notifyMenuLabel(const QString &level)
{
    QString text = QStringLiteral("跟随空间");
    if (level == QLatin1String("all"))
        text = QStringLiteral("全部消息");
    else if (level == QLatin1String("mentions"))
        text = QStringLiteral("仅@我");
    else if (level == QLatin1String("none"))
        text = QStringLiteral("不接收");
    return QStringLiteral("通知：") + text;
}

// ---- the painted conversation list -------------------------------------------

DmListView::DmListView(ProviderContainer &container, std::function<void(const DmRow &)> onTap,
                       std::function<void(const DmRow &, QPoint)> onMenu, QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider)), onTap_(std::move(onTap)),
      onMenu_(std::move(onMenu)),
      hold_(container.clock().createTimer())
{
    setObjectName(QStringLiteral("dmList"));
    hold_->setSingleShot(true);
    // Fires when the left button has stayed down for the whole hold time. held_ is set before the
    // menu opens so that the release which follows is not also taken as a tap.
    connect(hold_.get(), &ClockTimer::timeout, this, [this] {
        if (pressed_ < 0 || pressed_ >= rows_.size())
            return;
        held_ = true;
        if (onMenu_)
            onMenu_(rows_.at(pressed_), pressGlobal_);
    });
    // The colours are read afresh in paintEvent, so a theme change needs no more than a repaint.
    theme_.bind(this, [this] { update(); });
}

DmListView::~DmListView() = default;

// pressed_ is an index into the old rows, so a press in progress is dropped along with its hold
// timer; otherwise the menu or the tap could act on a different conversation that moved into that
// place. The height is fixed to the row count, 5 rows giving 320 px, which is what the surrounding
// scroll area scrolls over. With no rows the height is 0.
void DmListView::setRows(QList<DmRow> rows)
{
    rows_ = std::move(rows);
    pressed_ = -1;
    hold_->stop();
    setFixedHeight(int(rows_.size()) * kRowHeight);
    update();
}

QString DmListView::avatarUrl(const DmRow &row) const
{
    if (!row.avatarId || row.avatarId->isEmpty())
        return {};
    return container_.get(instanceConfigProvider).peek().fileUrl(QStringLiteral("avatars"), *row.avatarId);
}

// Looks only at what the cache already holds and starts no load; paintEvent does that when this
// returns null. The size, 88 by 88, is the same one loadAvatar asks for.
QImage DmListView::avatarPicture(const DmRow &row) const
{
    const QString url = avatarUrl(row);
    if (url.isEmpty())
        return {};
    return container_.get(imageCacheProvider).peek(url, QSize(kAvatarSide * 2, kAvatarSide * 2)).value_or(QImage());
}

// Takes the url by value because the coroutine can outlive the call in paintEvent that started it.
// The widget may be destroyed during the wait, hence the check of self before any member is
// touched afterwards. The picture itself is not kept here: the repaint fetches it through
// avatarPicture.
QCoro::Task<> DmListView::loadAvatar(QString url)
{
    QPointer<DmListView> self(this);
    ImageCache &cache = container_.get(imageCacheProvider);
    const QImage image = co_await cache.load(url, QSize(kAvatarSide * 2, kAvatarSide * 2));
    // A picture that fails keeps the initial and is not asked for again; one
    // that loaded may be asked for again once the cache has let it go.
    if (self && !image.isNull()) {
        requested_.remove(url);
        update();
    }
}

void DmListView::paintEvent(QPaintEvent *event)
{
    const auto &c = theme_.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Paints just the rows that meet the exposed area. With a rect from y 130 to y 200, the first
    // row is 130 / 64 = 2 and the loop ends after row 3, whose top is 192.
    const int first = std::max(0, event->rect().top() / kRowHeight);
    for (int i = first; i < rows_.size() && i * kRowHeight <= event->rect().bottom(); ++i) {
        const DmRow &row = rows_.at(i);
        const QRect r = rowRect(i);
        // 10 px above, 44 for the picture and 10 below fill the 64 px row. The 44 here is the same
        // side as kAvatarSide, so change both together.
        const QRect avatar(r.left() + 14, r.top() + 10, 44, 44);
        const QString url = avatarUrl(row);
        const QImage picture = avatarPicture(row);
        if (!picture.isNull()) {
            p.save();
            QPainterPath circle;
            circle.addEllipse(QRectF(avatar));
            p.setClipPath(circle);
            // The picture is scaled until it covers the circle, and the clip cuts off what sticks
            // out: one of 176 by 88 is drawn 88 by 44. QRect::center() rounds down for an even
            // width, so a 44 px box starting at x 14 reports 35; adding 1 gives the true middle,
            // 36.
            const QSize scaled = picture.size().scaled(avatar.size(), Qt::KeepAspectRatioByExpanding);
            p.drawImage(QRectF(avatar.center().x() + 1 - scaled.width() / 2.0,
                               avatar.center().y() + 1 - scaled.height() / 2.0, scaled.width(), scaled.height()),
                        picture);
            // Lifts the circular clip; without this the badge, marks and title would be cut to the
            // avatar's circle.
            p.restore();
        } else {
            if (!url.isEmpty() && !requested_.contains(url)) {
                // The url is noted before the load starts, so repaints during the load do not ask
                // again. The order matters too: a load that finishes without suspending removes
                // the url itself, and inserting it afterwards would leave it marked.
                requested_.insert(url);
                detach(loadAvatar(url), QStringLiteral("[dm avatar]"));
            }
            p.setPen(Qt::NoPen);
            p.setBrush(avatarColor(row.avatarUserId));
            p.drawEllipse(avatar);
            p.setPen(Qt::white);
            text_.draw(p, avatar, Qt::AlignCenter, avatarInitial(row.channel.name()), theme_.font(17, QFont::DemiBold),
                       false);
        }

        // The free right edge of the row. The badge, the star and the muted mark each take their
        // space from it in that order, and the title gets what is left. In a 360 px row it starts
        // at 345; a 20 px badge moves it to 319 and one mark to 295, so the title, starting at 69,
        // is 226 px wide.
        int right = r.right() - 14;
        const QFont small = theme_.font(11, QFont::Bold);
        const QString badge = countBadgeText(row.unread);
        if (!badge.isEmpty()) {
            // The minimum width equals the pill's height, so with a corner radius of 10 a single
            // digit sits in a circle. Text 7 px wide would need 17 and gets 20; text 18 px wide
            // gets 28.
            const int w = std::max(20, text_.width(badge, small) + 10);
            const QRect pill(right - w, r.center().y() - 10, w, 20);
            p.setPen(Qt::NoPen);
            p.setBrush(c.error);
            p.drawRoundedRect(pill, 10, 10);
            p.setPen(Qt::white);
            text_.draw(p, pill, Qt::AlignCenter, badge, small, false);
            right = pill.left() - 6;
        }
        // Draws one 18 px icon and moves the edge 24 px left, leaving a 6 px gap to the next icon.
        // It changes right by reference, so the order of the calls below is the order from the
        // right edge inwards.
        const auto mark = [&](Icon icon, const QColor &color) {
            paintIcon(p, icon, QRectF(right - 20, r.center().y() - 9, 18, 18), color);
            right -= 24;
        };
        if (row.favourite)
            mark(Icon::StarFilled, c.primary);
        if (row.muted)
            mark(Icon::SpeakerOff, c.onSurfaceVariant);
        const int left = avatar.right() + 12;
        // A group has two lines, the name from y 12 to 34 and the caption from 36 to 54. Other
        // conversations have the name alone, centred over the full row height.
        const bool group = row.channel.channelType() == QLatin1String("Group");
        p.setPen(row.muted ? c.onSurfaceVariant : c.onSurface);
        const QRect title(left, group ? r.top() + 12 : r.top(), right - left, group ? 22 : r.height());
        text_.draw(p, title, Qt::AlignVCenter | Qt::AlignLeft, row.channel.name(),
                   theme_.font(16, row.unread > 0 ? QFont::Bold : QFont::Medium));
        if (group) {
            p.setPen(c.onSurfaceVariant);
            text_.draw(p, QRect(left, r.top() + 36, right - left, 18), Qt::AlignVCenter | Qt::AlignLeft,
                       QStringLiteral("群聊"), theme_.font(12));
        }
    }
}

// Remembers the row under the pointer and starts a fresh gesture. A right press opens the menu at
// once, while a left press only starts the timer and leaves the choice between tap and menu to the
// release or the timeout. A press below the last row is stored as -1 and does nothing.
void DmListView::mousePressEvent(QMouseEvent *event)
{
    const int i = event->position().toPoint().y() / kRowHeight;
    pressed_ = i < rows_.size() ? i : -1;
    held_ = false;
    pressGlobal_ = event->globalPosition().toPoint();
    if (pressed_ < 0)
        return;
    if (event->button() == Qt::RightButton) {
        held_ = true;
        if (onMenu_)
            onMenu_(rows_.at(pressed_), pressGlobal_);
    } else if (event->button() == Qt::LeftButton) {
        hold_->start(std::chrono::milliseconds(500));
    }
}

// A tap needs the left button, no menu opened by this press, and a release on the row that was
// pressed; sliding to another row cancels it. The timer stops first so that a short press never
// turns into a hold.
void DmListView::mouseReleaseEvent(QMouseEvent *event)
{
    hold_->stop();
    const int i = event->position().toPoint().y() / kRowHeight;
    // Cleared before the callback runs, so the gesture is over by the time onTap_ does its work.
    // The i >= 0 test below is still needed: a release 64 px or more above the list gives -1,
    // which would equal a cleared pressed_.
    const int pressed = std::exchange(pressed_, -1);
    if (event->button() == Qt::LeftButton && !held_ && i == pressed && i >= 0 && i < rows_.size() && onTap_)
        onTap_(rows_.at(i));
}

// ---- the tab ------------------------------------------------------------------

DmTab::DmTab(ProviderContainer &container, Mode mode, QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider)), mode_(mode)
{
    setObjectName(mode == Mode::Friends ? QStringLiteral("friendsTab") : QStringLiteral("dmTab"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(12, 8, 12, 0);
    auto *header = new QHBoxLayout;
    // Merges a burst of provider changes into one rebuild on the next turn of the event loop. The
    // delay also protects the tap path: _openChannel receives a reference into the list's rows and
    // calls markRead before it has finished with the channel. A rebuild run directly from that
    // change would replace the rows while the reference is still in use.
    auto queue = [this] {
        if (queued_)
            return;
        queued_ = true;
        QTimer::singleShot(0, this, [this] {
            queued_ = false;
            rebuild();
        });
    };
    // Each branch creates its own widgets and watches the providers that only its rows are made
    // from; the two subscriptions after the branches serve both modes.
    if (mode == Mode::Direct) {
        auto *title = plainLabel(QStringLiteral("私信"));
        title->setFont(theme_.font(20, QFont::Bold));
        header->addWidget(title);
        header->addStretch(1);
        auto *search = new QToolButton;
        search->setObjectName(QStringLiteral("globalSearchButton"));
        search->setToolTip(QStringLiteral("全局搜索"));
        search->setAutoRaise(true);
        search->setIconSize(QSize(22, 22));
        theme_.bind(search, [this, search] {
            search->setIcon(makeIcon(Icon::Search, theme_.colors().onSurface, 22));
        });
        connect(search, &QToolButton::clicked, this, [this] {
            if (auto *nav = Navigator::of(this))
                detach(nav->push(new GlobalSearchPage(container_)), QStringLiteral("[search]"));
        });
        header->addWidget(search);
        col->addLayout(header);
        auto *scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto *content = new QWidget;
        auto *listCol = new QVBoxLayout(content);
        listCol->setContentsMargins(0, 0, 0, 0);
        // The row references last just for the callback. _showDmMenu therefore takes its channel
        // by value, as it goes on while the menu is open and the rows may be replaced meanwhile.
        dmList_ = new DmListView(
            container, [this](const DmRow &r) { _openChannel(r.channel); },
            [this](const DmRow &r, QPoint pos) { detach(_showDmMenu(pos, r.channel), QStringLiteral("[dm menu]")); });
        listCol->addWidget(dmList_);
        empty_ = plainLabel(kNoDms);
        empty_->setObjectName(QStringLiteral("noDmsText"));
        empty_->setAlignment(Qt::AlignCenter);
        listCol->addWidget(empty_, 1);
        listCol->addStretch(1);
        scroll->setWidget(content);
        col->addWidget(scroll, 1);
        subs_ += container.get(favoriteChannelsProvider).stateCell().watchRaw(queue);
        subs_ += container.get(unreadProvider).stateCell().watchRaw(queue);
        subs_ += container.get(mutedChannelsProvider).watchRaw(queue);
    } else {
        auto *sort = new QPushButton(QStringLiteral("排序"));
        sort->setObjectName(QStringLiteral("sortChip"));
        makePillButton(sort, theme_, Icon::Sort);
        connect(sort, &QPushButton::clicked, this, [this] { _toast(QStringLiteral("按在线状态排序")); });
        header->addWidget(sort);
        header->addStretch(1);
        auto *title = plainLabel(QStringLiteral("好友"));
        title->setFont(theme_.font(20, QFont::Bold));
        header->addWidget(title);
        header->addStretch(1);
        auto *add = new QToolButton;
        add->setObjectName(QStringLiteral("f2fAddButton"));
        add->setAccessibleName(QStringLiteral("面对面加好友"));
        makeRoundIconButton(add, theme_, Icon::Plus);
        connect(add, &QToolButton::clicked, this, [this] {
            if (auto *nav = Navigator::of(this))
                detach(nav->push(new F2fAddPage(container_)), QStringLiteral("[f2f]"));
        });
        header->addWidget(add);
        col->addLayout(header);
        // Takes text and filters nothing yet.
        IosSearchBar::Options searchOptions;
        searchOptions.hint = QStringLiteral("搜索");
        auto *search = new IosSearchBar(container, std::move(searchOptions));
        search->setObjectName(QStringLiteral("friendSearch"));
        col->addWidget(search);
        auto *holder = new QWidget;
        // The first widget added to a stacked layout becomes the current one, so the spinner page
        // shows until _buildFriends switches to the scroll page.
        friendsStack_ = new QStackedLayout(holder);
        friendsSpinner_ = new QWidget;
        auto *spinCol = new QVBoxLayout(friendsSpinner_);
        spinCol->addWidget(new ProgressSpinner(28), 0, Qt::AlignCenter);
        friendsStack_->addWidget(friendsSpinner_);
        friendsScroll_ = new QScrollArea;
        friendsScroll_->setFrameShape(QFrame::NoFrame);
        friendsScroll_->setWidgetResizable(true);
        friendsStack_->addWidget(friendsScroll_);
        col->addWidget(holder, 1);
        subs_ += container.get(contactsFriendsProvider).stateCell().watchRaw(queue);
    }
    subs_ += container.get(allUsersProvider).watchRaw(queue);
    subs_ += container.get(friendsProvider).stateCell().watchRaw(queue);
    // The widget is not visible during construction, so this call only marks the tab as stale; the
    // first showEvent does the real build.
    rebuild();

    // Right after insertion: fetch unknown related profiles, and in the friends
    // view start matching contacts when nothing was matched or tried yet.
    QTimer::singleShot(0, this, [this] {
        detach(container_.get(friendsProvider).ensureProfiles(), QStringLiteral("[friends]"));
        if (mode_ != Mode::Friends)
            return;
        // An earlier failure counts as tried, so creating another tab does not repeat it. The
        // rematch button calls load() without this test.
        const ContactsFriendsState &s = container_.get(contactsFriendsProvider).state();
        if (s.matched.isEmpty() && !s.loading && !s.error)
            detach(container_.get(contactsFriendsProvider).load(), QStringLiteral("[contacts match]"));
    });
}

// An equal list is ignored, which spares a full rebuild. A changed one is kept in both modes,
// since dmChannels() reports it, and rebuilds directly instead of going through the queue.
void DmTab::setDmChannels(QList<StoatChannel> channels)
{
    if (channels == channels_)
        return;
    channels_ = std::move(channels);
    // The friends view lists people, not conversations.
    if (mode_ == Mode::Direct)
        rebuild();
}

// Also true before the first build, as the spinner is the page the stack starts on. In direct mode
// there is no stack and the answer is false.
bool DmTab::friendsLoading() const
{
    return friendsStack_ && friendsStack_->currentWidget() == friendsSpinner_;
}

void DmTab::rebuild()
{
    // isVisible() is also false when an ancestor is hidden, so a tab inside a page that is not
    // showing waits too. However many changes arrive meanwhile, they cost one build when it is
    // shown.
    if (!isVisible()) {
        stale_ = true;
        return;
    }
    stale_ = false;
    if (mode_ == Mode::Direct)
        _buildDmList();
    else
        _buildFriends();
}

// Qt marks the widget visible before it sends this event, so the rebuild called here passes the
// visibility test. A show with nothing stale keeps the rows as they are.
void DmTab::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (stale_)
        rebuild();
}

// Joins the channel list with favourites, unread counts, mutes and users into rows. A user is
// found by comparing the channel's name with usernames. The pointers in byName point into the user
// map, so they must not be kept beyond this call.
void DmTab::_buildDmList()
{
    const QStringList &favourites = container_.get(favoriteChannelsProvider).stateCell().peek();
    const auto &unread = container_.get(unreadProvider).stateCell().peek();
    const auto &muted = container_.get(mutedChannelsProvider).get();
    const UserMap &users = container_.get(allUsersProvider).get();
    // The first user (in the map's order) bearing each conversation's name, found
    // in one pass over the users rather than one pass per conversation.
    QHash<QString, const StoatUser *> byName;
    for (const StoatChannel &ch : std::as_const(channels_))
        byName.insert(ch.name(), nullptr);
    // Counts distinct names, since conversations with the same name share one key: "Ann", "Ann",
    // "Bob" gives 2. It drops by one at the first user found for a name, and the scan ends as soon
    // as it reaches 0.
    qsizetype unmatched = byName.size();
    for (auto it = users.begin(); unmatched > 0 && it != users.end(); ++it) {
        auto found = byName.find(it->second.username());
        if (found != byName.end() && !found.value()) {
            found.value() = &it->second;
            --unmatched;
        }
    }
    // Two lists joined at the end put favourites on top while each half keeps the order of
    // channels_. With B and D as favourites, A, B, C, D becomes B, D, A, C.
    QList<DmRow> first, rest;
    for (const StoatChannel &ch : std::as_const(channels_)) {
        DmRow row;
        row.channel = ch;
        // Without a matching user the channel id stands in, which still gives paintEvent a value
        // to pick the placeholder colour from.
        row.avatarUserId = ch.id();
        if (const StoatUser *user = byName.value(ch.name())) {
            row.avatarUserId = user->id();
            row.avatarId = user->avatarId();
        }
        row.unread = unread.value(ch.id(), 0);
        row.muted = muted.contains(ch.id());
        row.favourite = favourites.contains(ch.id());
        (row.favourite ? first : rest) << row;
    }
    dmList_->setRows(first + rest);
    empty_->setVisible(channels_.isEmpty());
}

// The selection and the read mark are set before the page is pushed, and they take effect even
// when no Navigator is found above the tab.
void DmTab::_openChannel(const StoatChannel &channel)
{
    container_.get(selectedChannelIdProvider).set(channel.id());
    container_.get(unreadProvider).markRead(channel.id());
    if (auto *nav = Navigator::of(this))
        detach(nav->push(new ChatPage(container_, channel, false)), QStringLiteral("[chat page]"));
}

// Opens the conversation with a user by id, then goes on as if its row had been tapped. Being
// signed out is thrown into the same handler as a failed request, so both end in the same message.
QCoro::Task<> DmTab::_openDmWith(QString userId)
{
    QPointer<DmTab> self(this);
    std::optional<StoatChannel> channel;
    try {
        auto client = container_.get(stoatClientProvider).get();
        if (!client)
            throw std::runtime_error("signed out");
        channel = co_await client->openDm(userId);
        co_await container_.get(authProvider).refreshReady();
    } catch (const std::exception &e) {
        qDebug() << "[dm] open failed:" << e.what();
        // openDm may have succeeded before refreshReady threw, so the channel is cleared here; the
        // empty value is what sends the code below to the failure message.
        channel.reset();
    }
    if (!self)
        co_return;
    if (!channel) {
        _toast(kOpenDmFailed);
        co_return;
    }
    _openChannel(*channel);
}

QCoro::Task<> DmTab::_showDmMenu(QPoint globalPos, StoatChannel channel)
{
    co_await showIosContextMenu(this, _dmMenuActions(channel), globalPos, channel.name());
}

// The level and the favourite state are read once, here, and fix the labels and icons of this
// menu. Each action checks self when it runs, because it may be chosen after the tab is gone.
QList<IosContextAction> DmTab::_dmMenuActions(const StoatChannel &channel)
{
    const QString level = container_.get(notificationSettingsProvider).effectiveLevel(channel.id(), std::nullopt);
    const bool favourite = container_.get(favoriteChannelsProvider).contains(channel.id());
    QPointer<DmTab> self(this);
    QList<IosContextAction> actions;
    // The menu tints its icons; the colour here does not show.
    actions << IosContextAction{notifyMenuLabel(level),
                                makeIcon(level == u"none" ? Icon::BellOff : Icon::Bell, Qt::black),
                                false, [self, this, channel] {
                                    if (self)
                                        SpaceSheets::showNotifySheet(self, container_, channel);
                                }};
    actions << IosContextAction{favourite ? QStringLiteral("取消收藏") : QStringLiteral("收藏会话"),
                                makeIcon(favourite ? Icon::StarFilled : Icon::Star, Qt::black), false,
                                [self, this, channel, favourite] {
                                    if (!self)
                                        return;
                                    // A coroutine lambda without captures, on purpose: captures
                                    // live in the lambda object, which is gone once the enclosing
                                    // action returns, while parameters are kept in the coroutine's
                                    // own frame until it ends. The value of was is the state
                                    // before the toggle, so true leads to the 已取消收藏 message.
                                    auto toggle = [](QPointer<DmTab> tab, ProviderContainer &c, QString id,
                                                     bool was) -> QCoro::Task<> {
                                        co_await c.get(favoriteChannelsProvider).toggle(id);
                                        if (tab)
                                            tab->_toast(was ? QStringLiteral("已取消收藏")
                                                            : QStringLiteral("已收藏并置顶"));
                                    };
                                    detach(toggle(self, container_, channel.id(), favourite),
                                           QStringLiteral("[favourite]"));
                                }};
    actions << IosContextAction{QStringLiteral("标记已读"), makeIcon(Icon::DoubleCheck, Qt::black), false,
                                [self, this, channel] {
                                    if (self)
                                        container_.get(unreadProvider).markRead(channel.id());
                                }};
    return actions;
}

// A missing launcher plugin is thrown into the same handler as a failing launch, so both show the
// message, provided the tab still exists.
QCoro::Task<> DmTab::_callPhone(QString phone)
{
    QPointer<DmTab> self(this);
    bool failed = false;
    try {
        auto launcher = container_.plugins().find<UrlLauncherPlugin>();
        if (!launcher)
            throw std::runtime_error("no launcher");
        // A launcher that cannot take "tel:" answers false; that shows nothing.
        (void)co_await launcher->launch(QUrl(QStringLiteral("tel:") + phone));
    } catch (const std::exception &e) {
        qDebug() << "[call]" << e.what();
        failed = true;
    }
    if (failed && self)
        _toast(QStringLiteral("无法拨打电话"));
}

void DmTab::_toast(const QString &text)
{
    showSnackBar(this, text, snack::normal);
}

FriendRow DmTab::_friendSectionHeader(const QString &text)
{
    FriendRow row;
    row.kind = FriendRow::Kind::Section;
    row.text = text;
    return row;
}

namespace {

// Fills what face-to-face and contact friends have in common. The phone is left unset, and the tap
// handler relies on that for rows that have no number.
FriendRow personRow(FriendRow::Kind kind, const StoatUser &user)
{
    FriendRow row;
    row.kind = kind;
    row.userId = user.id();
    row.text = user.username();
    row.avatarId = user.avatarId();
    row.presence = friendPresenceLabel(user);
    row.presenceColor = friendPresenceColor(user);
    return row;
}

} // namespace

// An unknown profile shows the raw user id as its name. The tab watches allUsersProvider, so the
// row is made again when that changes and can then show the username. No presence is set for a
// request.
FriendRow DmTab::_requestTile(const QString &userId)
{
    const StoatUser *u = container_.get(allUsersProvider).get().find(userId);
    FriendRow row;
    row.kind = FriendRow::Kind::Request;
    row.userId = userId;
    row.text = u ? u->username() : userId;
    row.avatarId = u ? u->avatarId() : std::nullopt;
    return row;
}

// Refusing a request goes through remove(), the counterpart of accept(). The row is not taken out
// here; that follows from the watch on friendsProvider when its state changes. If the tab is gone
// by then, the answer still stands and only the message is dropped.
QCoro::Task<> DmTab::_answerRequest(QString userId, bool accept)
{
    QPointer<DmTab> self(this);
    FriendsController &friends = container_.get(friendsProvider);
    const bool ok = accept ? co_await friends.accept(userId) : co_await friends.remove(userId);
    if (!self)
        co_return;
    _toast(ok ? (accept ? QStringLiteral("已添加为好友") : QStringLiteral("已拒绝")) : kActionFailed);
}

FriendRow DmTab::_f2fFriendTile(const StoatUser &user)
{
    return personRow(FriendRow::Kind::F2fFriend, user);
}

// A user without an entry in phones keeps an empty phone, and tapping that row does nothing.
FriendRow DmTab::_contactFriendTile(const StoatUser &user)
{
    FriendRow row = personRow(FriendRow::Kind::ContactFriend, user);
    const auto &phones = container_.get(contactsFriendsProvider).state().phones;
    if (const auto it = phones.constFind(user.id()); it != phones.cend())
        row.phone = *it;
    return row;
}

// The parts around the painted list are built once; a rebuild only sets rows
// and visibility, so the scroll position stays where it was.
void DmTab::_buildFriendsContent()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("friendsContent"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 4, 0, 4);

    auto *invite = new QPushButton(QStringLiteral("邀请朋友"));
    invite->setObjectName(QStringLiteral("inviteFriendsRow"));
    invite->setFlat(true);
    invite->setIconSize(QSize(20, 20));
    theme_.bind(invite, [this, invite] { invite->setIcon(makeIcon(Icon::PersonAdd, theme_.colors().primary, 20)); });
    connect(invite, &QPushButton::clicked, this, [this] {
        if (auto *nav = Navigator::of(this))
            detach(nav->push(new InviteContactsPage(container_)), QStringLiteral("[invite contacts]"));
    });
    col->addWidget(invite);

    FriendListView::Callbacks cb;
    cb.answer = [this](const FriendRow &row, bool accept) {
        detach(_answerRequest(row.userId, accept), QStringLiteral("[friend request]"));
    };
    // A face-to-face friend opens a conversation. Other rows call the number if they have one, so
    // section headers and requests, which carry no phone, ignore the tap here.
    cb.tap = [this](const FriendRow &row) {
        if (row.kind == FriendRow::Kind::F2fFriend)
            detach(_openDmWith(row.userId), QStringLiteral("[dm]"));
        else if (row.phone)
            detach(_callPhone(*row.phone), QStringLiteral("[call]"));
    };
    friendList_ = new FriendListView(container_, std::move(cb));
    col->addWidget(friendList_);

    auto *people = new QLabel;
    people->setObjectName(QStringLiteral("noContactsIcon"));
    people->setAlignment(Qt::AlignCenter);
    // A label's pixmap has its colour and pixel density baked in, so it has to be drawn again
    // whenever the theme changes.
    theme_.bind(people, [this, people] {
        people->setPixmap(iconPixmap(Icon::People, theme_.colors().onSurfaceVariant, 48,
                                           people->devicePixelRatioF()));
    });
    people->setContentsMargins(0, 24, 0, 0);
    col->addWidget(people);
    noContactsIcon_ = people;
    noContacts_ = plainLabel(QStringLiteral("还没有通讯录好友"));
    noContacts_->setObjectName(QStringLiteral("noContactsText"));
    noContacts_->setAlignment(Qt::AlignCenter);
    col->addWidget(noContacts_);
    auto *retry = new QPushButton(QStringLiteral("点击重新匹配"));
    retry->setObjectName(QStringLiteral("rematchButton"));
    retry->setFlat(true);
    connect(retry, &QPushButton::clicked, this, [this] {
        detach(container_.get(contactsFriendsProvider).load(), QStringLiteral("[contacts match]"));
    });
    rematch_ = retry;
    col->addWidget(retry, 0, Qt::AlignHCenter);
    contactsError_ = plainLabel();
    contactsError_->setObjectName(QStringLiteral("contactsError"));
    col->addWidget(contactsError_);
    col->addStretch(1);
    friendsScroll_->setWidget(content);
    // A non-null friendsContent_ tells _buildFriends that the content exists and keeps it from
    // being built twice. The scroll area took ownership of the widget in the call above.
    friendsContent_ = content;
}

// Sorts the known people into requests, face-to-face friends and matched contacts, and sets them
// as one flat run of rows with a header before each group that is not empty.
void DmTab::_buildFriends()
{
    const ContactsFriendsState &contacts = container_.get(contactsFriendsProvider).state();
    // While matching runs, the spinner covers the whole list, requests included, and the old rows
    // stay untouched behind it. The watch on contactsFriendsProvider brings control back here when
    // the loading state changes.
    if (contacts.loading) {
        friendsStack_->setCurrentWidget(friendsSpinner_);
        return;
    }
    if (!friendsContent_)
        _buildFriendsContent();

    const auto &friends = container_.get(friendsProvider).state();
    const UserMap &users = container_.get(allUsersProvider).get();
    QStringList incoming;
    QList<QPair<QString, const StoatUser *>> f2f; // sort key, user
    // A friend who is also a matched contact is listed under contacts only; these ids keep them
    // out of the face-to-face group.
    QSet<QString> matchedIds;
    for (const StoatUser &u : contacts.matched)
        matchedIds.insert(u.id());
    for (const auto &[id, status] : friends) {
        if (status == QLatin1String("Incoming"))
            incoming << id;
        else if (status == QLatin1String("Friend") && !matchedIds.contains(id)) {
            // A friend whose profile has not come yet counts, without a row.
            const StoatUser *u = users.find(id);
            // The null pointer is kept so that the friend is still counted: three friends, one
            // without a profile, give a header saying 3 above two rows. The lower-case key makes
            // "Bob" and "bob" sort together.
            f2f.append({u ? u->username().toLower() : id.toLower(), u});
        }
    }
    // Friends with equal keys keep the order in which the friends state lists them, so they do not
    // swap places between rebuilds of the same data.
    std::stable_sort(f2f.begin(), f2f.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

    QList<FriendRow> rows;
    if (!incoming.isEmpty()) {
        rows << _friendSectionHeader(QStringLiteral("收到的好友请求 — ") + QString::number(incoming.size()));
        for (const QString &id : incoming)
            rows << _requestTile(id);
    }
    if (!f2f.isEmpty()) {
        rows << _friendSectionHeader(QStringLiteral("面对面好友 — ") + QString::number(f2f.size()));
        for (const auto &[key, user] : f2f)
            if (user)
                rows << _f2fFriendTile(*user);
    }
    if (!contacts.matched.isEmpty()) {
        rows << _friendSectionHeader(QStringLiteral("通讯录好友 — ") + QString::number(contacts.matched.size()));
        for (const StoatUser &u : contacts.matched)
            rows << _contactFriendTile(u);
    }
    friendList_->setRows(std::move(rows));
    // f2f is tested with its null entries, so a friend whose profile is still awaited is enough to
    // hide the empty notice and the rematch button.
    const bool nobody = contacts.matched.isEmpty() && incoming.isEmpty() && f2f.isEmpty();
    noContactsIcon_->setVisible(nobody);
    noContacts_->setVisible(nobody);
    rematch_->setVisible(nobody);
    contactsError_->setText(contacts.error.value_or(QString()));
    // This label's colour is not bound to the theme, so it is set again on each build. The error
    // shows whether or not there are rows above it.
    setTextColor(contactsError_, theme_.colors().onSurfaceVariant);
    contactsError_->setVisible(contacts.error.has_value());
    // Done last, once the rows and the notices are in place, so the page replacing the spinner is
    // already up to date.
    friendsStack_->setCurrentWidget(friendsScroll_);
}

} // namespace zuno

#include "moc_dm_tab.cpp"
