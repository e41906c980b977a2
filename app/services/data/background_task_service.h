#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "app/services/data/chat_storage_exception.h"
#include "app/services/data/queued_task.h"

namespace nestova {

class LocalCacheService;
class OfflineQueueService;
class SocialApi;
class UnifiedSyncService;

// The one entry through which screens send direct messages, files, edits, reactions and
// moments: each action goes into the signed-in user's outbox and the unified sync is asked to
// replay it at once. Repeated attempts of one message share one client id (the send key); when
// the outbox itself cannot store a message, the message is sent directly so that a broken local
// store does not lose the user's text.
//
// Owns the outbox, the sync and a LocalCacheService of its own; one instance for the app, in
// the composition root. Held by a shared_ptr only.
class BackgroundTaskService : public std::enable_shared_from_this<BackgroundTaskService> {
public:
    static std::shared_ptr<BackgroundTaskService> shared();

    // `api` is the sync's API (a new SocialApi when none is given).
    explicit BackgroundTaskService(std::shared_ptr<SocialApi> api = nullptr);
    ~BackgroundTaskService();

    const std::shared_ptr<OfflineQueueService> &queue() const { return m_queue; }
    const std::shared_ptr<LocalCacheService> &cache() const { return m_cache; }
    const std::shared_ptr<UnifiedSyncService> &sync() const { return m_sync; }
    // The cache of `outbox` while the service lives, else null. Work that may outlive its page
    // holds the service weakly across its waits and takes the cache alone for a read or write,
    // so that it never keeps the service alive past the app's end.
    static std::shared_ptr<LocalCacheService> cacheOf(const std::weak_ptr<BackgroundTaskService> &outbox)
    {
        const std::shared_ptr<BackgroundTaskService> service = outbox.lock();
        return service ? service->cache() : nullptr;
    }

    // The first call installs the deletion listener; every call starts the sync for the user.
    QCoro::Task<> initialize(QString userId);

    // Queues a text message (no bytes) or a file message (bytes and file name) and returns the
    // queued task, or after a direct send the in-flight task with its "result".
    QCoro::Task<QueuedTask> sendDMTextMessage(QString conversationId, QString body, QString userId,
                                              std::optional<QByteArray> bytes = std::nullopt,
                                              std::optional<QString> fileName = std::nullopt,
                                              std::optional<QJsonObject> replyTo = std::nullopt);
    QCoro::Task<QueuedTask> editDMMessage(QString userId, QString conversationId, QString messageId, QString body);
    // No emoji removes the user's reaction.
    QCoro::Task<QueuedTask> addDMReaction(QString userId, QString conversationId, QString messageId,
                                          std::optional<QString> emoji);
    // The field of a moment task that holds how many photos its blob holds, so that the moment
    // can be listed without reading its blob (tasks queued before it was kept lack it). The
    // request that sends the moment is built from other fields and never carries it.
    static inline const QString kMomentPhotoCountField = QStringLiteral("photoCount");

    // Each photo is a map whose "bytes" entry holds the image.
    QCoro::Task<QueuedTask> createMoment(QList<QVariantMap> photos, std::optional<QJsonObject> music,
                                         std::optional<QJsonObject> musicTrack, QString text, QString userId);

    // SHA-256 (lower-case hex) of the JSON array [user id, conversation id, body, reply-to id,
    // file name, file digest], absent parts as null.
    static QString sendKey(const QString &userId, const QString &conversationId, const QString &body,
                           const std::optional<QString> &replyToId, const std::optional<QString> &fileName,
                           const std::optional<QByteArray> &bytes);
    // Fails with "CHAT_ACCOUNT_CHANGED" unless the server's signed-in user is `userId`.
    QCoro::Task<> assertSession(QString userId);
    // Drops the in-flight sends that an applied deletion hits.
    void chatPurged(const QJsonObject &record);

    int sendsInFlight() const { return int(m_inFlight.size()); }

private:
    QCoro::Task<QueuedTask> sendDirectly(QString key, QueuedTask task, std::optional<QByteArray> bytes,
                                         ChatStorageException storageFailure);
    QCoro::Task<QueuedTask> enqueueAndAsk(QString conversationId, QJsonObject payload, TaskType type, QString userId,
                                          std::optional<QByteArray> bytes);

    std::shared_ptr<SocialApi> m_api;
    std::shared_ptr<OfflineQueueService> m_queue;
    std::shared_ptr<LocalCacheService> m_cache;
    std::shared_ptr<UnifiedSyncService> m_sync;
    bool m_listening = false;
    QHash<QString, QueuedTask> m_inFlight; // by send key
};

} // namespace nestova
