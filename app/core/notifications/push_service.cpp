/*
 * Receives calls from the native push channel and passes the id of an opened notification on to
 * one registered callback. init installs the handler and then requests the registration id; from
 * then on an "onOpened" call goes through _onNativeCall to _handleOpened, which parses it, drops
 * quick repeats and invokes the callback. Failures in init and in parsing are logged here and do
 * not reach the caller.
 */
#include "core/notifications/push_service.h"

#include "core/models/json_read.h"
#include "core/platform/clock.h"
#include "core/platform/method_channel.h"
#include "core/platform/plugin_registry.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <stdexcept>

namespace zuno {

JPushService::JPushService(PluginRegistry &plugins, Clock &clock, QObject *parent)
    : QObject(parent), plugins_(plugins), clock_(clock)
{
}

JPushService::~JPushService() = default;

QCoro::Task<> JPushService::init()
{
    if (initialized_)
        co_return;
    QPointer<JPushService> self(this);
    try {
        auto channel = plugins_.find<JPushChannel>();
        // Installed before the request below, so a native call that arrives while init waits for
        // its answer is already handled.
        if (channel) {
            // The channel may outlive this service: the handler checks it is still there.
            channel->setMethodCallHandler([self](const QString &method, const QVariant &argument) {
                return self ? self->_onNativeCall(method, argument) : QVariant();
            });
        }
        JPushChannel &ch = plugins_.require<JPushChannel>();
        const QVariant answer = co_await ch.invokeMethod(QStringLiteral("init"), QVariant());
        // The service may be gone after the wait; its members must not be touched then.
        if (!self)
            co_return;
        registrationId_ = answer.toString();
        // Set after the answer has arrived, so a failed attempt leaves it false and init can be
        // repeated.
        initialized_ = true;
        qInfo().noquote() << "[JPush] init ok, regId=" + *registrationId_;
    } catch (const std::exception &e) {
        qInfo().noquote() << "[JPush] init failed: " + QString::fromUtf8(e.what());
    } catch (...) {
        qInfo().noquote() << "[JPush] init failed: unknown error";
    }
}

void JPushService::setOpenCallback(QObject *owner, std::function<void(const QString &)> callback)
{
    // Owner and callback are replaced together. The QPointer turns null when the owner is
    // destroyed, which disables the callback without an explicit unregister.
    callbackOwner_ = owner;
    callback_ = std::move(callback);
}

QVariant JPushService::_onNativeCall(const QString &method, const QVariant &argument)
{
    if (method == QLatin1String("onOpened"))
        _handleOpened(argument);
    return QVariant();
}

void JPushService::_handleOpened(const QVariant &argument)
{
    const QString text = argument.isValid() && !argument.isNull() ? argument.toString() : QString();
    if (text.isEmpty())
        return;
    try {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        // Thrown to the handlers below, so malformed text ends as a log line.
        if (error.error != QJsonParseError::NoError)
            throw std::runtime_error(error.errorString().toStdString());
        if (!doc.isObject())
            throw std::runtime_error("not a JSON object");
        const QJsonValue cidValue = doc.object().value(QStringLiteral("cid"));
        if (jsonIsAbsent(cidValue))
            return;
        const QString cid = jsonAsText(cidValue);
        if (cid.isEmpty())
            return;
        const qint64 now = clock_.monotonicMs();
        // Integer division gives whole seconds: 1999 ms counts as 1 and is ignored, 2000 ms counts
        // as 2 and passes. An ignored repeat does not move the start time. Just the last id is
        // remembered, so opening another conversation in between lets the first one through at
        // once.
        if (lastOpenedId_ == cid && (now - lastOpenedAtMs_) / 1000 < kRepeatSeconds)
            return;
        lastOpenedId_ = cid;
        lastOpenedAtMs_ = now;
        // A shell that is gone gets nothing; the tap is dropped.
        if (callback_ && callbackOwner_)
            callback_(cid);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[JPush] parse open event failed: " + QString::fromUtf8(e.what());
    } catch (...) {
        qWarning().noquote() << "[JPush] parse open event failed: unknown error";
    }
}

} // namespace zuno
