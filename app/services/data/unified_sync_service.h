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
    // Replays the task; gives what its completion writes beside the outbox record (nothing for
    // most tasks; the cached conversation for a sent message).
    QCoro::Task<OfflineQueueService::Saver> process(QueuedTask task, QString userId);
    QCoro::Task<OfflineQueueService::Saver> sendMessage(QueuedTask task, QString userId);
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
};

} // namespace nestova
