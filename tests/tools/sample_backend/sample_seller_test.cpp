/*
 * Checks the seller side of the sample backend: the dashboard's figures, the chat behind an
 * enquiry and the flag on listings that need confirming. The fixture starts a backend, points the
 * deployment settings at it and then creates the API client. After signInAs the client's requests
 * are answered for that user, so a test signs in first and may switch users midway. The expected
 * numbers come from the backend's seeded data and change with it.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTimeZone>

#include "app/config/deployment_settings.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/http_client.h"
#include "tests/support/live_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/tools/sample_backend/sample_sign_in.h"
#include "tools/sample_backend/sample_backend.h"

using namespace nestova;
using namespace nestova::test;

namespace {

// The seller dashboard and the seller's listings of the sample backend, signed in as a seller.
class SampleSellerTest : public AppTest {
protected:
    // The order matters: apiRoot can be read once the server exists, and the settings are
    // overridden before the client is created. The shared services and refreshes are reset first,
    // so that nothing from an earlier test carries over.
    void SetUp() override
    {
        AppTest::SetUp();
        LiveTest::resetLiveServices();
        AccommodationApi::refreshes().clear();
        sample::SampleBackendOptions options;
        options.nowMs = [clock = clock] { return clock->nowMs(); };
        server = std::make_unique<sample::SampleBackend>(options);
        DeploymentSettings settings = DeploymentSettings::defaults();
        settings.apiRoot = server->apiRoot();
        DeploymentSettings::override(settings);
        api = std::make_unique<AccommodationApi>();
    }
    void TearDown() override
    {
        LiveTest::resetLiveServices();
        api.reset();
        server.reset();
        AppTest::TearDown();
    }

    // Signing in again switches the user for later requests, though api itself stays the same
    // object. The assertion ends just this helper, so after a failed sign-in the calling test
    // still goes on.
    void signInAs(const char *username)
    {
        ASSERT_FALSE(signInToSample(http, *server, [username](const sample::SampleAccount &a) {
                         return a.username == QLatin1String(username);
                     }).isEmpty());
    }

    QJsonObject sellerDashboard() { return runSync(api->request("GET", "/marketplace/seller/dashboard")); }

    HttpClient http;
    std::unique_ptr<sample::SampleBackend> server;
    std::unique_ptr<AccommodationApi> api;
};

// The figures come from the requests the seller received: the shop has one pending order, one
// ready (in progress) and one completed; the service provider a pending booking from each of two
// students, one confirmed, one in progress and one cancelled.
TEST_F(SampleSellerTest, TheDashboardCountsTheSellersReceivedRequestsByStatus)
{
    struct Case {
        const char *username;
        int pending;
        int inProgress;
        int completed;
        double completedValue;
    };
    // Both sellers are read from one backend. The loop only reads, so the second seller's figures
    // are not affected by the first one's turn.
    for (const Case &c : {Case{"campusmart", 1, 1, 1, 22}, Case{"kudzai.fixit", 1, 2, 0, 0}}) {
        SCOPED_TRACE(c.username);
        signInAs(c.username);
        const QJsonObject reply = sellerDashboard();
        const QJsonObject totals = reply.value("totals").toObject();
        EXPECT_EQ(totals.value("pending").toInt(), c.pending);
        EXPECT_EQ(totals.value("inProgress").toInt(), c.inProgress);
        EXPECT_EQ(totals.value("completed").toInt(), c.completed);
        EXPECT_DOUBLE_EQ(totals.value("completedValue").toDouble(), c.completedValue);
        const QJsonArray pending = reply.value("pendingOrders").toArray();
        // Ties the list to the counter above: with pending at 1, exactly one order must be listed.
        // Stopping here on a mismatch avoids checking rows of the wrong list.
        ASSERT_EQ(pending.size(), c.pending);
        for (const QJsonValue &order : pending) {
            EXPECT_EQ(order.toObject().value("status"), QJsonValue("pending"));
            EXPECT_FALSE(order.toObject().value("buyerUsername").toString().isEmpty());
            EXPECT_TRUE(order.toObject().value("totals").isObject());
        }
    }
}

TEST_F(SampleSellerTest, TheShopsEnquiryLeadsToAReadableChatAndConfirmingAListingClearsItsFlag)
{
    signInAs("campusmart");
    const QJsonArray enquiries = sellerDashboard().value("enquiries").toArray();
    // Fatal, because first() below needs an element to return.
    ASSERT_EQ(enquiries.size(), 1);
    const QJsonObject enquiry = enquiries.first().toObject();
    EXPECT_EQ(enquiry.value("username"), QJsonValue("tendai"));
    EXPECT_EQ(enquiry.value("title"), QJsonValue("Fast USB-C charger, 25 W"));
    // Follows the enquiry's conversationId as the seller, which shows that the id opens a chat
    // this user may read.
    const QJsonObject conversation =
        runSync(api->request("GET", "/social/conversations/" + enquiry.value("conversationId").toString())).value("conversation").toObject();
    EXPECT_EQ(conversation.value("id"), enquiry.value("conversationId"));

    // Asks the backend anew on each call, so the flags can be compared before and after the
    // change. It reads one page of ten products; a flagged listing beyond that would be missed.
    auto mine = [&] {
        return runSync(api->request("GET", "/marketplace", RequestOptions().withQuery({{"mode", "mine"}, {"sort", "newest"}, {"page", "1"},
                                                                                       {"limit", "10"}, {"catalogueType", "products"}})))
            .value("items")
            .toArray();
    };
    QStringList stale;
    for (const QJsonValue &item : mine())
        if (item.toObject().value("stale").toBool())
            stale << item.toObject().value("id").toString();
    // Two flagged listings are needed: one is confirmed and the other shows that the rest are left
    // alone. From A and B, confirming A must leave exactly B.
    ASSERT_EQ(stale.size(), 2);
    runSync(api->request("PUT", "/provider/listings/market/" + stale.first() + "/availability"));
    QStringList after;
    for (const QJsonValue &item : mine())
        if (item.toObject().value("stale").toBool())
            after << item.toObject().value("id").toString();
    EXPECT_EQ(after, QStringList{stale.last()});
}

} // namespace
