// Geolocation with its own permission calls (face-to-face friend adding). It
// lives in a library of its own (Qt Positioning), loaded on first use.
#pragma once

#include "core/platform/plugin_registry.h"

#include <QDateTime>

#include <QCoroTask>

#include <chrono>
#include <stdexcept>

namespace zuno {

enum class LocationPermission { Denied, DeniedForever, WhileInUse, Always };

struct GeoPosition {
    double latitude = 0;
    double longitude = 0;
    double accuracyMeters = -1; // -1 when unknown
    QDateTime timestamp;
};

class LocationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class GeolocationPlugin : public PlatformPlugin {
public:
    static constexpr const char *kName = "geolocation";
    virtual QCoro::Task<bool> isLocationServiceEnabled() = 0;
    virtual QCoro::Task<LocationPermission> checkPermission() = 0;
    virtual QCoro::Task<LocationPermission> requestPermission() = 0;
    // One current position; throws LocationError when none comes within the time-out.
    virtual QCoro::Task<GeoPosition> getCurrentPosition(std::chrono::milliseconds timeout) = 0;
};

} // namespace zuno
