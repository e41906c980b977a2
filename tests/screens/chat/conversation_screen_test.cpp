/*
 * Opens the conversation page against a fake server, a local cache and a navigator, and checks
 * which rows it shows, which requests it makes and how it reacts to deletions and failures. Most
 * cases put a server answer into `pages` under its cursor, where the empty cursor is the newest
 * page, then open the screen, let the load settle and read rows, error text or request counts.
 * With holdPages set, the page request is parked in the backend, so a test can look at the state
 * before the server answers; releaseAll lets it continue. Tests that open the page in a loop pop
 * it and wait until it is destroyed before the next round.
 */
#include <QDateTime>

#include "app/services/communication/social_live.h"
#include "app/services/data/chat_deletion_events.h"
#include "app/services/data/offline_queue_service.h"
#include "app/utils/url_path.h"
#include "engine/app_lifecycle.h"
#include "tests/screens/chat/conversation_fixture.h"

namespace nestova::test {
namespace {

// The cache holds m1 and m2, while the server sends m2 and m3 and lists m2 as deleted. The rows
// must go from m1, m2 to m1, m3: the cached m1 stays although the page lacks it, and the deletion
// beats the copy of m2 in the same page.
TEST_F(ConversationTest, CachedRowsShowFirstAndDeletedIdsNeverComeBack)
{
    runSync(tasks->cache()->cacheDMMessages(kUser, "c1", QJsonArray{chatMessage("m1", 1), chatMessage("m2", 2)}));
    pages.insert("", messagesPage({chatMessage("m2", 2), chatMessage("m3", 3)}, {{"deletedIds", QJsonArray{"m2"}}}));
    // Set before open(), so that the rows checked while the request is parked can only come from
    // the cache.
    holdPages = true;
    open();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_FALSE(screen->initialLoading());
    EXPECT_EQ(rowIds(), (QStringList{"m1", "m2"}));

    // The flag is cleared so that the reload at the end is answered at once; releaseAll lets go
    // the request already parked.
    holdPages = false;
    backend->releaseAll();
    settleLoad();
    EXPECT_EQ(rowIds(), (QStringList{"m1", "m3"}));
    // The deletion has to reach the store and not just the visible rows: m2 is recorded as purged,
    // and the cached list loses it too.
    EXPECT_TRUE(runSync(tasks->cache()->messagePurged(kUser, "c1", "m2")));
    ASSERT_TRUE(waitUntil([&] { return idsOf(runSync(tasks->cache()->getCachedDMMessages(kUser, "c1"))) == QStringList{"m1", "m3"}; }));

    // A later page that still carries m2 (and no longer lists it as deleted) does not bring it back.
    pages.insert("", messagesPage({chatMessage("m2", 2), chatMessage("m4", 4)}));
    runSync(screen->load());
    EXPECT_EQ(rowIds(), (QStringList{"m1", "m3", "m4"}));
}

// The screen holds the only strong reference to this service while a weak pointer watches it.
// Popping the page with its request still unanswered must free the service, so the waiting load
// may not own a share of it; otherwise it would live on until an answer arrived.
TEST_F(ConversationTest, APageClosedWhileItsMessagesAreAwaitedKeepsNoOutboxServiceAlive)
{
    // The page's own outbox service, held by nothing else: when the app ends, the page's load
    // may still be waiting for the server.
    holdPages = true;
    auto own = std::make_shared<BackgroundTaskService>(api);
    const std::weak_ptr<BackgroundTaskService> outbox = own;
    ConversationScreen::Options options;
    // Moved and not copied: a reference left in this test would keep the weak pointer from
    // expiring.
    options.tasks = std::move(own);
    open(directChat(), std::move(options));
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));

    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    EXPECT_TRUE(outbox.expired());
}

// The cache is 250 rows longer than the first batch, so the page has to draw in two steps. Each
// new row list is recorded when `changed` fires: the first must be the newest kFirstCachedRows in
// order, and the full history must follow without the server's answer.
TEST_F(ConversationTest, ALongCacheDrawsItsNewestRowsFirstAndTheOlderOnesJoinAfterThatFrame)
{
    const int cachedCount = int(ConversationScreen::kFirstCachedRows) + 250;
    QJsonArray cached;
    QStringList all;
    const QDateTime start = QDateTime::fromString(QStringLiteral("2025-12-01T08:00:00Z"), Qt::ISODate);
    for (int s = 1; s <= cachedCount; ++s) {
        QJsonObject message = chatMessage(QStringLiteral("m%1").arg(s), s);
        // Times rise with the sequence, as a real history's do (rows are kept in time order).
        message.insert("createdAt", start.addSecs(60 * s).toString(Qt::ISODate));
        cached.append(message);
        all << QStringLiteral("m%1").arg(s);
    }
    runSync(tasks->cache()->cacheDMMessages(kUser, "c1", cached));
    holdPages = true;
    // The screen is built by hand here, because the listener has to be connected before the page
    // is pushed; connected later, it could miss the first batch.
    record = std::make_shared<QJsonObject>(directChat());
    ConversationScreen::Options options;
    options.tasks = tasks;
    screen = new ConversationScreen(api, record, std::move(options));
    QList<QStringList> drawn;
    QObject::connect(screen, &ConversationScreen::changed, screen, [&] {
        // Empty states and repeats of the same rows are skipped, so drawn.first() is the first
        // real batch and not the blank page.
        if (!screen->messages().isEmpty() && (drawn.isEmpty() || drawn.last() != rowIds()))
            drawn << rowIds();
    });
    pushes.emplace_back(navigator->push(screen, "ConversationScreen"));
    ASSERT_TRUE(waitUntil([&] { return rowIds() == all; }));

    // First the newest rows alone, in order; then (above) the whole history, while the server's
    // page is held.
    ASSERT_FALSE(drawn.isEmpty());
    // The offset works out to 250, so the ids m1 to m250 are left out and the first batch has to
    // begin at m251.
    EXPECT_EQ(drawn.first(), all.mid(cachedCount - int(ConversationScreen::kFirstCachedRows)));
}

// Without cached rows there is nothing to show while the request is parked, so initialLoading
// stays true at the point where the cached case already has it false. It may end only with the
// load itself.
TEST_F(ConversationTest, AnEmptyCacheKeepsTheLoadingStateUntilTheFirstLoadEnds)
{
    holdPages = true;
    open();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(screen->initialLoading());
    backend->releaseAll();
    holdPages = false;
    settleLoad();
    EXPECT_FALSE(screen->initialLoading());
}

// Both ids fail to be erased in the store. A rise of exactly 2 means one sync request for each
// failed id, and that the failure of gone-1 does not keep gone-2 from being handled.
TEST_F(ConversationTest, AFailedErasureAsksForADeletionSyncAndTheNextIdFollows)
{
    pages.insert("", messagesPage({chatMessage("m1", 1)}, {{"deletedIds", QJsonArray{"gone-1", "gone-2"}}}));
    // The counter is reached through a static call and may carry requests from earlier tests, so
    // only the difference from this value counts.
    const qint64 before = ChatDeletionEvents::requests().value();
    // Opening takes a few store transactions; then every erasure's store work fails.
    holdPages = true;
    open();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    faulty->failAfter(0);
    holdPages = false;
    backend->releaseAll();
    settleLoad();
    // Repaired only after the load has settled; any earlier, an erasure might still succeed and
    // lower the count.
    faulty->heal();
    EXPECT_EQ(ChatDeletionEvents::requests().value() - before, 2);
    EXPECT_EQ(rowIds(), QStringList{"m1"});
    EXPECT_TRUE(screen->deletedIds().contains("gone-2"));
    // A failed erasure is not a load failure: m1 is shown and no error text appears.
    EXPECT_EQ(error(), "(none)") << error().toStdString();
}

// Each round opens a new page and compares the receipt it sends. readUpToMessageId goes before the
// last row: with m1 on the page and m0 named by the server, the receipt says m0. It is also enough
// without any rows, while an empty page that lacks it sends nothing.
TEST_F(ConversationTest, ReceiptsFollowOnlyANewestLoadOfTheTopPageWhileResumed)
{
    struct Case {
        const char *name;
        QJsonObject page;
        QString expected; // null: no receipt
    };
    const Case cases[] = {
        {"the last message of the page", messagesPage({chatMessage("m1", 1), chatMessage("m2", 2)}), "m2"},
        {"readUpToMessageId first", messagesPage({chatMessage("m1", 1)}, {{"readUpToMessageId", "m0"}}), "m0"},
        {"readUpToMessageId alone", messagesPage({}, {{"readUpToMessageId", "m9"}}), "m9"},
        {"an empty page without it", messagesPage({}), QString()},
    };
    for (const Case &c : cases) {
        pages.insert("", c.page);
        // Drops the requests of the round before, so a size of 1 means one receipt for this
        // opening alone.
        backend->clearRequests();
        open();
        const QList<QJsonObject> bodies = receiptBodies();
        if (c.expected.isNull()) {
            EXPECT_TRUE(bodies.isEmpty()) << c.name;
        } else {
            ASSERT_EQ(bodies.size(), 1) << c.name;
            EXPECT_EQ(bodies.at(0), (QJsonObject{{"messageId", c.expected}})) << c.name;
        }
        navigator->pop();
        ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    }
}

// Follows the receipt count through three states that must not raise it: an older page, a paused
// app and a covered page. The last load, on the uncovered page of a resumed app, takes it from 1
// to 2, which shows that receipts had not simply stopped.
TEST_F(ConversationTest, NoReceiptForOlderLoadsHiddenPagesOrAPausedApp)
{
    pages.insert("", messagesPage({chatMessage("m5", 5)}, {{"nextCursor", "p2"}, {"hasMore", true}}));
    pages.insert("p2", messagesPage({chatMessage("m4", 4)}));
    open();
    ASSERT_EQ(receiptBodies().size(), 1);
    EXPECT_TRUE(screen->hasMore());

    // load(true) follows the cursor p2 and puts m4 above m5. That page names no further cursor, so
    // hasMore turns false.
    runSync(screen->load(true));
    EXPECT_EQ(rowIds(), (QStringList{"m4", "m5"}));
    EXPECT_FALSE(screen->hasMore());
    EXPECT_EQ(receiptBodies().size(), 1) << "an older page sends none";

    AppLifecycle::shared().setState(AppLifecycle::State::Paused);
    runSync(screen->load());
    EXPECT_EQ(receiptBodies().size(), 1) << "paused";

    // Resuming reloads, and a resumed app under a covering page still sends none.
    auto *cover = new QWidget;
    // Pushed while the app is still paused, so the reload caused by resuming already runs beneath
    // the cover.
    pushes.emplace_back(navigator->push(cover, "cover"));
    AppLifecycle::shared().setState(AppLifecycle::State::Resumed);
    // The four requests are the opening, the older page, the load while paused and the reload on
    // resuming.
    ASSERT_TRUE(waitUntil([&] { return pageRequests() == 4; }));
    settleLoad();
    EXPECT_EQ(receiptBodies().size(), 1) << "not the top page";

    navigator->pop();
    runSync(screen->load());
    EXPECT_EQ(receiptBodies().size(), 2);
}

// Each round parks one load and sends 1, 2 or 5 notifications into it. However many arrive, they
// only mark a reload as pending, so the count grows by 2: the parked load and one repeat after it.
TEST_F(ConversationTest, LiveEventsDuringALoadCauseExactlyOneMoreLoad)
{
    pages.insert("", messagesPage({chatMessage("m1", 1)}));
    open();
    for (const int events : {1, 2, 5}) {
        // Requests add up over the rounds, so each round measures from its own starting count.
        const int before = pageRequests();
        holdPages = true;
        screen->live();
        ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
        runSync(screen->load()); // a load during a load is dropped, and marks nothing
        EXPECT_FALSE(screen->reloadPending());
        for (int i = 0; i < events; ++i)
            SocialLive::shared().notifyListeners();
        EXPECT_TRUE(screen->reloadPending());
        holdPages = false;
        backend->releaseAll();
        settleLoad();
        EXPECT_EQ(pageRequests() - before, 2) << events << " events";
        EXPECT_FALSE(screen->reloadPending());
    }
}

// A failed load leaves m1 in place and adds the error; the next page that arrives clears it. The
// sentence carries the HTTP status and not the server's own text "down".
TEST_F(ConversationTest, AFailedLoadKeepsTheRowsAndShowsTheFailureUntilAPageMerges)
{
    pages.insert("", messagesPage({chatMessage("m1", 1)}));
    open();
    // Takes the place of the stored page until it is reset, after which the page inserted above is
    // served again.
    pageFailure = FakeReply::error(503, "UNAVAILABLE", "down");
    runSync(screen->load());
    EXPECT_EQ(rowIds(), QStringList{"m1"});
    EXPECT_EQ(error(), "Nestova is temporarily unavailable. Please try again shortly. (HTTP 503)") << error().toStdString();
    pageFailure.reset();
    runSync(screen->load());
    EXPECT_FALSE(screen->loadError().has_value());
}

// The block flag goes from the server's page into `record`, the object the test shares with the
// screen, so any other holder of that object sees the change. Unblocking has to turn both the
// screen's flag and the record's.
TEST_F(ConversationTest, PageBlockStateIsWrittenIntoTheSharedConversationRecord)
{
    pages.insert("", messagesPage({chatMessage("m1", 1)}, {{"isBlocked", true}}));
    open();
    EXPECT_TRUE(screen->blockedByMe());
    EXPECT_EQ(record->value("isBlocked"), true);

    backend->on("PUT", idPath("/safety/blocks", kOtherUser), FakeReply::json(QJsonObject{}));
    // The next page must say unblocked as well, because the unblock causes a reload and its answer
    // is written into the record too; the old page would set the flag again.
    pages.insert("", messagesPage({chatMessage("m1", 1)}, {{"isBlocked", false}}));
    // Read before the unblock, since the reload it causes may already be out when runSync returns.
    const int before = pageRequests();
    runSync(screen->unblockContact());
    EXPECT_FALSE(screen->blockedByMe());
    EXPECT_EQ(record->value("isBlocked"), false);
    EXPECT_EQ(backend->requestsTo("PUT", idPath("/safety/blocks", kOtherUser)).at(0).json(), (QJsonObject{{"blocked", false}}));
    ASSERT_TRUE(waitUntil([&] { return pageRequests() > before; })) << "the live notification reloads";
    settleLoad();
}

// The group's answer overrides the record given to open(). Under the admins-only rule a member's
// send leaves the outbox empty, and once the role is admin the next newest load lifts the
// restriction. The fetch count goes from 1 to 2 with that load and stays at 2 after an older one.
TEST_F(ConversationTest, AGroupLoadsItsRecordOnEveryNewestLoadAndFollowsTheAdminsOnlyRule)
{
    int groupAnswers = 0;
    // The handler captures this by reference, so a new value changes the next answer without
    // registering the route again.
    QString role = "member";
    // The group id contains a space, so this route also checks that the screen percent-encodes it
    // in the path.
    backend->on("GET", "/social/groups/g%201", [&](const RecordedRequest &) {
        ++groupAnswers;
        return FakeReply::json(QJsonObject{{"group", QJsonObject{{"id", "g 1"}, {"adminsOnlyMessages", true}, {"role", role}}}});
    });
    // The record says anyone may write; the group, once loaded, says otherwise.
    open(QJsonObject{{"id", "g 1"}, {"kind", "group"}, {"adminsOnlyMessages", false}, {"role", "member"}});
    EXPECT_EQ(groupAnswers, 1);
    EXPECT_TRUE(screen->adminsOnly());
    screen->setComposerText("hello");
    runSync(screen->send());
    EXPECT_TRUE(tasks->queue()->tasksFor(kUser).isEmpty());

    role = "admin";
    runSync(screen->load());
    EXPECT_EQ(groupAnswers, 2);
    EXPECT_FALSE(screen->adminsOnly());
    runSync(screen->load(true));
    EXPECT_EQ(groupAnswers, 2) << "older loads do not fetch the group";
}

// Deletion records are announced to whoever listens, so the page must compare user, conversation
// and kind itself. Each ignored case misses on one of these points and may change nothing; the
// matching record then has to clean up the row, the quote, both targets and the composer.
TEST_F(ConversationTest, DeletionRecordsOfOtherUsersChatsOrKindsAreIgnored)
{
    QJsonObject reply = chatMessage("m2", 2);
    reply.insert("replyToId", "m1");
    pages.insert("", messagesPage({chatMessage("m1", 1), reply, chatMessage("m3", 3)}));
    open();
    struct Case {
        const char *name;
        QString user;
        QJsonObject record;
    };
    const Case ignored[] = {
        {"another user", kOtherUser, QJsonObject{{"kind", "message"}, {"targetId", "m1"}, {"conversationId", "c1"}}},
        {"another conversation", kUser, QJsonObject{{"kind", "conversation"}, {"targetId", "c2"}, {"conversationId", "c2"}}},
        {"another kind", kUser, QJsonObject{{"kind", "attachment"}, {"targetId", "m1"}, {"conversationId", "c1"}}},
    };
    for (const Case &c : ignored) {
        ChatDeletionEvents::applied(c.user, c.record);
        EXPECT_EQ(rowIds(), (QStringList{"m1", "m2", "m3"})) << c.name;
        EXPECT_FALSE(screen->chatDeleted()) << c.name;
    }

    // A message of this conversation: its row goes, answers to it show it deleted, and the
    // composer of an edit of it is cleared.
    screen->setEditTarget(screen->messages().at(0));
    screen->setReplyTarget(screen->messages().at(0));
    screen->setComposerText("edited text");
    const quint64 ticket = screen->searchTicket();
    ChatDeletionEvents::applied(kUser, QJsonObject{{"kind", "message"}, {"targetId", "m1"}, {"conversationId", "c1"}});
    EXPECT_EQ(rowIds(), (QStringList{"m2", "m3"}));
    // m1 has left the list, so index 0 is now m2. Its quote shrinks to the id and a deleted flag,
    // with none of the erased text left in it.
    EXPECT_EQ(screen->messages().at(0)->value("replyTo"), (QJsonObject{{"id", "m1"}, {"deleted", true}}));
    EXPECT_FALSE(screen->editTarget());
    EXPECT_FALSE(screen->replyTarget());
    EXPECT_EQ(screen->composerText(), "");
    EXPECT_GT(screen->searchTicket(), ticket);
    EXPECT_TRUE(screen->deletedIds().contains("m1"));
}

// The same record arrives in two situations. As the top route the page closes and the opener is on
// top again. Beneath a dialog it stays alive but drops its rows and draft, and afterwards neither
// load() nor live() may ask the server for a page.
TEST_F(ConversationTest, AnErasedConversationClosesThePageOrLeavesOnlyTheDeletedState)
{
    pages.insert("", messagesPage({chatMessage("m1", 1)}));
    open();
    ChatDeletionEvents::applied(kUser, QJsonObject{{"kind", "conversation"}, {"targetId", "c1"}, {"conversationId", "c1"}});
    EXPECT_TRUE(waitUntil([&] { return screen.isNull(); })) << "closed";
    EXPECT_EQ(navigator->topRoute(), opener);

    // With a dialog above it the page cannot close: it stays, empty and inert.
    open();
    // Shown after the page is open, so that the page exists but is no longer the top route when
    // the record arrives.
    auto *dialog = new QWidget;
    pushes.emplace_back(navigator->showDialog(dialog));
    screen->setComposerText("draft");
    ChatDeletionEvents::applied(kUser, QJsonObject{{"kind", "conversation"}, {"targetId", "c1"}, {"conversationId", "c1"}});
    ASSERT_FALSE(screen.isNull());
    EXPECT_TRUE(screen->chatDeleted());
    EXPECT_TRUE(screen->messages().isEmpty());
    EXPECT_EQ(screen->composerText(), "");
    const int before = pageRequests();
    runSync(screen->load());
    screen->live();
    EXPECT_EQ(pageRequests(), before);
}

} // namespace
} // namespace nestova::test

namespace nestova::test {
namespace {

// A stored id wins even though the server would answer with another one. An empty string and a
// missing value both lead to the lookup, whose answer is then kept in the preferences. If the
// lookup fails, the loading state ends, the error shows and no messages are requested.
TEST_F(ConversationTest, TheUserIdComesFromTheSessionElseFromTheServerAndIsKept)
{
    pages.insert("", messagesPage({chatMessage("m1", 1)}));
    struct Case {
        const char *name;
        QVariant stored; // invalid: none stored
        QString server;  // the id GET /auth/me answers
    };
    // A stored id is used as it is: the server's answer (another id) never replaces it.
    const Case cases[] = {
        {"stored", kUser, kOtherUser},
        {"empty counts as none", QString(""), kUser},
        {"none stored", QVariant(), kUser},
    };
    for (const Case &c : cases) {
        if (c.stored.isValid())
            prefs->values.insert("userId", c.stored);
        else
            prefs->values.remove("userId");
        backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", c.server}}}}));
        open();
        EXPECT_EQ(screen->userId(), std::optional<QString>(kUser)) << c.name;
        EXPECT_EQ(prefs->values.value("userId"), kUser) << c.name;
        EXPECT_EQ(rowIds(), QStringList{"m1"}) << c.name;
        navigator->pop();
        ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    }

    // Without a stored id and with the lookup failing, the failure shows and nothing loads.
    prefs->values.remove("userId");
    backend->on("GET", "/auth/me", FakeReply::error(500, "BROKEN", "Broken"));
    // The rounds above have already requested pages, so the check compares with this count and not
    // with zero.
    const int before = pageRequests();
    open();
    EXPECT_FALSE(screen->initialLoading());
    EXPECT_EQ(error(), "Nestova is temporarily unavailable. Please try again shortly. (HTTP 500)");
    EXPECT_EQ(pageRequests(), before);
}

} // namespace
} // namespace nestova::test
