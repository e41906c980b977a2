/*
 * Turns chat messages, edits, reactions and moments into outbox tasks, and asks the sync service
 * to run once each is queued. A new message has a second way out: if the outbox throws a storage
 * exception, the message goes straight to the server under the same task id. `m_inFlight` holds
 * such a message under a hash of its content until it is queued or sent, so a failed send keeps
 * its id and any finished upload for the next attempt. Deletion records, heard once `initialize`
 * has run, strike matching messages out of that map.
 */
#include "app/services/data/background_task_service.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QUuid>

#include "app/services/business/accommodation_exception.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/cache_records.h"
#include "app/services/data/chat_deletion_events.h"
#include "app/services/data/chat_online_send_exception.h"
#include "app/services/data/chat_storage_exception.h"
#include "app/services/data/local_cache_service.h"
#include "app/services/data/offline_queue_service.h"
#include "app/services/data/unified_sync_service.h"
#include "app/utils/app_instances.h"
#include "app/utils/failure_details.h"
#include "app/utils/json_fields.h"
#include "app/utils/json_text.h"
#include "engine/clock.h"
#include "engine/log_categories.h"

namespace nestova {

namespace {

// An absent text becomes an explicit JSON null, so the field stays present and an empty text
// remains distinct from no text.
QJsonValue textOrNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

} // namespace

std::shared_ptr<BackgroundTaskService> BackgroundTaskService::shared()
{
    return AppInstances::current().shared<BackgroundTaskService>();
}

// `m_sync` is built from the other three members, so they must be declared before it in the class.
// It shares this queue object, so tasks enqueued here are in the queue it was given.
BackgroundTaskService::BackgroundTaskService(std::shared_ptr<SocialApi> api)
    : m_api(api ? std::move(api) : std::make_shared<SocialApi>()), m_queue(std::make_shared<OfflineQueueService>()),
      m_cache(std::make_shared<LocalCacheService>()),
      m_sync(std::make_shared<UnifiedSyncService>(m_api, m_cache, m_queue))
{
}

BackgroundTaskService::~BackgroundTaskService() = default;

QCoro::Task<> BackgroundTaskService::initialize(QString userId)
{
    // Holds the service alive across the wait below; the coroutine frame alone would not. This
    // needs the service to be owned by a shared_ptr, as do the other methods that do the same.
    auto self = shared_from_this();
    // Set before the first wait, so calls that overlap or repeat connect one listener. `startSync`
    // below still runs on each call.
    if (!m_listening) {
        m_listening = true;
        // The listener does not keep the service alive; once it is gone the listener goes too.
        std::weak_ptr<BackgroundTaskService> weak = self;
        // The lambda needs its own connection to disconnect itself, but the handle exists only
        // after `connect` returns. Both sides share this holder, which is filled in afterwards.
        auto connection = std::make_shared<QMetaObject::Connection>();
        DeletionRecordNotifier *changes = &ChatDeletionEvents::changes();
        *connection = QObject::connect(changes, &DeletionRecordNotifier::changed, changes, [weak, connection, changes] {
            auto service = weak.lock();
            if (!service) {
                QObject::disconnect(*connection);
                return;
            }
            if (const auto &record = changes->value())
                service->chatPurged(*record);
        });
    }
    auto starting = m_sync->startSync(userId);
    co_await std::move(starting);
}

// Identifies a send by its content: two calls with equal arguments give the same key. The file
// counts through its SHA-256 digest. Encoding the parts as a JSON array keeps their borders, so
// the neighbours "ab","c" and "a","bc" hash differently, which plain joining would not ensure.
QString BackgroundTaskService::sendKey(const QString &userId, const QString &conversationId, const QString &body,
                                       const std::optional<QString> &replyToId, const std::optional<QString> &fileName,
                                       const std::optional<QByteArray> &bytes)
{
    const QJsonValue digest =
        bytes ? QJsonValue(QString::fromLatin1(QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256).toHex()))
              : QJsonValue(QJsonValue::Null);
    const QJsonArray parts{userId, conversationId, body, textOrNull(replyToId), textOrNull(fileName), digest};
    return QString::fromLatin1(QCryptographicHash::hash(compactJson(parts), QCryptographicHash::Sha256).toHex());
}

// Returns the queued task when the outbox takes the message, or a completed task with `persisted`
// false when it was sent directly. Only a storage exception leads to the direct send; another
// failure goes to the caller and leaves the entry in `m_inFlight`, so a repeat keeps the id.
QCoro::Task<QueuedTask> BackgroundTaskService::sendDMTextMessage(QString conversationId, QString body, QString userId,
                                                                 std::optional<QByteArray> bytes,
                                                                 std::optional<QString> fileName,
                                                                 std::optional<QJsonObject> replyTo)
{
    auto self = shared_from_this();
    std::optional<QString> replyToId;
    if (replyTo && replyTo->contains(QStringLiteral("id")))
        replyToId = cache_records::idText(replyTo->value(QStringLiteral("id")));
    // A file name without a file is dropped before the key is made, so the message is keyed and
    // stored as plain text.
    if (!bytes)
        fileName.reset();
    const QString key = sendKey(userId, conversationId, body, replyToId, fileName, bytes);

    // A repeated attempt of the same send reuses the first attempt's id and upload.
    QueuedTask task = m_inFlight.value(key);
    if (task.isNull()) {
        task = QueuedTask(QJsonObject{
            {QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
            {QStringLiteral("userId"), userId},
            {QStringLiteral("conversationId"), conversationId},
            {QStringLiteral("type"), taskTypeName(bytes ? TaskType::dmFileUpload : TaskType::dmTextMessage)},
            {QStringLiteral("status"), taskStatusName(TaskStatus::pending)},
            {QStringLiteral("retryCount"), 0},
            {QStringLiteral("createdAt"),
             QDateTime::fromMSecsSinceEpoch(Clock::current().nowMs(), Qt::UTC).toString(Qt::ISODateWithMs)},
            {QStringLiteral("body"), body},
            {QStringLiteral("replyToId"), textOrNull(replyToId)},
            {QStringLiteral("replyTo"), replyTo ? QJsonValue(*replyTo) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("fileName"), textOrNull(fileName)},
        });
        // Inserted before the first wait, so an equal send that begins while this one is waiting
        // finds this task and its id instead of making a second one.
        m_inFlight.insert(key, task);
    }

    // The exception is carried out of the handler because C++ does not allow `co_await` inside a
    // catch block, and the direct send has to be awaited.
    std::optional<ChatStorageException> storageFailure;
    try {
        auto starting = initialize(userId);
        co_await std::move(starting);
        QJsonObject payload{{QStringLiteral("body"), body},
                            {QStringLiteral("replyToId"), task.value(QStringLiteral("replyToId"))},
                            {QStringLiteral("replyTo"), task.value(QStringLiteral("replyTo"))},
                            {QStringLiteral("fileName"), task.value(QStringLiteral("fileName"))}};
        // Present when an earlier direct attempt uploaded the file but then failed to send the
        // message.
        if (task.map().contains(QStringLiteral("attachmentId")))
            payload.insert(QStringLiteral("attachmentId"), task.value(QStringLiteral("attachmentId")));
        // Passing the task's own id gives the queued message the same id that a direct attempt may
        // already have used with the server.
        auto queueing = m_queue->enqueue(conversationId, payload,
                                         bytes ? TaskType::dmFileUpload : TaskType::dmTextMessage, userId, bytes,
                                         task.id());
        QueuedTask queued = co_await std::move(queueing);
        // During the wait a purge may have erased the entry, and a later send may have put another
        // task under the same key. Only this send's own entry may be removed.
        if (m_inFlight.value(key).sameAs(task))
            m_inFlight.remove(key);
        m_sync->triggerSyncAfterQueue();
        co_return queued;
    } catch (const ChatStorageException &e) {
        storageFailure = e;
    }
    qCWarning(lcStorage).noquote() << "The outbox could not take a message; sending it directly:"
                                   << storageFailure->details();
    auto sending = sendDirectly(key, task, bytes, *storageFailure);
    co_return co_await std::move(sending);
}

// Sends in a fixed order: check the account, upload the file if needed, then post the message. Any
// failure on the way is thrown together with the storage failure that led here.
QCoro::Task<QueuedTask> BackgroundTaskService::sendDirectly(QString key, QueuedTask task, std::optional<QByteArray> bytes,
                                                            ChatStorageException storageFailure)
{
    auto self = shared_from_this();
    std::exception_ptr sendFailure;
    const QString conversationId = task.conversationId();
    try {
        // Must come before the upload and the send: those calls carry no user id, so after an
        // account change the message would go out for the wrong user.
        auto checking = assertSession(task.userId());
        co_await std::move(checking);
        if (bytes && textIfString(task.map(), QStringLiteral("attachmentId")).isEmpty()) {
            auto uploading = m_api->uploadFile(conversationId, task.value(QStringLiteral("fileName")).toString(), *bytes);
            const QJsonObject attachment = co_await std::move(uploading);
            // Recorded before the message is sent, so that if the send fails, the next attempt
            // finds the id and skips the upload.
            task.merge({{QStringLiteral("attachmentId"), cache_records::idText(attachment.value(QStringLiteral("id")))}});
        }
        const QString body = task.value(QStringLiteral("body")).toString();
        const QString replyToId = textIfString(task.map(), QStringLiteral("replyToId"));
        const QString attachmentId = textIfString(task.map(), QStringLiteral("attachmentId"));
        QJsonObject message;
        // A reply takes its attachment as an optional argument, so it is tested first; testing the
        // attachment first would lose the link to the message replied to.
        if (!replyToId.isEmpty()) {
            auto sending = m_api->sendReply(conversationId, body, task.id(), replyToId,
                                            attachmentId.isEmpty() ? std::nullopt : std::optional<QString>(attachmentId));
            message = co_await std::move(sending);
        } else if (attachmentId.isEmpty()) {
            auto sending = m_api->send(conversationId, body, task.id());
            message = co_await std::move(sending);
        } else {
            auto sending = m_api->sendFile(conversationId, body, task.id(), attachmentId);
            message = co_await std::move(sending);
        }
        QJsonObject result = message;
        result.insert(QStringLiteral("clientId"), task.id());
        // `persisted` false tells the caller that this message was delivered without being stored
        // in the outbox.
        task.merge({{QStringLiteral("result"), result},
                    {QStringLiteral("status"), taskStatusName(TaskStatus::completed)},
                    {QStringLiteral("persisted"), false}});
        if (m_inFlight.value(key).sameAs(task))
            m_inFlight.remove(key);
        co_return task;
    } catch (...) {
        sendFailure = std::current_exception();
    }
    // The key stays in the sends in flight, with the upload if it succeeded.
    throw ChatOnlineSendException(storageFailure, sendFailure);
}

// Throws unless the current user's id equals `userId` exactly, letter case included.
QCoro::Task<> BackgroundTaskService::assertSession(QString userId)
{
    auto self = shared_from_this();
    auto asking = m_api->api().currentUser();
    const QJsonObject user = co_await std::move(asking);
    if (cache_records::idText(user.value(QStringLiteral("id"))) != userId)
        throw AccommodationException(QStringLiteral("Your account changed. Reopen the chat before sending."),
                                     QStringLiteral("CHAT_ACCOUNT_CHANGED"));
}

// Unlike a new message, a task queued here has no direct way out: a storage failure reaches the
// caller, and no sync is asked for.
QCoro::Task<QueuedTask> BackgroundTaskService::enqueueAndAsk(QString conversationId, QJsonObject payload, TaskType type,
                                                             QString userId, std::optional<QByteArray> bytes)
{
    auto self = shared_from_this();
    auto queueing = m_queue->enqueue(conversationId, payload, type, userId, std::move(bytes));
    QueuedTask task = co_await std::move(queueing);
    m_sync->triggerSyncAfterQueue();
    co_return task;
}

QCoro::Task<QueuedTask> BackgroundTaskService::editDMMessage(QString userId, QString conversationId, QString messageId,
                                                             QString body)
{
    return enqueueAndAsk(conversationId,
                         QJsonObject{{QStringLiteral("messageId"), messageId}, {QStringLiteral("body"), body}},
                         TaskType::dmMessageEdit, userId, std::nullopt);
}

// Without an emoji the payload carries an explicit null rather than leaving the field out.
QCoro::Task<QueuedTask> BackgroundTaskService::addDMReaction(QString userId, QString conversationId, QString messageId,
                                                             std::optional<QString> emoji)
{
    return enqueueAndAsk(conversationId,
                         QJsonObject{{QStringLiteral("messageId"), messageId}, {QStringLiteral("emoji"), textOrNull(emoji)}},
                         TaskType::dmReaction, userId, std::nullopt);
}

QCoro::Task<QueuedTask> BackgroundTaskService::createMoment(QList<QVariantMap> photos, std::optional<QJsonObject> music,
                                                            std::optional<QJsonObject> musicTrack, QString text,
                                                            QString userId)
{
    QJsonObject payload{{QStringLiteral("text"), text}};
    if (music)
        payload.insert(QStringLiteral("music"), *music);
    if (musicTrack)
        payload.insert(QStringLiteral("musicTrack"), *musicTrack);
    // A task takes one byte array, so the photos travel as a single JSON array of base64 texts.
    // Two photos give a count of 2 and an array of two texts; a photo without bytes still takes
    // its place, so count and array agree.
    QJsonArray encoded;
    for (const QVariantMap &photo : photos)
        encoded.append(toBase64(photo.value(QStringLiteral("bytes")).toByteArray()));
    payload.insert(kMomentPhotoCountField, int(encoded.size()));
    return enqueueAndAsk(QString(), payload, TaskType::forumMoment, userId, compactJson(encoded));
}

// Drops the messages in flight that a deletion covers. User and chat must match first; then a
// whole-chat deletion hits them all, while a narrower one hits by target message or client id. For
// example, deleting message "m7" drops a waiting reply to "m7" but leaves other messages of that
// chat.
void BackgroundTaskService::chatPurged(const QJsonObject &record)
{
    const QString userId = textIfString(record, QStringLiteral("userId"));
    QString chat = textIfString(record, QStringLiteral("conversationId"));
    if (chat.isEmpty())
        chat = textIfString(record, QStringLiteral("channelId"));
    const QString kind = textIfString(record, QStringLiteral("kind"));
    const QString target = textIfString(record, QStringLiteral("targetId"));
    const QString clientId = textIfString(record, QStringLiteral("clientId"));
    const bool wholeChat = kind == QLatin1String("conversation") || kind == QLatin1String("channel");
    for (auto it = m_inFlight.begin(); it != m_inFlight.end();) {
        QueuedTask task = it.value();
        // The checks for empty ids matter: a message that is no reply has an empty `replyToId`,
        // which would equal a missing target and be dropped wrongly.
        const bool hit = task.userId() == userId && task.conversationId() == chat &&
                         (wholeChat ||
                          (!target.isEmpty() && (textIfString(task.map(), QStringLiteral("replyToId")) == target ||
                                                 textIfString(task.map(), QStringLiteral("messageId")) == target)) ||
                          (!clientId.isEmpty() && task.id() == clientId));
        if (hit) {
            task.merge({{QStringLiteral("deleted"), true}});
            // `erase` returns the next position, so the loop advances by itself only on a miss.
            // With the entry gone, sending the same content again starts with a new id and no
            // earlier upload.
            it = m_inFlight.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace nestova
