/*
 * Drives MarketplaceApi against a sample server in the same process and checks browsing, creating,
 * editing, stock limits, stores and refusals. Requests run to completion through runSync, and a
 * refused one surfaces as an AccommodationException whose status and field errors the tests
 * inspect. Asking for page 1 starts a new browse order that later pages follow, so the order of
 * list calls matters throughout. The fixture's server and clock are new for each test, so listings
 * made or changed in one test do not reach the next.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QSet>

#include "app/config/deployment_settings.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/http_client.h"
#include "app/services/business/marketplace_api.h"
#include "tests/support/live_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/tools/sample_backend/sample_sign_in.h"
#include "tools/sample_backend/sample_backend.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

// The marketplace client against the sample backend, on the test's fake clock.
class SampleMarketTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        LiveTest::resetLiveServices();
        AccommodationApi::refreshes().clear();
        sample::SampleBackendOptions options;
        // Sharing the fixture's clock lets a test move server time with clock->advance(), which
        // the browse-before test depends on.
        options.nowMs = [clock = clock] { return clock->nowMs(); };
        server = std::make_unique<sample::SampleBackend>(options);
        DeploymentSettings settings = DeploymentSettings::defaults();
        settings.apiRoot = server->apiRoot();
        // The override comes before the client is built and before the sign-in, so both find the
        // sample server's address in the settings.
        DeploymentSettings::override(settings);
        market = std::make_unique<MarketplaceApi>();
        ASSERT_FALSE(signInToSample(http, *server, [](const sample::SampleAccount &a) {
                         return a.username == QLatin1String("tendai");
                     }).isEmpty());
    }
    void TearDown() override
    {
        // The shared services and the client go while the server still exists, and the base class
        // cleans up last.
        LiveTest::resetLiveServices();
        market.reset();
        server.reset();
        AppTest::TearDown();
    }

    // The ids of every page of a list, from page 1 on.
    QStringList allPages(MarketListOptions options = {})
    {
        QStringList ids;
        // The bound stops a server that keeps reporting hasMore: after page 19 the helper records
        // a failure and returns what it has. Since it begins at page 1, a call also starts a new
        // browse order, which matters to a test that is still paging through an older one.
        for (int page = 1; page < 20; ++page) {
            const MarketPage items = runSync(market->list(page, options));
            // EXPECT is used here because the ASSERT macros return without a value and so do not
            // compile in a function that returns a list.
            EXPECT_LE(items.items.size(), 10);
            for (const MarketItem &item : items.items)
                ids << item.id;
            if (!items.hasMore)
                return ids;
        }
        ADD_FAILURE() << "the list never ended";
        return ids;
    }

    QStringList idsOf(const MarketPage &page)
    {
        QStringList ids;
        for (const MarketItem &item : page.items)
            ids << item.id;
        return ids;
    }

    HttpClient http;
    std::unique_ptr<sample::SampleBackend> server;
    std::unique_ptr<MarketplaceApi> market;
};

// Makes a real 8 by 8 PNG in memory, so uploads carry a decodable picture without a file on disk.
QByteArray photoBytes()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Compares lists where order matters and sets where only membership does. Random and "newest"
// browsing must hold the same items, while two random browses must hold the same items in
// different orders.
TEST_F(SampleMarketTest, ARandomBrowsePagesStablyWithinOnePairAndReordersAfterANewPageOne)
{
    const QStringList first = allPages();
    const QStringList newest = allPages(MarketListOptions().withSort("newest"));
    // With at most 10 items a page, more than 20 items means at least three pages, enough to show
    // a repeat or a gap across page borders.
    ASSERT_GT(first.size(), 20); // three pages of 10
    EXPECT_EQ(QSet<QString>(first.begin(), first.end()).size(), first.size()) << "an item came twice";
    EXPECT_EQ(QSet<QString>(first.begin(), first.end()), QSet<QString>(newest.begin(), newest.end()));

    // The "newest" page 1 renewed the pair; a random page 2 asked now pages through that order.
    const QStringList renewedPage2 = idsOf(runSync(market->list(2)));
    // Asking for page 2 twice without a page 1 in between must give the same ids in the same
    // order.
    EXPECT_EQ(idsOf(runSync(market->list(2))), renewedPage2);

    // A new page 1 brings another order, stable again over its pages.
    const QStringList second = allPages();
    EXPECT_EQ(QSet<QString>(second.begin(), second.end()), QSet<QString>(first.begin(), first.end()));
    EXPECT_NE(second, first);
    // Page 2 covers positions 10 to 19 of the order just read, which is what mid(10, 10) cuts out.
    EXPECT_EQ(idsOf(runSync(market->list(2))), second.mid(10, 10));
}

TEST_F(SampleMarketTest, ItemsListedAfterTheBrowseBeforeTimeWaitForTheNextPageOne)
{
    // This request fixes the moment up to which listings belong to the browse; the pages read
    // further down continue it.
    const MarketPage page1 = runSync(market->list(1));
    // Moving the clock 5 seconds puts the new listing clearly after page 1. Without the step both
    // could fall on the same time and the test would not show the cut-off.
    clock->advance(5s);
    // A photo is uploaded first, because a listing refers to its photos by the ids the upload
    // returns.
    const QString photoId = runSync(market->upload(photoBytes())).value("id").toString();
    const MarketItem made = runSync(market->write(QJsonObject{{"clientId", "form-0001"},
                                                              {"title", "Graphing paper"},
                                                              {"description", "Two unopened packs of graph paper."},
                                                              {"price", 2},
                                                              {"city", "Harare"},
                                                              {"category", "stationery"},
                                                              {"subcategory", "stationery"},
                                                              {"condition", "new"},
                                                              {"stockQuantity", 2},
                                                              {"photoIds", QJsonArray{photoId}}}));
    EXPECT_EQ(made.priceLabel(), "USD 2");
    EXPECT_EQ(made.images.size(), 1);

    QStringList later;
    // Starts at page 2 and not through allPages(), whose page 1 would renew the order and let the
    // new item in.
    for (int page = 2; page < 20; ++page) {
        const MarketPage items = runSync(market->list(page));
        later << idsOf(items);
        if (!items.hasMore)
            break;
    }
    // Neither the new item nor an item it pushed along shows in the old order.
    const QStringList old = idsOf(page1) + later;
    EXPECT_FALSE(old.contains(made.id));
    EXPECT_EQ(QSet<QString>(old.begin(), old.end()).size(), old.size()) << "an item came twice";
    // allPages() asks for page 1 again, so the cut-off moves past the creation time and the item
    // appears.
    EXPECT_TRUE(allPages().contains(made.id));

    // The same form sent again gives the same item.
    const MarketItem again = runSync(market->write(QJsonObject{{"clientId", "form-0001"},
                                                               {"title", "Graphing paper"},
                                                               {"description", "Two unopened packs of graph paper."},
                                                               {"price", 2},
                                                               {"city", "Harare"},
                                                               {"category", "stationery"},
                                                               {"condition", "new"},
                                                               {"photoIds", QJsonArray{photoId}}}));
    // The second form leaves out subcategory and stockQuantity and still gets the first item back,
    // so the match rests on clientId and not on an identical body.
    EXPECT_EQ(again.id, made.id);
}

TEST_F(SampleMarketTest, SeededServicesCoverEveryPricingAndDeliveryAndStoresHavePhotosHoursAndPlaces)
{
    // This is state on the client, not an argument of one call: the list calls on market that
    // follow in this test return services.
    market->catalogueType = "services";
    QSet<QString> pricing, delivery, labels;
    // A fixed sort keeps the pages consistent, and the loop ends when the server reports no more.
    for (int page = 1;; ++page) {
        const MarketPage items = runSync(market->list(page, MarketListOptions().withSort("newest")));
        for (const MarketItem &item : items.items) {
            EXPECT_TRUE(item.isService()) << item.id.toStdString();
            pricing << item.pricingType;
            delivery << item.serviceDelivery;
            labels << item.priceLabel();
        }
        if (!items.hasMore)
            break;
    }
    // Set equality works both ways: a missing kind fails, and so does one that is not named here.
    EXPECT_EQ(pricing, (QSet<QString>{"fixed", "from", "hourly", "quote"}));
    EXPECT_EQ(delivery, (QSet<QString>{"visit", "mobile", "online"}));
    EXPECT_TRUE(labels.contains("Ask for a quote"));
    EXPECT_TRUE(labels.contains("USD 8 / hour"));

    const MarketStorePage stores = runSync(market->stores(std::nullopt, std::nullopt, 1, ""));
    ASSERT_FALSE(stores.stores.isEmpty());
    // The flags ask that at least one store on the page has photos and at least one has hours, not
    // that a single store has both.
    bool photos = false, hours = false;
    for (const MarketStore &store : stores.stores) {
        photos = photos || !store.images.isEmpty();
        hours = hours || !store.openingHours.isEmpty();
        EXPECT_NE(store.latitude, 0);
        const MarketStore again = runSync(market->store(store.id));
        EXPECT_EQ(again.name, store.name);
    }
    EXPECT_TRUE(photos && hours);

    // The store's products are its own catalogue on a client narrowed by store.
    MarketplaceApi storeCatalogue(market->api());
    // The narrowing is set on a second client that shares the same underlying API object, so
    // market itself stays unfiltered.
    storeCatalogue.storeId = stores.stores.first().id;
    for (const MarketItem &item : runSync(storeCatalogue.list(1)).items)
        EXPECT_EQ(item.storeId, stores.stores.first().id);
}

TEST_F(SampleMarketTest, BrokenRequestsGetTheFieldErrorsOfTheRealApi)
{
    try {
        // One body breaks six fields at once: title, price and category carry refused values,
        // while description, city and photoIds are missing. The reply must name all six together
        // and not stop at the first.
        runSync(market->write(QJsonObject{{"title", "No"}, {"price", "5"}, {"category", "cars"}}));
        // Reached only if nothing was thrown, so an accepted request cannot pass unnoticed.
        ADD_FAILURE() << "the create was accepted";
    } catch (const AccommodationException &failure) {
        EXPECT_EQ(failure.statusCode(), 400);
        for (const char *field : {"title", "description", "price", "category", "city", "photoIds"})
            EXPECT_TRUE(failure.fieldErrors().contains(field)) << field;
    }
    try {
        runSync(market->list(1, MarketListOptions().withMode("everything")));
        ADD_FAILURE() << "the list was accepted";
    } catch (const AccommodationException &failure) {
        EXPECT_EQ(failure.statusCode(), 400);
        EXPECT_TRUE(failure.fieldErrors().contains("mode"));
    }
    // Someone else's listing cannot be deleted.
    const QString me = runSync(market->currentUserId());
    const QList<MarketItem> items = runSync(market->list(1, MarketListOptions().withSort("newest"))).items;
    // Picks a listing by another seller from the newest page. The assertion after it guards the
    // dereference, since find_if returns end() when all items are the user's own.
    const auto other = std::find_if(items.begin(), items.end(), [&me](const MarketItem &item) { return item.sellerId != me; });
    ASSERT_NE(other, items.end());
    try {
        runSync(market->deleteItem(other->id));
        ADD_FAILURE() << "the delete was accepted";
    } catch (const AccommodationException &failure) {
        // The listing exists and the request is well formed, so the refusal is 403 for the wrong
        // user, not 400 for a bad body.
        EXPECT_EQ(failure.statusCode(), 403);
    }
}

// The seller restocks the sold calculator and edits stock up to a million units; fractions, more
// than a million and someone else's listing are refused.
TEST_F(SampleMarketTest, StockChangesFollowTheRealLimits)
{
    QString soldId;
    // The "mine" list includes sold items, which a normal browse leaves out. If several are sold,
    // the last one found is used.
    for (const QString &id : allPages(MarketListOptions().withMode("mine")))
        if (runSync(market->detail(id)).status == "sold")
            soldId = id;
    ASSERT_FALSE(soldId.isEmpty());

    // One refused stock value and the route it is sent by. QJsonValue lets the same table hold
    // whole numbers and 2.5.
    struct Refused {
        const char *name;
        QJsonValue stock;
        bool restock; // through the status change, else through an edit
    };
    const Refused refused[] = {
        {"restock above a million", qint64(1'000'001), true},
        {"restock with a fraction", 2.5, true},
        {"edit above a million", qint64(1'000'001), false},
        {"edit with a fraction", 2.5, false},
        {"edit below zero", -1, false},
    };
    for (const Refused &c : refused) {
        // Adds the case name to failures inside the loop, which otherwise all point at the same
        // lines.
        SCOPED_TRACE(c.name);
        try {
            // The restock is sent as a raw PATCH so that the body carries the JSON value as it
            // stands, 2.5 included. The edit goes through write() with the id as second argument.
            if (c.restock)
                runSync(market->api()->request(
                    "PATCH", "/marketplace/" + soldId + "/status",
                    RequestOptions().withBody(QJsonObject{{"status", "active"}, {"stockQuantity", c.stock}})));
            else
                runSync(market->write(QJsonObject{{"stockQuantity", c.stock}}, soldId));
            ADD_FAILURE() << "the stock was accepted";
        } catch (const AccommodationException &failure) {
            EXPECT_EQ(failure.statusCode(), 400);
            EXPECT_TRUE(failure.fieldErrors().contains("stockQuantity"));
        }
    }
    EXPECT_EQ(runSync(market->detail(soldId)).status, "sold") << "a refused restock changes nothing";

    // Exactly 1,000,000 is accepted where 1,000,001 was refused above, so the limit is inclusive.
    const MarketItem restocked = runSync(market->status(soldId, "active", 1'000'000));
    EXPECT_EQ(restocked.status, "active");
    EXPECT_EQ(restocked.stockQuantity, 1'000'000);
    // expectedStockQuantity names the stock the editor last saw. It matches the 1,000,000 just
    // set, so the change to 0 goes through; 0 is a valid stock although -1 was refused.
    const MarketItem edited = runSync(market->write(QJsonObject{{"expectedStockQuantity", 1'000'000}, {"stockQuantity", 0}}, soldId));
    EXPECT_EQ(edited.stockQuantity, 0);
    // No stock is passed this time, so the 0 from the edit has to survive the status change.
    const MarketItem sold = runSync(market->status(soldId, "sold"));
    EXPECT_EQ(sold.status, "sold");
    EXPECT_EQ(sold.stockQuantity, 0) << "a status alone keeps the stock";

    // Only the seller changes a listing's status.
    const QString me = runSync(market->currentUserId());
    const QList<MarketItem> items = runSync(market->list(1, MarketListOptions().withSort("newest"))).items;
    const auto other = std::find_if(items.begin(), items.end(), [&me](const MarketItem &item) { return item.sellerId != me; });
    ASSERT_NE(other, items.end());
    try {
        runSync(market->status(other->id, "sold"));
        ADD_FAILURE() << "the status change was accepted";
    } catch (const AccommodationException &failure) {
        EXPECT_EQ(failure.statusCode(), 403);
    }
}

namespace nestova::test {
namespace {

// What the Market tab walks through: the signed-in student's saved and own items (a sold one
// among them), a seller whose shelf runs over several pages, items without a map point and
// items whose availability was not confirmed for a while.
TEST_F(SampleMarketTest, SavedOwnAndLongListsForTheMarketTab)
{
    QStringList saved;
    for (const QString &id : allPages(MarketListOptions().withMode("saved")))
        saved << runSync(market->detail(id)).title;
    // Sorting makes the comparison independent of the browse order, which differs from one page 1
    // to the next.
    saved.sort();
    EXPECT_EQ(saved, (QStringList{"Laptop repair and servicing", "University hoodie"}));

    bool soldOwn = false;
    for (const QString &id : allPages(MarketListOptions().withMode("mine"))) {
        const MarketItem item = runSync(market->detail(id));
        EXPECT_EQ(item.sellerUsername, "tendai");
        // One sold item is enough; the flag stays true once set, whatever follows.
        soldOwn = soldOwn || item.status == "sold";
    }
    EXPECT_TRUE(soldOwn);
    for (const QString &id : allPages())
        EXPECT_EQ(runSync(market->detail(id)).status, "active") << "a sold item is not browsed";

    // The category filter travels in the options, so it has to be passed with each page;
    // allPages() does that for the longer read below.
    const MarketPage shelf = runSync(market->list(1, MarketListOptions().withCategory("stationery").withSort("newest")));
    EXPECT_TRUE(shelf.hasMore);
    const QStringList stationery = allPages(MarketListOptions().withCategory("stationery"));
    EXPECT_GT(stationery.size(), 20);
    int withoutPin = 0, stale = 0;
    for (const QString &id : stationery) {
        const MarketItem item = runSync(market->detail(id));
        // The bool adds 1 or 0, and an item lacking both coordinates still counts once.
        withoutPin += !item.latitude || !item.longitude;
        stale += item.stale;
    }
    EXPECT_GT(withoutPin, 0);
    EXPECT_GT(stale, 0);
}

} // namespace
} // namespace nestova::test

namespace nestova::test {
namespace {

// The item editor's bodies: a create answered again for a repeated client id, an edit that
// clears the pin, store, duration and area with nulls, and the stock limit of the real API.
TEST_F(SampleMarketTest, TheEditorsCreateRepeatAndEditOfAListing)
{
    const QString photo = runSync(market->upload(photoBytes())).value("id").toString();
    ASSERT_FALSE(photo.isEmpty());
    // Serves as the base for three requests: it is sent twice unchanged, then copied and altered
    // for the edit and for the product. Fields without a value are sent as explicit nulls.
    QJsonObject body{{"clientId", "6f1c1e4e-5d4f-4b43-9f57-0c1d2e3f4a5b"},
                     {"title", "Maths tutoring"},
                     {"description", "First- and second-year courses."},
                     {"price", 8.0},
                     {"latitude", -17.78},
                     {"longitude", 31.05},
                     {"address", QJsonValue::Null},
                     {"storeId", QJsonValue::Null},
                     {"durationMinutes", 60},
                     {"pricingType", "hourly"},
                     {"serviceDelivery", "mobile"},
                     {"serviceArea", "Mount Pleasant"},
                     {"contactPhone", ""},
                     {"city", "Harare"},
                     {"institutionId", QJsonValue::Null},
                     {"category", "services"},
                     {"subcategory", "tutoring"},
                     {"audience", QJsonValue::Null},
                     {"condition", "not_applicable"},
                     {"photoIds", QJsonArray{photo}}};
    const MarketItem made = runSync(market->write(body));
    EXPECT_EQ(made.photoIds, QStringList{photo});
    EXPECT_EQ(made.serviceArea, "Mount Pleasant");
    // The empty phone number sent in the body comes back as no number at all, not as an empty one.
    EXPECT_FALSE(made.contactPhone);
    const MarketItem again = runSync(market->write(body));
    EXPECT_EQ(again.id, made.id) << "a repeated client id answers with the item it made";

    QJsonObject edit = body;
    // An edit is addressed by the item id given to write(), so the client id, which marks a
    // create, is dropped.
    edit.remove("clientId");
    edit.insert("latitude", QJsonValue::Null);
    edit.insert("longitude", QJsonValue::Null);
    edit.insert("durationMinutes", QJsonValue::Null);
    edit.insert("serviceDelivery", "online");
    // The area is cleared with an empty string while pin and duration are cleared with null; all
    // of them must read back as unset.
    edit.insert("serviceArea", "");
    const MarketItem edited = runSync(market->write(edit, made.id));
    EXPECT_FALSE(edited.latitude);
    EXPECT_FALSE(edited.durationMinutes);
    EXPECT_FALSE(edited.serviceArea);
    EXPECT_EQ(edited.serviceDelivery, "online");

    // A product: up to 1,000,000 units, and the stock it was opened with must still hold.
    QJsonObject product = body;
    // A new client id is essential: with the old one the server would answer with the tutoring
    // item instead of making a product.
    product.insert("clientId", "0e4b8a2c-1f3d-4c5b-8a7e-9d6c5b4a3f21");
    product.insert("category", "electronics");
    product.insert("subcategory", "phones");
    product.insert("condition", "new");
    product.insert("stockQuantity", 1'000'000);
    const MarketItem stocked = runSync(market->write(product));
    EXPECT_EQ(stocked.stockQuantity, 1'000'000);
    // The stock is 1,000,000, so an expectation of 5 is out of date. That is a conflict with the
    // stored state, hence 409 and not 400.
    product.insert("expectedStockQuantity", 5);
    try {
        runSync(market->write(product, stocked.id));
        ADD_FAILURE() << "a stale stock was accepted";
    } catch (const AccommodationException &failure) {
        EXPECT_EQ(failure.statusCode(), 409);
    }
    // The expectation is corrected first, so that the only thing left to refuse is the stock one
    // unit above the limit.
    product.insert("expectedStockQuantity", 1'000'000);
    product.insert("stockQuantity", 1'000'001);
    try {
        runSync(market->write(product, stocked.id));
        ADD_FAILURE() << "too much stock was accepted";
    } catch (const AccommodationException &failure) {
        EXPECT_TRUE(failure.fieldErrors().contains("stockQuantity"));
    }
}

TEST_F(SampleMarketTest, ASellersOwnStoresRunOverSeveralPages)
{
    // Replaces tendai's sign-in from SetUp with a seller who owns many stores; the client below
    // then asks for that user's stores.
    ASSERT_FALSE(signInToSample(http, *server, [](const sample::SampleAccount &a) { return a.username == QLatin1String("kudzai.fixit"); })
                     .isEmpty());
    MarketplaceApi own;
    const MarketStorePage first = runSync(own.myStores(1));
    const MarketStorePage second = runSync(own.myStores(2));
    // Twelve stores split into a full page of 10 and a rest of 2, and hasMore turns false on that
    // last page.
    EXPECT_EQ(first.stores.size(), 10);
    EXPECT_TRUE(first.hasMore);
    EXPECT_EQ(second.stores.size(), 2);
    EXPECT_FALSE(second.hasMore);
}

TEST_F(SampleMarketTest, StoresSpanCategoriesTownsAndCampusesAndOnlyTheirOwnersChangeThem)
{
    QSet<QString> categories, cities, campuses;
    bool weekly = false, freeForm = false;
    for (int page = 1; page < 10; ++page) {
        const MarketStorePage stores = runSync(market->stores(std::nullopt, std::nullopt, page, ""));
        for (const MarketStore &store : stores.stores) {
            categories << store.category;
            cities << store.city;
            // A store without a campus contributes an empty string, which counts as one entry of
            // the set.
            campuses << store.institutionId.value_or(QString());
            // The two flags exclude each other by the fourth character: "Mon: 08:00" counts as
            // weekly, "Mon 08:00" as free form.
            weekly = weekly || store.openingHours.startsWith(QStringLiteral("Mon: "));
            freeForm = freeForm || store.openingHours.startsWith(QStringLiteral("Mon 0"));
        }
        if (!stores.hasMore)
            break;
    }
    EXPECT_GE(categories.size(), 5);
    EXPECT_GE(cities.size(), 3);
    EXPECT_GE(campuses.size(), 3);
    EXPECT_TRUE(weekly && freeForm);

    // The signed-in student owns none of them: a change or a deletion is refused.
    const MarketStore store = runSync(market->stores(std::nullopt, std::nullopt, 1, "")).stores.first();
    // The change is tried before the deletion, so both refusals concern a store that still exists.
    for (const bool deleting : {false, true}) {
        try {
            if (deleting)
                runSync(market->deleteStore(store.id));
            else
                runSync(market->writeStore(QJsonObject{{"id", store.id}, {"name", "Taken over"}}));
            ADD_FAILURE() << "the change was accepted";
        } catch (const AccommodationException &failure) {
            EXPECT_EQ(failure.statusCode(), 403) << deleting;
        }
    }
    // Reading the store again shows that neither refused request left a trace.
    EXPECT_EQ(runSync(market->store(store.id)).name, store.name);
}

} // namespace
} // namespace nestova::test
