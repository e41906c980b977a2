/*
 * Tests the seller's dashboard and listings screens over a fake backend: what they show for a
 * reply, which page a tap opens, when they reload and what a failure leaves on screen. The
 * handlers set up by the two fixtures read fixture fields when a request arrives, so a test
 * changes `reply`, `rows` or a hold flag and loads again. Held replies freeze a request so that
 * the state in between can be checked before the release. Screens are pushed on the navigator, and
 * the pending results of those pushes are kept in `pages` until the test ends. Counters of
 * requests prove that a reload did or did not happen.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/screens/chat/conversation_screen.h"
#include "app/screens/marketplace/market_detail_screen.h"
#include "app/screens/marketplace/market_order_screen.h"
#include "app/screens/marketplace/market_orders_screen.h"
#include "app/screens/marketplace/owned_stores.h"
#include "app/screens/marketplace/product_edit_screen.h"
#include "app/screens/marketplace/seller_dashboard_screen.h"
#include "app/screens/marketplace/seller_listings_screen.h"
#include "app/services/business/market_order_api.h"
#include "app/services/business/marketplace_api.h"
#include "app/services/communication/social_api.h"
#include "app/utils/order_texts.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/failure_view.h"
#include "engine/app_bar.h"
#include "engine/snack_bar_host.h"
#include "tests/screens/marketplace/marketplace_fixture.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

// An order with a known minimum and neither a quote nor an hourly part. A test calls it again with
// the same arguments to work out the estimate it expects.
QJsonObject pendingOrder(const QString &id, const QString &kind, const QString &buyer, double subtotal)
{
    return QJsonObject{{"id", id},
                       {"kind", kind},
                       {"status", "pending"},
                       {"buyerUsername", buyer},
                       {"totals", QJsonObject{{"minimumSubtotal", subtotal}, {"hasQuote", false}, {"hasHourly", false}}}};
}

// The text of a label or elided label found by name under `root` (the first one), else empty.
QString shownText(const QWidget *root, const QString &name)
{
    // A missing label and a blank one both read as empty, so compare the result with real text
    // when the label's presence matters.
    if (auto *label = root->findChild<QLabel *>(name))
        return label->text();
    if (auto *elided = root->findChild<ElidedLabel *>(name))
        return elided->text();
    return QString();
}

// The seller's dashboard over the fake backend: GET /marketplace/seller/dashboard answers
// `reply` (held when `holdDashboard`), conversations answer from `conversations`.
class SellerDashboardTest : public MarketplaceFixture {
protected:
    void SetUp() override
    {
        MarketplaceFixture::SetUp();
        // Reads `reply` and `holdDashboard` at the time of the request, so changes made by a test
        // apply from the next load. Clearing the flag does not let go of a reply already held;
        // that takes releaseAll().
        backend->on("GET", "/marketplace/seller/dashboard", [this](const RecordedRequest &) {
            ++loads;
            FakeReply answer = FakeReply::json(reply);
            if (holdDashboard)
                answer.held();
            return answer;
        });
        backend->on("GET", "/social/conversations/*", [](const RecordedRequest &request) {
            // The path splits at "/" into an empty part, "social", "conversations" and the id, so
            // the id of "/social/conversations/chat-1" is section 3.
            const QString id = request.path.section('/', 3, 3);
            // The second enquiry below names "chat-gone", which lands here and gives the error
            // dialog test its 404.
            if (id != QLatin1String("chat-1"))
                return FakeReply::error(404, "NOT_FOUND", "This conversation is gone.");
            return FakeReply::json(QJsonObject{{"conversation", QJsonObject{{"id", id}, {"otherUser", QJsonObject{{"id", "u-2"}, {"username", "tendai"}}}}}});
        });
        // An empty list is enough for the orders screen to open; the tests look at its filters,
        // not at its rows.
        backend->on("GET", "/marketplace/orders", FakeReply::json(QJsonObject{{"orders", QJsonArray()}, {"hasMore", false}}));
        // The totals count 5 pending orders while 3 are listed. That gap is what makes the
        // dashboard offer "View all pending".
        reply = QJsonObject{{"totals", QJsonObject{{"pending", 5}, {"inProgress", 2}, {"completed", 7}, {"completedValue", 120.5},
                                                   {"products", 4}, {"stores", 1}}},
                            {"pendingOrders", QJsonArray{pendingOrder("o-1", "service", "tendai", 25),
                                                         pendingOrder("o-2", "product", "rudo", 12.5),
                                                         pendingOrder("o-3", "product", "farai", 9.99)}},
                            {"enquiries", QJsonArray{QJsonObject{{"username", "tendai"}, {"title", "Fast USB-C charger, 25 W"},
                                                                 {"conversationId", "chat-1"}},
                                                     QJsonObject{{"username", "nyasha"}, {"title", "Wireless earbuds"},
                                                                 {"conversationId", "chat-gone"}}}}};
    }

    // Pass false for `settle` when the reply is held, as the wait for the load would then run into
    // its timeout. Each call replaces `dashboard` with the new page.
    SellerDashboardScreen *openDashboard(bool settle = true)
    {
        dashboard = new SellerDashboardScreen(std::make_shared<MarketplaceApi>());
        pages.push_back(std::make_unique<Pending<QVariant>>(navigator.push(dashboard, QStringLiteral("SellerDashboardScreen"))));
        // Runs queued events first, so that a load started from one of them is under way before
        // isLoading() is read. Otherwise the wait could end before the load began.
        QCoreApplication::processEvents();
        if (settle)
            EXPECT_TRUE(waitUntil([this] { return !dashboard->isLoading(); }));
        return dashboard;
    }

    // Finds the cell by its key first and then the value inside it, because the cells share one
    // name for their value label and a search from the dashboard would return the first.
    QString figureText(const QString &key) const
    {
        QWidget *cell = dashboard->findChild<QWidget *>("sellerFigure-" + key);
        return cell ? shownText(cell, "sellerFigureValue") : QString();
    }

    // Narrows the search to one row for the same reason as figureText(): the subtitle's name is
    // shared by rows.
    QString rowSubtitle(const QString &name) const
    {
        QWidget *row = dashboard->findChild<QWidget *>(name);
        return row ? shownText(row, "sellerRowSubtitle") : QString();
    }

    // Clicks `target` and waits until the dashboard has pushed a page of type Page.
    template<class Page>
    Page *tapAndFind(QWidget *target)
    {
        // ASSERT_NE needs a function returning void, so the failure is recorded here and the null
        // target is left by hand. Callers get null and must assert on it.
        EXPECT_NE(target, nullptr);
        if (!target)
            return nullptr;
        // A button is clicked through its own method, which needs no position but does nothing
        // while the button is disabled. Other widgets get a mouse click at their centre.
        if (auto *button = qobject_cast<QAbstractButton *>(target))
            button->click();
        else
            QTest::mouseClick(target, Qt::LeftButton);
        Page *page = nullptr;
        // The condition also stores its result: `page` stays null until the top route is a Page,
        // and is still null if the wait times out.
        EXPECT_TRUE(waitUntil([&] { return (page = qobject_cast<Page *>(navigator.topRoute())) != nullptr; }));
        return page;
    }

    QJsonObject reply;
    // Counted by the handler from SetUp. A test that registers another handler for the dashboard
    // stops the count.
    int loads = 0;
    bool holdDashboard = false;
    SellerDashboardScreen *dashboard = nullptr;
    std::vector<std::unique_ptr<Pending<QVariant>>> pages;
};

TEST_F(SellerDashboardTest, FiguresReadDashBeforeTheFirstReplyAndZeroWhenTheReplyLacksThem)
{
    holdDashboard = true;
    openDashboard(false);
    // A held reply proves that the request has reached the backend and that the page is still
    // waiting, so the dashes below belong to the loading state.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    for (const char *key : {"pending", "inProgress", "completed"})
        EXPECT_EQ(figureText(key), "—") << key;
    EXPECT_EQ(rowSubtitle("sellerMyProducts"), "— products active");
    EXPECT_EQ(rowSubtitle("sellerMyStores"), "— stores");
    EXPECT_EQ(shownText(dashboard, "sellerCompletedValue"), "—");
    // The two panels differ before the reply: requests show that they are waiting, while enquiries
    // already show their empty text.
    EXPECT_NE(dashboard->findChild<QWidget *>("sellerRequestsWaiting"), nullptr);
    EXPECT_NE(dashboard->findChild<QWidget *>("sellerEnquiriesEmpty"), nullptr);
    // No second load can be started by hand while one runs; the button is checked to be enabled
    // again after each load below.
    EXPECT_FALSE(dashboard->refreshButton()->isEnabled());

    struct Case {
        const char *name;
        QJsonObject reply;
        QStringList figures; // pending, in progress, completed
        QString products;
        QString stores;
        QString value;
    };
    // The first case takes its copy of `reply` here, before the loop overwrites the field.
    const QList<Case> cases{
        {"full totals", reply, {"5", "2", "7"}, "4 products active", "1 stores", "USD 120.50"},
        {"no totals", QJsonObject{}, {"0", "0", "0"}, "0 products active", "0 stores", "USD 0.00"},
        {"some totals", QJsonObject{{"totals", QJsonObject{{"completed", 3}, {"stores", 2}}}}, {"0", "0", "3"}, "0 products active",
         "2 stores", "USD 0.00"},
    };
    // The flag goes first, so the loads in the loop are answered at once; releaseAll() then
    // answers the one already held.
    holdDashboard = false;
    backend->releaseAll();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reply = c.reply;
        runSync(dashboard->load());
        // The extra parentheses keep the commas in the braces from being read as further macro
        // arguments.
        EXPECT_EQ((QStringList{figureText("pending"), figureText("inProgress"), figureText("completed")}), c.figures);
        EXPECT_EQ(rowSubtitle("sellerMyProducts"), c.products);
        EXPECT_EQ(rowSubtitle("sellerMyStores"), c.stores);
        EXPECT_EQ(shownText(dashboard, "sellerCompletedValue"), c.value);
        EXPECT_TRUE(dashboard->refreshButton()->isEnabled());
    }
    // Without pending orders the requests panel is caught up, and no enquiry is listed.
    EXPECT_NE(dashboard->findChild<QWidget *>("sellerRequestsEmpty"), nullptr);
    EXPECT_NE(dashboard->findChild<QWidget *>("sellerEnquiriesEmpty"), nullptr);
}

TEST_F(SellerDashboardTest, PendingRowsReadTheBuyerAndEstimateAndMorePendingOffersViewAllPending)
{
    openDashboard();
    // The rows come in the order of the reply: o-1, o-2, o-3.
    const QList<QWidget *> rows = dashboard->findChildren<QWidget *>("sellerPendingOrder");
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(shownText(rows[0], "sellerRowTitle"), "Service booking");
    // The estimate is worked out with the same function the app offers, so this pins the two lines
    // of the subtitle and where the buyer stands, not the wording of the estimate.
    EXPECT_EQ(shownText(rows[0], "sellerRowSubtitle"), "@tendai\n" + orderEstimate(pendingOrder("o-1", "service", "tendai", 25).value("totals").toObject()));
    EXPECT_EQ(shownText(rows[1], "sellerRowTitle"), "Product order");
    const QList<QWidget *> enquiries = dashboard->findChildren<QWidget *>("sellerEnquiry");
    ASSERT_EQ(enquiries.size(), 2);
    EXPECT_EQ(shownText(enquiries[0], "sellerRowTitle"), "@tendai");
    EXPECT_EQ(shownText(enquiries[0], "sellerRowSubtitle"), "Fast USB-C charger, 25 W");

    struct Case {
        int pending;
        bool shown;
    };
    // The button depends on the total exceeding the listed rows. With 3 rows still in the reply, a
    // total of 5 shows it, while 3 and 0 do not.
    for (const Case &c : {Case{5, true}, Case{3, false}, Case{0, false}}) {
        SCOPED_TRACE(c.pending);
        QJsonObject totals = reply.value("totals").toObject();
        totals.insert("pending", c.pending);
        reply.insert("totals", totals);
        runSync(dashboard->load());
        EXPECT_EQ(dashboard->findChild<QPushButton *>("sellerViewPending") != nullptr, c.shown);
    }
    // Absent from the totals counts as 0.
    QJsonObject totals = reply.value("totals").toObject();
    totals.remove("pending");
    reply.insert("totals", totals);
    runSync(dashboard->load());
    EXPECT_EQ(dashboard->findChild<QPushButton *>("sellerViewPending"), nullptr);
}

// Every opening of the orders list is of received requests of both kinds; the figures filter by
// status, "View all" does not. The dashboard reloads when the list closes.
TEST_F(SellerDashboardTest, FiguresAndViewAllOpenTheIncomingRequestsAndTheDashboardReloadsOnReturn)
{
    openDashboard();
    struct Case {
        QString target;
        // Empty stands for a list without a status filter, which differs from filtering by some
        // status.
        std::optional<QString> status;
    };
    const QList<Case> cases{
        {"sellerFigure-pending", QStringLiteral("pending")},
        {"sellerFigure-inProgress", QStringLiteral("in_progress")},
        {"sellerFigure-completed", QStringLiteral("completed")},
        {"sellerViewAll", std::nullopt},
        {"sellerViewPending", QStringLiteral("pending")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        // Taken before the tap, so the check after the pop asks for exactly one more load, caused
        // by the return.
        const int before = loads;
        // The target is looked up again in each pass, since the reload after the previous pop may
        // have replaced the widgets.
        auto *list = tapAndFind<MarketOrdersScreen>(dashboard->findChild<QWidget *>(c.target));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->mode(), "selling");
        EXPECT_EQ(list->status(), c.status);
        EXPECT_EQ(list->kind(), std::nullopt);
        navigator.pop();
        ASSERT_TRUE(waitUntil([&] { return loads == before + 1 && !dashboard->isLoading(); }));
    }

    // A pending row opens its order; "My products" the seller's products over a new marketplace
    // client on the same REST client; "My stores" the owned directory.
    auto *order = tapAndFind<MarketOrderScreen>(dashboard->findChildren<QWidget *>("sellerPendingOrder").at(1));
    ASSERT_NE(order, nullptr);
    // Row 1 is the second pending order, so the request must name o-2.
    EXPECT_TRUE(waitUntil([&] { return backend->requestsTo("GET", "/marketplace/orders/o-2").size() == 1; }));
    navigator.pop();
    // Waits for the row as well as for the load, because the next step taps it and a null target
    // would fail there.
    ASSERT_TRUE(waitUntil([&] { return !dashboard->isLoading() && dashboard->findChild<QWidget *>("sellerMyProducts"); }));
    auto *products = tapAndFind<SellerListingsScreen>(dashboard->findChild<QWidget *>("sellerMyProducts"));
    ASSERT_NE(products, nullptr);
    EXPECT_FALSE(products->isServices());
    EXPECT_NE(products->api(), dashboard->api());
    EXPECT_EQ(products->api()->api(), dashboard->api()->api());
    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return !dashboard->isLoading() && dashboard->findChild<QWidget *>("sellerMyStores"); }));
    auto *stores = tapAndFind<OwnedStores>(dashboard->findChild<QWidget *>("sellerMyStores"));
    ASSERT_NE(stores, nullptr);
    navigator.pop();
}

TEST_F(SellerDashboardTest, AnEnquiryOpensItsChatAndOneWhoseChatCannotBeReadShowsTheErrorDialog)
{
    openDashboard();
    // Copies of the data and of the load count, to show that a chat that cannot be opened neither
    // changes the dashboard nor reloads it.
    const QJsonObject before = *dashboard->dashboard();
    const int loadsBefore = loads;
    // Calls the handler of the second enquiry directly and keeps it pending, as it has to be
    // finished only after the dialog has been popped.
    Pending<void> opening(dashboard->enquiry(reply.value("enquiries").toArray().at(1).toObject()));
    ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isEmpty(); }));
    // The dialog joins the server's message, its error code and the HTTP status.
    EXPECT_EQ(errorDialogText(), "This conversation is gone. (NOT_FOUND, HTTP 404)");
    EXPECT_EQ(*dashboard->dashboard(), before);
    EXPECT_EQ(loads, loadsBefore);
    navigator.pop(); // the dialog
    ASSERT_TRUE(waitUntil([&] { return opening.isDone() && navigator.topRoute() == dashboard; }));

    auto *chat = tapAndFind<ConversationScreen>(dashboard->findChildren<QWidget *>("sellerEnquiry").at(0));
    ASSERT_NE(chat, nullptr);
    // Opening the chat costs one request for the conversation; a second one would fail here.
    EXPECT_EQ(backend->requestsTo("GET", "/social/conversations/chat-1").size(), 1);
    // The chat is given the REST client the dashboard uses, not one of its own.
    EXPECT_EQ(chat->api()->sharedApi(), dashboard->api()->api());
}

TEST_F(SellerDashboardTest, TheColumnsStandSideBySideFrom760PxAndStackWithManageFirstBelow)
{
    openDashboard();
    struct Case {
        int width;
        bool sideBySide;
    };
    // A hidden widget keeps its resize for its showing: the loaded columns are shown by a queued call.
    ASSERT_TRUE(waitUntil([this] { return dashboard->columnsArea()->isVisible(); }));
    // 760 and 759 pin the breakpoint, which belongs to the wide side. The cases alternate between
    // wide and narrow, so the arrangement has to change in each pass after the first.
    for (const Case &c : {Case{760, true}, Case{759, false}, Case{1040, true}, Case{400, false}}) {
        SCOPED_TRACE(c.width);
        QWidget *columns = dashboard->columnsArea();
        // Resizes the area that holds the columns and not the window, so the widths in the table
        // are free of the page's margins.
        columns->resize(c.width, 900);
        // Applies the layout now instead of at the next event, since the positions are read
        // straight away.
        columns->layout()->activate();
        EXPECT_EQ(dashboard->isSideBySide(), c.sideBySide);
        QWidget *requests = columns->findChild<QWidget *>("sellerRequestsColumn");
        QWidget *manage = columns->findChild<QWidget *>("sellerManageColumn");
        if (c.sideBySide) {
            EXPECT_EQ(requests->y(), manage->y());
            EXPECT_LT(requests->x(), manage->x());
            // 3 : 2 of the width, less the gap.
            EXPECT_NEAR(double(requests->width()) / manage->width(), 1.5, 0.05);
        } else {
            // Below the breakpoint "manage" moves from the right side to the top, so the order on
            // screen is not simply the wide order stacked.
            EXPECT_LT(manage->y(), requests->y());
            EXPECT_EQ(requests->x(), manage->x());
        }
    }
}

TEST_F(SellerDashboardTest, AFailedLoadKeepsTheLastReplyAndShowsItsTextWithRetry)
{
    openDashboard();
    // Replaces the handler from SetUp after the first load succeeded, so there is a last reply to
    // keep.
    backend->on("GET", "/marketplace/seller/dashboard", FakeReply::error(503, "DOWN", "The dashboard is resting."));
    runSync(dashboard->load());
    auto *failure = dashboard->findChild<FailureView *>("sellerDashboardFailure");
    ASSERT_NE(failure, nullptr);
    // The figure and the three rows come from that earlier reply and stay next to the failure.
    EXPECT_EQ(figureText("pending"), "5");
    EXPECT_EQ(dashboard->findChildren<QWidget *>("sellerPendingOrder").size(), 3);
    QPushButton *retry = failure->findChild<QPushButton *>();
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), "Retry");
    // The number rises within the click itself, so no wait is needed to see that Retry started a
    // new load.
    const quint64 before = dashboard->requestNumber();
    retry->click();
    EXPECT_EQ(dashboard->requestNumber(), before + 1);
}

// What the dashboard shows while it loads and over the last figures when a reload fails.
TEST_F(SellerDashboardTest, LoadingAndFailureScreenshots)
{
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        holdDashboard = true;
        openDashboard(false);
        // Expects a single held reply in the dark pass too, which works because the light pass
        // released its own.
        ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
        EXPECT_TRUE(dashboard->isLoading());
        EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("seller_dashboard_loading-%1").arg(QLatin1String(theme)), QSize(700, 900))
                         .isEmpty());
        holdDashboard = false;
        backend->releaseAll();
        ASSERT_TRUE(waitUntil([this] { return !dashboard->isLoading(); }));
        // Installed only after a load has succeeded, so the second shot shows the failure over
        // real figures and not over dashes.
        backend->on("GET", "/marketplace/seller/dashboard", FakeReply::error(503, "DOWN", "The dashboard is resting."));
        runSync(dashboard->load());
        auto *failure = dashboard->findChild<FailureView *>("sellerDashboardFailure");
        ASSERT_NE(failure, nullptr);
        EXPECT_TRUE(failure->isVisibleTo(dashboard));
        EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("seller_dashboard_failure-%1").arg(QLatin1String(theme)), QSize(700, 900))
                         .isEmpty());
        navigator.pop();
        // Puts a working handler back for the dark pass, which would otherwise open on the 503 and
        // have no reply to hold. It leaves out the count of loads, which this test does not read.
        backend->on("GET", "/marketplace/seller/dashboard", [this](const RecordedRequest &) {
            FakeReply answer = FakeReply::json(reply);
            if (holdDashboard)
                answer.held();
            return answer;
        });
    }
}

TEST_F(SellerDashboardTest, ScreenshotsLightAndDarkWideAndNarrow)
{
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        openDashboard();
        // 700 is below the columns' breakpoint of 760, so the narrow shot shows them stacked. Both
        // widths use the same opened page.
        for (const int width : {1280, 700})
            EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("seller_dashboard_%1-%2").arg(width).arg(QLatin1String(theme)),
                                        QSize(width, 900))
                             .isEmpty());
        navigator.pop();
    }
}

// ---- The seller's listings ----

class SellerListingsTest : public MarketplaceFixture {
protected:
    // Four listings cover the combinations of status and stale: m1 is active and stale, m2 is left
    // as served, m3 is sold, and m4 is both sold and stale.
    void SetUp() override
    {
        MarketplaceFixture::SetUp();
        serveRows(4);
        rows[0].insert("stale", true);              // active, not confirmed lately
        rows[2].insert("status", "sold");           // sold
        rows[3].insert("status", "sold");
        rows[3].insert("stale", true);              // stale does not matter once sold
        // Answers a confirmation. The id is section 4 of the path: in
        // "/provider/listings/market/m1/availability" the parts before it are an empty one,
        // "provider", "listings" and "market".
        backend->on("PUT", "/provider/listings/market/*/availability", [this](const RecordedRequest &request) {
            const QString id = request.path.section('/', 4, 4);
            // Checked first, so a refused confirmation leaves its row as it was and is answered at
            // once even when `hold` is set.
            if (refuse.contains(id))
                return FakeReply::error(409, "NOT_ACTIVE", "This listing is not active.");
            // The row changes when the request arrives, not when a held reply is released, and the
            // next load of the list reads it from here.
            for (QJsonObject &row : rows)
                if (row.value("id") == id)
                    row.insert("stale", false);
            FakeReply reply = FakeReply::json(QJsonObject{{"stale", false}});
            if (hold)
                reply.held();
            return reply;
        });
    }

    // Always waits for the first load, so `hold`, which concerns confirmations, does not affect
    // the opening.
    SellerListingsScreen *openListings(bool services = false)
    {
        listings = new SellerListingsScreen(std::make_shared<MarketplaceApi>(), services);
        pages.push_back(std::make_unique<Pending<QVariant>>(navigator.push(listings, QStringLiteral("SellerListingsScreen"))));
        QCoreApplication::processEvents();
        EXPECT_TRUE(waitUntil([this] { return !listings->isLoading(); }));
        return listings;
    }

    QString subtitle(const QString &id) const
    {
        QWidget *card = listings->card(id);
        return card ? shownText(card, "sellerListingSubtitle") : QString();
    }
    // Null when the listing has no card or its card has no such button, as with a sold one. Tests
    // use that to tell the two trailing controls apart.
    QToolButton *confirmButton(const QString &id) const
    {
        QWidget *card = listings->card(id);
        return card ? card->findChild<QToolButton *>("sellerListingConfirm") : nullptr;
    }
    // Empty unless a bar is on screen, so the text of one that has gone is not taken for a new
    // message.
    QString snack() const { return navigator.snackBars()->isShowing() ? navigator.snackBars()->currentText() : QString(); }

    // Ids whose confirmation is answered with a 409.
    QSet<QString> refuse;
    // Holds the replies to confirmations that are accepted.
    bool hold = false;
    SellerListingsScreen *listings = nullptr;
    std::vector<std::unique_ptr<Pending<QVariant>>> pages;
};

TEST_F(SellerListingsTest, SubtitlesAndTrailingControlsFollowStatusAndStale)
{
    openListings();
    struct Case {
        const char *id;
        const char *subtitle;
        bool confirm; // else a chevron
    };
    // Sold outranks stale: m4 carries both, and still reads "sold" with a chevron and no button.
    const QList<Case> cases{
        {"m1", "Active · confirm availability", true},
        {"m2", "Active", true},
        {"m3", "sold", false},
        {"m4", "sold", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_NE(listings->card(c.id), nullptr);
        EXPECT_EQ(subtitle(c.id), c.subtitle);
        QToolButton *confirm = confirmButton(c.id);
        EXPECT_EQ(confirm != nullptr, c.confirm);
        if (confirm) {
            EXPECT_EQ(confirm->toolTip(), "Confirm availability");
            EXPECT_TRUE(confirm->isEnabled());
        }
        // The chevron stands where the confirm button is missing, so a card has one or the other.
        EXPECT_EQ(listings->card(c.id)->findChild<QLabel *>("sellerListingChevron") != nullptr, !c.confirm);
    }
    EXPECT_EQ(listings->addButton()->toolTip(), "Sell a product");

    // A tap on a card opens the listing's page, and coming back reloads the first page.
    const qsizetype before = listRequests().size();
    // m3 is sold and has no confirm button, so the click near the card's corner can only mean
    // opening the listing.
    QTest::mouseClick(listings->card("m3"), Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<MarketDetailScreen *>(navigator.topRoute()) != nullptr; }));
    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return listRequests().size() == before + 1 && !listings->isLoading(); }));
    EXPECT_EQ(listRequests().last().queryValue("page"), "1");
}

TEST_F(SellerListingsTest, AConfirmationShowsItsSnackBarAndReloadsAndAFailedOneClearsItsMark)
{
    openListings();
    const qsizetype before = listRequests().size();
    confirmButton("m1")->click();
    ASSERT_TRUE(waitUntil([&] { return snack() == "Availability confirmed"; }));
    // Three things have to come together: the reload was requested, it has ended, and m1 is no
    // longer marked as busy.
    ASSERT_TRUE(waitUntil([&] { return listRequests().size() == before + 1 && !listings->isLoading() && listings->busyIds().isEmpty(); }));
    EXPECT_EQ(listRequests().last().queryValue("page"), "1");
    // The handler cleared the stale flag in `rows`, and the reload brought that back, so "confirm
    // availability" is gone from the subtitle.
    EXPECT_EQ(subtitle("m1"), "Active");
    // The path names the listing, and the request carries no body.
    EXPECT_EQ(backend->requestsTo("PUT", "/provider/listings/market/m1/availability").first().body, QByteArray());

    // Removes the first message, so the check for an empty snack bar below speaks for the refused
    // confirmation alone.
    navigator.snackBars()->clear();
    refuse.insert("m2");
    // Item 1 is m2, the id just refused. The call ends while its error dialog is still up, so
    // runSync() returns without anyone closing the dialog.
    runSync(listings->confirm(listings->items().at(1)));
    ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isEmpty(); }));
    EXPECT_EQ(errorDialogText(), "This listing is not active. (NOT_ACTIVE, HTTP 409)");
    EXPECT_TRUE(listings->busyIds().isEmpty());
    EXPECT_TRUE(snack().isEmpty());
    // Still the one reload from m1: a refusal does not load the list again.
    EXPECT_EQ(listRequests().size(), before + 1);
}

TEST_F(SellerListingsTest, TwoListingsAreConfirmedAtOnceEachDisabledWhileItsOwnRuns)
{
    openListings();
    // Set before the calls, as the handler reads it when a request arrives.
    hold = true;
    Pending<void> first(listings->confirm(listings->items().at(0)));
    Pending<void> second(listings->confirm(listings->items().at(1)));
    // Two held replies show that the second confirmation did not wait for the first.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 2; }));
    EXPECT_EQ(listings->busyIds(), (QSet<QString>{"m1", "m2"}));
    EXPECT_FALSE(confirmButton("m1")->isEnabled());
    EXPECT_FALSE(confirmButton("m2")->isEnabled());
    // Releases the reply held first, which belongs to m1.
    backend->release(0);
    ASSERT_TRUE(waitUntil([&] { return first.isDone(); }));
    EXPECT_EQ(listings->busyIds(), QSet<QString>{"m2"});
    // The end of one confirmation frees its own button only. m2 is still busy, and its button must
    // stay disabled through whatever the first one refreshed.
    EXPECT_TRUE(confirmButton("m1")->isEnabled());
    EXPECT_FALSE(confirmButton("m2")->isEnabled());
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return second.isDone(); }));
    EXPECT_TRUE(listings->busyIds().isEmpty());
    // One request per listing, so neither confirmation was sent twice.
    EXPECT_EQ(backend->count("PUT", "/provider/listings/market/m1/availability"), 1);
    EXPECT_EQ(backend->count("PUT", "/provider/listings/market/m2/availability"), 1);
}

TEST_F(SellerListingsTest, ServicesTitleTheirPageAndAnEmptyListSaysSoAndLoadMoreAppends)
{
    // Emptied before the screen opens, so its first page is empty and there is nothing more to
    // load.
    rows.clear();
    openListings(true);
    EXPECT_EQ(listings->findChild<AppBar *>()->title(), "My services");
    EXPECT_EQ(listings->addButton()->toolTip(), "Offer a service");
    EXPECT_EQ(shownText(listings, "sellerListingsEmpty"), "No listings yet. Tap + to add your first one.");
    EXPECT_EQ(listings->moreButton(), nullptr);

    // Twelve services are more than one page holds, which is what brings up "Load more".
    serveRows(12, "s", "services");
    runSync(listings->load());
    const QLabel *empty = listings->findChild<QLabel *>("sellerListingsEmpty");
    // Accepts the empty text either removed or hidden.
    EXPECT_TRUE(!empty || !empty->isVisibleTo(listings)) << "the empty text goes once listings come";
    ASSERT_NE(listings->moreButton(), nullptr);
    EXPECT_EQ(listings->moreButton()->text(), "Load more");
    listings->moreButton()->click();
    // One click completes the 12, so the rows of the second page were added to those of the first
    // and did not replace them. With no further page the button goes.
    ASSERT_TRUE(waitUntil([&] { return listings->items().size() == 12 && !listings->isLoading(); }));
    EXPECT_EQ(listings->moreButton(), nullptr);
}

TEST_F(SellerListingsTest, ScreenshotsLightAndDarkWideAndNarrow)
{
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        openListings();
        // Both widths are shot from the same opened page, which is popped before the next theme
        // opens its own.
        for (const int width : {1280, 700})
            EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("seller_listings_%1-%2").arg(width).arg(QLatin1String(theme)),
                                        QSize(width, 900))
                             .isEmpty());
        navigator.pop();
    }
}

} // namespace
} // namespace nestova::test
