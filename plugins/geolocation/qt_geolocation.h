#pragma once

#include "engine/geolocation.h"
#include "engine/plugin_registry.h"

namespace nestova {

// Geolocation over Qt Positioning (GeoClue on Linux). The desktop has no per-app location
// permission and no settings page to open: permission is always granted, and opening a
// settings page fails as unsupported.
class QtGeolocation final : public Geolocation {
public:
    QCoro::Task<bool> isLocationServiceEnabled() override;
    QCoro::Task<LocationPermission> checkPermission() override;
    QCoro::Task<LocationPermission> requestPermission() override;
    QCoro::Task<PlatformPosition> currentPosition() override;
    QCoro::Task<> openAppSettings() override;
    QCoro::Task<> openLocationSettings() override;
};

void registerGeolocationPlugin(PluginRegistrar &registrar);

} // namespace nestova
