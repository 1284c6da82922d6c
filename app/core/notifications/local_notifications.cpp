/*
 * Only records state: init sets the initialized flag, showMessage discards its arguments, and
 * setTapCallback replaces the previous callback and its owner, held weakly.
 */
#include "core/notifications/local_notifications.h"

namespace zuno {

QCoro::Task<> LocalPushService::init()
{
    initialized_ = true;
    co_return;
}

QCoro::Task<> LocalPushService::showMessage(QString title, QString body)
{
    Q_UNUSED(title);
    Q_UNUSED(body);
    co_return;
}

void LocalPushService::setTapCallback(QObject *owner, std::function<void(const QString &)> callback)
{
    callbackOwner_ = owner;
    callback_ = std::move(callback);
}

} // namespace zuno
