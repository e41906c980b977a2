#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/services/data/queued_task.h"
#include "engine/async/serial_chain.h"
#include "engine/async/shared_task.h"

namespace nestova {

class AppInstances;

class AccountDmStore;

// The signed-in user's private outbox: an ordered, persisted list of chat actions, moments and
// channel pins still to reach the server, replayed in list order by the unified sync. Tasks live
// in the account store of the loaded user ("offline_tasks", one JSON array rewritten whole on
// every save), their bytes in blobs under QueuedTask::blobKey, so everything is sealed in that
// account's vault. A save joins the JSON text that each task keeps of its map, so its cost does
// not grow with the encoding of tasks that did not change.
//
// Every change of the list or the stored record runs as one link of a serial chain, so a load,
// an enqueue, a status change of the replay and a purge never interleave across their waits on
// the store; a failed link never blocks the next. `changed` fires after each change. Held by a
// shared_ptr only: operations keep the service alive until they end.
class OfflineQueueService : public QObject, public std::enable_shared_from_this<OfflineQueueService> {
    Q_OBJECT
public:
    static constexpr qint64 kCompletedLifetimeMs = 604'800'000; // 7 days
    static constexpr const char *kRecordKey = "offline_tasks";

    OfflineQueueService();
    ~OfflineQueueService() override;

    // Loads and cleans the outbox of `userId`, once per user. Fails with ChatStorageException
    // "opening the outbox"; the next call tries again.
    QCoro::Task<> initialize(QString userId);

    // Adds one task and persists it. `bytes` become the task's private blob, `clientId` its id
    // (a fresh UUID without one). An enqueue under the client id of a task still in the outbox,
    // or of an enqueue still running, gets that same task back instead of a second one.
    QCoro::Task<QueuedTask> enqueue(QString conversationId, QJsonObject payload, TaskType type, QString userId,
                                    std::optional<QByteArray> bytes = std::nullopt,
                                    std::optional<QString> clientId = std::nullopt);
    // When an update reaches the stored record.
    enum class Write {
        // Saved before the update completes.
        now,
        // Merged and notified at once, written by the next save of the outbox. Only for a change
        // that a load after a crash need not find: a state the load turns back anyway
        // ("inProgress") or what the replay makes again when it repeats the task (the server's
        // answer, which the status change that follows it writes).
        withNextSave,
    };

    // Merges `changes`, saves (see Write) and notifies; ignored for a task that is gone or deleted.
    QCoro::Task<> update(QueuedTask task, QJsonObject changes, Write write = Write::now);
    // Writes the stored record, `text` under `key`, in one store transaction with values of its
    // own (AccountDmStore::writeAll).
    using Saver = std::function<QCoro::Task<>(QString key, QString text)>;
    // As update, saved through `saver`: the change and what the saver writes land in the account
    // store together or not at all. Neither merged nor saved for a task that is gone or deleted.
    QCoro::Task<> update(QueuedTask task, QJsonObject changes, Saver saver);
    // Writes the stored record (`text` under `key`) for a change of several tasks, together with
    // what goes beside it for the tasks that took the change (`changed`, in the order given).
    using BatchSaver = std::function<QCoro::Task<>(QList<QueuedTask> changed, QString key, QString text)>;
    // As update with a saver, for several tasks in one save: `changes` is merged into each task
    // that is still in the outbox and not deleted, and the record with them and what `saver`
    // writes land in the account store together or not at all (without a saver, the record
    // alone). Nothing is saved when no task took the change.
    QCoro::Task<> updateAll(QList<QueuedTask> tasks, QJsonObject changes, BatchSaver saver);
    // Back to pending with its error cleared.
    QCoro::Task<> retry(QueuedTask task);
    // Drops the tasks (and their blobs) that a deletion record hits.
    QCoro::Task<> purgeChat(QString userId, QJsonObject record);
    // Drops one failed moment and its blob; anything else is left alone.
    QCoro::Task<> discardMoment(QueuedTask task);

    // A new list of the user's tasks in queue order (of one chat when `conversationId` is given);
    // completed, failed and deleted tasks included.
    QList<QueuedTask> tasksFor(const QString &userId, const std::optional<QString> &conversationId = std::nullopt) const;
    // True while the task is in the list and not marked deleted.
    bool contains(const QueuedTask &task) const;
    // The account store of the loaded user; StateException without one.
    std::shared_ptr<AccountDmStore> store() const;
    const std::optional<QString> &userId() const { return m_userId; }

Q_SIGNALS:
    void changed();

private:
    template<class T>
    QCoro::Task<T> locked(std::function<QCoro::Task<T>()> action)
    {
        return m_chain.run<T>(std::move(action));
    }

    QCoro::Task<> initializeLocked(QString userId);
    QCoro::Task<QueuedTask> enqueueOnce(QString conversationId, QJsonObject payload, TaskType type, QString userId,
                                        std::optional<QByteArray> bytes, std::optional<QString> clientId);
    QCoro::Task<QueuedTask> enqueueLocked(QString conversationId, QJsonObject payload, TaskType type, QString userId,
                                          std::optional<QByteArray> bytes, std::optional<QString> clientId);
    QCoro::Task<> updateLocked(QueuedTask task, QJsonObject changes, Write write, Saver saver);
    QCoro::Task<> updateAllLocked(QList<QueuedTask> tasks, QJsonObject changes, BatchSaver saver);
    QCoro::Task<> purgeLocked(QString userId, QJsonObject record);
    QCoro::Task<> discardLocked(QueuedTask task);
    static QCoro::Task<QList<QueuedTask>> load(QString userId);
    // The store of `userId`; fails once the root this outbox was made in has ended.
    std::shared_ptr<AccountDmStore> storeOf(const QString &userId) const;
    bool rootEnded() const;
    // The stored record of `tasks`: a JSON array of their maps, in list order.
    static QString recordText(const QList<QueuedTask> &tasks);
    QCoro::Task<> save();
    // Saves; on failure puts `before` back as the list and passes the failure on.
    QCoro::Task<> saveOrRestore(QList<QueuedTask> before);
    void requireUser(const QString &userId) const;
    int indexOf(const QueuedTask &task) const;

    std::optional<QString> m_userId;
    // The app root this outbox was made in: once that root has ended, work still queued here
    // (a step behind a lock, a late reply) reaches no other root's stores.
    const AppInstances *m_root = nullptr;
    QList<QueuedTask> m_tasks;
    SharedTask<QList<QueuedTask>> m_load;
    SerialChain m_chain;
    QHash<QString, SharedTask<QueuedTask>> m_enqueues; // by client id, while they run
};

} // namespace nestova
