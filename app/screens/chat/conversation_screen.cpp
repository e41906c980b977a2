/*
 * Runs one open conversation: its rows, composer, targets and block state, which the view draws
 * after each redraw. Opening goes from the user id to the cached rows, then the queued outbox
 * rows, then a page from the server, so that something can show before the network answers. Live
 * events and app resumes ask for a fresh page, and those that arrive during a load collapse into
 * one reload. Ids removed by deletion events or pages gather in one set that the cache, page and
 * outbox merges consult, so a removed message doesn't come back. The page can be destroyed while a
 * coroutine waits, so its state may be touched after a wait only once a guarded pointer has been
 * checked.
 */
#include "app/screens/chat/conversation_screen.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QVBoxLayout>

#include "app/screens/chat/conversation_view.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/session_store.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "app/services/data/account_dm_store.h"
#include "app/services/data/background_task_service.h"
#include "app/services/data/chat_deletion_events.h"
#include "app/services/data/local_cache_service.h"
#include "app/services/data/offline_queue_service.h"
#include "app/services/data/unified_sync_service.h"
#include "app/services/media/voice_recording_service.h"
#include "app/utils/failure_details.h"
#include "app/utils/listing_marker.h"
#include "app/utils/session_keys.h"
#include "app/utils/url_path.h"
#include "engine/app_lifecycle.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/frame_callbacks.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/preferences.h"

namespace nestova {

namespace {

const QString kConversationIdKey = QStringLiteral("id");

// Strict on purpose: a missing key, null, the number 1 and the text "true" all count as false.
bool isTrue(const QJsonValue &value)
{
    return value.isBool() && value.toBool();
}

// An empty string is still a text here; a caller for whom empty means none has to check that
// itself, as sendReceipt does.
std::optional<QString> textOrNone(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    return std::nullopt;
}

} // namespace

// A null conversation is replaced by an empty object, so the other methods can dereference it
// unchecked. The object is shared with the caller, so the block state written into it later is
// visible there too. The connections use this page as context, so Qt drops them when it is
// destroyed.
ConversationScreen::ConversationScreen(std::shared_ptr<SocialApi> api, std::shared_ptr<QJsonObject> conversation,
                                       Options options, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)),
      m_conversation(conversation ? std::move(conversation) : std::make_shared<QJsonObject>()),
      m_tasks(options.tasks ? std::move(options.tasks) : BackgroundTaskService::shared()),
      m_recorder(VoiceRecordingService::instance().shared_from_this()), m_live(&SocialLive::shared()),
      m_lifecycle(&AppLifecycle::shared()), m_messageId(std::move(options.messageId))
{
    // Kept as a copy beside the shared record, so that readBlocked can tell whether someone else
    // changed the record.
    m_blockedByMe = isTrue(m_conversation->value(QStringLiteral("isBlocked")));
    m_pendingListing = options.listingReference;
    // A given text wins over the one derived from the listing; the listing itself stays pending in
    // either case. A reference that doesn't parse leaves the composer empty.
    if (options.enquiryText) {
        m_composerText = *options.enquiryText;
    } else if (options.listingReference) {
        if (const std::optional<ListingReference> listing = sharedListing(*options.listingReference))
            m_composerText = listingEnquiryText(listing->kind);
    }

    // Coming back to the foreground fetches what was missed, while any other state, even a brief
    // inactive one, ends a running recording.
    connect(m_lifecycle.data(), &AppLifecycle::stateChanged, this, [this](AppLifecycle::State state) {
        if (state == AppLifecycle::State::Resumed)
            live();
        else if (m_recording)
            startDetached(cancelRecording());
    });
    connect(m_live.data(), &SocialLive::changed, this, &ConversationScreen::live);
    connect(&ChatDeletionEvents::changes(), &DeletionRecordNotifier::changed, this, &ConversationScreen::chatPurged);
    // Several changes in a row start overlapping merges; mergeOutbox lets only the latest of them
    // write its rows.
    connect(m_tasks->queue().get(), &OfflineQueueService::changed, this, [this] {
        revertRefused();
        startDetached(mergeOutbox());
    });
    m_live->setActiveConversationId(id());

    // The cached rows are read while the view is built: the view draws from the state it finds
    // and redraws on every change.
    startDetached(localStart());
    build();
}

void ConversationScreen::build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new ConversationView(this);
    layout->addWidget(m_view);
}

// The recording is cancelled on the recorder itself, whose coroutine doesn't need this page to go
// on.
ConversationScreen::~ConversationScreen()
{
    stopTicker();
    if (m_recording && m_recorder)
        startDetached(m_recorder->cancel());
    // Another conversation may have become the active one meanwhile, and its id must not be wiped.
    if (m_live && m_live->activeConversationId() == id())
        m_live->setActiveConversationId(QString());
}

// Read from the shared record as text at every call, so numeric and string ids compare alike.
// Coroutines copy it before their first wait, since the page may be gone afterwards.
QString ConversationScreen::id() const
{
    return rowIdText(m_conversation->value(kConversationIdKey));
}

// A missing kind or another one, such as "channel", counts as no group, and loadOnce then skips
// the group request.
bool ConversationScreen::isGroup() const
{
    return m_conversation->value(QStringLiteral("kind")).toString() == QLatin1String("group");
}

// Uses the group record once a load has fetched it, and the conversation's own keys until then. A
// missing role counts as not being an admin, so the restriction applies.
bool ConversationScreen::adminsOnly() const
{
    const QJsonObject &source = m_group ? *m_group : *m_conversation;
    return isTrue(source.value(QStringLiteral("adminsOnlyMessages")))
        && source.value(QStringLiteral("role")).toString() != QLatin1String("admin");
}

// ---- Composer and targets ----

void ConversationScreen::setComposerText(const QString &text)
{
    // An equal text emits no signal, so a listener that writes the same text back doesn't start a
    // loop.
    if (text == m_composerText)
        return;
    m_composerText = text;
    Q_EMIT composerTextChanged(m_composerText);
}

// Expects the sent text already trimmed, as only the composer's side is trimmed here. After
// sending "Hello", a composer with "Hello " is emptied, but "Hello again", typed during the send,
// stays.
void ConversationScreen::clearComposerIfStill(const QString &sent)
{
    if (m_composerText.trimmed() == sent)
        setComposerText(QString());
}

// The target is the shared record itself, so a page that updates the row updates the target too. A
// null row clears it; the same goes for the edit and action targets.
void ConversationScreen::setReplyTarget(MessageRow row)
{
    m_replyTarget = std::move(row);
    redraw();
}

void ConversationScreen::setEditTarget(MessageRow row)
{
    m_editTarget = std::move(row);
    redraw();
}

void ConversationScreen::setActionTarget(MessageRow row)
{
    m_actionTarget = std::move(row);
    redraw();
}

void ConversationScreen::removePendingListing()
{
    m_pendingListing.reset();
    redraw();
}

void ConversationScreen::removeAttachment()
{
    // The further picked files go too: they would otherwise go out with the next send.
    m_pendingBytes.reset();
    m_pendingName.reset();
    m_morePhotos.clear();
    m_voicePending = false;
    redraw();
    // The remove button that had the focus is gone with the row.
    Q_EMIT composerFocusRequested();
}

void ConversationScreen::setLoadError(std::optional<QString> text)
{
    m_loadError = std::move(text);
    redraw();
}

// A page outside any navigator counts as being on top, so it still sends read receipts.
bool ConversationScreen::isTopRoute() const
{
    const Navigator *navigator = Navigator::of(this);
    return !navigator || navigator->isTopRoute(this);
}

// ---- Opening ----

QCoro::Task<QString> ConversationScreen::resolveUserId()
{
    std::optional<QString> userId = SessionStore::userId();
    if (!userId) {
        // The copy keeps the service alive through the wait even if the page is destroyed. No
        // member is used after it, so this coroutine needs no guard.
        auto api = m_api;
        const QJsonObject user = co_await api->api().currentUser();
        userId = rowIdText(user.value(kConversationIdKey));
        // An empty id would otherwise become the key for the cache and the outbox; localStart
        // shows this failure as the load error.
        if (userId->isEmpty())
            throw TypeException(QStringLiteral("The signed-in user has no id"));
    }
    platform<Preferences>().setValue(session_keys::kUserId, *userId);
    co_return *userId;
}

// The cached rows [from, to) that no deletion removed, as rows of the page.
MessageRows ConversationScreen::cachedRows(const QJsonArray &cached, qsizetype from, qsizetype to) const
{
    MessageRows rows;
    rows.reserve(to - from);
    for (qsizetype i = from; i < to; ++i) {
        QJsonObject row = cached.at(i).toObject();
        // The set may have grown while the cache was being read, so it is consulted when the rows
        // are made.
        if (!m_deletedIds.contains(rowId(row)))
            rows.append(makeRow(std::move(row)));
    }
    return rows;
}

// Brings up the page in stages, each of which may fail without stopping the next, except for the
// user id, which the cache and the outbox need as their key. The server's page comes last, and the
// jump to a requested message follows it, when the row is most likely there.
QCoro::Task<> ConversationScreen::localStart()
{
    QPointer self(this);
    // Held weakly: the start ends in the page's load, which must not keep the outbox service
    // alive past the app's end.
    const std::weak_ptr<BackgroundTaskService> outbox = m_tasks;
    const QString conversationId = id();
    QString userId;
    try {
        userId = co_await resolveUserId();
    } catch (...) {
        if (!self)
            co_return;
        // The loading state ends here too, or the page would wait forever. A later live event can
        // still recover, because loadOnce looks up the user id itself.
        m_loadError = chatFailureDetails(std::current_exception());
        m_initialLoading = false;
        redraw();
        co_return;
    }
    if (!self)
        co_return;
    m_userId = userId;
    // The newest rows are read and drawn first; the older ones are read after that frame and join
    // before the user can scroll to them, so that a long history does not hold the page's first
    // paint.
    LocalCacheService::NewestMessages newest;
    try {
        const std::shared_ptr<LocalCacheService> cache = BackgroundTaskService::cacheOf(outbox);
        if (!cache)
            co_return;
        newest = co_await cache->getNewestCachedDMMessages(userId, conversationId, kFirstCachedRows);
    } catch (...) {
        // A cancellation has to travel on to the caller; other failures cost only the early rows,
        // as the server's page is still to come.
        rethrowIfCancelled(std::current_exception());
        qCWarning(lcStorage) << "Conversation opened without its cached rows:" << chatFailureDetails(std::current_exception());
    }
    if (!self)
        co_return;
    // A page that arrived first (a live reload) is newer than the cache: keep it.
    if (!newest.messages.isEmpty() && m_messages.isEmpty()) {
        m_messages = cachedRows(newest.messages, 0, newest.messages.size());
        m_initialLoading = false;
        redraw();
        // Empty when deletions removed every cached row read so far; there is then no row to join
        // the older ones to.
        const QString oldestShown = m_messages.isEmpty() ? QString() : m_messages.first()->id();
        if (!newest.all && !oldestShown.isEmpty()) {
            co_await nextFrame();
            if (!self)
                co_return;
            QJsonArray cached;
            try {
                const std::shared_ptr<LocalCacheService> cache = BackgroundTaskService::cacheOf(outbox);
                if (!cache)
                    co_return;
                cached = co_await cache->getCachedDMMessages(userId, conversationId);
            } catch (...) {
                rethrowIfCancelled(std::current_exception());
                qCWarning(lcStorage) << "Conversation shows only its newest cached rows:"
                                     << chatFailureDetails(std::current_exception());
            }
            if (!self)
                co_return;
            // The older cached rows go before the rows shown; rows that the outbox or a page
            // merged in meanwhile stay as they are. Rows cleared meanwhile (the chat was deleted)
            // get nothing back.
            QSet<QString> present;
            for (const MessageRow &row : std::as_const(m_messages))
                present.insert(row->id());
            // Searches from the end, where the newest rows are, and stops one past the oldest row
            // shown, or at 0 if it isn't in the cache any more. With a, b, c, d, e cached and d, e
            // shown, split ends at 4, and the range from 0 to 3 gives a, b and c.
            qsizetype split = cached.size();
            while (split > 0 && rowId(cached.at(split - 1).toObject()) != oldestShown)
                --split;
            if (split > 0 && present.contains(oldestShown)) {
                MessageRows older = cachedRows(cached, 0, split - 1);
                older.removeIf([&present](const MessageRow &row) { return present.contains(row->id()); });
                if (!older.isEmpty()) {
                    // The shown rows are appended as the same shared records, so the view and the
                    // targets keep pointing at live ones.
                    older += m_messages;
                    m_messages = std::move(older);
                    redraw();
                }
            }
        }
    }
    try {
        const std::shared_ptr<BackgroundTaskService> tasks = outbox.lock();
        if (!tasks)
            co_return;
        // The outbox is prepared for this user before its rows are merged, and the sync is
        // triggered after that, so queued messages are on the page before sending resumes.
        co_await tasks->initialize(userId);
        if (!self)
            co_return;
        co_await mergeOutbox();
        if (!self)
            co_return;
        tasks->sync()->triggerSyncAfterQueue();
    } catch (...) {
        rethrowIfCancelled(std::current_exception());
        qCWarning(lcStorage) << "Conversation opened without its outbox:" << chatFailureDetails(std::current_exception());
    }
    if (!self)
        co_return;
    co_await load();
    if (self && m_messageId)
        co_await scrollToMessage(*m_messageId);
}

// ---- Loading ----

QCoro::Task<> ConversationScreen::load(bool older)
{
    // A refused call is dropped, not queued; live() remembers its own in m_reloadPending. A
    // deleted chat doesn't load again.
    if (m_chatDeleted || m_loadInFlight || m_loadingOlder)
        co_return;
    co_await loadOnce(older);
}

// Fetches one page, the newest or the one before the cursor, and carries it through deletion,
// merge, caching, outbox and receipt in that order. The page may close or the chat be deleted
// during each wait, so both are checked again before the rows are touched.
QCoro::Task<> ConversationScreen::loadOnce(bool older)
{
    QPointer self(this);
    auto api = m_api;
    const std::weak_ptr<BackgroundTaskService> outbox = m_tasks; // not kept alive by a page under way
    const QString conversationId = id();
    if (older) {
        m_loadingOlder = true;
        redraw();
    } else {
        m_loadInFlight = true;
    }
    std::exception_ptr failure;
    try {
        // Needed when a load starts before localStart has found the id, or after it failed to.
        if (!m_userId) {
            const QJsonObject user = co_await api->api().currentUser();
            if (!self)
                co_return;
            m_userId = rowIdText(user.value(kConversationIdKey));
        }
        const QString userId = *m_userId;
        // A first page also refreshes the group's record, from which adminsOnly decides who may
        // write; loading older history leaves it as it is.
        if (!older && isGroup()) {
            const QJsonObject answer = co_await api->api().request(QStringLiteral("GET"), idPath(QStringLiteral("/social/groups"), conversationId));
            if (!self)
                co_return;
            m_group = answer.value(QStringLiteral("group")).toObject();
            redraw();
        }
        // Must be read before the request: restoreAccess compares against it, so that a deletion
        // made while the page was under way isn't undone.
        const qint64 revision = LocalCacheService::deletionRevision(userId);
        const std::optional<QString> before = older ? m_nextCursor : std::nullopt;
        const QJsonObject page = co_await api->messages(conversationId, before);
        if (!self || !m_chatDeleted) {
            // The page proves the conversation exists: lift a local tombstone of it, unless a
            // deletion raced the request.
            try {
                if (const std::shared_ptr<LocalCacheService> cache = BackgroundTaskService::cacheOf(outbox))
                    co_await cache->restoreAccess(userId, conversationId, revision);
            } catch (...) {
                qCWarning(lcStorage) << "Could not restore access to a conversation:"
                                     << chatFailureDetails(std::current_exception());
            }
        }
        if (self && !m_chatDeleted) {
            const QJsonValue blocked = page.value(QStringLiteral("isBlocked"));
            // A page without the key leaves the block state alone instead of reading it as
            // unblocked.
            if (blocked.isBool()) {
                m_blockedByMe = blocked.toBool();
                m_conversation->insert(QStringLiteral("isBlocked"), m_blockedByMe);
            }
            QStringList deleted;
            for (const QJsonValue &value : page.value(QStringLiteral("deletedIds")).toArray())
                deleted << rowIdText(value);
            // Stored copies are erased before the merge, and so before cacheRows writes the list
            // again. This waits, hence the second check below.
            co_await purgeDeleted(userId, deleted);
        }
        if (self && !m_chatDeleted) {
            mergeMessagePage(m_messages, page, m_deletedIds, m_userId);
            m_nextCursor = textOrNone(page.value(QStringLiteral("nextCursor")));
            m_hasMore = isTrue(page.value(QStringLiteral("hasMore")));
            m_loadError.reset();
            redraw();
            // Comes after the merge, so the cache receives the list without the rows deleted by
            // this page.
            cacheRows();
            try {
                // Has to run before the outbox merge, which skips tasks marked as deleted.
                co_await markDeletedResults(userId);
                if (self)
                    co_await mergeOutbox();
            } catch (...) {
                rethrowIfCancelled(std::current_exception());
                qCWarning(lcStorage) << "Outbox merge after a page failed:" << chatFailureDetails(std::current_exception());
            }
            // Older pages hold history the user scrolled back to, so they don't move the read
            // position.
            if (self && !older)
                co_await sendReceipt(page);
        }
    } catch (...) {
        rethrowIfCancelled(std::current_exception());
        // Kept instead of handled here, so that success and failure both pass through the
        // resetting of the flags below.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_loadInFlight = false;
    if (failure)
        m_loadError = chatFailureDetails(failure);
    m_initialLoading = false;
    m_loadingOlder = false;
    redraw();
    // Comes after the flags are cleared, since load() would otherwise return at once. Ten events
    // during one load lead to a single reload.
    if (m_reloadPending) {
        m_reloadPending = false;
        startDetached(load());
    }
}

// Works on its own copies and touches no member after the first wait, so the erasing goes on even
// when the page is closed meanwhile.
QCoro::Task<> ConversationScreen::purgeDeleted(QString userId, QStringList ids)
{
    auto tasks = m_tasks;
    const QString conversationId = id();
    for (const QString &messageId : ids) {
        if (messageId.isEmpty())
            continue;
        try {
            // An id erased earlier costs just this lookup, however often pages repeat it.
            if (co_await tasks->cache()->messagePurged(userId, conversationId, messageId))
                continue;
            const QJsonObject record{{QStringLiteral("kind"), QStringLiteral("message")},
                                     {QStringLiteral("targetId"), messageId},
                                     {QStringLiteral("conversationId"), conversationId}};
            // The queue goes first; if it throws, the cache step is skipped for this id and the
            // deletion sync is asked to finish the job.
            co_await tasks->queue()->purgeChat(userId, record);
            co_await tasks->cache()->purgeChat(userId, record);
        } catch (...) {
            rethrowIfCancelled(std::current_exception());
            // The deletion sync erases it later; the next id goes on.
            qCWarning(lcStorage) << "Could not erase a deleted message:" << chatFailureDetails(std::current_exception());
            ChatDeletionEvents::requestSync();
        }
    }
}

// A task's "result" is the message the server made of it. The tasks are collected before the first
// wait and then updated from that list, so neither changes to the queue nor the closing of the
// page disturb the loop.
QCoro::Task<> ConversationScreen::markDeletedResults(QString userId)
{
    auto queue = m_tasks->queue();
    QList<QueuedTask> marked;
    for (const QueuedTask &task : queue->tasksFor(userId, id())) {
        const QJsonValue result = task.value(QStringLiteral("result"));
        if (!task.isDeleted() && result.isObject() && m_deletedIds.contains(rowId(result.toObject())))
            marked.append(task);
    }
    const QJsonObject deleted{{QStringLiteral("deleted"), true}};
    for (const QueuedTask &task : marked)
        co_await queue->update(task, deleted);
}

void ConversationScreen::cacheRows()
{
    if (!m_userId)
        return;
    QJsonArray rows;
    // Copies the records as they are now, so edits made in place during the write don't reach it.
    // A failed write is only logged, as the rows stay on the page.
    for (const MessageRow &row : std::as_const(m_messages))
        rows.append(*row);
    auto cache = m_tasks->cache();
    startDetached(cache->cacheDMMessages(*m_userId, id(), std::move(rows)), [](std::exception_ptr failure) {
        qCWarning(lcStorage) << "Could not cache a conversation's messages:" << chatFailureDetails(failure);
    });
}

QCoro::Task<> ConversationScreen::sendReceipt(QJsonObject page)
{
    const QJsonArray pageMessages = page.value(QStringLiteral("messages")).toArray();
    // The server's own read position wins; without one, or with an empty one, the page's last
    // message is used. A page with neither sends nothing.
    std::optional<QString> readUpTo = textOrNone(page.value(QStringLiteral("readUpToMessageId")));
    if (readUpTo && readUpTo->isEmpty())
        readUpTo.reset();
    if (pageMessages.isEmpty() && !readUpTo)
        co_return;
    // A message that arrives while another page covers this one, or while the app is in the
    // background, hasn't been seen and must stay unread.
    if (!isTopRoute() || (m_lifecycle && !m_lifecycle->isResumed()))
        co_return;
    const QString messageId = readUpTo ? *readUpTo : rowId(pageMessages.last().toObject());
    auto api = m_api;
    co_await api->read(id(), messageId);
}

// ---- Outbox rows ----

QCoro::Task<> ConversationScreen::mergeOutbox()
{
    if (!m_userId)
        co_return;
    QPointer self(this);
    // Each run takes a new number and compares it after its waits. If a second run starts while
    // the first still reads an attachment, the first one gives up and can't overwrite the newer
    // rows.
    const quint64 generation = m_outboxGeneration.next();
    const QString userId = *m_userId;
    auto queue = m_tasks->queue();
    const QSet<QString> deleted = m_deletedIds;
    MessageRows items;
    for (const QueuedTask &task : queue->tasksFor(userId, id())) {
        if (task.isDeleted())
            continue;
        const TaskType type = task.type();
        if (type != TaskType::dmTextMessage && type != TaskType::dmFileUpload)
            continue;
        const QJsonValue result = task.value(QStringLiteral("result"));
        // The message has reached the server: its record is used as it is, and mergeOutboxRows
        // drops it when the list already shows that id.
        if (result.isObject()) {
            if (!deleted.contains(rowId(result.toObject())))
                items.append(makeRow(result.toObject()));
            continue;
        }
        const TaskStatus status = task.status();
        // Completed without a result leaves nothing to show; unfinished and failed tasks go on to
        // become local rows.
        if (status == TaskStatus::completed)
            continue;
        // Task "7" becomes row "local-7" with client id "7". As soon as a server row with client
        // id "7" is shown, mergeOutboxRows leaves the local one out, so the message doesn't appear
        // twice.
        QJsonObject row{
            {kConversationIdKey, QStringLiteral("local-") + task.id()},
            {QStringLiteral("taskId"), task.id()},
            {QStringLiteral("clientId"), task.id()},
            {QStringLiteral("body"), task.value(QStringLiteral("body"))},
            {QStringLiteral("senderId"), userId},
            {QStringLiteral("createdAt"), task.value(QStringLiteral("createdAt"))},
            {QStringLiteral("replyTo"), task.value(QStringLiteral("replyTo"))},
            {QStringLiteral("fileName"), task.value(QStringLiteral("fileName"))},
            {QStringLiteral("deliveryStatus"), status == TaskStatus::failed     ? QStringLiteral("failed")
                                               : status == TaskStatus::inProgress ? QStringLiteral("sending")
                                                                                  : QStringLiteral("queued")},
            {QStringLiteral("sendError"), task.value(QStringLiteral("error"))},
        };
        // The bytes are read once per task and then kept, because this merge runs on every queue
        // change.
        if (type == TaskType::dmFileUpload && !m_localBytes.contains(task.id())) {
            try {
                auto store = queue->store();
                const std::optional<QByteArray> blob = co_await store->readBytes(task.blobKey());
                if (!self)
                    co_return;
                if (blob)
                    m_localBytes.insert(task.id(), *blob);
            } catch (...) {
                rethrowIfCancelled(std::current_exception());
                qCWarning(lcStorage) << "Could not read a queued attachment:" << chatFailureDetails(std::current_exception());
            }
        }
        // The record carries just a flag; the bytes stay in m_localBytes, so copying or caching
        // rows doesn't drag them along.
        if (m_localBytes.contains(task.id()))
            row.insert(QStringLiteral("localBytes"), true);
        items.append(makeRow(std::move(row)));
    }
    if (!self || !m_outboxGeneration.isCurrent(generation))
        co_return;
    // Rows deleted while the outbox was read stay out.
    items.removeIf([this](const MessageRow &row) { return m_deletedIds.contains(rowId(*row)); });
    mergeOutboxRows(m_messages, items);
    // Bytes whose task no longer has a row are released, which happens once the message is sent or
    // deleted.
    QSet<QString> live;
    for (const MessageRow &row : std::as_const(m_messages))
        live.insert(row->value(QStringLiteral("taskId")).toString());
    for (auto it = m_localBytes.begin(); it != m_localBytes.end();)
        it = live.contains(it.key()) ? std::next(it) : m_localBytes.erase(it);
    redraw();
}

// ---- Live events and deletions ----

void ConversationScreen::live()
{
    // A load under way may have been answered before this event, so its page can't be relied on to
    // contain the change; another load follows it.
    if (m_loadInFlight || m_loadingOlder) {
        m_reloadPending = true;
        return;
    }
    startDetached(load());
}

// Handles a deletion recorded for this user and this conversation: a whole chat empties and leaves
// the page, a single message is taken out of the rows, quotes and targets.
void ConversationScreen::chatPurged()
{
    const std::optional<QJsonObject> &value = ChatDeletionEvents::changes().value();
    if (!value || !m_userId)
        return;
    // Copied because the reference leads into the notifier, whose value may change while this
    // runs.
    const QJsonObject record = *value;
    if (record.value(QStringLiteral("userId")).toString() != *m_userId
        || rowIdText(record.value(QStringLiteral("conversationId"))) != id())
        return;
    const QString kind = record.value(QStringLiteral("kind")).toString();
    if (kind == QLatin1String("conversation") || kind == QLatin1String("channel")) {
        // Set before anything else, so a load still waiting drops its page instead of filling the
        // emptied list again.
        m_chatDeleted = true;
        m_messages.clear();
        m_localBytes.clear();
        setComposerText(QString());
        m_replyTarget.reset();
        m_editTarget.reset();
        m_actionTarget.reset();
        m_searchTicket.next();
        m_searchText.clear();
        redraw();
        if (QWidget *focused = focusWidget(); focused && isAncestorOf(focused))
            focused->clearFocus();
        if (m_recording)
            startDetached(cancelRecording());
        Navigator *navigator = Navigator::of(this);
        // Pops only when this page is on top and something lies beneath it, so a page opened over
        // it isn't closed by mistake.
        if (navigator && navigator->isTopRoute(this) && navigator->canPop())
            navigator->popRoute(this);
        return;
    }
    if (kind != QLatin1String("message"))
        return;
    const QString target = rowIdText(record.value(QStringLiteral("targetId")));
    // Remembered even when no row has the id, so a page, cache read or outbox merge still under
    // way can't bring the message in.
    m_deletedIds.insert(target);
    m_messages.removeIf([&target](const MessageRow &row) { return rowId(*row) == target; });
    // Replies to the message stay; their quote is replaced by this stub, which keeps the id but
    // none of the deleted text.
    const QJsonObject deletedReply{{kConversationIdKey, target}, {QStringLiteral("deleted"), true}};
    for (const MessageRow &row : std::as_const(m_messages)) {
        // Either key may identify the quoted message, so both are compared.
        if (rowIdText(row->value(QStringLiteral("replyToId"))) == target
            || rowId(row->value(QStringLiteral("replyTo")).toObject()) == target)
            row->insert(QStringLiteral("replyTo"), deletedReply);
    }
    const auto targets = [&target](const MessageRow &row) { return row && rowId(*row) == target; };
    if (targets(m_replyTarget))
        m_replyTarget.reset();
    if (targets(m_actionTarget))
        m_actionTarget.reset();
    if (targets(m_editTarget)) {
        m_editTarget.reset();
        // The composer is emptied here because it serves the edit of the deleted message; losing a
        // reply target leaves the typed text alone.
        setComposerText(QString());
    }
    m_searchTicket.next();
    redraw();
}

// ---- Unblocking ----

void ConversationScreen::readBlocked()
{
    // Picks up a change made to the shared record elsewhere, and redraws only if it differs from
    // the copy held here.
    const bool blocked = isTrue(m_conversation->value(QStringLiteral("isBlocked")));
    if (blocked == m_blockedByMe)
        return;
    m_blockedByMe = blocked;
    redraw();
}

// The block state changes only after the server has accepted the request; on failure the contact
// stays blocked and the error is shown as the load error.
QCoro::Task<> ConversationScreen::unblockContact()
{
    QPointer self(this);
    auto api = m_api;
    const QString otherId = rowIdText(m_conversation->value(QStringLiteral("otherUser")).toObject().value(kConversationIdKey));
    try {
        co_await api->setUserBlocked(otherId, false);
    } catch (...) {
        rethrowIfCancelled(std::current_exception());
        if (self) {
            m_loadError = chatFailureDetails(std::current_exception());
            redraw();
        }
        co_return;
    }
    if (!self)
        co_return;
    m_blockedByMe = false;
    // Written to the shared record as well, or the next readBlocked would find the old value there
    // and block again.
    m_conversation->insert(QStringLiteral("isBlocked"), false);
    redraw();
    if (m_live)
        m_live->notifyListeners();
}

// Does nothing without a ticker, so it can be called repeatedly, also from the destructor.
void ConversationScreen::stopTicker()
{
    if (m_recordingTicker) {
        m_recordingTicker->stop();
        m_recordingTicker.reset();
    }
}

} // namespace nestova
