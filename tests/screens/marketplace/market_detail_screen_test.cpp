/*
 * Runs the listing detail page and its dialogs against a fake HTTP backend, with real widgets on a
 * shown navigator. A test sets the viewer, the listing and the failure or hold flags, opens the
 * page, acts on its buttons or calls its methods, then checks the widgets and the recorded
 * requests. The backend handlers and the tests share one JSON listing, so a write that succeeds
 * shows up in the reload that follows it. Page work is asynchronous: tests wait for a condition,
 * then let the event queue settle before checking that nothing more happened. A page or dialog
 * that is opened also has to be popped before the next case starts.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QWheelEvent>

#include "app/screens/marketplace/add_market_item_to_basket.h"
#include "app/screens/marketplace/market_basket_screen.h"
#include "app/screens/marketplace/market_detail_screen.h"
#include "app/screens/marketplace/market_dialogs.h"
#include "app/screens/marketplace/store_detail_screen.h"
#include "app/screens/shared/property_photo_screen.h"
#include "app/screens/user/business_catalogue_button.h"
#include "app/screens/user/business_catalogue_screen.h"
#include "app/services/business/marketplace_api.h"
#include "app/services/utility/remote_content_cache.h"
#include "app/widgets/form_field.h"
#include "app/widgets/photo_pager.h"
#include "app/widgets/safety_actions.h"
#include "engine/navigator.h"
#include "engine/refresh_indicator.h"
#include "engine/theme/theme_scope.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_url_launcher.h"
#include "tests/support/icon_buttons.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/market_fixtures.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"
#include "tests/support/window_mouse.h"

namespace nestova::test {
namespace {

// A listing of "seller-1" without photos (no test reaches the network for them), not saved.
QJsonObject detailItem(const QString &id, const QString &category, const QString &status, qint64 stock = 3)
{
    QJsonObject item = sampleMarketItem(id);
    item.insert("category", category);
    // The subcategory has to fit the category because the page turns it into a chip: "tutoring" is
    // expected as "Tutoring" and "other" under electronics as "Other electronics".
    item.insert("subcategory", category == QLatin1String("services") ? "tutoring" : "other");
    item.insert("status", status);
    item.insert("stockQuantity", stock);
    item.insert("images", QJsonArray());
    item.insert("photoIds", QJsonArray());
    item.insert("saved", false);
    item.remove("sellerPhotoUrl");
    return item;
}

// A signed-in viewer on a shown navigator with the item routes of the fake backend: GET
// /auth/me answers `viewer`, GET /marketplace/{id} answers `served`; the status change and the
// deletion act on `served` as the server would.
class MarketDetailTest : public BackendTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, since the handlers below are registered on its backend.
        // The session is stored before a page exists, so the first request already has a signed-in
        // user.
        BackendTest::SetUp();
        storeSession(QStringLiteral("access-token-0123456789-abcdefghijkl"), QStringLiteral("refresh-1"));
        // The handlers capture the fixture and look at its flags and fields on each request, not
        // when they are registered. A test can therefore change the viewer, the listing or a
        // failure flag between two requests without registering anything again.
        backend->on("GET", "/auth/me", [this](const RecordedRequest &) {
            if (failMe)
                return FakeReply::error(400, "ME_FAILED", "Who are you?");
            FakeReply reply = FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", viewer}, {"username", "viewer"}}}});
            // A held reply stays unanswered until releaseAll(), which lets a test look at the page
            // while the request is still under way.
            if (holdMe)
                reply.held();
            return reply;
        });
        backend->on("GET", "/marketplace/*", [this](const RecordedRequest &) {
            if (failDetail)
                return FakeReply::error(400, "DETAIL_FAILED", "The listing is resting.");
            return FakeReply::json(QJsonObject{{"item", served}});
        });
        // A refused write returns before the shared listing is touched, so a later reload still
        // reads the old status.
        backend->on("PATCH", "/marketplace/*/status", [this](const RecordedRequest &request) {
            if (failWrites)
                return FakeReply::error(400, "STATUS_FAILED", "Status changes are resting.");
            const QJsonObject body = request.json().toObject();
            served.insert("status", body.value("status"));
            // The stock changes only when the request carries it. A product marked sold sends the
            // status alone and keeps its stock here, while a restock sends both.
            if (body.contains("stockQuantity"))
                served.insert("stockQuantity", body.value("stockQuantity"));
            FakeReply reply = FakeReply::json(QJsonObject{{"item", served}});
            if (holdWrites)
                reply.held();
            return reply;
        });
        backend->on("DELETE", "/marketplace/*", [this](const RecordedRequest &) {
            if (failWrites)
                return FakeReply::error(403, "FORBIDDEN", "Only the seller can delete this listing.");
            return FakeReply::json(QJsonObject{{"ok", true}});
        });
        // Saving and unsaving share one path and differ by method. The method is captured by value
        // because the loop variable is gone by the time a request arrives.
        for (const QByteArray method : {QByteArray("PUT"), QByteArray("DELETE")})
            backend->on(method, "/marketplace/*/saved", [this, method](const RecordedRequest &) {
                // The listing changes when the request comes in, even if the reply is then held.
                // The page can learn of it only by reading the listing again.
                served.insert("saved", method == "PUT");
                FakeReply reply = FakeReply::json(QJsonObject{{"saved", method == "PUT"}});
                if (holdWrites)
                    reply.held();
                return reply;
            });
        backend->on("POST", "/marketplace/cart/*", FakeReply::json(QJsonObject{{"ok", true}}));
        // An empty basket is the default, so the stock check before adding finds nothing held. The
        // test of the stock limit replaces this answer with its own.
        backend->on("GET", "/marketplace/cart", FakeReply::json(QJsonObject{{"groups", QJsonArray()}}));
        backend->on("GET", "/marketplace/stores/*", [](const RecordedRequest &request) {
            // Only the store id "gone" is refused. Any other id is answered with the sample store
            // "st1", whatever was asked for.
            if (request.path.endsWith("/gone"))
                return FakeReply::error(404, "NOT_FOUND", "This store is closed.");
            return FakeReply::json(QJsonObject{{"store", sampleMarketStore("st1")}});
        });
        backend->on("GET", "/marketplace/*/ratings", [this](const RecordedRequest &) {
            FakeReply reply = FakeReply::json(QJsonObject{{"ratings", QJsonArray()}, {"average", 0}, {"count", 0}});
            if (holdRatings)
                reply.held();
            return reply;
        });
        navigator.resize(1000, 900);
        navigator.show();
        // A plain widget forms the bottom route, so the page under test lies above something and
        // can be popped like any other page.
        navigator.push(new QWidget);
    }
    void TearDown() override
    {
        // Every route that can be popped goes before the base fixture is torn down, so that pages
        // and dialogs do not outlive what they talk to.
        while (navigator.canPop())
            navigator.pop();
        // Widgets released with deleteLater() are destroyed here on purpose: plain processEvents()
        // calls outside an event loop do not run deferred deletions.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BackendTest::TearDown();
    }

    // Opens the page on `item` and, unless told not to, waits until its first reload is over.
    MarketDetailScreen *open(const QJsonObject &item, bool settle = true)
    {
        // The backend has to serve the listing before the page is pushed, because the page reloads
        // it at once. With an old value here, the reload would replace the item just handed over.
        served = item;
        // Several tests open the same id more than once. Counting from here makes the wait below
        // ask for a reload by this page and not be content with an earlier one.
        const int before = backend->count("GET", "/marketplace/" + item.value("id").toString());
        api = std::make_shared<MarketplaceApi>();
        page = new MarketDetailScreen(api, MarketItem::fromJson(item));
        // The pending result of the route is kept so that a test can tell whether the page closed
        // and with what value. Each call replaces the one before.
        pushed = std::make_unique<Pending<QVariant>>(navigator.push(page, QStringLiteral("MarketDetailScreen")));
        if (settle)
            EXPECT_TRUE(waitUntil([&] {
                // The first load is over when the listing was read again, no connection is open
                // and the page is idle. The viewer must be known too, or an error dialog must be
                // up: when /auth/me fails the viewer stays unknown, and without the second choice
                // the wait could not succeed.
                return backend->count("GET", "/marketplace/" + item.value("id").toString()) > before &&
                       backend->openConnections() == 0 && page && !page->isBusy() &&
                       (page->viewerId().has_value() || !errorDialogText().isEmpty());
            }));
        // Events are settled even when the wait is skipped, so a page opened with a held reply has
        // still been laid out.
        settleEvents();
        return page;
    }
    static void settleEvents()
    {
        // One pass is not enough, since handling an event may post others, such as layout requests
        // or queued calls. The number of rounds is fixed, so a page that keeps posting events
        // cannot hang the test.
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // The addresses of `count` small photos that the fake backend serves.
    QJsonArray servePhotos(int count)
    {
        // The addresses count from 0 on each call, so a second call in the same test would answer
        // the same paths again.
        QJsonArray urls;
        for (int i = 0; i < count; ++i) {
            backend->on("GET", QStringLiteral("/photos/%1.png").arg(i), FakeReply::raw(encodedImage(Qt::gray, QSize(64, 40)), "image/png"));
            urls.append(backend->apiRoot() + QStringLiteral("/photos/%1.png").arg(i));
        }
        return urls;
    }
    QList<QJsonValue> statusBodies() const
    {
        // The bodies come from the backend's recorded requests in order. They cover everything
        // since the last clearRequests(), not just the current page.
        QList<QJsonValue> bodies;
        for (const RecordedRequest &request : backend->requests())
            if (request.method == "PATCH" && request.path.endsWith("/status"))
                bodies << request.json();
        return bodies;
    }
    QString errorDialogText() const
    {
        // Only the top route is searched, so an empty answer means that no error dialog is in
        // front. Tests poll this both to wait for an error and to notice one.
        QWidget *top = navigator.topRoute();
        auto *label = top ? top->findChild<QLabel *>(QStringLiteral("appErrorMessage")) : nullptr;
        if (!label)
            return QString();
        // The label holds rich text. Passing it through a document drops the markup and decodes
        // entities, so tests can compare the words as a reader sees them.
        QTextDocument document;
        document.setHtml(label->text());
        return document.toPlainText();
    }
    QPushButton *dialogButton(const char *name) const
    {
        // Returns null while the top route has no such button, which is how the tests wait for a
        // dialog to appear.
        QWidget *top = navigator.topRoute();
        return top ? top->findChild<QPushButton *>(QLatin1String(name)) : nullptr;
    }
    QString dialogTitle() const
    {
        QWidget *top = navigator.topRoute();
        if (!top)
            return QString();
        // The title label is told apart by its "role" property, as it is not looked up by object
        // name. The first match on the top route wins.
        for (QLabel *label : top->findChildren<QLabel *>())
            if (label->property("role").toString() == QLatin1String("dialogTitle"))
                return label->text();
        return QString();
    }

    // The listings belong to "seller-1", so a test sees the page as a buyer unless it changes this
    // before calling open().
    QString viewer = QStringLiteral("buyer-9");
    // The server's copy of the listing. Changing it does not touch the open page until that page
    // reloads.
    QJsonObject served;
    // The fail flags make the matching routes answer with an error, the hold flags delay a
    // successful answer. Both stay as set until the test changes them.
    bool failMe = false;
    bool holdMe = false;
    bool failDetail = false;
    bool failWrites = false;
    bool holdWrites = false;
    bool holdRatings = false;
    Navigator navigator;
    std::shared_ptr<MarketplaceApi> api;
    // Becomes null when the page is destroyed, so waits and checks can ask whether it still exists
    // without touching a dangling pointer.
    QPointer<MarketDetailScreen> page;
    std::unique_ptr<Pending<QVariant>> pushed;
};

// ---- Who is looking ----

TEST_F(MarketDetailTest, ControlsFollowWhoIsLooking)
{
    struct Case {
        const char *name;
        QString viewer;
        bool hold;
        bool fail;
        bool owner;
        bool buyer;
    };
    // While the viewer is unknown, neither set of controls may show, even if the viewer turns out
    // to be the seller. A failed read counts as unknown too and must not make the page fall back
    // to the buyer's controls.
    const Case cases[] = {
        {"unknown while loading", "seller-1", true, false, false, false},
        {"owner", "seller-1", false, false, true, false},
        {"buyer", "buyer-9", false, false, false, true},
        {"failed refresh", "buyer-9", false, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        viewer = c.viewer;
        holdMe = c.hold;
        failMe = c.fail;
        // With the /auth/me reply held, the viewer cannot become known, so open() must not wait
        // for the load to finish.
        open(detailItem("p1", "electronics", "active"), !c.hold);
        if (c.fail) {
            ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isEmpty(); }));
            EXPECT_EQ(errorDialogText(), "Who are you? (ME_FAILED, HTTP 400)");
        }
        EXPECT_EQ(page->manageButton() != nullptr, c.owner);
        EXPECT_EQ(page->ownerButtons() != nullptr, c.owner);
        EXPECT_EQ(page->buyerBar() != nullptr, c.buyer);
        EXPECT_EQ(page->safetyActions() != nullptr, c.buyer);
        // The save toggle shows to everyone, the owner included.
        ASSERT_NE(page->saveButton(), nullptr);
        EXPECT_EQ(page->saveButton()->toolTip(), "Save item");
        EXPECT_EQ(page->saveButton()->accessibleName(), "Save item");
        EXPECT_EQ(unnamedIconButtons(page), QStringList()) << "icon-only buttons need a tooltip and a name";
        if (c.fail)
            navigator.pop(); // the error dialog
        // The same page has to gain the owner's controls once the late answer arrives, without
        // being opened again.
        if (c.hold) {
            backend->releaseAll();
            ASSERT_TRUE(waitUntil([&] { return page->viewerId().has_value(); }));
            EXPECT_NE(page->manageButton(), nullptr);
        }
        navigator.pop();
        settleEvents();
    }
}

// ---- What the page shows ----

TEST_F(MarketDetailTest, TextsOfProductsAndServices)
{
    struct Case {
        const char *name;
        QString category;
        QString status;
        qint64 stock;
        // A null stands for a listing that has no duration at all.
        QJsonValue duration;
        QString title;
        QString stockLine;
        QStringList chips;
        QString statusLabel;
        QString basket;
        bool basketEnabled;
        QString message;
        bool messageEnabled;
    };
    // Products carry a duration of 30 to show that it does not reach their texts: the line still
    // reads "3 available". A service in turn has a stock of 1 that is not mentioned. An active
    // product with stock 0 keeps its basket button, because the status and not the stock decides
    // whether it is on offer.
    const Case cases[] = {
        {"product in stock", "electronics", "active", 3, 30, "Item details", "3 available",
         {"New", "Other electronics", "Unisex", "Harare"}, "Mark sold", "Add to cart", true, "Message seller", true},
        {"product out of stock stays on offer", "electronics", "active", 0, 30, "Item details", "Out of stock",
         {"New", "Other electronics", "Unisex", "Harare"}, "Mark sold", "Add to cart", true, "Message seller", true},
        {"sold product", "electronics", "sold", 0, 30, "Item details", "Out of stock",
         {"New", "Other electronics", "Unisex", "Harare", "Sold"}, "Mark available", "Unavailable", false, "Message seller", false},
        {"service with a duration", "services", "active", 1, 60, "Service details", "Appointment duration: 60 minutes",
         {"Tutoring", "Unisex", "Harare"}, "Pause service", "Add to service basket", true, "Message provider", true},
        {"paused service without a duration", "services", "sold", 1, QJsonValue(), "Service details", "",
         {"Tutoring", "Unisex", "Harare", "Unavailable"}, "Mark available", "Unavailable", false, "Message provider", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject json = detailItem("p1", c.category, c.status, c.stock);
        // An undefined value takes the key out of a QJsonObject, whereas a JSON null would leave
        // the key present.
        json = withKey(json, "durationMinutes", c.duration.isNull() ? QJsonValue(QJsonValue::Undefined) : c.duration);
        const MarketItem item = MarketItem::fromJson(json);
        // These texts are worked out from the item alone and need no page. The labels that the
        // page sets on its own buttons are checked after it is opened.
        EXPECT_EQ(MarketDetailScreen::stockText(item), c.stockLine);
        EXPECT_EQ(MarketDetailScreen::chipTexts(item), c.chips);
        EXPECT_EQ(MarketDetailScreen::statusLabel(item), c.statusLabel);

        open(json);
        EXPECT_EQ(page->appBarTitle(), c.title);
        ASSERT_NE(page->basketButton(), nullptr);
        EXPECT_EQ(page->basketButton()->text(), c.basket);
        EXPECT_EQ(page->basketButton()->isEnabled(), c.basketEnabled);
        EXPECT_EQ(page->messageButton()->text(), c.message);
        EXPECT_EQ(page->messageButton()->isEnabled(), c.messageEnabled);
        navigator.pop();
        settleEvents();
    }
}

TEST_F(MarketDetailTest, LocationNeedsBothCoordinatesAndPhonesFollowTheList)
{
    // One coordinate without the other gives no place to show, so removing the longitude alone
    // must take away the whole location block.
    QJsonObject noLongitude = detailItem("p1", "electronics", "active");
    noLongitude.remove("longitude");
    open(noLongitude);
    EXPECT_EQ(page->locationActions(), nullptr);
    navigator.pop();
    settleEvents();

    open(detailItem("p2", "services", "active"));
    ASSERT_NE(page->locationActions(), nullptr);
    EXPECT_NE(page->locationActions()->copyButton(), nullptr);
    // Headings are collected by object name within the scroll area, and the failure message lists
    // those found, which tells a missing heading from a changed one.
    QStringList headings;
    for (QLabel *label : page->scrollArea()->findChildren<QLabel *>(QStringLiteral("itemHeading")))
        headings << label->text();
    EXPECT_TRUE(headings.contains("Meeting location")) << headings.join(", ").toStdString();
    QStringList phones;
    for (QWidget *row : page->phoneRows()) {
        phones << row->findChild<QLabel *>(QStringLiteral("tileTitle"))->text();
        EXPECT_EQ(row->findChild<QLabel *>(QStringLiteral("tileSubtitle"))->text(), "Call service provider");
    }
    // Comparing whole lists checks the order and the number of the rows as well as the numbers on
    // them.
    EXPECT_EQ(phones, (QStringList{"+263771000001", "+263771000002"}));
    EXPECT_EQ(page->sellerRow()->findChild<QLabel *>(QStringLiteral("tileTitle"))->text(), "@tendai");
}

TEST_F(MarketDetailTest, ReloadWithFewerPhotosResetsTheIndex)
{
    // The shared photo cache is replaced for this test and reset at its end, so photos loaded
    // elsewhere do not play a part here.
    RemoteContentCache::setShared(std::make_shared<RemoteContentCache>(QString()));
    const QJsonArray three = servePhotos(3);
    QJsonObject item = detailItem("p1", "electronics", "active");
    item.insert("images", three);
    open(item);
    ASSERT_NE(page->pager(), nullptr);
    // The index counts from 0 and the chip from 1, so the last of three photos is index 2 and
    // reads "3 / 3".
    page->pager()->setCurrentIndex(2);
    EXPECT_EQ(page->photoIndex(), 2);
    EXPECT_EQ(page->photoChipText(), "3 / 3");

    served.insert("images", QJsonArray{three.at(0), three.at(1), three.at(2)});
    runSync(page->refresh());
    EXPECT_EQ(page->photoIndex(), 2) << "an index still in range stays";

    // Index 2 no longer exists among two photos. The page goes back to the first one, "1 / 2", and
    // does not move to the nearest photo left, which would be index 1.
    served.insert("images", QJsonArray{three.at(0), three.at(1)});
    runSync(page->refresh());
    EXPECT_EQ(page->photoIndex(), 0);
    EXPECT_EQ(page->photoChipText(), "1 / 2");

    // Without photos there is no pager at all, and the chip text is empty rather than "0 / 0".
    served.insert("images", QJsonArray());
    runSync(page->refresh());
    EXPECT_EQ(page->pager(), nullptr);
    EXPECT_EQ(page->photoChipText(), "");
    navigator.pop();
    settleEvents();
    RemoteContentCache::resetShared();
}

TEST_F(MarketDetailTest, AFailedReloadShowsTheErrorAndKeepsTheItem)
{
    viewer = "seller-1";
    open(detailItem("p1", "electronics", "active"));
    ASSERT_TRUE(page->isOwner());
    // The server's title changes just before its replies start to fail. If anything of the new
    // listing got through, the title check below would notice.
    served.insert("title", "Renamed");
    failDetail = true;
    // The reload is kept pending rather than run to its end, so the test can look at the dialog
    // and at the page behind it.
    Pending<void> reloading(page->refresh());
    ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isEmpty(); }));
    EXPECT_EQ(errorDialogText(), "The listing is resting. (DETAIL_FAILED, HTTP 400)");
    EXPECT_EQ(page->item().title, "Phone case");
    EXPECT_EQ(page->viewerId(), QString("seller-1"));
    EXPECT_NE(page->ownerButtons(), nullptr);
}

TEST_F(MarketDetailTest, PullingPastTheTopReloadsThePage)
{
    open(detailItem("p1", "electronics", "active"));
    ASSERT_NE(page->refreshIndicator(), nullptr);
    // The counts are taken after the first load, so the checks below see only what the pull
    // caused.
    const int viewerReads = backend->count("GET", "/auth/me");
    const int itemReads = backend->count("GET", "/marketplace/p1");
    // The new title is the sign that the reload has reached the page, since the page itself stays
    // the same object.
    served.insert("title", "Renamed");
    QWidget *viewport = page->scrollArea()->viewport();
    const QPointF at(50, 50);
    // A wheel notch is 120 units, and a positive value turns towards the top. The list is already
    // at its top, so both notches pull past the end. Together they must start one reload, not one
    // each.
    for (int notch = 0; notch < 2; ++notch) {
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
    }
    ASSERT_TRUE(waitUntil([&] { return page->item().title == "Renamed"; }));
    // A pull reads the viewer again as well as the listing, each exactly once.
    EXPECT_EQ(backend->count("GET", "/auth/me"), viewerReads + 1);
    EXPECT_EQ(backend->count("GET", "/marketplace/p1"), itemReads + 1);
    EXPECT_NE(page->refreshIndicator(), nullptr) << "the rebuilt list pulls to refresh too";
}

// The page is rebuilt after every change, and the rebuilt list settles its height over several
// layout passes; one that makes it shorter for a moment (here the window made taller and
// back again) does not cost the reader their place.
TEST_F(MarketDetailTest, AChangeKeepsThePlaceInThePage)
{
    viewer = "seller-1";
    // A narrow and low window makes the page longer than the viewport, without which there would
    // be no place to lose.
    navigator.resize(460, 720);
    open(detailItem("p1", "services", "active"));
    ASSERT_TRUE(waitUntil([&] { return page->scrollArea()->verticalScrollBar()->maximum() > 0; }));
    settleEvents();
    // A place above the end: the page's final height may differ by a row's loading state, which
    // must not decide whether the place can be kept.
    ASSERT_GT(page->scrollArea()->verticalScrollBar()->maximum(), 300);
    // The 300 asked for above covers the 200 taken off here and the 100 taken off further down.
    // With a maximum of 900 the places are 700 and 600; with a maximum of 250 the second would
    // fall below 0 and be clamped.
    page->scrollArea()->verticalScrollBar()->setValue(page->scrollArea()->verticalScrollBar()->maximum() - 200);
    const int place = page->scrollArea()->verticalScrollBar()->value();
    // Held ratings keep the rebuilt page from finishing its load while the window changes size, so
    // the place has to survive both.
    holdRatings = true;
    runSync(page->toggleSaved());
    // The taller window shortens the scroll range, and a scroll bar clamps its value to its
    // maximum. The check below makes sure that the range really fell under the old place;
    // otherwise the test would prove nothing.
    navigator.resize(460, 1400);
    settleEvents();
    ASSERT_LT(page->scrollArea()->verticalScrollBar()->maximum(), place);
    // Back at the old height, the range grows again, but a clamped scroll bar does not return by
    // itself. The page has to put the place back.
    navigator.resize(460, 720);
    holdRatings = false;
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return backend->openConnections() == 0; }));
    settleEvents();
    EXPECT_EQ(page->scrollArea()->verticalScrollBar()->value(), place);

    // Once the list is moved elsewhere, the new place counts.
    page->scrollArea()->verticalScrollBar()->setValue(place - 100);
    // The value is read back after it is set, so the comparison uses the position that the scroll
    // bar really took.
    const int scrolled = page->scrollArea()->verticalScrollBar()->value();
    runSync(page->toggleSaved());
    settleEvents();
    EXPECT_EQ(page->scrollArea()->verticalScrollBar()->value(), scrolled);
}

// A tap (a press and a release in place) opens the photos full screen at the tapped one; a drag
// only turns the page.
TEST_F(MarketDetailTest, TappingAPhotoOpensItFullScreen)
{
    RemoteContentCache::setShared(std::make_shared<RemoteContentCache>(QString()));
    QJsonObject item = detailItem("p1", "electronics", "active");
    item.insert("images", servePhotos(3));
    open(item);
    ASSERT_NE(page->pager(), nullptr);
    // The second photo is used because index 0 could also be a default. Only a tapped index that
    // is passed on gives 1 on the full screen page.
    page->pager()->setCurrentIndex(1);
    settleEvents();
    QWidget *photo = page->pager()->page(1);
    const QPoint centre = photo->rect().center();

    // Press and release lie 40 pixels apart, which is enough to count as a drag and not as a tap.
    QTest::mousePress(photo, Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseRelease(photo, Qt::LeftButton, Qt::NoModifier, centre + QPoint(40, 0));
    settleEvents();
    EXPECT_EQ(navigator.topRoute(), page) << "a drag opens nothing";

    QTest::mouseClick(photo, Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<PropertyPhotoScreen *>(navigator.topRoute()) != nullptr; }));
    auto *full = qobject_cast<PropertyPhotoScreen *>(navigator.topRoute());
    // The full screen page gets the whole list of photos and the index, not just the tapped photo,
    // so the reader can go on paging there.
    EXPECT_EQ(full->images(), page->item().images);
    EXPECT_EQ(full->index(), 1);
    navigator.pop();
    settleEvents();
    navigator.pop();
    settleEvents();
    RemoteContentCache::resetShared();
}

TEST_F(MarketDetailTest, VisitStoreOpensTheStoreOrShowsWhyNot)
{
    struct Case {
        const char *name;
        QString category;
        QString storeId;
        bool opens;
    };
    const Case cases[] = {
        {"a product's store", "electronics", "st1", true},
        {"a service's store opens on its services", "services", "st1", true},
        {"a store that is gone", "electronics", "gone", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The store id decides both whether the button exists and which answer the backend gives:
        // "st1" is found, "gone" is answered with 404.
        open(withKey(detailItem("p1", c.category, "active"), "storeId", c.storeId));
        ASSERT_NE(page->storeButton(), nullptr);
        EXPECT_EQ(page->storeButton()->text(), "Visit store");
        page->storeButton()->click();
        if (c.opens) {
            ASSERT_TRUE(waitUntil([&] { return qobject_cast<StoreDetailScreen *>(navigator.topRoute()) != nullptr; }));
            auto *store = qobject_cast<StoreDetailScreen *>(navigator.topRoute());
            EXPECT_EQ(store->store().id, "st1");
            // The store page opens on services or on products according to the category of the
            // listing it was reached from.
            EXPECT_EQ(store->services(), c.category == "services");
        } else {
            ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isEmpty(); }));
            EXPECT_EQ(errorDialogText(), "This store is closed. (NOT_FOUND, HTTP 404)");
        }
        // The item page reads the store once; the store page it opens reads it again for itself.
        const int reads = c.opens ? 2 : 1;
        EXPECT_TRUE(waitUntil([&] { return backend->count("GET", "/marketplace/stores/" + c.storeId) == reads; }));
        settleEvents();
        // The count is checked again after settling, since the wait above would be content even if
        // one read too many arrived just afterwards.
        EXPECT_EQ(backend->count("GET", "/marketplace/stores/" + c.storeId), reads);
        // The first pop takes away the store page or the error dialog, the second the item page.
        navigator.pop();
        settleEvents();
        navigator.pop();
        settleEvents();
        // The first two cases read the same store. Without clearing, the second would count from 2
        // and reach 4 instead of the expected 2.
        backend->clearRequests();
    }
    open(withKey(detailItem("p1", "electronics", "active"), "storeId", QJsonValue(QJsonValue::Undefined)));
    EXPECT_EQ(page->storeButton(), nullptr) << "no store, no button";
}

TEST_F(MarketDetailTest, ViewBasketOpensTheBasketOfTheListingsKind)
{
    // Products and services have separate baskets, so the category has to reach the basket page as
    // its kind.
    for (const QString category : {QStringLiteral("electronics"), QStringLiteral("services")}) {
        SCOPED_TRACE(category.toStdString());
        open(detailItem("p1", category, "active"));
        ASSERT_NE(page->viewBasketButton(), nullptr);
        EXPECT_EQ(page->viewBasketButton()->text(), "View basket");
        page->viewBasketButton()->click();
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<MarketBasketScreen *>(navigator.topRoute()) != nullptr; }));
        EXPECT_EQ(qobject_cast<MarketBasketScreen *>(navigator.topRoute())->kind(),
                  category == "services" ? "service" : "product");
        navigator.pop();
        settleEvents();
        navigator.pop();
        settleEvents();
    }
}

TEST_F(MarketDetailTest, ViewCatalogueOpensTheSellersCatalogue)
{
    RemoteContentCache::setShared(std::make_shared<RemoteContentCache>(QString()));
    QJsonObject item = detailItem("p1", "electronics", "active");
    const QString photo = servePhotos(1).first().toString();
    // The listing helper leaves out the seller's photo. It is put back here with an address that
    // the fake backend serves, because the profile handed to the catalogue should carry it.
    item.insert("sellerPhotoUrl", photo);
    open(item);
    auto *button = page->scrollArea()->findChild<BusinessCatalogueButton *>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "View catalogue");
    // The whole object is compared, so a key too many in the profile fails as well as a missing
    // one.
    EXPECT_EQ(button->profile(), (QJsonObject{{"id", "seller-1"}, {"username", "tendai"}, {"photoUrl", photo}}));
    button->click();
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<BusinessCatalogueScreen *>(navigator.topRoute()) != nullptr; }));
    EXPECT_EQ(qobject_cast<BusinessCatalogueScreen *>(navigator.topRoute())->business().value("id"), QJsonValue("seller-1"));
    navigator.pop();
    settleEvents();
    navigator.pop();
    settleEvents();
    RemoteContentCache::resetShared();
}

// ---- The owner's status control ----

TEST_F(MarketDetailTest, StatusControlSendsWhatTheListingNeeds)
{
    struct Case {
        const char *name;
        QString category;
        QString status;
        qint64 stock;
        bool restock;         // the restock dialog, else the confirmation
        QString title;        // of the confirmation
        QJsonObject body;     // sent on yes
        QString statusAfter;
    };
    // Only a sold product asks for a quantity, and its body then carries the stock along with the
    // status. A service uses the same two status values for paused and active but sends no stock,
    // so making it available takes just a confirmation.
    const Case cases[] = {
        {"active product", "electronics", "active", 3, false, "Mark this item as sold?", QJsonObject{{"status", "sold"}}, "sold"},
        {"sold product", "electronics", "sold", 0, true, "", QJsonObject{{"status", "active"}, {"stockQuantity", 7}}, "active"},
        {"active service", "services", "active", 1, false, "Pause this service?", QJsonObject{{"status", "sold"}}, "sold"},
        {"paused service", "services", "sold", 1, false, "Make this item available again?", QJsonObject{{"status", "active"}}, "active"},
    };
    viewer = "seller-1";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case expects exactly one status request, and the recorded list would otherwise
        // still hold those of the cases before.
        backend->clearRequests();
        open(detailItem("p1", c.category, c.status, c.stock));
        ASSERT_NE(page->statusButton(), nullptr);

        // Cancelling sends nothing.
        page->statusButton()->click();
        // The two dialogs name their buttons differently, so waiting for this name also proves
        // that the right dialog came up.
        const char *cancel = c.restock ? "restockCancel" : "confirmCancel";
        ASSERT_TRUE(waitUntil([&] { return dialogButton(cancel) != nullptr; }));
        if (!c.restock) {
            EXPECT_EQ(dialogTitle(), c.title);
            EXPECT_TRUE(navigator.topRoute()->findChildren<QLabel *>().size() > 0);
        }
        dialogButton(cancel)->click();
        ASSERT_TRUE(waitUntil([&] { return navigator.topRoute() == page; }));
        // Settling first gives a request sent by mistake the time to arrive before the list is
        // checked to be empty.
        settleEvents();
        EXPECT_TRUE(statusBodies().isEmpty());

        // Yes sends the body and shows the server's answer.
        page->statusButton()->click();
        if (c.restock) {
            ASSERT_TRUE(waitUntil([&] { return dialogButton("restockConfirm") != nullptr; }));
            auto *field = navigator.topRoute()->findChild<QLineEdit *>(QStringLiteral("restockQuantity"));
            EXPECT_EQ(field->text(), "") << "a stock of 0 starts empty";
            field->setText("7");
            dialogButton("restockConfirm")->click();
        } else {
            ASSERT_TRUE(waitUntil([&] { return dialogButton("confirmAccept") != nullptr; }));
            dialogButton("confirmAccept")->click();
        }
        // The new status shows that the answer reached the page. The busy check makes sure that
        // the work around it has ended before the page is popped.
        ASSERT_TRUE(waitUntil([&] { return page->item().status == c.statusAfter && !page->isBusy(); }));
        ASSERT_EQ(statusBodies().size(), 1);
        EXPECT_EQ(statusBodies().first(), QJsonValue(c.body));
        // The button must already offer the way back, for example "Mark available" after a product
        // was marked sold.
        EXPECT_EQ(page->statusButton()->text(), MarketDetailScreen::statusLabel(page->item()));
        navigator.pop();
        settleEvents();
    }
}

TEST_F(MarketDetailTest, ABusyControlPressedTwiceSendsOneRequest)
{
    holdWrites = true;
    open(detailItem("p1", "electronics", "active"));
    // With the reply held, the first call stays in progress for as long as the test needs.
    Pending<void> first(page->toggleSaved());
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_FALSE(page->saveButton()->isEnabled());
    // The second call has to finish at once while the first is still waiting. One that queued
    // behind it would not be done before the replies are released.
    Pending<void> second(page->toggleSaved());
    EXPECT_TRUE(second.waitDone());
    // The flag is cleared before the release, so that later writes are answered right away.
    holdWrites = false;
    backend->releaseAll();
    ASSERT_TRUE(first.waitDone());
    EXPECT_EQ(backend->count("PUT", "/marketplace/p1/saved"), 1);
    // The toggle flips only after the item was read again.
    EXPECT_TRUE(page->item().saved);
    EXPECT_EQ(page->saveButton()->toolTip(), "Unsave item");
}

TEST_F(MarketDetailTest, DeletingClosesThePageOnlyOnSuccess)
{
    viewer = "seller-1";
    // The refusal comes first and its page is closed by hand, so the second round starts afresh on
    // a new page with the same listing.
    for (const bool fail : {true, false}) {
        SCOPED_TRACE(fail ? "refused" : "deleted");
        failWrites = fail;
        open(detailItem("p1", "electronics", "active"));
        page->deleteButton()->click();
        ASSERT_TRUE(waitUntil([&] { return dialogButton("confirmAccept") != nullptr; }));
        EXPECT_EQ(dialogTitle(), "Delete this item?");
        dialogButton("confirmAccept")->click();
        if (fail) {
            ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isEmpty(); }));
            EXPECT_EQ(errorDialogText(), "Only the seller can delete this listing. (FORBIDDEN, HTTP 403)");
            // This pop removes only the error dialog. The page below must still exist and its
            // route must still be unfinished before the test closes it.
            navigator.pop();
            EXPECT_TRUE(page);
            EXPECT_FALSE(pushed->isDone());
            navigator.pop();
        } else {
            // On success the page closes itself, which completes the pending route without a pop
            // by the test.
            ASSERT_TRUE(pushed->waitDone());
            EXPECT_FALSE(pushed->get().isValid()) << "the page closes without a result";
        }
        settleEvents();
    }
    // One request for each round: the refused deletion was sent too and was not tried again.
    EXPECT_EQ(backend->count("DELETE", "/marketplace/p1"), 2);
}

// ---- The buyer's actions ----

TEST_F(MarketDetailTest, BuyerAddsToTheBasket)
{
    open(detailItem("p1", "electronics", "active"));
    page->basketButton()->click();
    // The request is recorded before its answer is handled, so the wait also asks for the end of
    // adding. The label is compared only after that.
    ASSERT_TRUE(waitUntil([&] { return backend->count("POST", "/marketplace/cart/p1") == 1 && !page->isAdding(); }));
    // The listing is named by the path alone, and the body is an empty object rather than missing.
    EXPECT_EQ(backend->requestsTo("POST", "/marketplace/cart/p1").first().json(), QJsonValue(QJsonObject()));
    EXPECT_EQ(page->basketButton()->text(), "Add to cart");
}

TEST_F(MarketDetailTest, ADoubleClickOnAddToCartAddsOnce)
{
    // A stock of 5 with an empty basket leaves room for a second piece, so the stock limit cannot
    // be what stops the second click.
    open(detailItem("p1", "electronics", "active", 5));
    WindowMouse mouse(navigator.window());
    QPushButton *button = page->basketButton();
    // The callback runs between the two clicks and waits until the first adding is over. The
    // button is no longer busy by then, so a busy check alone would let the second click add
    // another piece.
    mouse.doubleClick(button, button->rect().center(), [&] {
        // The local server answers before the second click arrives.
        ASSERT_TRUE(waitUntil([&] { return backend->count("POST", "/marketplace/cart/p1") == 1 && !page->isAdding(); }));
    });
    settleEvents();
    EXPECT_EQ(backend->count("POST", "/marketplace/cart/p1"), 1);
}

TEST_F(MarketDetailTest, AddingAProductStopsAtItsStock)
{
    struct Case {
        const char *name;
        QString category;
        qint64 stock;
        int held; // already in the basket
        bool adds;
    };
    const Case cases[] = {
        {"the only one is in the basket", "electronics", 1, 1, false},
        {"all three are in the basket", "electronics", 3, 3, false},
        {"one of three is left", "electronics", 3, 2, true},
        {"none in the basket", "electronics", 1, 0, true},
        {"a service has no stock", "services", 0, 1, true},
    };
    // The handler refers to this variable, so each case sets the basket by assigning it and
    // registers nothing again.
    int held = 0;
    backend->on("GET", "/marketplace/cart", [&held](const RecordedRequest &) {
        const QJsonObject line{{"listingId", "p1"}, {"kind", "product"}, {"quantity", held}, {"available", true}};
        // Another listing with 7 pieces comes first in the group. With 2 of 3 held, counting these
        // 7 or taking the first line would refuse an adding that has to go through.
        const QJsonObject other{{"listingId", "p2"}, {"kind", "product"}, {"quantity", 7}, {"available", true}};
        const QJsonObject group{{"sellerId", "seller-1"}, {"kind", "product"}, {"items", QJsonArray{other, line}}};
        return FakeReply::json(QJsonObject{{"groups", QJsonArray{group}}});
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        held = c.held;
        open(detailItem("p1", c.category, "active", c.stock));
        // The requests add up over the cases, so each one compares with the count taken before its
        // own click.
        const int before = backend->count("POST", "/marketplace/cart/p1");
        page->basketButton()->click();
        if (c.adds) {
            ASSERT_TRUE(waitUntil([&] { return backend->count("POST", "/marketplace/cart/p1") == before + 1 && !page->isAdding(); }));
        } else {
            ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isEmpty(); }));
            EXPECT_EQ(errorDialogText(), basketHoldsAllText(c.stock));
            // A refusal comes from the page and sends nothing. It compares the pieces held with
            // the stock: 3 of 3 stops, 2 of 3 still adds one.
            EXPECT_EQ(backend->count("POST", "/marketplace/cart/p1"), before);
            navigator.pop();
            ASSERT_TRUE(waitUntil([&] { return !page->isAdding(); }));
        }
        navigator.popRoute(page);
        settleEvents();
    }
    EXPECT_EQ(basketHoldsAllText(3), QStringLiteral("Your basket already holds all 3 available."));
}

TEST_F(MarketDetailTest, CallingDialsPlusAndDigitsOnly)
{
    struct Case {
        QString number;
        QString link;
    };
    // Spaces, brackets, dashes, letters and other signs are dropped and the digits keep their
    // order. "ext.#12*" is left with 12, and the plus at the front of the first number stays.
    const Case cases[] = {
        {"+12 (34) 567-89", "tel:+123456789"},
        {"0771 000 001", "tel:0771000001"},
        {"ext.#12*", "tel:12"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MarketDetailScreen::telLink(c.number).toString(), c.link) << c.number.toStdString();

    open(detailItem("p1", "electronics", "active"));
    runSync(page->call("+12 (34) 567-89"));
    ASSERT_EQ(urls->opened.size(), 1);
    EXPECT_EQ(urls->opened.first().toString(), "tel:+123456789");

    // A launcher that reports no success and one that throws must end in the same text, so the
    // reader does not see the launcher's own error.
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "launcher failed" : "launcher did not open");
        urls->succeed = false;
        urls->failWith = throws ? QStringLiteral("NO_APP") : QString();
        Pending<void> calling(page->call("+263771000001"));
        ASSERT_TRUE(waitUntil([&] { return errorDialogText() == MarketDetailScreen::kCallFailedText; }));
        navigator.pop();
        settleEvents();
    }
}

// ---- The dialogs ----

TEST_F(MarketDetailTest, RestockEntriesAreCheckedOnConfirm)
{
    struct Case {
        QString entry;
        std::optional<qint64> result;
    };
    // Whole numbers from 1 to 1000000 are accepted, with both ends tried along with their
    // neighbours 0 and 1000001. Blanks around the number are trimmed, so " 12 " gives 12, and
    // leading zeros do no harm, so "007" gives 7. No value means that the entry is refused.
    const Case cases[] = {
        {"0", std::nullopt},     {"-5", std::nullopt},    {"1000001", std::nullopt}, {"2.5", std::nullopt},
        {"ten", std::nullopt},   {"", std::nullopt},      {"   ", std::nullopt},     {" 12 ", 12},
        {"1", 1},                {"1000000", 1000000},    {"007", 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        EXPECT_EQ(RestockDialog::parseQuantity(c.entry), c.result);
        // Each entry also goes through a real dialog, which shows that its confirm button uses the
        // same rules as the parser.
        Pending<std::optional<qint64>> asked(RestockDialog::ask(navigator.topRoute(), 0));
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<RestockDialog *>(navigator.topRoute()) != nullptr; }));
        auto *dialog = qobject_cast<RestockDialog *>(navigator.topRoute());
        dialog->quantity()->setText(c.entry);
        EXPECT_FALSE(dialog->field()->errorText()) << "nothing is checked while typing";
        dialog->confirmButton()->click();
        settleEvents();
        if (c.result) {
            ASSERT_TRUE(asked.waitDone());
            EXPECT_EQ(asked.get(), c.result);
        } else {
            // A refused entry leaves the dialog open with its error, and the question stays
            // unanswered. Cancelling is then what ends it, without a quantity.
            EXPECT_FALSE(asked.isDone());
            EXPECT_EQ(dialog->field()->errorText(), RestockDialog::kInvalidText);
            dialog->cancelButton()->click();
            ASSERT_TRUE(asked.waitDone());
            EXPECT_EQ(asked.get(), std::nullopt);
        }
    }
}

TEST_F(MarketDetailTest, RestockStartsWithTheStockAndTheDoneKeyConfirms)
{
    Pending<std::optional<qint64>> asked(RestockDialog::ask(navigator.topRoute(), 3));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<RestockDialog *>(navigator.topRoute()) != nullptr; }));
    auto *dialog = qobject_cast<RestockDialog *>(navigator.topRoute());
    // A stock above 0 is filled in, unlike a stock of 0, which leaves the field empty.
    EXPECT_EQ(dialog->quantity()->text(), "3");
    // The field has to take the focus by itself, so that the reader can type straight away.
    ASSERT_TRUE(waitUntil([&] { return dialog->quantity()->hasFocus(); }));
    dialog->quantity()->setText("25");
    QTest::keyClick(dialog->quantity(), Qt::Key_Return);
    ASSERT_TRUE(asked.waitDone());
    EXPECT_EQ(asked.get(), std::optional<qint64>(25));

    Pending<std::optional<qint64>> dismissed(RestockDialog::ask(navigator.topRoute(), 3));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<RestockDialog *>(navigator.topRoute()) != nullptr; }));
    // Escape goes to the dialog rather than to the field and ends the question with no quantity,
    // just as cancelling does.
    QTest::keyClick(navigator.topRoute(), Qt::Key_Escape);
    ASSERT_TRUE(dismissed.waitDone());
    EXPECT_EQ(dismissed.get(), std::nullopt);
}

TEST_F(MarketDetailTest, ConfirmAnswersYesNoOrNothing)
{
    struct Case {
        const char *how;
        std::optional<bool> answer;
    };
    // There are three outcomes: closing with Escape gives no value, which is not the same as an
    // explicit no. A caller that tests only whether a value is present would take false for
    // consent.
    const Case cases[] = {{"confirmAccept", true}, {"confirmCancel", false}, {"escape", std::nullopt}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        Pending<std::optional<bool>> asked(confirm(navigator.topRoute(), "Delete this item?", "Gone for good."));
        ASSERT_TRUE(waitUntil([&] { return dialogButton("confirmAccept") != nullptr; }));
        // "escape" names a key and not a button, so it is handled apart. The other two entries are
        // the object names of the buttons.
        if (QLatin1String(c.how) == QLatin1String("escape"))
            QTest::keyClick(navigator.topRoute(), Qt::Key_Escape);
        else
            dialogButton(c.how)->click();
        ASSERT_TRUE(asked.waitDone());
        EXPECT_EQ(asked.get(), c.answer);
    }
}

// ---- Screenshots ----

// A buyer's product page with photos and the owner's page of a paused service, light and dark,
// wide and narrow; and the restock dialog.
TEST_F(MarketDetailTest, TheItemPageInLightAndDarkWideAndNarrow)
{
    RemoteContentCache::setShared(std::make_shared<RemoteContentCache>(QString()));
    // Two different colours make it visible in the pictures which photo is showing.
    const QColor colours[] = {QColor(0x5C, 0x8D, 0xD6), QColor(0xE0, 0x9F, 0x5A)};
    QJsonArray images;
    for (int i = 0; i < 2; ++i) {
        backend->on("GET", QStringLiteral("/photos/%1.png").arg(i), FakeReply::raw(encodedImage(colours[i], QSize(640, 400)), "image/png"));
        images.append(backend->apiRoot() + QStringLiteral("/photos/%1.png").arg(i));
    }
    // A stock of 0 on an active product gives a picture with "Out of stock" beside a basket button
    // that can still be pressed.
    QJsonObject product = detailItem("p1", "electronics", "active", 0);
    product.insert("images", images);
    product.insert("title", "Wireless earbuds, barely used");
    product.insert("description", "Bought last term. Charging case and two spare tips included.");
    QJsonObject service = detailItem("s1", "services", "sold");
    service.insert("title", "Maths tutoring for first years");
    for (const char *theme : {"light", "dark"}) {
        // The theme is set before the page is opened, so the page is built with its colours from
        // the start.
        useCatalogueTheme(QString::fromLatin1(theme));
        for (const int width : {1280, 600}) {
            navigator.resize(width, 900);
            viewer = "buyer-9";
            open(product);
            QCoreApplication::processEvents();
            const QString name = QStringLiteral("market_detail_buyer_%1-%2").arg(width).arg(QLatin1String(theme));
            const QString file = saveScreenshot(&navigator, name, QSize(width, 900));
            ASSERT_FALSE(file.isEmpty());
            const QImage shot(file);
            // The pixel lies 4 from the left edge at half height, where the page's background is
            // expected. Comparing it with the theme of the page shows that the picture was really
            // drawn in that theme.
            EXPECT_TRUE(nearColour(shot.pixelColor(4, shot.height() / 2),
                                   QColor::fromRgba(ThemeScope::of(page).scaffoldBackground)))
                << name.toStdString();
            // The page is longer than the window, so a second picture is taken from its lower end.
            page->scrollArea()->verticalScrollBar()->setValue(page->scrollArea()->verticalScrollBar()->maximum());
            saveScreenshot(&navigator, QStringLiteral("market_detail_buyer_end_%1-%2").arg(width).arg(QLatin1String(theme)),
                           QSize(width, 900));
            navigator.pop();
            settleEvents();

            viewer = "seller-1";
            // The viewer is changed before this page opens, because the page reads who is looking
            // while it loads.
            open(service);
            page->scrollArea()->verticalScrollBar()->setValue(page->scrollArea()->verticalScrollBar()->maximum());
            saveScreenshot(&navigator, QStringLiteral("market_detail_owner_%1-%2").arg(width).arg(QLatin1String(theme)),
                           QSize(width, 900));
            navigator.pop();
            settleEvents();
        }
        Pending<std::optional<qint64>> asked(RestockDialog::ask(navigator.topRoute(), 0));
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<RestockDialog *>(navigator.topRoute()) != nullptr; }));
        // The dialog starts empty for a stock of 0, so confirming it at once is refused. The
        // picture then includes the error text, and the dialog stays open for it.
        qobject_cast<RestockDialog *>(navigator.topRoute())->confirm();
        saveScreenshot(&navigator, QStringLiteral("market_restock_dialog-%1").arg(QLatin1String(theme)), QSize(1280, 900));
        // Popping the dialog from outside must also complete the question; the check below would
        // otherwise run into its time limit.
        navigator.pop();
        ASSERT_TRUE(asked.waitDone());
    }
    RemoteContentCache::resetShared();
}

} // namespace
} // namespace nestova::test
