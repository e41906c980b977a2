#include <QTest>
#include <cmath>
#include <limits>

#include "app/services/utility/current_location_service.h"
#include "engine/async/timeout.h"
#include "engine/platform_exception.h"
#include "engine/plugin_registry.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_geolocation.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

class CurrentLocationServiceTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        geolocation = std::make_shared<FakeGeolocation>();
        PluginRegistry::instance().provide<Geolocation>(geolocation);
    }

    // The failure that locate() ended with; fails the test when it succeeded.
    LocationFailure locateFailure()
    {
        try {
            runSync(service.locate());
        } catch (const LocationFailure &failure) {
            return failure;
        }
        ADD_FAILURE() << "locate() did not fail with a LocationFailure";
        return LocationFailure(QString(), LocationSettingsAction::none);
    }

    std::shared_ptr<FakeGeolocation> geolocation;
    CurrentLocationService service;
};

TEST_F(CurrentLocationServiceTest, FailuresCarryTheirSentenceAndSettingsPage)
{
    struct Case {
        const char *name;
        bool enabled;
        LocationPermission permission;
        LocationPermission answer;
        QString message;
        LocationSettingsAction action;
        QStringList calls;
    };
    const Case cases[] = {
        {"location off", false, LocationPermission::Always, LocationPermission::Always,
         QStringLiteral("Location services are off. Turn on your device’s location and try again."),
         LocationSettingsAction::location, {QStringLiteral("enabled")}},
        {"blocked", true, LocationPermission::DeniedForever, LocationPermission::Always,
         QStringLiteral("Location permission is blocked. Allow Nestova to access location in your device settings."),
         LocationSettingsAction::app, {QStringLiteral("enabled"), QStringLiteral("check")}},
        {"denied, then blocked on asking", true, LocationPermission::Denied, LocationPermission::DeniedForever,
         QStringLiteral("Location permission is blocked. Allow Nestova to access location in your device settings."),
         LocationSettingsAction::app, {QStringLiteral("enabled"), QStringLiteral("check"), QStringLiteral("request")}},
        {"denied twice", true, LocationPermission::Denied, LocationPermission::Denied,
         QStringLiteral("Location permission was not granted. Allow location access and try again while at the property."),
         LocationSettingsAction::none, {QStringLiteral("enabled"), QStringLiteral("check"), QStringLiteral("request")}},
        {"undetermined is not asked", true, LocationPermission::Undetermined, LocationPermission::Always,
         QStringLiteral("Location permission was not granted. Allow location access and try again while at the property."),
         LocationSettingsAction::none, {QStringLiteral("enabled"), QStringLiteral("check")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        geolocation->log.clear();
        geolocation->serviceEnabled = c.enabled;
        geolocation->permission = c.permission;
        geolocation->answerToRequest = c.answer;
        const LocationFailure failure = locateFailure();
        EXPECT_EQ(failure.message(), c.message);
        EXPECT_EQ(failure.action(), c.action);
        EXPECT_EQ(geolocation->log, c.calls);
    }
}

TEST_F(CurrentLocationServiceTest, GrantedPermissionReadsThePosition)
{
    for (LocationPermission granted : {LocationPermission::WhileInUse, LocationPermission::Always}) {
        geolocation->log.clear();
        geolocation->permission = granted;
        geolocation->position = {-26.2041, 28.0473};
        const LatLng at = runSync(service.locate());
        EXPECT_EQ(at, (LatLng{-26.2041, 28.0473}));
        EXPECT_EQ(geolocation->log, (QStringList{"enabled", "check", "position"}));
    }
}

TEST_F(CurrentLocationServiceTest, ADeniedPermissionIsAskedOnceAndAGrantReadsThePosition)
{
    geolocation->permission = LocationPermission::Denied;
    geolocation->answerToRequest = LocationPermission::WhileInUse;
    EXPECT_EQ(runSync(service.locate()), (LatLng{-26.1929, 28.0305}));
    EXPECT_EQ(geolocation->log, (QStringList{"enabled", "check", "request", "position"}));
}

TEST_F(CurrentLocationServiceTest, CoordinatesAreCheckedAtTheirLimits)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double latitude, longitude;
        bool valid;
    };
    const Case cases[] = {
        {90, -180, true},       {-90, 180, true},  {0, 0, true},           {90.000001, 0, false},
        {0, -180.000001, false}, {nan, 0, false},  {0, nan, false},        {inf, 0, false},
        {0, -inf, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.latitude << ", " << c.longitude);
        geolocation->position = {c.latitude, c.longitude};
        if (c.valid) {
            EXPECT_EQ(runSync(service.locate()), (LatLng{c.latitude, c.longitude}));
        } else {
            const LocationFailure failure = locateFailure();
            EXPECT_EQ(failure.message(), QStringLiteral("Your device returned an invalid location. Try again at the "
                                                        "property using a GPS-enabled device."));
            EXPECT_EQ(failure.action(), LocationSettingsAction::none);
        }
    }
}

TEST_F(CurrentLocationServiceTest, APositionLaterThanTwentySecondsTimesOut)
{
    geolocation->holdPositions = true;
    Pending<LatLng> located(service.locate());
    ASSERT_TRUE(waitUntil([&] { return geolocation->heldCount() == 1; }));
    clock->advance(std::chrono::milliseconds(19'999));
    EXPECT_FALSE(located.isDone());
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(located.waitDone());
    EXPECT_THROW(located.get(), TimeoutException);
    // The late answer goes nowhere.
    geolocation->releasePosition();
}

TEST_F(CurrentLocationServiceTest, APositionInTimeIsDelivered)
{
    geolocation->holdPositions = true;
    Pending<LatLng> located(service.locate());
    ASSERT_TRUE(waitUntil([&] { return geolocation->heldCount() == 1; }));
    clock->advance(std::chrono::milliseconds(19'000));
    geolocation->releasePosition(PlatformPosition{1.5, 2.5});
    EXPECT_EQ(located.get(), (LatLng{1.5, 2.5}));
}

TEST_F(CurrentLocationServiceTest, PlatformFailuresPassThrough)
{
    geolocation->positionFailsWith = QStringLiteral("unavailable");
    EXPECT_THROW(runSync(service.locate()), PlatformException);
    PluginRegistry::instance().remove<Geolocation>();
    EXPECT_THROW(runSync(service.locate()), MissingPluginException);
}

TEST_F(CurrentLocationServiceTest, OpenSettingsPicksThePage)
{
    runSync(service.openSettings(LocationSettingsAction::app));
    runSync(service.openSettings(LocationSettingsAction::location));
    runSync(service.openSettings(LocationSettingsAction::none));
    EXPECT_EQ(geolocation->log, (QStringList{"app settings", "location settings", "location settings"}));
}

TEST(LocationSettingsActionTest, TextForm)
{
    EXPECT_EQ(locationSettingsActionText(LocationSettingsAction::location), QStringLiteral("LocationSettingsAction.location"));
    EXPECT_EQ(locationSettingsActionText(LocationSettingsAction::app), QStringLiteral("LocationSettingsAction.app"));
    EXPECT_EQ(locationSettingsActionText(LocationSettingsAction::none), QStringLiteral("LocationSettingsAction.none"));
}

} // namespace
} // namespace nestova::test
