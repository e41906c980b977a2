/*
 * Shows one channel as a history of updates with paging, search and live changes, with a composer
 * for admins and a follow button for other viewers. The state sits in m_channel, m_updates and a
 * few flags; loads, live events and user actions change those members and then call redraw(),
 * which brings the widgets into line. The constructor builds the widgets, subscribes to its signal
 * sources, then starts the cached history, which ends in load(), beside identity(). Coroutines
 * hold a QPointer to the screen across waits, and load() and loadSpillCount() also compare a
 * generation number, so that an overtaken answer is dropped. Row contents get their parts from the
 * PartFor methods, while parts with state of their own are kept per update in the timeline's row
 * state.
 */
#include "app/screens/connect/campus_channel_screen.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextDocumentLayout>
#include <QStackedWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/utils/number_text.h"
#include "app/providers/connect_unread.h"
#include "app/screens/chat/chat_attachment.h"
#include "app/screens/chat/chat_location_card.h"
#include "app/screens/chat/chat_poll.h"
#include "app/screens/chat/chat_search_navigation.h"
#include "app/screens/chat/dm_composer.h"
#include "app/screens/connect/group_invite_card.h"
#include "app/screens/chat/conversation_screen.h"
#include "app/screens/chat/dm_message_parts.h"
#include "app/screens/chat/dm_search_text.h"
#include "app/screens/connect/campus_channel_rows.h"
#include "app/screens/connect/channel_row_gestures.h"
#include "app/screens/connect/channel_spill_box_screen.h"
#include "app/screens/connect/spill_box_compose_screen.h"
#include "app/screens/connect/shared_channel_preview.h"
#include "app/screens/connect/spill_box_prompt.h"
#include "app/screens/connect/spill_box_reply_reference.h"
#include "app/services/business/session_store.h"
#include "app/services/communication/social_live.h"
#include "app/services/data/chat_deletion_events.h"
#include "app/services/data/local_cache_service.h"
#include "app/services/media/voice_recording_service.h"
#include "app/utils/campus_links.h"
#include "app/utils/chat_location.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/campus_error.h"
#include "app/widgets/campus_picture.h"
#include "app/widgets/loading_skeleton.h"
#include "app/widgets/spill_box_icon.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/timeline_view.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/frame_callbacks.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/refresh_indicator.h"
#include "engine/theme/theme_scope.h"
#include "app/utils/whole_number.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

// Ids may come as JSON strings or numbers; both become text so they can be compared, so 42 and
// "42" both give "42". A missing, null or otherwise typed id gives an empty string, so callers
// that need a real id have to test for that.
QString channelIdText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(wholeNumber<qint64>(value.toDouble()));
    return {};
}

// A value that is not a string, such as null or a missing key, means that there is no further
// page. An empty string would still count as a cursor.
std::optional<QString> channelCursor(const QJsonValue &value)
{
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// A missing or non-numeric count reads as 0, so callers can use the result without a test.
int channelCount(const QJsonValue &value)
{
    return value.isDouble() ? wholeNumber<int>(value.toDouble()) : 0;
}

// What an update row keeps between rebuilds and recycling: its content, and the parts with
// state of their own (a poll, a file, a card), which a rebuilt content takes over.
struct ChannelKeptParts {
    // These are guarded pointers because the widgets belong to their Qt parents, not to this
    // record. When a parent or contentFor() destroys one, the pointer turns null and the part is
    // built anew.
    QPointer<ChannelUpdateContent> content;
    QPointer<QWidget> card;
    // Built in bodyPartFor() from the body's kind, its text and the viewer's admin right; the kept
    // card is reused while the key stays the same.
    QString cardKey;
    QPointer<QWidget> attachment;
    // The attachment id that the kept widget was made for; another id on the same update makes
    // attachmentPartFor() replace the widget.
    QString attachmentKey;
};

} // namespace

// The canAdmin argument serves as a fallback until m_channel carries its own isAdmin, see
// canAdmin(). A null cache is replaced by the shared one, so m_cache can be used without a test
// later on. The widgets have to be built before the scroll signals are connected and before the
// first redraw(), since both work on m_timeline.
CampusChannelScreen::CampusChannelScreen(CampusApi api, QJsonObject channel, bool canAdmin,
                                         std::shared_ptr<LocalCacheService> cache, std::optional<QString> updateId,
                                         QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_channel(std::move(channel)), m_canAdminParameter(canAdmin),
      m_cache(cache ? std::move(cache) : LocalCacheService::shared()), m_updateId(std::move(updateId))
{
    setObjectName(QStringLiteral("CampusChannelScreen"));
    // Starts from the count in the given channel object; loadSpillCount() replaces it with the
    // server's figure.
    m_pendingSpills = channelCount(m_channel.value(QStringLiteral("pendingSpillCount")));
    m_highlightTimer = Clock::current().createTimer();
    m_highlightTimer->setSingleShot(true);
    connect(m_highlightTimer.get(), &ClockTimer::timeout, this, [this] {
        m_highlightedUpdateId.reset();
        redraw();
    });
    m_searchDebounce = Clock::current().createTimer();
    m_searchDebounce->setSingleShot(true);
    // Search may have been closed while the timer was running, so the flag is tested again before
    // a match is looked for.
    connect(m_searchDebounce.get(), &ClockTimer::timeout, this, [this] {
        if (m_searchOpen)
            startDetached(moveSearchMatch(true, true));
    });
    // Sharing ownership keeps the recorder alive for as long as this screen may call it, down to
    // the cancel() in the destructor.
    m_recorder = VoiceRecordingService::instance().shared_from_this();
    // A QPlainTextEdit accepts a foreign document only if it has a QPlainTextDocumentLayout.
    // Because the document belongs to the screen, the text does not depend on the life of an
    // editor widget.
    m_composerController = new QTextDocument(this);
    m_composerController->setDocumentLayout(new QPlainTextDocumentLayout(m_composerController));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *pages = new QWidget;
    m_pages = new QStackedLayout(pages);
    outer->addWidget(pages);
    // The content has to be the first page, since redraw() returns to it by index 0.
    m_pages->addWidget(buildContent());

    auto *gone = new QLabel(QStringLiteral("This channel was deleted."));
    gone->setObjectName(QStringLiteral("channelDeletedText"));
    gone->setAlignment(Qt::AlignCenter);
    auto *deletedScaffold = new AppScaffold(gone);
    deletedScaffold->setAppBar(new AppBar(QStringLiteral("Channel unavailable")));
    m_deletedPage = deletedScaffold;
    m_pages->addWidget(m_deletedPage);

    // Start-up: the app's lifecycle, the live revision, the listeners, then the cache and the
    // viewer side by side.
    m_lifecycle = &AppLifecycle::shared();
    connect(m_lifecycle.data(), &AppLifecycle::stateChanged, this,
            [this](AppLifecycle::State state) { didChangeAppLifecycleState(state); });
    SocialLive &live = SocialLive::shared();
    m_live = &live;
    // The revision is noted before connecting, so liveUpdate() reacts to changes made after the
    // screen was opened and not to one that had already happened.
    m_seenLiveRevision = live.channelRevision();
    connect(&live, &SocialLive::changed, this, [this] { liveUpdate(); });
    m_deletions = &ChatDeletionEvents::changes();
    connect(m_deletions.data(), &DeletionRecordNotifier::changed, this, [this] { chatPurged(); });
    // The position can change through the scroll bar or through rows changing size, so both
    // signals lead to onScrolled(), which drops a call that brings no new position.
    connect(m_timeline->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onScrolled(); });
    connect(m_timeline, &TimelineView::distanceFromEndChanged, this, [this] { onScrolled(); });
    redraw();
    startDetached(initializeCachedHistory());
    startDetached(identity());
}

// Tasks started here run on after the object is gone, so they must not reach back into its
// members.
CampusChannelScreen::~CampusChannelScreen()
{
    // Release, in order: the lifecycle, the live connection and the deletions, the timers, the
    // uploads that were never posted.
    if (m_lifecycle)
        disconnect(m_lifecycle.data(), nullptr, this, nullptr);
    if (m_live)
        disconnect(m_live.data(), nullptr, this, nullptr);
    if (m_deletions)
        disconnect(m_deletions.data(), nullptr, this, nullptr);
    stopRecordingTimer();
    if (m_recording)
        startDetached(m_recorder->cancel());
    const QString id = channelId();
    // A draft without an id has no uploaded file to remove, so it is skipped along with those
    // whose outcome is unknown.
    for (const ChannelDraft &draft : std::as_const(m_drafts)) {
        // A file whose publication may have reached the server stays there.
        if (!draft.id || draft.outcomeUnknown)
            continue;
        // The API, the channel id and the file id are passed as arguments, because a coroutine
        // copies its parameters into its own frame. Lambda captures would be lost with the
        // temporary lambda, and members with the screen.
        startDetached([](CampusApi api, QString channelId, QString fileId) -> QCoro::Task<> {
            try {
                co_await api.discardFile(channelId, fileId);
            } catch (...) {
                rethrowIfCancelled(std::current_exception());
                qCDebug(lcUi) << "Channel: an unposted upload could not be discarded";
            }
        }(m_api, id, *draft.id));
    }
    m_highlightTimer->stop();
    m_searchDebounce->stop();
}

QString CampusChannelScreen::channelId() const
{
    return channelIdText(m_channel.value(QStringLiteral("id")));
}

QStringList CampusChannelScreen::updateIds() const
{
    QStringList ids;
    for (const QJsonValue &update : m_updates)
        ids << channelIdText(update.toObject().value(QStringLiteral("id")));
    return ids;
}

// Created at first use and then shared by the attachments of this screen.
std::shared_ptr<ChannelAttachmentApi> CampusChannelScreen::attachmentApi()
{
    if (!m_attachmentApi)
        m_attachmentApi = std::make_shared<ChannelAttachmentApi>(m_api);
    return m_attachmentApi;
}

// Once the channel object has the key isAdmin, that value decides, and anything but true counts as
// no. With an argument of true and isAdmin null, the result is therefore false.
bool CampusChannelScreen::canAdmin() const
{
    if (m_channel.contains(QStringLiteral("isAdmin")))
        return m_channel.value(QStringLiteral("isAdmin")) == QJsonValue(true);
    return m_canAdminParameter;
}

// False until the viewer's id is known, so whatever depends on it has to be refreshed after
// identity() has set the id.
bool CampusChannelScreen::isCreator() const
{
    return m_userId && *m_userId == channelIdText(m_channel.value(QStringLiteral("ownerId")));
}

// While m_busy is set the page refuses to close, the follow and title buttons are disabled, and
// live events are put off instead of starting a load. Whoever sets it has to clear it again on the
// failure path too.
void CampusChannelScreen::setBusy(bool busy)
{
    m_busy = busy;
    redraw();
}

// Opening goes through openSearch() even if search is already open, whereas closing a search that
// is not open does nothing.
void CampusChannelScreen::setSearchOpen(bool open)
{
    if (open)
        openSearch();
    else if (m_searchOpen)
        closeSearch();
}

// The menu holds a copy of the update, not a reference into m_updates. applyMerged() swaps the
// copy for the fresh version after a page was merged.
void CampusChannelScreen::setMenuUpdate(std::optional<QJsonObject> update)
{
    m_menuUpdate = std::move(update);
    redraw();
}

void CampusChannelScreen::setReplyTarget(std::optional<QJsonObject> update)
{
    m_replyTarget = std::move(update);
    redraw();
}

// The match is remembered by id and not by position, because merging pages moves positions;
// redrawSearch() looks its index up again.
void CampusChannelScreen::setSelectedMatchId(std::optional<QString> id)
{
    m_selectedMatchId = std::move(id);
    redraw();
}

// The guard is attached on showing, when the page can be found inside a navigator. If none is
// found, the next show event tries again; m_guardSet keeps it from being attached twice.
void CampusChannelScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_guardSet)
        return;
    if (Navigator *navigator = Navigator::of(this)) {
        m_guardSet = true;
        QPointer self(this);
        // The page closes only when nothing is being sent or recorded and search is closed.
        navigator->setPopGuard(this, std::function<bool()>([self] {
            if (!self)
                return true;
            // A running request blocks closing altogether, and leaves an open search or a
            // recording as it is.
            if (self->m_busy)
                return false;
            if (!self->m_recording && !self->m_searchOpen)
                return true;
            // The attempt to close is used up by ending the search and the recording, and the page
            // stays. A further attempt can then close it.
            if (self->m_searchOpen)
                self->closeSearch();
            if (self->m_recording)
                startDetached(self->cancelRecording());
            return false;
        }));
    }
}

// ---- Loading ----

QCoro::Task<> CampusChannelScreen::initializeCachedHistory()
{
    // The screen may be destroyed during any wait. What is needed afterwards is copied into locals
    // first, and self is tested after a wait before a member is touched.
    QPointer self(this);
    CampusApi api = m_api;
    const QString id = channelId();
    const std::shared_ptr<LocalCacheService> cache = m_cache;
    try {
        if (!m_userId) {
            // With an id in the session store the cached history can be looked up without asking
            // the API who the viewer is. An empty stored id counts as none.
            std::optional<QString> stored = SessionStore::userId();
            if (!stored || stored->isEmpty())
                stored = co_await api.currentUserId();
            if (!self)
                co_return;
            m_userId = stored;
        }
        const QString userId = *m_userId;
        const std::optional<QJsonObject> record = co_await cache->getCachedChannelHistory(userId, id);
        if (self && record) {
            m_channel = record->value(QStringLiteral("channel")).toObject();
            QJsonArray items;
            for (const QJsonValue &item : record->value(QStringLiteral("items")).toArray())
                items.append(QJsonObject(item.toObject()));
            m_updates = items;
            m_nextCursor = channelCursor(record->value(QStringLiteral("nextCursor")));
            // load() sets this flag again a moment later, but with cached rows in the list
            // redraw() leaves the skeleton hidden, as that needs an empty list as well. The reader
            // therefore keeps the old rows while the first page is fetched.
            m_loading = false;
            redraw();
        }
    } catch (...) {
        // A cache that cannot be read does not end the start-up: apart from cancellation the
        // failure is logged and the server is still asked below.
        rethrowIfCancelled(std::current_exception());
        qCDebug(lcUi) << "Channel: the cached history could not be read";
    }
    // The server's first page is asked only after the cache was read.
    if (self)
        co_await load();
}

// Failures are only logged here, because load() asks for the channel's details as well and shows
// its own error.
QCoro::Task<> CampusChannelScreen::identity()
{
    QPointer self(this);
    CampusApi api = m_api;
    const QString id = channelId();
    try {
        const QString userId = co_await api.currentUserId();
        if (!self)
            co_return;
        m_userId = userId;
        // Drawn before the second request, since the viewer's id alone already matters to the
        // view: attachmentPartFor() builds nothing without it.
        redraw();
        const QJsonObject channel = co_await api.channelDetails(id);
        if (!self)
            co_return;
        m_channel = channel;
        redraw();
    } catch (...) {
        rethrowIfCancelled(std::current_exception());
        qCDebug(lcUi) << "Channel: the viewer or the channel could not be read";
    }
}

// Without next it fetches the channel's details and the newest page, with next the older page
// behind m_nextCursor. A first-page load takes a new generation and thereby outdates whatever load
// is running. An older page keeps the current generation, so it is dropped if a reload starts
// while it is on its way.
QCoro::Task<> CampusChannelScreen::load(bool next)
{
    if (m_channelDeleted)
        co_return;
    // No older page is asked for during another load, at the end of the history, or after an
    // error. Scrolling thus does not repeat a failing request; the Retry button starts a
    // first-page load, which clears the error.
    if (next && (m_loading || m_loadingOlder || !m_nextCursor || m_loadError))
        co_return;
    quint64 generation;
    if (!next) {
        generation = m_loadGeneration.next();
        // This load brings whatever the pending event announced. An event that arrives while it
        // runs sets the flag again and is served at the end.
        m_reloadPending = false;
    } else {
        generation = m_loadGeneration.current();
    }
    // The cursor is fixed before the first wait, so that the request and the later merge speak of
    // the same page even if m_nextCursor changes meanwhile.
    const std::optional<QString> cursor = next ? m_nextCursor : std::nullopt;
    if (next)
        m_loadingOlder = true;
    else
        m_loading = true;
    m_loadError.reset();
    redraw();

    QPointer self(this);
    CampusApi api = m_api;
    const std::shared_ptr<LocalCacheService> cache = m_cache;
    const QString id = channelId();
    // False once the screen is gone or a newer first-page load has begun. The pointer is tested
    // first, because the generation counter belongs to the screen.
    const auto current = [&] { return self && m_loadGeneration.isCurrent(generation); };
    // The failure is carried out of the try block so that cancellation, errors and success pass
    // through the same closing steps below.
    std::exception_ptr failure;
    bool handedOver = false;
    try {
        if (!next) {
            // Taken before the request, so that restoreAccess() receives the revision that held
            // when the channel was asked for and not a later one.
            std::optional<qint64> revision;
            const std::optional<QString> userId = m_userId;
            if (userId)
                revision = LocalCacheService::deletionRevision(*userId);
            const QJsonObject reply = co_await api.channelDetails(id);
            if (!self)
                co_return;
            // A purge during the request sets m_channelDeleted, and local access is then not given
            // back. If restoring fails, the load goes on without it.
            if (userId && revision && !m_channelDeleted) {
                try {
                    co_await cache->restoreAccess(*userId, id, *revision);
                } catch (...) {
                    rethrowIfCancelled(std::current_exception());
                    qCDebug(lcUi) << "Channel: local access could not be restored";
                }
            }
            if (!current())
                co_return;
            // A private channel is shown as a group conversation, so this screen is replaced and
            // no updates are fetched. Without a conversation id there is nothing to open, and the
            // exception ends up as the load error.
            if (reply.value(QStringLiteral("isPrivate")) == QJsonValue(true)) {
                const QJsonValue conversationId = reply.value(QStringLiteral("conversationId"));
                if (!conversationId.isString())
                    throw StateException(QStringLiteral("Private channel conversation is unavailable."));
                handOver(reply);
                handedOver = true;
                co_return;
            }
            m_channel = reply;
            redraw();
        }
        const QJsonObject page = co_await api.updates(id, cursor);
        if (!self)
            co_return;
        // This stands outside the test for the current generation: the counts have a generation of
        // their own and can be refreshed even if this page has been overtaken. canAdmin() already
        // uses the details fetched above.
        if (!next && canAdmin())
            startDetached(loadSpillCount());
        if (current()) {
            applyPage(page, cursor);
            redraw();
            // A long history is written to the cache once its rows have been shown.
            if (m_updates.size() >= kLongHistory) {
                co_await nextFrame();
                if (!self)
                    co_return;
            }
            // What is stored is the merged list and the cursor as they stand now, not just this
            // page, so the next start can continue from the same point.
            co_await persistHistory();
            if (!self)
                co_return;
        }
        // Tested again because the frame and the cache write above were waits in which a newer
        // load or a purge may have come.
        if (current() && !next && !m_updates.isEmpty()) {
            Navigator *navigator = Navigator::of(this);
            // The channel is marked as read only while it is the top page; a reload behind another
            // page leaves the marker alone.
            if (navigator && navigator->isTopRoute(this)) {
                const QString newest = channelIdText(m_updates.first().toObject().value(QStringLiteral("id")));
                try {
                    co_await api.readChannel(id, newest);
                } catch (...) {
                    rethrowIfCancelled(std::current_exception());
                    qCDebug(lcUi) << "Channel: the read marker could not be sent";
                }
                if (!self)
                    co_return;
                // The unread refresh runs on its own, so this load does not wait for it, and its
                // failure does not appear as a load error.
                startDetached([]() -> QCoro::Task<> {
                    try {
                        co_await ConnectUnread::shared().refresh();
                    } catch (...) {
                        rethrowIfCancelled(std::current_exception());
                    }
                }());
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (handedOver)
        co_return;
    // The failure of an overtaken load is not shown, since the newer load decides what the reader
    // sees.
    if (failure && current()) {
        m_loadError = chatFailureDetails(failure);
        qCDebug(lcUi) << "Channel: load failed:" << *m_loadError;
    }
    // An overtaken load leaves the flags alone: the newer load clears them at its end, or
    // chatPurged() has already done so.
    if (!current())
        co_return;
    // Both flags are cleared whichever kind of load this was. If a first page has overtaken an
    // older one, the older one returned above with m_loadingOlder still set.
    m_loading = false;
    m_loadingOlder = false;
    redraw();
    // The jump to the update the screen was opened for is made once, after the first successful
    // newest page. The flag is set before the jump, so a later reload does not pull the reader
    // back there.
    if (!next && !m_loadError && !m_jumpedToUpdate && m_updateId) {
        m_jumpedToUpdate = true;
        const QString target = *m_updateId;
        afterNextFrame(this, [self, target] {
            if (self)
                startDetached(self->openQuotedUpdate(target));
        });
    }
    // Serves an event that came in during this load. The new load clears the flag as it starts, so
    // this repeats only if another event arrives. While the screen is busy or search is open, the
    // flag stays set for a later load.
    if (m_reloadPending && !m_busy && !m_searchOpen)
        startDetached(load());
}

// The known deletions are passed along, because a page requested before a deletion may still
// contain the deleted update.
void CampusChannelScreen::applyPage(const QJsonObject &reply, const std::optional<QString> &cursor)
{
    applyMerged(mergedUpdates(m_updates, reply, cursor, m_deletedUpdateIds), channelCursor(reply.value(QStringLiteral("nextCursor"))));
}

// Works on its arguments alone and changes no member. After the merge, deleted updates are dropped
// and answers to them get a replyTo marked as deleted. With 7 deleted, the list 9 (answering 7),
// 8, 7 becomes 9 with replyTo {id: "7", deleted: true}, then 8.
QJsonArray CampusChannelScreen::mergedUpdates(const QJsonArray &shown, const QJsonObject &reply,
                                              const std::optional<QString> &cursor, const QSet<QString> &deletedIds)
{
    const QJsonArray items = reply.value(QStringLiteral("items")).toArray();
    const std::optional<QString> nextCursor = channelCursor(reply.value(QStringLiteral("nextCursor")));
    const QJsonArray merged = mergeChannelHistory(shown, items, cursor, nextCursor.has_value());
    if (deletedIds.isEmpty())
        return merged;
    QJsonArray kept;
    for (const QJsonValue &value : merged) {
        QJsonObject update = value.toObject();
        if (deletedIds.contains(channelIdText(update.value(QStringLiteral("id")))))
            continue;
        const QString answered = answeredUpdateId(update);
        if (!answered.isEmpty() && deletedIds.contains(answered))
            update.insert(QStringLiteral("replyTo"), QJsonObject{{QStringLiteral("id"), answered}, {QStringLiteral("deleted"), true}});
        kept.append(update);
    }
    return kept;
}

void CampusChannelScreen::applyMerged(QJsonArray updates, std::optional<QString> nextCursor)
{
    m_updates = std::move(updates);
    m_nextCursor = std::move(nextCursor);
    // The menu's copy is exchanged for the merged version of the same update. If the update is no
    // longer in the list, the menu update stays empty.
    if (m_menuUpdate) {
        const QString menuId = channelIdText(m_menuUpdate->value(QStringLiteral("id")));
        m_menuUpdate.reset();
        for (const QJsonValue &value : std::as_const(m_updates))
            if (channelIdText(value.toObject().value(QStringLiteral("id"))) == menuId)
                m_menuUpdate = value.toObject();
    }
}

// The cache is kept per viewer, so nothing is written until the viewer's id is known. A failed
// write is logged and does not disturb the list on screen.
QCoro::Task<> CampusChannelScreen::persistHistory()
{
    if (!m_userId)
        co_return;
    try {
        co_await m_cache->cacheChannelHistory(*m_userId, channelId(), m_channel, m_nextCursor, m_updates);
    } catch (...) {
        rethrowIfCancelled(std::current_exception());
        qCDebug(lcUi) << "Channel: the history could not be cached";
    }
}

QCoro::Task<> CampusChannelScreen::loadSpillCount()
{
    // If several calls overlap, only the answers of the latest one are taken over, in whatever
    // order they arrive.
    const quint64 generation = m_spillCountGeneration.next();
    QPointer self(this);
    CampusApi api = m_api;
    const QString id = channelId();
    try {
        // QCoro tasks start when they are called, so both requests are under way before the first
        // is awaited, and the wait lasts about as long as the slower one.
        auto spills = api.spillBox(id, QStringLiteral("spillbox"));
        auto questions = api.spillBox(id, QStringLiteral("question"));
        const QJsonObject spillReply = co_await std::move(spills);
        const QJsonObject questionReply = co_await std::move(questions);
        if (!self || !m_spillCountGeneration.isCurrent(generation))
            co_return;
        // Both counts are set together after both answers are in; if one request fails, the two
        // old counts stay.
        m_pendingSpills = channelCount(spillReply.value(QStringLiteral("pendingCount")));
        m_pendingQuestions = channelCount(questionReply.value(QStringLiteral("pendingCount")));
        redraw();
    } catch (...) {
        rethrowIfCancelled(std::current_exception());
        qCDebug(lcUi) << "Channel: the pending counts could not be read";
    }
}

// Builds the conversation object for the group screen out of the channel's details and replaces
// this page with that screen.
void CampusChannelScreen::handOver(const QJsonObject &reply)
{
    const QString conversationId = reply.value(QStringLiteral("conversationId")).toString();
    auto conversation = std::make_shared<QJsonObject>();
    conversation->insert(QStringLiteral("id"), conversationId);
    conversation->insert(QStringLiteral("kind"), QStringLiteral("group"));
    conversation->insert(QStringLiteral("privateChannelId"), channelId());
    conversation->insert(QStringLiteral("name"), reply.value(QStringLiteral("name")));
    conversation->insert(QStringLiteral("role"), reply.value(QStringLiteral("isAdmin")) == QJsonValue(true)
                                                     ? QStringLiteral("admin")
                                                     : QStringLiteral("member"));
    // Set to true whatever the reply says: in a private channel the role inserted above decides
    // who may write.
    conversation->insert(QStringLiteral("adminsOnlyMessages"), true);
    // The group has no single other person, so the conversation's own id and the channel's name
    // and picture fill that place.
    conversation->insert(QStringLiteral("otherUser"),
                         QJsonObject{{QStringLiteral("id"), conversationId},
                                     {QStringLiteral("username"), reply.value(QStringLiteral("name"))},
                                     {QStringLiteral("photoUrl"), reply.value(QStringLiteral("pictureUrl"))}});
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    // Created only after a navigator was found; before that there would be nobody to take the new
    // screen over.
    auto *screen = new ConversationScreen(m_api.sharedSocial(), conversation);
    // The replacement yields a QVariant that is of no use here. The small wrapper awaits it and
    // drops it, which gives startDetached() a task without a result.
    startDetached([](QCoro::Task<QVariant> replacing) -> QCoro::Task<> { co_await std::move(replacing); }(
        navigator->pushReplacement(screen, QStringLiteral("ConversationScreen"))));
}

// Can be called several times for one movement, and repeated calls near the top do no harm,
// because load(true) itself refuses while a page is on its way or none is left.
void CampusChannelScreen::onScrolled()
{
    // Only a move of the reader's position pages: rows added or measured under a resting list
    // do not. The position is counted from the newest end (the bottom), the paging distance
    // from the oldest end (the top).
    const int position = m_timeline->distanceFromEnd();
    if (position == m_lastOffset)
        return;
    m_lastOffset = position;
    // While the older rows of a long first history are still being handed to the list, its
    // top is not the oldest loaded update.
    if (m_source->handing())
        return;
    // An offset below zero counts as 0, that is, as being at the top.
    if (std::max(0, m_timeline->scrollOffset()) < kPagingDistance)
        startDetached(load(true));
}

// ---- Live events ----

void CampusChannelScreen::liveUpdate()
{
    if (!m_live)
        return;
    // The signal does not say what has changed; an unchanged revision means that it was not about
    // a channel.
    const qint64 revision = m_live->channelRevision();
    if (revision == m_seenLiveRevision)
        return;
    // Noted before the channel id is compared, so an event for another channel is not looked at
    // again on the next signal.
    m_seenLiveRevision = revision;
    if (m_live->lastUpdatedChannelId() != channelId())
        return;
    // A reload now would disturb what is going on, so it is only noted; the running load, for
    // example, looks at the flag when it ends.
    if (m_loading || m_busy || m_loadingOlder || m_searchOpen) {
        m_reloadPending = true;
        return;
    }
    startDetached(load());
}

// Acts on the latest deletion record, and only if it names both this viewer and this channel. A
// deleted channel empties the screen, a deleted update is taken out of the list; other kinds are
// ignored.
void CampusChannelScreen::chatPurged()
{
    const std::optional<QJsonObject> &value = ChatDeletionEvents::changes().value();
    if (!value || !m_userId || channelIdText(value->value(QStringLiteral("userId"))) != *m_userId
        || channelIdText(value->value(QStringLiteral("channelId"))) != channelId())
        return;
    const QString kind = value->value(QStringLiteral("kind")).toString();
    if (kind == QLatin1String("channel")) {
        // With this flag set, load() returns at once. Raising the generation as well makes a load
        // that is already waiting drop its answer instead of filling the list again.
        m_channelDeleted = true;
        m_loadGeneration.next();
        // A dropped load would leave its flag set for good, and a jump waiting on it would spin.
        m_loading = false;
        m_loadingOlder = false;
        m_updates = QJsonArray();
        // With the drafts gone, the destructor no longer finds uploads to discard for this
        // channel.
        m_drafts.clear();
        m_menuUpdate.reset();
        m_replyTarget.reset();
        m_searchGeneration.next();
        m_composerController->setPlainText(QString());
        if (m_recording)
            startDetached(cancelRecording());
        redraw();
        // The page leaves by itself only when it is on top and something lies beneath it.
        // Otherwise it stays, and redraw() has already switched to the notice that the channel was
        // deleted.
        Navigator *navigator = Navigator::of(this);
        if (navigator && navigator->isTopRoute(this) && navigator->canPop())
            navigator->popRoute(this);
        return;
    }
    if (kind == QLatin1String("channel_update")) {
        const QString target = channelIdText(value->value(QStringLiteral("targetId")));
        // The id is kept for the life of the screen, because a page already on its way or fetched
        // later may still contain the update; mergedUpdates() filters it out.
        m_deletedUpdateIds.insert(target);
        QJsonArray kept;
        for (const QJsonValue &item : std::as_const(m_updates)) {
            QJsonObject update = item.toObject();
            if (channelIdText(update.value(QStringLiteral("id"))) == target)
                continue;
            // The same mark as in mergedUpdates(): the answer stays in the list, and its card can
            // no longer be tapped, see replyPartFor().
            if (answeredUpdateId(update) == target)
                update.insert(QStringLiteral("replyTo"), QJsonObject{{QStringLiteral("id"), target}, {QStringLiteral("deleted"), true}});
            kept.append(update);
        }
        m_updates = kept;
        // A menu or a reply that is open on the deleted update is closed, so that no action can be
        // started on it.
        if (m_menuUpdate && channelIdText(m_menuUpdate->value(QStringLiteral("id"))) == target)
            m_menuUpdate.reset();
        if (m_replyTarget && channelIdText(m_replyTarget->value(QStringLiteral("id"))) == target)
            m_replyTarget.reset();
        redraw();
    }
}

void CampusChannelScreen::didChangeAppLifecycleState(AppLifecycle::State state)
{
    if (state == AppLifecycle::State::Paused) {
        // A recording becomes a draft when the app goes to the background.
        if (m_recording)
            startDetached(stopRecording());
        return;
    }
    // Coming back to the foreground reloads the newest page. During a search this is only noted,
    // so the matches do not change under the reader.
    if (state != AppLifecycle::State::Resumed)
        return;
    if (m_searchOpen)
        m_reloadPending = true;
    else
        startDetached(load());
}

// There are three outcomes: if the answered update still exists, the list jumps to it; if it was
// deleted, a sheet shows the question with a note; without an update id, the sheet holds a working
// prompt.
QCoro::Task<> CampusChannelScreen::openSpillQuestion(QJsonObject update)
{
    const QJsonValue answered = update.value(QStringLiteral("spillboxReplyUpdateId"));
    const bool deleted = update.value(QStringLiteral("spillboxReplyDeleted")) == QJsonValue(true);
    if (answered.isString() && !deleted) {
        co_await openQuotedUpdate(answered.toString());
        co_return;
    }
    const bool question = update.value(QStringLiteral("spillboxReplyMode")).toString() == QLatin1String("question");
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("spillQuestionSheet"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    if (deleted) {
        auto *heading = plainLabel(update.value(QStringLiteral("spillboxReplyQuestion")).toString());
        heading->setObjectName(QStringLiteral("spillQuestion"));
        heading->setWordWrap(true);
        heading->setProperty("textStyle", "title");
        layout->addWidget(heading);
        layout->addSpacing(12);
        auto *note = new QLabel(question ? QStringLiteral("This question was deleted.") : QStringLiteral("This SpillBox was deleted."));
        note->setObjectName(QStringLiteral("spillDeletedNote"));
        note->setWordWrap(true);
        layout->addWidget(note);
    } else {
        const QJsonValue promptId = update.value(QStringLiteral("spillboxReplyPromptId"));
        // The answer carries these fields with Reply in their names. They are renamed to those of
        // an update that is itself a prompt, which is what SpillBoxPrompt also receives in
        // bodyPartFor().
        const QJsonObject prompt{{QStringLiteral("spillboxPromptId"), promptId},
                                 {QStringLiteral("spillboxQuestion"), update.value(QStringLiteral("spillboxReplyQuestion"))},
                                 {QStringLiteral("spillboxAccepting"), update.value(QStringLiteral("spillboxReplyAccepting"))},
                                 {QStringLiteral("spillboxMode"), update.value(QStringLiteral("spillboxReplyMode"))}};
        QPointer self(this);
        // Both the sheet and the screen may be gone by the time the callback runs, so each has its
        // own guarded pointer. The sheet is closed first, so the inbox does not open above it.
        QPointer<QWidget> sheet(content);
        const QString prompted = channelIdText(promptId);
        layout->addWidget(new SpillBoxPrompt(m_api, channelId(), prompt, canAdmin(), [self, sheet, question, prompted] {
            if (sheet)
                if (Navigator *navigator = Navigator::of(sheet))
                    navigator->popRoute(sheet);
            if (self)
                startDetached(self->openSpillBox(question, prompted));
        }));
    }
    co_await showBottomSheet(this, content);
}

// Does nothing for viewers without admin rights. With create it opens the compose screen and
// promptId is not used; otherwise it opens the inbox, narrowed by promptId if one is given.
QCoro::Task<> CampusChannelScreen::openSpillBox(bool questionMode, std::optional<QString> promptId, bool create)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator || !canAdmin())
        co_return;
    QPointer self(this);
    if (create) {
        auto *composer = new SpillBoxComposeScreen(m_api, channelId(), std::nullopt, std::nullopt, questionMode);
        co_await navigator->push(composer, QStringLiteral("SpillBoxComposeScreen"));
    } else {
        auto *inbox = new ChannelSpillBoxScreen(m_api, channelId(), m_channel.value(QStringLiteral("name")).toString(),
                                                std::move(promptId), questionMode);
        co_await navigator->push(inbox, QStringLiteral("ChannelSpillBoxScreen"));
    }
    // Updates and pending counts may have changed on the page that was opened; for an admin the
    // load refreshes both.
    if (self)
        co_await load();
}

QCoro::Task<> CampusChannelScreen::follow()
{
    // A second tap during the request is ignored, so the target below cannot flip while the first
    // answer is pending.
    if (m_busy)
        co_return;
    QPointer self(this);
    CampusApi api = m_api;
    // Anything but true, including a missing value, counts as not following.
    const bool target = m_channel.value(QStringLiteral("following")) != QJsonValue(true);
    setBusy(true);
    // C++ does not allow co_await inside a catch handler, so the failure is stored and the error
    // is shown further down.
    std::exception_ptr failure;
    try {
        co_await api.follow(channelId(), target);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    if (!failure) {
        m_channel.insert(QStringLiteral("following"), target);
        // The count is adjusted locally instead of asking again. Following turns 12 into 13;
        // unfollowing at 0 would give -1, which the clamp keeps at 0.
        const int followers = channelCount(m_channel.value(QStringLiteral("followerCount")));
        m_channel.insert(QStringLiteral("followerCount"), std::clamp(followers + (target ? 1 : -1), 0, kMaxFollowerCount));
    }
    // Cleared before the error is shown, so the page is usable again while the message is awaited.
    setBusy(false);
    if (failure)
        co_await campusError(this, failure);
}

// ---- The view ----

QWidget *CampusChannelScreen::buildContent()
{
    // A hidden home for row parts that belong to no content at the moment. As a child of the
    // screen it destroys whatever is still parked when the screen goes.
    m_parking = new QWidget(this);
    m_parking->hide();

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *listHolder = new QWidget;
    auto *listStack = new QStackedLayout(listHolder);
    // With StackAll the pages lie on top of one another and can be visible together, so redraw()
    // shows, hides and raises them instead of switching between them.
    listStack->setStackingMode(QStackedLayout::StackAll);
    m_timeline = new TimelineView(TimelineView::Order::Reversed);
    m_timeline->setObjectName(QStringLiteral("channelTimeline"));
    m_timeline->setFrameShape(QFrame::NoFrame);
    m_timeline->addKind(std::make_shared<ChannelRowKind>(ChannelRowData::Type::Update, this));
    m_timeline->addKind(std::make_shared<ChannelRowKind>(ChannelRowData::Type::Older, this));
    m_source = new ChannelUpdateSource(this, this);
    m_timeline->setSource(m_source);
    // F5, Ctrl+R and a pull past the bottom edge (the newest end) reload the newest page without
    // a spinner.
    auto *refresher = new RefreshIndicator(m_timeline, [self = QPointer(this)]() -> QCoro::Task<> {
        // The load is started on its own, so the indicator's task ends at once; progress and
        // errors appear through redraw().
        if (self)
            startDetached(self->load());
        co_return;
    });
    refresher->setProgressBarShown(false);
    refresher->setPullEdge(RefreshIndicator::Edge::bottom);
    m_skeleton = new LoadingSkeleton(SkeletonLayout::conversation, 5);
    m_skeleton->setObjectName(QStringLiteral("channelSkeleton"));
    m_empty = new QLabel(QStringLiteral("No updates yet."));
    m_empty->setObjectName(QStringLiteral("channelEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    // The notice lies over the list, so mouse and wheel input has to pass through it to the
    // timeline, which would otherwise not notice a pull on an empty channel.
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    listStack->addWidget(m_timeline);
    listStack->addWidget(m_skeleton);
    listStack->addWidget(m_empty);
    column->addWidget(listHolder, 1);

    // Sits below the list rather than in its place, so rows already loaded stay readable after a
    // failed load.
    m_errorBox = new QWidget;
    m_errorBox->setObjectName(QStringLiteral("channelLoadError"));
    auto *errorLayout = new QVBoxLayout(m_errorBox);
    errorLayout->setContentsMargins(16, 8, 16, 8);
    m_errorText = new QLabel;
    m_errorText->setObjectName(QStringLiteral("channelLoadErrorText"));
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignCenter);
    m_retry = new QPushButton(QStringLiteral("Retry"));
    m_retry->setObjectName(QStringLiteral("channelRetry"));
    connect(m_retry, &QPushButton::clicked, this, [this] { startDetached(load()); });
    errorLayout->addWidget(m_errorText);
    errorLayout->addWidget(m_retry, 0, Qt::AlignHCenter);
    column->addWidget(m_errorBox);

    m_followBar = new QWidget;
    m_followBar->setObjectName(QStringLiteral("channelFollowBar"));
    auto *followLayout = new QHBoxLayout(m_followBar);
    followLayout->setContentsMargins(16, 8, 16, 12);
    followLayout->addStretch(1);
    m_followButton = new QPushButton;
    m_followButton->setObjectName(QStringLiteral("channelFollow"));
    m_followButton->setProperty("variant", "tonal");
    connect(m_followButton, &QPushButton::clicked, this, [this] { startDetached(follow()); });
    followLayout->addWidget(m_followButton);
    column->addWidget(m_followBar);

    m_composerBar = new QWidget;
    m_composerBar->setObjectName(QStringLiteral("channelComposer"));
    auto *composerLayout = new QVBoxLayout(m_composerBar);
    composerLayout->setContentsMargins(0, 0, 0, 0);
    m_composer = new DmComposer;
    composerLayout->addWidget(m_composer);
    column->addWidget(m_composerBar);
    // Built last but inserted at index 0, which places the search navigation above the list.
    column->insertWidget(0, buildSearchBar());

    auto *scaffold = new AppScaffold(body);
    m_appBar = new AppBar;
    auto *title = new QPushButton;
    title->setObjectName(QStringLiteral("channel-info"));
    title->setFlat(true);
    title->setStyleSheet(QStringLiteral("QPushButton#channel-info { background: transparent; border: none; text-align: left; }"));
    title->setCursor(Qt::PointingHandCursor);
    auto *titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(10);
    m_titlePicture = new QWidget;
    m_titlePicture->setFixedSize(38, 38);
    auto *pictureHolder = new QHBoxLayout(m_titlePicture);
    pictureHolder->setContentsMargins(0, 0, 0, 0);
    titleRow->addWidget(m_titlePicture);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    m_titleName = new QLabel;
    m_titleName->setObjectName(QStringLiteral("channelName"));
    m_titleName->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; font-size: 16px; }"));
    m_titleFollowers = new QLabel;
    m_titleFollowers->setObjectName(QStringLiteral("channelFollowers"));
    m_titleFollowers->setProperty("textStyle", "muted");
    texts->addWidget(m_titleName);
    texts->addWidget(m_titleFollowers);
    titleRow->addLayout(texts, 1);
    // A push button takes its size from its own text and icon, not from a layout placed inside it.
    // Without this minimum the 38 pixel picture could be cut off.
    title->setMinimumHeight(44);
    connect(title, &QPushButton::clicked, this, [this] { startDetached(channelInfo()); });
    // The order matters: redrawSearch() picks index 0 for the title and index 1 for the search
    // field.
    m_titleStack = new QStackedWidget;
    m_titleStack->addWidget(title);
    m_searchField = new QLineEdit;
    m_searchField->setObjectName(QStringLiteral("channel-chat-search"));
    m_searchField->setPlaceholderText(QStringLiteral("Search messages..."));
    m_searchField->setFrame(false);
    m_searchField->setStyleSheet(QStringLiteral("QLineEdit#channel-chat-search { border: none; background: transparent; }"));
    m_searchField->addAction(AppFonts::icon(QStringLiteral("search"), QColor::fromRgba(ThemeScope::of(this).scheme.onSurfaceVariant), 20),
                             QLineEdit::LeadingPosition);
    connect(m_searchField, &QLineEdit::textChanged, this, [this] { searchTextChanged(); });
    m_titleStack->addWidget(m_searchField);
    m_appBar->setTitleWidget(m_titleStack);
    // The same button opens and closes search; redrawSearch() changes its icon and tooltip to
    // match.
    m_searchButton = m_appBar->addAction(QStringLiteral("search"), QStringLiteral("Search chat"), [this] {
        if (m_searchOpen)
            closeSearch();
        else
            openSearch();
    });
    m_searchButton->setObjectName(QStringLiteral("channelSearchButton"));
    scaffold->setAppBar(m_appBar);
    return scaffold;
}

QWidget *CampusChannelScreen::buildSearchBar()
{
    m_searchNavigation = new ChatSearchNavigation;
    m_searchNavigation->setObjectName(QStringLiteral("channelSearchNavigation"));
    m_searchNavigation->hide();
    return m_searchNavigation;
}

// Brings every widget into line with the members, so code that changes state calls it afterwards
// and does not touch the widgets itself. It runs often, so costly parts such as the picture and
// the row contents are renewed only when their data has changed.
void CampusChannelScreen::redraw()
{
    if (!m_timeline)
        return;
    m_pages->setCurrentWidget(m_channelDeleted ? m_deletedPage : m_pages->widget(0));

    const QString name = m_channel.value(QStringLiteral("name")).toString();
    // The name is shortened to 420 pixels with an ellipsis at the end; the tooltip keeps it whole.
    m_titleName->setText(m_titleName->fontMetrics().elidedText(name, Qt::ElideRight, 420));
    m_titleName->setToolTip(name);
    m_titleFollowers->setText(countedText(channelCount(m_channel.value(QStringLiteral("followerCount"))),
                                          QStringLiteral("follower"), QStringLiteral("followers")));
    const QString pictureUrl = m_channel.value(QStringLiteral("pictureUrl")).toString();
    // The picture is rebuilt only for a new address, or else each redraw would load it anew. The
    // test for an empty layout covers the first run, when a channel without a picture has the same
    // empty address as the unset member.
    if (m_titlePicture->layout()->isEmpty() || pictureUrl != m_titlePictureUrl) {
        // takeAt() hands the item over to the caller and does not delete its widget, so both have
        // to be deleted here.
        while (QLayoutItem *item = m_titlePicture->layout()->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        m_titlePictureUrl = pictureUrl;
        m_titlePicture->layout()->addWidget(new CampusPicture(pictureUrl, 38, true));
    }
    if (auto *title = m_appBar->findChild<QPushButton *>(QStringLiteral("channel-info")))
        title->setEnabled(!m_busy && !m_recording);

    m_errorBox->setVisible(m_loadError.has_value());
    m_errorText->setText(m_loadError.value_or(QString()));
    // The stack is found through the timeline's parent, so the timeline has to stay a direct child
    // of its holder.
    auto *listStack = qobject_cast<QStackedLayout *>(m_timeline->parentWidget()->layout());
    // The skeleton needs a running load and no rows; the empty notice needs a finished load, no
    // error and no rows. After a failed load with no rows neither is shown, and the error box
    // below speaks for itself.
    if (m_loading && m_updates.isEmpty()) {
        listStack->setCurrentWidget(m_skeleton);
        m_skeleton->show();
        m_empty->hide();
    } else if (!m_loading && !m_loadError && m_updates.isEmpty()) {
        m_skeleton->hide();
        m_empty->show();
        m_empty->raise();
    } else {
        m_skeleton->hide();
        m_empty->hide();
    }
    m_timeline->show();
    if (!m_skeleton->isHidden())
        m_skeleton->raise();

    // Goes up on each full redraw whether or not the updates have changed, so a new value means a
    // possible change and not a certain one. A redrawSearch() on its own leaves it as it is.
    ++m_updatesRevision;
    // Passing false leaves the repaint and the signal to the end of this method, so that they
    // happen once.
    redrawSearch(false);

    const bool admin = canAdmin();
    // The two bars exclude each other: admins get the composer, other viewers the follow button. A
    // change of rights in m_channel switches them at the next redraw.
    m_followBar->setVisible(!admin);
    m_composerBar->setVisible(admin);
    if (admin)
        updateComposer();
    m_followButton->setText(m_channel.value(QStringLiteral("following")) == QJsonValue(true)
                                ? QStringLiteral("Following \u2713")
                                : QStringLiteral("Follow"));
    m_followButton->setEnabled(!m_busy);

    m_source->refresh();
    m_timeline->viewport()->update();
    // Sent last, so listeners find the widgets and the source already up to date.
    Q_EMIT changed();
}

// Refreshes only what depends on search. With alone set it also repaints and signals by itself,
// for changes that touch nothing but the search; as part of redraw() it leaves both to the caller.
void CampusChannelScreen::redrawSearch(bool alone)
{
    // The header: the channel's title, or the search field while searching.
    m_titleStack->setCurrentIndex(m_searchOpen ? 1 : 0);
    const QString searchIcon = m_searchOpen ? QStringLiteral("close") : QStringLiteral("search");
    // The shown icon is compared first, so the app bar is not restyled on each redraw. The
    // property is set before the style event goes out, so the bar finds the new icon name when it
    // handles the event.
    if (m_searchButton->property("materialIcon").toString() != searchIcon) {
        m_searchButton->setProperty("materialIcon", searchIcon);
        m_searchButton->setToolTip(m_searchOpen ? QStringLiteral("Close search") : QStringLiteral("Search chat"));
        m_searchButton->setAccessibleName(m_searchButton->toolTip());
        QEvent restyle(QEvent::StyleChange);
        QCoreApplication::sendEvent(m_appBar, &restyle);
    }
    const QString query = searchQuery();
    if (query != m_shownQuery) {
        // Only the rows on screen mark the new query now; the others when they are shown.
        m_shownQuery = query;
        // Rows are direct children of the viewport, so nested widgets are not searched. Cards and
        // empty bodies have no ChannelBodyText and are passed over.
        for (ChannelUpdateRow *row : m_timeline->viewport()->findChildren<ChannelUpdateRow *>(Qt::FindDirectChildrenOnly))
            if (row->content())
                if (auto *text = qobject_cast<ChannelBodyText *>(row->content()->bodyWidget()))
                    text->setSearchQuery(query);
    }
    m_searchNavigation->setVisible(!query.isEmpty());
    if (!query.isEmpty()) {
        const QList<QJsonObject> matches = searchMatches();
        // Stays -1 if no match is selected, or if the selected one is not among the present
        // matches.
        int index = -1;
        for (int k = 0; m_selectedMatchId && k < matches.size(); ++k)
            if (channelIdText(matches[k].value(QStringLiteral("id"))) == *m_selectedMatchId)
                index = k;
        const int count = int(matches.size());
        const bool moreHistory = m_nextCursor.has_value();
        QPointer self(this);
        ChatSearchNavigation::Inputs inputs;
        inputs.total = count;
        // The position counts from the end of the list: of 5 matches, index 4 gives 0 and index 0
        // gives 4. Without a selection it is -1.
        inputs.position = index < 0 ? -1 : count - 1 - index;
        inputs.busy = m_searchBusy;
        inputs.moreHistory = moreHistory;
        // Going back is offered as long as more history can be loaded, even with no match so far,
        // since an older page may contain one. Going forward needs a later match among those
        // already found.
        if (moreHistory || index > 0)
            inputs.previous = [self] {
                if (self)
                    startDetached(self->moveSearchMatch(true));
            };
        if (index >= 0 && index < count - 1)
            inputs.next = [self] {
                if (self)
                    startDetached(self->moveSearchMatch(false));
            };
        m_searchNavigation->setInputs(std::move(inputs));
    }

    if (alone) {
        m_timeline->viewport()->update();
        Q_EMIT changed();
    }
}

// Returns the kept content if its data is the same, otherwise builds a new one under host, or
// under the parking widget if there is no host. The result belongs to its parent, so callers must
// not delete it.
ChannelUpdateContent *CampusChannelScreen::contentFor(const ChannelRowData &data, QWidget *host)
{
    const QString id = channelIdText(data.update.value(QStringLiteral("id")));
    ChannelKeptParts &kept = m_timeline->rowState().get<ChannelKeptParts>(QStringLiteral("u:") + id);
    if (kept.content && kept.content->data().sameContent(data)) {
        // New part heights only place the parts again; the search's marks follow the query
        // without rebuilding the content.
        kept.content->setData(data);
        if (auto *text = qobject_cast<ChannelBodyText *>(kept.content->bodyWidget()))
            text->setSearchQuery(searchQuery());
        return kept.content;
    }
    // The parts with state of their own move to the new content.
    if (kept.card)
        park(kept.card);
    // Parking has to come before the delete below: the parts are children of the old content and
    // would be destroyed with it, losing for instance the state of a poll.
    if (kept.attachment)
        park(kept.attachment);
    if (kept.content) {
        park(kept.content);
        delete kept.content.data();
    }
    // The new content finds the parked parts again through attachmentPartFor() and bodyPartFor(),
    // which look in the same record.
    auto *content = new ChannelUpdateContent(this, data, host ? host : m_parking);
    kept.content = content;
    return content;
}

// Takes a widget out of its row without destroying it. Under the hidden parking widget it has an
// owner until a content takes it over again.
void CampusChannelScreen::park(QWidget *widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->setParent(m_parking);
}

// Gives nothing for an update that answers no other. The card carries the channel's name, as
// updates are posted in the name of the channel.
QWidget *CampusChannelScreen::replyPartFor(ChannelUpdateContent *content)
{
    const QJsonObject &update = content->data().update;
    const QJsonValue replyTo = update.value(QStringLiteral("replyTo"));
    if (!replyTo.isObject())
        return nullptr;
    const QJsonObject reply = replyTo.toObject();
    std::function<void()> onTap;
    // An answer to a deleted update still gets its card, but without a tap action, as there is
    // nothing left to jump to.
    if (reply.value(QStringLiteral("deleted")) != QJsonValue(true)) {
        const QString target = channelIdText(update.value(QStringLiteral("replyToId")));
        onTap = [self = QPointer(this), target] {
            if (self)
                startDetached(self->openQuotedUpdate(target));
        };
    }
    auto *card = new DmReplyCard(reply, m_channel.value(QStringLiteral("name")).toString(), nullptr, onTap);
    card->setObjectName(QStringLiteral("channelReplyCard"));
    return card;
}

// Gives nothing without an attachment, or as long as the viewer's id is unknown, because the
// attachment's state is created with that id.
QWidget *CampusChannelScreen::attachmentPartFor(ChannelUpdateContent *content)
{
    const QJsonObject &update = content->data().update;
    const QString attachmentId = channelIdText(update.value(QStringLiteral("attachmentId")));
    if (attachmentId.isEmpty() || !m_userId)
        return nullptr;
    const QString id = channelIdText(update.value(QStringLiteral("id")));
    ChannelKeptParts &kept = m_timeline->rowState().get<ChannelKeptParts>(QStringLiteral("u:") + id);
    // The same file keeps its widget, and with it the state it has built up, even if the content
    // around it is rebuilt.
    if (kept.attachment && kept.attachmentKey == attachmentId)
        return kept.attachment;
    // Reached with another file, or with none yet; deleting a null pointer does nothing, so the
    // first build needs no test.
    delete kept.attachment.data();
    auto state = std::make_shared<ChatAttachmentState>(attachmentApi(), channelId(), update, std::nullopt, *m_userId, m_cache);
    auto *attachment = new ChatAttachment(state, false, QString(), m_parking);
    attachment->setObjectName(attachmentId);
    kept.attachment = attachment;
    kept.attachmentKey = attachmentId;
    return attachment;
}

// Plain text is built anew each time, as it has no state worth keeping. The other kinds are cards,
// which are kept in the row state and reused while their key is unchanged.
QWidget *CampusChannelScreen::bodyPartFor(ChannelUpdateContent *content)
{
    const QJsonObject &update = content->data().update;
    const ChannelBodyKind kind = content->bodyKind();
    const QString body = update.value(QStringLiteral("body")).toString();
    const QString id = channelIdText(update.value(QStringLiteral("id")));
    if (kind == ChannelBodyKind::none)
        return nullptr;
    if (kind == ChannelBodyKind::text) {
        auto *text = new ChannelBodyText(body, searchQuery());
        text->setObjectName(QStringLiteral("channelBodyText"));
        return text;
    }

    ChannelKeptParts &kept = m_timeline->rowState().get<ChannelKeptParts>(QStringLiteral("u:") + id);
    // The key joins the kind's number, the body and a mark for admins: kind 2 with body x gives
    // "2:x", and "2:x:a" for an admin. Gaining or losing the right therefore rebuilds the card,
    // which matters for the prompt that is created with it.
    const QString key = QString::number(int(kind)) + QLatin1Char(':') + body + (canAdmin() ? QStringLiteral(":a") : QString());
    if (kept.card && kept.cardKey == key)
        return kept.card;
    delete kept.card.data();
    QWidget *card = nullptr;
    switch (kind) {
    case ChannelBodyKind::spillBoxPrompt:
        // The callback works on a copy of the update, so it does not depend on the row. It opens
        // the inbox for this prompt, and the prompt's mode chooses between questions and spills.
        card = new SpillBoxPrompt(m_api, channelId(), update, canAdmin(), [self = QPointer(this), update] {
            if (self)
                startDetached(self->openSpillBox(update.value(QStringLiteral("spillboxMode")).toString() == QLatin1String("question"),
                                                 channelIdText(update.value(QStringLiteral("spillboxPromptId")))));
        });
        card->setObjectName(QStringLiteral("spillBoxPrompt"));
        break;
    case ChannelBodyKind::location:
        card = new ChatLocationCard(sharedChatLocation(body).value_or(LatLng{}));
        card->setObjectName(QStringLiteral("channelLocation"));
        break;
    case ChannelBodyKind::poll:
        card = new ChatPoll(m_api.sharedSocial(), channelPollId(body).value_or(QString()), true);
        card->setObjectName(QStringLiteral("poll-") + id);
        break;
    case ChannelBodyKind::groupInvite:
        card = new GroupInviteCard(m_api.sharedSocial(), groupInviteToken(body).value_or(QString()));
        card->setObjectName(QStringLiteral("groupInviteCard"));
        break;
    case ChannelBodyKind::channel:
        card = new SharedChannelPreview(m_api.sharedSocial(), false, sharedChannelId(body).value_or(QString()));
        break;
    // Both kinds have returned above. A new kind needs a case of its own here, because the card is
    // used right after the switch without a test for null.
    case ChannelBodyKind::text:
    case ChannelBodyKind::none:
        break;
    }
    // The parking widget owns the new card until the content that asked for it takes it in.
    card->setParent(m_parking);
    kept.card = card;
    kept.cardKey = key;
    return card;
}

// Builds the block that accompanies a text body: the label of an anonymous spill, then the
// question it refers to, then the response. Each part appears only if its fields are there.
// Nothing in it has state, so it is built anew with each content.
QWidget *CampusChannelScreen::extrasPartFor(ChannelUpdateContent *content)
{
    const QJsonObject &update = content->data().update;
    if (content->bodyKind() != ChannelBodyKind::text || !channelTextHasExtras(update))
        return nullptr;
    auto *block = new QWidget;
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (update.value(QStringLiteral("anonymousSpill")) == QJsonValue(true)) {
        const bool question = update.value(QStringLiteral("spillboxReplyMode")).toString() == QLatin1String("question");
        auto *label = new QWidget;
        label->setObjectName(QStringLiteral("anonymousLabel"));
        auto *row = new QHBoxLayout(label);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        const QColor muted = QColor::fromRgba(ThemeScope::of(this).scheme.onSurfaceVariant);
        if (question) {
            auto *icon = new QLabel;
            icon->setPixmap(AppFonts::icon(QStringLiteral("help_outline"), muted, 16).pixmap(16, 16));
            row->addWidget(icon);
        } else {
            auto *icon = new SpillBoxIcon(16);
            icon->setColor(muted);
            row->addWidget(icon);
        }
        auto *text = new QLabel(question ? QStringLiteral("Question response")
                                         : QStringLiteral("Anonymous \u00B7 SpillBox"));
        text->setProperty("textStyle", "muted");
        QFont small = text->font();
        small.setPixelSize(12);
        text->setFont(small);
        row->addWidget(text);
        row->addStretch(1);
        layout->addWidget(label);
        layout->addSpacing(8);
    }
    // QJsonObject gives Undefined and not Null for a missing key, so absence and null are tested
    // separately. Both the prompt's id and its question are needed, or the reference is left out.
    if (update.contains(QStringLiteral("spillboxReplyPromptId")) && update.contains(QStringLiteral("spillboxReplyQuestion"))
        && !update.value(QStringLiteral("spillboxReplyPromptId")).isNull()
        && !update.value(QStringLiteral("spillboxReplyQuestion")).isNull()) {
        auto *reference = new SpillBoxReplyReference(update, [self = QPointer(this), update] {
            if (self)
                startDetached(self->openSpillQuestion(update));
        });
        reference->setObjectName(QStringLiteral("spillReplyReference"));
        layout->addWidget(reference);
    }
    const QJsonValue response = update.value(QStringLiteral("questionResponse"));
    // The response is plain text, so it is wrapped in an object with a body to fit the reply card.
    // It has no tap action because it points to no update.
    if (response.isString()) {
        auto *card = new DmReplyCard(QJsonObject{{QStringLiteral("body"), response.toString()}},
                                     QStringLiteral("Response"), nullptr, nullptr);
        card->setObjectName(QStringLiteral("questionResponse"));
        layout->addWidget(card);
    }
    block->setObjectName(QStringLiteral("channelTextExtras"));
    return block;
}

// The heights are kept by the source under the update's id, so they outlast the row widget that
// measured them.
void CampusChannelScreen::setPartHeights(const QString &updateId, const ChannelPartHeights &heights)
{
    m_source->setPartHeights(updateId, heights);
}

// Gives nothing when there are no counts, so an update without reactions takes no room for them.
QWidget *CampusChannelScreen::reactionsPartFor(ChannelUpdateContent *content)
{
    const QJsonObject &update = content->data().update;
    const QJsonArray counts = update.value(QStringLiteral("reactionCounts")).toArray();
    if (counts.isEmpty())
        return nullptr;
    QList<ChatReactionSummary::Entry> entries;
    for (const QJsonValue &value : counts) {
        const QJsonObject entry = value.toObject();
        entries.append({entry.value(QStringLiteral("emoji")).toString(), channelCount(entry.value(QStringLiteral("count")))});
    }
    const QJsonValue mine = update.value(QStringLiteral("myReaction"));
    // A chip reacts with its emoji, except while the update's reaction request runs.
    auto onTap = [self = QPointer(this), update](QString emoji) {
        if (self && !self->m_reactingIds.contains(channelIdText(update.value(QStringLiteral("id")))))
            startDetached(self->react(update, emoji));
    };
    auto *summary = new ChatReactionSummary(entries, mine.isString() ? std::optional<QString>(mine.toString()) : std::nullopt,
                                            std::move(onTap));
    summary->setObjectName(QStringLiteral("channelReactions"));
    return summary;
}

} // namespace nestova
