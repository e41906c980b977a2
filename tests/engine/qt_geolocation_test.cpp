/*
 * Checks that the desktop location backend reports the service as enabled, answers Always to both
 * permission calls, and ends a request for a settings page in a PlatformException.
 */
#include <gtest/gtest.h>

#include "engine/platform_exception.h"
#include "plugins/geolocation/qt_geolocation.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;

// The desktop backend: no permission prompt and no settings pages.
TEST(QtGeolocationTest, PermissionIsGrantedAndSettingsPagesAreUnsupported)
{
    QtGeolocation geolocation;
    EXPECT_TRUE(runSync(geolocation.isLocationServiceEnabled()));
    EXPECT_EQ(runSync(geolocation.checkPermission()), LocationPermission::Always);
    EXPECT_EQ(runSync(geolocation.requestPermission()), LocationPermission::Always);
    for (auto open : {&QtGeolocation::openAppSettings, &QtGeolocation::openLocationSettings}) {
        try {
            runSync((geolocation.*open)());
            // ADD_FAILURE does not leave the test, so the second page is tried even if the first
            // one wrongly opens.
            ADD_FAILURE() << "opening a settings page succeeded";
        } catch (const PlatformException &e) {
            EXPECT_EQ(e.code(), QStringLiteral("unsupported"));
        }
    }
}
