/*
 * Checks the path of a shared location: coordinates typed as text are validated, a point is
 * written as a map link inside a chat message, and the message is read back into a point. The
 * fixture puts a made-up map host into the deployment settings, so writer and reader must both
 * take the host from there for the tests to pass. Writing rounds to six decimals, so a round trip
 * returns the rounded point. The reader is strict about the message's shape but decodes the link's
 * query as a URL.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/config/deployment_settings.h"
#include "app/utils/chat_location.h"
#include "app/utils/failures.h"
#include "tests/support/app_test.h"
#include "tests/support/qt_printers.h"

using namespace nestova;
using namespace nestova::test;

namespace {

const QString kError = QStringLiteral("Capture a valid property location.");

class ChatLocationTest : public AppTest {
protected:
    void SetUp() override
    {
        // The override replaces the base SetUp, so the fixture's own preparation has to be called
        // by hand.
        AppTest::SetUp();
        DeploymentSettings settings = DeploymentSettings::defaults();
        settings.webMapHost = QStringLiteral("maps.example.org");
        DeploymentSettings::override(settings);
    }
};

TEST_F(ChatLocationTest, CoordinateLimits)
{
    struct Case {
        QString text;
        bool isLatitude;
        bool valid;
    };
    // The limits themselves are valid, and 120 passes as a longitude but not as a latitude. Outer
    // white space is ignored, inner is not. Text that is not a finite decimal number is refused,
    // including 1e400, which is too large for a double.
    const Case cases[] = {
        {"90", true, true},          {"-90", true, true},       {"90.0000001", true, false},
        {"-90.5", true, false},      {" 45 ", true, true},      {"\t-33.9249\n", true, true},
        {"180", false, true},        {"-180", false, true},     {"180.000001", false, false},
        {"120", true, false},        {"120", false, true},      {"1e1", true, true},
        {"NaN", true, false},        {"nan", false, false},     {"Infinity", false, false},
        {"-inf", true, false},       {"1e400", false, false},   {"", true, false},
        {"   ", false, false},       {"abc", true, false},      {"45,5", true, false},
        {"45.5.1", true, false},     {"4 5", true, false},      {"0x10", true, false},
        {QString(QChar(0x0664)) + QChar(0x0665), true, false}, // Arabic-Indic 45
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString() + (c.isLatitude ? " latitude" : " longitude"));
        // The function returns the error, so nullopt stands for an accepted coordinate.
        EXPECT_EQ(coordinateError(c.text, c.isLatitude), c.valid ? std::nullopt : std::optional(kError));
    }
}

TEST_F(ChatLocationTest, MapLinksUseTheConfiguredHostAndSixDecimals)
{
    // The first number is padded to -33.924870 and the second rounded from 18.4240553 to
    // 18.424055, so one point covers both effects.
    const LatLng point{-33.92487, 18.4240553};
    // FullyEncoded fixes the form being compared, with the comma as %2C; a message stores the link
    // in that same form.
    EXPECT_EQ(googleMapsPropertyUri(point).toString(QUrl::FullyEncoded),
              QStringLiteral("https://maps.example.org/maps/search/?api=1&query=-33.924870%2C18.424055"));
    EXPECT_EQ(googleMapsDirectionsUri(point).toString(QUrl::FullyEncoded),
              QStringLiteral("https://maps.example.org/maps/dir/?api=1&destination=-33.924870%2C18.424055"));
    EXPECT_EQ(chatLocationMessage(point),
              QStringLiteral("Shared location\nhttps://maps.example.org/maps/search/?api=1&query=-33.924870%2C18.424055"));
}

TEST_F(ChatLocationTest, WrittenLocationsReadBackRoundedToSixDecimals)
{
    // Covers both ends of each range and values that rounding changes: 1e-9 becomes 0, and
    // 51.5000004999 becomes 51.5.
    const LatLng points[] = {{0, 0}, {90, -180}, {-90, 180}, {-33.92487, 18.4240553}, {1e-9, -1e-9}, {51.5000004999, -0.1276}};
    for (const LatLng &p : points) {
        SCOPED_TRACE(std::to_string(p.latitude) + "," + std::to_string(p.longitude));
        const auto read = sharedChatLocation(chatLocationMessage(p));
        ASSERT_TRUE(read.has_value());
        // The expected value repeats the rounding, e.g. -0.1276 * 1e6 is rounded to -127600 and
        // divided back. A result of -0.0 still matches 0.0 here.
        EXPECT_DOUBLE_EQ(read->latitude, std::round(p.latitude * 1e6) / 1e6);
        EXPECT_DOUBLE_EQ(read->longitude, std::round(p.longitude * 1e6) / 1e6);
    }
}

TEST_F(ChatLocationTest, InvalidPointsAreNotWritten)
{
    // NaN needs its own case because comparisons such as `x > 90` are false for it, so a check
    // that only looks for values outside the range lets it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const LatLng points[] = {{90.0000001, 0}, {0, -180.5}, {nan, 0}, {0, inf}, {-inf, 0}};
    for (const LatLng &p : points) {
        try {
            chatLocationMessage(p);
            // Reached only when nothing was thrown. It records the failure and lets the loop go on
            // to the remaining points.
            ADD_FAILURE() << "expected FormatException for " << p.latitude << "," << p.longitude;
        } catch (const FormatException &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Choose a valid location."));
        }
    }
}

TEST_F(ChatLocationTest, ReaderRefusesNearMisses)
{
    const QString head = QStringLiteral("Shared location\n");
    const QString good = QStringLiteral("https://maps.example.org/maps/search/?api=1&query=12.5%2C-7.25");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(sharedChatLocation(head + good), (LatLng{12.5, -7.25}));
    // Readers decode the query, so an unencoded comma and extra parameters are fine.
    EXPECT_EQ(sharedChatLocation(head + "https://maps.example.org/maps/search/?query=12.5,-7.25&api=1&z=3"),
              (LatLng{12.5, -7.25}));
    // Host names ignore case, and %20 decodes to spaces around the numbers, which are accepted as
    // they are in typed coordinates.
    EXPECT_EQ(sharedChatLocation(head + "https://MAPS.example.org/maps/search/?api=1&query=%2012.5%2C%20-7.25"),
              (LatLng{12.5, -7.25}));

    // Most entries break one rule of a valid message: the exact first line, nothing before or
    // after, https, the whole host and not just its beginning, the path with its final slash,
    // `api=1` once, and one `query` holding two numbers in range. An unknown parameter is allowed,
    // as `z=3` shows above, but a repeated known one is not.
    const QString misses[] = {
        good,
        "shared location\n" + good,
        "Shared location " + good,
        " " + head + good,
        head + good + " and more",
        head + good + "\n",
        head + "http://maps.example.org/maps/search/?api=1&query=12.5%2C-7.25",
        head + "https://maps.example.org.evil.com/maps/search/?api=1&query=12.5%2C-7.25",
        head + "https://evil.com/maps/search/?api=1&query=12.5%2C-7.25",
        head + "https://maps.example.org/maps/search?api=1&query=12.5%2C-7.25",
        head + "https://maps.example.org/maps/search/x?api=1&query=12.5%2C-7.25",
        head + "https://maps.example.org/maps/dir/?api=1&destination=12.5%2C-7.25",
        head + "https://maps.example.org/maps/search/?api=2&query=12.5%2C-7.25",
        head + "https://maps.example.org/maps/search/?query=12.5%2C-7.25",
        head + "https://maps.example.org/maps/search/?api=1&api=1&query=12.5%2C-7.25",
        head + "https://maps.example.org/maps/search/?api=1&query=12.5%2C-7.25&query=1%2C1",
        head + "https://maps.example.org/maps/search/?api=1",
        head + "https://maps.example.org/maps/search/?api=1&query=12.5%2C-7.25%2C3",
        head + "https://maps.example.org/maps/search/?api=1&query=12.5",
        head + "https://maps.example.org/maps/search/?api=1&query=91%2C0",
        head + "https://maps.example.org/maps/search/?api=1&query=0%2C181",
        head + "https://maps.example.org/maps/search/?api=1&query=NaN%2C0",
        head + "https://maps.example.org/maps/search/?api=1&query=%2C",
        head + "https://maps.example.org/maps/search/?api=1&query=12.5%2C-7.25%",
        head + "not a link",
        head,
        QString(),
    };
    for (const QString &body : misses) {
        SCOPED_TRACE(body.toStdString());
        EXPECT_EQ(sharedChatLocation(body), std::nullopt);
    }
}

// A point holding NaN does not even equal an identical one, so equality cannot be used to find or
// compare such points.
TEST(LatLngTest, EqualityByValueAndNaNNeverEqual)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE((LatLng{1, 2} == LatLng{1, 2}));
    EXPECT_FALSE((LatLng{1, 2} == LatLng{2, 1}));
    EXPECT_FALSE((LatLng{nan, 2} == LatLng{nan, 2}));
}

} // namespace
