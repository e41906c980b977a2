#pragma once

#include <QCoroTask>

#include "engine/engine_export.h"

namespace nestova {

// What the user allowed the app to do with the device's location.
enum class LocationPermission {
    Denied,        // refused this time; may be asked again
    DeniedForever, // refused for good; only the system settings can change it
    WhileInUse,
    Always,
    Undetermined,  // never asked
};

// A position as the platform reported it, unchecked.
struct PlatformPosition {
    double latitude = 0;
    double longitude = 0;
};

// The platform's geolocation service. Failures are PlatformException; a platform without the
// feature fails with the code "unsupported".
class NESTOVA_ENGINE_EXPORT Geolocation {
public:
    static constexpr const char *kInterfaceName = "Geolocation";
    virtual ~Geolocation() = default;

    virtual QCoro::Task<bool> isLocationServiceEnabled() = 0;
    virtual QCoro::Task<LocationPermission> checkPermission() = 0;
    // Asks the user (where the platform asks) and returns the answer.
    virtual QCoro::Task<LocationPermission> requestPermission() = 0;
    // One position at the platform's default accuracy.
    virtual QCoro::Task<PlatformPosition> currentPosition() = 0;
    // Open the app's own settings page, or the system's location settings.
    virtual QCoro::Task<> openAppSettings() = 0;
    virtual QCoro::Task<> openLocationSettings() = 0;
};

} // namespace nestova
