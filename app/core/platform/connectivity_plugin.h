// The connectivity monitor: which kinds of network the machine has now, and a
// report each time that changes.
#pragma once

#include "core/platform/plugin_registry.h"

#include <QList>
#include <QObject>

#include <QCoroTask>

namespace zuno {

enum class ConnectivityType { None, Wifi, Ethernet, Mobile, Vpn, Bluetooth, Other };

// Online: at least one reported type other than None.
bool isOnline(const QList<ConnectivityType> &types);

class ConnectivityPlugin : public QObject, public PlatformPlugin {
    Q_OBJECT
public:
    static constexpr const char *kName = "connectivity";
    virtual QCoro::Task<QList<ConnectivityType>> checkConnectivity() = 0;

signals:
    void connectivityChanged(const QList<ConnectivityType> &types);
};

} // namespace zuno
