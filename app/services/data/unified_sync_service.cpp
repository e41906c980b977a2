/*
 * Runs passes that bring one user's device into step with the server. A trigger (startup,
 * connectivity, app resume, deletion event, caller or timer) goes through triggerSyncAfterQueue to
 * performSync, which wraps runPass, contains its exceptions and arms the timer again. runPass
 * checks the account, syncs deletions and replays queued tasks through process; confirmed messages
 * collect in a list that writeSent stores together with the cached conversations. The flags
 * m_running and m_runAgain merge overlapping requests into one pass, and m_failures sets the
 * back-off. m_userId doubles as the cancel signal: a pass compares it with the id it started with
 * after long waits, so startSync has to set it before a pass does any work.
 */
#include "app/services/data/unified_sync_service.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "app/services/business/accommodation_exception.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/account_dm_store.h"
#include "app/services/data/cache_records.h"
#include "app/services/data/chat_deletion_events.h"
#include "app/services/data/chat_deletion_sync.h"
#include "app/services/data/local_cache_service.h"
#include "app/services/data/offline_queue_service.h"
#include "app/utils/failure_details.h"
#include "app/utils/json_fields.h"
#include "app/utils/json_text.h"
#include "app/utils/url_path.h"
#include "engine/clock.h"
#include "engine/connectivity.h"
#include "engine/log_categories.h"
#include "engine/plugin_registry.h"

namespace nestova {

namespace {

const QString kError = QStringLiteral("error");

// Gives triggerSyncAfterQueue a task that is already complete, for callers that arrive before the
// running pass has a handle to share.
QCoro::Task<bool> finished()
{
    co_return true;
}

} // namespace

UnifiedSyncService::UnifiedSyncService(std::shared_ptr<SocialApi> api, std::shared_ptr<LocalCacheService> cache,
                                       std::shared_ptr<OfflineQueueService> queue)
    : m_api(std::move(api)), m_cache(std::move(cache)), m_queue(std::move(queue))
{
}

// Defaulted here because the header only forward-declares ClockTimer, and destroying the
// unique_ptr to it needs the complete type from engine/clock.h.
UnifiedSyncService::~UnifiedSyncService() = default;

std::chrono::milliseconds UnifiedSyncService::backoffDelay(int failures)
{
    // The shift is capped at 5 so that a long run of failures cannot overflow it. With 3 failures
    // the result is 5 << 3 = 40 seconds; with 5 or more it is 160, which the outer bound cuts to
    // 120.
    const qint64 seconds = qint64(kShortestDelay.count()) << qBound(0, failures, 5);
    return std::chrono::seconds(qBound(qint64(kShortestDelay.count()), seconds, qint64(kLongestDelay.count())));
}

// `failure` must not be null, since it is rethrown to find its type. Exceptions other than
// AccommodationException count as temporary, and so does one without a status, because 0 lies
// outside the 4xx range. So 404 is permanent, while 429, 503 and a lost connection are tried
// again.
bool UnifiedSyncService::isPermanent(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AccommodationException &e) {
        const int status = e.statusCode().value_or(0);
        return status >= 400 && status <= 499 && status != 401 && status != 408 && status != 429;
    } catch (...) {
        return false;
    }
}

// Returns the full interval the timer was last started with, not the time remaining. m_timerDelay
// keeps its old value after a stop, hence the check for an active timer first.
std::optional<std::chrono::milliseconds> UnifiedSyncService::scheduledDelay() const
{
    if (!m_timer || !m_timer->isActive())
        return std::nullopt;
    return m_timerDelay;
}

QCoro::Task<> UnifiedSyncService::startSync(QString userId)
{
    // The coroutine frame holds the service through each suspension, so a caller that drops its
    // pointer meanwhile does not destroy it. The other member coroutines that wait do the same.
    auto self = shared_from_this();
    // The outbox is opened before m_userId or the listeners change; if that throws, the service
    // stays in its earlier state.
    auto opening = m_queue->initialize(userId);
    co_await std::move(opening);
    m_cache->setUserId(userId);
    m_userId = userId;
    if (!m_listeningToDeletions) {
        std::weak_ptr<UnifiedSyncService> weak = self;
        m_deletionRequests = connect(&ChatDeletionEvents::requests(), &IntValueNotifier::changed, this, [weak] {
            if (auto service = weak.lock())
                service->triggerSyncAfterQueue();
        });
        m_listeningToDeletions = true;
    }
    // Guards against connecting the lifecycle and connectivity signals twice. A repeated call
    // without stopSync in between updates the user but starts no pass by itself.
    if (!m_observing) {
        m_observing = true;
        m_lifecycleChanges = connect(&AppLifecycle::shared(), &AppLifecycle::stateChanged, this,
                                     [this](AppLifecycle::State state) { didChangeAppLifecycleState(state); });
        subscribeConnectivity();
        triggerSyncAfterQueue();
    }
}

void UnifiedSyncService::subscribeConnectivity()
{
    // Without a connectivity source the network counts as reachable; requests decide.
    m_connectivity = PluginRegistry::instance().find<Connectivity>();
    if (!m_connectivity)
        return;
    m_connectivityChanges = connect(m_connectivity.get(), &Connectivity::changed, this, [this](const QStringList &kinds) {
        if (!kinds.contains(QStringLiteral("none")))
            triggerSyncAfterQueue();
    });
}

// The pending timer is stopped first, since this request replaces it and the end of the pass arms
// it again. During a pass only m_runAgain is set: runPass reads it after a round and takes a new
// snapshot, so a task queued in the middle of a round is picked up without a second pass running
// in parallel.
SharedTask<bool> UnifiedSyncService::triggerSyncAfterQueue()
{
    cancelTimer();
    if (m_running) {
        m_runAgain = true;
        // A QCoro task runs eagerly up to its first suspension, so m_running can be true before
        // m_current is assigned. A request made in that stretch of the first pass finds no valid
        // handle and gets a finished one.
        return m_current.isValid() ? m_current : SharedTask<bool>::start(finished());
    }
    m_current = SharedTask<bool>::start(performSync());
    return m_current;
}

QCoro::Task<> UnifiedSyncService::stopSync()
{
    auto self = shared_from_this();
    // Cleared before anything is awaited: a running pass sees the mismatch and stops taking tasks,
    // and schedule() at its end arms no timer. Resetting it after the wait would let the pass
    // replay its whole snapshot and set the timer again.
    m_userId.reset();
    if (m_listeningToDeletions) {
        disconnect(m_deletionRequests);
        m_listeningToDeletions = false;
    }
    cancelTimer();
    if (m_connectivity) {
        disconnect(m_connectivityChanges);
        m_connectivity.reset();
    }
    if (m_observing) {
        disconnect(m_lifecycleChanges);
        m_observing = false;
    }
    if (m_running && m_current.isValid()) {
        // A local copy keeps the awaited handle alive even if m_current is assigned a new pass
        // during the wait.
        const SharedTask<bool> current = m_current;
        co_await current.result();
    }
}

void UnifiedSyncService::didChangeAppLifecycleState(AppLifecycle::State state)
{
    if (state == AppLifecycle::State::Resumed)
        triggerSyncAfterQueue();
}

QCoro::Task<bool> UnifiedSyncService::performSync()
{
    auto self = shared_from_this();
    // Without a user there is nothing to sync, and returning before schedule() leaves the timer
    // off until the next trigger.
    if (!m_userId)
        co_return true;
    const QString userId = *m_userId;
    // Set before the first suspension, so that a trigger arriving while the pass waits joins it
    // instead of starting another.
    m_running = true;
    std::exception_ptr failure;
    try {
        auto pass = runPass(userId);
        co_await std::move(pass);
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached by failures runPass does not handle itself, such as the account request or an outbox
    // write that throws. They count towards the back-off but do not leave this coroutine, which is
    // why the shared handle never fails.
    if (failure) {
        ++m_failures;
        qCInfo(lcNetwork).noquote() << "Sync pass ended early, retrying after the back-off:" << chatFailureDetails(failure);
    }
    m_running = false;
    schedule();
    co_return true;
}

QCoro::Task<bool> UnifiedSyncService::accountMatches(QString userId)
{
    auto self = shared_from_this();
    auto asking = m_api->api().currentUser();
    const QJsonObject user = co_await std::move(asking);
    // The user is compared twice: the server's answer with the expected id, and m_userId again
    // because it may have changed while the request was under way. A mismatch is not a failure, so
    // the pass ends quietly and the back-off does not grow, whereas an exception from the request
    // travels up to performSync.
    const bool same = cache_records::idText(user.value(QStringLiteral("id"))) == userId && m_userId == userId;
    if (!same)
        qCInfo(lcNetwork) << "The server's account is not the synced one; nothing is replayed";
    co_return same;
}

QCoro::Task<> UnifiedSyncService::runPass(QString userId)
{
    auto self = shared_from_this();
    auto checking = accountMatches(userId);
    if (!co_await std::move(checking))
        co_return;

    std::weak_ptr<UnifiedSyncService> weak = self;
    // Lets the deletion sync ask whether its user is still the current one. The weak pointer means
    // the callback itself does not prolong the service's life; a service that is gone reads as
    // "not current".
    const ChatDeletionSync::Currency isCurrent = [weak, userId] {
        auto service = weak.lock();
        return service && service->m_userId == userId;
    };
    // A failed deletion sync neither blocks the replay nor raises m_failures. Exceptions not
    // derived from std::exception are not caught here and end the pass.
    try {
        auto deletions = std::make_shared<ChatDeletionSync>(m_api, m_cache, m_queue);
        auto syncing = deletions->sync(userId, isCurrent);
        co_await std::move(syncing);
    } catch (const std::exception &e) {
        // The next pass reads the feed again from the stored cursor.
        qCInfo(lcNetwork).noquote() << "Deletion sync failed:" << chatFailureDetails(e);
    }

    // One round per snapshot. Another round follows only when a request arrived during the current
    // one, so tasks queued meanwhile are sent in this pass and not after the timer.
    for (;;) {
        // The snapshot holds every task queued so far, so the flag is cleared with it.
        m_runAgain = false;
        QList<QueuedTask> snapshot;
        for (const QueuedTask &task : m_queue->tasksFor(userId))
            if (task.value(kTaskStatusField) == taskStatusName(TaskStatus::pending))
                snapshot << task;
        if (snapshot.isEmpty())
            co_return;
        // Asked again for each round, because the deletion sync or the previous round may have
        // taken long enough for the session to change; tasks must not be sent under another
        // account.
        auto again = accountMatches(userId);
        if (!co_await std::move(again))
            co_return;

        // Sent messages whose completion is not written yet: folded into one write with their
        // cached conversations (see writeSent).
        QList<QueuedTask> sent;
        qint64 sentSince = 0;
        for (const QueuedTask &task : std::as_const(snapshot)) {
            // Leaves the loop instead of the function, so that the messages already confirmed
            // still reach writeSent below.
            if (m_userId != userId)
                break;
            // The snapshot may be older than the queue: a task can be removed or deleted while the
            // ones before it are being sent.
            if (!m_queue->contains(task) || task.isDeleted())
                continue;
            // A load turns "inProgress" back into "pending", so the record need not hold it: the
            // outcome's status change writes the task once.
            auto starting = m_queue->update(task, QJsonObject{{kTaskStatusField, taskStatusName(TaskStatus::inProgress)}},
                                            OfflineQueueService::Write::withNextSave);
            co_await std::move(starting);

            // The exception is kept and handled after the catch block, because C++ does not allow
            // co_await inside a handler and the steps that follow have to wait for writes.
            std::exception_ptr failure;
            bool confirmed = false;
            try {
                auto replaying = process(task, userId);
                confirmed = co_await std::move(replaying);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure && confirmed) {
                sent << task;
                const qint64 now = Clock::current().monotonicMs();
                if (sent.size() == 1)
                    sentSince = now;
                // The window is measured from the first message in the batch and checked only when
                // another one is confirmed; no timer closes it. With a 25 ms window, confirmations
                // at 0, 10 and 30 ms are written together at the third. A batch that never reaches
                // either limit is written before the next other outcome or after the loop.
                if (sent.size() < kMostFolded && now - sentSince < foldWindowMs())
                    continue;
                auto writing = writeSent(sent, userId);
                // On false, writeSent has already marked the tasks and counted the failure, so the
                // pass only has to end.
                if (!co_await std::move(writing))
                    co_return;
                continue;
            }
            // Any other outcome is written after the completions of the messages sent before it.
            auto writing = writeSent(sent, userId);
            if (!co_await std::move(writing))
                co_return;
            // No failure and no confirmation means either a task that is not a message, or a
            // message dropped because it or its conversation was deleted. Both are recorded as
            // completed with the error cleared.
            if (!failure) {
                auto done = m_queue->update(task, QJsonObject{{kTaskStatusField, taskStatusName(TaskStatus::completed)},
                                                              {kError, QJsonValue(QJsonValue::Null)}});
                co_await std::move(done);
                // The photos go only after the completion is written; removing them earlier would
                // leave a task that a crash makes pending again without its data. A failed removal
                // is logged and does not undo the completion.
                if (task.value(QStringLiteral("type")) == taskTypeName(TaskType::forumMoment)) {
                    try {
                        auto store = AccountDmStore::forUser(task.userId());
                        auto removing = store->removeBytes(task.blobKey());
                        co_await std::move(removing);
                    } catch (const std::exception &e) {
                        qCWarning(lcStorage).noquote() << "A sent moment's photos stay until the outbox is cleaned:"
                                                       << chatFailureDetails(e);
                    }
                }
                m_failures = 0;
                continue;
            }

            const bool permanent = isPermanent(failure);
            auto marking = markFailed(task, failure);
            co_await std::move(marking);
            // A permanent refusal, such as 422, fails that task alone and the loop moves on
            // without touching the back-off. A temporary one, such as 503, ends the pass: with
            // m_failures going from 0 to 1, schedule() waits 10 seconds.
            if (!permanent) {
                // Later tasks wait for the next pass, which keeps their order.
                ++m_failures;
                m_runAgain = false;
                co_return;
            }
        }
        // Writes what is left of the last batch, also after the loop was left because the user
        // changed.
        auto writing = writeSent(sent, userId);
        if (!co_await std::move(writing))
            co_return;
        if (!m_runAgain || m_userId != userId)
            co_return;
    }
}

// The last write's duration is multiplied by 4 with a floor of 25 ms. After a 40 ms write the
// window is 160 ms; after a 5 ms write the product is 20, so 25 applies. Before the first write
// the duration is 0 and the floor holds.
qint64 UnifiedSyncService::foldWindowMs() const
{
    return std::max<qint64>(kFoldWindow.count(), kFoldToWrite * m_lastSentWriteMs);
}

QCoro::Task<> UnifiedSyncService::markFailed(QueuedTask task, std::exception_ptr failure,
                                             OfflineQueueService::Write write)
{
    auto self = shared_from_this();
    const bool permanent = isPermanent(failure);
    // A missing count reads as 0, so the first failure stores 1. The number is only recorded here:
    // whether the task is tried again depends on the kind of failure. A task marked "failed" is
    // left out of later snapshots, which take pending ones only.
    const int retries = task.value(QStringLiteral("retryCount")).toInt() + 1;
    const QString details = chatFailureDetails(failure);
    qCInfo(lcNetwork).noquote() << "Outbox task" << task.value(QStringLiteral("type")).toString()
                                << (permanent ? "refused for good:" : "will be tried again:") << details;
    auto marking = m_queue->update(
        task, QJsonObject{{kTaskStatusField, taskStatusName(permanent ? TaskStatus::failed : TaskStatus::pending)},
                          {QStringLiteral("retryCount"), retries},
                          {kError, details}},
        write);
    co_await std::move(marking);
}

// `sent` is a reference held across suspensions, so the caller must keep the list alive until this
// task ends, as runPass does by awaiting it at once.
QCoro::Task<bool> UnifiedSyncService::writeSent(QList<QueuedTask> &sent, QString userId)
{
    auto self = shared_from_this();
    if (sent.isEmpty())
        co_return true;
    // Taken out of the caller's list before the first wait, so a later call in the same pass
    // cannot write or mark these tasks a second time.
    const QList<QueuedTask> tasks = std::exchange(sent, {});
    const qint64 started = Clock::current().monotonicMs();
    std::exception_ptr failure;
    try {
        auto cache = m_cache;
        auto writing = m_queue->updateAll(
            tasks,
            QJsonObject{{kTaskStatusField, taskStatusName(TaskStatus::completed)}, {kError, QJsonValue(QJsonValue::Null)}},
            [cache, userId](QList<QueuedTask> changed, QString key, QString text) {
                return cacheSent(cache, userId, changed, key, text);
            });
        co_await std::move(writing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // Only a successful write updates the duration that foldWindowMs uses. It also ends the
        // back-off, as the server and the store have both answered.
        m_lastSentWriteMs = Clock::current().monotonicMs() - started;
        m_failures = 0;
        co_return true;
    }
    // The write is the replay's last step: its failure is each message's, and may pass. The
    // server has the messages; their next replay sends them again under the same client ids.
    // Every task is marked before the one save of the marks, so that all of them are pending
    // again in memory even when that save fails too.
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        auto marking = markFailed(tasks.at(i), failure,
                                  i + 1 < tasks.size() ? OfflineQueueService::Write::withNextSave
                                                       : OfflineQueueService::Write::now);
        co_await std::move(marking);
    }
    // Counted once for the whole batch, so 64 messages in a failed write lengthen the back-off by
    // one step, not 64.
    ++m_failures;
    m_runAgain = false;
    co_return false;
}

QCoro::Task<> UnifiedSyncService::cacheSent(std::shared_ptr<LocalCacheService> cache, QString userId,
                                            QList<QueuedTask> sent, QString key, QString text)
{
    // Each conversation is read once (all of them in one transaction) and takes the server's
    // messages in the order they were sent: a message replaces the row with its id, or the one
    // with its task's client id.
    QStringList chats;
    for (const QueuedTask &task : std::as_const(sent))
        if (!chats.contains(task.conversationId()))
            chats << task.conversationId();
    auto reading = cache->getCachedDMMessagesOf(userId, chats);
    const QList<QJsonArray> cached = co_await std::move(reading);
    LocalCacheService::ConversationMessages conversations;
    // Pairs results with conversations by position: `cached` has to hold one array per entry of
    // `chats`, in the same order.
    for (qsizetype i = 0; i < chats.size(); ++i)
        conversations.append({chats.at(i), cached.at(i)});
    for (const QueuedTask &task : std::as_const(sent)) {
        // The reference changes the stored list in place, so a second message to the same
        // conversation builds on the result of the first. indexOf finds an entry, as the loop
        // above added each task's conversation.
        QJsonArray &messages = conversations[chats.indexOf(task.conversationId())].second;
        const QJsonObject result = task.value(QStringLiteral("result")).toObject();
        const QString resultId = cache_records::idText(result.value(QStringLiteral("id")));
        const QString clientId = task.id();
        QJsonArray merged;
        // Rows with the same server id or client id are left out and the result goes to the end.
        // With cached rows id 7 and client id "c1", a result with id 9 for task "c1" gives 7, 9.
        // Repeating the merge after a resend therefore adds no duplicate.
        for (const auto &entry : std::as_const(messages)) {
            const QJsonObject old = entry.toObject();
            if (cache_records::idText(old.value(QStringLiteral("id"))) == resultId ||
                old.value(QStringLiteral("clientId")) == clientId)
                continue;
            merged.append(old);
        }
        merged.append(result);
        messages = std::move(merged);
    }
    auto writing = cache->cacheDMMessagesOf(userId, std::move(conversations), StoreValues{{key, text}});
    co_await std::move(writing);
}

QCoro::Task<bool> UnifiedSyncService::process(QueuedTask task, QString userId)
{
    auto self = shared_from_this();
    // Checked again because the caller waited for a queue update after its own check. Returning
    // false makes runPass complete the task without sending it.
    if (!m_queue->contains(task) || task.isDeleted())
        co_return false;
    const QString chat = task.conversationId();
    switch (task.type()) {
    case TaskType::channelPin: {
        RequestOptions options;
        options.withBody(QJsonObject{{QStringLiteral("pinned"), task.value(QStringLiteral("pinned"))}});
        auto sending = m_api->api().request(QStringLiteral("PUT"), idPath(QStringLiteral("/social/channels"), chat,
                                                                           QStringLiteral("/pin")),
                                            options);
        co_await std::move(sending);
        co_return false;
    }
    case TaskType::forumMoment: {
        auto store = AccountDmStore::forUser(task.userId());
        auto reading = store->readBytes(task.blobKey());
        const std::optional<QByteArray> bytes = co_await std::move(reading);
        const std::optional<QJsonArray> images = bytes ? parseArray(*bytes) : std::nullopt;
        // Missing or unreadable photos will not come back on a retry. The exception carries 400, a
        // status isPermanent treats as final, so the task fails for good and does not hold up the
        // ones behind it.
        if (!images)
            throw AccommodationException(QStringLiteral("The saved Moment photos are unavailable."), std::nullopt, {},
                                         400);
        QJsonObject body{{QStringLiteral("clientId"), task.id()},
                         {QStringLiteral("text"), task.value(QStringLiteral("text"))},
                         {QStringLiteral("images"), *images}};
        if (task.map().contains(QStringLiteral("music")))
            body.insert(QStringLiteral("music"), task.value(QStringLiteral("music")));
        RequestOptions options;
        options.withBody(body);
        auto sending = m_api->api().request(QStringLiteral("POST"), QStringLiteral("/social/moments"), options);
        co_await std::move(sending);
        co_return false;
    }
    case TaskType::dmMessageEdit: {
        auto sending = m_api->editMessage(chat, textIfString(task.map(), QStringLiteral("messageId")),
                                          task.value(QStringLiteral("body")).toString());
        co_await std::move(sending);
        co_return false;
    }
    case TaskType::dmReaction: {
        const QJsonValue emoji = task.value(QStringLiteral("emoji"));
        // An emoji that is not a string, such as null, is passed on as no value and not as an
        // empty text.
        auto sending = m_api->react(chat, textIfString(task.map(), QStringLiteral("messageId")),
                                    emoji.isString() ? std::optional<QString>(emoji.toString()) : std::nullopt);
        co_await std::move(sending);
        co_return false;
    }
    case TaskType::dmTextMessage:
    case TaskType::dmFileUpload: {
        auto sending = sendMessage(task, userId);
        co_return co_await std::move(sending);
    }
    }
    co_return false;
}

QCoro::Task<bool> UnifiedSyncService::sendMessage(QueuedTask task, QString userId)
{
    auto self = shared_from_this();
    const QString chat = task.conversationId();
    auto store = AccountDmStore::forUser(task.userId());
    QString attachmentId = textIfString(task.map(), QStringLiteral("attachmentId"));
    // Uploads only when no attachment id was saved by an earlier try. The id is stored straight
    // after the upload and before the send, so a send that fails with 503 is later repeated
    // without uploading the file again.
    if (task.type() == TaskType::dmFileUpload && attachmentId.isEmpty()) {
        auto reading = store->readBytes(task.blobKey());
        const std::optional<QByteArray> bytes = co_await std::move(reading);
        if (!bytes)
            throw AccommodationException(QStringLiteral("The saved attachment is unavailable."), std::nullopt, {}, 400);
        auto uploading = m_api->uploadFile(chat, task.value(QStringLiteral("fileName")).toString(), *bytes);
        const QJsonObject attachment = co_await std::move(uploading);
        attachmentId = cache_records::idText(attachment.value(QStringLiteral("id")));
        // A later replay of this task reuses the upload.
        auto noting = m_queue->update(task, QJsonObject{{QStringLiteral("attachmentId"), attachmentId}});
        co_await std::move(noting);
        auto caching = m_cache->cacheAttachment(userId, chat, attachmentId, *bytes);
        co_await std::move(caching);
    }
    // The upload may have taken long, so the task and then its conversation are checked once more
    // just before sending; a message deleted meanwhile must not reach the server.
    if (!m_queue->contains(task) || task.isDeleted())
        co_return false;
    auto checking = m_cache->conversationDeleted(userId, chat);
    if (co_await std::move(checking))
        co_return false;

    const QString body = task.value(QStringLiteral("body")).toString();
    const QString clientId = task.id();
    const QString replyToId = textIfString(task.map(), QStringLiteral("replyToId"));
    QJsonObject message;
    // Replies come first because sendReply also takes an optional attachment; the other two calls
    // cover a plain text and a file that answer no message.
    if (!replyToId.isEmpty()) {
        auto sending = m_api->sendReply(chat, body, clientId, replyToId,
                                        attachmentId.isEmpty() ? std::nullopt : std::optional<QString>(attachmentId));
        message = co_await std::move(sending);
    } else if (attachmentId.isEmpty()) {
        auto sending = m_api->send(chat, body, clientId);
        message = co_await std::move(sending);
    } else {
        auto sending = m_api->sendFile(chat, body, clientId, attachmentId);
        message = co_await std::move(sending);
    }
    QJsonObject result = message;
    // Set from the task whatever the server returned, so that the cached row can be matched by
    // client id when the same message is merged again.
    result.insert(QStringLiteral("clientId"), clientId);
    // Written with the status change that follows; a crash before it repeats the send under the
    // same client id, which brings the server's message back.
    auto noting = m_queue->update(task, QJsonObject{{QStringLiteral("result"), result}},
                                  OfflineQueueService::Write::withNextSave);
    co_await std::move(noting);

    // The server's message goes into the cached conversation with the task's completion (see
    // writeSent). A crash before that write repeats the send under the same client id; the
    // upload is not repeated (the attachment id was saved), so the blob is no longer needed. A
    // text has no blob: its removal would be a transaction that changes nothing.
    if (task.type() == TaskType::dmFileUpload) {
        auto removing = store->removeBytes(task.blobKey());
        co_await std::move(removing);
    }
    co_return true;
}

// Pending tasks use the back-off, otherwise the idle delay applies: 5 seconds with waiting tasks
// and no failures, 30 with an empty outbox even after a failed account request. The timer is
// created once, fires once per start and is reused by later passes.
void UnifiedSyncService::schedule()
{
    if (!m_userId)
        return;
    bool pending = false;
    for (const QueuedTask &task : m_queue->tasksFor(*m_userId))
        pending = pending || task.value(kTaskStatusField) == taskStatusName(TaskStatus::pending);
    const std::chrono::milliseconds delay = pending ? backoffDelay(m_failures) : std::chrono::milliseconds(kIdleDelay);
    if (!m_timer) {
        m_timer = Clock::current().createTimer();
        m_timer->setSingleShot(true);
        connect(m_timer.get(), &ClockTimer::timeout, this, [this] { triggerSyncAfterQueue(); });
    }
    m_timerDelay = delay;
    m_timer->start(delay);
}

void UnifiedSyncService::cancelTimer()
{
    if (m_timer)
        m_timer->stop();
}

} // namespace nestova
