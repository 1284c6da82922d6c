#pragma once

#include "core/platform/connectivity_plugin.h"

#include <QMetaMethod>

// The connectivity monitor on QNetworkInformation. Its backend is loaded on
// first use, not at start-up. When the system cannot tell (no backend, an
// unknown state), the machine counts as online, so nobody is shown a false
// "no network" notice.
class QtConnectivityPlugin final : public zuno::ConnectivityPlugin {
    Q_OBJECT
public:
    QtConnectivityPlugin();

    QCoro::Task<QList<zuno::ConnectivityType>> checkConnectivity() override;
    QList<zuno::ConnectivityType> current();

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    void ensureBackend();
    bool tried_ = false;
};
