/*
 * Brings this device in line with erasures known to the server. A pass first reads the deletion
 * feed page by page from a stored cursor, then, at most once per interval, asks the server which
 * of the locally held references are no longer valid. Both routes end in `apply`, which clears the
 * outbox and the cache before it announces the record. The cursor and the validation time are kept
 * in the user's account store and move only after the work they stand for is done. `isCurrent` is
 * asked again after waits, so a pass whose user is no longer current stops early.
 */
#include "app/services/data/chat_deletion_sync.h"

#include <QDateTime>

#include "app/services/business/accommodation_api.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/account_dm_store.h"
#include "app/services/data/chat_deletion_events.h"
#include "app/services/data/local_cache_service.h"
#include "app/services/data/offline_queue_service.h"
#include "app/utils/failures.h"
#include "app/utils/iso_time.h"
#include "engine/clock.h"
#include "engine/log_categories.h"

namespace nestova {

namespace {

const QString kKind = QStringLiteral("kind");
const QString kTargetId = QStringLiteral("targetId");

// The kinds accepted from the feed. "attachment" is not among them; it is handled only in
// validation replies.
bool feedKind(const QString &kind)
{
    return kind == QLatin1String("conversation") || kind == QLatin1String("channel") ||
           kind == QLatin1String("message") || kind == QLatin1String("channel_update");
}

// Whether `record` names an item of the chunk that was sent.
bool inChunk(const QJsonObject &record, const QJsonArray &chunk)
{
    const QJsonValue kind = record.value(kKind);
    const QJsonValue target = record.value(kTargetId);
    for (const auto &entry : chunk) {
        const QJsonObject item = entry.toObject();
        if (item.value(kKind) != kind || item.value(kTargetId) != target)
            continue;
        // An attachment is told apart by its scope as well as its id, and the reply names that
        // scope "conversationId" where the request said "scopeId".
        if (kind == QLatin1String("attachment") &&
            item.value(QStringLiteral("scopeId")) != record.value(QStringLiteral("conversationId")))
            continue;
        return true;
    }
    return false;
}

} // namespace

ChatDeletionSync::ChatDeletionSync(std::shared_ptr<SocialApi> api, std::shared_ptr<LocalCacheService> cache,
                                   std::shared_ptr<OfflineQueueService> queue)
    : m_api(std::move(api)), m_cache(std::move(cache)), m_queue(std::move(queue))
{
}

// The feed goes first, so validation collects its references after the erasures already known have
// been removed. A failure in the feed ends the pass before validation.
QCoro::Task<> ChatDeletionSync::sync(QString userId, Currency isCurrent)
{
    // Holds the object until the coroutine ends, even if its owner lets go during a wait.
    auto self = shared_from_this();
    auto feeding = feed(userId, isCurrent);
    co_await std::move(feeding);
    if (!isCurrent())
        co_return;
    auto validating = validate(userId, isCurrent);
    co_await std::move(validating);
}

// Returns false when the user stopped being current during the removal: the local data is gone by
// then, but nothing is announced and the caller stops. If either removal throws, the record is not
// announced.
QCoro::Task<bool> ChatDeletionSync::apply(QString userId, QJsonObject record, Currency isCurrent)
{
    auto self = shared_from_this();
    auto fromOutbox = m_queue->purgeChat(userId, record);
    co_await std::move(fromOutbox);
    auto fromCache = m_cache->purgeChat(userId, record);
    co_await std::move(fromCache);
    if (!isCurrent())
        co_return false;
    ChatDeletionEvents::applied(userId, record);
    co_return true;
}

QCoro::Task<> ChatDeletionSync::feed(QString userId, Currency isCurrent)
{
    auto self = shared_from_this();
    auto store = AccountDmStore::forUser(userId);
    const std::optional<QString> stored = co_await store->read(cursorKey(userId));
    // A user without a stored cursor starts at "0", the beginning of the feed.
    QString cursor = stored.value_or(QStringLiteral("0"));
    for (;;) {
        RequestOptions options;
        options.withQuery(QueryParams{{QStringLiteral("after"), cursor}});
        auto asking = m_api->api().request(QStringLiteral("GET"), QStringLiteral("/social/deletions"), options);
        const QJsonObject page = co_await std::move(asking);
        if (!isCurrent())
            co_return;
        const QJsonArray items = page.value(QStringLiteral("items")).toArray();
        for (const auto &entry : items) {
            if (!isCurrent())
                co_return;
            const QJsonObject record = entry.toObject();
            // One malformed record fails the pass. Records before it stay applied, but the cursor
            // is not written, so the next pass asks for the same page again.
            if (!entry.isObject() || !feedKind(record.value(kKind).toString()) || !record.value(kTargetId).isString())
                throw FormatException(QStringLiteral("Invalid deletion record"));
            auto applying = apply(userId, record, isCurrent);
            if (!co_await std::move(applying))
                co_return;
        }
        const QJsonValue given = page.value(QStringLiteral("nextCursor"));
        const QString next = given.isString() ? given.toString() : cursor;
        const bool hasMore = page.value(QStringLiteral("hasMore")).toBool(false);
        // More pages behind an unchanged cursor would make the loop request the same page without
        // end. On a last page an unchanged cursor is fine.
        if (hasMore && next == cursor)
            throw FormatException(QStringLiteral("Deletion cursor did not advance"));
        if (!isCurrent())
            co_return;
        // Written only once the whole page is applied; writing it earlier would let an interrupted
        // pass skip the remaining records for good.
        co_await store->write(cursorKey(userId), next);
        if (!hasMore || !isCurrent())
            co_return;
        cursor = next;
    }
}

QCoro::Task<> ChatDeletionSync::validate(QString userId, Currency isCurrent)
{
    auto self = shared_from_this();
    auto store = AccountDmStore::forUser(userId);
    const std::optional<QString> last = co_await store->read(validationKey(userId));
    if (last) {
        const std::optional<QDateTime> at = readIsoTime(*last);
        // An unreadable stored time gives -1 and, like a missing one, lets the validation run.
        const qint64 elapsed = at ? Clock::current().nowMs() - at->toMSecsSinceEpoch() : -1;
        // A time ahead of the clock (the clock was set back) does not hold the validation off.
        if (at && elapsed >= 0 && elapsed < kValidationIntervalMs)
            co_return;
    }

    // Chats that appear only in waiting tasks are added to the cached references, so an erased
    // chat is noticed even when just the outbox still mentions it.
    QJsonArray references = co_await m_cache->cachedReferences(userId);
    const QList<QueuedTask> tasks = m_queue->tasksFor(userId);
    for (const QueuedTask &task : tasks) {
        const QString type = task.value(QStringLiteral("type")).toString();
        const QString chat = task.conversationId();
        // Moments and tasks without a conversation id have no chat the server could check.
        if (type == taskTypeName(TaskType::forumMoment) || chat.isEmpty())
            continue;
        // For a channel pin the task's conversation id is sent as a channel; the remaining types
        // count as conversations.
        const QString kind = type == taskTypeName(TaskType::channelPin) ? QStringLiteral("channel")
                                                                       : QStringLiteral("conversation");
        bool known = false;
        for (const auto &entry : std::as_const(references)) {
            const QJsonObject reference = entry.toObject();
            known = known || (reference.value(kKind) == kind && reference.value(kTargetId) == chat);
        }
        if (!known)
            references.append(QJsonObject{{kKind, kind}, {kTargetId, chat}});
    }

    // The last chunk may be shorter. With no references at all no request is sent, and the
    // validation time is still written below.
    for (qsizetype start = 0; start < references.size(); start += kValidationChunk) {
        QJsonArray chunk;
        for (qsizetype i = start; i < qMin(start + kValidationChunk, references.size()); ++i)
            chunk.append(references.at(i));
        RequestOptions options;
        options.withBody(QJsonObject{{QStringLiteral("items"), chunk}});
        auto asking = m_api->api().request(QStringLiteral("POST"), QStringLiteral("/social/deletions/validate"), options);
        const QJsonObject reply = co_await std::move(asking);
        if (!isCurrent())
            co_return;
        const QJsonArray invalid = reply.value(QStringLiteral("invalid")).toArray();
        for (const auto &entry : invalid) {
            const QJsonObject record = entry.toObject();
            // The server may only name items it was just asked about; any other record fails the
            // pass instead of erasing local data that was not in question.
            if (!entry.isObject() || !inChunk(record, chunk))
                throw FormatException(QStringLiteral("Unexpected cache validation result"));
            auto applying = apply(userId, record, isCurrent);
            if (!co_await std::move(applying))
                co_return;
        }
    }
    if (!isCurrent())
        co_return;
    // Reached only after every chunk was answered and applied. A failed or abandoned run keeps the
    // old time, so the next pass validates from the first chunk again.
    const QString now = QDateTime::fromMSecsSinceEpoch(Clock::current().nowMs(), Qt::UTC).toString(Qt::ISODateWithMs);
    co_await store->write(validationKey(userId), now);
}

} // namespace nestova
