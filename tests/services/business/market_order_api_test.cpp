/*
 * Checks the marketplace order client against a fake backend that records requests and returns
 * canned JSON. A table pairs each client call with the request it must send and the result it must
 * give back. Other tests watch two shared revision counters, one for the basket and one for
 * orders, which listeners use to learn that data changed. They establish which calls raise which
 * counter, that a refusal raises neither, and that the basket counter moves first. The last test
 * feeds malformed replies straight to the shape checks.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include "app/services/business/accommodation_exception.h"
#include "app/services/business/market_order_api.h"
#include "app/utils/failures.h"
#include "tests/support/app_test.h"
#include "tests/support/endpoint_table.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;

namespace {

using OrderCase = EndpointCase<MarketOrderApi>;
// Stands in the body column for a request without a body, which differs from an empty object:
// `add` posts `{}` while `notify` posts nothing.
constexpr auto kAbsent = QJsonValue::Undefined;

// Serves both as the record inside the reply's `order` envelope and as the expected result, so a
// row passes when the client unwraps the envelope and leaves the record unchanged.
const QJsonObject kOrder{{"id", "o1"}, {"status", "pending"}, {"version", 3}};

// Rows read: name, call, verb, encoded path, query, sent body, reply, expected result, replies
// that must be refused. Trailing columns may be left out. Ids contain `/`, `?` or `#` on purpose:
// `l/1` must travel as `l%2F1`, since a raw slash would add a path segment and a raw `?` or `#`
// would end the path.
QList<OrderCase> orderCases()
{
    // Used as both reply and expected result, because `cart` hands back the whole body without
    // unwrapping; `page` and `counts` below work the same way.
    const QJsonObject cart{{"groups", QJsonArray{QJsonObject{{"sellerId", "s1"}, {"items", QJsonArray{}}}}}};
    // The submit row captures this by value, since its lambda runs after this function has
    // returned.
    const QJsonObject request{{"sellerId", "s1"}, {"kind", "product"}, {"fingerprint", "fp"}, {"clientId", "c1"}};
    const QJsonObject page{{"orders", QJsonArray{kOrder}}, {"hasMore", false}};
    const QJsonObject counts{{"buying", 1}, {"selling", 4}};
    // The three `orders` rows fix the query rules: the limit is 20, and `status` and `kind` appear
    // just when given. The row with `std::nullopt` for status shows that a kind can be sent
    // without one.
    return {
        {"cart", [](MarketOrderApi &m) { return resultJson(m.cart()); }, "GET", "/marketplace/cart", {}, kAbsent, cart, cart},
        {"add", [](MarketOrderApi &m) { return resultJson(m.add("l/1")); }, "POST", "/marketplace/cart/l%2F1", {},
         QJsonObject{}},
        {"update, quantity", [](MarketOrderApi &m) { return resultJson(m.update("l?1", QJsonObject{{"quantity", 2}})); },
         "PUT", "/marketplace/cart/l%3F1", {}, QJsonObject{{"quantity", 2}}},
        {"update, note and time",
         [](MarketOrderApi &m) {
             // An explicit null has to reach the server as null. Dropping the key would turn
             // "clear this value" into "leave it alone".
             return resultJson(m.update("l1", QJsonObject{{"note", "Blue"}, {"preferredAt", QJsonValue::Null}}));
         },
         "PUT", "/marketplace/cart/l1", {}, QJsonObject{{"note", "Blue"}, {"preferredAt", QJsonValue::Null}}},
        {"remove", [](MarketOrderApi &m) { return resultJson(m.remove("l#1")); }, "DELETE", "/marketplace/cart/l%231"},
        {"submit", [request](MarketOrderApi &m) { return resultJson(m.submit(request)); }, "POST", "/marketplace/orders",
         {}, request, QJsonObject{{"order", kOrder}}, kOrder, lackingOrWrong("order")},
        {"orders, selling, page 2", [](MarketOrderApi &m) { return resultJson(m.orders("selling", 2)); }, "GET",
         "/marketplace/orders", {{"mode", "selling"}, {"page", "2"}, {"limit", "20"}}, kAbsent, page, page},
        {"orders, with status and kind",
         [](MarketOrderApi &m) { return resultJson(m.orders("buying", 1, "ready", "service")); }, "GET",
         "/marketplace/orders", {{"mode", "buying"}, {"page", "1"}, {"limit", "20"}, {"status", "ready"}, {"kind", "service"}},
         kAbsent, page, page},
        {"orders, kind only", [](MarketOrderApi &m) { return resultJson(m.orders("buying", 1, std::nullopt, "product")); },
         "GET", "/marketplace/orders", {{"mode", "buying"}, {"page", "1"}, {"limit", "20"}, {"kind", "product"}}, kAbsent,
         page, page},
        {"detail", [](MarketOrderApi &m) { return resultJson(m.detail("o/1")); }, "GET", "/marketplace/orders/o%2F1", {},
         kAbsent, QJsonObject{{"order", kOrder}}, kOrder, lackingOrWrong("order", QJsonArray{kOrder})},
        {"change",
         [](MarketOrderApi &m) { return resultJson(m.change("o1", QJsonObject{{"status", "ready"}, {"version", 3}})); },
         "PATCH", "/marketplace/orders/o1", {}, QJsonObject{{"status", "ready"}, {"version", 3}},
         QJsonObject{{"order", kOrder}}, kOrder, lackingOrWrong("order")},
        {"notify", [](MarketOrderApi &m) { return resultJson(m.notify("o?1")); }, "POST",
         "/marketplace/orders/o%3F1/notify", {}, kAbsent, QJsonObject{{"order", kOrder}}, kOrder, lackingOrWrong("order")},
        {"pendingCounts", [](MarketOrderApi &m) { return resultJson(m.pendingCounts("service")); }, "GET",
         "/marketplace/orders/pending-counts", {{"kind", "service"}}, kAbsent, counts, counts},
        {"sellerDashboard", [](MarketOrderApi &m) { return resultJson(m.sellerDashboard()); }, "GET",
         "/marketplace/seller/dashboard", {}, kAbsent, QJsonObject{{"totals", QJsonObject{}}},
         QJsonObject{{"totals", QJsonObject{}}}},
    };
}

// Gives each test a signed-in session, a way to answer any request alike, and a way to read both
// counters after a call.
class MarketOrderApiTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession("T1", "R1");
    }
    // Makes the backend give one reply to whatever is asked, so a test can concentrate on the
    // counters and ignore paths.
    void answerEverything(const QJsonObject &reply, int status = 200)
    {
        // A test may call this twice, first with a refusal and then with a success, so the earlier
        // blanket routes have to go first.
        backend->clearRoutes();
        for (const QByteArray method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
            // The handler runs later, when a request arrives, so it holds copies of `reply` and
            // `status` and not references to the parameters.
            backend->onPattern(method, QRegularExpression(".*"),
                               [reply, status](const RecordedRequest &) { return FakeReply::json(reply, status); });
        }
    }
    // The value of each counter after `call`.
    std::pair<qint64, qint64> countersAfter(const std::function<QCoro::Task<QJsonValue>(MarketOrderApi &)> &call)
    {
        // A new client for each call is enough, because the counters are reached through static
        // functions and do not belong to a client.
        MarketOrderApi orders;
        try {
            runSync(call(orders));
        } catch (const std::exception &) {
            // Refusals and malformed replies are the point of some cases.
        }
        // Basket first, then orders; the expected pairs in the tests are built in the same order.
        return {MarketOrderApi::basketRevision().value(), MarketOrderApi::ordersRevision().value()};
    }
};

} // namespace

TEST_F(MarketOrderApiTest, EveryOperationSendsItsRequestAndReadsItsReply)
{
    MarketOrderApi orders;
    walkEndpoints(*backend, orders, orderCases());
}

TEST_F(MarketOrderApiTest, EachOperationRaisesOnlyItsCountersAfterTheServerAccepted)
{
    // `basket` and `orders` are the expected increases, not totals. The common `QJsonValue` result
    // lets calls with different return types share one list.
    struct Raise {
        const char *name;
        std::function<QCoro::Task<QJsonValue>(MarketOrderApi &)> call;
        qint64 basket;
        qint64 orders;
    };
    const QList<Raise> raises{
        {"add", [](MarketOrderApi &m) { return resultJson(m.add("l1")); }, 1, 0},
        {"update", [](MarketOrderApi &m) { return resultJson(m.update("l1", QJsonObject{{"quantity", 3}})); }, 1, 0},
        {"remove", [](MarketOrderApi &m) { return resultJson(m.remove("l1")); }, 1, 0},
        {"submit", [](MarketOrderApi &m) { return resultJson(m.submit(QJsonObject{})); }, 1, 1},
        {"change", [](MarketOrderApi &m) { return resultJson(m.change("o1", QJsonObject{})); }, 0, 1},
        {"notify", [](MarketOrderApi &m) { return resultJson(m.notify("o1")); }, 0, 0},
        {"cart", [](MarketOrderApi &m) { return resultJson(m.cart()); }, 0, 0},
        {"orders", [](MarketOrderApi &m) { return resultJson(m.orders("buying", 1)); }, 0, 0},
        {"detail", [](MarketOrderApi &m) { return resultJson(m.detail("o1")); }, 0, 0},
        {"pendingCounts", [](MarketOrderApi &m) { return resultJson(m.pendingCounts("product")); }, 0, 0},
        {"sellerDashboard", [](MarketOrderApi &m) { return resultJson(m.sellerDashboard()); }, 0, 0},
    };
    for (const Raise &r : raises) {
        SCOPED_TRACE(r.name);
        // The counters keep growing through the loop, so each row takes its own baseline. After
        // add, update and remove the basket stands at 3, and submit must then move it to 4 and
        // orders from 0 to 1.
        const qint64 basket = MarketOrderApi::basketRevision().value();
        const qint64 orders = MarketOrderApi::ordersRevision().value();

        // The refusal comes first and must leave the baseline untouched, which lets the success
        // check below reuse the same two numbers.
        answerEverything(QJsonObject{{"error", QJsonObject{{"message", "Listing unavailable"}}}}, 409);
        EXPECT_EQ(countersAfter(r.call), std::make_pair(basket, orders)) << "a refused call raised a counter";

        // This envelope suits submit, change, notify and detail. Calls that expect another shape
        // may throw, which `countersAfter` tolerates; their counters are still compared.
        answerEverything(QJsonObject{{"order", kOrder}});
        EXPECT_EQ(countersAfter(r.call), std::make_pair(basket + r.basket, orders + r.orders));
    }
}

// The server has already taken the order when it answers 200, so the counters must rise before the
// reply is read. Raising them after unwrapping would leave screens showing a basket that has been
// submitted.
TEST_F(MarketOrderApiTest, SubmitRaisesBothCountersEvenWhenTheReplyLacksTheOrder)
{
    answerEverything(QJsonObject{{"ok", true}});
    MarketOrderApi orders;
    EXPECT_THROW(runSync(orders.submit(QJsonObject{})), TypeException);
    // Absolute values work here because the counters start from zero in each app root.
    EXPECT_EQ(MarketOrderApi::basketRevision().value(), 1);
    EXPECT_EQ(MarketOrderApi::ordersRevision().value(), 1);
}

TEST_F(MarketOrderApiTest, SubmitTellsBasketListenersBeforeTheOrdersCounterMoves)
{
    answerEverything(QJsonObject{{"order", kOrder}});
    // Both listeners write to this list by reference, so it must outlive the submission, which
    // finishes within this test.
    QStringList heard;
    // A connection without a receiver object calls the lambda directly during the emit, so the
    // orders value read here is the one in force at that moment.
    QObject::connect(&MarketOrderApi::basketRevision(), &IntValueNotifier::changed, [&heard](qint64 value) {
        heard << QStringLiteral("basket %1, orders %2").arg(value).arg(MarketOrderApi::ordersRevision().value());
    });
    QObject::connect(&MarketOrderApi::ordersRevision(), &IntValueNotifier::changed,
                     [&heard](qint64 value) { heard << QStringLiteral("orders %1").arg(value); });
    MarketOrderApi orders;
    Pending<QJsonObject> submitting(orders.submit(QJsonObject{}));
    // Both listeners ran inside the operation, before its result reached the caller.
    ASSERT_TRUE(waitUntil([&] { return submitting.isDone(); }));
    // Comparing the whole list also proves that each counter signalled once; a repeated signal
    // would add an entry.
    EXPECT_EQ(heard, (QStringList{"basket 1, orders 0", "orders 1"}));
    EXPECT_EQ(submitting.get(), kOrder);
}

TEST_F(MarketOrderApiTest, CountersBelongToTheAppsRootNotToTheProcess)
{
    MarketOrderApi::basketRevision().setValue(5);
    {
        AppInstances fresh; // another root (another test, another run of the app) starts from zero
        EXPECT_EQ(MarketOrderApi::basketRevision().value(), 0);
        EXPECT_EQ(MarketOrderApi::ordersRevision().value(), 0);
    }
    // Leaving the block destroys the inner root, and the outer root's counter is found again with
    // its value intact.
    EXPECT_EQ(MarketOrderApi::basketRevision().value(), 5);
}

TEST_F(MarketOrderApiTest, RepliesThatTheOrderScreensCannotDrawFailAsUnexpected)
{
    const QJsonObject goodItem{{"listingId", "l1"}, {"price", 12.5}};
    const QJsonObject goodGroup{{"items", QJsonArray{goodItem}}, {"totals", QJsonObject{{"minimumSubtotal", 12.5}}}};
    struct Shape {
        const char *name;
        QJsonObject cart;
        bool fits;
    };
    // The rule behind the table: a missing key is accepted, but a key that is present must have
    // the right type at each level, down to a price inside an item.
    const QList<Shape> carts{
        {"empty basket", QJsonObject{}, true},
        {"a full group", QJsonObject{{"groups", QJsonArray{goodGroup}}}, true},
        {"a group without items or totals", QJsonObject{{"groups", QJsonArray{QJsonObject{}}}}, true},
        {"groups not a list", QJsonObject{{"groups", QJsonObject{}}}, false},
        {"a group not a map", QJsonObject{{"groups", QJsonArray{"g1"}}}, false},
        {"an item not a map", QJsonObject{{"groups", QJsonArray{QJsonObject{{"items", QJsonArray{1}}}}}}, false},
        {"a price as text",
         QJsonObject{{"groups", QJsonArray{QJsonObject{{"items", QJsonArray{QJsonObject{{"price", "12"}}}}}}}}, false},
        {"totals a list", QJsonObject{{"groups", QJsonArray{QJsonObject{{"totals", QJsonArray{}}}}}}, false},
        {"a subtotal as text",
         QJsonObject{{"groups", QJsonArray{QJsonObject{{"totals", QJsonObject{{"minimumSubtotal", "0"}}}}}}}, false},
    };
    for (const Shape &shape : carts) {
        SCOPED_TRACE(shape.name);
        if (shape.fits) {
            EXPECT_NO_THROW(requireBasketReply(shape.cart));
            continue;
        }
        // Caught by hand because the message matters as well as the type; `ADD_FAILURE` covers the
        // case where nothing is thrown.
        try {
            requireBasketReply(shape.cart);
            ADD_FAILURE() << "accepted";
        } catch (const AccommodationException &e) {
            EXPECT_EQ(e.message(), kUnexpectedResponseText);
        }
    }
    // Unlike the basket, an order record has a required key: `status` must be present and be text.
    // `items` and `totals` may be missing, but `totals` given as text is refused.
    EXPECT_NO_THROW(requireOrderRecord(QJsonObject{{"status", "ready"}, {"items", QJsonArray{goodItem}}}));
    EXPECT_THROW(requireOrderRecord(QJsonObject{{"status", 3}}), AccommodationException);
    EXPECT_THROW(requireOrderRecord(QJsonObject{}), AccommodationException);
    EXPECT_THROW(requireOrderRecord(QJsonObject{{"status", "ready"}, {"totals", "12"}}), AccommodationException);
}
