/*
 * Keeps one account's queued chat work in memory as m_tasks and mirrors it as one JSON record in
 * that account's store. Public operations that change the list queue a link on m_chain, and the
 * matching Locked method does the work inside that link. Such a method checks the account or finds
 * the task in the list, changes the shared task records or the list, has the whole record written,
 * then emits changed. Tasks handed out share their record with the list, so a merge through any
 * copy shows up in the next save. enqueue opens the outbox itself; updates and purges need
 * initialize to have run for the same user.
 */
#include "app/services/data/offline_queue_service.h"

#include <QDateTime>
#include <QJsonArray>
#include <QSet>
#include <QUuid>

#include "app/services/data/account_dm_store.h"
#include "app/services/data/cache_records.h"
#include "app/services/data/chat_storage_exception.h"
#include "app/utils/failures.h"
#include "app/utils/iso_time.h"
#include "app/utils/json_fields.h"
#include "engine/app_instances.h"
#include "engine/clock.h"
#include "engine/log_categories.h"

namespace nestova {

namespace {

const QString kSignIn = QStringLiteral("Sign in before accessing the private outbox");
const QString kAccountChanged = QStringLiteral("Outbox account changed");

QString nowIso()
{
    // Taken from the same clock that load uses for its cut-off, in UTC with milliseconds: 0 ms
    // gives 1970-01-01T00:00:00.000Z.
    return QDateTime::fromMSecsSinceEpoch(Clock::current().nowMs(), Qt::UTC).toString(Qt::ISODateWithMs);
}

const QString kRootEnded = QStringLiteral("The app that made the outbox has closed");

} // namespace

OfflineQueueService::OfflineQueueService()
    : m_root(AppInstances::exists() ? &AppInstances::current() : nullptr)
{
}
OfflineQueueService::~OfflineQueueService() = default;

QCoro::Task<> OfflineQueueService::initialize(QString userId)
{
    auto self = shared_from_this();
    // Even a call for a user already loaded takes its turn in the chain, so it completes after the
    // links queued before it.
    auto pending = locked<void>([self, userId] { return self->initializeLocked(userId); });
    co_await std::move(pending);
}

QCoro::Task<> OfflineQueueService::initializeLocked(QString userId)
{
    auto self = shared_from_this();
    // The same user with a load on record needs no second read; waiting on the kept result returns
    // at once when it is done.
    if (m_userId == userId && m_load.isValid()) {
        auto load = m_load;
        co_await load.result();
        co_return;
    }
    if (rootEnded())
        throw StateException(kRootEnded);
    // The user is set and the old list dropped before the first wait, so tasks of the previous
    // account are no longer listed while the new record is read. Their own stored record is not
    // touched here.
    m_userId = userId;
    m_tasks.clear();
    auto load = SharedTask<QList<QueuedTask>>::start(OfflineQueueService::load(userId));
    m_load = load;
    std::exception_ptr failure;
    try {
        QList<QueuedTask> tasks = co_await load.result();
        m_tasks = std::move(tasks);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Forgetting the failed load is what lets the next call start a new one; otherwise the
        // test at the top would hand out the same failure again. m_tasks stays empty until a load
        // succeeds.
        if (m_load == load)
            m_load = {};
        qCWarning(lcStorage) << "The outbox could not be opened; the next start tries again";
        throw ChatStorageException(QStringLiteral("opening the outbox"), failure);
    }
}

QCoro::Task<QList<QueuedTask>> OfflineQueueService::load(QString userId)
{
    // Thrown inside the shared load, so initializeLocked catches it and callers see a
    // ChatStorageException that carries it.
    if (userId.isEmpty())
        throw StateException(kSignIn);
    auto store = AccountDmStore::forUser(userId);
    const std::optional<QString> text = co_await store->read(QString::fromLatin1(kRecordKey));
    QList<QueuedTask> tasks;
    if (text) {
        const QJsonArray list = cache_records::decodeList(*text);
        for (const auto &entry : list) {
            // One bad entry fails the whole load. The record is written back only at the end, so
            // it stays as it was instead of being rewritten without that entry.
            if (!entry.isObject())
                throw FormatException(QStringLiteral("Invalid outbox record"));
            tasks << QueuedTask(entry.toObject());
        }
    }

    // An interrupted replay is repeated.
    for (QueuedTask &task : tasks)
        if (task.value(kTaskStatusField) == QLatin1String("inProgress"))
            task.merge({{kTaskStatusField, QStringLiteral("pending")}});

    // Only completed tasks expire, and only with a readable creation time strictly before the
    // cut-off. With a clock at 1,000,000,000 ms the cut-off is 395,200,000: a completed task made
    // at 395,199,999 goes, one made at 395,200,000 stays. Pending and failed tasks stay whatever
    // their age.
    const qint64 cutOff = Clock::current().nowMs() - kCompletedLifetimeMs;
    QList<QueuedTask> kept;
    for (const QueuedTask &task : std::as_const(tasks)) {
        const std::optional<QDateTime> created = readIsoTime(task.value(QStringLiteral("createdAt")).toString());
        if (task.value(kTaskStatusField) == QLatin1String("completed") && created &&
            created->toMSecsSinceEpoch() < cutOff) {
            co_await store->removeBytes(task.blobKey());
            continue;
        }
        kept << task;
    }

    // Blobs are written before the record that names them, so an enqueue cut short can leave one
    // without a task. Loading runs inside a chain link, so no enqueue is between its two writes
    // while this looks for strays.
    QSet<QString> named;
    for (const QueuedTask &task : std::as_const(kept))
        named.insert(task.blobKey());
    // With no task id the key ends in its slash, as in "outbox/u1/". The slash keeps the keys of a
    // user "u12" from matching.
    const QString prefix = QueuedTask::blobKey(userId, QString());
    const QStringList keys = co_await store->cachedKeys();
    QStringList stray;
    for (const QString &key : keys)
        if (key.startsWith(prefix) && !named.contains(key))
            stray << key;
    if (!stray.isEmpty()) {
        qCInfo(lcStorage) << "Removing" << stray.size() << "outbox blobs that no task names";
        co_await store->purgeKeys(stray, {});
    }

    // Stores the statuses turned back to pending and the dropped tasks. Without a stored record
    // there is nothing to write back.
    if (text)
        co_await store->write(QString::fromLatin1(kRecordKey), recordText(kept));
    co_return kept;
}

QCoro::Task<QueuedTask> OfflineQueueService::enqueue(QString conversationId, QJsonObject payload, TaskType type,
                                                     QString userId, std::optional<QByteArray> bytes,
                                                     std::optional<QString> clientId)
{
    auto self = shared_from_this();
    // Without a client id there is nothing to match a repeat by, so each such call makes a task of
    // its own.
    if (!clientId || clientId->isEmpty()) {
        auto pending = enqueueOnce(conversationId, payload, type, userId, std::move(bytes), std::nullopt);
        co_return co_await std::move(pending);
    }
    // A second send under the same client id while the first is being queued waits for it and
    // gets its task: two tasks under one id would share one blob, which the first replay removes.
    const QString id = *clientId;
    if (m_enqueues.contains(id)) {
        const SharedTask<QueuedTask> running = m_enqueues.value(id);
        QueuedTask task = co_await running.result();
        co_return task;
    }
    // No wait stands between the lookup above and the insert below, so a second call under this id
    // cannot slip in between and start its own run.
    auto run = SharedTask<QueuedTask>::start(enqueueOnce(conversationId, payload, type, userId, std::move(bytes), id));
    // A run that ended without waiting needs no entry; a later call finds its task through the
    // list in enqueueLocked.
    if (!run.isDone())
        m_enqueues.insert(id, run);
    std::exception_ptr failure;
    QueuedTask task;
    try {
        task = co_await run.result();
    } catch (...) {
        failure = std::current_exception();
    }
    // Removed on success and on failure alike. A failed run left here would pass its old failure
    // to every later send under this id.
    if (m_enqueues.value(id) == run)
        m_enqueues.remove(id);
    if (failure)
        std::rethrow_exception(failure);
    co_return task;
}

QCoro::Task<QueuedTask> OfflineQueueService::enqueueOnce(QString conversationId, QJsonObject payload, TaskType type,
                                                         QString userId, std::optional<QByteArray> bytes,
                                                         std::optional<QString> clientId)
{
    auto self = shared_from_this();
    // Opening comes before the link below, not inside it: initialize queues a link of its own, and
    // a link waiting for one behind it would never end. Another link may run between the two,
    // which is why enqueueLocked checks the user again.
    auto opening = initialize(userId);
    co_await std::move(opening);
    auto pending = locked<QueuedTask>([self, conversationId, payload, type, userId, bytes, clientId] {
        return self->enqueueLocked(conversationId, payload, type, userId, bytes, clientId);
    });
    co_return co_await std::move(pending);
}

QCoro::Task<QueuedTask> OfflineQueueService::enqueueLocked(QString conversationId, QJsonObject payload, TaskType type,
                                                           QString userId, std::optional<QByteArray> bytes,
                                                           std::optional<QString> clientId)
{
    auto self = shared_from_this();
    requireUser(userId);
    if (clientId) {
        // A task under this id is returned whatever its status, completed and failed included, and
        // the new payload and bytes are not used. A task marked deleted does not count.
        for (const QueuedTask &task : std::as_const(m_tasks))
            if (task.id() == *clientId && task.userId() == userId && !task.isDeleted())
                co_return task;
    }
    auto store = storeOf(userId);
    // Read inside the link, so a deletion stored while this enqueue waited its turn is still seen.
    const std::optional<QString> tombstoneText = co_await store->read(cache_records::tombstonesKey(userId));
    if (tombstoneText) {
        const QJsonObject tombstones = cache_records::decodeObject(*tombstoneText);
        if (cache_records::listHolds(tombstones, QStringLiteral("conversations"), conversationId) ||
            cache_records::listHolds(tombstones, QStringLiteral("channels"), conversationId))
            throw StateException(QStringLiteral("This conversation was deleted"));
    }

    // The queue's own fields go in after the payload and replace fields of the same name: a
    // payload with "retryCount": 3 is still stored with 0. Other payload fields are kept as given.
    QJsonObject map = payload;
    map.insert(QStringLiteral("id"), clientId ? *clientId : QUuid::createUuid().toString(QUuid::WithoutBraces));
    map.insert(QStringLiteral("userId"), userId);
    map.insert(QStringLiteral("conversationId"), conversationId);
    map.insert(QStringLiteral("type"), taskTypeName(type));
    map.insert(kTaskStatusField, taskStatusName(TaskStatus::pending));
    map.insert(QStringLiteral("retryCount"), 0);
    map.insert(QStringLiteral("createdAt"), nowIso());
    QueuedTask task(map);

    // The bytes go first. If this write fails, neither the list nor the record has changed; if the
    // app stops after it, a blob without a task is left, not a task without its bytes.
    if (bytes) {
        std::exception_ptr failure;
        try {
            co_await store->writeBytes(task.blobKey(), *bytes);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            throw ChatStorageException(QStringLiteral("saving the attachment"), failure);
    }

    // save writes m_tasks as it stands, so the task has to be in the list first and is taken out
    // again if the save fails.
    m_tasks.append(task);
    std::exception_ptr failure;
    try {
        co_await save();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The blob, if any, stays until the next load removes it as stray.
        const int index = indexOf(task);
        if (index >= 0)
            m_tasks.removeAt(index);
        throw ChatStorageException(QStringLiteral("saving the outgoing message"), failure);
    }
    Q_EMIT changed();
    co_return task;
}

QCoro::Task<> OfflineQueueService::update(QueuedTask task, QJsonObject changes, Write write)
{
    auto self = shared_from_this();
    // The null saver makes updateLocked go by `write`.
    auto pending =
        locked<void>([self, task, changes, write] { return self->updateLocked(task, changes, write, nullptr); });
    co_await std::move(pending);
}

QCoro::Task<> OfflineQueueService::update(QueuedTask task, QJsonObject changes, Saver saver)
{
    auto self = shared_from_this();
    auto pending = locked<void>(
        [self, task, changes, saver] { return self->updateLocked(task, changes, Write::now, saver); });
    co_await std::move(pending);
}

QCoro::Task<> OfflineQueueService::updateAll(QList<QueuedTask> tasks, QJsonObject changes, BatchSaver saver)
{
    auto self = shared_from_this();
    auto pending = locked<void>(
        [self, tasks, changes, saver] { return self->updateAllLocked(tasks, changes, saver); });
    co_await std::move(pending);
}

QCoro::Task<> OfflineQueueService::updateAllLocked(QList<QueuedTask> tasks, QJsonObject changes, BatchSaver saver)
{
    auto self = shared_from_this();
    // Every task is checked before any is merged, so one task of another account fails the call
    // with nothing changed.
    for (const QueuedTask &task : std::as_const(tasks))
        requireUser(task.userId());
    // The saver is given this filtered list, so it writes nothing for tasks that did not take the
    // change.
    tasks.removeIf([this](const QueuedTask &task) { return indexOf(task) < 0 || task.isDeleted(); });
    if (tasks.isEmpty())
        co_return;
    for (QueuedTask &task : tasks)
        task.merge(changes);
    if (saver) {
        // The text covers the whole outbox, not just `tasks`, and is built after the merges so
        // that it holds them. If the saver throws, changed is not emitted.
        auto saving = saver(tasks, QString::fromLatin1(kRecordKey), recordText(m_tasks));
        co_await std::move(saving);
    } else {
        co_await save();
    }
    Q_EMIT changed();
}

QCoro::Task<> OfflineQueueService::retry(QueuedTask task)
{
    // merge only inserts, so the error is cleared by a stored null; the key itself stays in the
    // map.
    return update(std::move(task), QJsonObject{{kTaskStatusField, taskStatusName(TaskStatus::pending)},
                                               {QStringLiteral("error"), QJsonValue(QJsonValue::Null)}});
}

QCoro::Task<> OfflineQueueService::updateLocked(QueuedTask task, QJsonObject changes, Write write, Saver saver)
{
    auto self = shared_from_this();
    requireUser(task.userId());
    if (indexOf(task) < 0 || task.isDeleted())
        co_return;
    task.merge(changes);
    // With Write::withNextSave and no saver neither branch runs: the merged change waits in
    // memory, and listeners are still told.
    if (saver)
        co_await saver(QString::fromLatin1(kRecordKey), recordText(m_tasks));
    else if (write == Write::now)
        co_await save();
    Q_EMIT changed();
}

QCoro::Task<> OfflineQueueService::purgeChat(QString userId, QJsonObject record)
{
    auto self = shared_from_this();
    auto pending = locked<void>([self, userId, record] { return self->purgeLocked(userId, record); });
    co_await std::move(pending);
}

QCoro::Task<> OfflineQueueService::purgeLocked(QString userId, QJsonObject record)
{
    auto self = shared_from_this();
    requireUser(userId);
    const QString kind = textIfString(record, QStringLiteral("kind"));
    const QString target = textIfString(record, QStringLiteral("targetId"));
    // A task can be hit only inside one of these chats. If the record names none, the list is
    // empty and nothing is purged.
    QStringList chats;
    for (const QString &key : {QStringLiteral("conversationId"), QStringLiteral("channelId")})
        if (const QString id = textIfString(record, key); !id.isEmpty())
            chats << id;
    if (kind == QLatin1String("conversation") && !target.isEmpty())
        chats << target;
    const bool wholeChat = kind == QLatin1String("conversation") || kind == QLatin1String("channel");
    const QString clientId = textIfString(record, QStringLiteral("clientId"));

    QList<QueuedTask> hits;
    for (const QueuedTask &task : std::as_const(m_tasks)) {
        if (task.userId() != userId || !chats.contains(task.conversationId()))
            continue;
        bool hit = wholeChat;
        // An empty target must not be compared, since it would equal any empty field. With target
        // "m7" in chat "c1", a task there whose messageId or replyToId is "m7" is hit, while one
        // in "c2" is not. The id inside the stored result counts too, for tasks whose own fields
        // do not name the target.
        if (!target.isEmpty()) {
            for (const QString &key : {QStringLiteral("attachmentId"), QStringLiteral("messageId"), QStringLiteral("replyToId")})
                hit = hit || textIfString(task.map(), key) == target;
            hit = hit || textIfString(task.value(QStringLiteral("result")).toObject(), QStringLiteral("id")) == target;
        }
        hit = hit || (!clientId.isEmpty() && task.id() == clientId);
        if (hit)
            hits << task;
    }
    if (hits.isEmpty())
        co_return;

    // The mark is set before the first wait and lives in the shared record. Whoever still holds
    // one of these tasks sees it as deleted at once, even after it has left the list.
    for (QueuedTask &task : hits)
        task.merge({{QStringLiteral("deleted"), true}});
    auto store = storeOf(userId);
    for (const QueuedTask &task : std::as_const(hits))
        co_await store->removeBytes(task.blobKey());
    const QList<QueuedTask> before = m_tasks;
    for (const QueuedTask &task : std::as_const(hits)) {
        // Looked up afresh each time, because every removal shifts the tasks behind it.
        const int index = indexOf(task);
        if (index >= 0)
            m_tasks.removeAt(index);
    }
    auto saving = saveOrRestore(before);
    co_await std::move(saving);
    Q_EMIT changed();
}

QCoro::Task<> OfflineQueueService::discardMoment(QueuedTask task)
{
    auto self = shared_from_this();
    auto pending = locked<void>([self, task] { return self->discardLocked(task); });
    co_await std::move(pending);
}

QCoro::Task<> OfflineQueueService::discardLocked(QueuedTask task)
{
    auto self = shared_from_this();
    // Compared as stored text, so an unknown type or status name just ends the call, where type()
    // or status() would throw.
    if (task.value(QStringLiteral("type")) != taskTypeName(TaskType::forumMoment) ||
        task.value(kTaskStatusField) != taskStatusName(TaskStatus::failed))
        co_return;
    const int index = indexOf(task);
    if (index < 0)
        co_return;
    const QList<QueuedTask> before = m_tasks;
    m_tasks.removeAt(index);
    // Here the record is saved before the blob goes: a failed save leaves both the task and its
    // bytes in place. If the blob removal fails instead, the next load clears it as stray.
    auto saving = saveOrRestore(before);
    co_await std::move(saving);
    auto store = storeOf(task.userId());
    co_await store->removeBytes(task.blobKey());
    Q_EMIT changed();
}

QList<QueuedTask> OfflineQueueService::tasksFor(const QString &userId, const std::optional<QString> &conversationId) const
{
    QList<QueuedTask> out;
    for (const QueuedTask &task : m_tasks)
        if (task.userId() == userId && (!conversationId || task.conversationId() == *conversationId))
            out << task;
    return out;
}

bool OfflineQueueService::contains(const QueuedTask &task) const
{
    // Null is tested first because the later checks read through the task's record.
    return !task.isNull() && indexOf(task) >= 0 && !task.isDeleted();
}

std::shared_ptr<AccountDmStore> OfflineQueueService::store() const
{
    if (!m_userId)
        throw StateException(kSignIn);
    return storeOf(*m_userId);
}

bool OfflineQueueService::rootEnded() const
{
    // m_root is only compared, never followed, as it may point to a root that is gone. An outbox
    // made while no root existed has none and never counts as ended.
    return m_root && (!AppInstances::exists() || &AppInstances::current() != m_root);
}

std::shared_ptr<AccountDmStore> OfflineQueueService::storeOf(const QString &userId) const
{
    // Checked each time a store is fetched, so work that resumes after a long wait is stopped too.
    if (rootEnded())
        throw StateException(kRootEnded);
    return AccountDmStore::forUser(userId);
}

QCoro::Task<> OfflineQueueService::save()
{
    auto self = shared_from_this();
    auto store = this->store();
    // The text is built before the write can wait, so it is the list as of this call.
    co_await store->write(QString::fromLatin1(kRecordKey), recordText(m_tasks));
}

QString OfflineQueueService::recordText(const QList<QueuedTask> &tasks)
{
    // Two for the brackets, and one more per task for its comma. Texts of 10 and 20 characters
    // reserve 2 + 11 + 21 = 34 and use 33, so appending need not grow the string. No tasks give
    // "[]".
    qsizetype size = 2;
    for (const QueuedTask &task : tasks)
        size += task.jsonText().size() + 1;
    QString text;
    text.reserve(size);
    text.append(QLatin1Char('['));
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        if (i > 0)
            text.append(QLatin1Char(','));
        text.append(tasks.at(i).jsonText());
    }
    text.append(QLatin1Char(']'));
    return text;
}

QCoro::Task<> OfflineQueueService::saveOrRestore(QList<QueuedTask> before)
{
    auto self = shared_from_this();
    std::exception_ptr failure;
    try {
        co_await save();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The whole list can be put back because no other link changes it during the save. Memory
        // then names the same tasks as the record that was not replaced.
        m_tasks = std::move(before);
        std::rethrow_exception(failure);
    }
}

void OfflineQueueService::requireUser(const QString &userId) const
{
    if (!m_userId)
        throw StateException(kSignIn);
    // A link may run long after it was queued. An update for "u1" waiting behind initialize("u2")
    // ends here instead of landing in the wrong account's record.
    if (*m_userId != userId)
        throw StateException(kAccountChanged);
}

int OfflineQueueService::indexOf(const QueuedTask &task) const
{
    for (int i = 0; i < m_tasks.size(); ++i)
        if (m_tasks[i].sameAs(task))
            return i;
    return -1;
}

} // namespace nestova
