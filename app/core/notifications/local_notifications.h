// System notifications for messages that arrive while the client is in the
// background. The desktop build shows none: both calls complete at once and do
// nothing, and the tap callback is never called.
#pragma once

#include "app_export.h"
#include "core/base/provider_container.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>

namespace zuno {

class ZUNO_APP_EXPORT LocalPushService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QCoro::Task<> init();
    QCoro::Task<> showMessage(QString title, QString body);

    // A tapped notification's channel would go to `callback` while `owner` lives.
    void setTapCallback(QObject *owner, std::function<void(const QString &)> callback);

    bool isInitialized() const { return initialized_; }

private:
    bool initialized_ = false;
    QPointer<QObject> callbackOwner_;
    std::function<void(const QString &)> callback_;
};

inline const Provider<LocalPushService> localPushServiceProvider{
    "localPushService", [](ProviderContainer &) { return std::make_unique<LocalPushService>(); }};

} // namespace zuno
