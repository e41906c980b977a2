/*
 * Checks the marketplace client for items, stores, photos and ratings against a recording fake
 * backend, with a fake clock and a local time zone away from UTC. Two tables list calls with their
 * expected requests and results, one for a plain client and one for a client narrowed by its
 * public fields. The remaining tests follow the seed and timestamp pairs that keep a shuffled list
 * stable from page to page: the client holds one pair for items and one for stores, and loading
 * page 1 renews the matching one. Refused ids, failures, closing and object lifetime come last.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>
#include <cstdlib>
#include <ctime>

#include "app/services/business/accommodation_exception.h"
#include "app/services/business/marketplace_api.h"
#include "app/utils/failures.h"
#include "tests/support/app_test.h"
#include "tests/support/endpoint_table.h"
#include "tests/support/market_fixtures.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

using MarketCase = EndpointCase<MarketplaceApi>;

// The `marketJson` overloads reduce typed results to a few JSON fields, so one table can compare
// them all; the task's result type picks the overload. The task is taken by value, which keeps it
// alive in this coroutine's frame while it is awaited. An item `it/1` becomes `{"id": "it/1",
// "title": "Phone case"}`.
QCoro::Task<QJsonValue> marketJson(QCoro::Task<MarketItem> task)
{
    const MarketItem item = co_await std::move(task);
    co_return QJsonObject{{"id", item.id}, {"title", item.title}};
}

// Stores are identified by `name` where items use `title`; the other fields are left out of the
// comparison.
QCoro::Task<QJsonValue> marketJson(QCoro::Task<MarketStore> task)
{
    const MarketStore store = co_await std::move(task);
    co_return QJsonObject{{"id", store.id}, {"name", store.name}};
}

// Keeps the ids in page order, so a reordered or shortened list fails the comparison, together
// with the parsed `hasMore` flag.
QCoro::Task<QJsonValue> marketJson(QCoro::Task<MarketPage> task)
{
    const MarketPage page = co_await std::move(task);
    QJsonArray ids;
    for (const MarketItem &item : page.items)
        ids.append(item.id);
    co_return QJsonObject{{"ids", ids}, {"hasMore", page.hasMore}};
}

// Same reduction as for item pages, reading `stores` in place of `items`.
QCoro::Task<QJsonValue> marketJson(QCoro::Task<MarketStorePage> task)
{
    const MarketStorePage page = co_await std::move(task);
    QJsonArray ids;
    for (const MarketStore &store : page.stores)
        ids.append(store.id);
    co_return QJsonObject{{"ids", ids}, {"hasMore", page.hasMore}};
}

// Two items, so that order and count can both be checked; `more` lets a row test each value of the
// flag.
QJsonObject itemPageReply(bool more = true)
{
    return QJsonObject{{"items", QJsonArray{sampleMarketItem("a"), sampleMarketItem("b")}}, {"hasMore", more}};
}

// `hasMore` is deliberately the text "true" and not a boolean. `kStoreIds` expects false for it,
// so a flag of the wrong type ends the paging and does not fail the page.
QJsonObject storePageReply()
{
    return QJsonObject{{"stores", QJsonArray{sampleMarketStore("s")}}, {"hasMore", "true"}};
}

// What `itemPageReply()` must look like after parsing and reduction by `marketJson`.
const QJsonObject kItemIds{{"ids", QJsonArray{"a", "b"}}, {"hasMore", true}};
const QJsonObject kStoreIds{{"ids", QJsonArray{"s"}}, {"hasMore", false}};

// Three ways for a page to be refused: no list, a list of the wrong type, and a good item followed
// by a bad one. The last shows that one malformed entry fails the whole page and is not skipped.
QList<QJsonObject> badItemPages()
{
    return {QJsonObject{}, QJsonObject{{"items", "a"}},
            QJsonObject{{"items", QJsonArray{sampleMarketItem("a"), withKey(sampleMarketItem("b"), "city", 4)}}}};
}

// The store counterpart: a missing list, an object in its place, and a coordinate sent as text,
// which must not be converted to a number.
QList<QJsonObject> badStorePages()
{
    return {QJsonObject{}, QJsonObject{{"stores", QJsonObject{}}},
            QJsonObject{{"stores", QJsonArray{withKey(sampleMarketStore("s"), "longitude", "31")}}}};
}

// For replies that wrap a single item: envelope missing, envelope holding text, and an item whose
// id is a number.
QList<QJsonObject> badItems()
{
    return {QJsonObject{}, QJsonObject{{"item", "it1"}}, QJsonObject{{"item", withKey(sampleMarketItem("it1"), "id", 1)}}};
}

// Here the bad field is a null `name`, so null counts as invalid for a required text and not as an
// empty string.
QList<QJsonObject> badStores()
{
    return {QJsonObject{}, QJsonObject{{"store", QJsonArray{}}},
            QJsonObject{{"store", withKey(sampleMarketStore("s1"), "name", QJsonValue::Null)}}};
}

// A browse with every filter and the shortest fraction texts of the prices.
MarketListOptions everyFilter()
{
    // The minimum price of 0 matters: it must be sent as `0.0`, so what decides is whether the
    // filter was set and not whether it is nonzero. 99.5 goes out as `99.5`.
    return MarketListOptions()
        .withMode("saved")
        .withSearch("red case")
        .withSort("price_low")
        .withCategory("clothing")
        .withSubcategory("shoes")
        .withAudience("women")
        .withCity("Harare")
        .withCondition("like_new")
        .withMinPrice(0)
        .withMaxPrice(99.5);
}

// Operations on a client without narrowing fields. The random browse asks page 2, which sends
// the pair made at construction (`seed`, `before`).
QList<MarketCase> plainCases(const QString &seed, const QString &before)
{
    // The slash in the id forces each path built from it to be escaped, as in
    // `/marketplace/it%2F1`.
    const QJsonObject item = sampleMarketItem("it/1");
    const QJsonObject itemSummary{{"id", "it/1"}, {"title", "Phone case"}};
    const QJsonObject storeSummary{{"id", "s/1"}, {"name", "Gadget Corner"}};
    const QJsonObject itemReply{{"item", item}};
    const QJsonObject storeReply{{"store", sampleMarketStore("s/1")}};
    const QJsonObject fields{{"title", "Phone case"}, {"price", 12.5}};
    const QJsonObject newStore{{"name", "Gadget Corner"}, {"phones", QJsonArray{"1"}}};
    // An id that is present but null must count as a new store: the row expects POST, with the
    // null still in the body. `oldStore`, with a real id, expects PUT to that id's path.
    const QJsonObject nullIdStore{{"id", QJsonValue::Null}, {"name", "Gadget Corner"}};
    const QJsonObject oldStore{{"id", "s/1"}, {"name", "Gadget Corner"}};
    // Three of these bytes encode to `+/v7`, so the row also tells the standard Base64 alphabet
    // from the URL variant, which would write `-_v7`.
    const QByteArray photo(100, '\xfb'); // 136 Base64 characters, with "==" padding
    // Ratings come back as raw JSON, so the null cursor has to survive unchanged.
    const QJsonObject ratings{{"ratings", QJsonArray{QJsonObject{{"stars", 5}}}}, {"nextCursor", QJsonValue::Null}};
    // The list rows pin down when the pair is sent: mode `browse` and sort `random` must both
    // hold. Browsing by newest sends none, and neither does `mine` in random order. In the rating
    // rows the final flag chooses between the item path and the `/stores/` path. A stock of 0 in
    // the status row must be sent, while a stock not given leaves the key out.
    return {
        {"list, random browse page 2",
         [](MarketplaceApi &m) { return marketJson(m.list(2)); }, "GET", "/marketplace",
         {{"mode", "browse"}, {"search", ""}, {"sort", "random"}, {"page", "2"}, {"limit", "10"},
          {"shuffleSeed", seed}, {"browseBefore", before}},
         QJsonValue::Undefined, itemPageReply(), kItemIds, badItemPages()},
        {"list, browse by newest sends no pair",
         [](MarketplaceApi &m) { return marketJson(m.list(1, MarketListOptions().withSort("newest"))); }, "GET",
         "/marketplace", {{"mode", "browse"}, {"search", ""}, {"sort", "newest"}, {"page", "1"}, {"limit", "10"}},
         QJsonValue::Undefined, itemPageReply(false), QJsonObject{{"ids", QJsonArray{"a", "b"}}, {"hasMore", false}}},
        {"list, mine in random order sends no pair",
         [](MarketplaceApi &m) { return marketJson(m.list(3, MarketListOptions().withMode("mine"))); }, "GET",
         "/marketplace", {{"mode", "mine"}, {"search", ""}, {"sort", "random"}, {"page", "3"}, {"limit", "10"}},
         QJsonValue::Undefined, itemPageReply(), kItemIds},
        {"list, every filter",
         [](MarketplaceApi &m) { return marketJson(m.list(4, everyFilter())); }, "GET", "/marketplace",
         {{"mode", "saved"}, {"search", "red case"}, {"category", "clothing"}, {"subcategory", "shoes"},
          {"audience", "women"}, {"city", "Harare"}, {"condition", "like_new"}, {"minPrice", "0.0"},
          {"maxPrice", "99.5"}, {"sort", "price_low"}, {"page", "4"}, {"limit", "10"}},
         QJsonValue::Undefined, itemPageReply(), kItemIds},
        {"list, a maximum price alone",
         [](MarketplaceApi &m) { return marketJson(m.list(2, MarketListOptions().withSort("newest").withMaxPrice(250))); },
         "GET", "/marketplace",
         {{"mode", "browse"}, {"search", ""}, {"maxPrice", "250.0"}, {"sort", "newest"}, {"page", "2"}, {"limit", "10"}},
         QJsonValue::Undefined, itemPageReply(), kItemIds},
        {"detail", [](MarketplaceApi &m) { return marketJson(m.detail("it/1")); }, "GET", "/marketplace/it%2F1", {},
         QJsonValue::Undefined, itemReply, itemSummary, badItems()},
        {"detail of an id with a query and a fragment",
         [](MarketplaceApi &m) { return marketJson(m.detail("it1?x=1#top")); }, "GET", "/marketplace/it1%3Fx%3D1%23top",
         {}, QJsonValue::Undefined, itemReply, itemSummary},
        {"save", [](MarketplaceApi &m) { return resultJson(m.save("it/1", true)); }, "PUT", "/marketplace/it%2F1/saved"},
        {"save, removing", [](MarketplaceApi &m) { return resultJson(m.save("it1", false)); }, "DELETE",
         "/marketplace/it1/saved"},
        {"write, new", [fields](MarketplaceApi &m) { return marketJson(m.write(fields)); }, "POST", "/marketplace", {},
         fields, itemReply, itemSummary, badItems()},
        {"write, edit", [fields](MarketplaceApi &m) { return marketJson(m.write(fields, QString("it/1"))); }, "PUT",
         "/marketplace/it%2F1", {}, fields, itemReply, itemSummary, badItems()},
        {"status", [](MarketplaceApi &m) { return marketJson(m.status("it1", "sold")); }, "PATCH",
         "/marketplace/it1/status", {}, QJsonObject{{"status", "sold"}}, itemReply, itemSummary, badItems()},
        {"status with stock", [](MarketplaceApi &m) { return marketJson(m.status("it1", "active", 0)); }, "PATCH",
         "/marketplace/it1/status", {}, QJsonObject{{"status", "active"}, {"stockQuantity", 0}}, itemReply,
         itemSummary},
        {"deleteItem", [](MarketplaceApi &m) { return resultJson(m.deleteItem("it/1")); }, "DELETE",
         "/marketplace/it%2F1"},
        {"upload", [photo](MarketplaceApi &m) { return resultJson(m.upload(photo)); }, "POST", "/marketplace/photos", {},
         QJsonObject{{"data", QString::fromLatin1(photo.toBase64())}},
         QJsonObject{{"photo", QJsonObject{{"id", "ph1"}, {"url", "https://cdn.example/ph1.jpg"}}}},
         QJsonObject{{"id", "ph1"}, {"url", "https://cdn.example/ph1.jpg"}},
         {QJsonObject{}, QJsonObject{{"photo", "ph1"}}, QJsonObject{{"photo", QJsonObject{{"id", 1}}}}}},
        {"discard", [](MarketplaceApi &m) { return resultJson(m.discard("ph/1")); }, "DELETE",
         "/marketplace/photos/ph%2F1"},
        {"store", [](MarketplaceApi &m) { return marketJson(m.store("s/1")); }, "GET", "/marketplace/stores/s%2F1", {},
         QJsonValue::Undefined, storeReply, storeSummary, badStores()},
        {"writeStore without an id", [newStore](MarketplaceApi &m) { return marketJson(m.writeStore(newStore)); },
         "POST", "/marketplace/stores", {}, newStore, storeReply, storeSummary, badStores()},
        {"writeStore with a null id", [nullIdStore](MarketplaceApi &m) { return marketJson(m.writeStore(nullIdStore)); },
         "POST", "/marketplace/stores", {}, nullIdStore, storeReply, storeSummary},
        {"writeStore with an id", [oldStore](MarketplaceApi &m) { return marketJson(m.writeStore(oldStore)); }, "PUT",
         "/marketplace/stores/s%2F1", {}, oldStore, storeReply, storeSummary, badStores()},
        {"deleteStore", [](MarketplaceApi &m) { return resultJson(m.deleteStore("s/1")); }, "DELETE",
         "/marketplace/stores/s%2F1"},
        {"ratings of an item", [](MarketplaceApi &m) { return resultJson(m.ratings("it/1", std::nullopt, false)); },
         "GET", "/marketplace/it%2F1/ratings", {}, QJsonValue::Undefined, ratings, ratings},
        {"ratings of a store after a cursor",
         [](MarketplaceApi &m) { return resultJson(m.ratings("s1", QString("2026-01-01T00:00:00Z"), true)); }, "GET",
         "/marketplace/stores/s1/ratings", {{"before", "2026-01-01T00:00:00Z"}}, QJsonValue::Undefined, ratings,
         ratings},
        {"rate an item", [](MarketplaceApi &m) { return resultJson(m.rate("it1", 4, "Good seller", false)); }, "PUT",
         "/marketplace/it1/ratings", {}, QJsonObject{{"stars", 4}, {"review", "Good seller"}}},
        {"rate a store", [](MarketplaceApi &m) { return resultJson(m.rate("s/1", 5, "", true)); }, "PUT",
         "/marketplace/stores/s%2F1/ratings", {}, QJsonObject{{"stars", 5}, {"review", ""}}},
        {"removeRating of an item", [](MarketplaceApi &m) { return resultJson(m.removeRating("it1", false)); },
         "DELETE", "/marketplace/it1/ratings"},
        {"removeRating of a store", [](MarketplaceApi &m) { return resultJson(m.removeRating("s1", true)); }, "DELETE",
         "/marketplace/stores/s1/ratings"},
        {"currentUserId", [](MarketplaceApi &m) { return resultJson(m.currentUserId()); }, "GET", "/auth/me", {},
         QJsonValue::Undefined, QJsonObject{{"user", QJsonObject{{"id", "u1"}, {"username", "ama"}}}}, "u1",
         {QJsonObject{}, QJsonObject{{"user", QJsonObject{{"id", 1}}}}}},
    };
}

// Operations on a client narrowed by institution, catalogue and store. The store list asks
// page 2, which sends the store pair made at construction.
QList<MarketCase> narrowedCases(const QString &storeSeed, const QString &storeBefore)
{
    // Not each call honours the narrowing. `list` adds all three fields and `stores` adds just the
    // institution. `myStores` and `storeCatalogue` add none, and `catalogue` sends its own type,
    // `services`, in place of the client's `products`. The first row sorts by price, so it carries
    // no pair although its mode is `browse`.
    return {
        {"list, narrowed",
         [](MarketplaceApi &m) { return marketJson(m.list(2, everyFilter().withMode("browse"))); }, "GET",
         "/marketplace",
         {{"mode", "browse"}, {"catalogueType", "products"}, {"storeId", "st 1"}, {"search", "red case"},
          {"category", "clothing"}, {"subcategory", "shoes"}, {"audience", "women"}, {"city", "Harare"},
          {"institutionId", "inst-1"}, {"condition", "like_new"}, {"minPrice", "0.0"}, {"maxPrice", "99.5"},
          {"sort", "price_low"}, {"page", "2"}, {"limit", "10"}},
         QJsonValue::Undefined, itemPageReply(), kItemIds},
        {"stores, narrowed",
         [](MarketplaceApi &m) { return marketJson(m.stores(QString("food"), QString("Gweru"), 2, "")); }, "GET",
         "/marketplace/stores",
         {{"search", ""}, {"city", "Gweru"}, {"category", "food"}, {"institutionId", "inst-1"}, {"page", "2"},
          {"limit", "10"}, {"shuffleSeed", storeSeed}, {"browseBefore", storeBefore}},
         QJsonValue::Undefined, storePageReply(), kStoreIds, badStorePages()},
        {"stores without filters",
         [](MarketplaceApi &m) { return marketJson(m.stores(std::nullopt, std::nullopt, 2, "bakery")); }, "GET",
         "/marketplace/stores",
         {{"search", "bakery"}, {"institutionId", "inst-1"}, {"page", "2"}, {"limit", "10"},
          {"shuffleSeed", storeSeed}, {"browseBefore", storeBefore}},
         QJsonValue::Undefined, storePageReply(), kStoreIds},
        {"myStores", [](MarketplaceApi &m) { return marketJson(m.myStores(2)); }, "GET", "/marketplace/stores/owned",
         {{"page", "2"}, {"limit", "10"}}, QJsonValue::Undefined, storePageReply(), kStoreIds, badStorePages()},
        {"catalogue",
         [](MarketplaceApi &m) { return marketJson(m.catalogue("seller-1", 1, "", "services")); }, "GET",
         "/marketplace",
         {{"mode", "browse"}, {"sellerId", "seller-1"}, {"catalogueType", "services"}, {"search", ""}, {"page", "1"},
          {"limit", "10"}},
         QJsonValue::Undefined, itemPageReply(), kItemIds, badItemPages()},
        {"storeCatalogue", [](MarketplaceApi &m) { return marketJson(m.storeCatalogue("seller-1", 3, "gad")); },
         "GET", "/marketplace/stores",
         {{"ownerId", "seller-1"}, {"search", "gad"}, {"page", "3"}, {"limit", "10"}}, QJsonValue::Undefined,
         storePageReply(), kStoreIds, badStorePages()},
    };
}

// Runs the test in a zone east of UTC with an odd offset, so that a local time would show.
class NonUtcZone {
public:
    // The old value is read in the initialisers, before the body overwrites it. POSIX zone strings
    // count hours west of UTC, so `NPT-5:45` means 5 hours 45 minutes ahead.
    NonUtcZone() : m_saved(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", "NPT-5:45");
        // The C library caches the zone, so it has to be told to read the variable again.
        tzset();
    }
    // Restores the process-wide setting, so that tests running later in the same process do not
    // inherit this zone.
    ~NonUtcZone()
    {
        if (m_had)
            qputenv("TZ", m_saved);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_saved;
    // Separates an unset variable from an empty one. `m_saved` is empty in both cases, and putting
    // back an empty value would leave `TZ` set.
    bool m_had;
};

// Signs in, keeps the odd time zone for the length of each test, and offers helpers to serve pages
// and read back the pair that was sent.
class MarketplaceApiTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession("T1", "R1");
    }

    // The seed pair the last request sent.
    QPair<QString, QString> sentPair() const
    {
        // Needs at least one recorded request. Items and stores use the same two parameter names,
        // so this reads either kind; a parameter that was not sent shows up as an empty string.
        const RecordedRequest sent = backend->requests().last();
        return {sent.queryValue("shuffleSeed"), sent.queryValue("browseBefore")};
    }

    // Three routes cover all the list calls: seller catalogues share `/marketplace` with `list`,
    // and `storeCatalogue` shares `/marketplace/stores` with `stores`. The tests look at the
    // requests, so fixed replies will do.
    void answerPages()
    {
        backend->on("GET", "/marketplace", FakeReply::json(itemPageReply()));
        backend->on("GET", "/marketplace/stores", FakeReply::json(storePageReply()));
        backend->on("GET", "/marketplace/stores/owned", FakeReply::json(storePageReply()));
    }

    // As a member it is constructed before `SetUp` runs and destroyed after `TearDown`, so the
    // zone covers the whole test.
    NonUtcZone zone;
};

// Builds the expected timestamp. The clock counts milliseconds, so the last three of the six
// fraction digits are a fixed `000`: 1772356502123 gives `2026-03-01T09:15:02.123000Z`.
QString isoMicros(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString("yyyy-MM-ddTHH:mm:ss.zzz") + "000Z";
}

} // namespace

TEST_F(MarketplaceApiTest, EveryOperationSendsItsRequestAndReadsItsReply)
{
    MarketplaceApi plain;
    // The table is built from the pair made at construction, so the random browse has to stay
    // ahead of the page 1 row that follows it. Loading page 1 renews the item pair, and the seed
    // captured here would no longer match.
    walkEndpoints(*backend, plain, plainCases(plain.itemShuffleSeed(), plain.itemBrowseBefore()));

    MarketplaceApi narrowed(std::make_shared<AccommodationApi>());
    // These are plain fields on the client, read when a call is made, so they are set before the
    // table is walked.
    narrowed.institutionId = "inst-1";
    narrowed.catalogueType = "products";
    narrowed.storeId = "st 1";
    walkEndpoints(*backend, narrowed, narrowedCases(narrowed.storeShuffleSeed(), narrowed.storeBrowseBefore()));
}

TEST_F(MarketplaceApiTest, PairsAreMadeAtConstructionInUtcWithMicroseconds)
{
    // Set before the client is built, because construction is the moment being tested. A local
    // time would read 15:00:02 here, 5 hours 45 minutes later, and fail the comparison.
    clock->setNowMs(1'772'356'502'123); // 2026-03-01T09:15:02.123Z
    const MarketplaceApi api;
    EXPECT_EQ(api.itemBrowseBefore(), "2026-03-01T09:15:02.123000Z");
    EXPECT_EQ(api.storeBrowseBefore(), "2026-03-01T09:15:02.123000Z");
    for (const QString &seed : {api.itemShuffleSeed(), api.storeShuffleSeed()}) {
        // Malformed text parses to a null id, which the next check catches.
        const QUuid uuid(seed);
        EXPECT_FALSE(uuid.isNull()) << seed.toStdString();
        EXPECT_EQ(uuid.version(), QUuid::Random);
        // Converting back and comparing fixes the exact spelling: lower case, with hyphens and
        // without braces.
        EXPECT_EQ(seed, uuid.toString(QUuid::WithoutBraces));
    }
    // Two separate draws; sharing one seed would tie the item order to the store order.
    EXPECT_NE(api.itemShuffleSeed(), api.storeShuffleSeed());
}

TEST_F(MarketplaceApiTest, PageOneOfAnyListRenewsTheItemPairThatLaterPagesSend)
{
    answerPages();
    MarketplaceApi api;

    // Moves time away from construction, so a renewed timestamp can be told from the first one.
    clock->advance(1500ms);
    runSync(api.list(1));
    const auto browsePair = sentPair();
    EXPECT_EQ(browsePair.second, isoMicros(clock->nowMs()));
    runSync(api.list(2));
    // Page 2 must repeat the seed and time of page 1. A new shuffle between pages would repeat
    // some items and miss others.
    EXPECT_EQ(sentPair(), browsePair);

    // The seller's own list, newest first, sends no pair but starts a new one ...
    clock->advance(2000ms);
    runSync(api.list(1, MarketListOptions().withMode("mine").withSort("newest")));
    // Two empty strings mean that neither parameter was in the request.
    EXPECT_EQ(sentPair(), qMakePair(QString(), QString()));
    EXPECT_NE(api.itemShuffleSeed(), browsePair.first);
    EXPECT_EQ(api.itemBrowseBefore(), isoMicros(clock->nowMs()));

    // ... which the shared client's next browse page sends in place of the browse's own pair.
    clock->advance(3000ms);
    runSync(api.list(2));
    // The expected time lies 3000 ms back, at the moment the `mine` list loaded its page 1, and
    // not at the moment of this request.
    EXPECT_EQ(sentPair(), qMakePair(api.itemShuffleSeed(), isoMicros(clock->nowMs() - 3000)));
    EXPECT_NE(sentPair(), browsePair);
}

TEST_F(MarketplaceApiTest, ThePairsAreIndependentAndSellerListsRenewNothing)
{
    answerPages();
    clock->setNowMs(1'772'356'502'000);
    MarketplaceApi api;
    // Copies taken before any call, as the reference for both "unchanged" and "renewed" below.
    const auto madeItems = qMakePair(api.itemShuffleSeed(), api.itemBrowseBefore());
    const auto madeStores = qMakePair(api.storeShuffleSeed(), api.storeBrowseBefore());

    // A store page 3 before any page 1 sends the pair of construction.
    clock->advance(1000ms);
    runSync(api.stores(std::nullopt, std::nullopt, 3, ""));
    EXPECT_EQ(sentPair(), madeStores);

    // Seller catalogues and owned stores touch neither pair.
    runSync(api.catalogue("seller-1", 1, "", "products"));
    runSync(api.storeCatalogue("seller-1", 1, ""));
    runSync(api.myStores(1));
    // These calls asked for page 1 too, so the page number alone does not trigger a renewal; the
    // kind of list matters as well.
    EXPECT_EQ(qMakePair(api.itemShuffleSeed(), api.itemBrowseBefore()), madeItems);
    EXPECT_EQ(qMakePair(api.storeShuffleSeed(), api.storeBrowseBefore()), madeStores);

    // Store page 1 renews the store pair only; item page 1 the item pair only.
    runSync(api.stores(QString("food"), std::nullopt, 1, ""));
    const auto storePage1 = sentPair();
    EXPECT_NE(storePage1.first, madeStores.first);
    // The clock stands one second after construction, so a match here proves the time was renewed
    // along with the seed.
    EXPECT_EQ(storePage1.second, isoMicros(clock->nowMs()));
    runSync(api.list(2));
    EXPECT_EQ(sentPair(), madeItems);

    // With construction at 0 s, the store pair dates from 1 s and the item pair is now renewed at
    // 2 s. The store page 3 requested afterwards must still carry the 1 s pair.
    clock->advance(1000ms);
    runSync(api.list(1));
    EXPECT_NE(api.itemShuffleSeed(), madeItems.first);
    runSync(api.stores(QString("food"), std::nullopt, 3, ""));
    EXPECT_EQ(sentPair(), storePage1);
}

TEST_F(MarketplaceApiTest, IdsThatCannotBeOnePathSegmentAreRefusedBeforeSending)
{
    MarketplaceApi api;
    // An empty id would leave the path pointing at the collection, and `.` or `..` would be
    // resolved away as dot segments. Percent-encoding does not help with those, as a dot is an
    // unreserved character.
    for (const QString &id : {QString(), QString("."), QString("..")}) {
        EXPECT_THROW(runSync(api.detail(id)), ArgumentException) << id.toStdString();
        EXPECT_THROW(runSync(api.ratings(id, std::nullopt, true)), ArgumentException) << id.toStdString();
        // An empty id is not the same as a missing or null one: it is refused and does not create
        // a new store.
        EXPECT_THROW(runSync(api.writeStore(QJsonObject{{"id", id}})), ArgumentException) << id.toStdString();
    }
    // A number is refused outright and is not turned into the text `7`.
    EXPECT_THROW(runSync(api.writeStore(QJsonObject{{"id", 7}})), ArgumentException);
    // No routes were set up, and the empty record shows that the refusals came from the client
    // before anything was sent.
    EXPECT_TRUE(backend->requests().isEmpty());
}

TEST_F(MarketplaceApiTest, FailuresReachTheCallerAndCloseEndsTheOwnClient)
{
    // The server's own message sits inside `error` and must reach the caller word for word, with
    // the status code beside it.
    backend->on("GET", "/marketplace/it1", FakeReply::json(QJsonObject{{"error", QJsonObject{{"code", "NOT_FOUND"},
                                                                                         {"message", "Item not found"}}}},
                                                           404));
    MarketplaceApi api;
    try {
        runSync(api.detail("it1"));
        ADD_FAILURE() << "the detail did not fail";
    } catch (const AccommodationException &failure) {
        EXPECT_EQ(failure.statusCode(), 404);
        EXPECT_EQ(failure.message(), "Item not found");
    }

    // The 404 route is still in place, so a request that got through would report "Item not found"
    // again. Getting the offline text shows that the closed client no longer reaches the server.
    api.close();
    try {
        runSync(api.detail("it1"));
        ADD_FAILURE() << "the detail did not fail";
    } catch (const AccommodationException &failure) {
        EXPECT_EQ(failure.message(), kOfflineText);
    }
}

// A screen may drop its client while a request is still running. The running call must therefore
// hold on to what it needs and not go back to the client object after it has been suspended.
TEST_F(MarketplaceApiTest, ACallOutlivesTheClientThatStartedIt)
{
    backend->on("GET", "/marketplace/it1", FakeReply::json(QJsonObject{{"item", sampleMarketItem("it1")}}));
    auto api = std::make_unique<MarketplaceApi>();
    Pending<MarketItem> detail(api->detail("it1"));
    // Destroys the client between the start of the call and the reading of its result, which is
    // the order this test depends on.
    api.reset();
    EXPECT_EQ(detail.get().id, "it1");
}
