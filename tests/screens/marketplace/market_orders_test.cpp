/*
 * Tests the marketplace order list, the page of a single order and the editor for service
 * availability against a fake backend. A shared fixture signs in a viewer and owns the navigator;
 * a fixture for each screen adds its routes and a way to open it. The route handlers read fixture
 * fields when a request arrives, so a test changes the server's state by setting a field before
 * the next request. Registering a route again replaces its earlier answer. Held replies stay open
 * until released, which lets tests look at loading states and choose the order in which answers
 * land.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>

#include "app/screens/chat/conversation_screen.h"
#include "app/screens/marketplace/market_detail_screen.h"
#include "app/screens/marketplace/market_order_screen.h"
#include "app/screens/marketplace/market_orders_screen.h"
#include "app/screens/marketplace/service_appointment_screen.h"
#include "app/screens/marketplace/service_availability_screen.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/property_location_actions.h"
#include "app/widgets/time_date_pickers.h"
#include "app/widgets/toggle_switch.h"
#include "tests/support/scripted_pickers.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/market_order_api.h"
#include "app/utils/listing_marker.h"
#include "app/utils/order_texts.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "engine/refresh_indicator.h"
#include "tests/screens/marketplace/marketplace_fixture.h"
#include <QTest>
#include "app/widgets/elided_label.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "tests/support/app_test.h"
#include "tests/support/qt_printers.h"
#include "engine/async/detached.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

// The viewer's role follows from which of these two ids the signed-in user has.
const QString kSellerId = QStringLiteral("seller-1");
const QString kBuyerId = QStringLiteral("buyer-1");

// Two items at 12.5 make the subtotal of 25. The final amount and the scheduled time start as
// null, and the buyer is the last one who acted; tests override single keys to reach other states.
QJsonObject sampleOrder(const QString &id, const QString &status, const QString &kind = QStringLiteral("product"))
{
    return QJsonObject{
        {"id", id},
        {"version", 3},
        {"kind", kind},
        {"status", status},
        {"sellerId", kSellerId},
        {"buyerId", kBuyerId},
        {"sellerUsername", "campusmart"},
        {"buyerUsername", "tendai"},
        {"items", QJsonArray{QJsonObject{{"listingId", "l1"},
                                         {"title", "Wireless earbuds"},
                                         {"images", QJsonArray()},
                                         {"quantity", 2},
                                         {"price", 12.5},
                                         {"pricingType", "fixed"}}}},
        {"totals", QJsonObject{{"minimumSubtotal", 25}}},
        {"finalAmount", QJsonValue(QJsonValue::Null)},
        {"fulfilment", "collection"},
        {"scheduledAt", QJsonValue(QJsonValue::Null)},
        {"messagePending", false},
        {"lastActorId", kBuyerId},
        {"createdAt", "2026-12-10T08:00:00.000Z"},
    };
}

// Leaves out buttons that were hidden themselves and keeps the order of the widget tree, so a test
// can compare the whole row of labels at once.
QStringList buttonTexts(const QWidget *root, const QString &name)
{
    QStringList texts;
    for (const QPushButton *button : root->findChildren<QPushButton *>(name))
        if (!button->isHidden())
            texts << button->text();
    return texts;
}

// Matches the exact text and does not skip hidden buttons, so a null result means the button does
// not exist, not just that it is out of sight.
QPushButton *buttonWithText(const QWidget *root, const QString &text)
{
    for (QPushButton *button : root->findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// A missing label and an empty one both give an empty string; checks for emptiness accept either.
QString labelText(const QWidget *root, const QString &name)
{
    const auto *label = root->findChild<QLabel *>(name);
    return label ? label->text() : QString();
}

// Base for the three screens below: a stored session, a viewer whose id can be switched, and a
// navigator with an empty page at the bottom.
class OrdersFixture : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("access-token-0123456789-abcdefghijkl"), QStringLiteral("refresh-1"));
        // `viewer` is read at each request, so setting it before a screen is opened decides
        // whether that screen sees a seller or a buyer.
        backend->on("GET", "/auth/me", [this](const RecordedRequest &) {
            return FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", viewer}, {"username", "viewer"}}}});
        });
        navigator.resize(1280, 900);
        navigator.show();
        // With a page underneath, a test can pop its screen and push another one.
        navigator.push(new QWidget);
        api = std::make_shared<MarketOrderApi>();
    }
    void TearDown() override
    {
        while (navigator.canPop())
            navigator.pop();
        // Deletes the popped screens while the backend still exists, before the base class takes
        // it down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BackendTest::TearDown();
    }

    // Waits until no request is open or held, then gives the work that follows a reply twenty
    // short turns of the event loop. Held replies must be released first, or the wait runs out and
    // the test fails.
    void settle()
    {
        EXPECT_TRUE(waitUntil([this] { return backend->openConnections() == 0 && backend->heldCount() == 0; }));
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // The dialog's label holds HTML, so the text goes through a QTextDocument before it is
    // compared. Empty means that no error dialog is on top.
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

    // The buyer unless a test says otherwise; set it before opening a screen.
    QString viewer = kBuyerId;
    std::shared_ptr<MarketOrderApi> api;
    Navigator navigator;
};

// ---- The orders list ----

class MarketOrdersScreenTest : public OrdersFixture {
protected:
    void SetUp() override
    {
        OrdersFixture::SetUp();
        // Each id spells out mode, page and position, so "buying-3-0" is the first order of the
        // third buying page and a test can tell which reply landed.
        backend->on("GET", "/marketplace/orders", [this](const RecordedRequest &request) {
            const QString mode = request.queryValue("mode");
            const int page = request.queryValue("page").toInt();
            QJsonArray list;
            for (int i = 0; i < perPage; ++i)
                list.append(sampleOrder(QStringLiteral("%1-%2-%3").arg(mode).arg(page).arg(i), "confirmed"));
            QJsonObject body{{"orders", list}};
            // The key is sent just while a later page exists: with three pages, pages 1 and 2
            // carry it and page 3 leaves it out.
            if (pages > page)
                body.insert("hasMore", true);
            FakeReply reply = FakeReply::json(body);
            // Decided when the request arrives. Clearing `hold` later does not let go of replies
            // already held; that takes a release.
            if (hold)
                reply.held();
            return reply;
        });
    }

    // Returns without waiting for the first page, so a test can look at the loading state; the
    // others call settleList next.
    MarketOrdersScreen *open(std::optional<QString> kind = std::nullopt, const QString &mode = QStringLiteral("buying"))
    {
        screen = new MarketOrdersScreen(api, mode, std::nullopt, kind);
        navigator.push(screen, QStringLiteral("MarketOrdersScreen"));
        return screen;
    }

    // The raw query strings in the order of arrival, the newest last.
    QStringList queries() const
    {
        QStringList result;
        for (const RecordedRequest &request : backend->requestsTo("GET", "/marketplace/orders"))
            result << QString::fromUtf8(request.rawQuery);
        return result;
    }

    // Waits until the newest load has ended.
    void settleList()
    {
        EXPECT_TRUE(waitUntil([this] { return !screen->isBusy(); }));
        settle();
    }

    // Orders in each served page; the handler does not look at the limit the screen asks for.
    int perPage = 2;
    // The number of the last page the server has.
    int pages = 1;
    bool hold = false;
    MarketOrdersScreen *screen = nullptr;
};

TEST_F(MarketOrdersScreenTest, EveryChipModeAndKindAsksForItsOwnPage)
{
    struct Case {
        std::optional<QString> kind;
        const char *action; // a chip's label or a mode key
        const char *query;
    };
    // An empty action leaves the screen alone, so the first row checks the opening request. The
    // "All" chip sends no status key, and the chosen kind goes along with the status.
    const Case cases[] = {
        {std::nullopt, "", "mode=buying&page=1&limit=20"},
        {QString("product"), "Pending", "mode=buying&page=1&limit=20&status=pending&kind=product"},
        {QString("service"), "In progress", "mode=buying&page=1&limit=20&status=in_progress&kind=service"},
        {std::nullopt, "All", "mode=buying&page=1&limit=20"},
        {std::nullopt, "selling", "mode=selling&page=1&limit=20"},
    };
    for (const Case &c : cases) {
        // Without this, the last query could come from an earlier row.
        backend->clearRequests();
        open(c.kind);
        // The opening load has to end first, so that the last query recorded is the one the action
        // caused.
        settleList();
        const QString action = QLatin1String(c.action);
        if (action == QLatin1String("selling")) {
            screen->chooseMode(action);
        } else if (!action.isEmpty()) {
            QPushButton *chip = buttonWithText(screen, action);
            ASSERT_NE(chip, nullptr) << c.action;
            chip->click();
        }
        settleList();
        EXPECT_EQ(queries().last(), QLatin1String(c.query)) << c.action;
        navigator.pop();
    }
}

TEST_F(MarketOrdersScreenTest, TappingTheChosenChipEmptiesTheListAndLoadsAgain)
{
    open();
    settleList();
    ASSERT_EQ(screen->orders().size(), 2);
    buttonWithText(screen, "Confirmed")->click();
    settleList();
    // Holding the next reply leaves time to see the state between the tap and the answer: no
    // orders, and busy.
    hold = true;
    buttonWithText(screen, "Confirmed")->click();
    EXPECT_TRUE(screen->orders().isEmpty());
    EXPECT_TRUE(screen->isBusy());
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
    backend->releaseAll();
    settleList();
    EXPECT_EQ(screen->orders().size(), 2);
    // One query for opening, one for the first tap and one for the second tap on the same chip.
    EXPECT_EQ(queries().size(), 3);
    EXPECT_TRUE(queries().last().endsWith("status=confirmed"));
}

TEST_F(MarketOrdersScreenTest, OnlyTheNewerModeLandsWhenTheOlderReplyComesLate)
{
    // Both pages are held, so the test decides which one answers first.
    hold = true;
    open();
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
    screen->chooseMode("selling");
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 2; }));
    // Held replies count from zero in order of arrival: 0 is the buying page, 1 the selling page.
    backend->release(1); // the selling page first
    ASSERT_TRUE(waitUntil([this] { return !screen->isBusy(); }));
    ASSERT_EQ(screen->orders().size(), 2);
    // The id begins with the mode it was served for, which shows whose page is on screen.
    EXPECT_TRUE(screen->orders().first().value("id").toString().startsWith("selling"));
    backend->releaseAll(); // the late buying page changes nothing
    settleList();
    EXPECT_TRUE(screen->orders().first().value("id").toString().startsWith("selling"));
    EXPECT_FALSE(screen->isBusy());
}

TEST_F(MarketOrdersScreenTest, LoadMoreAppendsTheNextPageUntilTheServerHasNoMore)
{
    // A full page matches the limit of 20 the screen asks for, so the list grows from 20 to 40 to
    // 60.
    perPage = 20;
    pages = 3;
    open();
    settleList();
    ASSERT_TRUE(screen->hasMore());
    buttonWithText(screen, "Load more")->click();
    settleList();
    EXPECT_EQ(screen->orders().size(), 40);
    buttonWithText(screen, "Load more")->click();
    settleList();
    EXPECT_EQ(screen->orders().size(), 60);
    EXPECT_EQ(screen->page(), 3);
    EXPECT_TRUE(queries().last().contains("page=3"));
    // Index 40 is the first order of page 3, which proves that pages are added at the end and in
    // order.
    EXPECT_EQ(screen->orders()[40].value("id").toString(), "buying-3-0");
    EXPECT_FALSE(screen->hasMore());
    EXPECT_EQ(buttonWithText(screen, "Load more"), nullptr);
}

TEST_F(MarketOrdersScreenTest, AFailedPageShowsTheErrorAndTryAgain)
{
    open();
    settleList();
    // Replaced after the first page has loaded, so it is the tap on "Pending" that fails.
    backend->on("GET", "/marketplace/orders", FakeReply::error(500, "DOWN", "The orders are resting."));
    buttonWithText(screen, "Pending")->click();
    settleList();
    ASSERT_TRUE(screen->error().has_value());
    EXPECT_FALSE(labelText(screen, "ordersError").isEmpty());
    EXPECT_NE(buttonWithText(screen, "Try again"), nullptr);
    // A failed list has no orders either, and it must not be taken for an empty one.
    EXPECT_EQ(screen->findChild<QWidget *>("ordersEmpty"), nullptr);
}

TEST_F(MarketOrdersScreenTest, CardsReadTheirOrder)
{
    open();
    settleList();
    // Swaps in numbered items; a count of zero gives an order with no items.
    const auto withItems = [](QJsonObject order, int count) {
        QJsonArray items;
        for (int i = 0; i < count; ++i)
            items.append(QJsonObject{{"title", QStringLiteral("Thing %1").arg(i + 1)}, {"price", 1}});
        order.insert("items", items);
        return order;
    };
    // Three items: the first gives the title, the other two become "+2 more".
    QJsonObject pending = withItems(sampleOrder("a", "pending"), 3);
    // With no items the title falls back to "Service request", with no seller name the party
    // becomes "@User", and the final amount takes the place of the subtotal.
    QJsonObject booking = withItems(sampleOrder("b", "completed", "service"), 0);
    booking.remove("sellerUsername");
    booking.insert("finalAmount", 12.5);
    // A creation time that cannot be read leaves the date label out instead of showing wrong text.
    QJsonObject unreadable = withItems(sampleOrder("c", "cancelled"), 1);
    unreadable.insert("createdAt", "yesterday");
    // Once a time is agreed, the card shows that time, not the day the order was made.
    QJsonObject scheduled = withItems(sampleOrder("d", "confirmed", "service"), 1);
    scheduled.insert("scheduledAt", "2026-12-20T13:00:00.000Z");
    struct Case {
        QJsonObject order;
        const char *title;
        const char *party;
        const char *status;
        const char *amount;
        bool dated;
    };
    const Case cases[] = {
        {pending, "Thing 1", "With @campusmart · +2 more", "Pending", "Subtotal: USD 25.00", true},
        {booking, "Service request", "With @User", "Completed", "USD 12.50", true},
        {unreadable, "Thing 1", "With @campusmart", "Cancelled", "Subtotal: USD 25.00", false},
    };
    for (const Case &c : cases) {
        // The card is built outside the list here, so the test owns it and deletes it at the end
        // of the row.
        std::unique_ptr<QWidget> card(screen->requestCard(c.order));
        EXPECT_EQ(card->findChild<ElidedLabel *>("orderCardTitle")->text(), QLatin1String(c.title));
        // The party text holds a middle dot, which takes two bytes in UTF-8; reading it as Latin-1
        // would give two wrong characters.
        EXPECT_EQ(labelText(card.get(), "orderCardParty"), QString::fromUtf8(c.party));
        EXPECT_EQ(labelText(card.get(), "orderCardStatus"), QLatin1String(c.status));
        EXPECT_EQ(labelText(card.get(), "orderCardAmount"), QLatin1String(c.amount));
        EXPECT_EQ(card->findChild<QLabel *>("orderCardDate") != nullptr, c.dated) << c.title;
    }
    std::unique_ptr<QWidget> card(screen->requestCard(scheduled));
    EXPECT_EQ(labelText(card.get(), "orderCardDate"), orderPreferredTime(scheduled.value("scheduledAt")));
}


TEST_F(MarketOrdersScreenTest, ScreenshotsLightAndDark)
{
    for (const char *theme : {"light", "dark"}) {
        // Set before the screen is opened, so the screen is built with this theme's colours.
        useCatalogueTheme(QString::fromLatin1(theme));
        open(std::nullopt, QStringLiteral("selling"));
        settleList();
        // One wide and one narrow width for each theme; an empty result from saveScreenshot fails
        // the test.
        for (const int width : {1280, 700})
            EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("market_orders_%1-%2").arg(width).arg(QLatin1String(theme)),
                                        QSize(width, 900))
                             .isEmpty());
        navigator.pop();
    }
}

// What the list shows while its first page loads and when it fails, in both themes.
TEST_F(MarketOrdersScreenTest, LoadingAndFailureScreenshots)
{
    bool failing = false;
    // Takes the place of the fixture's handler. `failing` and `hold` are read at each request, so
    // one screen goes through loading, empty and failed in turn.
    backend->on("GET", "/marketplace/orders", [&](const RecordedRequest &) {
        FakeReply reply = failing ? FakeReply::error(500, "DOWN", "The orders are resting.")
                                  : FakeReply::json(QJsonObject{{"orders", QJsonArray()}});
        if (hold)
            reply.held();
        return reply;
    });
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        failing = false;
        hold = true;
        open();
        // The picture is taken once the request has reached the backend and hangs there, which is
        // when the loading view is up.
        ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
        EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("market_orders_loading-%1").arg(QLatin1String(theme)), QSize(700, 900))
                         .isEmpty());
        // Cleared before the release, so the reload further down is answered at once.
        hold = false;
        backend->releaseAll();
        settleList();
        failing = true;
        // Starts a second load on the same screen without waiting for it; settleList then waits
        // for its end.
        startDetached(screen->load());
        settleList();
        ASSERT_TRUE(screen->error().has_value());
        EXPECT_TRUE(screen->findChild<QLabel *>("ordersError")->isVisibleTo(screen));
        EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("market_orders_failure-%1").arg(QLatin1String(theme)), QSize(700, 900))
                         .isEmpty());
        navigator.pop();
    }
}

// ---- The order page ----

class MarketOrderScreenTest : public OrdersFixture {
protected:
    void SetUp() override
    {
        OrdersFixture::SetUp();
        // Sends `served` as it stands at the moment of the request; changing it between requests
        // plays a change made by the other party.
        backend->on("GET", "/marketplace/orders/*", [this](const RecordedRequest &) {
            return FakeReply::json(QJsonObject{{"order", served}});
        });
        // Answers with a copy that has the asked status and leaves `served` as it was. A page that
        // shows the new status therefore took it from this reply, since reading the order again
        // would give the old one.
        backend->on("PATCH", "/marketplace/orders/*", [this](const RecordedRequest &request) {
            if (refuse)
                return FakeReply::error(409, "CONFLICT", "This request changed meanwhile.");
            QJsonObject changed = served;
            changed.insert("status", request.json().toObject().value("status"));
            return FakeReply::json(QJsonObject{{"order", changed}});
        });
    }

    // Waits for an order or an error, so it also serves tests of failed loads. With a held reply
    // neither comes, and such tests push the page themselves.
    MarketOrderScreen *open()
    {
        page = new MarketOrderScreen(api, served.value("id").toString());
        navigator.push(page, QStringLiteral("MarketOrderScreen"));
        EXPECT_TRUE(waitUntil([this] { return page->order().has_value() || page->error().has_value(); }));
        settle();
        return page;
    }

    // The visible footer buttons from left to right as built, chat included.
    QStringList actions() const { return buttonTexts(page, "requestAction"); }

    QJsonObject served = sampleOrder("o1", "pending");
    // While set, changes are answered with a 409 conflict.
    bool refuse = false;
    MarketOrderScreen *page = nullptr;
};

TEST_F(MarketOrderScreenTest, TheFooterOffersWhatTheRoleMayDoInEachState)
{
    struct Case {
        const char *status;
        bool seller;
        QStringList buttons;
    };
    const QString chat = QStringLiteral("Message in app");
    // The seller can cancel up to "ready", the buyer no later than "confirmed". The seller has two
    // steps forward from "confirmed", since marking ready can be skipped. Messaging is offered in
    // each row, even for closed orders.
    const Case cases[] = {
        {"pending", true, {"Confirm request", chat, "Cancel request"}},
        {"pending", false, {chat, "Cancel request"}},
        {"confirmed", true, {"Mark ready", "Mark completed", chat, "Cancel request"}},
        {"confirmed", false, {chat, "Cancel request"}},
        {"ready", true, {"Mark completed", chat, "Cancel request"}},
        {"ready", false, {chat}},
        {"in_progress", true, {chat}},
        {"in_progress", false, {chat}},
        {"completed", true, {chat}},
        {"cancelled", false, {chat}},
    };
    for (const Case &c : cases) {
        served = sampleOrder("o1", c.status);
        // Has to come before open(), because the page learns who is looking while it loads.
        viewer = c.seller ? kSellerId : kBuyerId;
        open();
        EXPECT_EQ(actions(), c.buttons) << c.status << (c.seller ? " seller" : " buyer");
        navigator.pop();
    }
}

// The arrangements panel: a delivery order's `DeliveryLocationDetails` with its address, fee note
// and, only for a point on the map, the directions action; otherwise collection or arrangements.
TEST_F(MarketOrderScreenTest, TheArrangementsPanelFollowsTheFulfilment)
{
    struct Case {
        const char *name;
        QString kind;
        QString fulfilment;
        QJsonValue location;
        bool delivery;
        bool directions;
        QString title;
    };
    const QJsonObject place{{"address", "Block C, Room 14"}, {"directions", "By the blue gate"}};
    QJsonObject pinned = place;
    pinned.insert("latitude", -17.78);
    pinned.insert("longitude", 31.05);
    // A delivery needs a location to count as one here: without it the panel reads "Collection".
    // Coordinates add the directions action, and a collection order ignores a location it happens
    // to carry.
    const Case cases[] = {
        {"delivery with a map point", "product", "delivery", pinned, true, true, "Delivery location"},
        {"delivery without coordinates", "product", "delivery", place, true, false, "Delivery location"},
        {"delivery without a location", "product", "delivery", QJsonValue(), false, false, "Collection"},
        {"collection", "product", "collection", place, false, false, "Collection"},
        {"booking", "service", "arrange", QJsonValue(), false, false, "Arrangements"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        served = sampleOrder(QString::fromLatin1(c.name), "pending", c.kind); // an order of its own, never one held from before
        served.insert("fulfilment", c.fulfilment);
        // A default QJsonValue is null, not undefined, so the rows without a location send the key
        // with a null value.
        if (!c.location.isUndefined())
            served.insert("deliveryLocation", c.location);
        open();
        auto *details = page->findChild<DeliveryLocationDetails *>();
        EXPECT_EQ(details != nullptr, c.delivery);
        QStringList titles;
        // The titles are read from a property of the panels; the page has more than one, so the
        // test looks for the expected title among them.
        for (const QFrame *panel : page->findChildren<QFrame *>("requestPanel"))
            titles << panel->property("title").toString();
        EXPECT_TRUE(titles.contains(c.title)) << titles.join(", ").toStdString();
        if (details && c.delivery) {
            ASSERT_NE(details->findChild<QLabel *>("deliveryAddress"), nullptr);
            EXPECT_EQ(details->findChild<QLabel *>("deliveryAddress")->text(), "Block C, Room 14");
            ASSERT_NE(details->findChild<QLabel *>("deliveryFees"), nullptr);
            EXPECT_EQ(details->findChild<QLabel *>("deliveryFees")->text(), "Delivery and any fees must be confirmed with the seller.");
            EXPECT_EQ(details->findChild<PropertyLocationActions *>() != nullptr, c.directions);
        }
        navigator.pop();
    }
}

TEST_F(MarketOrderScreenTest, TheHeaderShowsStageAmountAndExplanation)
{
    struct Case {
        const char *status;
        QJsonValue finalAmount;
        QList<bool> lit; // empty: no strip
        const char *amount;
    };
    // The strip has three stages: "in_progress" lights one, "ready" two and "completed" three,
    // while a cancelled order has no strip. A null final amount falls back to the subtotal of 25,
    // and 12.5 is shown as the confirmed total.
    const Case cases[] = {
        {"in_progress", QJsonValue(QJsonValue::Null), {true, false, false}, "Subtotal: USD 25.00"},
        {"ready", QJsonValue(QJsonValue::Null), {true, true, false}, "Subtotal: USD 25.00"},
        {"completed", 12.5, {true, true, true}, "Confirmed total: USD 12.50"},
        {"cancelled", QJsonValue(QJsonValue::Null), {}, "Subtotal: USD 25.00"},
    };
    for (const Case &c : cases) {
        served = sampleOrder("o1", c.status);
        served.insert("finalAmount", c.finalAmount);
        open();
        QList<bool> lit;
        for (const QLabel *stage : page->findChildren<QLabel *>("requestStage"))
            lit << stage->property("lit").toBool();
        EXPECT_EQ(lit, c.lit) << c.status;
        EXPECT_EQ(labelText(page, "requestAmount"), QLatin1String(c.amount));
        navigator.pop();
    }
}

TEST_F(MarketOrderScreenTest, ConfirmingABookingWithoutATimeSendsTheVersionAsItCame)
{
    served = sampleOrder("o1", "pending", "service");
    served.insert("version", "v-7"); // the server's own form: sent back untouched
    viewer = kSellerId;
    open();
    buttonWithText(page, "Confirm request")->click();
    // The dialog is a route of its own, so the name on top changes as soon as it is open.
    ASSERT_TRUE(waitUntil([this] { return navigator.topRouteName() != QLatin1String("MarketOrderScreen"); }));
    QWidget *dialog = navigator.topRoute();
    EXPECT_EQ(labelText(dialog, "confirmTitle"), "Confirm booking?");
    EXPECT_EQ(labelText(dialog, "confirmAppointment"), "Appointment time (optional)");
    dialog->findChild<QPushButton *>("confirmAccept")->click();
    ASSERT_TRUE(waitUntil([this] { return backend->count("PATCH", "/marketplace/orders/o1") == 1; }));
    ASSERT_TRUE(waitUntil([this] { return !page->isBusy(); }));
    // Comparing the whole body also proves that no scheduledAt key is sent when no time was
    // chosen.
    EXPECT_EQ(backend->requestsTo("PATCH", "/marketplace/orders/o1").first().json().toObject(),
              (QJsonObject{{"version", "v-7"}, {"status", "confirmed"}}));
    // `served` still says "pending", so this status can only come from the reply to the change.
    EXPECT_EQ(page->order()->value("status").toString(), "confirmed");
}

TEST_F(MarketOrderScreenTest, AChosenBookingTimeGoesWithTheConfirmationInUtc)
{
    // The slot is given in UTC; 08:00 UTC is the 10:00 at +02:00 chosen below.
    backend->on("GET", "/marketplace/availability/*/slots",
                FakeReply::json(QJsonObject{{"enabled", true}, {"durationMinutes", 60}, {"slots", QJsonArray{"2026-12-20T08:00:00.000Z"}}}));
    served = sampleOrder("o1", "pending", "service");
    viewer = kSellerId;
    open();
    buttonWithText(page, "Confirm request")->click();
    ASSERT_TRUE(waitUntil([this] { return navigator.topRoute()->objectName() == QLatin1String("confirmRequestDialog"); }));
    QWidget *dialog = navigator.topRoute();
    dialog->findChild<QPushButton *>("confirmPickTime")->click();
    ServiceAppointmentScreen *chooser = nullptr;
    // The condition also stores the screen it finds, so `chooser` is set once the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (chooser = qobject_cast<ServiceAppointmentScreen *>(navigator.topRoute())) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return !chooser->isLoading(); }));
    // The chooser asks for this order's slots of the seller.
    const RecordedRequest asked = backend->requestsTo("GET", QStringLiteral("/marketplace/availability/%1/slots").arg(kSellerId)).last();
    EXPECT_EQ(asked.queryValue("orderId"), "o1");
    // The same moment as the served slot, written with an offset. The dialog's text and the body
    // sent must both come out as 08:00 UTC.
    chooser->chooseSlot("2026-12-20T10:00:00+02:00");
    // Choosing a slot closes the chooser and leads back to the same dialog, which is still waiting
    // for its answer.
    ASSERT_TRUE(waitUntil([&] { return navigator.topRoute() == dialog; }));
    // Built with the app's own formatting, so the check does not depend on the time zone the test
    // runs in.
    const QString shown = orderPreferredTime(QJsonValue("2026-12-20T08:00:00.000Z"));
    ASSERT_TRUE(waitUntil([&] { return labelText(dialog, "confirmAppointment") == shown; }));
    dialog->findChild<QPushButton *>("confirmAccept")->click();
    ASSERT_TRUE(waitUntil([this] { return backend->count("PATCH", "/marketplace/orders/o1") == 1; }));
    ASSERT_TRUE(waitUntil([this] { return !page->isBusy(); }));
    // The version goes back as the number it came as, next to the new status and the time in UTC.
    EXPECT_EQ(backend->requestsTo("PATCH", "/marketplace/orders/o1").first().json().toObject(),
              (QJsonObject{{"version", 3}, {"status", "confirmed"}, {"scheduledAt", "2026-12-20T08:00:00.000Z"}}));
}

TEST_F(MarketOrderScreenTest, DismissedDialogsSendNothing)
{
    // The seller has both dialogs at hand on a pending order, so one page is enough to dismiss
    // each of them.
    viewer = kSellerId;
    open();
    buttonWithText(page, "Confirm request")->click();
    ASSERT_TRUE(waitUntil([this] { return navigator.topRouteName() != QLatin1String("MarketOrderScreen"); }));
    // A product order has no appointment line.
    EXPECT_EQ(navigator.topRoute()->findChild<QLabel *>("confirmAppointment"), nullptr);
    navigator.popRoute(navigator.topRoute()); // a tap outside
    buttonWithText(page, "Cancel request")->click();
    ASSERT_TRUE(waitUntil([this] { return navigator.topRouteName() != QLatin1String("MarketOrderScreen"); }));
    navigator.topRoute()->findChild<QPushButton *>("cancelRequestCancel")->click();
    // Leaves time for a request that should not be sent to reach the backend before the count is
    // read.
    settle();
    EXPECT_EQ(backend->count("PATCH", "/marketplace/orders/o1"), 0);
}

TEST_F(MarketOrderScreenTest, ARefusedChangeShowsTheErrorThenTheServersOrder)
{
    viewer = kBuyerId;
    open();
    refuse = true;
    // A counter of order changes; a refused change must leave it alone, which the last line
    // checks.
    const int counter = MarketOrderApi::ordersRevision().value();
    buttonWithText(page, "Cancel request")->click();
    ASSERT_TRUE(waitUntil([this] { return navigator.topRoute()->objectName() == QLatin1String("cancelRequest"); }));
    // Changed while the dialog is open: the page still holds "pending" and can learn of
    // "confirmed" only by reading the order again.
    served.insert("status", "confirmed"); // the seller moved first
    navigator.topRoute()->findChild<QPushButton *>("cancelRequestConfirm")->click();
    ASSERT_TRUE(waitUntil([this] { return !errorDialogText().isEmpty(); }));
    EXPECT_TRUE(errorDialogText().contains("This request changed meanwhile.")) << errorDialogText().toStdString();
    // The change counts as running until the error has been dismissed and the order read again, so
    // the page stays busy under the dialog.
    EXPECT_TRUE(page->isBusy());
    // Taken while the error is still up, so the one extra read below is proved to follow its
    // dismissal.
    const int reads = backend->count("GET", "/marketplace/orders/o1");
    navigator.popRoute(navigator.topRoute());
    ASSERT_TRUE(waitUntil([this] { return !page->isBusy(); }));
    EXPECT_EQ(backend->count("GET", "/marketplace/orders/o1"), reads + 1);
    EXPECT_EQ(page->order()->value("status").toString(), "confirmed");
    EXPECT_EQ(MarketOrderApi::ordersRevision().value(), counter);
}

// Two reads of the order on their way at once (a pull to refresh while a refused change reads it
// again): the newer answer is the one shown, whichever lands last.
TEST_F(MarketOrderScreenTest, ALateReadDoesNotReplaceANewerOne)
{
    open();
    // The body is fixed when the request arrives: the first held reply carries "pending", the
    // second "confirmed".
    backend->on("GET", "/marketplace/orders/*", [this](const RecordedRequest &) {
        return FakeReply::json(QJsonObject{{"order", served}}).held();
    });
    startDetached(page->load());
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
    served.insert("status", "confirmed");
    startDetached(page->load());
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 2; }));
    // Answers the second read and leaves the first one hanging.
    backend->release(1);
    ASSERT_TRUE(waitUntil([this] { return page->order()->value("status").toString() == QLatin1String("confirmed"); }));
    backend->releaseAll();
    // The older reply has to land before the check, or the test would pass without having tried
    // it.
    settle();
    EXPECT_EQ(page->order()->value("status").toString(), "confirmed") << "the older order came back over the newer one";
}

// What the order page shows while the order loads and when it cannot be read, in both themes.
TEST_F(MarketOrderScreenTest, LoadingAndFailureScreenshots)
{
    bool failing = false;
    // A held reply for the loading picture, a plain 404 for the failure.
    backend->on("GET", "/marketplace/orders/*", [&](const RecordedRequest &) {
        return failing ? FakeReply::error(404, "NOT_FOUND", "This request is gone.")
                       : FakeReply::json(QJsonObject{{"order", served}}).held();
    });
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        failing = false;
        // open() would wait for an order that is still held, so the page is pushed by hand.
        page = new MarketOrderScreen(api, QStringLiteral("o1"));
        navigator.push(page, QStringLiteral("MarketOrderScreen"));
        ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
        EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("market_order_loading-%1").arg(QLatin1String(theme)), QSize(700, 900))
                         .isEmpty());
        backend->releaseAll();
        settle();
        navigator.pop();
        failing = true;
        // Works here because open() also ends its wait on an error.
        open();
        ASSERT_TRUE(page->error().has_value());
        auto *failure = page->findChild<FailureView *>("requestFailure");
        ASSERT_NE(failure, nullptr);
        EXPECT_TRUE(failure->isVisibleTo(page));
        EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("market_order_failure-%1").arg(QLatin1String(theme)), QSize(700, 900))
                         .isEmpty());
        navigator.pop();
    }
}

TEST_F(MarketOrderScreenTest, OnlyTheLastActorMayAskForTheNotificationAgain)
{
    // Both halves serve the same undelivered notice with the seller as last actor; just the viewer
    // changes.
    served.insert("messagePending", true);
    served.insert("lastActorId", kSellerId);
    viewer = kBuyerId;
    open();
    // The buyer is told about the delay but gets no button, as the seller acted last.
    EXPECT_EQ(labelText(page, "requestNotice"), "Request saved. The chat notification has not been delivered yet.");
    EXPECT_EQ(page->findChild<QPushButton *>("requestRetryNotification"), nullptr);
    // The page keeps the viewer it loaded with, so the seller needs a new one.
    navigator.pop();

    viewer = kSellerId;
    open();
    QJsonObject delivered = served;
    delivered.insert("messagePending", false);
    // Only this reply says the message was delivered; `served` keeps saying it is pending, so the
    // notice goes away because the page uses the reply.
    backend->on("POST", "/marketplace/orders/o1/notify", FakeReply::json(QJsonObject{{"order", delivered}}));
    const int counter = MarketOrderApi::ordersRevision().value();
    page->findChild<QPushButton *>("requestRetryNotification")->click();
    ASSERT_TRUE(waitUntil([this] { return backend->count("POST", "/marketplace/orders/o1/notify") == 1; }));
    ASSERT_TRUE(waitUntil([this] { return !page->isBusy(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the views it replaced
    EXPECT_TRUE(labelText(page, "requestNotice").isEmpty());
    // Sending the notification again does not change the order, so the counter stays where it was.
    EXPECT_EQ(MarketOrderApi::ordersRevision().value(), counter);
}

TEST_F(MarketOrderScreenTest, ThePanelsStandSideBySideOnlyWhenWideAndTextIsSmall)
{
    struct Case {
        int width;
        double scale;
        bool sideBySide;
    };
    // At normal text size 680 is the smallest width with two columns and 679 has one. Larger text
    // needs more room: a width of 700 still holds two columns at scale 1.42 but not at 1.5.
    const Case cases[] = {{700, 1.0, true}, {680, 1.0, true}, {679, 1.0, false}, {660, 1.0, false},
                          {700, 1.5, false}, {700, 1.42, true}};
    for (const Case &c : cases)
        EXPECT_EQ(RequestColumns::sideBySide(c.width, c.scale), c.sideBySide) << c.width << " at " << c.scale;
    // The view itself follows its width.
    std::unique_ptr<RequestColumns> columns(new RequestColumns(new QWidget, new QWidget));
    columns->show();
    // Goes wide, narrow and wide again, so the change is tested in both directions on one view.
    for (const auto &[width, sideBySide] : {std::pair{700, true}, std::pair{660, false}, std::pair{840, true}}) {
        columns->resize(width, 300);
        // C++17 does not let a lambda capture a structured binding, so the value is captured under
        // a name of its own.
        EXPECT_TRUE(waitUntil([&, sideBySide = sideBySide] { return columns->isSideBySide() == sideBySide; })) << width;
    }
}

TEST_F(MarketOrderScreenTest, MessageInAppWritesToTheOtherPartyAboutThisRequest)
{
    // Builds the conversation from the recipient in the request, so the chat that opens belongs to
    // the party the page asked for.
    backend->on("POST", "/social/conversations", [](const RecordedRequest &request) {
        const QString recipient = request.json().toObject().value("recipientId").toString();
        return FakeReply::json(QJsonObject{
            {"conversation", QJsonObject{{"id", "c-" + recipient}, {"otherUser", QJsonObject{{"id", recipient}, {"username", "other"}}}}}});
    });
    const QString orderId = QStringLiteral("0b7c6a1e-2f3d-4e5a-9b8c-7d6e5f4a3b2c"); // order markers carry a UUID
    struct Case {
        QString viewer;
        QString recipient;
        QString orderId;
        std::optional<QString> marker; // an id that makes no marker still opens the chat, without one
    };
    // Seller to buyer, buyer to seller, and an order id that is not a UUID.
    for (const Case &c : {Case{kSellerId, kBuyerId, orderId, listingMessage("order", orderId)},
                          Case{kBuyerId, kSellerId, orderId, listingMessage("order", orderId)},
                          Case{kBuyerId, kSellerId, "ord-7", std::nullopt}}) {
        SCOPED_TRACE((c.viewer + " " + c.orderId).toStdString());
        // The row expects exactly one conversation request, so those of earlier rows must not be
        // counted.
        backend->clearRequests();
        viewer = c.viewer;
        served = sampleOrder(c.orderId, "pending");
        open();
        buttonWithText(page, "Message in app")->click();
        ASSERT_TRUE(waitUntil([this] { return navigator.topRouteName() == QLatin1String("ConversationScreen"); }));
        const QList<RecordedRequest> starts = backend->requestsTo("POST", "/social/conversations");
        ASSERT_EQ(starts.size(), 1);
        // The body names the recipient and nothing else; the order travels in the chat's pending
        // marker instead.
        EXPECT_EQ(starts.first().json().toObject(), (QJsonObject{{"recipientId", c.recipient}}));
        auto *chat = qobject_cast<ConversationScreen *>(navigator.topRoute());
        ASSERT_NE(chat, nullptr);
        EXPECT_EQ(chat->pendingListing(), c.marker);
        EXPECT_EQ(chat->composerText(), "Hi, I'm contacting you about this request.");
        // Two routes lie above the empty page, the chat and then the order; the first must be gone
        // before the second is popped.
        navigator.pop();
        ASSERT_TRUE(waitUntil([this] { return navigator.topRoute() == page; }));
        navigator.pop();
    }

    // While a change runs the other buttons wait, but messaging stays open.
    backend->on("PATCH", "/marketplace/orders/*", FakeReply::json(QJsonObject{{"order", served}}).held());
    viewer = kSellerId;
    open();
    buttonWithText(page, "Cancel request")->click();
    ASSERT_TRUE(waitUntil([this] { return navigator.topRoute()->objectName() == QLatin1String("cancelRequest"); }));
    navigator.topRoute()->findChild<QPushButton *>("cancelRequestConfirm")->click();
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1 && page->isBusy(); }));
    // The page replaced its buttons when it became busy. The old ones are deleted here so that
    // findChildren does not return them too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // One comparison covers both rules: the chat button must be enabled and the others disabled.
    for (QPushButton *button : page->findChildren<QPushButton *>("requestAction"))
        EXPECT_EQ(button->isEnabled(), button->text() == QLatin1String("Message in app")) << button->text().toStdString();
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([this] { return !page->isBusy(); }));
}

TEST_F(MarketOrderScreenTest, TappingAnItemOpensItsListingAndAFailureShowsTheError)
{
    QJsonObject listing = marketRow("l1", "Wireless earbuds");
    bool gone = false;
    // `gone` is read at each request, so the same row first opens its listing and later fails.
    backend->on("GET", "/marketplace/l1", [&](const RecordedRequest &) {
        return gone ? FakeReply::error(404, "NOT_FOUND", "That listing is gone.") : FakeReply::json(QJsonObject{{"item", listing}});
    });
    open();
    auto *row = page->findChild<QFrame *>("requestItem");
    ASSERT_NE(row, nullptr);
    // A mouse click here and the Return key below, so both ways of opening an item are covered.
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    ASSERT_TRUE(waitUntil([this] { return navigator.topRouteName() == QLatin1String("MarketDetailScreen"); }));
    auto *detail = qobject_cast<MarketDetailScreen *>(navigator.topRoute());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->item().id, "l1");
    EXPECT_FALSE(page->isBusy());
    navigator.pop();
    ASSERT_TRUE(waitUntil([this] { return navigator.topRoute() == page; }));

    gone = true;
    // Looked up again, because the page may have rebuilt its rows since the first tap.
    row = page->findChild<QFrame *>("requestItem");
    // The key goes to the row itself, as it would after tabbing to it.
    row->setFocus();
    QTest::keyClick(row, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([this] { return !errorDialogText().isEmpty(); }));
    // The dialog adds the error code and the HTTP status to the server's own message.
    EXPECT_EQ(errorDialogText(), "That listing is gone. (NOT_FOUND, HTTP 404)");
    navigator.popRoute(navigator.topRoute());
    EXPECT_EQ(navigator.topRoute(), page);
    // The failure belongs to the listing; the order on the page must stay as it was.
    EXPECT_EQ(page->order()->value("status").toString(), "pending");
}

TEST_F(MarketOrderScreenTest, PullToRefreshReadsTheOrderAgainAndAFailedReloadKeepsIt)
{
    open();
    // Opening has already made requests, so the test counts from here.
    const int reads = backend->count("GET", "/marketplace/orders/o1");
    const int users = backend->count("GET", "/auth/me");
    auto *refresh = page->findChild<SkeletonRefreshIndicator *>();
    ASSERT_NE(refresh, nullptr);
    served.insert("status", "confirmed");
    // Calls the refresh behind the pull directly, without playing a drag, and waits until it ends.
    runSync(refresh->gesture()->refresh());
    ASSERT_TRUE(waitUntil([this] { return page->order()->value("status").toString() == QLatin1String("confirmed"); }));
    EXPECT_EQ(backend->count("GET", "/marketplace/orders/o1"), reads + 1);
    // A refresh reads the user again as well as the order, and the role depends on that user.
    EXPECT_EQ(backend->count("GET", "/auth/me"), users + 1);

    // A failed reload keeps the order on screen; the error is kept, not shown.
    backend->on("GET", "/marketplace/orders/*", FakeReply::error(409, "BUSY", "Orders are resting."));
    // The reload may have rebuilt the view, so the earlier pointer is not used again.
    refresh = page->findChild<SkeletonRefreshIndicator *>();
    runSync(refresh->gesture()->refresh());
    ASSERT_TRUE(waitUntil([this] { return page->error().has_value(); }));
    settle();
    EXPECT_EQ(page->order()->value("status").toString(), "confirmed");
    const auto *failure = page->findChild<FailureView *>("requestFailure");
    // The failure view may be absent or just hidden; either way the order stays in sight.
    EXPECT_TRUE(!failure || !failure->isVisibleTo(page));
    // The refresh gesture must survive a failed reload, or the user could not try again by
    // pulling.
    EXPECT_NE(page->findChild<SkeletonRefreshIndicator *>(), nullptr);
}

TEST_F(MarketOrderScreenTest, ScreenshotsLightAndDark)
{
    // An order with many parts of the page filled in: a booked time, a note, and a pending notice
    // with its retry button, since the viewer is also the last actor.
    served = sampleOrder("o1", "confirmed", "service");
    served.insert("scheduledAt", "2026-12-20T13:00:00.000Z");
    served.insert("note", "The fan is loud.");
    served.insert("messagePending", true);
    served.insert("lastActorId", kSellerId);
    viewer = kSellerId;
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        open();
        for (const int width : {1280, 700})
            EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("market_order_%1-%2").arg(width).arg(QLatin1String(theme)),
                                        QSize(width, 900))
                             .isEmpty());
        navigator.pop();
    }
}


// ---- The availability editor ----

class AvailabilityEditorTest : public OrdersFixture {
protected:
    void SetUp() override
    {
        OrdersFixture::SetUp();
        pickers = std::make_shared<ScriptedPickers>();
        // Put in place before the editor opens, so its requests for a time or a date get the
        // test's answers and no dialog appears.
        instances->set<TimeDatePickers>(pickers);
        backend->on("GET", "/marketplace/availability/mine", [this](const RecordedRequest &) {
            return FakeReply::json(QJsonObject{{"settings", record}});
        });
        backend->on("PUT", "/marketplace/availability/mine", [this](const RecordedRequest &request) {
            if (refuseSave)
                return FakeReply::error(422, "UNPROCESSABLE_ENTITY", "A working day must end after it starts.");
            // Echoes the body as the saved settings, as a server that accepts the record
            // unchanged.
            return FakeReply::json(QJsonObject{{"settings", request.json().toObject()}});
        });
    }

    // Waits for settings or an error, so tests of a failed load can use it too.
    ServiceAvailabilityScreen *open()
    {
        editor = new ServiceAvailabilityScreen(std::make_shared<AccommodationApi>());
        navigator.push(editor, QStringLiteral("ServiceAvailabilityScreen"));
        EXPECT_TRUE(waitUntil([this] { return editor->settings().has_value() || editor->error().has_value(); }));
        return editor;
    }

    // Works once in a test: it waits for the count of saves to be exactly one and reads the first
    // body.
    QJsonObject savedBody()
    {
        buttonWithText(editor, "Save availability")->click();
        EXPECT_TRUE(waitUntil([this] { return backend->count("PUT", "/marketplace/availability/mine") == 1; }));
        return backend->requestsTo("PUT", "/marketplace/availability/mine").first().json().toObject();
    }

    // Times are minutes after midnight: 540 is 9 x 60, so 09:00, and 1440 is 24:00, the end of the
    // day. The day's "note" is a key the editor has no field for and must send back.
    QJsonObject record{{"enabled", true},
                       {"durationMinutes", 60},
                       {"days", QJsonArray{QJsonObject{{"enabled", true}, {"start", 540}, {"end", 1440}, {"note", "kept"}}}},
                       {"daysOff", QJsonArray{"2026-12-24"}},
                       {"timezone", "Africa/Harare"}};
    bool refuseSave = false;
    std::shared_ptr<ScriptedPickers> pickers;
    // The page closes itself after a save, and a QPointer turns null when the widget is deleted,
    // so the tests can still ask about it.
    QPointer<ServiceAvailabilityScreen> editor;
};

TEST_F(AvailabilityEditorTest, TheSavedRecordIsTheLoadedOneWithTheEditsAndItsUnknownKeys)
{
    open();
    EXPECT_EQ(buttonTexts(editor, "availabilityTime"), (QStringList{"From 09:00", "Until 24:00"}));
    // Answers the next time request with 18:30, which is 18 x 60 + 30 = 1110 minutes in the saved
    // record.
    pickers->answerTime = [](const ScriptedPickers::TimeRequest &) { return QTime(18, 30); };
    buttonWithText(editor, "Until 24:00")->click();
    // The label changes after the picker's answer has come back. The list may be empty while the
    // form is rebuilt, so that is checked before last() is called.
    ASSERT_TRUE(waitUntil([this] { return !buttonTexts(editor, "availabilityTime").isEmpty() &&
                                          buttonTexts(editor, "availabilityTime").last() == "Until 18:30"; }));
    EXPECT_EQ(pickers->timeRequests.last().initial, QTime(0, 0)); // 1440 opens at midnight
    clock->setNowMs(QDateTime(QDate(2026, 12, 20), QTime(23, 0), Qt::UTC).toMSecsSinceEpoch()); // 01:00 on the 21st in UTC+2
    // The date is in daysOff from the start, so the saved list must still hold it once.
    pickers->answerDate = [](const ScriptedPickers::DateRequest &) { return QDate(2026, 12, 24); }; // listed already
    buttonWithText(editor, "Add date")->click();
    ASSERT_TRUE(waitUntil([this] { return pickers->dateRequests.size() == 1; }));
    // The range starts at today's date in UTC+2, the 21st although it is still the 20th in UTC,
    // and ends a year later.
    EXPECT_EQ(pickers->dateRequests.first().first, QDate(2026, 12, 21));
    EXPECT_EQ(pickers->dateRequests.first().last, QDate(2027, 12, 21));
    editor->findChild<ToggleSwitch *>("availabilityEnabled")->click(); // off: the rest is kept
    QCoreApplication::processEvents();
    // The loaded record with just the two edits, so any other key that is lost or altered makes
    // the comparison fail.
    QJsonObject expected = record;
    expected.insert("enabled", false);
    expected.insert("days", QJsonArray{QJsonObject{{"enabled", true}, {"start", 540}, {"end", 1110}, {"note", "kept"}}});
    EXPECT_EQ(savedBody(), expected);
    ASSERT_TRUE(waitUntil([this] { return editor.isNull() || navigator.topRoute() != editor; })); // closes when saved
}

TEST_F(AvailabilityEditorTest, ASavedRecordSaysSoForFourSecondsAndThePageCloses)
{
    open();
    // Started directly and kept, so the page can be looked at while the save is still running.
    Pending<void> saving(editor->save());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the form it replaced
    EXPECT_TRUE(editor->isSaving());
    EXPECT_EQ(buttonTexts(editor, "availabilitySave"), QStringList{"Saving…"});
    EXPECT_FALSE(editor->findChild<QPushButton *>("availabilitySave")->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return saving.isDone(); }));
    // The page may be popped and still exist, or be deleted already; both count as closed.
    ASSERT_TRUE(waitUntil([this] { return editor.isNull() || navigator.topRoute() != editor; }));
    ASSERT_TRUE(navigator.snackBars()->isShowing());
    EXPECT_EQ(navigator.snackBars()->currentText(), "Availability saved");
    // The test clock moves only when told to: 3999 ms leave the message up, and one more makes the
    // four seconds full.
    clock->advance(std::chrono::milliseconds(3999));
    QCoreApplication::processEvents();
    EXPECT_TRUE(navigator.snackBars()->isShowing());
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(waitUntil([this] { return !navigator.snackBars()->isShowing(); }));
    EXPECT_EQ(backend->count("PUT", "/marketplace/availability/mine"), 1);
}

TEST_F(AvailabilityEditorTest, ARecordWithoutDaysShowsNoCardsAndARefusedSaveStaysWithItsError)
{
    // Changed before opening, since the route sends the record as it stands when the editor asks.
    record.remove("days");
    refuseSave = true;
    open();
    EXPECT_TRUE(editor->findChildren<QFrame *>("availabilityDay").isEmpty());
    // A record that came without days goes back without them; the editor must not make up an empty
    // list.
    EXPECT_FALSE(savedBody().contains("days"));
    ASSERT_TRUE(waitUntil([this] { return !editor->isSaving() && editor->error().has_value(); }));
    // After a refused save the page stays on top, so the entries can be corrected and sent again.
    EXPECT_EQ(navigator.topRoute(), editor.data());
    EXPECT_FALSE(labelText(editor, "availabilityError").isEmpty());
}

TEST_F(AvailabilityEditorTest, AFailedLoadIsOneButtonThatTriesAgain)
{
    backend->on("GET", "/marketplace/availability/mine", FakeReply::error(500, "DOWN", "Availability is resting."));
    open();
    auto *failure = editor->findChild<FailureView *>("availabilityLoadFailure");
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->form(), FailureView::Form::line);
    // With no settings loaded there is nothing to edit, so the form and its save button are not
    // built.
    EXPECT_EQ(buttonWithText(editor, "Save availability"), nullptr);
    // The route has to answer properly before the retry, which asks at once.
    backend->on("GET", "/marketplace/availability/mine", FakeReply::json(QJsonObject{{"settings", record}}));
    // Emits the signal directly in place of a click on the view's button.
    emit failure->retryRequested();
    ASSERT_TRUE(waitUntil([this] { return editor->settings().has_value(); }));
    EXPECT_NE(buttonWithText(editor, "Save availability"), nullptr);
}

TEST_F(AvailabilityEditorTest, ScreenshotsLightAndDark)
{
    for (const char *theme : {"light", "dark"}) {
        // As with the other screens, the theme comes first and the editor is opened anew for each
        // one.
        useCatalogueTheme(QString::fromLatin1(theme));
        open();
        for (const int width : {1280, 700})
            EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("service_availability_%1-%2").arg(width).arg(QLatin1String(theme)),
                                        QSize(width, 900))
                             .isEmpty());
        navigator.pop();
    }
}

} // namespace
} // namespace nestova::test
