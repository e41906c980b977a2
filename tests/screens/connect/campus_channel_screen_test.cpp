/*
 * Drives a campus channel screen against a fake server, cache and navigator, and checks what it
 * shows, which requests it sends and how it leaves the stack. Tests prepare fixture state first:
 * pages keyed by the cursor that asks for them, channel details, and failures. They then open the
 * screen and compare its state with the requests the backend recorded. The hold flags keep replies
 * waiting, so a test can act in the middle of a load; clearing a flag lets later replies through,
 * while releaseAll frees those already held. Since fixture state outlives one opening, tests that
 * loop over cases set it again each round.
 */
#include <QWheelEvent>
#include <QScrollBar>

#include "app/screens/chat/conversation_screen.h"
#include "app/screens/connect/campus_channel_rows.h"
#include "app/widgets/timeline_view.h"
#include "engine/app_lifecycle.h"
#include "tests/screens/connect/channel_fixture.h"

namespace nestova::test {
namespace {

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class CampusChannelScreenTest : public ChannelTest {};

// The screen's end uses only what it kept when it was made: under another root in force (the
// window closing while a test's or the app's root changes), it makes nothing there.
TEST_F(CampusChannelScreenTest, ItsDestructorReachesNothingThroughTheRootInForce)
{
    // Made on its own (no navigator holds it), so that the test may end it at a time it chooses.
    screen = new CampusChannelScreen(api, QJsonObject{{"id", kChannelId}, {"name", "Campus radio"}}, false, cache);
    settle();
    // This guarded pointer turns null when the screen is destroyed, which is how the test later
    // sees that the delete took effect.
    QPointer<CampusChannelScreen> opened = screen;
    ASSERT_TRUE(opened);
    std::size_t made = 0;
    {
        // The second root is in force only inside this block. Its size has to be read before the
        // closing brace, because the object is gone after that.
        AppInstances other;
        delete opened.data();
        made = other.size();
    }
    EXPECT_FALSE(opened);
    EXPECT_EQ(made, 0u);
    screen = nullptr;
}

TEST_F(CampusChannelScreenTest, TheCachedTimelineShowsBeforeTheServerIsAskedAndStaysWhenOffline)
{
    // The two numbers are the first index and the count, so 0 and 3 give u000 to u002. Lists of
    // updates run newest first.
    cacheHistory(channelUpdates(0, 3), "c-old");
    // The server cannot be reached, and its answers wait until released.
    detailsFailure = FakeReply::drop();
    // Holding the details reply leaves time to look at the screen while the cache is its only
    // source.
    holdDetails = true;
    open(std::nullopt, false, false);
    // The cache is read first; the server's first page waits for it and is held.
    ASSERT_TRUE(waitUntil([&] { return !screen->updates().isEmpty(); }));
    EXPECT_EQ(screen->updateIds(), (QStringList{"u002", "u001", "u000"}));
    EXPECT_EQ(screen->channel().value("name"), "Cached radio");
    EXPECT_EQ(screen->nextCursor(), "c-old");
    // The first page is asked for only after the details have answered, so no updates request may
    // exist yet.
    EXPECT_EQ(updateLoads(), 0);

    // The failure shows and the cached updates stay.
    holdDetails = false;
    // The released reply is the dropped connection set above, so the load now ends with the
    // offline error.
    backend->releaseAll();
    settle();
    ASSERT_TRUE(screen->loadError().has_value());
    EXPECT_EQ(*screen->loadError(), "Offline");
    EXPECT_EQ(screen->updateIds(), (QStringList{"u002", "u001", "u000"}));
    EXPECT_FALSE(screen->loading());
    EXPECT_TRUE(screen->errorLabel()->isVisibleTo(screen));
    EXPECT_EQ(screen->errorLabel()->text(), "Offline");

    // Back online: the page replaces the cached copy, and the merged history is cached.
    detailsFailure.reset();
    // Start 1 and count 3 give u001 to u003: two updates overlap the cached ones, one is new, and
    // the cached u000 lies just below.
    pages.insert("", page(channelUpdates(1, 3), "c1"));
    runSync(screen->load());
    // The page covers u003 .. u001 and has older pages: the cached u000 below its range stays.
    EXPECT_EQ(screen->updateIds(), (QStringList{"u003", "u002", "u001", "u000"}));
    EXPECT_FALSE(screen->loadError().has_value());
    // Reading the cache directly shows that the merged list was written back: four items, the new
    // page's cursor instead of c-old, and the server's channel name instead of the cached one.
    const std::optional<QJsonObject> cached = runSync(cache->getCachedChannelHistory(kChannelViewer, kChannelId));
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->value("items").toArray().size(), 4);
    EXPECT_EQ(cached->value("nextCursor"), "c1");
    EXPECT_EQ(cached->value("channel").toObject().value("name"), "Campus radio");
}

TEST_F(CampusChannelScreenTest, WithoutAStoredUserAndOfflineNothingIsCachedAndTheLoadFails)
{
    // The user id can come from the stored preference or from the server's answer about the
    // current user. With the first removed and the second failing, the screen has no id to file a
    // cached history under.
    prefs->values.remove("userId");
    meFailure = FakeReply::drop();
    detailsFailure = FakeReply::drop();
    open();
    EXPECT_FALSE(screen->userId().has_value());
    EXPECT_EQ(screen->loadError(), "Offline");
    EXPECT_TRUE(screen->updates().isEmpty());
    EXPECT_FALSE(runSync(cache->getCachedChannelHistory(kChannelViewer, kChannelId)).has_value());
}

TEST_F(CampusChannelScreenTest, AnOlderPageIsAskedOnlyWhenIdleWithACursorAndNoError)
{
    // The arrange step runs on a screen that has already loaded its first page; olderRequests is
    // the number of older-page requests that one further load(true) may then cause.
    struct Case {
        const char *name;
        std::function<void()> arrange;
        int olderRequests;
    };
    const std::vector<Case> cases{
        {"idle with a cursor", [] {}, 1},
        {"no cursor", [this] {
             // This page comes without a cursor, so the reload leaves the screen with nothing
             // older to ask for.
             this->pages.insert("", page(channelUpdates(10, 5)));
             runSync(this->screen->load());
         }, 0},
        {"after a failed load", [this] {
             this->updatesFailure = FakeReply::error(500, "SERVER", "Try later");
             runSync(this->screen->load());
             // The server is healthy again before the older page is tried, so only the error kept
             // by the screen can stop the request.
             this->updatesFailure.reset();
         }, 0},
        {"while the first page loads", [this] {
             this->holdUpdates = true;
             startDetached(this->screen->load());
             ASSERT_TRUE(waitUntil([&] { return this->backend->heldCount() == 1; }));
         }, 0},
        {"while an older page loads", [this] {
             this->holdUpdates = true;
             startDetached(this->screen->load(true));
             ASSERT_TRUE(waitUntil([&] { return this->backend->heldCount() == 1; }));
             // The first older request has been recorded by now. Dropping the record means that
             // the count covers the second attempt alone.
             this->backend->clearRequests();
         }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier cases change the pages, the hold flag and the failure, so each round starts
        // again from u010 to u014 with u005 to u009 behind cursor c10.
        pages.clear();
        pages.insert("", page(channelUpdates(10, 5), "c10"));
        pages.insert("c10", page(channelUpdates(5, 5), "c5"));
        holdUpdates = false;
        updatesFailure.reset();
        open();
        ASSERT_EQ(screen->nextCursor(), "c10");
        c.arrange();
        backend->clearRequests();
        startDetached(screen->load(true));
        // A first-page request has an empty "before" value, so only requests that carry a cursor
        // are counted.
        const auto olderRequests = [&] {
            int older = 0;
            for (const RecordedRequest &request : requestsTo("GET", "/updates"))
                older += request.queryValue("before").isEmpty() ? 0 : 1;
            return older;
        };
        // An expected request can be waited for, but a missing one can only be shown by giving it
        // time to appear.
        if (c.olderRequests > 0)
            ASSERT_TRUE(waitUntil([&] { return olderRequests() >= c.olderRequests; }));
        else
            letRealTimePass(20ms); // no older page is asked for
        EXPECT_EQ(olderRequests(), c.olderRequests);
        // Held replies are let go and settled before the screen is popped, so that none of them
        // reaches into the next case.
        holdUpdates = false;
        backend->releaseAll();
        settle();
        navigator->pop();
        ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    }
}

TEST_F(CampusChannelScreenTest, OnlyTheNewestFirstPageIsAppliedAndAStaleLoadLeavesTheFlags)
{
    pages.insert("", page(channelUpdates(0, 2)));
    open();
    holdUpdates = true;
    startDetached(screen->load());
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // Each load raises the generation by one. That number tells the reply of the newest load from
    // those of loads it has overtaken.
    const quint64 first = screen->loadGeneration();
    pages.insert("", page(channelUpdates(0, 4)));
    startDetached(screen->load());
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 2; }));
    EXPECT_EQ(screen->loadGeneration(), first + 1);

    // The newer load ends first; the older one's reply (also the four updates now) is dropped.
    backend->release(1);
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    EXPECT_EQ(screen->updates().size(), 4);
    // Start a third load and let the older reply arrive while it runs: it changes nothing, not
    // even the loading flag.
    startDetached(screen->load());
    // The two held replies are now the first load's at index 0 and the third load's at index 1.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 2; }));
    ASSERT_TRUE(screen->loading());
    // The server is cut down to one update, so if the stale reply were applied the list would
    // shrink from four to one.
    pages.insert("", page(channelUpdates(0, 1)));
    backend->release(0);
    letRealTimePass(30ms);
    EXPECT_TRUE(screen->loading());
    EXPECT_EQ(screen->updates().size(), 4);
    holdUpdates = false;
    backend->releaseAll();
    settle();
}

// The choice is made from the channel details, before any updates are requested. It takes a
// boolean true and a conversation id that is text: the number 9 gives an error, while the string
// "true" leaves the channel an ordinary one.
TEST_F(CampusChannelScreenTest, APrivateChannelHandsOverToItsGroupConversation)
{
    struct Case {
        const char *name;
        QJsonObject extra;
        bool handsOver;
        std::optional<QString> error;
    };
    const std::vector<Case> cases{
        {"private with a conversation", {{"isPrivate", true}, {"conversationId", "conv-9"}, {"isAdmin", true}, {"pictureUrl", "https://cdn.example/p.png"}}, true, {}},
        {"private without a text conversation id", {{"isPrivate", true}, {"conversationId", 9}}, false,
         QStringLiteral("StateError: Private channel conversation is unavailable.")},
        {"isPrivate not exactly true", {{"isPrivate", "true"}, {"conversationId", "conv-9"}}, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The details are rebuilt for each case before its extra fields are laid over them, so
        // nothing carries over from the case before.
        details = QJsonObject{{"id", kChannelId}, {"name", "Hall committee"}};
        for (auto it = c.extra.begin(); it != c.extra.end(); ++it)
            details.insert(it.key(), it.value());
        pages.insert("", page(channelUpdates(0, 1)));
        backend->clearRequests();
        open();
        if (c.handsOver) {
            ASSERT_TRUE(waitUntil([&] { return qobject_cast<ConversationScreen *>(navigator->topRoute()) != nullptr; }));
            auto *conversation = qobject_cast<ConversationScreen *>(navigator->topRoute());
            // The conversation is put together from the channel: isAdmin becomes the role,
            // pictureUrl becomes the photo, and conv-9 serves as the id both of the conversation
            // and of its otherUser.
            const QJsonObject expected{{"id", "conv-9"},
                                       {"kind", "group"},
                                       {"privateChannelId", kChannelId},
                                       {"name", "Hall committee"},
                                       {"role", "admin"},
                                       {"adminsOnlyMessages", true},
                                       {"otherUser", QJsonObject{{"id", "conv-9"}, {"username", "Hall committee"}, {"photoUrl", "https://cdn.example/p.png"}}}};
            EXPECT_EQ(conversation->conversation()->value("id"), "conv-9");
            for (auto it = expected.begin(); it != expected.end(); ++it)
                EXPECT_EQ(conversation->conversation()->value(it.key()), it.value()) << it.key().toStdString();
            // The channel screen is gone from the stack: going back reaches the opener.
            EXPECT_TRUE(waitUntil([&] { return screen.isNull(); }));
            // Depth 2 is the opener plus the conversation, so the channel screen was replaced and
            // not merely covered.
            EXPECT_EQ(navigator->depth(), 2);
            EXPECT_EQ(updateLoads(), 0);
            navigator->pop();
            ASSERT_TRUE(waitUntil([&] { return navigator->topRoute() == opener; }));
            continue;
        }
        EXPECT_EQ(screen->loadError(), c.error.has_value() ? c.error : std::nullopt);
        // The error case stops before the updates request; the ordinary channel goes on and loads
        // its first page once.
        EXPECT_EQ(updateLoads(), c.error ? 0 : 1);
        EXPECT_EQ(navigator->topRoute(), screen);
        navigator->pop();
        ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    }
}

TEST_F(CampusChannelScreenTest, TheReadMarkerGoesAfterAFirstPageOnlyWhileTheScreenIsOnTop)
{
    pages.insert("", page(channelUpdates(0, 3), "c0"));
    pages.insert("c0", page(channelUpdates(3, 2)));
    open();
    // The marker names the newest update of the page, here u002 out of u000 to u002.
    EXPECT_EQ(readMarkers(), QStringList{"u002"});

    // An older page marks nothing.
    backend->clearRequests();
    runSync(screen->load(true));
    EXPECT_TRUE(readMarkers().isEmpty());

    // Covered by another page while the first page loads: nothing is marked.
    holdUpdates = true;
    startDetached(screen->load());
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // The cover goes on while the reply is held, so the first page arrives when the screen is no
    // longer on top.
    auto *cover = new QWidget;
    pushes.emplace_back(navigator->push(cover, "cover"));
    holdUpdates = false;
    backend->releaseAll();
    settle();
    EXPECT_TRUE(readMarkers().isEmpty());

    // An empty channel marks nothing either.
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return navigator->topRoute() == screen; }));
    pages.insert("", page({}));
    runSync(screen->load());
    EXPECT_TRUE(screen->updates().isEmpty());
    // The requests were last cleared before the older page, so this also shows that coming back to
    // the top sent no late marker.
    EXPECT_TRUE(readMarkers().isEmpty());
}

TEST_F(CampusChannelScreenTest, LiveEventsReloadThisChannelAndWaitWhileBusy)
{
    connectLive();
    // An event before the screen opens moves the shared revision on, so the check below compares
    // with a count that has already changed.
    pushChannelUpdate("elsewhere");
    pages.insert("", page(channelUpdates(0, 1)));
    open();
    // The revision at start-up is taken as seen.
    EXPECT_EQ(screen->seenLiveRevision(), SocialLive::shared().channelRevision());
    backend->clearRequests();

    pushChannelUpdate("another-channel");
    letRealTimePass(20ms);
    EXPECT_EQ(updateLoads(), 0);
    // An event for another channel still counts as seen, although it loads nothing; otherwise it
    // would keep looking new.
    EXPECT_EQ(screen->seenLiveRevision(), SocialLive::shared().channelRevision());

    pushChannelUpdate(kChannelId);
    ASSERT_TRUE(waitUntil([&] { return updateLoads() == 1; }));
    settle();

    // Searching: the reload waits and runs when the search closes.
    screen->setSearchOpen(true);
    // Cleared after the search opens, so the single load counted further down is the one that was
    // put off.
    backend->clearRequests();
    pushChannelUpdate(kChannelId);
    letRealTimePass(20ms);
    EXPECT_TRUE(screen->reloadPending());
    EXPECT_EQ(updateLoads(), 0);
    screen->setSearchOpen(false);
    ASSERT_TRUE(waitUntil([&] { return updateLoads() == 1; }));
    settle();
    EXPECT_FALSE(screen->reloadPending());

    // Loading: the reload waits for the end of the load, then runs once.
    backend->clearRequests();
    holdUpdates = true;
    startDetached(screen->load());
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    pushChannelUpdate(kChannelId);
    // Two events during one load leave a single pending reload. The running load and that reload
    // make two requests, not three.
    pushChannelUpdate(kChannelId);
    letRealTimePass(20ms);
    EXPECT_TRUE(screen->reloadPending());
    holdUpdates = false;
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return updateLoads() == 2; }));
    settle();
    // The extra time gives a wrongly queued third load the chance to show itself before the count
    // is checked again.
    letRealTimePass(20ms);
    EXPECT_EQ(updateLoads(), 2);

    // Busy (posting): the reload waits; the app's return to the front reloads at once.
    screen->setBusy(true);
    backend->clearRequests();
    pushChannelUpdate(kChannelId);
    letRealTimePass(20ms);
    EXPECT_TRUE(screen->reloadPending());
    EXPECT_EQ(updateLoads(), 0);
    screen->setBusy(false);
    // Passing through Paused first makes Resumed a real change of state, as when the app comes
    // back from the background.
    AppLifecycle::shared().setState(AppLifecycle::State::Paused);
    AppLifecycle::shared().setState(AppLifecycle::State::Resumed);
    ASSERT_TRUE(waitUntil([&] { return updateLoads() == 1; }));
    settle();
}

TEST_F(CampusChannelScreenTest, ADeletedUpdateGoesAndItsRepliesStayMarkedAfterLaterPages)
{
    QJsonArray items = channelUpdates(0, 3);
    QJsonObject reply = channelUpdate("u003", "2026-03-05T09:00:00Z", "Answering");
    reply.insert("replyToId", "u001");
    reply.insert("replyTo", QJsonObject{{"id", "u001"}, {"body", "Hello"}});
    // Updates run newest first, so the reply u003 has to go in at the front.
    items.prepend(reply);
    pages.insert("", page(items));
    open();
    // Index 2 of u003, u002, u001, u000 is u001, so the menu is open on the very update about to
    // be deleted.
    screen->setMenuUpdate(screen->updates()[2].toObject());
    ASSERT_EQ(screen->updateIds(), (QStringList{"u003", "u002", "u001", "u000"}));

    applyDeletion("channel_update", "u001", "another-channel");
    applyDeletion("channel_update", "u001");
    EXPECT_EQ(screen->updateIds(), (QStringList{"u003", "u002", "u000"}));
    // The quoted body is dropped and only the id and the deleted mark remain, so the reply no
    // longer shows the removed text.
    EXPECT_EQ(screen->updates()[0].toObject().value("replyTo").toObject(), (QJsonObject{{"id", "u001"}, {"deleted", true}}));
    EXPECT_FALSE(screen->menuUpdate().has_value());
    EXPECT_TRUE(screen->deletedUpdateIds().contains("u001"));

    // The server still sends it in the next page: it stays away and the reply stays marked.
    runSync(screen->load());
    // The screen remembers deleted ids and filters each new page by them, so a server that lags
    // behind cannot bring the update back.
    EXPECT_EQ(screen->updateIds(), (QStringList{"u003", "u002", "u000"}));
    EXPECT_EQ(screen->updates()[0].toObject().value("replyTo").toObject().value("deleted"), true);
}

TEST_F(CampusChannelScreenTest, ADeletedChannelEmptiesTheScreenAndPopsItOnlyOnTop)
{
    for (const bool covered : {true, false}) {
        SCOPED_TRACE(covered ? "covered" : "on top");
        pages.insert("", page(channelUpdates(0, 2), "c0"));
        open();
        // The draft has a file id on the server, so discarding it would send a DELETE that the
        // last check could see.
        screen->drafts().append(ChannelDraft{"notes.pdf", QStringLiteral("f-1")});
        // A load is running when the deletion comes.
        holdUpdates = true;
        startDetached(screen->load(true));
        ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
        if (covered)
            pushes.emplace_back(navigator->push(new QWidget, "info"));
        applyDeletion("channel", kChannelId);
        EXPECT_TRUE(screen->channelDeleted());
        EXPECT_TRUE(screen->updates().isEmpty());
        EXPECT_TRUE(screen->drafts().isEmpty());
        // Both flags drop at the moment of deletion, while the older page is still held; nothing
        // has to wait for that reply to end the loading state.
        EXPECT_FALSE(screen->loading());
        EXPECT_FALSE(screen->loadingOlder());
        holdUpdates = false;
        // The late reply arrives after the deletion and must not put updates back on the emptied
        // screen.
        backend->releaseAll();
        letRealTimePass(20ms);
        if (covered) {
            // A covered screen stays in the stack and shows its deleted page, because a pop would
            // remove the page on top of it instead.
            ASSERT_FALSE(screen.isNull());
            EXPECT_TRUE(screen->updates().isEmpty());
            EXPECT_TRUE(screen->deletedPage()->isVisibleTo(screen));
            // It loads nothing more.
            backend->clearRequests();
            runSync(screen->load());
            runSync(screen->load(true));
            EXPECT_EQ(updateLoads(), 0);
            // The first pop takes the covering page away, the second the channel screen.
            navigator->pop();
            navigator->pop();
            ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
        } else {
            ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
            EXPECT_EQ(navigator->topRoute(), opener);
        }
    }
    // The drafts of a deleted channel are not discarded on the server.
    EXPECT_TRUE(requestsTo("DELETE", "/files/f-1").isEmpty());
}

TEST_F(CampusChannelScreenTest, TheJumpToTheNotifiedUpdateRunsOnceAfterTheFirstGoodPage)
{
    pages.insert("", page(channelUpdates(0, 3)));
    // The first load fails, so the wanted update is not in the list yet and the jump has to stay
    // open for a later load.
    updatesFailure = FakeReply::error(500, "SERVER", "Try later");
    open(QString("u001"));
    QStringList jumps;
    QObject::connect(screen, &CampusChannelScreen::quotedUpdateOpened, screen, [&](const QString &id) { jumps << id; });
    letRealTimePass(30ms);
    EXPECT_FALSE(screen->jumpedToUpdate());
    EXPECT_TRUE(jumps.isEmpty());

    updatesFailure.reset();
    runSync(screen->load());
    // The flag is already set when the load returns, while the signal is waited for because it may
    // come later.
    EXPECT_TRUE(screen->jumpedToUpdate());
    ASSERT_TRUE(waitUntil([&] { return jumps.size() == 1; }));
    EXPECT_EQ(jumps, QStringList{"u001"});
    // The highlight follows once the row is in view, a frame later.
    EXPECT_TRUE(waitUntil([&] { return screen->highlightedUpdateId() == "u001"; }));

    // A further good page that also contains u001 must not move the reader again.
    runSync(screen->load());
    letRealTimePass(30ms);
    EXPECT_EQ(jumps, QStringList{"u001"});
}

TEST_F(CampusChannelScreenTest, AdminsGetThePendingCountsOfBothInboxes)
{
    details.insert("isAdmin", true);
    pages.insert("", page(channelUpdates(0, 1)));
    open();
    ASSERT_TRUE(waitUntil([&] { return screen->pendingSpills() == 5 && screen->pendingQuestions() == 2; }));
    // A generation of 1 means the counts were asked for in a single round.
    EXPECT_EQ(screen->spillCountGeneration(), 1u);
    EXPECT_TRUE(screen->canAdmin());
    EXPECT_TRUE(screen->composerBar()->isVisibleTo(screen));
    EXPECT_FALSE(screen->followBar()->isVisibleTo(screen));

    // A member's screen asks for no counts.
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    details.insert("isAdmin", false);
    backend->clearRequests();
    // The opener passes true for admin while the details say false, so the two sources disagree on
    // purpose.
    open(std::nullopt, true);
    EXPECT_FALSE(screen->canAdmin()) << "the channel's own isAdmin wins over the opener's guess";
    EXPECT_TRUE(requestsTo("GET", "/spillbox").isEmpty());
}

TEST_F(CampusChannelScreenTest, ClosingTheScreenDiscardsUploadsThatWereNeverPosted)
{
    pages.insert("", page(channelUpdates(0, 1)));
    open();
    screen->drafts().append(ChannelDraft{"plan.pdf", QStringLiteral("f-up")});
    // This draft has no file id yet, so there is nothing on the server to delete for it.
    screen->drafts().append(ChannelDraft{"still-uploading.png", std::nullopt});
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    ASSERT_TRUE(waitUntil([&] { return requestsTo("DELETE", "/files/f-up").size() == 1; }));
    letRealTimePass(20ms);
    int deletes = 0;
    // All DELETE requests are counted, whatever their path, so one sent for the unfinished upload
    // would show up too.
    for (const RecordedRequest &request : backend->requests())
        deletes += request.method == "DELETE" ? 1 : 0;
    EXPECT_EQ(deletes, 1);
    // Nothing the screen listened to reaches it any more.
    applyDeletion("channel", kChannelId);
    connectLive();
    pushChannelUpdate(kChannelId);
}

TEST_F(CampusChannelScreenTest, ScrollingNearTheOldestEndLoadsTheOlderPageOnce)
{
    // The newest page holds u040 to u079, and cursor c40 leads to the remaining u000 to u039.
    pages.insert("", page(channelUpdates(40, 40), "c40"));
    pages.insert("c40", page(channelUpdates(0, 40)));
    open();
    ASSERT_GT(screen->timeline()->verticalScrollBar()->maximum(), 1000);
    backend->clearRequests();
    // With a maximum above 1000, this position is more than 700 from the oldest end, too far to
    // ask for more.
    screen->timeline()->verticalScrollBar()->setValue(screen->timeline()->verticalScrollBar()->maximum() - 300);
    letRealTimePass(20ms);
    EXPECT_EQ(updateLoads(), 0);
    holdUpdates = true;
    // Three positions near the oldest end come while the reply is held, so each could trigger a
    // load but only one request may go out.
    screen->timeline()->verticalScrollBar()->setValue(100);
    screen->timeline()->verticalScrollBar()->setValue(50);
    screen->timeline()->verticalScrollBar()->setValue(0);
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    letRealTimePass(20ms);
    EXPECT_EQ(updateLoads(), 1);
    EXPECT_EQ(requestsTo("GET", "/updates").first().queryValue("before"), "c40");
    // The older page lands above what the user reads: the row in view keeps its place.
    const QString reading = QStringLiteral("u:u045");
    const int top = screen->timeline()->rowRect(reading).top();
    holdUpdates = false;
    backend->releaseAll();
    settle();
    EXPECT_EQ(screen->updates().size(), 80);
    // Forty rows were added before this one, so an unchanged top shows that the scroll position
    // made up for their height.
    EXPECT_EQ(screen->timeline()->rowRect(reading).top(), top);
}

TEST_F(CampusChannelScreenTest, ALongFirstHistoryReachesTheListWholeAndAJumpFindsItsOldestUpdate)
{
    // Longer than the list is first handed at once: the older rows follow after the first paint,
    // a slice at a time.
    const int count = std::max(ChannelUpdateSource::kStageFrom, ChannelUpdateSource::kFirstStage + 2 * ChannelUpdateSource::kHandSlice) + 50;
    pages.insert("", page(channelUpdates(0, count)));
    holdUpdates = true;
    // The wanted update is the oldest, so its row is among the last handed over and the jump has
    // to cope with that.
    open(QStringLiteral("u000"), false, false);
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    holdUpdates = false;
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return screen->highlightedUpdateId() == "u000"; }));
    EXPECT_TRUE(screen->timeline()->isLive("u:u000"));
    settle();
    EXPECT_FALSE(screen->source()->handing());

    // Every update is a row, oldest first, with the dividers a list filled at once has.
    const std::vector<ChannelRowData> &rows = screen->source()->rows();
    ASSERT_EQ(int(rows.size()), count);
    std::optional<QDate> olderDay;
    for (int k = 0; k < count; ++k) {
        const QJsonObject update = rows[size_t(k)].update;
        EXPECT_EQ(screen->source()->ids()[k], "u:" + update.value("id").toString());
        // Three digits are a minimum width: row 7 is u007, and a row number above 999 is simply
        // written longer.
        EXPECT_EQ(update.value("id").toString(), QStringLiteral("u%1").arg(k, 3, 10, QLatin1Char('0')));
        // Days are compared in local time, so two updates with the same UTC date can still fall on
        // different days.
        const QDate day = QDateTime::fromString(update.value("createdAt").toString(), Qt::ISODate).toLocalTime().date();
        // The first row has a divider, and after it a row has one exactly when its day differs
        // from that of the row before.
        EXPECT_EQ(rows[size_t(k)].divider, !olderDay || *olderDay != day) << "row " << k;
        olderDay = day;
    }
}

TEST_F(CampusChannelScreenTest, PullingPastTheNewestEndReloadsTheFirstPage)
{
    pages.insert("", page(channelUpdates(40, 40), "c40"));
    open();
    QScrollBar *bar = screen->timeline()->verticalScrollBar();
    // The list opens at its newest end, so further scrolling down cannot move the bar and counts
    // as a pull.
    ASSERT_EQ(bar->value(), bar->maximum());
    backend->clearRequests();
    const auto pull = [&](int dy) {
        QWidget *viewport = screen->timeline()->viewport();
        const QPointF at(50, 50);
        // The event carries only an angle and no pixel distance, like a plain mouse wheel; 120
        // units are one notch, and a negative value turns towards the newest end.
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &event);
    };
    pull(-120);
    pull(-120);
    ASSERT_TRUE(waitUntil([&] { return updateLoads() == 1 && !screen->loading(); }));
    // A request without a cursor is the first page; the older page would have carried c40.
    EXPECT_TRUE(requestsTo("GET", "/updates").first().queryValue("before").isEmpty()) << "the newest page";
}

} // namespace
} // namespace nestova::test
