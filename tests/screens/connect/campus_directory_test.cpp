/*
 * Runs the channel and event directory against a fake backend and checks the requests it sends,
 * the rows it shows and what it leaves in the cache and the outbox. A test fills channelPages or
 * eventPages, keyed by cursor, and answer() turns each list request into a reply that may be
 * failed or held. open() pushes the directory and waits until it is idle; tests that hold a reply
 * push it by hand instead. The order in which pages are set, replies held and loads started
 * decides which load gets which data.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

#include "app/screens/connect/campus_directory.h"
#include "app/screens/connect/campus_directory_rows.h"
#include "app/services/business/campus_api.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "app/services/data/background_task_service.h"
#include "app/services/data/local_cache_service.h"
#include "app/services/data/offline_queue_service.h"
#include "app/services/data/unified_sync_service.h"
#include "app/widgets/campus_directory_card.h"
#include "app/widgets/timeline_view.h"
#include "app/services/data/dm_store.h"
#include "engine/navigator.h"
#include "tests/support/live_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

const QString kDirectoryViewer = QStringLiteral("0f6a8e2c-1d3b-4c5a-9e7f-8a9b0c1d2e3f");

// Makes a channel that is followed, unpinned and in the News category unless told otherwise.
// Passing nullopt leaves the category key out altogether, which is how the tests get a channel
// without one.
QJsonObject dirChannel(const QString &id, bool following = true, bool pinned = false,
                       std::optional<QString> category = QStringLiteral("News"))
{
    QJsonObject channel{{"id", id},
                        {"name", QStringLiteral("Channel ") + id},
                        {"ownerId", "someone-else"},
                        {"following", following},
                        {"pinned", pinned},
                        {"isAdmin", false},
                        {"lastMessage", QStringLiteral("Latest from ") + id}};
    if (category)
        channel.insert("category", *category);
    return channel;
}

QJsonObject dirEvent(const QString &id)
{
    return QJsonObject{{"id", id},
                       {"title", QStringLiteral("Event ") + id},
                       {"ownerId", "someone-else"},
                       {"description", "Music and food on the lawn."},
                       {"venue", "Main lawn"},
                       {"startsAt", "2026-12-20T16:00:00Z"},
                       {"endsAt", "2026-12-20T19:00:00Z"},
                       {"attending", false},
                       {"attendeeCount", 12}};
}

// A null nextCursor marks the last page; a string makes the directory ask again with that value as
// `before`.
QJsonObject dirPage(QJsonArray items, QJsonValue nextCursor = QJsonValue::Null)
{
    return QJsonObject{{"items", items}, {"nextCursor", nextCursor}};
}

QStringList idsOf(const QList<QJsonObject> &items)
{
    QStringList ids;
    for (const QJsonObject &item : items)
        ids << item.value("id").toString();
    return ids;
}

// The directory over the fake backend: channel and event pages by the `before` cursor ("" for
// the first page), each route holdable and failable.
class CampusDirectoryTest : public LiveTest {
protected:
    // The session and the viewer's id are stored before a directory exists, so it finds a
    // signed-in viewer when it opens. The opener route lies underneath so that closing the
    // directory still leaves a route in the navigator. The follow, pin and attend routes accept
    // whatever is sent; tests read the recorded requests to see what it was.
    void SetUp() override
    {
        LiveTest::SetUp();
        DmStore::resetShared();
        storeSession("T1", "R1");
        prefs->values.insert("userId", kDirectoryViewer);
        backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", kDirectoryViewer}}}}));
        backend->on("GET", "/social/channels", [this](const RecordedRequest &request) {
            return answer(channelPages, request);
        });
        backend->on("GET", "/social/events", [this](const RecordedRequest &request) { return answer(eventPages, request); });
        backend->onPattern("PUT", QRegularExpression("^/social/channels/[^/]+/(follow|pin)$"), [](const RecordedRequest &) {
            return FakeReply::json(QJsonObject{{"ok", true}});
        });
        backend->onPattern("PUT", QRegularExpression("^/social/events/[^/]+/attend$"), [](const RecordedRequest &) {
            return FakeReply::json(QJsonObject{{"ok", true}});
        });
        navigator = std::make_unique<Navigator>();
        navigator->resize(900, 800);
        pushes.emplace_back(navigator->push(new QWidget, "opener"));
        navigator->show();
        api = CampusApi(std::make_shared<SocialApi>());
    }
    void TearDown() override
    {
        // Holding is switched off before the held replies are released, so a request set off by
        // one of them is not held in turn. The replies go out while the navigator still exists,
        // and the shared DmStore is reset after the widgets are gone.
        holdNext = 0;
        backend->releaseAll();
        pushes.clear();
        navigator.reset();
        DmStore::resetShared();
        LiveTest::TearDown();
    }

    // Picks the reply when the request arrives, so a held reply keeps the page of that moment even
    // if the test changes the table before releasing it. A cursor with no entry gets an empty last
    // page. Failing and holding are independent: with failNext and holdNext both 1, the next
    // request gets an error that is held back. Both counters are shared by the channel and event
    // routes.
    FakeReply answer(const QHash<QString, QJsonObject> &pages, const RecordedRequest &request)
    {
        const bool fail = failNext > 0 || (failCursor && *failCursor == request.queryValue("before"));
        // The cursor failure is used up by one request, so a retry with the same cursor succeeds.
        // `fail` is worked out above, before this reset, or the failure would be lost.
        if (failCursor && *failCursor == request.queryValue("before"))
            failCursor.reset();
        FakeReply reply = fail ? FakeReply::error(500, "SERVER", "Directory unavailable")
                          : pages.contains(request.queryValue("before")) ? FakeReply::json(pages.value(request.queryValue("before")))
                                                                         : FakeReply::json(dirPage({}));
        if (failNext > 0)
            --failNext;
        if (holdNext > 0) {
            --holdNext;
            return reply.held();
        }
        return reply;
    }

    CampusDirectory *open(bool events)
    {
        directory = new CampusDirectory(api, events);
        pushes.emplace_back(navigator->push(directory, "CampusDirectory"));
        settle();
        return directory;
    }
    void closeDirectory()
    {
        navigator->popRoute(directory);
        EXPECT_TRUE(waitUntil([this] { return directory.isNull(); }));
    }
    // Waits until neither a first nor a next page is loading and no reply is held; a destroyed
    // directory counts as settled too. With a reply still held the condition cannot come true, so
    // a test has to release it before calling this or open().
    void settle()
    {
        EXPECT_TRUE(waitUntil([this] {
            return !directory || (!directory->isLoading() && !directory->isLoadingMore() && backend->heldCount() == 0);
        }));
    }
    QList<RecordedRequest> listRequests(const QString &path) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : backend->requests())
            if (request.method == "GET" && request.path == path)
                found << request;
        return found;
    }
    QStringList shownIds() const { return idsOf(directory->rowSource()->cardItems()); }
    std::shared_ptr<BackgroundTaskService> background() const { return BackgroundTaskService::shared(); }

    QHash<QString, QJsonObject> channelPages;
    QHash<QString, QJsonObject> eventPages;
    int failNext = 0;
    std::optional<QString> failCursor; // fails the next request with this cursor ("" for a first page)
    int holdNext = 0;
    CampusApi api;
    std::unique_ptr<Navigator> navigator;
    QPointer<CampusDirectory> directory;
    std::vector<Pending<QVariant>> pushes;
};

// ---- Requests ----

struct RequestCase {
    const char *name;
    bool events;
    std::function<void(CampusDirectory *)> choose;
    QString path;
    QList<QPair<QString, QString>> query;
};

// Compares the whole query, order included, so an extra or missing parameter fails the case. The
// same call means different things in the two views: chooseScope(false) drops following=true for
// channels and adds mine=true for events.
TEST_F(CampusDirectoryTest, EachViewScopeCategoryAndCampusFilterAsksItsOwnRequest)
{
    const QList<RequestCase> cases{
        {"channels start with the followed ones", false, {}, "/social/channels", {{"following", "true"}}},
        {"discover asks for every channel", false, [](CampusDirectory *d) { d->chooseScope(false); }, "/social/channels", {}},
        {"a category narrows the followed ones",
         false,
         [](CampusDirectory *d) { d->chooseCategory(QStringLiteral("Sports")); },
         "/social/channels",
         {{"following", "true"}, {"category", "Sports"}}},
        {"events start with all events", true, {}, "/social/events", {}},
        {"my events", true, [](CampusDirectory *d) { d->chooseScope(false); }, "/social/events", {{"mine", "true"}}},
        {"a campus goes as institutionId",
         true,
         [](CampusDirectory *d) { d->chooseCampus(QStringLiteral("uz"), std::nullopt); },
         "/social/events",
         {{"institutionId", "uz"}}},
        {"a city with my events",
         true,
         [](CampusDirectory *d) {
             d->chooseScope(false);
             d->chooseCampus(std::nullopt, QStringLiteral("Harare"));
         },
         "/social/events",
         {{"mine", "true"}, {"city", "Harare"}}},
        {"clearing both goes back to the plain events request",
         true,
         [](CampusDirectory *d) {
             d->chooseCampus(QStringLiteral("uz"), QStringLiteral("Harare"));
             d->chooseCampus(std::nullopt, std::nullopt);
         },
         "/social/events",
         {}},
    };
    for (const RequestCase &c : cases) {
        SCOPED_TRACE(c.name);
        backend->clearRequests();
        open(c.events);
        if (c.choose) {
            c.choose(directory);
            settle();
        }
        const QList<RecordedRequest> sent = listRequests(c.path);
        ASSERT_FALSE(sent.isEmpty());
        EXPECT_EQ(sent.last().query, c.query);
        closeDirectory();
    }
}

// Counts requests after each click. The selected scope chip adds none, the selected category chip
// adds one, and the change to Discover adds another, which makes before + 2 at the end.
TEST_F(CampusDirectoryTest, SelectedScopeChipDoesNothingButTheSelectedCategoryReloads)
{
    open(false);
    const qsizetype before = listRequests("/social/channels").size();
    directory->scopeChip(true)->click();
    settle();
    EXPECT_EQ(listRequests("/social/channels").size(), before) << "Following was already selected";
    directory->categoryChip(std::nullopt)->click();
    settle();
    EXPECT_EQ(listRequests("/social/channels").size(), before + 1) << "the selected category chip loads again";
    directory->scopeChip(false)->click();
    settle();
    EXPECT_EQ(directory->headlineLabel()->text(), CampusDirectory::kDiscoverHeadline);
    EXPECT_EQ(listRequests("/social/channels").size(), before + 2);
}

// ---- Merging, cursors and generations ----

TEST_F(CampusDirectoryTest, PagesMergeByIdAndACursorEchoedBackEndsPaging)
{
    // The first page brings a and b with cursor b. The second, asked for with b, brings a changed
    // b and a new c and names b as its cursor again. Following it would fetch the same page
    // without end, so the directory drops the cursor.
    eventPages.insert("", dirPage({dirEvent("a"), dirEvent("b")}, "b"));
    QJsonObject changed = dirEvent("b");
    changed.insert("title", "Event b, moved indoors");
    eventPages.insert("b", dirPage({changed, dirEvent("c")}, "b"));
    // The short list is near its end, so the next page follows the first by itself.
    open(true);
    ASSERT_EQ(listRequests("/social/events").size(), 2);
    EXPECT_EQ(listRequests("/social/events").last().queryValue("before"), "b");
    EXPECT_EQ(idsOf(directory->items()), (QStringList{"a", "b", "c"})) << "b replaced in place, c appended";
    EXPECT_EQ(directory->items().at(1).value("title").toString(), "Event b, moved indoors");
    EXPECT_EQ(directory->cursor(), std::nullopt) << "the server sent back the cursor it was given";
    runSync(directory->load(true));
    EXPECT_EQ(listRequests("/social/events").size(), 2) << "no cursor, no next page";
}

// A first page whose rows all fit in the view may change no distance from the list's end (its
// placeholder fitted as well): the next page is asked for once the rows are in the list, in a
// window of any height, in both views.
TEST_F(CampusDirectoryTest, AShortFirstPageThatFitsTheViewAsksForTheNextPage)
{
    for (const bool events : {true, false}) {
        for (const int height : {800, 1600}) {
            SCOPED_TRACE(QStringLiteral("%1, %2 px high").arg(events ? "events" : "channels").arg(height).toStdString());
            // Ids of their own: the channels written to the cache by one round never show in the next.
            const auto item = [&](const char *id) {
                const QString key = QStringLiteral("%1-%2").arg(height).arg(QLatin1String(id));
                return events ? dirEvent(key) : dirChannel(key);
            };
            QHash<QString, QJsonObject> &pages = events ? eventPages : channelPages;
            pages.insert("", dirPage({item("a"), item("b")}, "p2"));
            pages.insert("p2", dirPage({item("c")}));
            navigator->resize(900, height);
            open(events);
            const QString path = events ? "/social/events" : "/social/channels";
            // The wait for exactly two requests is the point of the test: nothing scrolls or calls
            // load(true) here, so the second one has to come from the directory itself.
            ASSERT_TRUE(waitUntil([&] { return listRequests(path).size() == 2; })) << "the next page was never asked for";
            EXPECT_EQ(listRequests(path).last().queryValue("before"), "p2");
            settle();
            EXPECT_EQ(shownIds().size(), 3);
            closeDirectory();
            backend->clearRequests();
        }
    }
}

// Has two first loads under way at once and lets the older reply arrive last. The directory has to
// ignore it, or the list would go back to "old" after showing "new". open() is not used, because
// it would wait for the held reply.
TEST_F(CampusDirectoryTest, AFreshLoadDropsTheReplyOfTheLoadBeforeIt)
{
    eventPages.insert("", dirPage({dirEvent("old")}));
    holdNext = 1;
    directory = new CampusDirectory(api, true);
    pushes.emplace_back(navigator->push(directory, "CampusDirectory"));
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
    // The held reply was already built with "old", so this change reaches the load that
    // chooseScope(false) starts and not the first one.
    eventPages.insert("", dirPage({dirEvent("new")}));
    directory->chooseScope(false);
    ASSERT_TRUE(waitUntil([this] { return idsOf(directory->items()) == QStringList{"new"}; }));
    backend->releaseAll();
    settle();
    // Gives the released reply time to do harm; a check made at once could pass before it had been
    // handled.
    letRealTimePass(20ms);
    EXPECT_EQ(idsOf(directory->items()), QStringList{"new"}) << "the older reply landed after the newer one";
}

// retry() repeats the load that failed. After a failed next page it asks for the same cursor and
// keeps the items; after a failed first page it starts from the beginning. While the error shows,
// load(true) sends nothing, so retry() is the way on.
TEST_F(CampusDirectoryTest, RetryAsksTheFailedNextPageOrAFreshFirstPage)
{
    eventPages.insert("", dirPage({dirEvent("a")}, "a"));
    eventPages.insert("a", dirPage({dirEvent("b")}));
    failCursor = "a";
    open(true);
    ASSERT_TRUE(directory->error()) << "the next page that followed the first failed";
    EXPECT_EQ(idsOf(directory->items()), QStringList{"a"}) << "the items stay";
    EXPECT_EQ(directory->cursor(), std::optional<QString>("a")) << "the cursor stays";
    const qsizetype asked = listRequests("/social/events").size();
    runSync(directory->load(true));
    EXPECT_EQ(listRequests("/social/events").size(), asked) << "no next page while the error shows";
    directory->retry();
    settle();
    EXPECT_FALSE(directory->error());
    EXPECT_EQ(listRequests("/social/events").last().queryValue("before"), "a");
    EXPECT_EQ(idsOf(directory->items()), (QStringList{"a", "b"}));

    // A failed first load is retried as a first load.
    closeDirectory();
    backend->clearRequests();
    failCursor = "";
    open(true);
    ASSERT_TRUE(directory->error());
    EXPECT_TRUE(directory->items().isEmpty());
    directory->retry();
    settle();
    EXPECT_FALSE(directory->error());
    // Index 1 is the retry, after the failed request at index 0. The last request would not do,
    // since the first page names the cursor a and the directory goes on to ask for that page.
    EXPECT_EQ(listRequests("/social/events").at(1).queryValue("before"), "");
    EXPECT_EQ(idsOf(directory->items()), (QStringList{"a", "b"}));
}

// ---- The channels view ----

TEST_F(CampusDirectoryTest, ChannelViewFiltersAppliesPendingPinsAndPutsPinnedFirst)
{
    open(false);
    // The queue is initialized by itself and the sync is not started, so the pins stay pending
    // while the view is worked out.
    runSync(background()->queue()->initialize(kDirectoryViewer));
    runSync(background()->queue()->enqueue("c", QJsonObject{{"pinned", true}}, TaskType::channelPin, kDirectoryViewer));
    runSync(background()->queue()->enqueue("a", QJsonObject{{"pinned", true}}, TaskType::channelPin, kDirectoryViewer));
    // A later task for the same channel wins.
    runSync(background()->queue()->enqueue("a", QJsonObject{{"pinned", false}}, TaskType::channelPin, kDirectoryViewer));
    const QList<QJsonObject> channels{dirChannel("a", true, true), dirChannel("b", true, false, std::nullopt),
                                      dirChannel("c"), dirChannel("d", false, true), dirChannel("e", true, true)};
    // The pending pins make c pinned and a unpinned, against the data given. Among the followed
    // channels that puts c and e in front, then a and b, with the given order kept inside both
    // groups. Discover lets in d, which is pinned but not followed, giving c, d, e, a, b.
    EXPECT_EQ(idsOf(directory->channelView(channels)), (QStringList{"c", "e", "a", "b"}));
    directory->chooseScope(false);
    settle();
    EXPECT_EQ(idsOf(directory->channelView(channels)), (QStringList{"c", "d", "e", "a", "b"}));
    directory->chooseCategory(QStringLiteral("General"));
    settle();
    EXPECT_EQ(idsOf(directory->channelView(channels)), QStringList{"b"}) << "a channel without a category is General";
}

// The reply is held so that the cached rows can be seen on their own. "stranger" is in the cache
// but not followed, so the Following view leaves it out.
TEST_F(CampusDirectoryTest, TheCachedListShowsFirstAndEveryShownChannelIsWrittenBack)
{
    runSync(background()->cache()->cacheChannels(
        kDirectoryViewer, QJsonArray{dirChannel("cached"), dirChannel("stranger", false), dirChannel("x")}));
    QJsonObject renamed = dirChannel("x");
    renamed.insert("name", "Renamed on the server");
    channelPages.insert("", dirPage({renamed, dirChannel("fresh")}));
    holdNext = 1;
    directory = new CampusDirectory(api, false);
    pushes.emplace_back(navigator->push(directory, "CampusDirectory"));
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1 && !shownIds().isEmpty(); }));
    EXPECT_EQ(shownIds(), (QStringList{"cached", "x"})) << "cached, following only";
    backend->releaseAll();
    settle();
    EXPECT_EQ(shownIds(), (QStringList{"x", "fresh"}));
    // Writing back merges by id instead of replacing the cache: x is renamed in its place, fresh
    // goes to the end, and cached and stranger stay although the reply did not have them. It is
    // awaited because the rows may show before the write is done.
    ASSERT_TRUE(waitUntil([this] {
        return idsOf([this] {
                   QList<QJsonObject> list;
                   for (const QJsonValue &v : runSync(background()->cache()->getCachedChannels(kDirectoryViewer)))
                       list << v.toObject();
                   return list;
               }())
               == QStringList{"cached", "stranger", "x", "fresh"};
    }));
    const QJsonArray cached = runSync(background()->cache()->getCachedChannels(kDirectoryViewer));
    EXPECT_EQ(cached.at(2).toObject().value("name").toString(), "Renamed on the server");
}

// Follows an unpin from the tap to the server. The list and the cache change at once, the task
// waits in the outbox, a reload that still says pinned does not bring the pin back, and once the
// sync starts the PUT goes out and the task is completed.
TEST_F(CampusDirectoryTest, AnUnpinWhileOfflineLeavesThePinnedGroupAtOnceAndStaysOutUntilTheSyncSendsIt)
{
    channelPages.insert("", dirPage({dirChannel("b"), dirChannel("a", true, true), dirChannel("c", true, true)}));
    open(false);
    ASSERT_EQ(shownIds(), (QStringList{"a", "c", "b"}));
    // The sync has not started for anybody: the task waits in the outbox.
    runSync(directory->pin(directory->items().at(0)));
    // From a, c, b the unpinned a moves behind c but stays before b, so it is now at index 1 of
    // items().
    EXPECT_EQ(shownIds(), (QStringList{"c", "a", "b"})) << "a left the pinned group at once";
    EXPECT_FALSE(directory->items().at(1).value("pinned").toBool());
    EXPECT_TRUE(directory->busyIds().isEmpty());
    bool cachedUnpinned = false;
    for (const QJsonValue &value : runSync(background()->cache()->getCachedChannels(kDirectoryViewer)))
        if (value.toObject().value("id") == "a")
            cachedUnpinned = value.toObject().value("pinned") == QJsonValue(false);
    EXPECT_TRUE(cachedUnpinned) << "the cache holds the new pin";

    // The server still says pinned; the waiting task wins.
    runSync(directory->load());
    // The server sends b, a, c. With the waiting unpin laid over it only c is pinned, so c comes
    // first and b and a follow in the server's order.
    EXPECT_EQ(shownIds(), (QStringList{"c", "b", "a"}));

    runSync(background()->initialize(kDirectoryViewer));
    ASSERT_TRUE(waitUntil([this] {
        for (const RecordedRequest &request : backend->requests())
            if (request.method == "PUT" && request.path == "/social/channels/a/pin")
                return request.json() == QJsonValue(QJsonObject{{"pinned", false}});
        return false;
    }));
    // Seeing the request is not enough: the task is marked as completed after the server has
    // answered, and stopping the sync before that would cut it short.
    ASSERT_TRUE(waitUntil([this] {
        const QList<QueuedTask> tasks = background()->queue()->tasksFor(kDirectoryViewer, QStringLiteral("a"));
        return !tasks.isEmpty() && tasks.last().status() == TaskStatus::completed;
    }));
    // The sync's last writes end within the test, not in the next one's vault.
    runSync(background()->sync()->stopSync());
}

TEST_F(CampusDirectoryTest, UnfollowingClearsThePinInTheListAndTheCache)
{
    channelPages.insert("", dirPage({dirChannel("a", true, true)}));
    open(false);
    // The server's followed list no longer has the channel, so a load after the unfollow gets an
    // empty page.
    channelPages.insert("", dirPage({}));
    runSync(directory->action(directory->items().at(0)));
    bool sent = false;
    for (const RecordedRequest &request : backend->requests())
        if (request.method == "PUT" && request.path == "/social/channels/a/follow")
            sent = request.json() == QJsonValue(QJsonObject{{"following", false}});
    EXPECT_TRUE(sent);
    const QJsonArray cached = runSync(background()->cache()->getCachedChannels(kDirectoryViewer));
    // The cached entry stays and loses both flags. A pin left in place would put the channel back
    // among the pinned ones when it is read from the cache.
    ASSERT_EQ(cached.size(), 1);
    EXPECT_FALSE(cached.at(0).toObject().value("following").toBool());
    EXPECT_FALSE(cached.at(0).toObject().value("pinned").toBool());
    EXPECT_TRUE(shownIds().isEmpty()) << "following only, and the channel is no longer followed";
}

// A channel event that arrives while a load is under way is noted by its revision and starts no
// load of its own. The same event sent again once the directory is idle brings one more request.
TEST_F(CampusDirectoryTest, ALiveChannelEventDuringALoadOnlyRecordsTheRevision)
{
    SocialLive::shared().start();
    ASSERT_TRUE(sockets->waitForConnections(1));
    ASSERT_TRUE(sockets->waitForFrames(0, 1));
    open(false);
    holdNext = 1;
    startDetached(directory->load());
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
    const qsizetype asked = listRequests("/social/channels").size();
    sockets->push(0, QJsonObject{{"type", "channel.updated"}, {"data", QJsonObject{{"channelId", "a"}}}});
    // Both revisions could be equal at zero before the event has arrived, so the wait also asks
    // for a value above zero.
    ASSERT_TRUE(waitUntil([this] { return directory->seenChannelRevision() == SocialLive::shared().channelRevision()
                                          && SocialLive::shared().channelRevision() > 0; }));
    backend->releaseAll();
    settle();
    EXPECT_EQ(listRequests("/social/channels").size(), asked) << "no second load for that event";

    sockets->push(0, QJsonObject{{"type", "channel.updated"}, {"data", QJsonObject{{"channelId", "a"}}}});
    ASSERT_TRUE(waitUntil([&] { return listRequests("/social/channels").size() == asked + 1; }));
}

TEST_F(CampusDirectoryTest, HeadlinesEmptyTextsAndTheCreateButtonFollowTheView)
{
    open(false);
    EXPECT_EQ(directory->headlineLabel()->text(), "Your channels, pinned favourites first");
    EXPECT_EQ(directory->emptyText(), "Follow a channel to see it here.");
    EXPECT_EQ(directory->createButton()->text(), "Create channel");
    EXPECT_EQ(directory->list()->objectName(), "hummora-list");
    directory->chooseScope(false);
    settle();
    EXPECT_EQ(directory->emptyText(), "No channels yet. Start your own Hummora channel.");
    closeDirectory();
    open(true);
    EXPECT_EQ(directory->headlineLabel()->text(), "What\u2019s happening on campus");
    EXPECT_EQ(directory->emptyText(), "No events here yet. Create one to bring people together.");
    EXPECT_EQ(directory->createButton()->text(), "Create event");
    EXPECT_EQ(directory->list()->objectName(), "events-list");
}

TEST_F(CampusDirectoryTest, TheCreateButtonStaysInItsCornerWhileTheListScrolls)
{
    QJsonArray many;
    for (int k = 0; k < 40; ++k)
        many.append(dirChannel(QStringLiteral("c%1").arg(k)));
    channelPages.insert("", dirPage(many));
    open(false);
    QWidget *viewport = directory->list()->viewport();
    const QRect corner = directory->createButton()->geometry();
    // QRect::bottomRight() is the last pixel inside the rectangle, one short of the edge on both
    // axes, so (1, 1) is added before comparing with a margin of 16 px.
    EXPECT_EQ(corner.bottomRight() + QPoint(1, 1), QPoint(viewport->width() - 16, viewport->height() - 16));
    directory->list()->verticalScrollBar()->setValue(300);
    EXPECT_GT(directory->list()->scrollOffset(), 0);
    EXPECT_EQ(directory->createButton()->geometry(), corner);
    // Rows made by the scroll do not cover it.
    const QWidget *top = viewport->childAt(corner.center());
    EXPECT_TRUE(top == directory->createButton() || directory->createButton()->isAncestorOf(top));
}

TEST_F(CampusDirectoryTest, ScreenshotsLightAndDark)
{
    channelPages.insert("", dirPage({dirChannel("b"), dirChannel("a", true, true), dirChannel("c", true, false, "Sports")}));
    eventPages.insert("", dirPage({dirEvent("e1"), dirEvent("e2")}));
    for (const QString theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        useCatalogueTheme(theme);
        open(false);
        EXPECT_FALSE(saveScreenshot(navigator.get(), "campus-directory-channels-" + theme, QSize(900, 700)).isEmpty());
        closeDirectory();
        open(true);
        EXPECT_FALSE(saveScreenshot(navigator.get(), "campus-directory-events-" + theme, QSize(900, 700)).isEmpty());
        closeDirectory();
    }
}

} // namespace

// The first page replaces the placeholders and the list comes out short, so the list asks for
// the next page while the rows are being replaced: the directory sets its rows again (with the
// row that says the next page loads) from inside the list's handler. Those rows win, and the
// list holds exactly the rows the source has data for, before and after the tab is shown again.
TEST_F(CampusDirectoryTest, ANextPageAskedForWhileTheRowsAreReplacedLeavesTheListAndItsRowsAlike)
{
    eventPages.insert("", dirPage({dirEvent("a"), dirEvent("b")}, "p2"));
    eventPages.insert("p2", dirPage({dirEvent("c")}));
    // open() would run on until the second page had arrived as well, so the directory is pushed by
    // hand to stop between the two pages.
    directory = new CampusDirectory(api, true);
    pushes.emplace_back(navigator->push(directory, "CampusDirectory"));
    ASSERT_TRUE(waitUntil([this] { return listRequests("/social/events").size() == 1; }));
    // Set after the first request has been answered, so the hold falls on the request for p2. Set
    // any earlier, it would keep back the first page.
    holdNext = 1; // the next page waits
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
    DirectoryRowSource *source = directory->rowSource();
    EXPECT_TRUE(directory->isLoadingMore());
    // These are the rows of the inner change: the two items of the first page with the loading row
    // between them and the end. Had the outer change won, directory:more would be missing although
    // the next page is loading.
    EXPECT_EQ(source->ids(), (QStringList{"directory:head", "item:a", "item:b", "directory:more", "directory:end"}))
        << "the rows set last win";
    // The sizes are compared first, because the loop uses one index for both. A failed ASSERT
    // leaves this lambda and not the test, so the steps after a call still run.
    const auto rowsAlike = [source] {
        ASSERT_EQ(source->count(), source->rows().size());
        for (int row = 0; row < source->count(); ++row)
            EXPECT_EQ(source->estimateData(row).value<DirectoryRowData>().type, source->rows().at(row).type) << row;
    };
    rowsAlike();
    // Hiding, showing and narrowing the directory makes the list lay its rows out again, which
    // would bring out a row the source has no data for.
    directory->hide();
    directory->show();
    directory->resize(directory->width() - 100, directory->height());
    QCoreApplication::processEvents();
    rowsAlike();
    backend->releaseAll();
    settle();
    EXPECT_EQ(shownIds(), (QStringList{"a", "b", "c"}));
    rowsAlike();
}
