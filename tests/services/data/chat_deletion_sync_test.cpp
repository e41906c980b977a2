/*
 * Runs ChatDeletionSync against a fake deletion feed and a fake validation endpoint, and checks
 * what disappears from the cache and the outbox queue. A run reads feed pages starting at the
 * stored cursor, erases what each record names, announces it through ChatDeletionEvents and moves
 * the cursor on. When enough time has passed since the last validation, it then posts the
 * references held locally and erases those the server calls invalid. Cursor and validation time
 * live in the store, which is how one run carries on from another.
 */
#include "app/services/data/chat_deletion_sync.h"
#include "tests/services/data/outbox_test_fixture.h"

namespace nestova::test {
namespace {

class ChatDeletionSyncTest : public OutboxTest {
protected:
    void SetUp() override
    {
        OutboxTest::SetUp();
        runSync(queue->initialize(kUser));
    }

    // One run; its failure's message, or "(no failure)".
    QString run(std::function<bool()> isCurrent = [] { return true; })
    {
        // Each run gets a new sync object, so anything a later run knows about an earlier one must
        // have come through the store, the cache or the queue.
        auto sync = std::make_shared<ChatDeletionSync>(api, cache, queue);
        return failureText([&] { runSync(sync->sync(kUser, isCurrent)); });
    }
    QList<RecordedRequest> feedRequests() { return backend->requestsTo("GET", "/social/deletions"); }
    QList<RecordedRequest> validations() { return backend->requestsTo("POST", "/social/deletions/validate"); }
    // Empty until a run has stored a cursor; the feed is then asked from "0".
    std::optional<QString> cursor() { return raw(ChatDeletionSync::cursorKey(kUser)); }

    static FakeReply page(const QJsonArray &items, const QJsonValue &next, bool hasMore)
    {
        return FakeReply::json(QJsonObject{{"items", items}, {"nextCursor", next}, {"hasMore", hasMore}});
    }
};

TEST_F(ChatDeletionSyncTest, AFeedPageErasesFromOutboxAndCacheBeforeAnnouncingAndMovesTheCursor)
{
    runSync(cache->cacheDMMessages(kUser, "c1", QJsonArray{message("m1"), message("m2", {{"replyToId", "m1"}}), message("m3")}));
    const QueuedTask edit = runSync(queue->enqueue("c1", {{"messageId", "m1"}, {"body", "new"}}, TaskType::dmMessageEdit, kUser));
    const QueuedTask other = runSync(queue->enqueue("c1", {{"messageId", "m3"}, {"emoji", "x"}}, TaskType::dmReaction, kUser));
    const qint64 revision = LocalCacheService::deletionRevision(kUser);

    const QJsonObject erased = record("message", "m1", {{"conversationId", "c1"}});
    backend->onPattern("GET", QRegularExpression("^/social/deletions$"), [&](const RecordedRequest &request) {
        // The first page points to "5" and announces more, so a second request follows; the empty
        // page with "7" ends the loop.
        if (request.queryValue("after") == "0")
            return page(QJsonArray{erased}, "5", true);
        return page(QJsonArray(), "7", false);
    });
    // What listeners see when the deletion is announced.
    QStringList seenAtAnnouncement;
    QObject::connect(&ChatDeletionEvents::changes(), &DeletionRecordNotifier::changed, [&] {
        // The cache and the queue are read inside the notification itself. Had the announcement
        // come before the erasure, m1 or the queued edit would still show up here.
        seenAtAnnouncement = idsOf(runSync(cache->getCachedDMMessages(kUser, "c1")));
        seenAtAnnouncement << (queue->contains(edit) ? "edit queued" : "edit gone");
    });

    EXPECT_EQ(run(), "(no failure)");

    ASSERT_EQ(feedRequests().size(), 2);
    EXPECT_EQ(feedRequests().at(0).queryValue("after"), "0");
    EXPECT_EQ(feedRequests().at(1).queryValue("after"), "5");
    EXPECT_EQ(seenAtAnnouncement, (QStringList{"m2", "m3", "edit gone"}));
    const QJsonArray cached = runSync(cache->getCachedDMMessages(kUser, "c1"));
    EXPECT_EQ(idsOf(cached), (QStringList{"m2", "m3"}));
    // The reply m2 survives the loss of the message it quotes, but its quote is cut down to the id
    // and a deleted mark, so no erased text stays behind in it.
    EXPECT_EQ(cached.at(0).toObject().value("replyTo").toObject(), (QJsonObject{{"id", "m1"}, {"deleted", true}}));
    EXPECT_GT(LocalCacheService::deletionRevision(kUser), revision);
    EXPECT_TRUE(edit.isDeleted());
    // The reaction belongs to m3, so erasing m1 must not touch it although both tasks are in the
    // same chat.
    EXPECT_TRUE(queue->contains(other));
    ASSERT_TRUE(ChatDeletionEvents::changes().value());
    EXPECT_EQ(ChatDeletionEvents::changes().value()->value("targetId"), "m1");
    EXPECT_EQ(ChatDeletionEvents::changes().value()->value("userId"), kUser);
    EXPECT_EQ(cursor(), "7");

    // The next run asks from the stored cursor.
    backend->clearRequests();
    EXPECT_EQ(run(), "(no failure)");
    ASSERT_EQ(feedRequests().size(), 1);
    EXPECT_EQ(feedRequests().at(0).queryValue("after"), "7");
}

TEST_F(ChatDeletionSyncTest, ABrokenPageEndsTheRunAndLeavesTheCursor)
{
    // One unusable page, with the error it must raise and the messages that must outlast it.
    struct Case {
        const char *name;
        QJsonArray items;
        QJsonValue next;
        bool hasMore;
        QString failure;
        QStringList left; // cached messages of c1 afterwards
    };
    // Records are applied one after another, not as a whole page. In the second case m1 is already
    // erased when the cursor, still "3", is refused; in the third, m2 stands behind the refused
    // attachment record and is never reached.
    const QList<Case> cases{
        {"target without text", QJsonArray{QJsonObject{{"kind", "conversation"}, {"targetId", 5}}}, "9", false,
         "Invalid deletion record", {"m1", "m2"}},
        {"cursor stands still", QJsonArray{record("message", "m1", {{"conversationId", "c1"}})}, "3", true,
         "Deletion cursor did not advance", {"m2"}},
        {"attachment in the feed",
         QJsonArray{record("message", "m1", {{"conversationId", "c1"}}), record("attachment", "a1", {{"conversationId", "c1"}}),
                    record("message", "m2", {{"conversationId", "c1"}})},
         "9", false, "Invalid deletion record", {"m2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        runSync(store()->write(ChatDeletionSync::cursorKey(kUser), "3"));
        runSync(cache->cacheDMMessages(kUser, "c1", QJsonArray{message("m1"), message("m2")}));
        // Every request gets this same page, so without the check for an advancing cursor the
        // second case would ask for it endlessly.
        backend->on("GET", "/social/deletions", page(c.items, c.next, c.hasMore));
        EXPECT_EQ(run(), c.failure);
        // The cursor stays at "3" even where a record was already applied, so the next run reads
        // the same page again.
        EXPECT_EQ(cursor(), "3");
        EXPECT_EQ(idsOf(runSync(cache->getCachedDMMessages(kUser, "c1"))), c.left);
        // A failure in the feed ends the run before the validation step.
        EXPECT_TRUE(validations().isEmpty());
    }
}

TEST_F(ChatDeletionSyncTest, ARunThatIsNoLongerCurrentAppliesNothingOfThePage)
{
    runSync(cache->cacheDMMessages(kUser, "c1", QJsonArray{message("m1")}));
    backend->on("GET", "/social/deletions", page(QJsonArray{record("message", "m1", {{"conversationId", "c1"}})}, "4", false));
    bool current = true;
    // The gate runs as the request comes in; returning no reply of its own lets the prepared page
    // through. The run therefore receives a valid page but finds itself outdated before applying
    // it.
    backend->setGate([&](const RecordedRequest &) -> std::optional<FakeReply> {
        current = false; // signed out while the request was under way
        return std::nullopt;
    });
    EXPECT_EQ(run([&] { return current; }), "(no failure)");
    EXPECT_EQ(idsOf(runSync(cache->getCachedDMMessages(kUser, "c1"))), QStringList{"m1"});
    EXPECT_EQ(cursor(), std::nullopt);
    EXPECT_FALSE(ChatDeletionEvents::changes().value());
}

TEST_F(ChatDeletionSyncTest, ValidationRunsEveryFiveMinutesInChunksOfAHundred)
{
    QJsonArray chats;
    // 248 cached chats plus h1 and c-new from the queue make 250 references, which are sent as
    // 100, 100 and 50.
    for (int i = 0; i < 248; ++i)
        chats.append(chat(QStringLiteral("c%1").arg(i)));
    runSync(cache->cacheDMConversations(kUser, chats));
    // A pin of a channel that is not cached adds the channel; a moment adds nothing; a task of
    // a cached chat adds nothing new.
    runSync(queue->enqueue("h1", {{"pinned", true}}, TaskType::channelPin, kUser));
    runSync(queue->enqueue("", {{"text", "x"}}, TaskType::forumMoment, kUser, QByteArray("[]")));
    runSync(queue->enqueue("c0", {{"messageId", "m"}, {"emoji", "x"}}, TaskType::dmReaction, kUser));
    runSync(queue->enqueue("c-new", {{"body", "x"}}, TaskType::dmTextMessage, kUser));

    EXPECT_EQ(run(), "(no failure)");
    ASSERT_EQ(validations().size(), 3);
    QList<int> sizes;
    QJsonArray sent;
    for (const RecordedRequest &request : validations()) {
        const QJsonArray items = request.json().toObject().value("items").toArray();
        sizes << int(items.size());
        for (const auto &item : items)
            sent.append(item);
    }
    EXPECT_EQ(sizes, (QList<int>{100, 100, 50}));
    // The cached chats fill positions 0 to 247, so the references found only in the queue come
    // after them. Their kind follows from the task's type: a channel pin gives a channel, a direct
    // message a conversation.
    EXPECT_EQ(sent.at(248), (QJsonObject{{"kind", "channel"}, {"targetId", "h1"}}));
    EXPECT_EQ(sent.at(249), (QJsonObject{{"kind", "conversation"}, {"targetId", "c-new"}}));
    EXPECT_EQ(raw(ChatDeletionSync::validationKey(kUser)), "2026-01-01T00:00:00.000Z");

    backend->clearRequests();
    // At 299 seconds validation is not yet due, and that run must leave the stored time alone. One
    // second later exactly 300 have passed, which is enough.
    clock->advance(std::chrono::seconds(299));
    EXPECT_EQ(run(), "(no failure)");
    EXPECT_TRUE(validations().isEmpty());
    clock->advance(std::chrono::seconds(1));
    EXPECT_EQ(run(), "(no failure)");
    EXPECT_EQ(validations().size(), 3);
}

TEST_F(ChatDeletionSyncTest, InvalidReferencesAreErasedAndForeignOnesEndTheRun)
{
    runSync(cache->cacheDMConversations(kUser, QJsonArray{chat("c1"), chat("c2")}));
    runSync(cache->cacheAttachment(kUser, "c1", "a1", "bytes"));
    // The server may only name references that were sent to it; here both the chat c2 and the
    // attachment a1 of c1 were.
    backend->on("POST", "/social/deletions/validate",
                FakeReply::json(QJsonObject{{"invalid", QJsonArray{record("conversation", "c2"),
                                                                   record("attachment", "a1", {{"conversationId", "c1"}})}}}));
    EXPECT_EQ(run(), "(no failure)");
    EXPECT_EQ(idsOf(runSync(cache->getCachedDMConversations(kUser))), QStringList{"c1"});
    EXPECT_FALSE(runSync(store()->readBytes("attachment/" + kUser + "/c1/a1")).has_value());

    // An attachment named for another conversation than the one sent.
    clock->advance(std::chrono::seconds(300));
    // After 300 seconds validation is due again; without the advance this run would send nothing
    // and the bad answer would never be read.
    runSync(cache->cacheAttachment(kUser, "c1", "a2", "bytes"));
    backend->on("POST", "/social/deletions/validate",
                FakeReply::json(QJsonObject{{"invalid", QJsonArray{record("attachment", "a2", {{"conversationId", "c9"}})}}}));
    EXPECT_EQ(run(), "Unexpected cache validation result");
    EXPECT_TRUE(runSync(store()->readBytes("attachment/" + kUser + "/c1/a2")).has_value());
    // The stored time is still that of the first run, although the clock has moved on, so a
    // refused answer does not count as a validation and the next run tries again.
    EXPECT_EQ(raw(ChatDeletionSync::validationKey(kUser)), "2026-01-01T00:00:00.000Z");
}

} // namespace
} // namespace nestova::test
