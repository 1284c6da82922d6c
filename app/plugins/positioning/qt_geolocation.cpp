/*
 * Answers location requests from one Qt position source, created on first use and shared by the
 * calls. A position request turns the source's signals into a single awaited outcome, which is
 * returned as a position or thrown as LocationError. Whether a source exists decides if the
 * location service counts as enabled; the permission answers are fixed.
 */
#include "qt_geolocation.h"

#include "core/base/completion.h"

#include <QGeoPositionInfo>

QtGeolocationPlugin::QtGeolocationPlugin() = default;
QtGeolocationPlugin::~QtGeolocationPlugin() = default;

QGeoPositionInfoSource *QtGeolocationPlugin::source()
{
    // `tried_` also remembers a failed attempt, so a null source is not looked up again for the
    // life of this object.
    if (!tried_) {
        tried_ = true;
        source_.reset(QGeoPositionInfoSource::createDefaultSource(nullptr));
    }
    return source_.get();
}

QCoro::Task<bool> QtGeolocationPlugin::isLocationServiceEnabled()
{
    co_return source() != nullptr;
}

// The desktop asks no permission of its own. A machine without a position
// source has its location services off (isLocationServiceEnabled), which the
// screens tell apart from a refused permission.
QCoro::Task<zuno::LocationPermission> QtGeolocationPlugin::checkPermission()
{
    co_return zuno::LocationPermission::WhileInUse;
}

QCoro::Task<zuno::LocationPermission> QtGeolocationPlugin::requestPermission()
{
    co_return zuno::LocationPermission::WhileInUse;
}

namespace {
// Either `position` is set, or `error` says why there is none.
struct PositionOutcome {
    std::optional<zuno::GeoPosition> position;
    QString error;
};
} // namespace

QCoro::Task<zuno::GeoPosition> QtGeolocationPlugin::getCurrentPosition(std::chrono::milliseconds timeout)
{
    QGeoPositionInfoSource *src = source();
    if (!src)
        throw zuno::LocationError("no position source");
    zuno::Completion<PositionOutcome> done;
    // Lives in the coroutine's frame, so both connections end with this call while the source
    // lives on.
    QObject context;
    QObject::connect(src, &QGeoPositionInfoSource::positionUpdated, &context, [done](const QGeoPositionInfo &info) {
        zuno::GeoPosition p;
        p.latitude = info.coordinate().latitude();
        p.longitude = info.coordinate().longitude();
        // Without this attribute the accuracy keeps GeoPosition's default.
        if (info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy))
            p.accuracyMeters = info.attribute(QGeoPositionInfo::HorizontalAccuracy);
        p.timestamp = info.timestamp();
        done.complete(PositionOutcome{p, {}});
    });
    QObject::connect(src, &QGeoPositionInfoSource::errorOccurred, &context,
                     [done](QGeoPositionInfoSource::Error e) {
                         done.complete(PositionOutcome{std::nullopt, e == QGeoPositionInfoSource::UpdateTimeoutError
                                                                         ? QStringLiteral("timed out")
                                                                         : QStringLiteral("position unavailable")});
                     });
    // Requested only after connecting, since the source may report an error before this call
    // returns.
    src->requestUpdate(int(timeout.count()));
    auto wait = done.wait();
    const PositionOutcome outcome = co_await std::move(wait);
    if (!outcome.position)
        throw zuno::LocationError(outcome.error.toStdString());
    co_return zuno::GeoPosition(*outcome.position);
}

// C linkage keeps the symbol name unmangled, so it can be looked up in the loaded module.
extern "C" Q_DECL_EXPORT zuno::GeolocationPlugin *zuno_create_geolocation_plugin()
{
    return new QtGeolocationPlugin;
}
