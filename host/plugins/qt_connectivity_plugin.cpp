/*
 * Translates Qt's network state into a one-element list of connectivity types. Both a listener
 * connecting and a direct query trigger the backend load, and each change reported by Qt re-reads
 * the whole state through current() before it is emitted.
 */
#include "qt_connectivity_plugin.h"

#include <QNetworkInformation>

using zuno::ConnectivityType;

QtConnectivityPlugin::QtConnectivityPlugin() = default;

void QtConnectivityPlugin::ensureBackend()
{
    if (tried_)
        return;
    // Set before loading, so a failed attempt is not repeated and the change signals are connected
    // once at most.
    tried_ = true;
    if (!QNetworkInformation::loadDefaultBackend() || !QNetworkInformation::instance()) {
        qInfo() << "[connectivity] no network information backend; assuming online";
        return;
    }
    auto *info = QNetworkInformation::instance();
    const auto report = [this] { emit connectivityChanged(current()); };
    connect(info, &QNetworkInformation::reachabilityChanged, this, report);
    connect(info, &QNetworkInformation::transportMediumChanged, this, report);
}

// Qt calls this when something connects to a signal. Without it, a listener that never queried the
// state would hear no changes.
void QtConnectivityPlugin::connectNotify(const QMetaMethod &signal)
{
    if (signal == QMetaMethod::fromSignal(&zuno::ConnectivityPlugin::connectivityChanged))
        ensureBackend();
}

QList<ConnectivityType> QtConnectivityPlugin::current()
{
    ensureBackend();
    auto *info = QNetworkInformation::instance();
    if (!info)
        return {ConnectivityType::Other};
    // Checked before the medium; other reachability values, including Unknown, do not count as
    // offline.
    if (info->reachability() == QNetworkInformation::Reachability::Disconnected)
        return {ConnectivityType::None};
    switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::Ethernet: return {ConnectivityType::Ethernet};
    case QNetworkInformation::TransportMedium::Cellular: return {ConnectivityType::Mobile};
    case QNetworkInformation::TransportMedium::WiFi: return {ConnectivityType::Wifi};
    case QNetworkInformation::TransportMedium::Bluetooth: return {ConnectivityType::Bluetooth};
    case QNetworkInformation::TransportMedium::Unknown: break;
    }
    return {ConnectivityType::Other};
}

QCoro::Task<QList<ConnectivityType>> QtConnectivityPlugin::checkConnectivity()
{
    co_return current();
}
