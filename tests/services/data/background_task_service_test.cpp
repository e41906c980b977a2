/*
 * Exercises BackgroundTaskService against a fake backend and a store that can be made to fail,
 * checking when a chat message travels through the persisted queue and when it is posted directly.
 * The fake message route echoes the posted JSON with a server id added, so the clientId in the
 * recorded requests ties a post to its task. Breaking the store rules out queueing, while a gate
 * that drops requests keeps tasks from completing. A sync can still be running after a send
 * returns, so tests call settle() before reading what was posted.
 */
#include "app/services/business/accommodation_exception.h"
#include "app/services/data/background_task_service.h"
#include "app/services/data/chat_online_send_exception.h"
#include "app/services/data/unified_sync_service.h"
#include "app/utils/json_text.h"
#include "tests/services/data/outbox_test_fixture.h"

namespace nestova::test {
namespace {

class BackgroundTaskTest : public OutboxTest {
protected:
    void SetUp() override
    {
        // The base must be set up first: the routes below are added to its backend, and the
        // service is built on its api.
        OutboxTest::SetUp();
        // The pattern matches every conversation id, so all chats share one counter: the first
        // accepted message is s1, the next s2, whichever chat it went to.
        backend->onPattern("POST", QRegularExpression("^/social/conversations/[^/]+/messages$"), [this](const RecordedRequest &request) {
            QJsonObject message = request.json().toObject();
            message.insert("id", QStringLiteral("s%1").arg(++serverMessages));
            return FakeReply::json(QJsonObject{{"message", message}}, 201);
        });
        backend->onPattern("POST", QRegularExpression("^/social/conversations/[^/]+/files$"), [](const RecordedRequest &) {
            return FakeReply::json(QJsonObject{{"attachment", QJsonObject{{"id", "att-1"}}}});
        });
        service = std::make_shared<BackgroundTaskService>(api);
    }
    void TearDown() override
    {
        // The sync is stopped while the service and the backend still exist; the base, which
        // provides both backend and store, is torn down last.
        runSync(service->sync()->stopSync());
        service.reset();
        OutboxTest::TearDown();
    }
    void settle()
    {
        // A fatal assertion in a helper returns from the helper only, so after a timeout the
        // calling test is marked failed but runs on.
        ASSERT_TRUE(waitUntil([this] { return !service->sync()->isRunning(); }));
    }
    QStringList sentClientIds()
    {
        QStringList out;
        // Only posts to c1 are listed; a send to another chat has to be checked in some other way.
        for (const RecordedRequest &request : backend->requestsTo("POST", "/social/conversations/c1/messages"))
            out << request.json().toObject().value("clientId").toString();
        return out;
    }
    QStringList queuedIds()
    {
        QStringList out;
        for (const QueuedTask &task : service->queue()->tasksFor(kUser))
            out << task.id();
        return out;
    }

    std::shared_ptr<BackgroundTaskService> service;
    int serverMessages = 0;
};

TEST_F(BackgroundTaskTest, ATextIsQueuedAndSentAtOnceUnderItsTaskId)
{
    const QueuedTask task = runSync(service->sendDMTextMessage("c1", "hello", kUser));
    settle();
    EXPECT_EQ(task.status(), TaskStatus::completed);
    EXPECT_EQ(sentClientIds(), QStringList{task.id()});
    EXPECT_EQ(service->sendsInFlight(), 0);
    EXPECT_EQ(service->cache()->userId(), std::optional<QString>(kUser));
}

TEST_F(BackgroundTaskTest, IdenticalSendsStartedTogetherAreQueuedOnce)
{
    // Dropping the requests keeps the task in the queue, where its id and its blob can be
    // inspected.
    backend->setGate([](const RecordedRequest &) -> std::optional<FakeReply> { return FakeReply::drop(); });
    // Both sends are started before either result is awaited, so the second one meets the first
    // still under way.
    Pending<QueuedTask> first(service->sendDMTextMessage("c1", "same", kUser, QByteArray("pdf"), "a.pdf"));
    Pending<QueuedTask> second(service->sendDMTextMessage("c1", "same", kUser, QByteArray("pdf"), "a.pdf"));
    ASSERT_TRUE(first.get().sameAs(second.get()));
    EXPECT_EQ(queuedIds(), QStringList{first.get().id()});
    EXPECT_TRUE(hasBlob(first.get().blobKey()));

    // Different files make different sends.
    const QueuedTask other = runSync(service->sendDMTextMessage("c1", "same", kUser, QByteArray("png"), "a.pdf"));
    // Chat, text and file name are unchanged and only the bytes differ, "pdf" against "png", so
    // the file's content takes part in deciding whether two sends are the same.
    EXPECT_NE(other.id(), first.get().id());
    EXPECT_EQ(queuedIds().size(), 2);
}

TEST_F(BackgroundTaskTest, WithABrokenOutboxTheMessageIsSentDirectly)
{
    // From here on the store fails at once, so the task cannot be saved and the service has to
    // post the message itself.
    faulty->failAfter(0);
    const QueuedTask task = runSync(service->sendDMTextMessage("c1", "hello", kUser, QByteArray("abc"), "a.txt",
                                                               QJsonObject{{"id", "m0"}, {"body", "question"}}));
    EXPECT_EQ(task.status(), TaskStatus::completed);
    EXPECT_EQ(task.value("persisted"), false);
    // The result is the server's message, and the fake server echoes the posted clientId, which
    // must be the task's id.
    EXPECT_EQ(task.value("result").toObject().value("clientId"), task.id());
    const QJsonObject sent = backend->requestsTo("POST", "/social/conversations/c1/messages").at(0).json().toObject();
    // The whole object is compared, so an extra key would fail. The quoted message is reduced to
    // its id m0, and att-1 comes from the file route, which means the upload has to finish before
    // the message is posted.
    EXPECT_EQ(sent, (QJsonObject{{"body", "hello"}, {"clientId", task.id()}, {"replyToId", "m0"}, {"attachmentId", "att-1"}}));
    EXPECT_EQ(service->sendsInFlight(), 0);
}

TEST_F(BackgroundTaskTest, ARepeatedAttemptAfterAFailedOneKeepsTheClientId)
{
    faulty->failAfter(0);
    // The direct send asks the server who is signed in; an answer other than kUser stops it before
    // anything is posted.
    backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", kOtherUser}}}}));
    try {
        runSync(service->sendDMTextMessage("c1", "hello", kUser));
        ADD_FAILURE() << "the message was sent";
    } catch (const ChatOnlineSendException &e) {
        // The cause travels as an exception pointer and must be rethrown to be examined. A cause
        // of another type would escape both handlers and fail the test.
        try {
            std::rethrow_exception(e.sendError());
        } catch (const AccommodationException &sendError) {
            EXPECT_EQ(sendError.code(), std::optional<QString>("CHAT_ACCOUNT_CHANGED"));
            EXPECT_EQ(sendError.message(), "Your account changed. Reopen the chat before sending.");
        }
        EXPECT_TRUE(e.message().endsWith("Your draft is still here."));
    }
    EXPECT_TRUE(backend->requestsTo("POST", "/social/conversations/c1/messages").isEmpty());
    // The failed send stays counted; this remembered entry is what a repeated attempt can pick up.
    EXPECT_EQ(service->sendsInFlight(), 1);

    // The store works again: the second attempt is queued under the first attempt's id.
    faulty->heal();
    backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", kUser}}}}));
    const QueuedTask task = runSync(service->sendDMTextMessage("c1", "hello", kUser));
    settle();
    EXPECT_EQ(sentClientIds(), QStringList{task.id()});
    // The count falls from 1 to 0: the second attempt took over the remembered entry instead of
    // leaving it behind beside its own.
    EXPECT_EQ(service->sendsInFlight(), 0);
}

TEST_F(BackgroundTaskTest, EditsReactionsAndMomentsAreQueuedAsTheirTasks)
{
    backend->setGate([](const RecordedRequest &) -> std::optional<FakeReply> { return FakeReply::drop(); });
    runSync(service->initialize(kUser));
    const QueuedTask reaction = runSync(service->addDMReaction(kUser, "c1", "m1", std::nullopt));
    // A missing key would be undefined, for which isNull() is false, so a removed reaction must be
    // stored as an explicit JSON null.
    EXPECT_TRUE(reaction.value("emoji").isNull());
    EXPECT_EQ(reaction.type(), TaskType::dmReaction);
    const QueuedTask edit = runSync(service->editDMMessage(kUser, "c1", "m1", "fixed"));
    EXPECT_EQ(edit.value("body"), "fixed");

    const QueuedTask moment = runSync(service->createMoment(
        {QVariantMap{{"bytes", QByteArray("one")}}, QVariantMap{{"bytes", QByteArray("two")}}},
        QJsonObject{{"trackId", "t1"}}, std::nullopt, "Sunny", kUser));
    EXPECT_EQ(moment.conversationId(), "");
    EXPECT_EQ(moment.value("music").toObject().value("trackId"), "t1");
    EXPECT_FALSE(moment.map().contains("musicTrack"));
    const std::optional<QByteArray> blob = runSync(store()->readBytes(moment.blobKey()));
    ASSERT_TRUE(blob);
    // All pictures of a moment share one blob, a JSON array of base64 texts in the given order:
    // "one" becomes b25l and "two" becomes dHdv.
    EXPECT_EQ(parseArray(*blob), std::optional<QJsonArray>(QJsonArray{"b25l", "dHdv"}));
}

TEST_F(BackgroundTaskTest, AnErasedConversationDropsItsSendsInFlight)
{
    faulty->failAfter(0);
    // With the store broken and the requests dropped, neither the queue nor the direct way works,
    // so each attempt leaves one entry in flight.
    backend->setGate([](const RecordedRequest &) -> std::optional<FakeReply> { return FakeReply::drop(); });
    const auto attempt = [&](const QString &chat) {
        return failureText([&] { runSync(service->sendDMTextMessage(chat, "hello", kUser)); });
    };
    EXPECT_TRUE(attempt("c1").endsWith("Your draft is still here."));
    EXPECT_TRUE(attempt("c2").endsWith("Your draft is still here."));
    EXPECT_EQ(service->sendsInFlight(), 2);

    ChatDeletionEvents::applied(kUser, record("message", "m9", {{"conversationId", "c1"}}));
    EXPECT_EQ(service->sendsInFlight(), 2); // another message of the chat
    ChatDeletionEvents::applied(kOtherUser, record("conversation", "c1", {{"conversationId", "c1"}}));
    EXPECT_EQ(service->sendsInFlight(), 2); // another account's chat
    // Only now do the kind, the chat and the account all match, so c1's entry goes and c2's
    // remains.
    ChatDeletionEvents::applied(kUser, record("conversation", "c1", {{"conversationId", "c1"}}));
    EXPECT_EQ(service->sendsInFlight(), 1);

    // The other chat's send goes out on its next attempt.
    faulty->heal();
    backend->setGate(nullptr);
    const QueuedTask task = runSync(service->sendDMTextMessage("c2", "hello", kUser));
    settle();
    EXPECT_EQ(task.status(), TaskStatus::completed);
    EXPECT_EQ(service->sendsInFlight(), 0);
}

} // namespace
} // namespace nestova::test
