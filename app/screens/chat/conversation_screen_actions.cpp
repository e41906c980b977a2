// The message actions of the conversation page: the actions of one message, replies, edits,
// copies and reactions.

#include "app/screens/chat/conversation_screen.h"

#include <QJsonArray>

#include "app/screens/chat/reaction_picker.h"
#include "app/services/data/background_task_service.h"
#include "app/services/data/offline_queue_service.h"
#include "app/utils/chat_markers.h"
#include "app/utils/failure_details.h"
#include "app/utils/listing_marker.h"
#include "engine/async/cancelled.h"
#include "engine/clipboard.h"
#include "engine/frame_callbacks.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/snack_bar_host.h"

namespace nestova {

void ConversationScreen::messageActions(MessageRow message)
{
    if (QWidget *focused = focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    setActionTarget(std::move(message));
}

void ConversationScreen::replyTo(MessageRow message)
{
    if (adminsOnly() || !message)
        return;
    m_replyTarget = std::move(message);
    // The composer serves either a reply or an edit. send() looks at m_editTarget first, so an
    // edit target left here would turn the reply into an edit.
    m_actionTarget.reset();
    m_editTarget.reset();
    redraw();
    QPointer self(this);
    // The composer is focused one frame after the redraw. By then the page may be destroyed or no
    // longer shown, hence both checks.
    afterNextFrame(this, [self] {
        if (self && Navigator::isShown(self))
            Q_EMIT self->composerFocusRequested();
    });
}

void ConversationScreen::copySelected()
{
    if (!m_actionTarget)
        return;
    const QString body = m_actionTarget->value(QStringLiteral("body")).toString();
    if (body.isEmpty() || chatPollId(body))
        return;
    try {
        platform<Clipboard>().setText(body);
    } catch (const std::exception &failure) {
        // The actions stay open: the user may try again.
        qWarning("Could not copy the message: %s", failure.what());
        return;
    }
    setActionTarget(nullptr);
}

void ConversationScreen::editSelected()
{
    // sendEdit() carries text only, so an edit does not start while a file waits in the composer.
    if (!m_actionTarget || m_pendingBytes || m_recording || m_sending)
        return;
    const QString body = m_actionTarget->value(QStringLiteral("body")).toString();
    m_editTarget = m_actionTarget;
    m_actionTarget.reset();
    m_replyTarget.reset();
    // For a shared listing only the caption is offered for editing; sendEdit() puts the marker
    // back from the old body.
    setComposerText(sharedListing(body) ? listingCaption(body) : body);
    redraw();
    Q_EMIT composerFocusRequested();
}

// Shows the reaction at once, then queues it, and puts the old list back if the queueing fails. A
// task that fails later is handled by revertRefused(). Without an emoji the user's reaction is
// removed.
QCoro::Task<> ConversationScreen::reactTo(MessageRow message, std::optional<QString> emoji)
{
    if (!message)
        co_return;
    QPointer self(this);
    const QString userId = m_userId.value_or(QString());
    const QJsonArray before = message->value(QStringLiteral("reactions")).toArray();
    QJsonArray others;
    bool same = false;
    for (const QJsonValue &value : before) {
        const QJsonObject reaction = value.toObject();
        // The user's own entries are all left out, so one new entry at most takes their place.
        // With [A: x, me: y] and the emoji z the row becomes [A: x, me: z]; without an emoji it
        // becomes [A: x].
        if (!userId.isEmpty() && rowIdText(reaction.value(QStringLiteral("userId"))) == userId) {
            if (emoji && reaction.value(QStringLiteral("emoji")).toString() == *emoji)
                same = true;
            continue;
        }
        others.append(reaction);
    }
    if (same) {
        setActionTarget(nullptr);
        co_return;
    }
    if (emoji)
        others.append(QJsonObject{{QStringLiteral("userId"), userId}, {QStringLiteral("emoji"), *emoji}});
    message->insert(QStringLiteral("reactions"), others);
    m_actionTarget.reset();
    redraw();

    const QString conversationId = id();
    const QString messageId = message->id();
    std::exception_ptr failure;
    try {
        if (!m_tasks)
            throw std::runtime_error("The outbox is not available.");
        auto tasks = m_tasks;
        const QueuedTask task = co_await tasks->addDMReaction(userId, conversationId, messageId, emoji);
        // Both values are kept under the task id: revertRefused() needs the old one to restore it
        // and the new one to see whether the row still shows this change.
        if (self)
            m_unconfirmed.insert(task.id(), {messageId, QStringLiteral("reactions"), before, others});
    } catch (const Cancelled &) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !self || !Navigator::isShown(self))
        co_return;
    // The list may have been loaded again during the wait, so the row is found by its id and not
    // by the pointer held here.
    for (const MessageRow &row : std::as_const(m_messages))
        if (row->id() == messageId)
            row->insert(QStringLiteral("reactions"), before);
    if (message->id() == messageId)
        message->insert(QStringLiteral("reactions"), before);
    setLoadError(chatFailureDetails(failure));
}

void ConversationScreen::revertRefused()
{
    if (m_unconfirmed.isEmpty() || !m_userId)
        return;
    QSet<QString> live;
    bool edits = false;
    bool reactions = false;
    for (const QueuedTask &task : m_tasks->queue()->tasksFor(*m_userId, id())) {
        const auto found = m_unconfirmed.constFind(task.id());
        if (found == m_unconfirmed.constEnd())
            continue;
        // Only tasks still under way enter the live set. A failed one is left out, so its refusal
        // is handled once and then forgotten.
        if (task.status() != TaskStatus::failed) {
            if (task.status() != TaskStatus::completed && !task.isDeleted())
                live.insert(task.id());
            continue;
        }
        const UnconfirmedChange change = *found;
        bool refused = false;
        for (const MessageRow &row : std::as_const(m_messages)) {
            if (row->id() != change.messageId)
                continue;
            const QJsonValue shown = row->value(change.field);
            // Only what this change wrote is put back. After the reactions x, y and z in a row, a
            // refusal of y finds z on the message and leaves it.
            if (shown == change.after) {
                row->insert(change.field, change.before);
                row->forgetSearchTexts();
            }
            // A later change of the same message (a newer reaction, another edit) stays, and
            // is not reported for this one.
            refused = refused || shown == change.after || shown == change.before;
        }
        // A row that already shows the old value counts too, so the user is told even when nothing
        // had to be put back.
        if (refused) {
            edits = edits || change.field == QLatin1String("body");
            reactions = reactions || change.field == QLatin1String("reactions");
        }
    }
    // Changes that the server took (or that left the outbox) need nothing more.
    for (auto it = m_unconfirmed.begin(); it != m_unconfirmed.end();)
        it = live.contains(it.key()) ? std::next(it) : m_unconfirmed.erase(it);
    if (!edits && !reactions)
        return;
    redraw();
    cacheRows();
    SnackBar bar;
    // One notice covers the whole pass; when edits and reactions were both refused, the edit is
    // the one named.
    bar.text = edits ? kEditNotSavedText : kReactionNotSavedText;
    bar.duration = std::chrono::milliseconds(kNotSavedSnackMs);
    showSnackBar(this, std::move(bar));
}

QCoro::Task<> ConversationScreen::moreReactions()
{
    if (!m_actionTarget)
        co_return;
    // Held here because m_actionTarget can change or be cleared while the picker is open.
    const MessageRow target = m_actionTarget;
    QPointer self(this);
    const std::optional<QString> emoji = co_await pickReactionEmoji(this);
    // A dismissed picker must end here: reactTo() would read the missing emoji as the wish to
    // remove the reaction.
    if (!emoji || !self || !Navigator::isShown(self))
        co_return;
    co_await reactTo(target, emoji);
}

} // namespace nestova
