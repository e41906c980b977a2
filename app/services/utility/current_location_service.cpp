/*
 * Obtains one validated position from the geolocation plugin. `locate` goes through fixed stages:
 * the location service, the permission (asking for it if needed), then a timed reading whose
 * coordinates are checked. Each stage that fails throws a failure carrying the text to show and
 * the settings page that `openSettings` can then open.
 */
#include "app/services/utility/current_location_service.h"

#include <cmath>
#include <memory>

#include "engine/async/timeout.h"
#include "engine/plugin_registry.h"

namespace nestova {

namespace {

std::shared_ptr<Geolocation> geolocation()
{
    auto plugin = PluginRegistry::instance().find<Geolocation>();
    if (!plugin)
        throw MissingPluginException(QString::fromLatin1(Geolocation::kInterfaceName));
    return plugin;
}

// Takes the plugin by value, so the coroutine's own frame keeps it alive for as long as the
// reading runs. An invalid position makes the task itself fail, and the failure reaches `locate`
// through the timeout wrapper.
QCoro::Task<LatLng> readValidatedPosition(std::shared_ptr<Geolocation> platform)
{
    const PlatformPosition position = co_await platform->currentPosition();
    co_return validatedLocationFix(position);
}

} // namespace

QString locationSettingsActionText(LocationSettingsAction action)
{
    switch (action) {
    case LocationSettingsAction::location:
        return QStringLiteral("LocationSettingsAction.location");
    case LocationSettingsAction::app:
        return QStringLiteral("LocationSettingsAction.app");
    case LocationSettingsAction::none:
        break;
    }
    return QStringLiteral("LocationSettingsAction.none");
}

// The base class is initialised before the members, so the text is converted for what() before the
// string is moved into m_message.
LocationFailure::LocationFailure(QString message, LocationSettingsAction action)
    : std::runtime_error(message.toStdString()), m_message(std::move(message)), m_action(action)
{
}

LocationFailure LocationFailure::locationOff()
{
    return {QStringLiteral("Location services are off. Turn on your device’s location and try again."),
            LocationSettingsAction::location};
}

LocationFailure LocationFailure::permissionBlocked()
{
    return {QStringLiteral("Location permission is blocked. Allow Nestova to access location in your device settings."),
            LocationSettingsAction::app};
}

LocationFailure LocationFailure::permissionNotGranted()
{
    return {QStringLiteral("Location permission was not granted. Allow location access and try again while at the property."),
            LocationSettingsAction::none};
}

LocationFailure LocationFailure::invalidCoordinates()
{
    return {QStringLiteral("Your device returned an invalid location. Try again at the property using a GPS-enabled device."),
            LocationSettingsAction::none};
}

LatLng validatedLocationFix(const PlatformPosition &position)
{
    const double lat = position.latitude;
    const double lng = position.longitude;
    // NaN needs its own test: comparisons with it are false, so the range checks alone would let
    // it through. A latitude of 90 passes and 90.1 fails.
    if (!std::isfinite(lat) || !std::isfinite(lng) || std::abs(lat) > 90 || std::abs(lng) > 180)
        throw LocationFailure::invalidCoordinates();
    return LatLng{lat, lng};
}

QCoro::Task<LatLng> CurrentLocationService::locate() const
{
    // Holds the plugin for the whole request; touches nothing of `this` after a wait.
    std::shared_ptr<Geolocation> platform = geolocation();
    // Asked first, so that with location switched off the user sees that failure and no permission
    // request.
    if (!co_await platform->isLocationServiceEnabled())
        throw LocationFailure::locationOff();
    LocationPermission permission = co_await platform->checkPermission();
    // Only a plain denial leads to a request; a permanent one goes straight to the failure below.
    // The answer to the request replaces the old value and passes through the same two checks.
    if (permission == LocationPermission::Denied)
        permission = co_await platform->requestPermission();
    if (permission == LocationPermission::DeniedForever)
        throw LocationFailure::permissionBlocked();
    // Lists the permissions that suffice, so a repeated denial or any other state ends here.
    if (permission != LocationPermission::WhileInUse && permission != LocationPermission::Always)
        throw LocationFailure::permissionNotGranted();
    // The time limit covers the reading alone; time the user spends answering the permission
    // request does not count against it.
    QCoro::Task<LatLng> read = readValidatedPosition(platform);
    const LatLng result = co_await withTimeout(std::move(read), kPositionTimeout);
    co_return result;
}

QCoro::Task<> CurrentLocationService::openSettings(LocationSettingsAction action) const
{
    std::shared_ptr<Geolocation> platform = geolocation();
    if (action == LocationSettingsAction::app)
        co_await platform->openAppSettings();
    else
        co_await platform->openLocationSettings();
}

} // namespace nestova
