/*
 * Drives UnifiedSyncService with a real outbox and cache against a fake server, a fake network
 * state and a clock that moves only when told. A task enters through the queue, a pass sends it,
 * and its outcome is written back to the outbox, for messages together with the cached
 * conversation. The tests steer this from three places: the refuse hook changes the server's
 * answer to a message, the gate cuts the connection, and the vault's commit hook watches or breaks
 * the writes. Timer passes run when a test advances the clock by the scheduled delay.
 */
#include "app/services/data/unified_sync_service.h"
#include "app/services/data/cache_records.h"
#include "engine/app_lifecycle.h"
#include "tests/services/data/outbox_test_fixture.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

class UnifiedSyncTest : public OutboxTest {
protected:
    void SetUp() override
    {
        OutboxTest::SetUp();
        connectivity = std::make_shared<FakeConnectivity>();
        PluginRegistry::instance().provide<Connectivity>(connectivity);
        // Built on the api, cache and queue of the base fixture, so it has to follow the base
        // set-up.
        sync = std::make_shared<UnifiedSyncService>(api, cache, queue);
        // The server: messages get ids in order and keep their client id; uploads get ids too.
        backend->onPattern("POST", QRegularExpression("^/social/conversations/([^/]+)/messages$"),
                           [this](const RecordedRequest &request) {
                               // The hook is asked first and may decline with nullopt. A message
                               // it answers gets no number, so ids such as s1 count only messages
                               // the normal path accepted.
                               if (refuse)
                                   if (auto reply = refuse(request))
                                       return *reply;
                               QJsonObject message = request.json().toObject();
                               message.insert("id", QStringLiteral("s%1").arg(++serverMessages));
                               // Splitting "/social/conversations/c1/messages" at the slashes
                               // gives an empty part first, so part 3 is the chat id, here c1.
                               message.insert("conversationId", request.path.section('/', 3, 3));
                               return FakeReply::json(QJsonObject{{"message", message}}, 201);
                           });
        // Uploads do not ask the refuse hook. A test can therefore let the file through and fail
        // the message that follows it.
        backend->onPattern("POST", QRegularExpression("^/social/conversations/[^/]+/files$"), [this](const RecordedRequest &) {
            return FakeReply::json(QJsonObject{{"attachment", QJsonObject{{"id", QStringLiteral("att-%1").arg(++uploads)}}}});
        });
        backend->onPattern("PUT", QRegularExpression("^/social/conversations/[^/]+/messages/[^/]+/reaction$"),
                           [](const RecordedRequest &) { return FakeReply::json(QJsonObject{}); });
        backend->onPattern("PATCH", QRegularExpression("^/social/conversations/[^/]+/messages/[^/]+$"),
                           [](const RecordedRequest &) { return FakeReply::json(QJsonObject{}); });
        runSync(queue->initialize(kUser));
    }
    void TearDown() override
    {
        // The sync stops and goes before the base tears down the queue, cache and server it works
        // with.
        runSync(sync->stopSync());
        sync.reset();
        OutboxTest::TearDown();
    }

    void goOffline()
    {
        // The gate answers in place of the routes above, so identity checks and deletion requests
        // fail as well as messages.
        backend->setGate([](const RecordedRequest &) -> std::optional<FakeReply> { return FakeReply::drop(); });
    }
    void goOnline() { backend->setGate(nullptr); }
    // Waits for the pass in progress, if any, to end.
    void settle() { ASSERT_TRUE(waitUntil([this] { return !sync->isRunning(); })); }
    // The timer's next pass: advances the clock to it and waits for the pass.
    void nextPass()
    {
        const auto delay = sync->scheduledDelay();
        // A fatal check in a helper leaves only the helper, not the test that called it. There is
        // no delay once the sync has stopped.
        ASSERT_TRUE(delay.has_value());
        // Moves by exactly the scheduled delay. settle waits for a running pass, so the pass must
        // have begun by the time advance returns.
        clock->advance(*delay);
        settle();
    }
    QueuedTask text(const QString &body, const QString &chat = "c1") { return enqueueText(chat, body); }
    // Requests that change something on the server, as "METHOD path".
    QStringList writes()
    {
        QStringList out;
        // Reads and the deletion sync belong to every ordinary pass and would hide what the replay
        // itself changed.
        for (const RecordedRequest &request : backend->requests())
            if (request.method != "GET" && !request.path.startsWith("/social/deletions"))
                out << QString::fromLatin1(request.method) + " " + request.path;
        return out;
    }
    QStringList sentClientIds()
    {
        // Lists attempts, not successes: a refused message counts, and one sent twice appears
        // twice. Messages to other chats are left out.
        QStringList out;
        for (const RecordedRequest &request : backend->requestsTo("POST", "/social/conversations/c1/messages"))
            out << request.json().toObject().value("clientId").toString();
        return out;
    }

    std::shared_ptr<FakeConnectivity> connectivity;
    std::shared_ptr<UnifiedSyncService> sync;
    // Empty unless a test sets it, and then messages get the normal answer.
    std::function<std::optional<FakeReply>(const RecordedRequest &)> refuse;
    int serverMessages = 0;
    int uploads = 0;
};

TEST_F(UnifiedSyncTest, TasksQueuedOfflineReachTheServerInOrderOnceTheNetworkReturns)
{
    // An optimistic copy of the text, as the conversation shows it until the server confirms it.
    const QueuedTask hello = text("hello");
    // The optimistic entry has a client id but no server id yet; m0 is an ordinary confirmed
    // message.
    runSync(cache->cacheDMMessages(kUser, "c1", QJsonArray{message("m0"), QJsonObject{{"clientId", hello.id()}, {"body", "hello"}}}));
    // The bytes are handed over apart from the payload and are kept under the task's blob key
    // until the file is sent.
    const QueuedTask file = runSync(queue->enqueue("c1", {{"body", ""}, {"fileName", "notes.txt"}}, TaskType::dmFileUpload,
                                                   kUser, QByteArray("file-bytes")));
    const QueuedTask reaction = runSync(queue->enqueue("c1", {{"messageId", "m0"}, {"emoji", "👍"}}, TaskType::dmReaction, kUser));

    goOffline();
    runSync(sync->startSync(kUser));
    settle();
    // Each pass that cannot reach the server backs off further, up to two minutes.
    QList<qint64> delays{sync->scheduledDelay().value_or(0ms).count()};
    for (int i = 0; i < 6; ++i) {
        nextPass();
        delays << sync->scheduledDelay().value_or(0ms).count();
    }
    // The first value follows the pass that startSync made, which already counts as one failure: 5
    // seconds doubled is 10. The fifth failure would give 160 seconds and is held at 120.
    EXPECT_EQ(delays, (QList<qint64>{10'000, 20'000, 40'000, 80'000, 120'000, 120'000, 120'000}));
    for (const QueuedTask &task : {hello, file, reaction}) {
        EXPECT_EQ(task.status(), TaskStatus::pending);
        // Seven passes without a connection cost the tasks no retry. The count rises when a task
        // itself was tried and failed.
        EXPECT_EQ(task.value("retryCount"), 0);
    }

    goOnline();
    // Losing the network starts no pass; the change to a usable kind does, without waiting for the
    // two-minute timer.
    connectivity->setKinds({"none"});
    EXPECT_FALSE(sync->isRunning());
    connectivity->setKinds({"wifi"});
    EXPECT_TRUE(sync->isRunning());
    settle();

    // Three tasks make four requests, because a file is an upload followed by a message that names
    // the attachment.
    EXPECT_EQ(writes(), (QStringList{"POST /social/conversations/c1/messages", "POST /social/conversations/c1/files",
                                     "POST /social/conversations/c1/messages",
                                     "PUT /social/conversations/c1/messages/m0/reaction"}));
    EXPECT_EQ(sentClientIds(), (QStringList{hello.id(), file.id()}));
    const auto messages = backend->requestsTo("POST", "/social/conversations/c1/messages");
    EXPECT_EQ(messages.at(1).json().toObject().value("attachmentId"), "att-1");
    // The data field is the Base64 form of "file-bytes".
    EXPECT_EQ(backend->requestsTo("POST", "/social/conversations/c1/files").at(0).json().toObject(),
              (QJsonObject{{"name", "notes.txt"}, {"data", "ZmlsZS1ieXRlcw=="}}));
    EXPECT_EQ(backend->requests().last().json().toObject(), (QJsonObject{{"emoji", "👍"}}));
    for (const QueuedTask &task : {hello, file, reaction})
        EXPECT_EQ(task.status(), TaskStatus::completed);
    EXPECT_EQ(hello.value("result").toObject().value("clientId"), hello.id());
    // Once the file is sent, its bytes leave the outbox and remain under the attachment id that
    // the server gave.
    EXPECT_FALSE(hasBlob(file.blobKey()));
    EXPECT_EQ(runSync(store()->readBytes("attachment/" + kUser + "/c1/att-1")), QByteArray("file-bytes"));

    // The confirmed messages replace the optimistic copy under their client ids.
    const QJsonArray cached = runSync(cache->getCachedDMMessages(kUser, "c1"));
    // The text became s1 and the file's message s2. Had the optimistic copy stayed, there would be
    // a fourth entry.
    EXPECT_EQ(idsOf(cached), (QStringList{"m0", "s1", "s2"}));
    EXPECT_EQ(cached.at(1).toObject().value("clientId"), hello.id());
    EXPECT_EQ(cached.at(2).toObject().value("clientId"), file.id());

    EXPECT_EQ(sync->failures(), 0);
    // A pass that succeeds resets the count and returns to the regular interval of 30 seconds.
    EXPECT_EQ(sync->scheduledDelay(), std::optional<std::chrono::milliseconds>(30s));
}

// The outcomes of texts sent one after another are folded into one write of the outbox: each
// task is written once with its outcome, a fold ends when its first text has waited the fold
// window (or with the sweep), and a task of another kind is written only after the texts sent
// before it.
TEST_F(UnifiedSyncTest, ReplayedTextsAreWrittenOnceWithTheirOutcomesInFolds)
{
    struct Case {
        const char *name;
        bool editSecond;       // the second task is an edit of a message
        QString windowPassesAt; // the server answers this body once the fold window has passed
        // The distinct outbox states expected in the vault, in order, starting with the one before
        // the sync.
        QStringList states;
    };
    const QList<Case> cases{
        {"one sweep", false, QString(), {"pending,pending,pending", "completed+result,completed+result,completed+result"}},
        {"the window passes",
         false,
         "two",
         {"pending,pending,pending", "completed+result,completed+result,pending",
          "completed+result,completed+result,completed+result"}},
        {"an edit between",
         true,
         QString(),
         {"pending,pending,pending", "completed+result,inProgress,pending", "completed+result,completed,pending",
          "completed+result,completed,completed+result"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        runSync(sync->stopSync());
        // A new service brings no schedule or failure count from the case before; the outbox, in
        // contrast, is shared by all cases.
        sync = std::make_shared<UnifiedSyncService>(api, cache, queue);
        // Completed tasks stay in the outbox, so those of earlier cases have to be filtered out by
        // id.
        const QStringList before = storedIds();
        // This hook never refuses. In the second case it moves the clock while "two" is being
        // answered, so the window is over when that outcome arrives: "one" and "two" are written
        // together, and "three" goes into a write of its own.
        refuse = [this, c](const RecordedRequest &request) -> std::optional<FakeReply> {
            if (!c.windowPassesAt.isEmpty() && request.json().toObject().value("body") == c.windowPassesAt)
                clock->advance(UnifiedSyncService::kFoldWindow);
            return std::nullopt;
        };
        text("one");
        if (c.editSecond)
            runSync(queue->enqueue("c1", {{"messageId", "m0"}, {"body", "edited"}}, TaskType::dmMessageEdit, kUser));
        else
            text("two");
        text("three");
        // Every outbox record the vault seals, each one once (most commits carry it unchanged),
        // without the tasks of earlier cases.
        const auto summary = [&before](const QString &record) {
            QStringList tasks;
            for (const auto &entry : QJsonDocument::fromJson(record.toUtf8()).array()) {
                const QJsonObject task = entry.toObject();
                if (before.contains(task.value("id").toString()))
                    continue;
                // The suffix shows that the server's message was stored with the status. An edit
                // is answered with an empty object and so shows plain "completed".
                tasks << task.value("status").toString() +
                             (task.value("result").toObject().value("clientId") == task.value("id") ? "+result" : "");
            }
            return tasks.join(',');
        };
        // Starts from the state already stored, so a commit that leaves the tasks unchanged adds
        // nothing.
        QStringList states{summary(raw("offline_tasks").value_or(QString()))};
        // In the edit case this sees "one" completed in the same state in which the edit is first
        // inProgress, which proves that the earlier text was written no later than the edit began.
        vault->onCommit = [&states, &summary](const QJsonObject &state) {
            const QString record = summary(state.value(QLatin1String(AccountDmStore::kRecordKey))
                                               .toObject()
                                               .value("values")
                                               .toObject()
                                               .value("offline_tasks")
                                               .toString());
            if (states.last() != record)
                states << record;
        };
        runSync(sync->startSync(kUser));
        settle();
        // The hook refers to variables of this round, so it must be gone before they are.
        vault->onCommit = nullptr;
        EXPECT_EQ(states, c.states);
    }
}

// What each commit of the account's state holds: the statuses of the stored tasks, and the
// bodies of the cached messages of c1.
QString commitSummary(const QJsonObject &state)
{
    // The state is nested: the record holds the values, and each value read here is JSON kept as
    // text, which has to be parsed again. Missing parts come out as empty lists.
    const QJsonObject values =
        state.value(QLatin1String(AccountDmStore::kRecordKey)).toObject().value("values").toObject();
    QStringList statuses;
    for (const auto &task : QJsonDocument::fromJson(values.value("offline_tasks").toString().toUtf8()).array())
        statuses << task.toObject().value("status").toString();
    QStringList bodies;
    const QString messages = values.value(cache_records::messagesKey(kUser, "c1")).toString();
    for (const auto &message : QJsonDocument::fromJson(messages.toUtf8()).array())
        bodies << message.toObject().value("body").toString();
    // Two waiting tasks and no cached message give "pending,pending | "; the part after the bar
    // fills up as messages are cached.
    return statuses.join(',') + " | " + bodies.join(',');
}

// Sent texts are sealed in one commit with their places in the cached conversation: no stored
// state holds one without the other, and the replay changes them once.
TEST_F(UnifiedSyncTest, EachSentTextIsCommittedOnceTogetherWithTheCachedConversation)
{
    text("one");
    text("two");
    // The commits that change the tasks or the conversation (the deletion sync commits too).
    QStringList commits{"pending,pending | "};
    vault->onCommit = [&commits](const QJsonObject &state) {
        if (commitSummary(state) != commits.last())
            commits << commitSummary(state);
    };
    runSync(sync->startSync(kUser));
    settle();
    vault->onCommit = nullptr;
    // Just one change is allowed. A state such as "completed,pending | one", or completed tasks
    // beside an empty conversation, would add an entry and fail.
    EXPECT_EQ(commits, (QStringList{"pending,pending | ", "completed,completed | one,two"}));
}

// When that commit fails, the text is not completed: it waits for the next pass, which sends it
// again under its client id, and the conversation then holds it once.
TEST_F(UnifiedSyncTest, ASentTextWhoseCommitFailsIsSentAgainUnderItsClientId)
{
    const QueuedTask one = text("one");
    bool failed = false;
    vault->onCommit = [&failed](const QJsonObject &state) {
        // Picks the first commit that carries the outcome and lets the others through. Throwing
        // here stands for a disk that fails after the server has already accepted the text.
        if (!failed && commitSummary(state).startsWith("completed")) {
            failed = true;
            throw DatabaseException(DatabaseException::Reason::Other, QStringLiteral("disk I/O error"));
        }
    };
    runSync(sync->startSync(kUser));
    settle();
    ASSERT_TRUE(failed);
    EXPECT_EQ(one.status(), TaskStatus::pending);
    // Unlike a lost connection, a failed commit costs the task a retry.
    EXPECT_EQ(one.value("retryCount"), 1);
    ASSERT_EQ(storedTasks().size(), 1);
    EXPECT_EQ(storedTasks().at(0).toObject().value("status"), "pending");
    // Nothing was cached for c1 before, so the absent value shows that the failed commit left no
    // message behind.
    EXPECT_EQ(raw(cache_records::messagesKey(kUser, "c1")), std::nullopt);
    EXPECT_EQ(sync->scheduledDelay(), std::optional<std::chrono::milliseconds>(10s));

    nextPass();
    // Both sends carry the same client id, although the fake server numbers them s1 and s2.
    EXPECT_EQ(sentClientIds(), (QStringList{one.id(), one.id()}));
    EXPECT_EQ(one.status(), TaskStatus::completed);
    EXPECT_EQ(storedTasks().at(0).toObject().value("status"), "completed");
    const QJsonArray cached =
        QJsonDocument::fromJson(raw(cache_records::messagesKey(kUser, "c1")).value_or(QString()).toUtf8()).array();
    // The cache must end with one entry, not one for each send.
    ASSERT_EQ(cached.size(), 1);
    EXPECT_EQ(cached.at(0).toObject().value("clientId"), one.id());
}

// When the commit of a fold fails, every text of it waits for the next pass (in memory too,
// however the saves of their marks fare), and is then sent again under its own client id.
TEST_F(UnifiedSyncTest, TextsOfAFoldWhoseCommitFailsAreAllSentAgain)
{
    const QueuedTask one = text("one");
    // In another chat, so that the one fold covers two conversations.
    const QueuedTask two = text("two", "c2");
    int failing = 0;
    vault->onCommit = [&failing](const QJsonObject &state) {
        const QJsonObject values =
            state.value(QLatin1String(AccountDmStore::kRecordKey)).toObject().value("values").toObject();
        // The fold's commit, and the commit of the marks after it.
        if (failing < 2 && !values.value("offline_tasks").toString().contains(R"("status":"pending")")) {
            ++failing;
            throw DatabaseException(DatabaseException::Reason::Other, QStringLiteral("disk I/O error"));
        }
        // The marks that follow put the texts back to pending with a retry count of 1, and that
        // save fails as well. What the checks below read from the tasks can therefore come only
        // from memory.
        if (failing == 1 && values.value("offline_tasks").toString().contains(R"("retryCount":1)")) {
            ++failing;
            throw DatabaseException(DatabaseException::Reason::Other, QStringLiteral("disk I/O error"));
        }
    };
    runSync(sync->startSync(kUser));
    settle();
    vault->onCommit = nullptr;
    ASSERT_EQ(failing, 2);
    for (const QueuedTask &task : {one, two}) {
        EXPECT_EQ(task.status(), TaskStatus::pending);
        EXPECT_EQ(task.value("retryCount"), 1);
        // The task keeps a general description; the text of the thrown error does not appear in
        // it.
        EXPECT_EQ(task.value("error"), "SqliteException: the local chat database operation failed");
    }

    nextPass();
    // This helper looks at c1 alone, so "one" appears twice and "two" not at all; the second chat
    // is checked through its cached message.
    EXPECT_EQ(sentClientIds(), (QStringList{one.id(), one.id()}));
    for (const auto &[task, chat] : {std::pair{one, "c1"}, std::pair{two, "c2"}}) {
        EXPECT_EQ(task.status(), TaskStatus::completed);
        const QJsonArray cached =
            QJsonDocument::fromJson(raw(cache_records::messagesKey(kUser, chat)).value_or(QString()).toUtf8()).array();
        ASSERT_EQ(cached.size(), 1);
        EXPECT_EQ(cached.at(0).toObject().value("clientId"), task.id());
    }
    EXPECT_EQ(storedTasks().at(0).toObject().value("status"), "completed");
    EXPECT_EQ(storedTasks().at(1).toObject().value("status"), "completed");
}

TEST_F(UnifiedSyncTest, ARefusalFailsItsTaskForGoodAndThePassGoesOn)
{
    struct Case {
        const char *name;
        FakeReply reply;
        QString error;
    };
    const QList<Case> cases{
        {"409", FakeReply::error(409, "DUPLICATE", "This message was already sent."), "HTTP 409"},
        {"400", FakeReply::error(400, "VALIDATION_ERROR", "Message is too long."), "HTTP 400"},
        {"422", FakeReply::error(422, "VALIDATION_ERROR", "The message you replied to is no longer here."), "HTTP 422"},
        {"404 page", FakeReply::html(404), "HTTP 404"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Requests of earlier rounds would otherwise mix into the list of sent ids.
        backend->clearRequests();
        refuse = [&](const RecordedRequest &request) -> std::optional<FakeReply> {
            if (request.json().toObject().value("body") == "refused")
                return c.reply;
            return std::nullopt;
        };
        const QueuedTask first = text("refused");
        const QueuedTask second = text("fine");
        runSync(sync->startSync(kUser));
        // Joins the pass that startSync began if it still runs, or starts one. Waiting for its
        // result means both texts have been dealt with.
        runSync(sync->triggerSyncAfterQueue().result());

        EXPECT_EQ(first.status(), TaskStatus::failed);
        EXPECT_EQ(first.value("retryCount"), 1);
        EXPECT_TRUE(first.value("error").toString().contains(c.error)) << qPrintable(first.value("error").toString());
        EXPECT_EQ(second.status(), TaskStatus::completed);
        // Exactly two ids also proves that the failed tasks of earlier rounds, still in the
        // outbox, are not sent again.
        EXPECT_EQ(sentClientIds(), (QStringList{first.id(), second.id()}));
        EXPECT_EQ(sync->scheduledDelay(), std::optional<std::chrono::milliseconds>(30s)); // failed tasks do not count
    }
}

TEST_F(UnifiedSyncTest, AFailureThatMayPassKeepsTheRestForTheNextPass)
{
    // In contrast to the refusals above, these answers leave the task pending and end the pass.
    for (const int status : {500, 429, 401}) {
        SCOPED_TRACE(status);
        // With a new service the failure count starts at zero, so each round expects the same 10
        // seconds.
        runSync(sync->stopSync());
        sync = std::make_shared<UnifiedSyncService>(api, cache, queue);
        backend->clearRequests();
        refuse = [status](const RecordedRequest &request) -> std::optional<FakeReply> {
            if (request.json().toObject().value("body") == "first")
                return FakeReply::error(status, "ERR", "Try later.");
            return std::nullopt;
        };
        if (status == 401) // a refresh that cannot help: the session is over
            backend->on("POST", "/auth/refresh", FakeReply::error(401, "INVALID_TOKEN", "No."));
        const QueuedTask first = text("first");
        const QueuedTask second = text("second");
        runSync(sync->startSync(kUser));
        settle();
        EXPECT_EQ(first.status(), TaskStatus::pending);
        EXPECT_EQ(first.value("retryCount"), 1);
        EXPECT_FALSE(first.value("error").toString().isEmpty());
        EXPECT_EQ(second.status(), TaskStatus::pending);
        // The second text was not even tried. Sending it now would put it ahead of the first in
        // the conversation.
        EXPECT_EQ(sentClientIds(), QStringList{first.id()});
        EXPECT_EQ(sync->scheduledDelay(), std::optional<std::chrono::milliseconds>(10s));

        refuse = nullptr;
        nextPass();
        // The list covers both passes: the failed attempt, its repeat, then the text that had
        // waited.
        EXPECT_EQ(sentClientIds(), (QStringList{first.id(), first.id(), second.id()}));
        EXPECT_EQ(sync->failures(), 0);
        // Removes the tasks of this round, so that the next starts with an empty outbox for c1.
        runSync(queue->purgeChat(kUser, record("conversation", "c1")));
    }
}

TEST_F(UnifiedSyncTest, AnotherAccountOnTheServerReplaysNothingAndKeepsTheFailureCount)
{
    const QueuedTask task = text("hello");
    bool reachable = false;
    int asked = 0;
    backend->on("GET", "/auth/me", [&](const RecordedRequest &) {
        ++asked;
        if (!reachable)
            return FakeReply::drop();
        // The server is reachable but names a different user than the one the sync was started
        // for.
        return FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", kOtherUser}}}});
    });
    runSync(sync->startSync(kUser));
    settle();
    EXPECT_EQ(sync->failures(), 1);
    reachable = true;
    asked = 0;
    nextPass();
    EXPECT_EQ(asked, 1);
    // The count is neither reset nor raised: reaching the wrong account is no success, but no
    // failed connection either. One earlier failure still means 10 seconds.
    EXPECT_EQ(sync->failures(), 1);
    EXPECT_EQ(sync->scheduledDelay(), std::optional<std::chrono::milliseconds>(10s));
    EXPECT_TRUE(writes().isEmpty());
    // The check of the account comes before the deletion sync as well as before the replay.
    EXPECT_TRUE(backend->requestsTo("GET", "/social/deletions").isEmpty());
    EXPECT_EQ(task.status(), TaskStatus::pending);
    EXPECT_EQ(task.value("retryCount"), 0);
}

TEST_F(UnifiedSyncTest, ATriggerDuringAPassJoinsItAndATaskQueuedMeanwhileGoesInAnotherSweep)
{
    const QueuedTask first = text("first");
    refuse = [](const RecordedRequest &request) -> std::optional<FakeReply> {
        // The reply is held back, which keeps the pass in the middle of the first text until
        // release is called.
        if (request.json().toObject().value("body") == "first")
            return FakeReply::json(QJsonObject{{"message", QJsonObject{{"id", "s-first"}}}}).held();
        return std::nullopt;
    };
    runSync(sync->startSync(kUser));
    // Waiting for the held request makes sure the first text is under way before the triggers and
    // the second task arrive.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    const SharedTask<bool> running = sync->triggerSyncAfterQueue();
    const QueuedTask second = text("second");
    // Equality means the same shared task: the second trigger got the running pass, not a new one.
    EXPECT_TRUE(sync->triggerSyncAfterQueue() == running);
    backend->release();
    runSync(running.result());

    EXPECT_EQ(sentClientIds(), (QStringList{first.id(), second.id()}));
    EXPECT_EQ(second.status(), TaskStatus::completed);
    // One request for deletions means one pass, so the second text went out in a further sweep of
    // it.
    EXPECT_EQ(backend->count("GET", "/social/deletions"), 1); // one pass
}

TEST_F(UnifiedSyncTest, AFileIsNotUploadedTwiceAndADeletedChatSendsNothing)
{
    const QueuedTask file = runSync(queue->enqueue("c1", {{"body", "see"}, {"fileName", "a.txt"}}, TaskType::dmFileUpload,
                                                   kUser, QByteArray("abc")));
    refuse = [](const RecordedRequest &) -> std::optional<FakeReply> { return FakeReply::error(503, "DOWN", "Down."); };
    runSync(sync->startSync(kUser));
    settle();
    // The upload succeeded and only the message failed. The attachment id is kept on the task, and
    // the next pass uses it instead of uploading again.
    EXPECT_EQ(file.value("attachmentId"), "att-1");
    EXPECT_EQ(file.status(), TaskStatus::pending);
    refuse = nullptr;
    nextPass();
    EXPECT_EQ(file.status(), TaskStatus::completed);
    EXPECT_EQ(uploads, 1);
    EXPECT_EQ(backend->requestsTo("POST", "/social/conversations/c1/messages").last().json().toObject().value("attachmentId"),
              "att-1");

    // A chat erased in the cache (but not yet in the outbox) gets nothing more.
    const QueuedTask late = text("late", "c2");
    erase(record("conversation", "c2", {{"conversationId", "c2"}}));
    backend->clearRequests();
    runSync(sync->triggerSyncAfterQueue().result());
    // The task ends as completed although nothing was sent, so it will not be tried again.
    EXPECT_EQ(late.status(), TaskStatus::completed);
    EXPECT_TRUE(writes().isEmpty());
}

TEST_F(UnifiedSyncTest, TriggersStartPassesUntilTheSyncStops)
{
    runSync(sync->startSync(kUser));
    settle();
    EXPECT_EQ(sync->scheduledDelay(), std::optional<std::chrono::milliseconds>(30s));
    // An ordinary pass asks for deletions once, so these requests serve as a counter of passes.
    const auto passes = [&] { return backend->count("GET", "/social/deletions"); };
    EXPECT_EQ(passes(), 1);

    AppLifecycle::shared().setState(AppLifecycle::State::Paused);
    EXPECT_FALSE(sync->isRunning());
    AppLifecycle::shared().setState(AppLifecycle::State::Resumed);
    // Each trigger is settled before the next, because a trigger during a pass would join it and
    // the count would fall short.
    settle();
    ChatDeletionEvents::requestSync();
    settle();
    connectivity->setKinds({"ethernet"});
    settle();
    nextPass();
    // One pass each from the start, the return to the foreground, the requested sync, the network
    // change and the timer. Pausing adds none.
    EXPECT_EQ(passes(), 5);

    runSync(sync->stopSync());
    EXPECT_EQ(sync->scheduledDelay(), std::nullopt);
    AppLifecycle::shared().setState(AppLifecycle::State::Paused);
    AppLifecycle::shared().setState(AppLifecycle::State::Resumed);
    ChatDeletionEvents::requestSync();
    connectivity->setKinds({"wifi"});
    // Far beyond the longest delay of two minutes, so a timer left behind would have fired.
    clock->advance(10min);
    EXPECT_FALSE(sync->isRunning());
    EXPECT_EQ(passes(), 5);
    // Stopping must also drop the network listener, or the stopped service would go on receiving
    // changes.
    EXPECT_EQ(connectivity->listeners(), 0);
}

TEST(UnifiedSyncBackoff, DelaysDoubleFromFiveSecondsUpToTwoMinutes)
{
    QList<qint64> seconds;
    for (int failures = 0; failures <= 7; ++failures)
        seconds << std::chrono::duration_cast<std::chrono::seconds>(UnifiedSyncService::backoffDelay(failures)).count();
    // The value for no failures is 5 seconds, yet a successful pass schedules 30, as the tests
    // above show: the regular interval does not come from this function.
    EXPECT_EQ(seconds, (QList<qint64>{5, 10, 20, 40, 80, 120, 120, 120}));
}

} // namespace
} // namespace nestova::test
