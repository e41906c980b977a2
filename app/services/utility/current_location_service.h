#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <stdexcept>

#include "app/utils/lat_lng.h"
#include "engine/geolocation.h"

namespace nestova {

// Which settings page can fix a location failure.
enum class LocationSettingsAction { location, app, none };

// "LocationSettingsAction." followed by the value's name.
QString locationSettingsActionText(LocationSettingsAction action);

// A location failure: the sentence to show and the settings page that can help.
class LocationFailure : public std::runtime_error {
public:
    LocationFailure(QString message, LocationSettingsAction action);

    const QString &message() const { return m_message; }
    LocationSettingsAction action() const { return m_action; }

    static LocationFailure locationOff();
    static LocationFailure permissionBlocked();
    static LocationFailure permissionNotGranted();
    static LocationFailure invalidCoordinates();

private:
    QString m_message;
    LocationSettingsAction m_action;
};

// The LatLng of a position whose coordinates are finite and within ±90 / ±180 (the limits
// included); otherwise fails with LocationFailure::invalidCoordinates.
LatLng validatedLocationFix(const PlatformPosition &position);

// Reads the device's position once, after checking that location is on and allowed. Stateless:
// it reads the geolocation plugin in force at each call.
class CurrentLocationService {
public:
    static constexpr std::chrono::milliseconds kPositionTimeout{20'000};

    // The position, or LocationFailure, TimeoutException after 20 s, or the platform's failure.
    QCoro::Task<LatLng> locate() const;
    // The app's settings page for `app`, the system's location settings otherwise.
    QCoro::Task<> openSettings(LocationSettingsAction action) const;
};

} // namespace nestova
