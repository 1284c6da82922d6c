// The shell around the home screen for as long as a user is signed in: an
// in-app banner for each new message that should notify, a bar while the
// network or the event socket is down, and the reactions to the application's
// lifecycle (reconnect on resume, drop decoded pictures when hidden) and to the
// network (reconnect and send the offline queue when it is back). It follows
// deep links to the face-to-face page, the wallet and channels, and opens the
// channel of a tapped push notification.
//
// The banner and the bar live in the window's overlay host (the layer of bars
// and banners) when there is one, else on the shell itself.
#pragma once

#include "app_export.h"
#include "core/models/stoat_channel.h"
#include "core/base/cell.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace zuno {

class AppLifecycle;
class ClockTimer;
class ConnectionBar;
class HomePage;
class MessageBanner;
class ProviderContainer;
enum class ConnectivityType;

class ZUNO_APP_EXPORT NotificationShell : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kBannerDuration{4000};

    struct Banner {
        bool shown = false;
        std::optional<StoatChannel> channel;
        QString author;
        QString title;
        QString label;
        QString body;
    };

    // Shows `HomePage` beneath its overlays.
    explicit NotificationShell(ProviderContainer &container, QWidget *parent = nullptr);
    ~NotificationShell() override;

    HomePage *home() const { return home_; }
    const Banner &banner() const { return banner_; }
    bool bannerTimerActive() const;
    bool offline() const { return offline_; }
    Qt::ApplicationState lifecycleState() const { return lifecycle_; }
    const std::optional<QString> &pendingLink() const { return pendingLink_; }
    // The bar's text, empty while no bar is shown.
    QString connectionBarText() const;
    MessageBanner *bannerWidget() const;
    ConnectionBar *connectionBar() const;

    // Hides the banner.
    void dismissBanner();
    // Opens the banner's channel.
    void openBanner();
    // Selects a channel the snapshot knows and marks it read; else nothing.
    // Also what a tapped push notification calls.
    void openChannel(const QString &channelId);
    // Follows one link (the "zuno" scheme or a web link under "/app").
    void dispatchDeepLink(const QString &link);
    // Follows the link kept for later, if any.
    void retryInitialLink();
    void handleLifecycleChange(Qt::ApplicationState state);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void _onEvent(const QJsonObject &event);
    void _showBanner(Banner banner);
    void _startDeepLinkListener();
    QCoro::Task<> _readInitialLink();
    void _startConnectivityListener();
    QCoro::Task<> _checkConnectivity();
    void _onConnectivity(const QList<ConnectivityType> &types);
    void _updateBar();
    void attachOverlays();
    void placeOverlays();

    ProviderContainer &container_;
    HomePage *home_ = nullptr;
    Banner banner_;
    std::unique_ptr<ClockTimer> bannerTimer_;
    bool offline_ = false;
    std::optional<QString> pendingLink_;
    AppLifecycle *appLifecycle_ = nullptr;
    Qt::ApplicationState lifecycle_ = Qt::ApplicationSuspended;
    SubscriptionBag subs_;
    Subscription linkSub_;
    QPointer<MessageBanner> bannerWidget_;
    QPointer<ConnectionBar> bar_;
    QPointer<QWidget> overlayParent_;
};

} // namespace zuno
