// Geolocation on Qt Positioning (the module library "zuno_positioning",
// loaded on first use). The desktop asks no permission of its own: the
// permission is granted when the system has a position source.
#pragma once

#include "core/platform/geolocation_plugin.h"

#include <QGeoPositionInfoSource>

#include <memory>

class QtGeolocationPlugin final : public zuno::GeolocationPlugin {
public:
    QtGeolocationPlugin();
    ~QtGeolocationPlugin() override;

    QCoro::Task<bool> isLocationServiceEnabled() override;
    QCoro::Task<zuno::LocationPermission> checkPermission() override;
    QCoro::Task<zuno::LocationPermission> requestPermission() override;
    QCoro::Task<zuno::GeoPosition> getCurrentPosition(std::chrono::milliseconds timeout) override;

private:
    QGeoPositionInfoSource *source();
    std::unique_ptr<QGeoPositionInfoSource> source_;
    bool tried_ = false;
};
