#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <optional>

#include "engine/async/latch.h"
#include "engine/geolocation.h"

namespace nestova::test {

// A programmable device location. Every call is logged; the position can be held until the
// test releases it, so that a test can act while a request is running.
class FakeGeolocation final : public Geolocation {
public:
    QCoro::Task<bool> isLocationServiceEnabled() override;
    QCoro::Task<LocationPermission> checkPermission() override;
    QCoro::Task<LocationPermission> requestPermission() override;
    QCoro::Task<PlatformPosition> currentPosition() override;
    QCoro::Task<> openAppSettings() override;
    QCoro::Task<> openLocationSettings() override;

    // Answers the oldest held position request (with `position`, or with the programmed one).
    void releasePosition();
    void releasePosition(PlatformPosition position);
    int heldCount() const { return int(m_held.size()); }

    bool serviceEnabled = true;
    LocationPermission permission = LocationPermission::Always;
    LocationPermission answerToRequest = LocationPermission::Always;
    PlatformPosition position{-26.1929, 28.0305};
    QString positionFailsWith;        // when set, reading the position fails with this platform code
    QString settingsFailWith;         // when set, opening a settings page fails with this code
    bool holdPositions = false;       // keep position requests until released
    QStringList log;                  // "enabled", "check", "request", "position", "app settings", "location settings"

private:
    struct Held {
        std::shared_ptr<Latch> latch;
        std::shared_ptr<std::optional<PlatformPosition>> answer;
    };
    QList<Held> m_held;
};

} // namespace nestova::test
