#pragma once

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

#include "app/services/data/offline_queue_service.h"
#include "app/services/data/queued_task.h"
#include "engine/app_lifecycle.h"
#include "engine/async/shared_task.h"

namespace nestova {

class ClockTimer;
class Connectivity;
class LocalCacheService;
class SocialApi;

// Brings the signed-in user's device in line with the server: each pass first applies the
// server's deletions (ChatDeletionSync), then replays the outbox's pending tasks one by one, in
// queue order. Passes start when the sync starts, when the network comes back, when the app
// returns to the front, when a deletion event asks, when a caller has just queued something,
// and otherwise on a timer with back-off while tasks wait. At most one pass runs at a time.
//
// Held by a shared_ptr only (owned by BackgroundTaskService): a pass keeps the service alive.
class UnifiedSyncService : public QObject, public std::enable_shared_from_this<UnifiedSyncService> {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kIdleDelay{30};
    static constexpr std::chrono::seconds kShortestDelay{5};
    static constexpr std::chrono::seconds kLongestDelay{120};
    // Confirmed messages are folded into one completion write while the first of them waits less
    // than this, or less than kFoldToWrite times what the last such write took when that is
    // longer; at most kMostFolded of them.
    static constexpr std::chrono::milliseconds kFoldWindow{25};
    static constexpr int kFoldToWrite = 4;
    static constexpr int kMostFolded = 64;

    UnifiedSyncService(std::shared_ptr<SocialApi> api, std::shared_ptr<LocalCacheService> cache,
                       std::shared_ptr<OfflineQueueService> queue);
    ~UnifiedSyncService() override;

    // Prepares the outbox and the listeners for the user; the first time also runs a pass.
    // Completes when the outbox is loaded (ChatStorageException "opening the outbox" otherwise).
    QCoro::Task<> startSync(QString userId);
    // Asks for a pass now: the handle of the pass that carries the request (the running one, or
    // a new one). Its result never fails.
    SharedTask<bool> triggerSyncAfterQueue();
    // Stops all triggers and waits for a running pass to end.
    QCoro::Task<> stopSync();
    void didChangeAppLifecycleState(AppLifecycle::State state);

    // The back-off while tasks wait: 5, 10, 20, 40, 80, then 120 seconds.
    static std::chrono::milliseconds backoffDelay(int failures);
    // Whether a replay failure is a refusal for good (HTTP 400–499 but 401, 408 and 429).
    static bool isPermanent(std::exception_ptr failure);

    const std::optional<QString> &userId() const { return m_userId; }
    bool isRunning() const { return m_running; }
    int failures() const { return m_failures; }
    bool isObserving() const { return m_observing; }
    // The delay of the pass timer while it is set.
    std::optional<std::chrono::milliseconds> scheduledDelay() const;

private:
    QCoro::Task<bool> performSync();
    QCoro::Task<> runPass(QString userId);
    QCoro::Task<bool> accountMatches(QString userId);
    // Replays the task; true for a message the server confirmed (its "result" then goes into the
    // cached conversation with the task's completion, see writeSent).
    QCoro::Task<bool> process(QueuedTask task, QString userId);
    QCoro::Task<bool> sendMessage(QueuedTask task, QString userId);
    // Writes the completion of the confirmed messages in `sent` (emptied), and their results
    // into their cached conversations, in one store transaction. The completions of messages
    // sent one after another are folded into one write: each write seals the whole account
    // state, which grows with the outbox, so a write per message would make each replayed
    // message cost more the longer the queue. Until the write, a folded task stays
    // "inProgress" (a crash repeats it under the same client id). False when the write failed:
    // the messages are marked for another try and the pass ends.
    QCoro::Task<bool> writeSent(QList<QueuedTask> &sent, QString userId);
    static QCoro::Task<> cacheSent(std::shared_ptr<LocalCacheService> cache, QString userId, QList<QueuedTask> sent,
                                   QString key, QString text);
    // Marks a task whose replay failed: "failed" for good, else "pending" again; one more try.
    QCoro::Task<> markFailed(QueuedTask task, std::exception_ptr failure,
                             OfflineQueueService::Write write = OfflineQueueService::Write::now);
    // How long confirmed messages are folded before their write: a few times what the last such
    // write took (at least kFoldWindow), so that writing stays a bounded share of the replay
    // however large the state.
    qint64 foldWindowMs() const;
    void schedule();
    void cancelTimer();
    void subscribeConnectivity();

    std::shared_ptr<SocialApi> m_api;
    std::shared_ptr<LocalCacheService> m_cache;
    std::shared_ptr<OfflineQueueService> m_queue;

    std::optional<QString> m_userId;
    bool m_running = false;
    bool m_runAgain = false;
    bool m_observing = false;
    bool m_listeningToDeletions = false;
    std::unique_ptr<ClockTimer> m_timer;
    std::chrono::milliseconds m_timerDelay{0};
    std::shared_ptr<Connectivity> m_connectivity;
    QMetaObject::Connection m_connectivityChanges;
    QMetaObject::Connection m_lifecycleChanges;
    QMetaObject::Connection m_deletionRequests;
    SharedTask<bool> m_current;
    int m_failures = 0;
    // What the last write of folded completions took (ms on the app's clock).
    qint64 m_lastSentWriteMs = 0;
};

} // namespace nestova
