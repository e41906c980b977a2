/*
 * Follows messages from the composer through the outbox into the rows of the conversation page,
 * and checks that each one shows once and in the right state. Holding the sync at its account
 * check keeps tasks queued for as long as a test needs; releasing it lets them be posted to the
 * fake backend. The store under the outbox can also be held or made to fail, which brings out
 * overlapping merges and the direct way of sending.
 */
#include "app/services/data/offline_queue_service.h"
#include "tests/screens/chat/conversation_fixture.h"

namespace nestova::test {
namespace {

TEST_F(ConversationTest, AnOutboxRowFollowsItsTaskUntilTheServerRowReplacesItOnce)
{
    pages.insert("", messagesPage({chatMessage("m1", 1)}));
    open();
    // The sync pass waits at its account check: the message stays queued.
    holdSync(true);
    // The spaces around the text are trimmed on sending: the row below has the body "hello".
    screen->setComposerText("  hello  ");
    runSync(screen->send());
    ASSERT_EQ(queued().size(), 1);
    const QueuedTask task = queued().at(0);
    // Until the server has named the message, its row id is "local-" followed by the task's id.
    EXPECT_EQ(rowIds(), (QStringList{"m1", "local-" + task.id()}));
    EXPECT_EQ(states().last(), "queued");
    const MessageRow local = screen->messages().last();
    EXPECT_EQ(local->value("clientId"), task.id());
    EXPECT_EQ(local->value("taskId"), task.id());
    EXPECT_EQ(local->value("body"), "hello");
    EXPECT_EQ(local->value("senderId"), kUser);
    EXPECT_EQ(screen->composerText(), "");

    // The server refuses it for good while the row shows "sending".
    backend->on("POST", "/social/conversations/c1/messages", FakeReply::error(400, "REFUSED", "Not allowed here").held());
    // Only the account check is let go here. The reply to the post is held anew, which keeps the
    // row at "sending" long enough to be seen.
    holdSync(false);
    ASSERT_TRUE(waitUntil([&] { return !states().isEmpty() && states().last() == "sending"; }))
        << states().join(',').toStdString();
    // The row may say "sending" before the request has arrived. Releasing earlier could miss the
    // reply and leave it held.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return states().last() == "failed"; }));
    EXPECT_FALSE(screen->messages().last()->value("sendError").toString().isEmpty());

    // Retried, it is sent; its result replaces the local row, and a page with it adds nothing.
    backend->onPattern("POST", QRegularExpression("^/social/conversations/c1/messages$"), [this](const RecordedRequest &request) {
        // Starting from the request's own fields sends back what the app put in, which is how the
        // row can still be matched with its task.
        QJsonObject message = request.json().toObject();
        message.insert("id", "s1");
        message.insert("senderId", kUser);
        message.insert("createdAt", "2026-01-01T11:00:00Z");
        message.insert("message_sequence", 2);
        return FakeReply::json(QJsonObject{{"message", message}}, 201);
    });
    runSync(tasks->queue()->retry(task));
    tasks->sync()->triggerSyncAfterQueue();
    ASSERT_TRUE(waitUntil([&] { return rowIds().contains("s1"); }));
    settleLoad();
    EXPECT_EQ(rowIds(), (QStringList{"m1", "s1"}));
    EXPECT_EQ(screen->messages().last()->value("clientId"), task.id());

    QJsonObject fromPage = chatMessage("s1", 2, kUser, "hello");
    fromPage.insert("clientId", task.id());
    // The delivered mark of 2 reaches the message's sequence of 2, and no read mark is given, so
    // the state becomes "delivered" and not "read".
    pages.insert("", messagesPage({chatMessage("m1", 1), fromPage}, {{"receipts", QJsonObject{{"last_delivered_sequence", 2}}}}));
    runSync(screen->load());
    // The page and the outbox both know this message by now, yet it has one row.
    EXPECT_EQ(rowIds(), (QStringList{"m1", "s1"}));
    EXPECT_EQ(states().last(), "delivered");
}

TEST_F(ConversationTest, TasksOfOtherChatsOtherKindsOrMarkedDeletedAddNoRow)
{
    pages.insert("", messagesPage({chatMessage("m1", 1)}));
    open();
    holdSync(true);
    // One task for another chat, then an edit and a reaction, which belong to this chat but are
    // not messages of their own.
    runSync(tasks->sendDMTextMessage("c2", "elsewhere", kUser));
    runSync(tasks->editDMMessage(kUser, "c1", "m1", "edited"));
    runSync(tasks->addDMReaction(kUser, "c1", "m1", QStringLiteral("👍")));
    // Right in chat and kind, so only the deleted mark can keep this one out.
    const QueuedTask dropped = runSync(tasks->sendDMTextMessage("c1", "dropped", kUser));
    runSync(tasks->queue()->update(dropped, QJsonObject{{"deleted", true}}));
    runSync(screen->mergeOutbox());
    EXPECT_EQ(rowIds(), QStringList{"m1"});
}

TEST_F(ConversationTest, AnOvertakenOutboxMergeIsDropped)
{
    pages.insert("", messagesPage({chatMessage("m1", 1)}));
    open();
    holdSync(true);
    QueuedTask task = runSync(tasks->sendDMTextMessage("c1", "photo", kUser));
    runSync(screen->mergeOutbox());
    ASSERT_EQ(rowIds(), (QStringList{"m1", "local-" + task.id()}));

    // As a file task the first merge waits for its attachment; meanwhile the task is dropped
    // and a second merge runs to the end. The first one's late rows must not land.
    task.merge(QJsonObject{{"type", "dmFileUpload"}});
    faulty->hold();
    Pending<void> first(screen->mergeOutbox());
    // The first merge must really be waiting at the held store, or the two would not overlap.
    ASSERT_FALSE(first.isDone());
    // The handle shares its record with the queue, so the second merge sees the mark at once
    // although the store is held.
    task.merge(QJsonObject{{"deleted", true}});
    runSync(screen->mergeOutbox());
    EXPECT_EQ(rowIds(), QStringList{"m1"});
    faulty->open();
    // Runs the first merge to its end. It began before the task was marked deleted, so its rows
    // are out of date by now.
    first.get();
    EXPECT_EQ(rowIds(), QStringList{"m1"});
}

TEST_F(ConversationTest, WithABrokenOutboxTheDirectlyPostedMessageShowsSentAtOnce)
{
    // The account store fails from the start: the outbox never opens.
    faulty->failAfter(0);
    pages.insert("", messagesPage({chatMessage("m1", 1)}));
    open();
    screen->setComposerText("hello");
    runSync(screen->send());
    faulty->heal();
    EXPECT_EQ(error(), "(none)") << error().toStdString();
    // The id comes from the fixture's counter of posted messages. There is no "local-" row beside
    // it, as no task was ever queued.
    ASSERT_EQ(rowIds(), (QStringList{"m1", "s1"}));
    EXPECT_EQ(states().last(), "sent");
    EXPECT_EQ(backend->requestsTo("POST", "/social/conversations/c1/messages").at(0).json().toObject().value("body"), "hello");
    EXPECT_EQ(screen->composerText(), "");
}

TEST_F(ConversationTest, ResultsOfDeletedMessagesAreMarkedDeletedAndStayOut)
{
    pages.insert("", messagesPage({chatMessage("m1", 1)}));
    open();
    screen->setComposerText("to be deleted");
    runSync(screen->send());
    ASSERT_TRUE(waitUntil([&] { return rowIds().contains("s1"); }));
    settleLoad();
    // The server now leaves the message out of the page and names it as deleted.
    pages.insert("", messagesPage({chatMessage("m1", 1)}, {{"deletedIds", QJsonArray{"s1"}}}));
    runSync(screen->load());
    EXPECT_EQ(rowIds(), QStringList{"m1"});
    // The task may have left the queue already. One that remains must be marked deleted or hold
    // the result of another message, or a later merge could bring the row back.
    for (const QueuedTask &task : queued())
        EXPECT_TRUE(task.isDeleted() || task.value("result").toObject().value("id") != "s1");
}

} // namespace
} // namespace nestova::test
