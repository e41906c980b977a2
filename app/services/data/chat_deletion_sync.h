#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>

namespace nestova {

class LocalCacheService;
class OfflineQueueService;
class SocialApi;

// Makes one account's device state follow the server's deletions: reads the deletion feed from
// the stored cursor and, at most every five minutes, asks the server which of the chats and
// attachments still held on the device are gone. Each deletion is removed from the outbox, then
// from the local cache, and only then announced through ChatDeletionEvents::applied.
//
// Made afresh for each pass of the unified sync. The cursor moves only after a whole page was
// applied, so a run that stops inside a page reads it again next time (applying twice is
// harmless).
class ChatDeletionSync : public std::enable_shared_from_this<ChatDeletionSync> {
public:
    using Currency = std::function<bool()>;

    static constexpr int kValidationChunk = 100;
    static constexpr qint64 kValidationIntervalMs = 300'000;

    ChatDeletionSync(std::shared_ptr<SocialApi> api, std::shared_ptr<LocalCacheService> cache,
                     std::shared_ptr<OfflineQueueService> queue);

    static QString cursorKey(const QString &userId) { return QStringLiteral("deletion-cursor/") + userId; }
    static QString validationKey(const QString &userId) { return QStringLiteral("deletion-validation/") + userId; }

    // Runs the feed and, when due, the validation. `isCurrent` answers whether the caller still
    // syncs this user; once it turns false the run stops quietly at its next check.
    QCoro::Task<> sync(QString userId, Currency isCurrent);

private:
    // False when the run must stop (the user is no longer current).
    QCoro::Task<bool> apply(QString userId, QJsonObject record, Currency isCurrent);
    QCoro::Task<> feed(QString userId, Currency isCurrent);
    QCoro::Task<> validate(QString userId, Currency isCurrent);

    std::shared_ptr<SocialApi> m_api;
    std::shared_ptr<LocalCacheService> m_cache;
    std::shared_ptr<OfflineQueueService> m_queue;
};

} // namespace nestova
