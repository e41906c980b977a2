/*
 * Runs the marketplace order client against a sample backend that the fixture owns, and checks
 * which order changes each side may make. The fixture starts the backend, points the deployment
 * settings at its address and lets it read the test clock. A test then signs in by username, which
 * builds a fresh order client, and uses the helpers to pick an order, change it and turn a refusal
 * into a status code. No order client exists before the first sign-in, so that call has to come
 * first.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTimeZone>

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

// The order client against the sample backend, signed in as one of its accounts.
class SampleOrdersTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        LiveTest::resetLiveServices();
        AccommodationApi::refreshes().clear();
        sample::SampleBackendOptions options;
        // The init capture copies the clock handle into the lambda, so the backend and the tests
        // read the same time and the lambda holds no pointer to the fixture.
        options.nowMs = [clock = clock] { return clock->nowMs(); };
        server = std::make_unique<sample::SampleBackend>(options);
        DeploymentSettings settings = DeploymentSettings::defaults();
        // The address comes from the running server, so the server has to be built before the
        // settings are overridden, and both before a client sends requests.
        settings.apiRoot = server->apiRoot();
        DeploymentSettings::override(settings);
    }
    void TearDown() override
    {
        // Services and the client go while the server still exists; the base class is torn down
        // last, in reverse order of SetUp.
        LiveTest::resetLiveServices();
        orders.reset();
        server.reset();
        AppTest::TearDown();
    }

    // Can be called repeatedly in one test to switch accounts; the backend keeps its orders
    // between calls. ASSERT_FALSE needs a void function and returns from this helper, not from the
    // calling test.
    void signInAs(const QString &username)
    {
        ASSERT_FALSE(signInToSample(http, *server, [&](const sample::SampleAccount &a) { return a.username == username; }).isEmpty());
        AccommodationApi::refreshes().clear();
        orders = std::make_unique<MarketOrderApi>(std::make_shared<AccommodationApi>());
    }

    // A filter left as nullopt is passed on unset. A reply without an "orders" array gives an
    // empty list, because toArray() of a missing value is empty.
    QList<QJsonObject> list(const QString &mode, std::optional<QString> status = std::nullopt,
                            std::optional<QString> kind = std::nullopt)
    {
        const QJsonObject reply = runSync(orders->orders(mode, 1, status, kind));
        QList<QJsonObject> result;
        for (const QJsonValue &order : reply.value("orders").toArray())
            result.append(order.toObject());
        return result;
    }

    // EXPECT is used because ASSERT cannot return from a non-void function. With no match the
    // failure is recorded and value(0) yields an empty object instead of reading out of range.
    QJsonObject orderWith(const QString &mode, const QString &status, const QString &kind)
    {
        const QList<QJsonObject> found = list(mode, status, kind);
        EXPECT_FALSE(found.isEmpty()) << status.toStdString();
        return found.value(0);
    }

    // Maps the outcome of a call to one number: 200 when nothing is thrown, the carried status for
    // a refusal, and 0 for a refusal without a status. Other exception types pass through.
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
    std::unique_ptr<MarketOrderApi> orders;
};

TEST_F(SampleOrdersTest, TheBuyerHasRequestsInEveryStatusAndTheListsFilterThem)
{
    signInAs("tendai");
    const QList<QJsonObject> all = list("buying");
    QSet<QString> statuses;
    for (const QJsonObject &order : all) {
        statuses.insert(order.value("status").toString());
        EXPECT_TRUE(order.value("version").isDouble());
        EXPECT_EQ(order.value("buyerUsername").toString(), "tendai");
    }
    // Set equality works both ways: each of the six statuses must occur at least once, and a
    // status outside the six fails too.
    EXPECT_EQ(statuses, (QSet<QString>{"pending", "in_progress", "confirmed", "ready", "completed", "cancelled"}));
    for (const QJsonObject &order : list("buying", QString("pending"), QString("service"))) {
        EXPECT_EQ(order.value("status").toString(), "pending");
        EXPECT_EQ(order.value("kind").toString(), "service");
    }
    EXPECT_TRUE(list("selling").isEmpty()); // a student sells nothing here
}

TEST_F(SampleOrdersTest, TheSellerConfirmsABookingWithATimeAndTheBuyerSeesIt)
{
    signInAs("tariro.braids");
    const QJsonObject pending = orderWith("selling", "pending", "service");
    const QString id = pending.value("id").toString();
    // 48 * 3600 * 1000 is 172,800,000 ms, two days ahead of the test clock, and still fits in a
    // 32-bit int before it is added.
    const QString at = QDateTime::fromMSecsSinceEpoch(clock->nowMs() + 48 * 3600 * 1000, Qt::UTC).toString(Qt::ISODateWithMs);
    const QJsonObject confirmed = runSync(orders->change(id, QJsonObject{{"version", pending.value("version")},
                                                                        {"status", "confirmed"},
                                                                        {"scheduledAt", at}}));
    EXPECT_EQ(confirmed.value("status").toString(), "confirmed");
    // An accepted change raises the version by one, so an order read at version 1 comes back as 2
    // and a second change naming 1 is refused.
    EXPECT_EQ(confirmed.value("version").toInt(), pending.value("version").toInt() + 1);
    // Both times are parsed to milliseconds, so the comparison is about the instant and not the
    // text format.
    EXPECT_EQ(QDateTime::fromString(confirmed.value("scheduledAt").toString(), Qt::ISODateWithMs).toMSecsSinceEpoch(),
              QDateTime::fromString(at, Qt::ISODateWithMs).toMSecsSinceEpoch());
    // The version it named is stale now.
    EXPECT_EQ(failureStatus([&] {
                  runSync(orders->change(id, QJsonObject{{"version", pending.value("version")}, {"status", "ready"}}));
              }),
              409);

    signInAs("tendai");
    const QJsonObject seen = runSync(orders->detail(id));
    EXPECT_EQ(seen.value("status").toString(), "confirmed");
    EXPECT_EQ(seen.value("lastActorId").toString(), confirmed.value("sellerId").toString());
}

TEST_F(SampleOrdersTest, StatusChangesFollowTheRoles)
{
    signInAs("tendai");
    // The first two fields pick an order from the buyer's list, the third is the status asked for
    // and the last is the expected HTTP status.
    struct Case {
        const char *status;
        const char *kind;
        const char *wanted;
        int answer;
    };
    // The buyer may only cancel, and not once the order is ready.
    const Case cases[] = {
        {"ready", "product", "cancelled", 403},
        {"pending", "service", "confirmed", 403},
        {"confirmed", "service", "completed", 403},
        {"pending", "product", "cancelled", 200},
    };
    for (const Case &c : cases) {
        // The order is read again for each row, so the version sent is current and a 403 comes
        // from the role, not from a stale version.
        const QJsonObject order = orderWith("buying", c.status, c.kind);
        EXPECT_EQ(failureStatus([&] {
                      runSync(orders->change(order.value("id").toString(),
                                             QJsonObject{{"version", order.value("version")}, {"status", c.wanted}}));
                  }),
                  c.answer)
            << c.status << " → " << c.wanted;
    }
    // Only the party who made the last change may ask for its notification again.
    const QJsonObject ready = orderWith("buying", "ready", "product");
    EXPECT_TRUE(ready.value("messagePending").toBool());
    EXPECT_EQ(failureStatus([&] { runSync(orders->notify(ready.value("id").toString())); }), 403);
    signInAs("campusmart");
    EXPECT_FALSE(runSync(orders->notify(ready.value("id").toString())).value("messagePending").toBool());
    // Someone else's order is not found.
    signInAs("rudo.c");
    EXPECT_EQ(failureStatus([&] { runSync(orders->detail(ready.value("id").toString())); }), 404);
}

} // namespace
