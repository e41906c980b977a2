/*
 * Runs the business catalogue screen on a real navigator against a fake backend that records
 * requests, and checks both the lists it shows and the queries it sends. Small builders make JSON
 * entries owned by "shop-1", and the first two tests feed plain data to the filter and merge
 * functions with no screen at all. The other tests register their routes before opening the
 * screen, because it starts loading as soon as it is opened. Two kinds of time are in play:
 * advancing the clock runs out the 300 ms search pause, while a short real wait lets replies,
 * layout and stray requests arrive. The navigator, the pending push result and the shared social
 * state last for one test, and are taken down in a fixed order.
 */
#include <QScrollBar>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/screens/accommodation/stay_detail_page.h"
#include "app/screens/marketplace/market_detail_screen.h"
#include "app/screens/user/business_catalogue_button.h"
#include "app/screens/user/business_catalogue_screen.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "app/widgets/card_grid_view.h"
#include "app/widgets/segmented_control.h"
#include "app/widgets/segmented_scroller.h"
#include "app/widgets/verified_account_name.h"
#include "engine/navigator.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_social_routes.h"
#include "tests/support/market_fixtures.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;
using Segment = BusinessCatalogueScreen::Segment;

const QString kShop = QStringLiteral("shop-1");

// Overrides just the fields the catalogue filter and its tests look at, on top of a complete
// sample item. The subcategory follows the category: "services" gets "tutoring" and any other
// value, "books" included, gets "phone_accessories". The image list is emptied so that a card has
// no picture to fetch.
QJsonObject shopItem(const QString &id, const QString &category = QStringLiteral("electronics"), const QString &status = QStringLiteral("active"),
                     const QString &seller = kShop)
{
    QJsonObject item = sampleMarketItem(id);
    item.insert("sellerId", seller);
    item.insert("category", category);
    item.insert("subcategory", category == "services" ? "tutoring" : "phone_accessories");
    item.insert("status", status);
    item.insert("title", "Item " + id);
    item.insert("images", QJsonArray{});
    return item;
}

// Status is a parameter because stores are judged differently from items: the tests below expect a
// "closed" store to stay in the catalogue.
QJsonObject shopStore(const QString &id, const QString &owner = kShop, const QString &status = QStringLiteral("active"))
{
    QJsonObject store = sampleMarketStore(id);
    store.insert("ownerId", owner);
    store.insert("status", status);
    store.insert("name", "Store " + id);
    store.insert("images", QJsonArray{});
    return store;
}

// Unlike a store, a stay with another status than "active" is expected to drop out, so tests pass
// "inactive" or "taken" to make one that must be filtered.
QJsonObject shopStay(const QString &id, const QString &owner = kShop, const QString &status = QStringLiteral("active"))
{
    QJsonObject stay = sampleListing(id);
    stay.insert("ownerId", owner);
    stay.insert("status", status);
    stay.insert("title", "Room " + id);
    stay.insert("images", QJsonArray{});
    return stay;
}

// The reply says page 1 whichever page was asked for, so tests read the page number from the
// recorded request instead. What drives paging here is the "more" flag.
QJsonObject itemPage(const QJsonArray &items, bool more)
{
    return QJsonObject{{"items", items}, {"page", 1}, {"hasMore", more}};
}

// Keeps the order of the entries, so comparing the result with a string list checks the order as
// well as the members.
template <typename T>
QStringList catalogueIdsOf(const QList<T> &entries)
{
    QStringList ids;
    for (const T &entry : entries)
        ids << entry.id;
    return ids;
}

// A business with its name already filled in and an explicit JSON null as photo, rather than a
// missing key.
QJsonObject shopProfile()
{
    return QJsonObject{{"id", kShop}, {"businessName", "Campus Mart"}, {"username", "campusmart"}, {"photoUrl", QJsonValue::Null}};
}

// Holds what each screen test needs: a signed-in session, the API object, a visible navigator of
// 800 × 700 and the result of the last push.
class BusinessCatalogueScreenTest : public BackendTest {
protected:
    // The base set-up comes first because the session and the API object build on it. The shared
    // social state is reset here as well as in TearDown, so nothing left by an earlier test
    // reaches this one.
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("T1"), QStringLiteral("R1"));
        SocialLive::resetSharedForTesting();
        api = std::make_shared<SocialApi>();
        navigator = std::make_unique<Navigator>();
        navigator->resize(800, 700);
        navigator->show();
    }
    // Runs in the reverse order of SetUp: the pending push result goes before the navigator it
    // came from, and the screens go with the navigator before the shared state and the backend
    // behind them are torn down.
    void TearDown() override
    {
        pushed.reset();
        navigator.reset();
        SocialLive::resetSharedForTesting();
        BackendTest::TearDown();
    }
    // Hands the screen to the navigator, so no test deletes it and the returned pointer must not
    // be used once the screen has been popped. The push result is kept in the fixture; a test that
    // opens a second screen resets it first and then pops.
    BusinessCatalogueScreen *open(const QJsonObject &profile = shopProfile())
    {
        auto *screen = new BusinessCatalogueScreen(api, profile);
        pushed = std::make_unique<Pending<QVariant>>(navigator->push(screen, QStringLiteral("BusinessCatalogueScreen")));
        return screen;
    }
    // Counts the item list requests alone. Stores and single items have paths of their own below
    // "/marketplace" and do not add to this number, which the exact counts in the tests rely on.
    QList<RecordedRequest> itemRequests() const { return backend->requestsTo("GET", "/marketplace"); }

    std::shared_ptr<SocialApi> api;
    std::unique_ptr<Navigator> navigator;
    std::unique_ptr<Pending<QVariant>> pushed;
};

// Pins down how loosely typed profile fields are read. A flag counts when it is true or the number
// 1, but not as the number 2 or the text "true". An activity counts only inside a list, so a bare
// string gives false, and an empty profile does too.
TEST(HasBusinessCatalogue, Cases)
{
    struct Case {
        // Printed when a case fails, since the loop would otherwise not tell which profile was
        // wrong.
        const char *name;
        QJsonObject profile;
        bool expected;
    };
    const Case cases[] = {
        {"hasCatalogue true", {{"hasCatalogue", true}}, true},
        {"hasCatalogue 1", {{"hasCatalogue", 1}}, true},
        {"hasCatalogue \"true\"", {{"hasCatalogue", "true"}}, false},
        {"isProvider 1", {{"isProvider", 1}}, true},
        {"isProvider 2", {{"isProvider", 2}}, false},
        {"business", {{"accountType", "business"}}, true},
        {"landlord", {{"accountType", "landlord"}}, true},
        {"services activity", {{"accountType", "student"}, {"activities", QJsonArray{"chess", "services"}}}, true},
        {"marketplace activity", {{"activities", QJsonArray{"marketplace"}}}, true},
        {"student without activities", {{"accountType", "student"}, {"isProvider", false}}, false},
        {"activities not a list", {{"activities", "accommodation"}}, false},
        {"nothing", {}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hasBusinessCatalogue(c.profile), c.expected) << c.name;
}

// Calls the static filters directly, so each rule is tested without paging or timing.
TEST(BusinessCatalogueFilter, KeepsTheOwnersActiveEntriesOfTheSegment)
{
    // Each entry tests one rule: "sold" fails on its status, "other" on its seller, and "s1"
    // belongs to the services segment. "p2" shows that products are not tied to one category, as
    // "books" stands beside "electronics".
    const QList<MarketItem> items{MarketItem::fromJson(shopItem("p1")),
                                  MarketItem::fromJson(shopItem("s1", "services")),
                                  MarketItem::fromJson(shopItem("sold", "electronics", "sold")),
                                  MarketItem::fromJson(shopItem("other", "electronics", "active", "someone-else")),
                                  MarketItem::fromJson(shopItem("p2", "books"))};
    EXPECT_EQ(catalogueIdsOf(BusinessCatalogueScreen::keepItems(items, kShop, Segment::Products)), QStringList({"p1", "p2"}));
    EXPECT_EQ(catalogueIdsOf(BusinessCatalogueScreen::keepItems(items, kShop, Segment::Services)), QStringList({"s1"}));
    const QList<StayListing> stays{StayListing::fromJson(shopStay("a")), StayListing::fromJson(shopStay("b", kShop, "inactive")),
                                   StayListing::fromJson(shopStay("c", "someone-else"))};
    EXPECT_EQ(catalogueIdsOf(BusinessCatalogueScreen::keepStays(stays, kShop)), QStringList({"a"}));
    // The two stores are crossed on purpose: "x" is closed but belongs to the shop and stays, "y"
    // is active but has another owner and goes. So ownership decides for stores, not status.
    const QList<MarketStore> stores{MarketStore::fromJson(shopStore("x", kShop, "closed")), MarketStore::fromJson(shopStore("y", "someone-else"))};
    EXPECT_EQ(catalogueIdsOf(BusinessCatalogueScreen::keepStores(stores, kShop)), QStringList({"x"}));

    // Merge: the listed entries first, a repeat replaced where it stands.
    QJsonObject renamed = shopItem("p1");
    renamed.insert("title", "Renamed");
    // Merging [p1, p2] with [p3, renamed p1] gives [p1, p2, p3]: p3 goes to the end, and the new
    // p1 takes over index 0 instead of becoming a fourth entry. The title check proves that the
    // later copy won.
    const QList<MarketItem> merged = BusinessCatalogueScreen::mergeById(
        QList<MarketItem>{MarketItem::fromJson(shopItem("p1")), MarketItem::fromJson(shopItem("p2"))},
        QList<MarketItem>{MarketItem::fromJson(shopItem("p3")), MarketItem::fromJson(renamed)});
    EXPECT_EQ(catalogueIdsOf(merged), QStringList({"p1", "p2", "p3"}));
    EXPECT_EQ(merged[0].title, "Renamed");
}

// Products load first with the catalogue type; a failed second page waits for "Retry", which asks
// for that page again and appends it; a repeated id is listed once.
TEST_F(BusinessCatalogueScreenTest, PagesRetryAndMerge)
{
    // Page 1 carries three entries but only two are products, and it promises more. Any other page
    // fails with a 500, which leaves the screen with a partial list and an error at the same time.
    backend->on("GET", "/marketplace", [](const RecordedRequest &request) {
        const int page = request.queryValue("page").toInt();
        if (page == 1)
            return FakeReply::json(itemPage(QJsonArray{shopItem("p1"), shopItem("s1", "services"), shopItem("p2")}, true));
        return FakeReply::error(500, "server_error", "Server error");
    });
    BusinessCatalogueScreen *screen = open();
    // Waits for the error as well as for the end of loading, because the first page alone could
    // satisfy the second condition.
    ASSERT_TRUE(waitUntil([&] { return !screen->loading() && screen->error(); }));
    EXPECT_EQ(catalogueIdsOf(screen->items()), QStringList({"p1", "p2"}));
    const QList<RecordedRequest> sent = itemRequests();
    ASSERT_EQ(sent.size(), 2); // the short first page pulled the second at once
    EXPECT_EQ(sent[0].queryValue("sellerId"), kShop);
    EXPECT_EQ(sent[0].queryValue("catalogueType"), "products");
    EXPECT_EQ(sent[1].queryValue("page"), "2");
    // Asks whether the button is shown relative to the screen, which does not depend on the window
    // itself being visible.
    EXPECT_TRUE(screen->retryButton()->isVisibleTo(screen));
    EXPECT_EQ(screen->statusText()->text(), *screen->error());
    EXPECT_TRUE(screen->error()->endsWith("(HTTP 500)")) << screen->error()->toStdString();
    // Real time passes so that an unwanted automatic retry would have a chance to reach the
    // backend before the count is checked again.
    letRealTimePass(50ms);
    EXPECT_EQ(itemRequests().size(), 2); // no paging while the error shows

    // Replaces the failing route before the click. The new page repeats p2, so two listed entries
    // plus two received ones must end as three.
    backend->on("GET", "/marketplace", FakeReply::json(itemPage(QJsonArray{shopItem("p2"), shopItem("p3")}, false)));
    screen->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->loading() && screen->items().size() == 3; }));
    EXPECT_EQ(itemRequests().last().queryValue("page"), "2");
    EXPECT_EQ(catalogueIdsOf(screen->items()), QStringList({"p1", "p2", "p3"}));
    EXPECT_EQ(screen->list()->items().size(), 3);
    EXPECT_FALSE(screen->error());
}

// A keystroke raises the number and empties the list at once; a segment change within 300 ms
// sends no search; the segments keep their texts; Stays has no search field.
TEST_F(BusinessCatalogueScreenTest, SearchAndSegments)
{
    // The same reply serves both item segments, so whatever differs between them on screen comes
    // from the screen's own filter: p1 under Products, s1 under Services.
    backend->on("GET", "/marketplace", FakeReply::json(itemPage(QJsonArray{shopItem("p1"), shopItem("s1", "services")}, false)));
    backend->on("GET", "/marketplace/stores", FakeReply::json(QJsonObject{{"stores", QJsonArray{shopStore("st1", kShop, "closed"), shopStore("st2", "x")}},
                                                                        {"page", 1}, {"hasMore", false}}));
    backend->on("GET", "/accommodation", FakeReply::json(QJsonObject{{"listings", QJsonArray{shopStay("h1"), shopStay("h2", kShop, "taken")}},
                                                                   {"hasMore", false}}));
    BusinessCatalogueScreen *screen = open();
    ASSERT_TRUE(waitUntil([&] { return !screen->loading() && screen->items().size() == 1; }));
    EXPECT_EQ(screen->segments()->labels(), QStringList({"Products", "Services", "Stores", "Stays"}));
    EXPECT_EQ(screen->searchEdit()->placeholderText(), "Search products");
    EXPECT_EQ(screen->searchEdit()->maxLength(), 180);
    // Drops the requests made while opening, so the counts further down start from zero.
    backend->clearRequests();

    // Compared relative to its value now, as opening the screen may already have raised it. Two
    // typed letters must add exactly two.
    const int before = screen->requestNumber();
    QTest::keyClicks(screen->searchEdit(), "ph");
    EXPECT_EQ(screen->requestNumber(), before + 2);
    EXPECT_TRUE(screen->items().isEmpty());
    EXPECT_TRUE(screen->loading());
    // Stops 100 ms short of the pause, so the search for "ph" is still waiting when the segment
    // changes.
    clock->advance(200ms);
    screen->segments()->button("services")->click();
    EXPECT_EQ(screen->searchEdit()->text(), "");
    EXPECT_EQ(screen->searchEdit()->placeholderText(), "Search services");
    // Now 500 ms have passed since the typing, enough for the old search to fire if the segment
    // change had not cancelled it. The single request with an empty search shows that it did not.
    clock->advance(300ms);
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    // Leaves room for a surplus request to show up before exactly one is demanded.
    letRealTimePass(30ms);
    ASSERT_EQ(itemRequests().size(), 1);
    EXPECT_EQ(itemRequests()[0].queryValue("search"), "");
    EXPECT_EQ(itemRequests()[0].queryValue("catalogueType"), "services");
    EXPECT_EQ(catalogueIdsOf(screen->items()), QStringList({"s1"}));

    // A search that finds nothing, then clearing it.
    backend->on("GET", "/marketplace", [](const RecordedRequest &request) {
        return FakeReply::json(itemPage(request.queryValue("search").isEmpty() ? QJsonArray{shopItem("s1", "services")} : QJsonArray{}, false));
    });
    // The clock is not moved between typing and Return, so the second request can only come from
    // the key press.
    QTest::keyClicks(screen->searchEdit(), "zz");
    QTest::keyClick(screen->searchEdit(), Qt::Key_Return); // at once, without the pause
    ASSERT_TRUE(waitUntil([&] { return !screen->loading() && itemRequests().size() == 2; }));
    EXPECT_EQ(itemRequests().last().queryValue("search"), "zz");
    EXPECT_EQ(screen->statusText()->text(), "No matching results.");
    // Clearing the field goes through the ordinary pause, unlike Return, and must bring back the
    // unfiltered list.
    screen->searchEdit()->selectAll();
    QTest::keyClick(screen->searchEdit(), Qt::Key_Backspace);
    clock->advance(300ms);
    ASSERT_TRUE(waitUntil([&] { return !screen->loading() && screen->items().size() == 1; }));

    // The closed st1 stays and st2 is dropped for its owner, the same rule as in the filter test
    // but now through a real load.
    screen->changeTab(Segment::Stores);
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    EXPECT_EQ(catalogueIdsOf(screen->stores()), QStringList({"st1"}));
    EXPECT_EQ(backend->requestsTo("GET", "/marketplace/stores").last().queryValue("ownerId"), kShop);

    screen->changeTab(Segment::Stays);
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    EXPECT_EQ(screen->searchField(), nullptr);
    EXPECT_EQ(catalogueIdsOf(screen->stays()), QStringList({"h1"}));
    EXPECT_EQ(backend->requestsTo("GET", "/accommodation").last().queryValue("providerId"), kShop);
    // Moving to another segment must also empty the lists of those left behind, or old entries
    // could show under the wrong heading.
    EXPECT_TRUE(screen->items().isEmpty());
    EXPECT_TRUE(screen->stores().isEmpty());

    // With no search involved the empty text names the segment, in contrast to "No matching
    // results." above.
    backend->on("GET", "/accommodation", FakeReply::json(QJsonObject{{"listings", QJsonArray{}}, {"hasMore", false}}));
    runSync(screen->load());
    EXPECT_EQ(screen->statusText()->text(), "No stays listed yet.");
}

// A reply of a superseded load changes nothing, not even the loading flag.
TEST_F(BusinessCatalogueScreenTest, LateRepliesAreDropped)
{
    // Each reply is held until released and names its item after the search it answers: "p-" for
    // the first load, "p-a" for the one after typing. The id on screen therefore tells which load
    // was accepted.
    backend->on("GET", "/marketplace", [](const RecordedRequest &request) {
        return FakeReply::json(itemPage(QJsonArray{shopItem("p-" + request.queryValue("search"))}, false)).held();
    });
    BusinessCatalogueScreen *screen = open();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // Makes the held first load outdated. The new one has not been sent yet, as the clock stands
    // still, so releasing now frees the old reply alone.
    QTest::keyClicks(screen->searchEdit(), "a");
    backend->releaseAll();
    letRealTimePass(50ms);
    // Both checks matter: the old item must not appear, and the old reply must not end the loading
    // state that now belongs to the newer search.
    EXPECT_TRUE(screen->items().isEmpty());
    EXPECT_TRUE(screen->loading());
    clock->advance(300ms);
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    EXPECT_EQ(catalogueIdsOf(screen->items()), QStringList({"p-a"}));
}

// The owner's public profile replaces the minimal one only when its id matches.
TEST_F(BusinessCatalogueScreenTest, LoadBusinessNeedsTheOwnersId)
{
    backend->on("GET", "/marketplace", FakeReply::json(itemPage(QJsonArray{}, false)));
    // Has a username but no name to display, which is what makes the screen ask for the public
    // profile.
    const QJsonObject minimal{{"id", kShop}, {"username", "campusmart"}};
    // The backend's count runs on through both rounds, so the expected total is 1 after the first
    // and 2 after the second.
    for (const bool matching : {false, true}) {
        backend->on("GET", "/social/users/*/profile",
                    FakeReply::json(QJsonObject{{"profile", QJsonObject{{"id", matching ? kShop : "someone-else"}, {"businessName", "Campus Mart"},
                                                                        {"username", "campusmart"}}}}));
        BusinessCatalogueScreen *screen = open(minimal);
        ASSERT_TRUE(waitUntil([&] { return backend->count("GET", "/social/users/" + kShop + "/profile") == (matching ? 2 : 1); }));
        // The request is counted before its reply has been handled, so the screen gets time to
        // take the profile over or refuse it.
        letRealTimePass(50ms);
        EXPECT_EQ(screen->business().value("businessName").toString(), matching ? "Campus Mart" : "") << matching;
        // A missing name view gives an empty string, so the comparison fails instead of the test
        // crashing. With a refused profile the username stands in for the name.
        EXPECT_EQ(screen->nameView() ? screen->nameView()->name() : QString(), matching ? "Campus Mart" : "campusmart");
        pushed.reset();
        navigator->pop();
    }
    // A profile with a display name asks for nothing.
    open(QJsonObject{{"id", kShop}, {"displayName", "Tatenda"}});
    letRealTimePass(50ms);
    // Still the two requests from the loop, so this third screen added none.
    EXPECT_EQ(backend->count("GET", "/social/users/" + kShop + "/profile"), 2);
}

// The button opens the catalogue; a second stay tap while one opens is ignored; an item opens its
// page and the list reloads when it closes.
TEST_F(BusinessCatalogueScreenTest, OpensEntries)
{
    // The exact path serves the list and the wildcard the single item that the detail page asks
    // for. "/auth/me" is asked when a stay is opened.
    backend->on("GET", "/marketplace", FakeReply::json(itemPage(QJsonArray{shopItem("p1")}, false)));
    backend->on("GET", "/marketplace/*", FakeReply::json(QJsonObject{{"item", shopItem("p1")}}));
    backend->on("GET", "/accommodation", FakeReply::json(QJsonObject{{"listings", QJsonArray{shopStay("h1"), shopStay("h2")}}, {"hasMore", false}}));
    backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "me"}, {"isStudent", true}}}}));
    auto *host = new QWidget;
    auto *button = new BusinessCatalogueButton(api, shopProfile(), QStringLiteral("View catalogue"), host);
    // The button has no layout to size it, so it gets a size that a click in its middle can hit.
    button->resize(400, 48);
    pushed = std::make_unique<Pending<QVariant>>(navigator->push(host, QStringLiteral("Host")));
    QTest::mouseClick(button, Qt::LeftButton);
    BusinessCatalogueScreen *screen = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (screen = qobject_cast<BusinessCatalogueScreen *>(navigator->topRoute())) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return !screen->loading() && screen->items().size() == 1; }));

    // Taken before the item is opened, so the reload after closing shows as exactly one more list
    // request.
    const int loads = int(itemRequests().size());
    // Lets the grid create its cards; until then there may be no live card to click.
    QCoreApplication::processEvents();
    GridCard *card = screen->list()->liveCard("p1");
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<MarketDetailScreen *>(navigator->topRoute()) != nullptr; }));
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return int(itemRequests().size()) == loads + 1 && !screen->loading(); }));

    screen->changeTab(Segment::Stays);
    ASSERT_TRUE(waitUntil([&] { return !screen->loading() && screen->stays().size() == 2; }));
    letRealTimePass(50ms);
    // Holding this reply keeps the first opening unfinished, which is the state in which the
    // second tap must be refused.
    backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "me"}, {"isStudent", true}}}}).held());
    // Counted from here, because earlier steps may have asked for the user as well.
    const int asked = backend->count("GET", "/auth/me");
    // Both results are kept: the first must stay pending until its page closes, while the second
    // must be finished already, without a request of its own.
    auto first = std::make_unique<Pending<void>>(screen->openPlace(screen->stays()[0]));
    auto second = std::make_unique<Pending<void>>(screen->openPlace(screen->stays()[1]));
    EXPECT_TRUE(second->isDone()); // ignored at once
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_EQ(backend->count("GET", "/auth/me"), asked + 1);
    backend->releaseAll();
    StayDetailPage *stay = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (stay = qobject_cast<StayDetailPage *>(navigator->topRoute())) != nullptr; }));
    EXPECT_EQ(stay->listing().id, "h1");
    // The guard covers the whole visit and not just the request: it stays set while the stay page
    // is on top and clears after the pop, once the first call has finished.
    EXPECT_TRUE(screen->openingPlace());
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return first->isDone(); }));
    EXPECT_FALSE(screen->openingPlace());
}

// In a narrow window the four segments keep their size and scroll sideways; all stay reachable.
TEST_F(BusinessCatalogueScreenTest, TheSegmentsScrollSidewaysWhenNarrow)
{
    backend->on("GET", "/marketplace", FakeReply::json(itemPage(QJsonArray{shopItem("p1")}, false)));
    backend->on("GET", "/accommodation", FakeReply::json(QJsonObject{{"listings", QJsonArray()}, {"page", 1}, {"hasMore", false}}));
    // Resized before opening, so the screen is laid out narrow from the start.
    navigator->resize(320, 700);
    BusinessCatalogueScreen *screen = open(shopProfile());
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    auto *scroller = screen->findChild<SegmentedScroller *>();
    ASSERT_NE(scroller, nullptr);
    ASSERT_TRUE(waitUntil([&] { return scroller->isScrolling(); }));
    EXPECT_LE(scroller->width(), 320);
    SegmentedControl *segments = scroller->control();
    EXPECT_EQ(segments->labels(), (QStringList{"Products", "Services", "Stores", "Stays"}));
    // Stays is the last segment and lies furthest to the right, so choosing it has to move the
    // scroll bar away from 0.
    segments->button(segments->keys().last())->click();
    EXPECT_TRUE(waitUntil([&] { return scroller->horizontalScrollBar()->value() > 0; }));
    EXPECT_EQ(screen->segment(), Segment::Stays);
    pushed.reset();
    navigator->pop();

    // The opposite case: at 1280 the control fits at its preferred width, so the scroller must not
    // scroll. A fresh screen is opened, so nothing carries over from the narrow one.
    navigator->resize(1280, 700);
    screen = open(shopProfile());
    scroller = screen->findChild<SegmentedScroller *>();
    EXPECT_TRUE(waitUntil([&] { return scroller->width() >= scroller->control()->sizeHint().width(); }));
    EXPECT_FALSE(scroller->isScrolling());
}

// Writes twelve pictures, from two themes, three widths and two segments, with names such as
// "business_catalogue_320_dark". It compares no pixels; what can fail here is a list that does not
// load as expected.
TEST_F(BusinessCatalogueScreenTest, Screenshots)
{
    QJsonObject lamp = shopItem("p1", "home");
    // A long title shows how the card copes with text that does not fit on a short line, above all
    // at 320.
    lamp.insert("title", "LED desk lamp with three brightness levels");
    QJsonArray items{shopItem("p2"), lamp, shopItem("p3", "books")};
    backend->on("GET", "/marketplace", FakeReply::json(itemPage(items, false)));
    backend->on("GET", "/marketplace/stores", FakeReply::json(QJsonObject{{"stores", QJsonArray{shopStore("st1")}}, {"page", 1}, {"hasMore", false}}));
    QJsonObject profile = shopProfile();
    profile.insert("isVerified", true);
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        for (const int width : {1280, 800, 320}) {
            navigator->resize(width, 760);
            BusinessCatalogueScreen *screen = open(profile);
            ASSERT_TRUE(waitUntil([&] { return !screen->loading() && screen->items().size() == 3; }));
            // Gives layout and painting time to finish before the picture is taken.
            letRealTimePass(50ms);
            saveScreenshot(navigator.get(), QStringLiteral("business_catalogue_%1_%2").arg(width).arg(QLatin1String(theme)), navigator->size());
            screen->changeTab(Segment::Stores);
            ASSERT_TRUE(waitUntil([&] { return !screen->loading() && screen->stores().size() == 1; }));
            letRealTimePass(50ms);
            saveScreenshot(navigator.get(), QStringLiteral("business_catalogue_stores_%1_%2").arg(width).arg(QLatin1String(theme)), navigator->size());
            // Closes the screen in each round, so the next one starts on Products under its own
            // width and theme.
            pushed.reset();
            navigator->pop();
        }
    }
}

} // namespace
} // namespace nestova::test
