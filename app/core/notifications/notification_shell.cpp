/*
 * Turns socket events, network reports, application state changes and links into banners, a status
 * bar and channel selections. A message event runs through the filters of _onEvent and ends either
 * as a system notification, when the application is not active, or in _showBanner, which sets
 * banner_, the widget and the timer together. The socket status and offline_ meet in _updateBar,
 * which picks the bar's mode. A link that has to wait sits in pendingLink_, one at a time, until
 * retryInitialLink takes it out. The constructor creates the overlays before the subscriptions and
 * listeners that use them.
 */
#include "core/notifications/notification_shell.h"

#include "core/async/task_util.h"
#include "core/deep_link/deep_link_service.h"
#include "core/images/image_cache.h"
#include "core/models/json_read.h"
#include "core/notifications/connection_bar.h"
#include "core/notifications/local_notifications.h"
#include "core/notifications/message_banner.h"
#include "core/notifications/push_service.h"
#include "core/platform/app_lifecycle.h"
#include "core/platform/clock.h"
#include "core/platform/connectivity_plugin.h"
#include "core/widgets/navigator.h"
#include "core/widgets/overlay_host.h"
#include "features/chat/mention_text.h"
#include "features/friends/f2f_add_page.h"
#include "features/home/home_page.h"
#include "features/wallet/wallet_page.h"
#include "state/auth_controller.h"
#include "state/friends_store.h"
#include "state/notification_settings.h"
#include "state/pending_messages_controller.h"
#include "core/base/provider_container.h"
#include "state/ready_store.h"
#include "state/ready_sync.h"
#include "state/ready_views.h"
#include "state/session_providers.h"
#include "state/unread_controller.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace zuno {

NotificationShell::NotificationShell(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("NotificationShell"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    home_ = new HomePage(container, this);
    layout->addWidget(home_);

    // Both overlays start as children of the shell; attachOverlays moves them into the window's
    // host once there is one.
    bar_ = new ConnectionBar(container, this);
    bannerWidget_ = new MessageBanner(container, this);
    connect(bannerWidget_, &MessageBanner::tapped, this, [this] { openBanner(); });
    connect(bannerWidget_, &MessageBanner::closeClicked, this, [this] { dismissBanner(); });
    // The timer comes from the container's clock, so banner time follows whatever clock the
    // container was given. Single shot, because _showBanner starts it anew for each banner.
    bannerTimer_ = container.clock().createTimer();
    bannerTimer_->setSingleShot(true);
    connect(bannerTimer_.get(), &ClockTimer::timeout, this, [this] { dismissBanner(); });

    // 1. The lifecycle as it is now, and its changes from here on (a window
    //    minimised or hidden on every screen counts as the app hidden).
    appLifecycle_ = new AppLifecycle(this);
    lifecycle_ = appLifecycle_->state();
    connect(appLifecycle_, &AppLifecycle::stateChanged, this,
            [this](Qt::ApplicationState state) { handleLifecycleChange(state); });

    // 2. The patcher first, so it sees every event before the consumers below.
    container.get(readySyncProvider);

    // 3. Events published from now on (the one held at start is not one).
    subs_ += container.get(lastEventProvider).subscribe([this](const SocketEvent &e) { _onEvent(e); });
    subs_ += container.get(connectionStateProvider).watch([this](const WsStatus &) { _updateBar(); });

    // 4. Taps on notifications open their channel while this shell lives.
    container.get(localPushServiceProvider).setTapCallback(this, [this](const QString &id) { openChannel(id); });
    // The shell passes itself as owner: JPushService drops a tap once its owner is destroyed, so
    // the captured `this` is not used after that.
    container.get(jpushServiceProvider).setOpenCallback(this, [this](const QString &id) { openChannel(id); });

    // 5.
    _startDeepLinkListener();
    _startConnectivityListener();
    // The first bar state is computed here from the current socket status, without waiting for a
    // change to be reported.
    _updateBar();
}

NotificationShell::~NotificationShell()
{
    // Link delivery stops before anything is torn down. An overlay still parented to the shell is
    // left to QWidget's destructor; one that moved to the host would outlive the shell, so it is
    // deleted here. The QPointers are null if the host went first and took the overlays with it.
    linkSub_.reset();
    // Overlays placed in the window's host go with the shell.
    for (QWidget *w : {static_cast<QWidget *>(bannerWidget_.data()), static_cast<QWidget *>(bar_.data())})
        if (w && w->parentWidget() != this)
            delete w;
}

// ---- overlays -----------------------------------------------------------------------------

MessageBanner *NotificationShell::bannerWidget() const
{
    return bannerWidget_;
}

ConnectionBar *NotificationShell::connectionBar() const
{
    return bar_;
}

bool NotificationShell::event(QEvent *event)
{
    // A new parent can mean another window and so another host, hence the overlays are attached
    // again here as well as on show.
    if (event->type() == QEvent::ParentChange)
        attachOverlays();
    return QWidget::event(event);
}

void NotificationShell::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    attachOverlays();
}

void NotificationShell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void NotificationShell::attachOverlays()
{
    // Also covers overlays that were deleted along with a former host.
    if (!bannerWidget_ || !bar_)
        return;
    OverlayHost *host = OverlayHost::of(this);
    QWidget *target = host ? static_cast<QWidget *>(host) : this;
    // Show and parent-change events as well as each new banner come through here; with an
    // unchanged target there is nothing to move, and returning avoids connecting to the host's
    // resized signal again.
    if (overlayParent_ == target)
        return;
    // Both flags are read from the logical state before the move, because QWidget::setParent hides
    // a widget. They are applied again below, so a banner on screen stays on screen when the shell
    // changes windows.
    const bool barShown = bar_->mode() != ConnectionBar::Mode::None;
    const bool bannerShown = banner_.shown;
    if (host) {
        host->addOverlay(bar_, OverlayLayer::Bar, false);
        host->addOverlay(bannerWidget_, OverlayLayer::Bar, false);
        connect(host, &OverlayHost::resized, this, [this] { placeOverlays(); });
    } else {
        bar_->setParent(this);
        bannerWidget_->setParent(this);
    }
    overlayParent_ = target;
    bar_->setVisible(barShown);
    bannerWidget_->setVisible(bannerShown);
    placeOverlays();
}

void NotificationShell::placeOverlays()
{
    if (!overlayParent_ || !bar_ || !bannerWidget_)
        return;
    // Positions are relative to the overlays' parent, so its size counts, not the shell's; the two
    // can differ when a host is used.
    const QSize size = overlayParent_->size();
    bar_->place(size);
    bannerWidget_->place(size);
    // The banner is raised last, so it lies above the bar where they overlap.
    bar_->raise();
    bannerWidget_->raise();
}

// ---- message banners --------------------------------------------------------------------

void NotificationShell::_onEvent(const QJsonObject &event)
{
    // The tests below run in order and the first that fails drops the event. An empty object
    // stands for no event.
    if (event.isEmpty() || event.value(QStringLiteral("type")).toString() != QLatin1String("Message"))
        return;
    const AuthState &auth = container_.get(authProvider).state();
    if (!auth.user)
        return;
    const QString selfId = auth.user->id();
    const QJsonValue channelValue = event.value(QStringLiteral("channel"));
    if (jsonIsAbsent(channelValue))
        return;
    const QString channelId = jsonAsText(channelValue);
    const QJsonValue authorValue = event.value(QStringLiteral("author"));
    // A missing author stays distinct from an empty one: nullopt never equals selfId, so a message
    // without an author passes the next test, skips the block list and gets the generic title.
    const std::optional<QString> author =
        jsonIsAbsent(authorValue) ? std::nullopt : std::optional<QString>(jsonAsText(authorValue));
    if (author == selfId)
        return;
    // This comes before the lifecycle test further down, so the selected channel raises neither a
    // banner nor a system notification. peek reads the value at this moment.
    if (container_.get(selectedChannelIdProvider).peek() == channelId)
        return;
    const StoatChannel *channel = container_.get(channelsProvider).peek().find(channelId);
    if (!channel)
        return;
    if (author && container_.get(blockedUsersProvider).peek().contains(*author))
        return;
    // A mention is passed to shouldNotify along with the channel and its server, so the settings
    // can weigh all three. Anything but an array counts as no mention.
    bool mentioned = false;
    const QJsonValue mentions = event.value(QStringLiteral("mentions"));
    if (mentions.isArray())
        for (const QJsonValue &m : mentions.toArray())
            if (jsonAsText(m) == selfId)
                mentioned = true;
    if (!container_.get(notificationSettingsProvider).shouldNotify(channelId, mentioned, channel->server()))
        return;

    // A channel outside any space is a direct conversation.
    const bool direct = !channel->server().has_value();
    const UserMap &users = container_.get(allUsersProvider).peek();
    // The generic title remains when the author is absent, not among the known users, or has an
    // empty name.
    QString title = QStringLiteral("新消息");
    if (author)
        if (const StoatUser *user = users.find(*author); user && !user->username().isEmpty())
            title = user->username();
    const QString label = direct ? QStringLiteral("私信") : QStringLiteral("#") + channel->name();
    const QJsonValue content = event.value(QStringLiteral("content"));
    QString body = jsonIsAbsent(content) ? QString() : mentionsAsNames(jsonAsText(content), users);
    // A message without text still needs a second line: one with a non-empty attachments array is
    // announced as an attachment, anything else as a new message.
    if (body.isEmpty()) {
        const QJsonValue attachments = event.value(QStringLiteral("attachments"));
        body = attachments.isArray() && !attachments.toArray().isEmpty() ? QStringLiteral("[附件消息]")
                                                                          : QStringLiteral("[新消息]");
    }

    // Inactive counts here too, not just hidden or suspended. The system notification has no
    // separate label, so a space channel puts it before the text: label "#general" and body "hi"
    // give "#general · hi", while a direct message gives "hi". banner_ and its timer stay
    // untouched.
    if (lifecycle_ != Qt::ApplicationActive) {
        const QString line = direct ? body : label + QStringLiteral(" · ") + body;
        detach(container_.get(localPushServiceProvider).showMessage(title, line),
               QStringLiteral("[push] local notification:"));
        return;
    }
    Banner banner;
    banner.shown = true;
    banner.channel = *channel;
    banner.author = author.value_or(QString());
    banner.title = title;
    banner.label = label;
    banner.body = body;
    _showBanner(std::move(banner));
}

void NotificationShell::_showBanner(Banner banner)
{
    // banner_ is stored before attachOverlays, which takes the widget's visibility from
    // banner_.shown when it moves the overlays.
    banner_ = std::move(banner);
    attachOverlays();
    if (bannerWidget_) {
        // The content is set before present, so the card never appears with the previous message's
        // text.
        bannerWidget_->setContent(banner_.author, banner_.title, banner_.label, banner_.body);
        bannerWidget_->present(overlayParent_ ? overlayParent_->size() : size());
    }
    // A new message replaces the banner and starts its time again.
    bannerTimer_->stop();
    bannerTimer_->start(kBannerDuration);
}

bool NotificationShell::bannerTimerActive() const
{
    return bannerTimer_->isActive();
}

void NotificationShell::dismissBanner()
{
    // Stopping the timer matters when the user closes the card early: no leftover timeout remains
    // to act on a later banner. Just the shown flag is cleared; the other fields of banner_ keep
    // their values.
    bannerTimer_->stop();
    banner_.shown = false;
    if (bannerWidget_)
        bannerWidget_->hide();
}

void NotificationShell::openBanner()
{
    // A copy, so the channel to open stays the same even if banner_ is replaced while the calls
    // below run.
    const std::optional<StoatChannel> channel = banner_.channel;
    dismissBanner();
    if (!channel)
        return;
    container_.get(selectedChannelIdProvider).set(channel->id());
    container_.get(unreadProvider).markRead(channel->id());
}

void NotificationShell::openChannel(const QString &channelId)
{
    // An id from a link or a tap may name a channel that is not in the snapshot; it is ignored,
    // and the current selection stays.
    if (!container_.get(channelsProvider).peek().contains(channelId))
        return;
    container_.get(selectedChannelIdProvider).set(channelId);
    container_.get(unreadProvider).markRead(channelId);
}

// ---- connection bars --------------------------------------------------------------------

void NotificationShell::_updateBar()
{
    if (!bar_)
        return;
    const WsStatus status = container_.get(connectionStateProvider).peek();
    ConnectionBar::Mode mode = ConnectionBar::Mode::None;
    // A connected socket hides the bar even while offline_ is true. Otherwise a missing network
    // outranks the socket's own state: offline_ with a connecting socket shows Offline, not
    // Connecting.
    if (status != WsStatus::connected) {
        if (offline_)
            mode = ConnectionBar::Mode::Offline;
        else if (status == WsStatus::connecting)
            mode = ConnectionBar::Mode::Connecting;
        else
            mode = ConnectionBar::Mode::Disconnected;
    }
    bar_->setMode(mode);
    placeOverlays();
}

QString NotificationShell::connectionBarText() const
{
    return bar_ ? bar_->text() : QString();
}

// ---- lifecycle and network --------------------------------------------------------------

void NotificationShell::handleLifecycleChange(Qt::ApplicationState state)
{
    // Stored before the reactions run, since _onEvent chooses between banner and system
    // notification by this value.
    lifecycle_ = state;
    switch (state) {
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended:
        container_.get(imageCacheProvider).clear();
        break;
    case Qt::ApplicationActive:
        // The socket may have dropped in the background, so returning to the front asks for a
        // reconnect and then follows a waiting link.
        detach(container_.get(authProvider).reconnectIfDown(), QStringLiteral("[WS] reconnect:"));
        retryInitialLink();
        break;
    case Qt::ApplicationInactive:
        break;
    }
}

void NotificationShell::_startConnectivityListener()
{
    auto monitor = container_.plugins().find<ConnectivityPlugin>();
    // Without the plugin offline_ stays false, and the bar depends on the socket status alone.
    if (!monitor)
        return;
    // Connected before the first check starts, so a change during that check is not missed.
    connect(monitor.get(), &ConnectivityPlugin::connectivityChanged, this,
            [this](const QList<ConnectivityType> &types) { _onConnectivity(types); });
    detach(_checkConnectivity(), QStringLiteral("[net] connectivity:"));
}

void NotificationShell::_onConnectivity(const QList<ConnectivityType> &types)
{
    const bool online = isOnline(types);
    // offline_ is the opposite of online, so equal values mean the state has changed: offline_
    // true with online true becomes false and the bar is updated, while offline_ false with online
    // true changes nothing.
    if (offline_ == online) {
        offline_ = !online;
        _updateBar();
    }
    if (!online)
        return;
    // On every report that is online; the send queue keeps its own single flight.
    detach(container_.get(authProvider).reconnectIfDown(), QStringLiteral("[WS] reconnect:"));
    detach(container_.get(pendingMessagesProvider).flush(), QStringLiteral("[send] flush:"));
}

QCoro::Task<> NotificationShell::_checkConnectivity()
{
    QPointer<NotificationShell> self(this);
    // The coroutine's own shared_ptr keeps the plugin alive across the wait. It is not tested for
    // null here: _startConnectivityListener starts this check after finding the plugin.
    std::shared_ptr<ConnectivityPlugin> monitor = container_.plugins().find<ConnectivityPlugin>();
    QList<ConnectivityType> types;
    try {
        types = co_await monitor->checkConnectivity();
    } catch (const std::exception &e) {
        qDebug().noquote() << "[net] connectivity check failed:" << e.what();
        co_return;
    }
    // The shell may have been destroyed during the wait, so no member is touched before this test.
    if (!self)
        co_return;
    if (!isOnline(types)) {
        offline_ = true;
        _updateBar();
    }
    // Queued with the shell as context, so the link is followed from the event loop and the call
    // is discarded if the shell is destroyed first. A failed check has already returned above.
    if (pendingLink_)
        QMetaObject::invokeMethod(this, [this] { retryInitialLink(); }, Qt::QueuedConnection);
}

// ---- deep links -------------------------------------------------------------------------

void NotificationShell::_startDeepLinkListener()
{
    detach(_readInitialLink(), QStringLiteral("[link] initial link:"));
    // Links are followed once the shell has its place in the window.
    QPointer<NotificationShell> self(this);
    linkSub_ = container_.get(deepLinkServiceProvider).listen([self](const QString &link) {
        QMetaObject::invokeMethod(
            self.data(), [self, link] {
                if (self)
                    self->dispatchDeepLink(link);
            },
            Qt::QueuedConnection);
    });
}

QCoro::Task<> NotificationShell::_readInitialLink()
{
    QPointer<NotificationShell> self(this);
    std::optional<QString> link;
    try {
        link = co_await container_.get(deepLinkServiceProvider).getInitialLink();
    } catch (const std::exception &e) {
        qDebug().noquote() << "[link] initial link failed:" << e.what();
        co_return;
    }
    // The link is just stored; retryInitialLink follows it after the connectivity check or when
    // the application next becomes active.
    if (self && link)
        pendingLink_ = link;
}

void NotificationShell::retryInitialLink()
{
    if (!pendingLink_)
        return;
    // Emptied before dispatching, because dispatchDeepLink stores a link only in an empty slot.
    // That lets it put the same link back if it still has to wait, while a link that was followed
    // does not run twice.
    const QString link = *std::exchange(pendingLink_, std::nullopt);
    dispatchDeepLink(link);
}

void NotificationShell::dispatchDeepLink(const QString &link)
{
    const std::optional<DeepIntent> intent = container_.get(deepLinkServiceProvider).parse(link);
    if (!intent)
        return;
    const QString &kind = intent->kind;
    if (kind == QLatin1String("wallet") || kind == QLatin1String("addFriend")) {
        Navigator *nav = Navigator::of(this);
        if (!nav) {
            // Not in a window yet: the page has nowhere to go, so the link waits.
            if (!pendingLink_)
                pendingLink_ = link;
            return;
        }
        QWidget *page = kind == QLatin1String("wallet") ? static_cast<QWidget *>(new WalletPage(container_))
                                                        : static_cast<QWidget *>(new F2fAddPage(container_));
        detach(nav->push(page), QStringLiteral("[link] page:"));
    } else if (kind == QLatin1String("openChat") || kind == QLatin1String("openChannel")) {
        // roomId wins when both parameters are present; channelId is the fallback. With neither,
        // no channel is opened.
        QString id = intent->params.value(QStringLiteral("roomId"));
        if (id.isEmpty())
            id = intent->params.value(QStringLiteral("channelId"));
        if (!id.isEmpty())
            openChannel(id);
    }
    // Without a session the link is kept and followed again later.
    if (!container_.get(authProvider).state().session && kind != QLatin1String("wallet") && !pendingLink_)
        pendingLink_ = link;
}

} // namespace zuno
