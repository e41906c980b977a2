/*
 * Answers the app's location calls on the desktop through the system's default Qt position source.
 * The permission calls resolve with a fixed answer and the two settings calls fail when awaited,
 * so the real work is in currentPosition(). That method makes a source for the one request, turns
 * its two signals into a single awaited latch, and throws PlatformException with a code from
 * errorCode() when no fix came. No state is kept between calls.
 */
#include "plugins/geolocation/qt_geolocation.h"

#include <QCoroSignal>
#include <QGeoPositionInfoSource>
#include <QObject>
#include <memory>

#include "engine/async/latch.h"
#include "engine/platform_exception.h"

namespace nestova {

namespace {

// The source's own bound; the caller applies its own, shorter or not.
constexpr int kSourceTimeoutMs = 30'000;

QString errorCode(QGeoPositionInfoSource::Error error)
{
    switch (error) {
    case QGeoPositionInfoSource::AccessError:
        return QStringLiteral("permission-denied");
    case QGeoPositionInfoSource::ClosedError:
        return QStringLiteral("location-off");
    case QGeoPositionInfoSource::UpdateTimeoutError:
        return QStringLiteral("timeout");
    default:
        return QStringLiteral("unavailable");
    }
}

} // namespace

QCoro::Task<bool> QtGeolocation::isLocationServiceEnabled()
{
    // Nothing on the desktop switches location off for every app; a missing source is reported
    // as unsupported when the position is read.
    co_return true;
}

QCoro::Task<LocationPermission> QtGeolocation::checkPermission()
{
    co_return LocationPermission::Always;
}

QCoro::Task<LocationPermission> QtGeolocation::requestPermission()
{
    co_return LocationPermission::Always;
}

QCoro::Task<PlatformPosition> QtGeolocation::currentPosition()
{
    std::unique_ptr<QGeoPositionInfoSource> source(QGeoPositionInfoSource::createDefaultSource(nullptr));
    if (!source)
        throw PlatformException(QStringLiteral("unsupported"), QStringLiteral("No position source on this system."));

    // Either signal settles the wait, and whether `fix` was filled then tells success from
    // failure. The latch is also the context of both connections and is destroyed before the
    // source, so the handlers are cut off first.
    Latch settled;
    std::optional<QGeoPositionInfo> fix;
    std::optional<QGeoPositionInfoSource::Error> failure;
    // Both connections are made before requestUpdate(), so an answer given during that call is not
    // missed.
    QObject::connect(source.get(), &QGeoPositionInfoSource::positionUpdated, &settled,
                     [&](const QGeoPositionInfo &info) {
                         fix = info;
                         settled.set();
                     });
    QObject::connect(source.get(), &QGeoPositionInfoSource::errorOccurred, &settled,
                     [&](QGeoPositionInfoSource::Error error) {
                         failure = error;
                         settled.set();
                     });
    source->requestUpdate(kSourceTimeoutMs);
    co_await waitFor(settled);
    if (!fix)
        throw PlatformException(errorCode(failure.value_or(QGeoPositionInfoSource::UnknownSourceError)),
                                QStringLiteral("The position could not be read."));
    const QGeoCoordinate c = fix->coordinate();
    co_return PlatformPosition{c.latitude(), c.longitude()};
}

QCoro::Task<> QtGeolocation::openAppSettings()
{
    // The co_return below is not reached, but it makes this function a coroutine: the exception is
    // delivered to whoever awaits the task instead of leaving the call itself.
    throw PlatformException(QStringLiteral("unsupported"), QStringLiteral("This system has no app settings page."));
    co_return;
}

QCoro::Task<> QtGeolocation::openLocationSettings()
{
    throw PlatformException(QStringLiteral("unsupported"), QStringLiteral("This system has no location settings page."));
    co_return;
}

void registerGeolocationPlugin(PluginRegistrar &registrar)
{
    registrar.provide<Geolocation>(std::make_shared<QtGeolocation>());
}

} // namespace nestova
