/*
 * Tests the tools for landlords and sellers in the sample backend: the dashboard of stays,
 * confirming that a listing is still available, and the weekly appointment settings with the free
 * slots they produce. The fixture fixes the test clock to a known Monday morning before it starts
 * the backend, so slot times can be written out exactly. Each test signs in as one account and
 * sends plain requests through the API client. Totals are checked against the listed items instead
 * of fixed numbers where the reply contains both.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTimeZone>

#include "app/config/deployment_settings.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/http_client.h"
#include "tests/support/live_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/tools/sample_backend/sample_sign_in.h"
#include "tools/sample_backend/sample_backend.h"

using namespace nestova;
using namespace nestova::test;

namespace {

// The provider and seller tools of the sample backend, signed in as one sample account.
class SampleProviderTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        LiveTest::resetLiveServices();
        AccommodationApi::refreshes().clear();
        // A Monday morning in UTC+2: 2026-03-02 07:00 there.
        clock->setNowMs(QDateTime(QDate(2026, 3, 2), QTime(5, 0), QTimeZone::utc()).toMSecsSinceEpoch());
        sample::SampleBackendOptions options;
        // The backend reads the fixed time through a copied clock handle, so "now" is that Monday
        // for each request.
        options.nowMs = [clock = clock] { return clock->nowMs(); };
        server = std::make_unique<sample::SampleBackend>(options);
        DeploymentSettings settings = DeploymentSettings::defaults();
        // Taken from the running server, so this has to follow its construction.
        settings.apiRoot = server->apiRoot();
        DeploymentSettings::override(settings);
        api = std::make_unique<AccommodationApi>();
    }
    void TearDown() override
    {
        // Anything that may still talk to the server goes before the server itself.
        LiveTest::resetLiveServices();
        api.reset();
        server.reset();
        AppTest::TearDown();
    }

    // The pointer is captured by value and compared as Latin-1 text. The API client is not rebuilt
    // here, so it works with whichever account signed in last.
    void signInAs(const char *username)
    {
        ASSERT_FALSE(signInToSample(http, *server, [username](const sample::SampleAccount &a) {
                         return a.username == QLatin1String(username);
                     }).isEmpty());
    }

    // Sends a new request each time, so calling it after a change shows the updated totals.
    QJsonObject dashboard() { return runSync(api->request("GET", "/provider/dashboard", RequestOptions().withQuery({{"type", "stay"}}))); }

    HttpClient http;
    std::unique_ptr<sample::SampleBackend> server;
    std::unique_ptr<AccommodationApi> api;
};

TEST_F(SampleProviderTest, TheStaysDashboardCountsWhatItListsAndConfirmingClearsTheReminder)
{
    signInAs("farai.homes");
    QJsonObject reply = dashboard();
    EXPECT_EQ(reply.value("scope"), QJsonValue("stay"));
    const QJsonArray listings = reply.value("listings").toArray();
    ASSERT_FALSE(listings.isEmpty());
    // The expected totals are counted from the listings themselves, so the test does not depend on
    // how many stays the sample data has.
    int active = 0;
    int stale = 0;
    QString staleId;
    QString rentedId;
    for (const QJsonValue &value : listings) {
        const QJsonObject listing = value.toObject();
        EXPECT_EQ(listing.value("type"), QJsonValue("stay"));
        const bool isActive = listing.value("status") == QJsonValue("active");
        active += isActive;
        // A listing counts as stale only while it is active; a rented one with the flag set is
        // left out, as the backend's total must do too. The last match supplies the id used below.
        if (isActive && listing.value("stale").toBool()) {
            ++stale;
            staleId = listing.value("id").toString();
        }
        if (listing.value("status") == QJsonValue("rented"))
            rentedId = listing.value("id").toString();
    }
    const QJsonObject totals = reply.value("totals").toObject();
    EXPECT_EQ(totals.value("activeListings").toInt(), active);
    EXPECT_EQ(totals.value("staleListings").toInt(), stale);
    EXPECT_EQ(totals.value("pendingApplications").toInt(), reply.value("applications").toArray().size());
    EXPECT_GE(reply.value("applications").toArray().size(), 1);
    ASSERT_FALSE(reply.value("enquiries").toArray().isEmpty());
    EXPECT_EQ(reply.value("enquiries").toArray().first().toObject().value("listingType"), QJsonValue("stay"));
    // The id becomes part of the request path, so the test stops here if none was found.
    ASSERT_FALSE(staleId.isEmpty()) << "the sample landlord has a stay waiting for confirmation";

    runSync(api->request("PUT", "/provider/listings/stay/" + staleId + "/availability"));
    reply = dashboard();
    // Confirming one listing must lower the total by exactly one, for instance from 2 to 1.
    EXPECT_EQ(reply.value("totals").toObject().value("staleListings").toInt(), stale - 1);

    // This part runs only if the landlord has a rented stay; confirming it must be refused with
    // 409.
    if (!rentedId.isEmpty()) {
        try {
            runSync(api->request("PUT", "/provider/listings/stay/" + rentedId + "/availability"));
            ADD_FAILURE() << "a rented stay was confirmed";
        } catch (const AccommodationException &e) {
            // The optional status is compared directly, so an exception without a status fails as
            // well.
            EXPECT_EQ(e.statusCode(), 409);
        }
    }
    try {
        runSync(api->request("GET", "/provider/dashboard", RequestOptions().withQuery({{"type", "market"}})));
        ADD_FAILURE() << "a market scope was answered";
    } catch (const AccommodationException &e) {
        EXPECT_EQ(e.statusCode(), 400);
    }
}

TEST_F(SampleProviderTest, AShopsSellerDashboardAndAppointmentSlotsInUtcPlusTwo)
{
    signInAs("campusmart");
    const QJsonObject totals = runSync(api->request("GET", "/marketplace/seller/dashboard")).value("totals").toObject();
    EXPECT_GE(totals.value("products").toInt(), 1);
    EXPECT_EQ(totals.value("stores").toInt(), 1);

    // The settings are read, altered and sent back whole, so the fields not touched here keep the
    // values the backend gave.
    QJsonObject settings = runSync(api->request("GET", "/marketplace/availability/mine")).value("settings").toObject();
    ASSERT_EQ(settings.value("days").toArray().size(), 7);
    settings.insert("enabled", true);
    // Two-hour slots from 08:00 start at 08:00, 10:00, 12:00 and 14:00 local time, which is 06:00
    // to 12:00 in UTC. A start at 16:00 would end at 18:00, after closing at 17:00, so there are
    // four.
    settings.insert("durationMinutes", 120);
    // The day off is the Tuesday after the fixed Monday, a working day that would otherwise be
    // expected to have slots.
    settings.insert("daysOff", QJsonArray{"2026-03-03"});
    runSync(api->request("PUT", "/marketplace/availability/mine", RequestOptions().withBody(settings)));

    // The slots are requested under the seller's user id, so the shop looks up its own calendar
    // here.
    const QString me = runSync(api->currentUser()).value("id").toString();
    auto slotsOf = [&](const QString &day) {
        QStringList free;
        const QJsonObject reply = runSync(api->request("GET", "/marketplace/availability/" + me + "/slots",
                                                      RequestOptions().withQuery({{"date", day}})));
        for (const QJsonValue &slot : reply.value("slots").toArray())
            free << slot.toString();
        return free;
    };
    // Monday 08:00–17:00 in UTC+2 in two-hour slots, from 07:00 there.
    EXPECT_EQ(slotsOf("2026-03-02"), (QStringList{"2026-03-02T06:00:00.000Z", "2026-03-02T08:00:00.000Z",
                                                  "2026-03-02T10:00:00.000Z", "2026-03-02T12:00:00.000Z"}));
    EXPECT_TRUE(slotsOf("2026-03-03").isEmpty()); // a day off
    EXPECT_TRUE(slotsOf("2026-03-07").isEmpty()); // Saturday

    // The other fields stay as they were accepted before, so the 400 can be put down to the empty
    // list of days.
    settings.insert("days", QJsonArray{});
    try {
        runSync(api->request("PUT", "/marketplace/availability/mine", RequestOptions().withBody(settings)));
        ADD_FAILURE() << "a week without days was saved";
    } catch (const AccommodationException &e) {
        EXPECT_EQ(e.statusCode(), 400);
    }
}

} // namespace
