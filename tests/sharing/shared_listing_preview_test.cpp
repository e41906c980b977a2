/*
 * Drives the chat preview that turns a listing message into a card, and checks how it moves
 * between a saved record, the server's answer, a failure note and an opened page. The fixture's
 * backend routes read member variables at the time of each request, so a test can change a name,
 * status or failure midway without registering a route again. Records are written to and read from
 * the cache under one fixed set of user, conversation and message ids. The final test checks the
 * record format alone, without a widget.
 */
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "app/screens/chat/shared_listing_preview.h"
#include "app/screens/connect/campus_event_screen.h"
#include "app/screens/connect/shared_board_post_screen.h"
#include "app/screens/marketplace/market_order_screen.h"
#include "app/screens/marketplace/store_detail_screen.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/local_cache_service.h"
#include "app/utils/listing_marker.h"
#include "app/widgets/shared_content_card.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "tests/support/live_test.h"
#include "tests/support/market_fixtures.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

const QString kUserPreview = QStringLiteral("5b1e7c2a-3d4f-4a6b-9c8d-0e1f2a3b4c5d");
const QString kConversationPreview = QStringLiteral("conv-1");
const QString kMessagePreview = QStringLiteral("msg-1");
const QString kStoreIdPreview = QStringLiteral("7d3c2a10-1b2c-4d5e-8f90-a1b2c3d4e5f6");
const QString kOrderIdPreview = QStringLiteral("3f2a9c1e-8b7d-4e6f-a5c4-b3d2e1f0a9b8");
const QString kSavedNotePreview = QString::fromUtf8("Saved preview \u00B7 may be out of date");
const QString kGonePreview = QStringLiteral("This listing is no longer available.");

// The id matches the store route below, and the emptied images list keeps photo loading out of
// these tests.
QJsonObject storeNamed(const QString &name)
{
    QJsonObject store = sampleMarketStore(kStoreIdPreview);
    store.insert("name", name);
    store.insert("images", QJsonArray());
    return store;
}

// Holds more than a preview needs: id, version and the item's price are all dropped when the
// record is encoded for the cache.
QJsonObject orderRecord(const QString &status)
{
    return QJsonObject{{"id", kOrderIdPreview},
                       {"kind", "product"},
                       {"status", status},
                       {"version", 1},
                       {"items", QJsonArray{QJsonObject{{"title", "Desk lamp"}, {"quantity", 1}, {"price", 30}}}},
                       {"totals", QJsonObject{{"minimumSubtotal", 30}}}};
}

// Sets up a signed-in user, scripted store and order routes, and a navigator whose first page is
// the parent of each preview.
class SharedListingPreviewTest : public LiveTest {
protected:
    void SetUp() override
    {
        LiveTest::SetUp();
        // The stored user id and the answer of /auth/me must agree, and the same id is part of the
        // cache key used by the helpers.
        prefs->values.insert("userId", kUserPreview);
        backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", kUserPreview}}}}));
        // Runs anew for each request. A set storeFailure wins over the named store, and holdStore
        // can hold back either kind of answer.
        backend->on("GET", "/marketplace/stores/" + kStoreIdPreview, [this](const RecordedRequest &) {
            FakeReply reply = storeFailure ? *storeFailure : FakeReply::json(QJsonObject{{"store", storeNamed(storeName)}});
            return holdStore ? reply.held() : reply;
        });
        backend->on("GET", "/marketplace/orders/" + kOrderIdPreview, [this](const RecordedRequest &) {
            return FakeReply::json(QJsonObject{{"order", orderRecord(orderStatus)}});
        });
        social = std::make_shared<SocialApi>();
        cache = std::make_shared<LocalCacheService>();
        navigator = std::make_unique<Navigator>();
        navigator->resize(900, 800);
        opener = new QWidget;
        // The task returned by push is kept for as long as the page may be open, rather than being
        // dropped at the end of this statement.
        pushes.emplace_back(navigator->push(opener, "opener"));
        navigator->show();
        // With the navigator as context object, the connection ends when the navigator is
        // destroyed, so the lambda cannot run after that.
        QObject::connect(navigator->snackBars(), &SnackBarHost::shown, navigator.get(),
                         [this](const QString &text) { snacks << text; });
    }
    void TearDown() override
    {
        // Holding is switched off before the release, so a request that arrives during teardown is
        // answered at once. The navigator and its pages go before the push tasks and the cache,
        // and the base class comes last because the backend used here belongs to it.
        holdStore = false;
        backend->releaseAll();
        navigator.reset();
        pushes.clear();
        cache.reset();
        LiveTest::TearDown();
    }

    QString body(const QString &kind = QStringLiteral("store"), const QString &id = kStoreIdPreview) const
    {
        return listingMessage(kind, id);
    }
    // Without ids the three parts of the cache key are empty strings and the preview works from
    // the server alone. The view is a child of the opener page, and a test may also delete it
    // earlier, since Qt then removes it from its parent.
    SharedListingPreview *preview(const QString &text, bool withIds = true, bool compact = false)
    {
        auto *view = new SharedListingPreview(social, text, withIds ? kUserPreview : QString(), withIds ? kConversationPreview : QString(),
                                              withIds ? kMessagePreview : QString(), cache, compact, opener);
        view->show();
        return view;
    }
    // Encodes a store whatever kind is named, so a test can plant a record whose kind or reference
    // does not fit the message. The reference is added by hand because the encoder is not given
    // one.
    void keep(const QJsonObject &store, const QString &kind = QStringLiteral("store"), const QString &reference = kStoreIdPreview)
    {
        QJsonObject record = encodeSharedPreview(MarketStore::fromJson(store), kind);
        record.insert("reference", reference);
        runSync(cache->cacheSharedPreview(kUserPreview, kConversationPreview, kMessagePreview, record));
    }
    // Empty when nothing is stored under the key, which is how tests see that a record was
    // forgotten.
    std::optional<QJsonObject> kept() { return runSync(cache->sharedPreview(kUserPreview, kConversationPreview, kMessagePreview)); }
    static QString cardTitle(SharedListingPreview *view)
    {
        return view->card() ? view->card()->texts().value(2) : QString();
    }
    // Returns false while there is no card yet, so it can be polled from the start of a load.
    static bool shows(SharedListingPreview *view, const QString &text)
    {
        return view->card() && view->card()->texts().contains(text);
    }
    // Counts each request to the store route, including the ones made by a store page once it is
    // open.
    int storeLoads() const { return backend->count("GET", "/marketplace/stores/" + kStoreIdPreview); }

    std::shared_ptr<SocialApi> social;
    std::shared_ptr<LocalCacheService> cache;
    std::unique_ptr<Navigator> navigator;
    QWidget *opener = nullptr;
    std::vector<QCoro::Task<QVariant>> pushes;
    QStringList snacks;
    QString storeName = QStringLiteral("Gadget Corner");
    // While set, this answers each store request in place of the store; resetting it makes the
    // route succeed again.
    std::optional<FakeReply> storeFailure;
    bool holdStore = false;
    QString orderStatus = QStringLiteral("pending");
    // Read by the event route that one test registers for itself, to switch between the user's own
    // event and someone else's.
    QString eventOwner;
};

TEST_F(SharedListingPreviewTest, ASavedCardShowsAtOnceAndIsRefreshed)
{
    keep(storeNamed("Old name"));
    // Must be set before the preview exists. Otherwise the fresh answer could replace the saved
    // card before the test has seen it.
    holdStore = true;
    SharedListingPreview *view = preview(body());
    ASSERT_TRUE(waitUntil([&] { return shows(view, "Old name"); }));
    EXPECT_EQ(view->noteText(), kSavedNotePreview);
    EXPECT_TRUE(view->state()->saved());
    // The refresh asks the server on the next turn of the event loop.
    ASSERT_TRUE(backend->waitForRequests(1));
    EXPECT_EQ(backend->heldCount(), 1);
    holdStore = false;
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return shows(view, "Gadget Corner"); }));
    EXPECT_EQ(view->noteText(), QString());
    // The record is written asynchronously after the card changes, so the test waits for the
    // stored name instead of reading it once.
    ASSERT_TRUE(waitUntil([&] { return kept() && kept()->value("data").toObject().value("name") == "Gadget Corner"; }));
    EXPECT_EQ(storeLoads(), 1);

    // A second view over the same kept state (a recycled row) asks for nothing.
    auto *again = new SharedListingPreview(view->state(), opener);
    // Nothing is expected to happen, so there is no condition to wait for; the pause gives an
    // unwanted request time to show up in the count.
    letRealTimePass(30ms);
    EXPECT_TRUE(shows(again, "Gadget Corner"));
    EXPECT_EQ(storeLoads(), 1);
}

// A saved record counts only if both its kind and its reference fit the message. Otherwise the
// preview starts as if nothing were stored, and the fresh answer then overwrites the record.
TEST_F(SharedListingPreviewTest, ARecordOfAnotherKindOrReferenceIsNotUsed)
{
    struct Case {
        const char *name;
        QString kind;
        QString reference;
    };
    // The second reference differs from the real one in its last character alone, and the third
    // only in letter case, so the comparison has to be exact.
    const std::vector<Case> cases{
        {"another kind", "market", kStoreIdPreview},
        {"another reference", "store", "7d3c2a10-1b2c-4d5e-8f90-a1b2c3d4e5f7"},
        {"the reference in capitals", "store", kStoreIdPreview.toUpper()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        keep(storeNamed("Old name"), c.kind, c.reference);
        SharedListingPreview *view = preview(body());
        ASSERT_TRUE(waitUntil([&] { return view->card() != nullptr; }));
        EXPECT_TRUE(shows(view, "Gadget Corner"));
        EXPECT_FALSE(view->state()->saved());
        ASSERT_TRUE(waitUntil([&] { return kept() && kept()->value("reference") == kStoreIdPreview; }));
        EXPECT_EQ(kept()->value("kind"), "store");
        // The next row plants its record under the same cache key, so the view of this row is
        // removed first.
        delete view;
    }
}

// All three statuses mean the listing is gone for this user: the saved card gives way to a note,
// no retry is offered, and the record is deleted.
TEST_F(SharedListingPreviewTest, AGoneListingOnRefreshForgetsItsRecord)
{
    for (const int status : {403, 404, 410}) {
        SCOPED_TRACE(status);
        keep(storeNamed("Old name"));
        storeFailure = FakeReply::error(status, "GONE", "Not here");
        SharedListingPreview *view = preview(body());
        ASSERT_TRUE(waitUntil([&] { return view->noteText() == kGonePreview; }));
        EXPECT_EQ(view->card(), nullptr);
        EXPECT_EQ(view->retryButton(), nullptr);
        EXPECT_FALSE(kept().has_value());
        delete view;
    }
}

// A 500 says nothing about the listing itself, so unlike a gone answer it leaves the saved card,
// its note and the record in place.
TEST_F(SharedListingPreviewTest, AServerFailureOnRefreshKeepsTheSavedCard)
{
    keep(storeNamed("Old name"));
    storeFailure = FakeReply::error(500, "SERVER", "Try later");
    SharedListingPreview *view = preview(body());
    // The count shows only that the request arrived. The pause after it leaves time for the
    // failure to be handled, as nothing visible changes that could be waited for.
    ASSERT_TRUE(waitUntil([&] { return storeLoads() == 1; }));
    letRealTimePass(50ms);
    EXPECT_TRUE(shows(view, "Old name"));
    EXPECT_EQ(view->noteText(), kSavedNotePreview);
    ASSERT_TRUE(kept().has_value());
    EXPECT_EQ(kept()->value("data").toObject().value("name"), "Old name");
}

TEST_F(SharedListingPreviewTest, AFailedFirstLoadOffersARetry)
{
    // A record of another message's listing stays: a first load forgets nothing.
    keep(storeNamed("Other"), "store", "7d3c2a10-1b2c-4d5e-8f90-a1b2c3d4e5f7");
    storeFailure = FakeReply::error(500, "SERVER", "Try later");
    SharedListingPreview *view = preview(body());
    ASSERT_TRUE(waitUntil([&] { return view->retryButton() != nullptr; }));
    EXPECT_EQ(view->noteText(), "Retry shared listing");
    EXPECT_TRUE(kept().has_value());

    // The route answers with the store again, so the retry succeeds and brings the count to 2: the
    // failed load and this one.
    storeFailure.reset();
    QTest::mouseClick(static_cast<QPushButton *>(view->retryButton()), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shows(view, "Gadget Corner"); }));
    EXPECT_EQ(storeLoads(), 2);

    // A gone answer to a first load is final, with no retry.
    storeFailure = FakeReply::error(404, "NOT_FOUND", "No such store");
    // Built without ids, so no saved record can come into play and this is a true first load.
    SharedListingPreview *other = preview(listingMessage("store", kStoreIdPreview, "second"), false);
    ASSERT_TRUE(waitUntil([&] { return other->noteText() == kGonePreview; }));
    EXPECT_EQ(other->retryButton(), nullptr);
}

// Tries to open the same listing three ways while the first attempt is still waiting, and expects
// a single request and a single new page.
TEST_F(SharedListingPreviewTest, TwoQuickTapsOpenOnePage)
{
    SharedListingPreview *view = preview(body());
    ASSERT_TRUE(waitUntil([&] { return view->card() != nullptr; }));
    const int depth = navigator->depth();
    // Set only after the card has loaded, so the held request can only be the one made by opening.
    holdStore = true;
    QTest::mouseClick(view->card()->button(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(view->state()->opening());
    EXPECT_EQ(view->card()->button()->text(), QString::fromUtf8("Opening\u2026"));
    QTest::mouseClick(view->card(), Qt::LeftButton, {}, QPoint(10, 10));
    // Detached because the test must go on while the first attempt is still held. This call skips
    // the widgets, so the guard against a second open has to sit in the state itself.
    startDetached(view->state()->open());
    letRealTimePass(30ms);
    EXPECT_EQ(backend->heldCount(), 1);
    holdStore = false;
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == depth + 1; }));
    auto *page = qobject_cast<StoreDetailScreen *>(navigator->topRoute());
    ASSERT_NE(page, nullptr);
    // Leaves time for a second page to be pushed by mistake before the depth is checked again.
    letRealTimePass(50ms);
    EXPECT_EQ(navigator->depth(), depth + 1);
    // The page reads the store itself: count from when its own load has been answered.
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    const int loads = storeLoads();
    // The opening flag stays on while the page is shown and clears only after it is closed, which
    // also brings back the button's usual label.
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return !view->state()->opening(); }));
    EXPECT_EQ(view->card()->button()->text(), "Visit store");
    // Only an order reloads after its page: the store's card stays as it was.
    letRealTimePass(50ms);
    EXPECT_EQ(storeLoads(), loads);
}

TEST_F(SharedListingPreviewTest, TheOrderCardReloadsAfterItsPage)
{
    SharedListingPreview *view = preview(body("order", kOrderIdPreview));
    ASSERT_TRUE(waitUntil([&] { return shows(view, "Pending confirmation"); }));
    const int depth = navigator->depth();
    QTest::mouseClick(view->card()->button(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<MarketOrderScreen *>(navigator->topRoute()) != nullptr; }));
    // Changed while the order page is open. The route reads it per request, so "Confirmed" can
    // reach the card only through a new request.
    orderStatus = "confirmed";
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == depth; }));
    ASSERT_TRUE(waitUntil([&] { return shows(view, "Confirmed"); }));
    EXPECT_EQ(view->noteText(), QString());
}

// Opens an event as its owner and as another user, then a board post, and checks that each lands
// on the right page with the right data.
TEST_F(SharedListingPreviewTest, EventsAndBoardPostsOpenTheirOwnPages)
{
    const QString eventId = QStringLiteral("1a2b3c4d-5e6f-4a1b-8c2d-3e4f5a6b7c8d");
    const QString postId = QStringLiteral("2b3c4d5e-6f7a-4b2c-9d3e-4f5a6b7c8d9e");
    // The owner is read when the request comes in, so both passes of the loop below can share this
    // one route.
    backend->on("GET", "/social/events/" + eventId, [&](const RecordedRequest &) {
        return FakeReply::json(QJsonObject{{"event", QJsonObject{{"id", eventId}, {"title", "Open mic"}, {"ownerId", eventOwner}}}});
    });
    backend->on("GET", "/social/boards/" + postId, FakeReply::json(QJsonObject{
        {"item", QJsonObject{{"id", postId}, {"kind", "request"}, {"title", "Desk lamp"}, {"budget", 15}}}}));
    for (const bool own : {true, false}) {
        SCOPED_TRACE(own ? "own event" : "someone else's");
        eventOwner = own ? kUserPreview : QStringLiteral("someone");
        SharedListingPreview *view = preview(listingMessage("event", eventId), false);
        ASSERT_TRUE(waitUntil([&] { return shows(view, "Open mic"); }));
        QTest::mouseClick(view->card()->button(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<CampusEventScreen *>(navigator->topRoute()) != nullptr; }));
        EXPECT_EQ(qobject_cast<CampusEventScreen *>(navigator->topRoute())->isOwner(), own);
        navigator->pop();
        // Waits until the first open has fully ended before the next pass pushes another page on
        // the same navigator.
        ASSERT_TRUE(waitUntil([&] { return !view->state()->opening(); }));
    }
    SharedListingPreview *post = preview(listingMessage("board", postId), false);
    ASSERT_TRUE(waitUntil([&] { return shows(post, "Budget: USD 15"); }));
    QTest::mouseClick(post->card()->button(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<SharedBoardPostScreen *>(navigator->topRoute()) != nullptr; }));
    EXPECT_EQ(qobject_cast<SharedBoardPostScreen *>(navigator->topRoute())->post().value("title"), "Desk lamp");
}

// Compares two failures of the same action: a server error leaves the card usable, while a gone
// answer replaces it with a note and deletes its record.
TEST_F(SharedListingPreviewTest, AFailedOpenSaysWhyAndAGoneOneEndsTheCard)
{
    SharedListingPreview *view = preview(body());
    ASSERT_TRUE(waitUntil([&] { return view->card() != nullptr; }));
    storeFailure = FakeReply::error(500, "SERVER", "Try later");
    // Runs the open to its end in one call, so the flags and the cache can be checked straight
    // afterwards.
    runSync(view->state()->open());
    ASSERT_TRUE(waitUntil([&] { return !snacks.isEmpty(); }));
    // For a 500 the server's own "Try later" is replaced by a general sentence, while the 410
    // further down keeps "Removed" and adds its code and status.
    EXPECT_EQ(snacks.last(), "Nestova is temporarily unavailable. Please try again shortly. (HTTP 500)");
    EXPECT_TRUE(view->card() != nullptr);
    EXPECT_FALSE(view->state()->opening());
    ASSERT_TRUE(kept().has_value());

    storeFailure = FakeReply::error(410, "GONE", "Removed");
    runSync(view->state()->open());
    EXPECT_EQ(view->noteText(), kGonePreview);
    EXPECT_FALSE(kept().has_value());
    // The second bar waits for the first one's 4 seconds.
    clock->advance(3900ms);
    letRealTimePass(20ms);
    EXPECT_EQ(snacks.size(), 1);
    clock->advance(200ms);
    ASSERT_TRUE(waitUntil([&] { return snacks.size() == 2; }));
    EXPECT_EQ(snacks.last(), "Removed (GONE, HTTP 410)");
}

// With no ids there is no key to look under: the planted record is neither shown nor overwritten,
// and the name comes straight from the server.
TEST_F(SharedListingPreviewTest, TheCompactPreviewNeverTouchesTheCache)
{
    keep(storeNamed("Old name"));
    SharedListingPreview *view = preview(body(), false, true);
    ASSERT_TRUE(waitUntil([&] { return view->card() != nullptr; }));
    EXPECT_TRUE(shows(view, "Gadget Corner"));
    EXPECT_EQ(view->noteText(), QString());
    EXPECT_FALSE(view->state()->canCache());
    // An empty loader converts to false, meaning this state supplies no loader of its own for the
    // card's photos.
    EXPECT_FALSE(bool(view->state()->photoLoader()));
    EXPECT_TRUE(view->card()->compact());
    EXPECT_EQ(kept()->value("data").toObject().value("name"), "Old name");
}

// Encoding works from a fixed list of fields for each kind, so private or needless data such as a
// buyer's note never reaches the stored record.
TEST_F(SharedListingPreviewTest, RecordsKeepOnlyTheListedFields)
{
    QJsonObject order = orderRecord("pending");
    order.remove("items");
    order.insert("buyerNote", "secret");
    const QJsonObject encodedOrder = encodeSharedPreview(order, "order");
    // QJsonObject returns its keys sorted, so the expected list is alphabetical. The items key is
    // there although it was removed from the order, because a missing list is stored as an empty
    // array.
    EXPECT_EQ(encodedOrder.value("data").toObject().keys(), (QStringList{"items", "kind", "status", "totals"}));
    EXPECT_EQ(encodedOrder.value("data").toObject().value("items").toArray(), QJsonArray());

    const QJsonObject withItems = encodeSharedPreview(orderRecord("pending"), "order");
    EXPECT_EQ(withItems.value("data").toObject().value("items").toArray().first().toObject().keys(),
              (QStringList{"quantity", "title"}));

    // Fields missing from an event are left out rather than filled in: the title stays alone once
    // ownerId has been dropped.
    const QJsonObject event = encodeSharedPreview(QJsonObject{{"title", "Fair"}, {"ownerId", "x"}}, "event");
    EXPECT_EQ(event.value("data").toObject().keys(), QStringList{"title"});

    QJsonObject item = sampleMarketItem("item-1");
    const QJsonObject encodedItem = encodeSharedPreview(MarketItem::fromJson(item), "market");
    // The description is blanked but its key stays; a missing key would read as undefined and not
    // equal an empty string.
    EXPECT_EQ(encodedItem.value("data").toObject().value("description"), "");
    // Decoding picks the model from the stored kind, so a market record comes back as a MarketItem
    // with its title intact.
    const SharedPreviewValue decoded = decodeSharedPreview(encodedItem);
    ASSERT_TRUE(std::holds_alternative<MarketItem>(decoded));
    EXPECT_EQ(std::get<MarketItem>(decoded).description, "");
    EXPECT_EQ(std::get<MarketItem>(decoded).title, "Phone case");

    const SharedPreviewValue store = decodeSharedPreview(encodeSharedPreview(MarketStore::fromJson(storeNamed("Shop")), "store"));
    ASSERT_TRUE(std::holds_alternative<MarketStore>(store));
    EXPECT_EQ(std::get<MarketStore>(store).name, "Shop");
    // The data of a store has to be an object. A plain number raises an exception, so a caller
    // must be ready to catch one when reading a damaged record.
    EXPECT_THROW(decodeSharedPreview(QJsonObject{{"kind", "store"}, {"data", 3}}), std::exception);
}

} // namespace
} // namespace nestova::test
