/*
 * Checks the outbox that keeps unsent chat tasks across restarts: how it loads, queues, changes,
 * purges and discards them. A test usually acts on the fixture's queue and then compares the tasks
 * in memory with the JSON record under "offline_tasks", the blobs under "outbox/<user>/<task id>"
 * and the number of changed signals. A restart is played by a second service instance, which
 * shares nothing with the first but the store. The vault counts transactions and can be told to
 * fail, so the tests can tell a change held in memory from one that was written.
 */
#include <QDateTime>
#include <QSignalSpy>

#include "app/services/data/chat_storage_exception.h"
#include "tests/services/data/outbox_test_fixture.h"

namespace nestova::test {
namespace {

// Builds one task in the form the service stores, so that a test can place it in the store before
// any service has loaded. The age is subtracted from the fake clock's default time, so the ages
// hold only while a test leaves that clock alone.
QJsonObject storedTask(const QString &id, const QString &status, qint64 ageMs, const QString &chat = "c1")
{
    return QJsonObject{{"id", id},
                       {"userId", kUser},
                       {"conversationId", chat},
                       {"type", "dmTextMessage"},
                       {"status", status},
                       {"retryCount", 0},
                       {"createdAt", QDateTime::fromMSecsSinceEpoch(FakeClock::kDefaultNowMs - ageMs, Qt::UTC)
                                         .toString(Qt::ISODateWithMs)},
                       {"body", "text " + id}};
}

// Returns the status of the first task with this id. The "(absent)" text keeps a missing task
// apart from one without a status, which would give an empty string.
QString statusOf(const QJsonArray &tasks, const QString &id)
{
    for (const auto &task : tasks)
        if (task.toObject().value("id") == id)
            return task.toObject().value("status").toString();
    return QStringLiteral("(absent)");
}

constexpr qint64 kDayMs = 86'400'000;

using OfflineQueueTest = OutboxTest;

TEST_F(OfflineQueueTest, LoadRepeatsInterruptedTasksAndDropsOldCompletedOnesWithStrayBlobs)
{
    // Age counts only together with the status: t-old is completed and one second over seven days,
    // so it goes; t-recent is completed but six days old, so it stays; t-failed stays at thirty
    // days because it never completed.
    const QJsonArray tasks{storedTask("t-running", "inProgress", 0), storedTask("t-old", "completed", 7 * kDayMs + 1000),
                           storedTask("t-recent", "completed", 6 * kDayMs), storedTask("t-failed", "failed", 30 * kDayMs)};
    runSync(store()->write("offline_tasks", QString::fromUtf8(QJsonDocument(tasks).toJson())));
    const QString outbox = "outbox/" + kUser + "/";
    runSync(store()->writeBytes(outbox + "t-old", "old"));
    runSync(store()->writeBytes(outbox + "t-recent", "recent"));
    // No task has the id "nobody", so this blob belongs to nothing and the load has to remove it.
    // The next blob is just as unknown to this account's list, but lies under another account's
    // prefix, which the load must leave alone.
    runSync(store()->writeBytes(outbox + "nobody", "stray"));
    runSync(store()->writeBytes("outbox/" + kOtherUser + "/t-x", "another account's"));

    // The spy is attached before the load so that a signal sent while loading would be counted;
    // the test ends by expecting none.
    QSignalSpy changed(queue.get(), &OfflineQueueService::changed);
    runSync(queue->initialize(kUser));

    QStringList ids;
    for (const QueuedTask &task : queue->tasksFor(kUser))
        ids << task.id();
    EXPECT_EQ(ids, (QStringList{"t-running", "t-recent", "t-failed"}));
    EXPECT_EQ(queue->tasksFor(kUser).first().status(), TaskStatus::pending);
    // The cleaned list is also written back, in the same order, so the store no longer holds the
    // dropped task or the interrupted status.
    EXPECT_EQ(storedIds(), ids);
    EXPECT_EQ(statusOf(storedTasks(), "t-running"), "pending");
    EXPECT_FALSE(hasBlob(outbox + "t-old"));
    EXPECT_TRUE(hasBlob(outbox + "t-recent"));
    EXPECT_FALSE(hasBlob(outbox + "nobody"));
    EXPECT_TRUE(hasBlob("outbox/" + kOtherUser + "/t-x"));
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(OfflineQueueTest, LoadingAnAccountWithoutOutboxWritesNothing)
{
    runSync(queue->initialize(kUser));
    // An absent record is told apart from a stored "[]" here: loading must not create the record
    // just because there was nothing to read.
    EXPECT_EQ(raw("offline_tasks"), std::nullopt);
    EXPECT_TRUE(queue->tasksFor(kUser).isEmpty());
}

TEST_F(OfflineQueueTest, ADamagedOutboxFailsToOpenAndTheNextInitializeTriesAgain)
{
    // Text that is not JSON must surface as an error instead of being taken for an empty outbox,
    // since the next save would then overwrite whatever was there.
    runSync(store()->write("offline_tasks", "{not json"));
    try {
        runSync(queue->initialize(kUser));
        ADD_FAILURE() << "the damaged outbox opened";
    } catch (const ChatStorageException &e) {
        EXPECT_EQ(e.action(), "opening the outbox");
    }
    runSync(store()->write("offline_tasks", "[]"));
    // The same instance is used again, so a failed load must not be remembered: once the record is
    // readable, initialize has to read it afresh.
    runSync(queue->initialize(kUser));
    EXPECT_TRUE(queue->tasksFor(kUser).isEmpty());
}

TEST_F(OfflineQueueTest, EnqueuePersistsTheTaskAndItsBytes)
{
    QSignalSpy changed(queue.get(), &OfflineQueueService::changed);
    const QueuedTask given = enqueueText("c1", "hello", QStringLiteral("client-1"));
    // No client id is given, so the service has to make one, and the payload carries a "status"
    // that must lose against the service's own value.
    const QueuedTask fresh = runSync(queue->enqueue("c1", QJsonObject{{"body", "file"}, {"fileName", "a.pdf"}, {"status", "completed"}},
                                                    TaskType::dmFileUpload, kUser, QByteArray("pdf-bytes")));

    EXPECT_EQ(given.id(), "client-1");
    // QUuid::fromString gives a null id for text it cannot parse, so this proves that the
    // generated id is a well-formed UUID.
    EXPECT_FALSE(QUuid::fromString(fresh.id()).isNull());
    EXPECT_EQ(fresh.status(), TaskStatus::pending); // the payload cannot set the task's own keys
    EXPECT_EQ(fresh.value("retryCount"), 0);
    EXPECT_EQ(fresh.value("createdAt"), "2026-01-01T00:00:00.000Z");
    EXPECT_EQ(storedIds(), (QStringList{"client-1", fresh.id()}));
    EXPECT_EQ(runSync(store()->readBytes(fresh.blobKey())), QByteArray("pdf-bytes"));
    EXPECT_EQ(fresh.blobKey(), "outbox/" + kUser + "/" + fresh.id());
    EXPECT_EQ(changed.count(), 2);

    // Another service (the next start of the app) finds both.
    auto next = std::make_shared<OfflineQueueService>();
    // This instance starts with nothing in memory, so both tasks, their order and the payload
    // fields can only come from the store.
    runSync(next->initialize(kUser));
    ASSERT_EQ(next->tasksFor(kUser).size(), 2);
    EXPECT_EQ(next->tasksFor(kUser).at(1).value("fileName"), "a.pdf");
}

TEST_F(OfflineQueueTest, EnqueueRefusesWhatItMayNotQueue)
{
    // The tombstone record lists deleted conversations and channels separately. "gone" is in the
    // first list and "shut" in the second, and both must be refused with the same text before
    // anything is saved.
    runSync(store()->write("chat-deleted/" + kUser, R"({"conversations":["gone"],"channels":["shut"]})"));
    EXPECT_EQ(failureText([&] { enqueueText("gone", "hi"); }), "This conversation was deleted");
    EXPECT_EQ(failureText([&] { enqueueText("shut", "hi"); }), "This conversation was deleted");
    EXPECT_EQ(raw("offline_tasks"), std::nullopt);
    EXPECT_TRUE(queue->tasksFor(kUser).isEmpty());

    // A task of another account than the loaded one.
    const QueuedTask task = enqueueText("c1", "hi");
    // The map is copied, so changing the user id here leaves the queued task as it was. The
    // service has to compare the task's own account with the loaded one, not just trust the handle
    // it is given.
    QJsonObject foreign = task.map();
    foreign.insert("userId", kOtherUser);
    EXPECT_EQ(failureText([&] { runSync(queue->update(QueuedTask(foreign), {{"status", "failed"}})); }),
              "Outbox account changed");
    EXPECT_EQ(failureText([&] { runSync(queue->purgeChat(kOtherUser, record("conversation", "c1"))); }),
              "Outbox account changed");
    // This new service has no account loaded, so it cannot know whose store to hand out and must
    // throw.
    EXPECT_EQ(failureText([&] { std::make_shared<OfflineQueueService>()->store(); }),
              "Sign in before accessing the private outbox");
}

TEST_F(OfflineQueueTest, AFailedSaveTakesTheTaskOutAgain)
{
    // Loading comes first so that it cannot use up the transactions counted from the next line on.
    // With failAfter(1) the counter goes from 1 to 0 on the first transaction, the second one
    // throws, and so does every later one until heal().
    runSync(queue->initialize(kUser));
    faulty->failAfter(1); // the tombstone read passes, the save fails
    try {
        enqueueText("c1", "hi");
        ADD_FAILURE() << "the enqueue succeeded";
    } catch (const ChatStorageException &e) {
        EXPECT_EQ(e.action(), "saving the outgoing message");
    }
    faulty->heal();
    EXPECT_TRUE(queue->tasksFor(kUser).isEmpty());

    faulty->failAfter(1); // the blob cannot be written
    try {
        runSync(queue->enqueue("c1", {}, TaskType::dmFileUpload, kUser, QByteArray("x")));
        ADD_FAILURE() << "the enqueue succeeded";
    } catch (const ChatStorageException &e) {
        // The blob is written before the task list, so the failure names the attachment this time.
        // Neither failed attempt may leave a task in memory or a record in the store.
        EXPECT_EQ(e.action(), "saving the attachment");
    }
    faulty->heal();
    EXPECT_TRUE(queue->tasksFor(kUser).isEmpty());
    EXPECT_EQ(raw("offline_tasks"), std::nullopt);
}

TEST_F(OfflineQueueTest, EnqueuesStartedTogetherQueueEachTaskOnce)
{
    // Different sends land one after the other.
    Pending<QueuedTask> first(queue->enqueue("c1", {{"body", "one"}}, TaskType::dmTextMessage, kUser));
    // Started before the first one's result is asked for, so the two enqueues may overlap; neither
    // may overwrite the other's entry in the list.
    Pending<QueuedTask> second(queue->enqueue("c1", {{"body", "two"}}, TaskType::dmTextMessage, kUser));
    EXPECT_EQ(storedIds(), (QStringList{first.get().id(), second.get().id()}));

    // The same send under one client id twice: one task, and its bytes stay for the replay.
    Pending<QueuedTask> a(queue->enqueue("c1", {{"body", "file"}}, TaskType::dmFileUpload, kUser, QByteArray("bytes"),
                                         QStringLiteral("same")));
    Pending<QueuedTask> b(queue->enqueue("c1", {{"body", "file"}}, TaskType::dmFileUpload, kUser, QByteArray("bytes"),
                                         QStringLiteral("same")));
    // Both calls must hand back the same task, not two tasks with equal content, so that a later
    // change reaches both callers.
    EXPECT_TRUE(a.get().sameAs(b.get()));
    // And once more after it was queued.
    EXPECT_TRUE(runSync(queue->enqueue("c1", {{"body", "file"}}, TaskType::dmFileUpload, kUser, QByteArray("bytes"),
                                       QStringLiteral("same")))
                    .sameAs(a.get()));
    EXPECT_EQ(storedIds(), (QStringList{first.get().id(), second.get().id(), "same"}));
    // The blob key is made from the user and the task id, so all three calls share one blob.
    // Dropping the bytes of a repeated call would take them from the task that is queued.
    EXPECT_EQ(runSync(store()->readBytes(a.get().blobKey())), QByteArray("bytes"));
}

TEST_F(OfflineQueueTest, UpdateMergesSavesAndNotifiesUnlessTheTaskWasDeleted)
{
    const QueuedTask task = enqueueText("c1", "hi");
    QSignalSpy changed(queue.get(), &OfflineQueueService::changed);
    runSync(queue->update(task, {{"status", "failed"}, {"error", "boom"}, {"retryCount", 1}}));
    // The task was declared const and is not fetched again: a QueuedTask is a handle on the
    // queue's own state, so the update shows through it.
    EXPECT_EQ(task.status(), TaskStatus::failed);
    EXPECT_EQ(storedTasks().at(0).toObject().value("error"), "boom");
    runSync(queue->retry(task));
    EXPECT_EQ(task.status(), TaskStatus::pending);
    // QJsonValue::isNull is false for a missing key, so retry must store an explicit null for
    // "error", not remove the key.
    EXPECT_TRUE(storedTasks().at(0).toObject().value("error").isNull());
    EXPECT_EQ(changed.count(), 2);

    runSync(queue->purgeChat(kUser, record("conversation", "c1")));
    EXPECT_TRUE(task.isDeleted());
    EXPECT_FALSE(queue->contains(task));
    changed.clear();
    // Counted after the purge, so that the final comparison shows that updating a deleted task
    // opens no transaction at all, with or without a saver. Writing it would bring back a message
    // of a deleted chat.
    const int transactions = vault->transactions();
    runSync(queue->update(task, {{"status", "completed"}}));
    bool saverRan = false;
    runSync(queue->update(task, {{"status", "completed"}}, [&saverRan](QString, QString) -> QCoro::Task<> {
        saverRan = true;
        co_return;
    }));
    EXPECT_FALSE(saverRan);
    EXPECT_EQ(task.status(), TaskStatus::pending);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(vault->transactions(), transactions);
}

// A change saved through a saver is written by it, the record whole under its own key, in the
// saver's one transaction with its own values; a saver that fails fails the update.
TEST_F(OfflineQueueTest, AChangeSavedThroughASaverIsWrittenInItsTransaction)
{
    const QueuedTask first = enqueueText("c1", "one");
    const QueuedTask second = enqueueText("c1", "two");
    // This result exists only in memory so far. The saver's write below must carry it too, because
    // the record is always written as a whole list and not task by task.
    runSync(queue->update(first, {{"result", QJsonObject{{"id", "s1"}}}}, OfflineQueueService::Write::withNextSave));
    auto store = this->store();
    const int transactions = vault->transactions();
    // The saver receives the key and the finished text and writes them beside its own value. One
    // writeAll call is one transaction, so either both values are stored or neither is.
    runSync(queue->update(second, {{"status", "completed"}}, [store](QString key, QString text) {
        return store->writeAll({{"beside", "b"}, {key, text}});
    }));
    EXPECT_EQ(vault->transactions(), transactions + 1);
    EXPECT_EQ(raw("beside"), "b");
    const QJsonArray stored = storedTasks();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.at(0).toObject(), first.map());
    EXPECT_EQ(stored.at(1).toObject(), second.map());
    EXPECT_EQ(statusOf(stored, second.id()), "completed");

    QSignalSpy changed(queue.get(), &OfflineQueueService::changed);
    // The co_return after the throw is never reached, but makes the lambda a coroutine, so the
    // exception comes out when the returned task is awaited and not at the call itself.
    const auto failing = [](QString, QString) -> QCoro::Task<> {
        throw DatabaseException(DatabaseException::Reason::Other, QStringLiteral("disk I/O error"));
        co_return;
    };
    EXPECT_ANY_THROW(runSync(queue->update(first, {{"status", "completed"}}, failing)));
    EXPECT_EQ(statusOf(storedTasks(), first.id()), "pending");
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(OfflineQueueTest, AChangeForTheNextSaveIsNotifiedAtOnceAndWrittenWithTheNextSave)
{
    const QueuedTask first = enqueueText("c1", "one");
    const QueuedTask second = enqueueText("c1", "two");
    QSignalSpy changed(queue.get(), &OfflineQueueService::changed);
    const int transactions = vault->transactions();
    runSync(queue->update(first, {{"status", "inProgress"}}, OfflineQueueService::Write::withNextSave));
    runSync(queue->update(first, {{"result", QJsonObject{{"id", "s1"}}}}, OfflineQueueService::Write::withNextSave));
    // Both changes are announced at once but cost no transaction, so until the next save the store
    // lags behind memory: first is inProgress here and still pending in the record.
    EXPECT_EQ(vault->transactions(), transactions);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(first.status(), TaskStatus::inProgress);
    EXPECT_EQ(statusOf(storedTasks(), first.id()), "pending");

    // A save for another task writes every task as it stands in memory, each map whole.
    runSync(queue->update(second, {{"status", "failed"}, {"error", "boom"}}));
    const QJsonArray stored = storedTasks();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.at(0).toObject(), first.map());
    EXPECT_EQ(stored.at(1).toObject(), second.map());
    EXPECT_EQ(stored.at(0).toObject().value("result").toObject().value("id"), "s1");

    // The next load turns the task that was in progress back into a pending one.
    auto reloaded = std::make_shared<OfflineQueueService>();
    runSync(reloaded->initialize(kUser));
    const QList<QueuedTask> tasks = reloaded->tasksFor(kUser);
    ASSERT_EQ(tasks.size(), 2);
    EXPECT_EQ(tasks.at(0).status(), TaskStatus::pending);
    // The status falls back to pending on loading, but the result that was saved with it must
    // survive.
    EXPECT_EQ(tasks.at(0).value("result").toObject().value("id"), "s1");
    EXPECT_EQ(tasks.at(1).value("error"), "boom");
}

TEST_F(OfflineQueueTest, PurgeDropsExactlyTheTasksARecordHits)
{
    struct Case {
        const char *name;
        QJsonObject record;
        QStringList left;
    };
    // A message record hits tasks through messageId, replyToId or the id in a stored result, but
    // only inside its own chat: for m1 in c1, "edit", "reaction", "reply" and "sent" go, while
    // "elsewhere" names m1 in c2 and stays. In the client id case no task mentions "zz", so only
    // the task whose own id is "other" goes.
    const QList<Case> cases{
        {"message", record("message", "m1", {{"conversationId", "c1"}}), {"other", "elsewhere", "moment"}},
        {"conversation", record("conversation", "c1"), {"elsewhere", "moment"}},
        {"client id", record("message", "zz", {{"conversationId", "c1"}, {"clientId", "other"}}),
         {"edit", "reaction", "reply", "sent", "elsewhere", "moment"}},
        {"another chat", record("conversation", "c9"), {"edit", "reaction", "reply", "sent", "other", "elsewhere", "moment"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto service = std::make_shared<OfflineQueueService>();
        // Empties the list left by the previous case; the new service then loads nothing and the
        // same ids can be queued again.
        runSync(store()->write("offline_tasks", "[]"));
        const auto add = [&](const QString &id, const QString &chat, const QJsonObject &payload, TaskType type) {
            return runSync(service->enqueue(chat, payload, type, kUser, QByteArray("b"), id));
        };
        add("edit", "c1", {{"messageId", "m1"}, {"body", "new"}}, TaskType::dmMessageEdit);
        add("reaction", "c1", {{"messageId", "m1"}, {"emoji", "x"}}, TaskType::dmReaction);
        add("reply", "c1", {{"body", "re"}, {"replyToId", "m1"}}, TaskType::dmTextMessage);
        const QueuedTask sent = add("sent", "c1", {{"body", "b"}}, TaskType::dmTextMessage);
        // Gives the sent message its server id, so that a record for m1 can find it although its
        // payload never mentions m1.
        runSync(service->update(sent, {{"status", "completed"}, {"result", QJsonObject{{"id", "m1"}}}}));
        add("other", "c1", {{"body", "b"}}, TaskType::dmTextMessage);
        add("elsewhere", "c2", {{"messageId", "m1"}, {"body", "x"}}, TaskType::dmMessageEdit);
        // Has no chat, and "m1" stands only in its text, so no record here may hit it: free text
        // is not searched for ids.
        add("moment", "", {{"text", "m1"}}, TaskType::forumMoment);

        runSync(service->purgeChat(kUser, c.record));
        EXPECT_EQ(storedIds(), c.left);
        // Each task was queued with bytes, so a blob must be there exactly when its task is left.
        for (const QString &id : {"edit", "reaction", "reply", "sent", "other", "elsewhere", "moment"})
            EXPECT_EQ(hasBlob(QueuedTask::blobKey(kUser, id)), c.left.contains(id)) << qPrintable(id);
    }
}

TEST_F(OfflineQueueTest, AFailedSaveWhilePurgingRestoresTheList)
{
    const QueuedTask task = enqueueText("c1", "hi");
    faulty->failAfter(1); // the blob removal passes, the save fails
    EXPECT_NE(failureText([&] { runSync(queue->purgeChat(kUser, record("conversation", "c1"))); }), "(no failure)");
    faulty->heal();
    // The failing vault throws before it runs the write, so the stored record still has the task,
    // and the list in memory must match it.
    EXPECT_EQ(queue->tasksFor(kUser).size(), 1);
    EXPECT_TRUE(task.isDeleted()); // the mark stays: the replay skips it
}

TEST_F(OfflineQueueTest, OnlyAFailedMomentCanBeDiscarded)
{
    const QueuedTask moment = runSync(queue->enqueue("", {{"text", "hi"}}, TaskType::forumMoment, kUser, QByteArray("[]")));
    // The moment is still pending, so this call must do nothing, and do so without an error. Only
    // after the update to failed does the same call remove the task, its blob and its stored
    // entry.
    runSync(queue->discardMoment(moment));
    EXPECT_TRUE(queue->contains(moment));
    runSync(queue->update(moment, {{"status", "failed"}}));
    runSync(queue->discardMoment(moment));
    EXPECT_FALSE(queue->contains(moment));
    EXPECT_FALSE(hasBlob(moment.blobKey()));
    EXPECT_TRUE(storedTasks().isEmpty());
}

} // namespace
} // namespace nestova::test
