/*
 * Exercises the basket and order calls of the order client against a sample backend that the
 * fixture builds anew for each test. A test signs in first, because that step creates the order
 * client, and then changes the basket and fetches it again, so the checks see what the server
 * holds. Refused calls are turned into plain status numbers, which lets one line state the
 * expected refusal. The backend runs on the fixture's clock, and the deployment settings are
 * overridden so that clients find it.
 */
#include <gtest/gtest.h>

#include <QJsonArray>

#include "app/config/deployment_settings.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/http_client.h"
#include "app/services/business/market_order_api.h"
#include "tests/support/live_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/tools/sample_backend/sample_sign_in.h"
#include "tools/sample_backend/sample_backend.h"

using namespace nestova;
using namespace nestova::test;

namespace {

// The basket routes of the sample backend, through the order client.
class SampleBasketTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        LiveTest::resetLiveServices();
        AccommodationApi::refreshes().clear();
        sample::SampleBackendOptions options;
        // The backend takes its time from the fixture's clock through this copied handle, so test
        // and server agree on what now is.
        options.nowMs = [clock = clock] { return clock->nowMs(); };
        server = std::make_unique<sample::SampleBackend>(options);
        DeploymentSettings settings = DeploymentSettings::defaults();
        // The address is known only once the server exists, so the settings are overridden after
        // it is built and before a client is made.
        settings.apiRoot = server->apiRoot();
        DeploymentSettings::override(settings);
    }
    void TearDown() override
    {
        LiveTest::resetLiveServices();
        // The client goes before the server it talks to.
        orders.reset();
        server.reset();
        AppTest::TearDown();
    }

    // Signs in with the sample account of that name and builds a fresh order client. A test can
    // call it again to change sides, as from buyer to seller; the basket helpers then answer for
    // the new account. A failed assertion leaves only this helper, not the test.
    void signInAs(const QString &username)
    {
        ASSERT_FALSE(signInToSample(http, *server, [&](const sample::SampleAccount &a) { return a.username == username; }).isEmpty());
        AccommodationApi::refreshes().clear();
        orders = std::make_unique<MarketOrderApi>(std::make_shared<AccommodationApi>());
    }

    // Asks the server on each call and keeps no copy, so a value taken before a change can be
    // compared with one taken after it.
    QList<QJsonObject> groups()
    {
        QList<QJsonObject> result;
        for (const QJsonValue &group : runSync(orders->cart()).value("groups").toArray())
            result.append(group.toObject());
        return result;
    }
    // Gives the first group of that kind, or an empty object when there is none. The order test
    // relies on the empty object to see that a group has gone.
    QJsonObject group(const QString &kind)
    {
        for (const QJsonObject &candidate : groups())
            if (candidate.value("kind") == kind)
                return candidate;
        return {};
    }

    // Maps a call to one number: 200 when nothing is thrown, the exception's status when it has
    // one, and 0 when it has none. Other exception types pass through and fail the test.
    int failureStatus(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const AccommodationException &failure) {
            return failure.statusCode().value_or(0);
        }
        return 200;
    }

    HttpClient http;
    std::unique_ptr<sample::SampleBackend> server;
    // Null until signInAs has run, so a test signs in before it reads the basket.
    std::unique_ptr<MarketOrderApi> orders;
};

TEST_F(SampleBasketTest, TheStudentsSeededBasketIsGroupedBySellerAndKind)
{
    signInAs("tendai");
    const QList<QJsonObject> all = groups();
    ASSERT_EQ(all.size(), 3);
    const QJsonObject products = all.at(0);
    EXPECT_EQ(products.value("sellerUsername"), "campusmart");
    EXPECT_EQ(products.value("kind"), "product");
    EXPECT_FALSE(products.value("fingerprint").toString().isEmpty());
    const QJsonArray items = products.value("items").toArray();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0).toObject().value("storeName"), "Campus Mart");
    EXPECT_EQ(items.at(1).toObject().value("quantity"), 2);
    // One unit at 12.5 and two at 4.2 come to 20.9.
    EXPECT_EQ(products.value("totals").toObject().value("minimumSubtotal").toDouble(), 12.5 + 2 * 4.2);
    const QJsonObject services = all.at(1);
    EXPECT_EQ(services.value("kind"), "service");
    EXPECT_EQ(services.value("items").toArray().size(), 2) << "one seller's services make one group";
    EXPECT_TRUE(services.value("totals").toObject().value("hasHourly").toBool());
    EXPECT_TRUE(services.value("items").toArray().at(0).toObject().value("preferredAt").isString());
}

TEST_F(SampleBasketTest, ChangesFollowTheRulesAndMoveTheFingerprint)
{
    signInAs("tendai");
    const QJsonObject before = group("product");
    // The second product is the one seeded with a quantity of 2, so setting 3 is a real change and
    // must give a new fingerprint.
    const QString listing = before.value("items").toArray().at(1).toObject().value("listingId").toString();
    runSync(orders->update(listing, QJsonObject{{"quantity", 3}}));
    const QJsonObject after = group("product");
    EXPECT_EQ(after.value("items").toArray().at(1).toObject().value("quantity"), 3);
    EXPECT_NE(after.value("fingerprint"), before.value("fingerprint"));
    // A quantity of 100 gets 400, whereas 26 against a stock of 25 gets 422 in the stock test, so
    // the two refusals can be told apart.
    EXPECT_EQ(failureStatus([&] { runSync(orders->update(listing, QJsonObject{{"quantity", 100}})); }), 400);
    EXPECT_EQ(failureStatus([&] { runSync(orders->update(listing, QJsonObject{{"note", "x"}, {"preferredAt", "2027-01-01T10:00:00.000Z"}})); }),
              422) << "a product takes no preferred time";

    const QString service = group("service").value("items").toArray().at(0).toObject().value("listingId").toString();
    // Spaces around the note are trimmed, and an explicit null clears the preferred time that the
    // seeded service carries.
    runSync(orders->update(service, QJsonObject{{"note", "  Fan  "}, {"preferredAt", QJsonValue(QJsonValue::Null)}}));
    const QJsonObject item = group("service").value("items").toArray().at(0).toObject();
    EXPECT_EQ(item.value("note"), "Fan");
    EXPECT_TRUE(item.value("preferredAt").isNull());

    runSync(orders->remove(listing));
    EXPECT_EQ(group("product").value("items").toArray().size(), 1);
    // Adding again raises a product's quantity.
    const QString first = group("product").value("items").toArray().at(0).toObject().value("listingId").toString();
    // The remaining product was seeded with one unit, so adding it gives 2 and not a second line.
    runSync(orders->add(first));
    EXPECT_EQ(group("product").value("items").toArray().at(0).toObject().value("quantity"), 2);
}

TEST_F(SampleBasketTest, AProductsQuantityStopsAtItsStock)
{
    signInAs("tendai");
    const QJsonObject oil = group("product").value("items").toArray().at(1).toObject(); // 25 in stock
    const QString listing = oil.value("listingId").toString();
    EXPECT_EQ(oil.value("stockQuantity"), 25);
    // A service has no stock key at all; undefined is not the same as a null value here.
    EXPECT_TRUE(group("service").value("items").toArray().at(0).toObject().value("stockQuantity").isUndefined());
    EXPECT_EQ(failureStatus([&] { runSync(orders->update(listing, QJsonObject{{"quantity", 26}})); }), 422);
    // Exactly the stock is accepted: 26 was refused, 25 passes, and one more through add would
    // make 26 again.
    runSync(orders->update(listing, QJsonObject{{"quantity", 25}}));
    EXPECT_EQ(failureStatus([&] { runSync(orders->add(listing)); }), 409) << "the basket holds all there is";
    EXPECT_EQ(group("product").value("items").toArray().at(1).toObject().value("quantity"), 25);
}

TEST_F(SampleBasketTest, ARequestEmptiesItsGroupOnceAndARepeatedClientIdGetsTheSameOrder)
{
    signInAs("tendai");
    const QJsonObject products = group("product");
    // The refused attempts below carry this same client id, and the last submission still
    // succeeds, so a refusal does not use the id up.
    QJsonObject request{{"clientId", "4f6c2d1e-0b7a-4c55-9a55-1d2e3f4a5b6c"},
                        {"sellerId", products.value("sellerId")},
                        {"kind", "product"},
                        {"fingerprint", "stale"},
                        {"fulfilment", "delivery"},
                        {"deliveryLocation", QJsonObject{{"address", "Block C"}, {"directions", ""}, {"latitude", -17.78}, {"longitude", 31.05}}},
                        {"note", "Evening, please"}};
    EXPECT_EQ(failureStatus([&] { runSync(orders->submit(request)); }), 409) << "a changed basket is refused";
    // The fingerprint read at the start still fits, because the refused submission left the basket
    // as it was.
    request.insert("fingerprint", products.value("fingerprint"));
    QJsonObject shortAddress = request;
    // This replaces the whole location object, so the coordinates go along with the longer
    // address.
    shortAddress.insert("deliveryLocation", QJsonObject{{"address", "ab"}});
    EXPECT_EQ(failureStatus([&] { runSync(orders->submit(shortAddress)); }), 400);
    QJsonObject arranged = request;
    arranged.insert("fulfilment", "arrange");
    EXPECT_EQ(failureStatus([&] { runSync(orders->submit(arranged)); }), 422) << "products are collected or delivered";

    const QJsonObject order = runSync(orders->submit(request));
    EXPECT_EQ(order.value("status"), "pending");
    EXPECT_EQ(order.value("fulfilment"), "delivery");
    EXPECT_EQ(order.value("deliveryLocation").toObject().value("latitude").toDouble(), -17.78);
    EXPECT_EQ(order.value("items").toArray().size(), 2);
    EXPECT_TRUE(group("product").isEmpty()) << "the group left the basket";
    // The group is already gone from the basket and its fingerprint is outdated, so only the
    // repeated client id can lead to this answer.
    const QJsonObject again = runSync(orders->submit(request));
    EXPECT_EQ(again.value("id"), order.value("id")) << "a retry answers with the same order";

    // The seller sees it pending.
    signInAs("campusmart");
    const QJsonObject counts = runSync(orders->pendingCounts("product"));
    // At least one, since the seller may have other orders pending besides this one.
    EXPECT_GE(counts.value("selling").toInt(), 1);
    const QJsonObject incoming = runSync(orders->orders("selling", 1, QString("pending"), QString("product")));
    EXPECT_EQ(incoming.value("orders").toArray().at(0).toObject().value("id"), order.value("id"));
}

} // namespace
