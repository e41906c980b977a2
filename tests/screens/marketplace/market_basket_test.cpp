/*
 * Drives the marketplace basket, its two toolbar badges and the order request page against a faked
 * backend, checking both what the widgets show and what is sent. The shared fixture registers
 * routes whose handlers read plain flags and JSON members when a request comes in, so a test
 * changes a member and then triggers the next load, change or submit. A held reply freezes the app
 * halfway through a request, and releasing it lets the test see the state before and after. Tests
 * wait on request counts and widget state, then settle so that a stray extra request would still
 * be counted. Pages live on the fixture's navigator, which is emptied at teardown.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QUuid>

#include "app/screens/marketplace/add_market_item_to_basket.h"
#include "app/screens/marketplace/market_basket_screen.h"
#include "app/screens/marketplace/market_order_screen.h"
#include "app/screens/marketplace/market_orders_screen.h"
#include "app/screens/marketplace/market_request_screen.h"
#include "app/screens/marketplace/service_appointment_screen.h"
#include "app/services/business/market_order_api.h"
#include "app/services/business/marketplace_api.h"
#include "app/utils/order_texts.h"
#include "app/widgets/current_location_button.h"
#include "app/widgets/form_field.h"
#include "app/widgets/market_basket_icon.h"
#include "app/widgets/market_orders_button.h"
#include "engine/app_lifecycle.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/snack_bar_host.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_geolocation.h"
#include "tests/support/qt_printers.h"
#include "tests/support/replaced_widgets.h"
#include "engine/async/detached.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

// Builds one basket line as the server would send it. The seller follows from the kind, so an item
// must go into the group of the same seller: "kudzai" for services, "tatenda" for the rest.
QJsonObject basketItem(const QString &id, const QString &kind, double price, const QString &pricing, QJsonValue quantity = 1,
                       bool available = true)
{
    QJsonObject item{{"listingId", id},  {"sellerId", kind == "service" ? "kudzai" : "tatenda"},
                     {"kind", kind},     {"title", QStringLiteral("Listing ") + id},
                     {"images", QJsonArray()}, {"price", price},
                     {"pricingType", pricing}, {"available", available}};
    // Passing QJsonValue::Undefined leaves the key out, which is how the count test gets an item
    // with no quantity at all.
    if (!quantity.isUndefined())
        item.insert("quantity", quantity);
    return item;
}

// The subtotal is fixed at 24.5 and is not summed from the items, so a screen that shows "USD
// 24.50" must have taken it from the totals. The fingerprint is "fp-" plus the seller, and the
// request tests expect it back unchanged.
QJsonObject basketGroup(const QString &seller, const QString &kind, const QJsonArray &items)
{
    return QJsonObject{{"sellerId", seller},
                       {"sellerUsername", seller + QStringLiteral("_shop")},
                       {"kind", kind},
                       {"fingerprint", QStringLiteral("fp-") + seller},
                       {"items", items},
                       {"totals", QJsonObject{{"minimumSubtotal", 24.5}}}};
}

// The quantities 1 and 99 add up to 100, the smallest count that the badge shows as "99+". Only
// the charger has a store name, so a card list with both items shows a single store label.
QJsonObject productGroup()
{
    QJsonObject charger = basketItem("charger", "product", 12.5, "fixed", 1);
    charger.insert("storeName", "Campus Mart");
    return basketGroup("tatenda", "product", QJsonArray{charger, basketItem("oil", "product", 4.2, "fixed", 99)});
}

// Two services without an explicit quantity argument, so each counts as one. Only the repair
// carries a note and a preferred time, which lets tests tell optional lines from the ones drawn
// for both items.
QJsonObject serviceGroup()
{
    QJsonObject repair = basketItem("repair", "service", 15, "from");
    repair.insert("serviceDelivery", "visit");
    repair.insert("note", "The fan is loud.");
    repair.insert("preferredAt", "2026-12-19T08:00:00.000Z");
    QJsonObject tutoring = basketItem("tutoring", "service", 8, "hourly");
    tutoring.insert("serviceDelivery", "online");
    return basketGroup("kudzai", "service", QJsonArray{repair, tutoring});
}

// The order the backend answers with. Apart from the id it is the same whatever was posted: a
// service request also gets a product order back, so tests read the id from it and check the rest
// in the request body.
QJsonObject basketSampleOrder(const QString &id)
{
    return QJsonObject{{"id", id},
                       {"version", 1},
                       {"kind", "product"},
                       {"status", "pending"},
                       {"sellerId", "tatenda"},
                       {"buyerId", "viewer-1"},
                       {"sellerUsername", "tatenda_shop"},
                       {"buyerUsername", "viewer"},
                       {"items", QJsonArray{basketItem("charger", "product", 12.5, "fixed", 1)}},
                       {"totals", QJsonObject{{"minimumSubtotal", 12.5}}},
                       {"finalAmount", QJsonValue(QJsonValue::Null)},
                       {"fulfilment", "collection"},
                       {"scheduledAt", QJsonValue(QJsonValue::Null)},
                       {"messagePending", false},
                       {"lastActorId", "viewer-1"},
                       {"createdAt", "2026-12-10T08:00:00.000Z"}};
}

// Returns null when there is no button at that index, so a test can use it to check that a button
// is absent. The search covers the object tree, hidden and disabled buttons included.
QAbstractButton *buttonNamed(const QWidget *root, const QString &name, int index = 0)
{
    const QList<QAbstractButton *> buttons = root->findChildren<QAbstractButton *>(name);
    return index < buttons.size() ? buttons.at(index) : nullptr;
}

// Collects the texts in the order findChildren meets the labels, which lets one comparison check
// the number of labels, their order and their wording. Hidden labels are collected too.
QStringList labelTexts(const QWidget *root, const QString &name)
{
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>(name))
        texts << label->text();
    return texts;
}

// Common ground of the badge, request and basket tests. The handlers capture the fixture and look
// at its flags per request, so a flag has to be set before the action that sends the request;
// changing it later does not alter a reply that is already held.
class BasketFixture : public BackendTest {
protected:
    void SetUp() override
    {
        // The base class goes first, because the session and the routes below are set on what it
        // provides.
        BackendTest::SetUp();
        storeSession(QStringLiteral("access-token-0123456789-abcdefghijkl"), QStringLiteral("refresh-1"));
        // The signed-in user has the same id as the buyer in the sample orders, so the viewer is
        // the one who placed them.
        backend->on("GET", "/auth/me", [](const RecordedRequest &) {
            return FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "viewer-1"}, {"username", "viewer"}}}});
        });
        // The failure flag is looked at before the hold flag, so a failing load is answered at
        // once even while holdCart is set. The body is copied from the cart member when the
        // handler runs.
        backend->on("GET", "/marketplace/cart", [this](const RecordedRequest &) {
            if (cartFails)
                return FakeReply::error(409, "CONFLICT", "The basket is resting.");
            FakeReply reply = FakeReply::json(cart);
            if (holdCart)
                reply.held();
            return reply;
        });
        backend->on("GET", "/marketplace/orders", FakeReply::json(QJsonObject{{"orders", QJsonArray()}}));
        // The last part of the path becomes the id of the order, so a request for
        // "/marketplace/orders/order-1" gets an order with the id "order-1".
        backend->on("GET", "/marketplace/orders/*", [](const RecordedRequest &request) {
            return FakeReply::json(QJsonObject{{"order", basketSampleOrder(request.path.section('/', -1))}});
        });
        // After the route of one order, which it outranks.
        backend->on("GET", "/marketplace/orders/pending-counts", [this](const RecordedRequest &) {
            if (countsFail)
                return FakeReply::error(500, "INTERNAL", "No counts.");
            return FakeReply::json(pending);
        });
        // A successful change answers with an empty object and leaves the cart member as it was.
        // The reload that follows therefore brings the old quantity again, which is why tests
        // check the body of the PUT and not the number drawn afterwards.
        backend->on("PUT", "/marketplace/cart/*", [this](const RecordedRequest &) {
            if (changeFails)
                return FakeReply::error(409, "CONFLICT", "That quantity is not in stock.");
            FakeReply reply = FakeReply::json(QJsonObject());
            if (holdChanges)
                reply.held();
            return reply;
        });
        backend->on("DELETE", "/marketplace/cart/*", FakeReply::json(QJsonObject()));
        backend->on("POST", "/marketplace/orders", [this](const RecordedRequest &) {
            if (submitFails)
                return FakeReply::error(409, "CONFLICT", "The shop is closed for the night.");
            // The number goes up only for accepted orders. After one refused attempt the retry
            // still gets "order-1", which the retry test relies on.
            FakeReply reply = FakeReply::json(QJsonObject{{"order", basketSampleOrder(QStringLiteral("order-%1").arg(++orderCount))}}, 201);
            if (holdSubmit)
                reply.held();
            return reply;
        });
        navigator.resize(1280, 900);
        navigator.show();
        // A blank page at the bottom of the stack, so the page under test lies above it and can be
        // closed like a pushed page.
        navigator.push(new QWidget);
        api = std::make_shared<MarketOrderApi>();
    }
    void TearDown() override
    {
        // Replies still held are let go before the pages are closed, so a test that stopped
        // halfway does not leave its requests waiting.
        backend->releaseAll();
        // Uses pop rather than maybePop, since a page that is busy sending may refuse the latter
        // and the loop would not end.
        while (navigator.canPop())
            navigator.pop();
        // Runs the deletions queued with deleteLater now, while the backend is still up, instead
        // of leaving the closed pages to a later event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BackendTest::TearDown();
    }

    // Waits until the backend has no open connection and no held reply, then turns the event loop
    // so the app can act on what came in. Do not call it while a reply is held on purpose: the
    // wait could not succeed and the expectation would fail.
    void settle()
    {
        EXPECT_TRUE(waitUntil([this] { return backend->openConnections() == 0 && backend->heldCount() == 0; }));
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Turns the event loop without waiting for the backend. This is the one to use while a reply
    // is held. The twenty turns let work that queues further work run through, each for at most 5
    // ms.
    void settleEvents()
    {
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Counts requests that reached the backend since the test began, failed and held ones
    // included. The number goes up before the reply is handled, so tests also wait for the widget
    // to stop loading.
    int cartLoads() const { return backend->count("GET", "/marketplace/cart"); }
    int countLoads() const { return backend->count("GET", "/marketplace/orders/pending-counts"); }

    // Reads the message of an error dialog if one is the top page, and gives an empty string
    // otherwise, so it can be polled until the dialog is there. The label's text is read as HTML
    // and turned into plain text, so markup and escapes do not disturb the comparison.
    QString errorDialogText() const
    {
        QWidget *top = navigator.topRoute();
        auto *label = top ? top->findChild<QLabel *>(QStringLiteral("appErrorMessage")) : nullptr;
        if (!label)
            return QString();
        QTextDocument document;
        document.setHtml(label->text());
        return document.toPlainText();
    }

    // What the next basket load returns: 100 pieces of products and 2 services unless a test
    // replaces it.
    QJsonObject cart{{"groups", QJsonArray{productGroup(), serviceGroup()}}};
    QJsonObject pending{{"buying", 0}, {"selling", 0}};
    bool cartFails = false;
    bool countsFail = false;
    // Holds replies to basket loads until the test releases them. Set it back to false before
    // releasing if the next load should go straight through.
    bool holdCart = false;
    bool changeFails = false;
    bool holdChanges = false;
    bool submitFails = false;
    bool holdSubmit = false;
    // How many orders the backend has accepted in this test; the next one gets the number after
    // it.
    int orderCount = 0;
    std::shared_ptr<MarketOrderApi> api;
    Navigator navigator;
};

// ---- The badges ----

using MarketBadgeTest = BasketFixture;

// Quantities are cut to whole numbers before they are added: 2.9 counts as 2 and a missing
// quantity as 1, which gives 3. The result stays between 0 and 1,000,000, and items of the other
// kind are left out.
TEST_F(MarketBadgeTest, TheBasketCountAddsWholeQuantitiesOfItsKindOnly)
{
    struct Case {
        const char *name;
        QJsonObject cart;
        QString kind;
        qint64 count;
    };
    const Case cases[] = {
        {"no groups", QJsonObject{}, "product", 0},
        {"products", QJsonObject{{"groups", QJsonArray{productGroup(), serviceGroup()}}}, "product", 100},
        {"services", QJsonObject{{"groups", QJsonArray{productGroup(), serviceGroup()}}}, "service", 2},
        {"fraction dropped, missing quantity is one",
         QJsonObject{{"groups", QJsonArray{basketGroup("s", "product", QJsonArray{basketItem("a", "product", 1, "fixed", 2.9),
                                                                                  basketItem("b", "product", 1, "fixed", QJsonValue::Undefined)})}}},
         "product", 3},
        {"held at a million",
         QJsonObject{{"groups", QJsonArray{basketGroup("s", "product", QJsonArray{basketItem("a", "product", 1, "fixed", 2'000'000)})}}},
         "product", 1'000'000},
        {"never below zero",
         QJsonObject{{"groups", QJsonArray{basketGroup("s", "product", QJsonArray{basketItem("a", "product", 1, "fixed", -5)})}}},
         "product", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MarketBasketIcon::basketCount(c.cart, c.kind), c.count) << c.name;

    // The label is blank at 0, exact up to 99 and "99+" from 100 on, so 99 and 100 are the two
    // sides of the limit.
    const QList<QPair<qint64, QString>> labels{{0, ""}, {1, "1"}, {99, "99"}, {100, "99+"}, {1'000'000, "99+"}};
    for (const auto &[count, label] : labels)
        EXPECT_EQ(MarketBadge::label(count), label) << count;

    // Reading a plain count differs from reading a quantity: here a missing value is 0 and not 1.
    // A number inside a string is not parsed, so "3" also gives 0.
    const QList<QPair<QJsonValue, qint64>> counts{{QJsonValue(2.7), 2}, {QJsonValue(2'000'000), 1'000'000}, {QJsonValue(-1), 0},
                                                 {QJsonValue(QJsonValue::Undefined), 0}, {QJsonValue("3"), 0}};
    for (const auto &[value, count] : counts)
        EXPECT_EQ(MarketBadge::count(value), count);
}

// While a load runs, further changes are only remembered. Three changes during the first load must
// lead to one second load, two in total, and not to four.
TEST_F(MarketBadgeTest, ABurstOfBasketChangesWhileLoadingCollapsesIntoOneMoreLoad)
{
    // Has to be set before the icon is built, because the icon loads the basket by itself on
    // construction.
    holdCart = true;
    MarketBasketIcon icon(api, "product");
    ASSERT_TRUE(backend->waitForRequests(1));
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // Each step writes a value different from the last, so each one counts as a change of the
    // revision.
    for (int i = 0; i < 3; ++i)
        MarketOrderApi::basketRevision().setValue(MarketOrderApi::basketRevision().value() + 1);
    settleEvents();
    EXPECT_EQ(cartLoads(), 1) << "one load at a time";
    // The hold is still on, so the first reply goes out and the follow-up load is caught in turn.
    // That makes the moment between the two loads visible.
    backend->release();
    ASSERT_TRUE(waitUntil([&] { return cartLoads() == 2 && backend->heldCount() == 1; }));
    // Taken from the first reply: 1 charger and 99 bottles of oil. The count is updated although a
    // second load is already under way.
    EXPECT_EQ(icon.count(), 100);
    // With the hold off, a third load would be answered at once and show up in the count after
    // settling.
    holdCart = false;
    backend->release();
    ASSERT_TRUE(waitUntil([&] { return !icon.isLoading(); }));
    settle();
    EXPECT_EQ(cartLoads(), 2) << "the burst made exactly one more load";
    EXPECT_TRUE(icon.isBadgeVisible());
    EXPECT_EQ(icon.badgeText(), "99+");
}

// An error must not be mistaken for an empty basket: the last known count stays until a load
// succeeds.
TEST_F(MarketBadgeTest, AFailedLoadKeepsTheBadge)
{
    cart = QJsonObject{{"groups", QJsonArray{basketGroup("s", "product", QJsonArray{basketItem("a", "product", 1, "fixed", 3)})}}};
    MarketBasketIcon icon(api, "product");
    ASSERT_TRUE(waitUntil([&] { return icon.count() == 3 && !icon.isLoading(); }));
    cartFails = true;
    MarketOrderApi::basketRevision().setValue(MarketOrderApi::basketRevision().value() + 1);
    // The refused request is counted as well, so two loads mean the reload really took place
    // before the badge is checked.
    ASSERT_TRUE(waitUntil([&] { return cartLoads() == 2 && !icon.isLoading(); }));
    settle();
    EXPECT_EQ(icon.count(), 3);
    EXPECT_EQ(icon.badgeText(), "3");

    // Coming back to the foreground loads at once.
    cartFails = false;
    // An empty basket makes the foreground load visible. Neither the revision nor the clock is
    // touched from here on, so the third load can only come from resuming.
    cart = QJsonObject{};
    AppLifecycle::shared().setState(AppLifecycle::State::Paused);
    AppLifecycle::shared().setState(AppLifecycle::State::Resumed);
    ASSERT_TRUE(waitUntil([&] { return cartLoads() == 3 && icon.count() == 0; }));
    EXPECT_FALSE(icon.isBadgeVisible());
}

// The tooltip names the list by kind and adds the sum of both counts when it is above zero. A
// missing kind and an unknown one both give the combined name.
TEST_F(MarketBadgeTest, TheOrdersButtonSumsItsCountsIntoBadgeAndTooltip)
{
    struct Case {
        std::optional<QString> kind;
        qint64 pending;
        const char *tooltip;
    };
    const Case cases[] = {
        {QString("service"), 0, "Service bookings"},
        {QString("product"), 0, "Orders"},
        {std::nullopt, 0, "Orders & bookings"},
        {QString("anything"), 3, "Orders & bookings (3 pending)"},
        {QString("product"), 1, "Orders (1 pending)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MarketOrdersButton::tooltipFor(c.kind, c.pending), c.tooltip);

    // Each figure is cleaned before they are summed: 2,000,000 is held at 1,000,000 and 0.9 is cut
    // to 0. The badge shortens the sum to "99+", while the tooltip spells it out in full.
    pending = QJsonObject{{"buying", 2'000'000}, {"selling", 0.9}};
    MarketOrdersButton button(api, QString("product"));
    ASSERT_TRUE(waitUntil([&] { return countLoads() == 1 && !button.isLoading(); }));
    settle();
    // The kind has to go along in the query, or the server could not count for this button's list
    // alone.
    EXPECT_EQ(backend->requestsTo("GET", "/marketplace/orders/pending-counts").first().queryValue("kind"), "product");
    EXPECT_EQ(button.buying(), 1'000'000);
    EXPECT_EQ(button.selling(), 0);
    EXPECT_EQ(button.badgeText(), "99+");
    EXPECT_EQ(button.toolTip(), "Orders (1000000 pending)");

    countsFail = true;
    // Raising the orders revision is what asks the button to load again; the timer plays no part
    // here, since the clock stands still.
    MarketOrderApi::ordersRevision().setValue(MarketOrderApi::ordersRevision().value() + 1);
    ASSERT_TRUE(waitUntil([&] { return countLoads() == 2 && !button.isLoading(); }));
    settle();
    EXPECT_EQ(button.buying(), 1'000'000) << "a failed load keeps the figures";
}

// Time passes only when the test advances the clock, so each step is exactly one poll interval and
// the request count tells whether the timer fetched.
TEST_F(MarketBadgeTest, TheTimerFetchesOnlyInFrontAndOnTheTopPage)
{
    auto *page = new QWidget;
    // The button is a child of the page, so it goes with the page and can tell whether that page
    // is on top.
    auto *button = new MarketOrdersButton(api, QString("service"), page);
    navigator.push(page);
    ASSERT_TRUE(waitUntil([&] { return countLoads() == 1 && !button->isLoading(); }));
    settle();

    clock->advance(MarketOrdersButton::kPollInterval);
    ASSERT_TRUE(waitUntil([&] { return countLoads() == 2 && !button->isLoading(); }));

    AppLifecycle::shared().setState(AppLifecycle::State::Paused);
    clock->advance(MarketOrdersButton::kPollInterval);
    // Settling first gives a wrongly sent request the time to arrive; checking at once could miss
    // it.
    settle();
    EXPECT_EQ(countLoads(), 2) << "in the background the timer fetches nothing";
    AppLifecycle::shared().setState(AppLifecycle::State::Resumed);
    ASSERT_TRUE(waitUntil([&] { return countLoads() == 3 && !button->isLoading(); })) << "the front fetches at once";

    navigator.push(new QWidget);
    // The button learns of the new page through the event loop, so the events have to run before
    // its state is read.
    settleEvents();
    EXPECT_FALSE(button->isOnTopPage());
    clock->advance(MarketOrdersButton::kPollInterval);
    settle();
    EXPECT_EQ(countLoads(), 3) << "a page over the button's page stops the polling";
    navigator.pop();
    settleEvents();
    clock->advance(MarketOrdersButton::kPollInterval);
    // Going back and one interval together make a single load, from 3 to 4.
    ASSERT_TRUE(waitUntil([&] { return countLoads() == 4; }));
    settle();

    // A button on no page at all polls too.
    MarketOrdersButton loose(api, QString("product"));
    // The fifth load is the first one of the loose button, made on construction. The clock has not
    // moved since, so the button on the page adds nothing to the count.
    ASSERT_TRUE(waitUntil([&] { return countLoads() == 5 && !loose.isLoading(); }));
    EXPECT_TRUE(loose.isOnTopPage());
}

// Pending sales lead to the selling list even with purchases waiting too, as with 3 and 4.
// Purchases alone lead to the buying list. With nothing pending it is the buying list without a
// status filter, so the user does not land on an empty page.
TEST_F(MarketBadgeTest, TheButtonOpensTheListItsCountsPointTo)
{
    struct Case {
        qint64 buying;
        qint64 selling;
        const char *mode;
        std::optional<QString> status;
    };
    const Case cases[] = {
        {2, 0, "buying", QString("pending")},
        {0, 1, "selling", QString("pending")},
        {3, 4, "selling", QString("pending")},
        {0, 0, "buying", std::nullopt},
    };
    for (const Case &c : cases) {
        const MarketOrdersButton::Target target = MarketOrdersButton::targetFor(c.buying, c.selling);
        EXPECT_EQ(target.mode, c.mode) << c.buying << "/" << c.selling;
        EXPECT_EQ(target.status, c.status) << c.buying << "/" << c.selling;
    }

    pending = QJsonObject{{"buying", 0}, {"selling", 1}};
    auto *page = new QWidget;
    auto *button = new MarketOrdersButton(api, QString("product"), page);
    navigator.push(page);
    ASSERT_TRUE(waitUntil([&] { return button->selling() == 1 && !button->isLoading(); }));
    button->click();
    MarketOrdersScreen *list = nullptr;
    // The assignment inside the condition is intended: the page is pushed a moment after the
    // click, so the wait polls the top page and keeps the pointer once its type fits.
    ASSERT_TRUE(waitUntil([&] { return (list = qobject_cast<MarketOrdersScreen *>(navigator.topRoute())) != nullptr; }));
    EXPECT_EQ(list->mode(), "selling");
    EXPECT_EQ(list->status(), QString("pending"));
    EXPECT_EQ(list->kind(), QString("product"));
    settle();
    // Taken after the list has settled, so requests made while it opened are not mixed up with the
    // one made on closing.
    const int before = countLoads();
    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return countLoads() == before + 1; })) << "closing the list reloads";
    settle();
}

// ---- The request page ----

class MarketRequestTest : public BasketFixture {
protected:
    // Opens a request page with a client id the test knows and keeps the outcome of the push. The
    // outcome is done once the page closes, so waiting for it is how a test learns that the
    // request went through.
    MarketRequestScreen *open(const QJsonObject &group, const QString &clientId = QStringLiteral("client-0001"))
    {
        screen = new MarketRequestScreen(api, group, clientId);
        // Drops the outcome of the page opened before, so a test that opens several pages cannot
        // read a stale one.
        result.reset();
        auto pushing = navigator.push(screen, QStringLiteral("MarketRequestScreen"));
        result = std::make_unique<Pending<QVariant>>(std::move(pushing));
        settleEvents();
        return screen;
    }
    // A negative index means the latest request; otherwise they count from the first, refused ones
    // included. At least one order must have been posted before the call.
    QJsonObject sentBody(int index = -1) const
    {
        const QList<RecordedRequest> sent = backend->requestsTo("POST", "/marketplace/orders");
        return sent.at(index < 0 ? sent.size() - 1 : index).json().toObject();
    }

    // Points at the page opened last. It must not be used once that page has closed, which a
    // successful send does by itself.
    MarketRequestScreen *screen = nullptr;
    std::unique_ptr<Pending<QVariant>> result;
};

// Bodies are compared as whole objects, so a key too many fails just like a missing one. That is
// what proves a collection carries no delivery location.
TEST_F(MarketRequestTest, RequestBodiesOfAServiceACollectionAndADelivery)
{
    // A service is always arranged, with no choice and no delivery section.
    open(serviceGroup(), "client-service");
    EXPECT_TRUE(screen->isService());
    EXPECT_EQ(screen->arrangementBox(), nullptr);
    EXPECT_EQ(screen->deliverySection(), nullptr);
    // The message is trimmed, and a blank one is still sent as an empty note instead of being left
    // out.
    screen->messageEdit()->setPlainText("   ");
    screen->sendButton()->click();
    ASSERT_TRUE(result->waitDone());
    EXPECT_EQ(sentBody(), QJsonObject({{"clientId", "client-service"},
                                       {"sellerId", "kudzai"},
                                       {"kind", "service"},
                                       {"fingerprint", "fp-kudzai"},
                                       {"fulfilment", "arrange"},
                                       {"note", ""}}));
    EXPECT_EQ(result->get().toJsonObject().value("id"), "order-1") << "the page closes with the order";

    // A product: the delivery inputs stay while the buyer switches, and leave the request for collection.
    open(productGroup(), "client-product");
    ASSERT_NE(screen->arrangementBox(), nullptr);
    EXPECT_EQ(screen->fulfilment(), "collection");
    EXPECT_TRUE(screen->deliverySection()->isHidden());
    // Index 0 of the box is collection and index 1 is delivery.
    screen->arrangementBox()->setCurrentIndex(1);
    EXPECT_EQ(screen->fulfilment(), "delivery");
    EXPECT_FALSE(screen->deliverySection()->isHidden());
    screen->addressEdit()->setPlainText("  Block C, Room 14  ");
    screen->directionsEdit()->setPlainText(" Opposite the library ");
    screen->setDeliveryPoint(LatLng{-17.78321, 31.05274});
    screen->messageEdit()->setPlainText("\n Ring twice. ");
    screen->arrangementBox()->setCurrentIndex(0);
    // Reads the body without sending it, so the same page can be switched back to delivery
    // afterwards with its inputs still filled in.
    EXPECT_EQ(screen->requestBody(), QJsonObject({{"clientId", "client-product"},
                                                  {"sellerId", "tatenda"},
                                                  {"kind", "product"},
                                                  {"fingerprint", "fp-tatenda"},
                                                  {"fulfilment", "collection"},
                                                  {"note", "Ring twice."}}));
    screen->arrangementBox()->setCurrentIndex(1);
    // The field keeps what was typed, outer spaces included; trimming is done only for the body.
    EXPECT_EQ(screen->addressEdit()->toPlainText(), "  Block C, Room 14  ");
    ASSERT_TRUE(screen->deliveryPoint().has_value());
    screen->sendButton()->click();
    ASSERT_TRUE(result->waitDone());
    EXPECT_EQ(sentBody(), QJsonObject({{"clientId", "client-product"},
                                       {"sellerId", "tatenda"},
                                       {"kind", "product"},
                                       {"fingerprint", "fp-tatenda"},
                                       {"fulfilment", "delivery"},
                                       {"deliveryLocation", QJsonObject{{"address", "Block C, Room 14"},
                                                                        {"directions", "Opposite the library"},
                                                                        {"latitude", -17.78321},
                                                                        {"longitude", 31.05274}}},
                                       {"note", "Ring twice."}}));
    // The pin text has five decimals whatever the input, so 51.5 becomes 51.50000.
    EXPECT_EQ(MarketRequestScreen::pinText(LatLng{51.5, -0.12}), "Pin added: 51.50000, -0.12000");
}

// Both delivery errors must show at once and hold the request back. The second half covers the
// time in which the position is being looked up.
TEST_F(MarketRequestTest, DeliveryNeedsAnAddressAndAPin)
{
    open(productGroup());
    screen->chooseFulfilment("delivery");
    // Trimmed, this leaves two characters, which is too short. The "abc" used further down is
    // accepted, so the limit lies at three and outer spaces do not help to reach it.
    screen->addressEdit()->setPlainText("  ab  ");
    screen->sendButton()->click();
    settle();
    EXPECT_EQ(backend->count("POST", "/marketplace/orders"), 0);
    EXPECT_EQ(screen->addressField()->errorText(), MarketRequestScreen::kAddressError);
    EXPECT_EQ(screen->pinField()->errorText(), MarketRequestScreen::kPinError);
    EXPECT_EQ(MarketRequestScreen::kPinError, "Choose a delivery location on the map or use your current location");
    EXPECT_EQ(screen->mapButton()->text(), "Choose on map");

    screen->addressEdit()->setPlainText("abc");
    screen->setDeliveryPoint(LatLng{51.5, -0.12});
    EXPECT_EQ(screen->pinField()->errorText(), std::nullopt);
    EXPECT_EQ(screen->pinLabel()->text(), "Pin added: 51.50000, -0.12000");
    EXPECT_EQ(screen->mapButton()->text(), "Change map pin");
    EXPECT_EQ(screen->removePinButton()->toolTip(), "Remove delivery pin");
    screen->removePinButton()->click();
    EXPECT_FALSE(screen->deliveryPoint().has_value());
    EXPECT_EQ(screen->pinField()->errorText(), MarketRequestScreen::kPinError) << "the pin field validates as it changes";

    // While the current position is looked up nothing can be sent or moved.
    auto geolocation = std::make_shared<FakeGeolocation>();
    geolocation->holdPositions = true;
    geolocation->position = {-17.78, 31.05};
    // The fake has to be in the registry before the button is pressed, so the lookup reaches it
    // and waits there.
    PluginRegistry::instance().provide<Geolocation>(geolocation);
    // A pin unlike the position that will be found. It gives the page something to remove, and the
    // check after the release shows that the lookup replaced it.
    screen->setDeliveryPoint(LatLng{1, 2});
    screen->locationButton()->click();
    ASSERT_TRUE(waitUntil([&] { return geolocation->heldCount() == 1; }));
    EXPECT_TRUE(screen->isLocating());
    EXPECT_FALSE(screen->sendButton()->isEnabled());
    EXPECT_FALSE(screen->mapButton()->isEnabled());
    EXPECT_FALSE(screen->removePinButton()->isEnabled());
    // Calls the method directly, past the disabled button, to show that the page itself refuses to
    // send while locating.
    runSync(screen->send());
    EXPECT_EQ(backend->count("POST", "/marketplace/orders"), 0);
    geolocation->releasePosition();
    ASSERT_TRUE(waitUntil([&] { return !screen->isLocating(); }));
    EXPECT_EQ(screen->deliveryPoint(), (LatLng{-17.78, 31.05}));
    EXPECT_TRUE(screen->sendButton()->isEnabled());
    EXPECT_TRUE(screen->mapButton()->isEnabled());
    // Address and pin are now both valid, so the same call goes through. A count of exactly one
    // also shows that the refused call was not queued up for later.
    runSync(screen->send());
    EXPECT_EQ(backend->count("POST", "/marketplace/orders"), 1);
}

// The client id marks repeated attempts as one order, so a retry has to carry the id of the failed
// one. The page must also stay open while a reply is awaited, or the buyer would lose sight of the
// outcome.
TEST_F(MarketRequestTest, AFailedSendKeepsTheInputsAndTheClientIdAndSendingHoldsThePage)
{
    submitFails = true;
    open(productGroup(), "client-retry");
    screen->messageEdit()->setPlainText("Two please");
    screen->sendButton()->click();
    // The request is counted when it arrives, before the page has handled the refusal, so both
    // conditions are needed.
    ASSERT_TRUE(waitUntil([&] { return backend->count("POST", "/marketplace/orders") == 1 && !screen->isSending(); }));
    // Only the start is compared, as the page may add more after the server's message.
    EXPECT_TRUE(screen->errorLabel()->text().startsWith("The shop is closed for the night.")) << screen->errorLabel()->text().toStdString();
    EXPECT_FALSE(screen->errorLabel()->isHidden());
    EXPECT_TRUE(screen->sendButton()->isEnabled());
    EXPECT_EQ(screen->messageEdit()->toPlainText(), "Two please");
    EXPECT_FALSE(result->isDone());

    submitFails = false;
    holdSubmit = true;
    screen->sendButton()->click();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(screen->isSending());
    EXPECT_TRUE(screen->errorLabel()->isHidden());
    EXPECT_EQ(screen->sendButton()->text(), QString::fromUtf8("Sending\u2026"));
    EXPECT_FALSE(screen->sendButton()->isEnabled());
    EXPECT_FALSE(screen->messageEdit()->isEnabled());
    EXPECT_FALSE(screen->arrangementBox()->isEnabled());
    // Asks the page whether it may close, as a back action does, and the page refuses. A plain pop
    // would not ask.
    EXPECT_FALSE(runSync(navigator.maybePop())) << "while sending the page stays";
    EXPECT_EQ(navigator.topRoute(), screen);
    // Index 0 is the refused attempt and index 1 the one being held.
    EXPECT_EQ(sentBody(0).value("clientId"), "client-retry");
    EXPECT_EQ(sentBody(1).value("clientId"), "client-retry");
    backend->release();
    ASSERT_TRUE(result->waitDone());
    // Still the first number, because the refused attempt did not raise the order count.
    EXPECT_EQ(result->get().toJsonObject().value("id"), "order-1");
}

// The theme is set before each page is built. Delivery is chosen and filled in so the pictures
// include the address and the pin, and the pages are closed without sending.
TEST_F(MarketRequestTest, ScreenshotsLightAndDark)
{
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        open(productGroup());
        screen->chooseFulfilment("delivery");
        screen->addressEdit()->setPlainText("Block C, Room 14, Manfred Hodson Hall");
        screen->setDeliveryPoint(LatLng{-17.78321, 31.05274});
        for (const int width : {1280, 700})
            EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("market_request_%1-%2").arg(width).arg(QLatin1String(theme)),
                                        QSize(width, 1400))
                             .isEmpty());
        navigator.pop();
        settleEvents();
        open(serviceGroup());
        EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("market_request_service_700-%1").arg(QLatin1String(theme)), QSize(700, 1000))
                         .isEmpty());
        navigator.pop();
        settleEvents();
    }
}

// ---- The basket ----

class MarketBasketScreenTest : public BasketFixture {
protected:
    // Returns once the first load is over, whether it succeeded or failed, so failure tests can
    // use it too. With holdCart set it would wait in vain; the test of the loading state builds
    // its screen by hand for that reason.
    MarketBasketScreen *open(const QString &kind)
    {
        screen = new MarketBasketScreen(api, kind);
        navigator.push(screen, QStringLiteral("MarketBasketScreen"));
        EXPECT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
        settle();
        return screen;
    }

    MarketBasketScreen *screen = nullptr;
};

// Checks the two line builders on their own first and then what the cards show for each kind.
TEST_F(MarketBasketScreenTest, CardTexts)
{
    struct Case {
        QJsonObject item;
        const char *price;
        const char *delivery;
    };
    QJsonObject mobile = basketItem("m", "service", 4, "fixed");
    mobile.insert("serviceDelivery", "mobile");
    QJsonObject online = basketItem("o", "service", 8, "hourly");
    online.insert("serviceDelivery", "online");
    // Being unavailable outranks the price, and an item with no "available" key counts as
    // unavailable. An unknown pricing type falls back to the plain price. A service with no
    // delivery type reads as a visit to the provider, while a product has no such line.
    const Case cases[] = {
        {basketItem("a", "product", 12.5, "fixed"), "USD 12.50", ""},
        {basketItem("b", "service", 15, "from"), "From USD 15.00", "Visit the provider"},
        {online, "USD 8.00 / hour; duration to confirm", "Online service"},
        {mobile, "USD 4.00", "Provider travels to you"},
        {basketItem("q", "service", 0, "quote"), "Request a quote", "Visit the provider"},
        {basketItem("x", "product", 3, "odd"), "USD 3.00", ""},
        {basketItem("u", "product", 3, "fixed", 1, false), "Unavailable \u2014 remove before requesting", ""},
        {QJsonObject{{"kind", "product"}, {"price", 1}}, "Unavailable \u2014 remove before requesting", ""},
    };
    for (const Case &c : cases) {
        // The expected texts hold a dash outside ASCII, so they are read as UTF-8 before the
        // comparison.
        EXPECT_EQ(MarketBasketScreen::priceLine(c.item), QString::fromUtf8(c.price));
        EXPECT_EQ(MarketBasketScreen::deliveryLine(c.item), QString::fromUtf8(c.delivery));
    }

    open("service");
    EXPECT_EQ(labelTexts(screen, "basketSeller"), QStringList{"@kudzai_shop"});
    EXPECT_EQ(labelTexts(screen, "basketItemPrice"), QStringList({"From USD 15.00", "USD 8.00 / hour; duration to confirm"}));
    EXPECT_EQ(labelTexts(screen, "basketItemNote"), QStringList{"The fan is loud."});
    // One line only, as the tutoring item has no preferred time. The time is formatted with the
    // app's own helper, so this checks the label and the item it belongs to, not the date format.
    EXPECT_EQ(labelTexts(screen, "basketItemPreferred"),
              QStringList{QStringLiteral("Preferred: ") + orderPreferredTime(QJsonValue("2026-12-19T08:00:00.000Z"))});
    EXPECT_EQ(labelTexts(screen, "basketItemDelivery"), QStringList({"Visit the provider", "Online service"}));
    EXPECT_EQ(buttonNamed(screen, "basketNotes")->accessibleName(), "Details & preferred time");
    // Qt draws "&&" in a button text as one ampersand; a single one would be taken as the mark of
    // a shortcut key. The accessible name is not read that way and keeps the single one.
    EXPECT_EQ(buttonNamed(screen, "basketNotes")->text(), "Details && preferred time") << "no mnemonic";
    EXPECT_EQ(buttonNamed(screen, "basketRequest")->text(), "Request booking");
    EXPECT_TRUE(screen->findChildren<QAbstractButton *>("basketIncrease").isEmpty()) << "services have no quantity";
    // Comes from the group's totals: the two prices alone would give 15 + 8 = 23.
    EXPECT_EQ(labelTexts(screen, "basketEstimate"), QStringList{"Subtotal: USD 24.50"});
    navigator.pop();

    open("product");
    EXPECT_EQ(labelTexts(screen, "basketItemStore"), QStringList{"Campus Mart"});
    EXPECT_EQ(labelTexts(screen, "basketQuantity"), QStringList({"1", "99"}));
    EXPECT_EQ(buttonNamed(screen, "basketNotes")->text(), "Add notes");
    EXPECT_EQ(buttonNamed(screen, "basketRequest")->text(), "Request order");
    EXPECT_EQ(labelTexts(screen, "basketGroupLine"), QStringList{"Stock, delivery availability and fees are confirmed by the seller."});
    navigator.pop();

    // Only the other kind in the basket: the empty text of this one.
    cart = QJsonObject{{"groups", QJsonArray{serviceGroup()}}};
    open("product");
    EXPECT_EQ(labelTexts(screen, "basketEmpty"), QStringList{MarketBasketScreen::kProductEmptyText});
    EXPECT_TRUE(screen->findChildren<QWidget *>("basketGroup").isEmpty());
}

// The three items cover the lower limit, the upper limit and an unavailable item. Their order in
// the array is the order of the states in the lists below.
TEST_F(MarketBasketScreenTest, ControlsFollowBusyQuantityAndAvailability)
{
    QJsonArray items{basketItem("one", "product", 1, "fixed", 1), basketItem("many", "product", 1, "fixed", 99),
                     basketItem("gone", "product", 1, "fixed", 2, false)};
    cart = QJsonObject{{"groups", QJsonArray{basketGroup("tatenda", "product", items)}}};
    open("product");
    // Gives one state per card, or per group for the request button, so a whole row of controls is
    // compared at once.
    const auto enabled = [&](const char *name) {
        QList<bool> states;
        for (const QAbstractButton *button : screen->findChildren<QAbstractButton *>(name))
            states << button->isEnabled();
        return states;
    };
    // Minus is off at a quantity of 1, since taking the item out is left to the remove button.
    EXPECT_EQ(enabled("basketDecrease"), QList<bool>({false, true, true}));
    // Plus is off at 99, the most the basket takes. Availability does not matter here: the
    // unavailable item with 2 pieces can still go up.
    EXPECT_EQ(enabled("basketIncrease"), QList<bool>({true, false, true}));
    EXPECT_EQ(enabled("basketRemove"), QList<bool>({true, true, true})) << "an unavailable item can be removed";
    EXPECT_EQ(enabled("basketRequest"), QList<bool>({false})) << "an unavailable item holds the request";

    holdChanges = true;
    buttonNamed(screen, "basketIncrease")->click();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(screen->isBusy());
    // One change in flight locks the controls of all three cards, not just those of the card that
    // was pressed.
    EXPECT_EQ(enabled("basketIncrease"), QList<bool>({false, false, false}));
    EXPECT_EQ(enabled("basketRemove"), QList<bool>({false, false, false}));
    EXPECT_EQ(enabled("basketNotes"), QList<bool>({false, false, false}));
    // A tap while busy does nothing.
    runSync(screen->increase(items.at(2).toObject()));
    runSync(screen->remove(items.at(2).toObject()));
    EXPECT_EQ(backend->count("PUT", "/marketplace/cart/gone") + backend->count("DELETE", "/marketplace/cart/gone"), 0);
    holdChanges = false;
    // Read while the change is still held, so the reload it causes is the one load more.
    const int loads = cartLoads();
    backend->release();
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
    settle();
    // The request carries the new quantity and not the step: 1 becomes 2, and below 99 becomes 98.
    EXPECT_EQ(backend->requestsTo("PUT", "/marketplace/cart/one").first().json(), QJsonValue(QJsonObject{{"quantity", 2}}));
    EXPECT_EQ(cartLoads(), loads + 1) << "a change reloads";

    // Minus and remove.
    runSync(screen->decrease(items.at(1).toObject()));
    EXPECT_EQ(backend->requestsTo("PUT", "/marketplace/cart/many").first().json(), QJsonValue(QJsonObject{{"quantity", 98}}));
    runSync(screen->remove(items.at(2).toObject()));
    // Removing is a DELETE of the listing, not a PUT with a quantity of zero.
    EXPECT_EQ(backend->count("DELETE", "/marketplace/cart/gone"), 1);

    // A failed change shows the error and keeps the basket.
    changeFails = true;
    const int before = cartLoads();
    runSync(screen->increase(items.at(0).toObject()));
    ASSERT_TRUE(waitUntil([&] { return errorDialogText().contains("That quantity is not in stock."); }));
    EXPECT_FALSE(screen->isBusy());
    settle();
    // A refused change does not reload, so the basket stays as it was drawn.
    EXPECT_EQ(cartLoads(), before);
}

// The stock lowers the limit of the plus button. 1 of 1 and 3 of 3 are at the limit, 2 of 3 has
// room for one more, and an item without a stock figure is held back by the general limit only.
TEST_F(MarketBasketScreenTest, ThePlusStopsAtTheStock)
{
    const auto withStock = [](QJsonObject item, qint64 stock) {
        item.insert("stockQuantity", stock);
        return item;
    };
    QJsonArray items{withStock(basketItem("last", "product", 1, "fixed", 1), 1),
                     withStock(basketItem("all", "product", 1, "fixed", 3), 3),
                     withStock(basketItem("some", "product", 1, "fixed", 2), 3),
                     basketItem("untold", "product", 1, "fixed", 5)};
    cart = QJsonObject{{"groups", QJsonArray{basketGroup("tatenda", "product", items)}}};
    open("product");
    QList<bool> states;
    for (const QAbstractButton *button : screen->findChildren<QAbstractButton *>("basketIncrease"))
        states << button->isEnabled();
    EXPECT_EQ(states, QList<bool>({false, false, true, true}));

    // Called past the disabled button, so the limit is shown to hold in the method as well.
    runSync(screen->increase(items.at(1).toObject()));
    EXPECT_EQ(backend->count("PUT", "/marketplace/cart/all"), 0) << "a quantity went past the stock";
    runSync(screen->increase(items.at(2).toObject()));
    EXPECT_EQ(backend->requestsTo("PUT", "/marketplace/cart/some").first().json(), QJsonValue(QJsonObject{{"quantity", 3}}));
}

// After a failure the error and its retry button stay in place until the new reply is there, so
// the page does not jump while the user waits.
TEST_F(MarketBasketScreenTest, ALoadFailureShowsRetryAndKeepsItUntilTheReply)
{
    cartFails = true;
    open("product");
    ASSERT_TRUE(screen->error().has_value());
    EXPECT_TRUE(screen->error()->startsWith("The basket is resting.")) << screen->error()->toStdString();
    ASSERT_NE(buttonNamed(screen, "basketRetry"), nullptr);
    cartFails = false;
    holdCart = true;
    buttonNamed(screen, "basketRetry")->click();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // Loading stands for the first load only, the one with a placeholder. The retry runs without
    // raising it, which is why the test waits for the held reply instead.
    EXPECT_FALSE(screen->isLoading()) << "a reload does not bring the placeholder back";
    EXPECT_NE(buttonNamed(screen, "basketRetry"), nullptr);
    holdCart = false;
    backend->release();
    ASSERT_TRUE(waitUntil([&] { return !screen->error(); }));
    settleEvents();
    // The cart holds a product group and a service group, and this screen draws just the one of
    // its own kind.
    EXPECT_EQ(screen->findChildren<QWidget *>("basketGroup").size(), 1);
}

// What the basket shows while it loads and when it cannot be read, in both themes.
TEST_F(MarketBasketScreenTest, LoadingAndFailureScreenshots)
{
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        holdCart = true;
        cartFails = false;
        // Built here instead of through open(), which waits for the load to end and so could not
        // catch the placeholder.
        screen = new MarketBasketScreen(api, "product");
        navigator.push(screen, QStringLiteral("MarketBasketScreen"));
        ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
        EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("market_basket_loading-%1").arg(QLatin1String(theme)), QSize(700, 900))
                         .isEmpty());
        // Cleared before the release, so a load started by the reply would not be held in its turn
        // and block the settling.
        holdCart = false;
        backend->releaseAll();
        settle();
        navigator.pop();
        cartFails = true;
        open("product");
        ASSERT_TRUE(screen->error().has_value());
        EXPECT_TRUE(buttonNamed(screen, "basketRetry")->isVisibleTo(screen));
        EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("market_basket_failure-%1").arg(QLatin1String(theme)), QSize(700, 900))
                         .isEmpty());
        navigator.pop();
    }
}

// The dialog works on a copy until it is saved. A service sends its note and time together, a
// product only its note, and closing in another way sends nothing.
TEST_F(MarketBasketScreenTest, TheNotesDialogSendsWhatWasSavedOnly)
{
    backend->on("GET", "/marketplace/availability/*/slots",
                FakeReply::json(QJsonObject{{"enabled", true}, {"durationMinutes", 60}, {"slots", QJsonArray{"2026-12-20T08:00:00.000Z"}}}));
    const QJsonObject product = productGroup().value("items").toArray().at(0).toObject();
    const QJsonObject service = serviceGroup().value("items").toArray().at(0).toObject();
    open("service");

    // Starts the edit without waiting for it, since it ends only when the dialog closes. Returns
    // the running edit and the dialog, so a test can work on one and then wait for the other.
    const auto openDialog = [&](const QJsonObject &item) {
        auto editing = std::make_shared<Pending<void>>(screen->editNotes(item));
        QWidget *dialog = nullptr;
        // EXPECT is used here because the ASSERT macros return without a value and so cannot stand
        // in a lambda that returns one.
        EXPECT_TRUE(waitUntil([&] { return (dialog = navigator.topRoute()) && dialog->objectName() == "basketNotesDialog"; }));
        return std::make_pair(editing, dialog);
    };

    // A service: a chosen slot and the trimmed text.
    {
        auto [editing, dialog] = openDialog(service);
        EXPECT_EQ(labelTexts(dialog, "basketNotesTitle"), QStringList{"Service details"});
        dialog->findChild<QPlainTextEdit *>("basketNotesText")->setPlainText("  Replace the fan  ");
        buttonNamed(dialog, "basketNotesChoose")->click();
        ServiceAppointmentScreen *chooser = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (chooser = qobject_cast<ServiceAppointmentScreen *>(navigator.topRoute())) != nullptr; }));
        // Written with an offset of two hours, this is the same moment as the offered slot at
        // 08:00 UTC. The dialog and the request must both carry the UTC form, so times are
        // compared as moments and not as text.
        chooser->chooseSlot("2026-12-20T10:00:00+02:00");
        ASSERT_TRUE(waitUntil([&] {
            return labelTexts(dialog, "basketNotesPreferred") == QStringList{orderPreferredTime(QJsonValue("2026-12-20T08:00:00.000Z"))};
        }));
        EXPECT_EQ(navigator.topRoute(), dialog);
        buttonNamed(dialog, "basketNotesSave")->click();
        ASSERT_TRUE(editing->waitDone());
        EXPECT_EQ(backend->requestsTo("PUT", "/marketplace/cart/repair").last().json().toObject(),
                  QJsonObject({{"note", "Replace the fan"}, {"preferredAt", "2026-12-20T08:00:00.000Z"}}));
    }
    // A service whose time was cleared.
    {
        auto [editing, dialog] = openDialog(service);
        EXPECT_FALSE(buttonNamed(dialog, "basketNotesClear")->isHidden());
        buttonNamed(dialog, "basketNotesClear")->click();
        EXPECT_TRUE(buttonNamed(dialog, "basketNotesClear")->isHidden());
        EXPECT_EQ(labelTexts(dialog, "basketNotesPreferred"), QStringList{"No preferred time"});
        buttonNamed(dialog, "basketNotesSave")->click();
        ASSERT_TRUE(editing->waitDone());
        // A cleared time is sent as an explicit null; leaving the key out would not tell the
        // server to drop the stored time. The note is the original one, because the dialog was
        // opened on the same unchanged item.
        EXPECT_EQ(backend->requestsTo("PUT", "/marketplace/cart/repair").last().json().toObject(),
                  QJsonObject({{"note", "The fan is loud."}, {"preferredAt", QJsonValue(QJsonValue::Null)}}));
    }
    // A product never sends a time.
    {
        auto [editing, dialog] = openDialog(product);
        EXPECT_EQ(labelTexts(dialog, "basketNotesTitle"), QStringList{"Item notes"});
        EXPECT_EQ(buttonNamed(dialog, "basketNotesChoose"), nullptr);
        dialog->findChild<QPlainTextEdit *>("basketNotesText")->setPlainText(" Blue, please ");
        buttonNamed(dialog, "basketNotesSave")->click();
        ASSERT_TRUE(editing->waitDone());
        // The whole body is compared, so this also shows that there is no time key, not even a
        // null one.
        EXPECT_EQ(backend->requestsTo("PUT", "/marketplace/cart/charger").last().json().toObject(),
                  QJsonObject({{"note", "Blue, please"}}));
    }
    // "Cancel" and a tap outside send nothing.
    const int puts = backend->count("PUT", "/marketplace/cart/charger");
    {
        auto [editing, dialog] = openDialog(product);
        dialog->findChild<QPlainTextEdit *>("basketNotesText")->setPlainText("Never mind");
        buttonNamed(dialog, "basketNotesCancel")->click();
        ASSERT_TRUE(editing->waitDone());
    }
    {
        auto [editing, dialog] = openDialog(product);
        // Closes the dialog from outside with no result, as a tap beside it would.
        navigator.pop();
        ASSERT_TRUE(editing->waitDone());
    }
    // Lets a request that should not have been sent arrive before the count is compared.
    settle();
    EXPECT_EQ(backend->count("PUT", "/marketplace/cart/charger"), puts);
}

// The basket keeps one client id per seller and kind. It outlives a failed send and the closing of
// the request page, and is dropped once an order comes back, so the next request counts as a new
// order.
TEST_F(MarketBasketScreenTest, TheClientIdStaysUntilAnOrderComesBack)
{
    open("product");
    // Opens the request page the way a buyer does and returns it, or null if no usable button
    // turned up. Callers check for null before they go on.
    const auto requestPage = [&] {
        // The button of the basket as drawn now: a reload replaces the card, and the replaced
        // one (drawn while busy) waits for deletion, disabled.
        QAbstractButton *send = nullptr;
        // Polls because the reload after a change or a closed page redraws the cards, and the
        // button becomes usable only then.
        EXPECT_TRUE(waitUntil([&] {
            for (QAbstractButton *button : screen->findChildren<QAbstractButton *>("basketRequest"))
                if (!isReplaced(screen, button) && button->isEnabled())
                    send = button;
            return send != nullptr;
        }));
        if (!send)
            return static_cast<MarketRequestScreen *>(nullptr);
        send->click();
        MarketRequestScreen *page = nullptr;
        EXPECT_TRUE(waitUntil([&] { return (page = qobject_cast<MarketRequestScreen *>(navigator.topRoute())) != nullptr; }));
        settleEvents();
        return page;
    };
    MarketRequestScreen *page = requestPage();
    ASSERT_NE(page, nullptr);
    // The basket stays busy for as long as the request page lies above it, so nothing can change
    // the items being requested.
    EXPECT_TRUE(screen->isBusy());
    const QString first = page->clientId();
    EXPECT_FALSE(QUuid::fromString(first).isNull());
    // A random UUID, so two requests do not end up with the same id by counting or by time.
    EXPECT_EQ(QUuid::fromString(first).version(), QUuid::Random);
    EXPECT_EQ(screen->clientIdFor("tatenda", "product"), first);

    // A failed send, then back to the basket, then again: the same id.
    submitFails = true;
    // Waits for the send to finish with its refusal, so the page is idle again and lets itself be
    // closed below.
    runSync(page->send());
    EXPECT_TRUE(page->error().has_value());
    const int loads = cartLoads();
    ASSERT_TRUE(runSync(navigator.maybePop()));
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
    EXPECT_EQ(cartLoads(), loads + 1) << "going back reloads";
    page = requestPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->clientId(), first);

    // Success: the order opens, and the next request has a new id.
    submitFails = false;
    runSync(page->send());
    MarketOrderScreen *order = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (order = qobject_cast<MarketOrderScreen *>(navigator.topRoute())) != nullptr; }));
    // The id is forgotten as soon as the order is there, even before the order page is closed.
    EXPECT_EQ(screen->clientIdFor("tatenda", "product"), std::nullopt);
    for (const RecordedRequest &sent : backend->requestsTo("POST", "/marketplace/orders"))
        EXPECT_EQ(sent.json().toObject().value("clientId"), first) << "both attempts carry one id";
    settle();
    navigator.pop();
    // The basket is busy until the order page has closed and the reload is done; only then is
    // there a fresh button to press.
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
    page = requestPage();
    ASSERT_NE(page, nullptr);
    EXPECT_NE(page->clientId(), first);
    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy(); }));
    settle();
}

// The bar leaves 32 pixels of the window free and is at most 420 wide: 400 gives 368, 451 gives
// 419, and from 452 on it stays at 420.
TEST_F(MarketBasketScreenTest, TheConfirmationSnackBarWidth)
{
    EXPECT_EQ(addedToBasketWidth(400), 368);
    EXPECT_EQ(addedToBasketWidth(451), 419);
    EXPECT_EQ(addedToBasketWidth(452), 420);
    EXPECT_EQ(addedToBasketWidth(1280), 420);

    backend->on("POST", "/marketplace/cart/*", FakeReply::json(QJsonObject{{"quantity", 1}}));
    // Shares the client of the order API, so both send through the same connection set-up and
    // session.
    auto marketplace = std::make_shared<MarketplaceApi>(api->client());
    // One width below the limit and one exactly at it, each paired with a category, so the same
    // run also covers which basket the action opens.
    for (const auto &[width, category] : {std::pair{400, QString("electronics")}, std::pair{452, QString("services")}}) {
        navigator.resize(width, 800);
        auto *page = new QWidget;
        navigator.push(page);
        MarketItem item;
        item.id = QStringLiteral("listing-1");
        item.category = category;
        runSync(addMarketItemToBasket(page, marketplace, item));
        ASSERT_TRUE(navigator.snackBars()->isShowing());
        EXPECT_EQ(navigator.snackBars()->currentText(), "Added to basket");
        EXPECT_EQ(navigator.snackBars()->currentGeometry().width(), width == 400 ? 368 : 420);
        auto *action = navigator.snackBars()->currentWidget()->findChild<QPushButton *>();
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), "Basket");
        action->click();
        MarketBasketScreen *basket = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (basket = qobject_cast<MarketBasketScreen *>(navigator.topRoute())) != nullptr; }));
        // The category decides the kind: "services" opens the service basket, and "electronics"
        // the one for products.
        EXPECT_EQ(basket->kind(), category == "services" ? "service" : "product");
        settle();
        // Two pages have to go: the basket opened by the action and the page the item was added
        // from.
        navigator.pop();
        navigator.pop();
        settleEvents();
    }
}

// Adds an unavailable item so the pictures show its warning too. Two themes, two kinds and two
// widths make eight pictures, and the names hold all three so that none overwrites another.
TEST_F(MarketBasketScreenTest, ScreenshotsLightAndDark)
{
    QJsonArray items = productGroup().value("items").toArray();
    items.append(basketItem("gone", "product", 7.5, "fixed", 1, false));
    cart = QJsonObject{{"groups", QJsonArray{basketGroup("tatenda", "product", items), serviceGroup()}}};
    pending = QJsonObject{{"buying", 2}, {"selling", 0}};
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        for (const QString kind : {QStringLiteral("product"), QStringLiteral("service")}) {
            open(kind);
            settle();
            for (const int width : {1280, 700})
                EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("market_basket_%1_%2-%3").arg(kind).arg(width).arg(QLatin1String(theme)),
                                            QSize(width, 900))
                                 .isEmpty());
            navigator.pop();
            settleEvents();
        }
    }
}

} // namespace
} // namespace nestova::test
