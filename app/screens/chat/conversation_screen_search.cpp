// The movement inside an open conversation: the search over the loaded messages with its walk
// into older pages, the jump to one message, the scroll to the newest message and the deletion
// of one's own message for everyone.

#include "app/screens/chat/conversation_screen.h"

#include <QJsonArray>
#include <QPropertyAnimation>
#include <QScrollBar>

#include "app/screens/chat/conversation_view.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/background_task_service.h"
#include "app/services/data/chat_deletion_events.h"
#include "app/services/data/local_cache_service.h"
#include "app/services/data/offline_queue_service.h"
#include "app/utils/chat_file_kinds.h"
#include "app/utils/failure_details.h"
#include "app/widgets/confirm_removal.h"
#include "app/widgets/item_snack_bar.h"
#include "app/widgets/timeline_view.h"
#include "engine/async/cancelled.h"
#include "engine/async/debouncer.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/frame_callbacks.h"
#include "engine/log_categories.h"
#include "engine/motion.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

const QString kIdField = QStringLiteral("id");

// The word a query may match for a message's attachment: "text" without a file.
QString kindWord(const ChatMessage::SearchTexts &texts)
{
    if (!texts.hasFile)
        return QStringLiteral("text");
    if (isChatPhoto(texts.fileName))
        return QStringLiteral("image");
    if (isChatAudio(texts.fileName))
        return QStringLiteral("audio");
    if (isChatVideo(texts.fileName))
        return QStringLiteral("video");
    return QStringLiteral("document");
}

} // namespace

// ---- Search ----

void ConversationScreen::openChatSearch()
{
    if (m_searchOpen || m_chatDeleted)
        return;
    m_searchOpen = true;
    redrawSearch();
}

// Each change of the text ends the running walk and starts the delay again, so a search begins
// once the typing pauses. Typing "a", "ab" and "abc" quickly gives one walk, for "abc".
void ConversationScreen::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    if (!m_searchDebounce) {
        m_searchDebounce = new Debouncer(std::chrono::milliseconds(kSearchDelayMs), [this] {
            if (Navigator::isShown(this))
                startDetached(moveSearchMatch(true, true));
        }, this);
    }
    m_searchDebounce->cancel();
    m_searchMatchId.reset();
    // A walk suspended on the old ticket stops at its next current() check and then leaves
    // m_searchBusy as it is, so the flag is cleared here.
    m_searchTicket.next();
    m_searchBusy = false;
    redrawSearch();
    m_searchDebounce->trigger();
}

QString ConversationScreen::searchQuery() const
{
    // Empty while the search is closed or the text is blank; visibleMessages() then applies no
    // filter and moveSearchMatch() does nothing.
    return m_searchOpen ? m_searchText.trimmed() : QString();
}

// Tries the body and the file name first, then the sender, then the kind of the attachment.
// visibleMessages() repeats these rules inline, so a change of one has to be made in both.
bool ConversationScreen::matchesSearch(const ChatMessage &message, const QString &query) const
{
    // Case-insensitive containment compares without building a lower-case copy of every text.
    const ChatMessage::SearchTexts &texts = message.searchTexts();
    if (texts.body.contains(query, Qt::CaseInsensitive) || texts.fileName.contains(query, Qt::CaseInsensitive))
        return true;
    QString sender;
    // Own messages are found as "You", not by the user's name. Another message without a sender
    // name falls back to the other user's name and then to "User".
    if (m_userId && message.senderId() == *m_userId) {
        sender = QStringLiteral("You");
    } else {
        sender = texts.senderUsername;
        if (sender.isEmpty())
            sender = m_conversation->value(QStringLiteral("otherUser")).toObject().value(QStringLiteral("username")).toString();
        if (sender.isEmpty())
            sender = QStringLiteral("User");
    }
    if (sender.contains(query, Qt::CaseInsensitive))
        return true;
    const QString kind = kindWord(texts);
    // A message without a file has the kind "text"; leaving that out keeps a query such as "tex"
    // from matching every plain message.
    return kind != QLatin1String("text") && kind.contains(query, Qt::CaseInsensitive);
}

MessageRows ConversationScreen::visibleMessages() const
{
    const QString query = searchQuery();
    if (query.isEmpty())
        return m_messages;
    MatchCache &cache = m_matchCache;
    // The kept matches are used only while the query, the generation, the address of the rows and
    // their count are all the same. The address and the count are cheap to compare and can show
    // that the list was exchanged or grew.
    if (cache.query == query && m_rowsGeneration.isCurrent(cache.rowsGeneration) && cache.rows == m_messages.constData()
        && cache.count == m_messages.size())
        return cache.matches;
    // The other user's name stands for every message without a sender name: read it once.
    const QString other = m_conversation->value(QStringLiteral("otherUser")).toObject().value(QStringLiteral("username")).toString();
    const bool otherMatches = (other.isEmpty() ? QStringLiteral("User") : other).contains(query, Qt::CaseInsensitive);
    const bool youMatch = QStringLiteral("You").contains(query, Qt::CaseInsensitive);
    MessageRows out;
    for (const MessageRow &row : m_messages) {
        const ChatMessage::SearchTexts &texts = row->searchTexts();
        bool match = texts.body.contains(query, Qt::CaseInsensitive) || texts.fileName.contains(query, Qt::CaseInsensitive);
        if (!match) {
            if (m_userId && row->senderId() == *m_userId)
                match = youMatch;
            else if (!texts.senderUsername.isEmpty())
                match = texts.senderUsername.contains(query, Qt::CaseInsensitive);
            else
                match = otherMatches;
        }
        if (!match && texts.hasFile) {
            const QString kind = kindWord(texts);
            match = kind.contains(query, Qt::CaseInsensitive);
        }
        if (match)
            out.append(row);
    }
    cache = MatchCache{query, m_rowsGeneration.current(), m_messages.constData(), m_messages.size(), out};
    return out;
}

bool ConversationScreen::current(const QPointer<ConversationScreen> &self, quint64 ticket)
{
    // Asked after the waits of a search walk. The answer is false once the page is destroyed or no
    // longer shown, or once a reset, a new text or a close has taken another ticket. self is
    // tested first because the rest reads through it.
    return self && Navigator::isShown(self) && self->m_searchTicket.isCurrent(ticket);
}

QCoro::Task<> ConversationScreen::waitForLoad(QPointer<ConversationScreen> self)
{
    while (self && Navigator::isShown(self) && (self->m_loadInFlight || self->m_loadingOlder))
        co_await Clock::current().sleepFor(std::chrono::milliseconds(kJumpWaitMs));
}

// Moves to the next older or newer match, or with reset to the newest one. Rows run from old to
// new, so an older match has a smaller index. When the step falls before the first match, older
// pages are loaded until one brings a match, none are left or a load makes no progress.
QCoro::Task<> ConversationScreen::moveSearchMatch(bool older, bool reset)
{
    if (searchQuery().isEmpty() || (m_searchBusy && !reset))
        co_return;
    QPointer self(this);
    const quint64 ticket = reset ? m_searchTicket.next() : m_searchTicket.current();
    m_searchBusy = true;
    redrawSearch();
    const auto indexOfMatch = [this](const MessageRows &matches) -> int {
        if (!m_searchMatchId)
            return -1;
        for (int i = 0; i < matches.size(); ++i)
            if (matches.at(i)->id() == *m_searchMatchId)
                return i;
        return -1;
    };
    try {
        MessageRows matches = visibleMessages();
        const int at = indexOfMatch(matches);
        // With five matches and the third chosen (index 2), older gives 1, newer 3 and a reset 4.
        // A reset without matches gives -1, which sends it into the loop below.
        int target = reset ? int(matches.size()) - 1 : older ? at - 1 : at + 1;
        if (reset)
            older = true;
        while (older && target < 0 && m_hasMore && current(self, ticket)) {
            co_await waitForLoad(self);
            if (!current(self, ticket))
                co_return;
            // The cursor tells whether the load got anywhere; if it is unchanged afterwards, the
            // loop ends instead of asking for the same page again.
            const std::optional<QString> cursor = m_nextCursor;
            const int before = int(matches.size());
            co_await load(true);
            if (!current(self, ticket))
                co_return;
            matches = visibleMessages();
            // Older rows come in front, so the former first match moves up by the number of new
            // ones, and the target is the match just before it. From three matches to five: 5 - 3
            // - 1 = 1, with the former first match now at 2. If a page adds no match the result is
            // -1 and the loop goes on.
            target = int(matches.size()) - before - 1;
            if (m_nextCursor == cursor)
                break;
        }
        if (!current(self, ticket))
            co_return;
        if (matches.isEmpty()) {
            m_searchBusy = false;
            redrawSearch();
            co_return;
        }
        // A step past either end stays on the match at that end: with five matches, index 5
        // becomes 4 and -1 becomes 0.
        const QString matchId = matches.at(std::clamp(target, 0, int(matches.size()) - 1))->id();
        m_searchMatchId = matchId;
        redrawSearch();
        co_await nextFrame();
        if (!current(self, ticket))
            co_return;
        co_await scrollToMessage(matchId, true, ticket);
        // Only the walk that still holds the ticket may clear the flag; otherwise it would clear
        // the one of its successor.
        if (current(self, ticket)) {
            m_searchBusy = false;
            redrawSearch();
        }
    } catch (...) {
        rethrowIfCancelled(std::current_exception());
        if (current(self, ticket)) {
            m_searchBusy = false;
            redrawSearch();
        }
    }
}

void ConversationScreen::closeChatSearch()
{
    m_searchOpen = false;
    m_searchBusy = false;
    m_searchMatchId.reset();
    if (m_searchDebounce)
        m_searchDebounce->cancel();
    m_searchText.clear();
    m_searchTicket.next();
    redrawSearch();
    if (QWidget *focused = focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
}

// ---- Jumps ----

void ConversationScreen::highlight(const QString &messageId)
{
    m_highlightedMessageId = messageId;
    if (!m_highlightTimer) {
        m_highlightTimer = Clock::current().createTimer();
        m_highlightTimer->setSingleShot(true);
        connect(m_highlightTimer.get(), &ClockTimer::timeout, this, [this] {
            m_highlightedMessageId.reset();
            redrawSearch();
        });
    }
    // Restarted, so that a second jump soon after the first keeps its highlight for the full time
    // and is not cut short by the first one's timeout.
    m_highlightTimer->stop();
    m_highlightTimer->start(std::chrono::milliseconds(kHighlightMs));
    redrawSearch();
}

// Jumps in stages: load older pages until the row is there, wait a frame, then scroll in strides
// until the view has built the row. A search walk passes keepSearch and its ticket; without
// keepSearch the search is closed first, so that filtered rows come back.
QCoro::Task<> ConversationScreen::scrollToMessage(QString messageId, bool keepSearch, std::optional<quint64> ticket)
{
    if (m_searchOpen && !keepSearch)
        closeChatSearch();
    if (m_deletedIds.contains(messageId)) {
        showSnackBar(this, itemSnackBar(kMessageDeletedText));
        co_return;
    }
    QPointer self(this);
    const auto shown = [&self] { return self && Navigator::isShown(self); };
    const auto loaded = [this, &messageId] {
        return std::any_of(m_messages.cbegin(), m_messages.cend(),
                           [&messageId](const MessageRow &row) { return row->id() == messageId; });
    };
    // shown() has to come first: loaded() and m_hasMore read the page itself, which may be gone
    // after a wait.
    while (shown() && !loaded() && m_hasMore) {
        if (m_loadInFlight || m_loadingOlder) {
            co_await Clock::current().sleepFor(std::chrono::milliseconds(kJumpWaitMs));
            continue;
        }
        const std::optional<QString> cursor = m_nextCursor;
        co_await load(true);
        if (!self || m_nextCursor == cursor)
            break;
    }
    if (!shown())
        co_return;
    if (!loaded()) {
        showSnackBar(this, itemSnackBar(kMessageUnavailableText));
        co_return;
    }
    // For a search walk a newer ticket stops the scroll as well, so two walks do not pull the bar
    // in different directions.
    const auto going = [&] { return shown() && (!ticket || self->m_searchTicket.isCurrent(*ticket)); };
    co_await nextFrame();
    if (!going())
        co_return;
    // A row is revealed once the view has built it. Until then the bar moves by kJumpStep viewport
    // heights at a time, with a frame in between to let new rows be built, and the jump gives up
    // after kJumpMaxSteps.
    for (int step = 0; step < kJumpMaxSteps && going(); ++step) {
        TimelineView *list = m_view->timeline();
        if (!list->isVisible() && !list->isVisibleTo(m_view))
            co_return;
        if (list->isLive(messageId)) {
            list->reveal(messageId, 0.5);
            if (!keepSearch && going())
                highlight(messageId);
            co_return;
        }
        // The rows measured on the way move the target, so the direction is read again on
        // every step from the rows that are built now.
        int target = -1;
        int oldestBuilt = -1;
        for (int i = 0; i < m_messages.size(); ++i) {
            const QString &id = m_messages.at(i)->id();
            if (id == messageId)
                target = i;
            if (oldestBuilt < 0 && list->isLive(id))
                oldestBuilt = i;
        }
        // With the target at 10 and the oldest built row at 40 the way is up; with the target at
        // 60 it is down. If no row is built yet, it goes up.
        const bool up = oldestBuilt < 0 || target < oldestBuilt;
        QScrollBar *bar = list->verticalScrollBar();
        const int stride = int(kJumpStep * list->viewport()->height());
        // The list is reversed: older rows lie towards the top (smaller values).
        const int next = std::clamp(bar->value() + (up ? -stride : stride), bar->minimum(), bar->maximum());
        if (next == bar->value())
            co_return;
        bar->setValue(next);
        co_await nextFrame();
    }
}

QCoro::Task<> ConversationScreen::scrollToBottom()
{
    QPointer self(this);
    // Rows just added have to be laid out first, or the maximum read below could be too small.
    co_await nextFrame();
    if (!self || !Navigator::isShown(self))
        co_return;
    TimelineView *list = m_view->timeline();
    if (Motion::reduced()) {
        list->scrollToEnd();
        co_return;
    }
    QScrollBar *bar = list->verticalScrollBar();
    auto *animation = new QPropertyAnimation(bar, "value", list);
    animation->setDuration(240);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(bar->value());
    animation->setEndValue(bar->maximum());
    // The end value is fixed when the animation starts; rows that arrive or are measured meanwhile
    // are made up for here.
    connect(animation, &QPropertyAnimation::finished, list, [list] { list->scrollToEnd(); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- Deleting for everyone ----

QCoro::Task<> ConversationScreen::deleteSelected()
{
    const MessageRow target = m_actionTarget;
    if (!target)
        co_return;
    QPointer self(this);
    const bool confirmed = co_await confirmRemoval(
        this, QStringLiteral("for everyone"),
        QStringLiteral("This message and its attachment will be removed from this chat for both people."));
    if (!confirmed || !self || !Navigator::isShown(self))
        co_return;
    const QString messageId = target->id();
    const QString conversationId = id();
    auto api = m_api;
    const std::weak_ptr<BackgroundTaskService> outbox = m_tasks; // not kept alive across the request
    try {
        // The server goes first: if it refuses, nothing local has been touched and the outer catch
        // reports it.
        co_await api->deleteMessage(conversationId, messageId);
        const std::shared_ptr<BackgroundTaskService> tasks = outbox.lock();
        if (!tasks)
            co_return; // the app is ending: the next deletion sync removes the local copy
        const QString userId = self ? m_userId.value_or(QString()) : QString();
        QJsonArray attachmentIds;
        const QJsonValue attachmentId = target->value(QStringLiteral("attachmentId"));
        if (attachmentId.isString() && !attachmentId.toString().isEmpty())
            attachmentIds.append(attachmentId);
        const QJsonObject record{{QStringLiteral("kind"), QStringLiteral("message")},
                                 {QStringLiteral("targetId"), messageId},
                                 {QStringLiteral("conversationId"), conversationId},
                                 {QStringLiteral("attachmentIds"), attachmentIds}};
        // The message is already deleted on the server here, so trouble with the local copies is
        // not shown as a failed deletion; a sync is requested instead.
        try {
            co_await tasks->queue()->purgeChat(userId, record);
            co_await tasks->cache()->purgeChat(userId, record);
            ChatDeletionEvents::applied(userId, record);
        } catch (...) {
            rethrowIfCancelled(std::current_exception());
            qCWarning(lcStorage) << "A deleted message stays on this device until the next deletion sync:"
                                 << chatFailureDetails(std::current_exception());
            ChatDeletionEvents::requestSync();
        }
        const QJsonObject deleted{{QStringLiteral("deleted"), true}};
        // An outbox task that produced this message is known by the id in its result, and is
        // marked as deleted along with it.
        for (const QueuedTask &task : tasks->queue()->tasksFor(userId, conversationId)) {
            const QJsonValue result = task.value(QStringLiteral("result"));
            if (result.isObject() && rowId(result.toObject()) == messageId)
                co_await tasks->queue()->update(task, deleted);
        }
        if (!self || !Navigator::isShown(self))
            co_return;
        // From now on scrollToMessage() answers a jump to this message with the deletion notice
        // and loads no pages for it.
        m_deletedIds.insert(messageId);
        m_messages.removeIf([&messageId](const MessageRow &row) { return row->id() == messageId; });
        m_actionTarget.reset();
        if (m_replyTarget && m_replyTarget->id() == messageId)
            m_replyTarget.reset();
        redraw();
        cacheRows();
    } catch (...) {
        rethrowIfCancelled(std::current_exception());
        if (self && Navigator::isShown(self))
            setLoadError(chatFailureDetails(std::current_exception()));
    }
}

} // namespace nestova
