// The bridge to the native push module over the channel "zuno/jpush": it
// registers the device and reports which conversation a tapped push
// notification belongs to. Nothing answers that channel on the desktop, so
// `init` fails there (logged) and no tap ever comes.
#pragma once

#include "app_export.h"
#include "core/base/provider_container.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace zuno {

class Clock;
class PluginRegistry;

class ZUNO_APP_EXPORT JPushService : public QObject {
    Q_OBJECT
public:
    // The same conversation opened again within this many whole seconds is ignored.
    static constexpr int kRepeatSeconds = 2;

    JPushService(PluginRegistry &plugins, Clock &clock, QObject *parent = nullptr);
    ~JPushService() override;

    // Installs the handler of native calls, then asks the native side for the
    // registration id. Never fails; does nothing once it has succeeded; after a
    // failure a later call tries again.
    QCoro::Task<> init();

    // The conversation of a tapped notification goes to `callback` for as long as
    // `owner` lives; afterwards taps are dropped. Each shell replaces the callback.
    void setOpenCallback(QObject *owner, std::function<void(const QString &)> callback);

    bool isInitialized() const { return initialized_; }
    std::optional<QString> registrationId() const { return registrationId_; }

    // A call from the native side; the answer is always none.
    QVariant _onNativeCall(const QString &method, const QVariant &argument);
    // One "onOpened" event: a JSON object as text whose "cid" is the channel id.
    void _handleOpened(const QVariant &argument);

private:
    PluginRegistry &plugins_;
    Clock &clock_;
    bool initialized_ = false;
    std::optional<QString> registrationId_;
    std::optional<QString> lastOpenedId_;
    qint64 lastOpenedAtMs_ = 0;
    QPointer<QObject> callbackOwner_;
    std::function<void(const QString &)> callback_;
};

inline const Provider<JPushService> jpushServiceProvider{
    "jpushService", [](ProviderContainer &c) { return std::make_unique<JPushService>(c.plugins(), c.clock()); }};

} // namespace zuno
