// The actions on one update of the channel screen (gestures, options, reactions, replies, the
// jump to a quoted update) and the search through the channel's updates.

#include "app/screens/connect/campus_channel_screen.h"

#include <QApplication>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/screens/chat/chat_search_navigation.h"
#include "app/screens/chat/dm_composer.h"
#include "app/screens/chat/dm_message_parts.h"
#include "app/screens/chat/reaction_picker.h"
#include "app/screens/connect/campus_channel_rows.h"
#include "app/screens/connect/channel_row_gestures.h"
#include "app/screens/forum/reel_share_sheet.h"
#include "app/utils/chat_markers.h"
#include "app/widgets/campus_error.h"
#include "app/widgets/confirm_removal.h"
#include "app/widgets/safety_actions.h"
#include "app/widgets/timeline_view.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/frame_callbacks.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "engine/theme/theme_scope.h"
#include "app/utils/whole_number.h"

namespace nestova {

namespace {

// Brings an id to one text form, so that a numeric 42 and the string "42" compare equal. Any other
// JSON value gives an empty text, which react() refuses.
QString actionIdText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    // Goes through a 64-bit integer, because QString::number() on a double keeps six digits:
    // 1234567 would become "1.23457e+06" and match nothing.
    if (value.isDouble())
        return QString::number(wholeNumber<qint64>(value.toDouble()));
    return {};
}

// What the search looks through: the body, a blank and the file name, in lower case.
QString updateSearchText(const QJsonObject &update)
{
    // The body "Exam plan" with the file "Room.PDF" gives "exam plan room.pdf". The query has to
    // be in lower case as well, which searchMatches() sees to.
    return (update.value(QStringLiteral("body")).toString() + QLatin1Char(' ')
            + update.value(QStringLiteral("fileName")).toString())
        .toLower();
}

// Gives -1 both when nothing is selected and when the selected update is no longer among the
// matches.
int matchIndexOf(const QList<QJsonObject> &matches, const std::optional<QString> &id)
{
    if (!id)
        return -1;
    for (int k = 0; k < matches.size(); ++k)
        if (actionIdText(matches[k].value(QStringLiteral("id"))) == *id)
            return k;
    return -1;
}

// One entry of the options sheet: an icon and a label that closes the sheet with `choice`.
QPushButton *optionEntry(QWidget *sheet, const QString &name, const QString &icon, const QString &label,
                         const QString &choice, std::optional<QRgb> colour = std::nullopt)
{
    auto *entry = new QPushButton(label);
    entry->setObjectName(name);
    entry->setFlat(true);
    entry->setCursor(Qt::PointingHandCursor);
    entry->setMinimumHeight(48);
    const MaterialTheme theme = ThemeScope::of(sheet);
    // Without a colour of its own the entry takes the theme's text colour; the delete entry passes
    // the error colour.
    const QColor tint = QColor::fromRgba(colour.value_or(theme.scheme.onSurface));
    entry->setIcon(AppFonts::icon(icon, tint, 22));
    entry->setIconSize(QSize(22, 22));
    QColor hover = QColor::fromRgba(theme.scheme.onSurface);
    hover.setAlphaF(0.08f);
    entry->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0 16px; border: none; border-radius: 12px;"
                                        " background: transparent; color: %1; }"
                                        " QPushButton:hover, QPushButton:focus { background: %2; }"
                                        " QPushButton:disabled { color: %3; }")
                             .arg(tint.name(), hover.name(QColor::HexArgb), QColor::fromRgba(theme.scheme.outline).name()));
    QPointer<QWidget> guard(sheet);
    QObject::connect(entry, &QPushButton::clicked, sheet, [guard, choice] {
        // `choice` becomes the result of the sheet that updateOptions() waits for. Its text must
        // be one of those compared there, or the click just closes the sheet.
        if (guard)
            if (Navigator *navigator = Navigator::of(guard))
                navigator->popRoute(guard, choice);
    });
    return entry;
}

} // namespace

// ---- Gestures and options ----

std::unique_ptr<ChannelRowGestures> CampusChannelScreen::updateInteractions(const QJsonObject &update)
{
    // Both callbacks hold a guarded pointer and their own copy of the update, so a row's gesture
    // neither keeps the screen alive nor depends on where the update stands in m_updates.
    QPointer self(this);
    auto options = [self, update] {
        if (self)
            startDetached(self->updateOptions(update));
    };
    // Who cannot administer the channel gets the options alone, with no reply callback.
    if (!canAdmin())
        return std::make_unique<ChannelRowGestures>(false, nullptr, std::move(options));
    return std::make_unique<ChannelRowGestures>(true, [self, update] {
        if (self)
            self->replyToUpdate(update);
    }, std::move(options));
}

// Builds the options sheet, waits for the text it closes with, and carries that choice out. An
// update whose reaction is still being sent opens no sheet.
QCoro::Task<> CampusChannelScreen::updateOptions(QJsonObject update)
{
    const QString id = actionIdText(update.value(QStringLiteral("id")));
    if (m_reactingIds.contains(id))
        co_return;
    QPointer self(this);
    // Kept for the time of the menu: moreReactions() takes its target from here, so it must be set
    // before a choice is handled.
    setMenuUpdate(update);

    const bool admin = canAdmin();
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("channelUpdateOptions"));
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(8, 12, 8, 12);
    layout->setSpacing(0);
    QPointer<QWidget> guard(sheet);
    const auto choose = [guard](const QString &choice) {
        if (guard)
            if (Navigator *navigator = Navigator::of(guard))
                navigator->popRoute(guard, choice);
    };
    // Stays empty unless the user has a reaction on this update, so the bar gets no removal
    // callback when there is nothing to remove.
    std::function<void()> remove;
    if (update.value(QStringLiteral("myReaction")).isString())
        remove = [choose] { choose(QStringLiteral("remove")); };
    // The emoji travels inside the choice text behind "react:", since the sheet returns a single
    // value.
    auto *bar = new DmReactionBar([choose](QString emoji) { choose(QStringLiteral("react:") + emoji); },
                                  [choose] { choose(QStringLiteral("more")); }, std::move(remove));
    bar->setObjectName(QStringLiteral("channelReactionBar"));
    layout->addWidget(bar);
    layout->addSpacing(8);
    const MaterialTheme theme = ThemeScope::of(this);
    if (admin) {
        QPushButton *reply = optionEntry(sheet, QStringLiteral("channelOptionReply"), QStringLiteral("reply"),
                                         QStringLiteral("Reply"), QStringLiteral("reply"));
        // The same two conditions make replyToUpdate() return early, so the entry is greyed out
        // where it would have no effect.
        reply->setEnabled(!m_busy && !m_recording);
        layout->addWidget(reply);
    }
    // A body in which chatPollId() finds a poll gets no Forward entry.
    if (!chatPollId(update.value(QStringLiteral("body")).toString()))
        layout->addWidget(optionEntry(sheet, QStringLiteral("channelOptionForward"), QStringLiteral("forward"),
                                      QStringLiteral("Forward"), QStringLiteral("forward")));
    if (admin) {
        layout->addWidget(optionEntry(sheet, QStringLiteral("channelOptionDelete"), QStringLiteral("delete_outline"),
                                      QStringLiteral("Delete update"), QStringLiteral("delete"), theme.scheme.error));
    } else if (update.value(QStringLiteral("ownSpill")) != QJsonValue(true)) {
        SafetyActions::Inputs inputs;
        inputs.api = m_api.sharedSocial();
        inputs.targetType = QStringLiteral("channel_update");
        inputs.targetId = id;
        // Set only when the channel names an owner, so the actions do not get an empty id as if it
        // were a user.
        const QString owner = actionIdText(m_channel.value(QStringLiteral("ownerId")));
        if (!owner.isEmpty())
            inputs.ownerUserId = owner;
        inputs.currentUserId = m_userId;
        auto *safety = new SafetyActions(std::move(inputs));
        safety->setObjectName(QStringLiteral("channelOptionSafety"));
        layout->addWidget(safety, 0, Qt::AlignLeft);
    }

    auto showing = showBottomSheet(this, sheet);
    const QVariant chosen = co_await std::move(showing);
    if (!self)
        co_return;
    // A sheet dismissed without a choice gives an empty text, which matches no branch, and only
    // the menu state is cleared.
    const QString choice = chosen.toString();
    if (choice.startsWith(QLatin1String("react:"))) {
        // Drops the six characters of "react:" and leaves the emoji.
        co_await react(update, choice.mid(6));
    } else if (choice == QLatin1String("remove")) {
        co_await react(update, std::nullopt);
    } else if (choice == QLatin1String("more")) {
        co_await moreReactions();
    } else if (choice == QLatin1String("reply")) {
        // Asked again because the user's rights may have changed while the sheet was open.
        if (canAdmin())
            replyToUpdate(update);
    } else if (choice == QLatin1String("forward")) {
        ReelShareSheet::Options options;
        options.forwardMessage = update;
        options.conversationId = channelId();
        options.attachmentApi = attachmentApi();
        options.cache = m_cache;
        auto sharing = ReelShareSheet::open(this, m_api.sharedSocial(), QString(), std::move(options));
        co_await std::move(sharing);
    } else if (choice == QLatin1String("delete")) {
        // A field that is present but null counts as an ordinary update, so only a real prompt id
        // brings up the SpillBox wording.
        const bool prompt = update.contains(QStringLiteral("spillboxPromptId"))
                         && !update.value(QStringLiteral("spillboxPromptId")).isNull();
        auto asking = prompt ? confirmRemoval(this, QStringLiteral("SpillBox"), kSpillBoxDeleteDetail)
                             : confirmRemoval(this, QStringLiteral("update"));
        const bool confirmed = co_await std::move(asking);
        if (confirmed && self) {
            // A copy in the coroutine's frame, so that the request does not lean on a member of a
            // screen that may close during the wait.
            CampusApi api = m_api;
            std::exception_ptr failure;
            try {
                co_await api.deleteUpdate(channelId(), id);
                if (self)
                    co_await load();
            } catch (...) {
                failure = std::current_exception();
            }
            rethrowIfCancelled(failure);
            if (failure && self)
                co_await campusError(this, failure);
        }
    }
    if (self)
        setMenuUpdate(std::nullopt);
}

// Sends, replaces or clears the user's reaction and then fetches the update again. The id stays in
// m_reactingIds meanwhile, which turns away a second reaction and the options sheet for the same
// update.
QCoro::Task<> CampusChannelScreen::react(QJsonObject update, std::optional<QString> emoji)
{
    const QString id = actionIdText(update.value(QStringLiteral("id")));
    if (id.isEmpty() || m_reactingIds.contains(id))
        co_return;
    m_reactingIds.insert(id);
    redraw();
    QPointer self(this);
    CampusApi api = m_api;
    const QString channel = channelId();
    // Choosing one's own reaction again clears it.
    const QJsonValue mine = update.value(QStringLiteral("myReaction"));
    // An empty value clears the reaction. If the update already carries the emoji that was picked,
    // the choice is turned into that; another emoji is sent as it is.
    std::optional<QString> sent = std::move(emoji);
    if (sent && mine.isString() && mine.toString() == *sent)
        sent.reset();
    std::exception_ptr failure;
    try {
        co_await api.react(channel, id, sent);
        if (self) {
            // The reply to the reaction is not used; the update is read back, so the list shows
            // what the server holds after the change.
            const QJsonObject fresh = co_await api.updateDetails(channel, id);
            if (self) {
                // Looked up by id after the waits, because a load in between may have moved the
                // update to another position or dropped it.
                for (qsizetype k = 0; k < m_updates.size(); ++k)
                    if (actionIdText(m_updates[k].toObject().value(QStringLiteral("id"))) == id)
                        m_updates[k] = fresh;
                m_menuUpdate.reset();
                redraw();
                co_await persistHistory();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    // Reached after success and after a failure alike, or the update would accept no further
    // reaction.
    m_reactingIds.remove(id);
    redraw();
    // Started on its own, so that the caller does not have to wait until the error has been dealt
    // with.
    if (failure)
        startDetached(campusError(this, failure));
}

QCoro::Task<> CampusChannelScreen::moreReactions()
{
    if (!m_menuUpdate)
        co_return;
    // Copied before the picker opens, since m_menuUpdate can be reset while the user is still
    // choosing.
    const QJsonObject target = *m_menuUpdate;
    QPointer self(this);
    auto picking = pickReactionEmoji(this);
    const std::optional<QString> emoji = co_await std::move(picking);
    if (!emoji || !self)
        co_return;
    co_await react(target, emoji);
}

// Marks the update as the reply's target; sending is left to the composer. Checked here as well as
// in the menu, because the row gesture calls it directly.
void CampusChannelScreen::replyToUpdate(const QJsonObject &update)
{
    if (!canAdmin() || m_busy || m_recording)
        return;
    m_replyTarget = update;
    redraw();
    QPointer self(this);
    // The redraw comes first and the field takes the focus a frame later; by then the screen or
    // the composer may be gone, so both are tested.
    afterNextFrame(this, [self] {
        if (self && self->m_composer)
            self->m_composer->field()->setFocus(Qt::OtherFocusReason);
    });
}

// Brings the update's row into view and tells whether that worked. The source is refreshed once if
// it does not know the row yet, as after a page that has just been loaded.
bool CampusChannelScreen::revealUpdate(const QString &updateId)
{
    const QString row = QStringLiteral("u:") + updateId;
    if (m_source->rowOf(row) < 0)
        m_source->refresh();
    if (m_source->rowOf(row) < 0)
        return false;
    // Every offset is known (exactly or as an estimate), so the row is put in view at once.
    for (int attempt = 0; attempt < kRevealAttempts; ++attempt) {
        // While offsets are partly estimates one attempt can miss, so it is repeated up to
        // kRevealAttempts times until the row is live.
        m_timeline->reveal(row, 0.5);
        if (m_timeline->isLive(row))
            return true;
    }
    return m_timeline->isLive(row);
}

// Pages back through the history until the quoted update is held, then reveals and highlights it.
// If it does not turn up, the user is told that it is unavailable.
QCoro::Task<> CampusChannelScreen::openQuotedUpdate(QString updateId)
{
    Q_EMIT quotedUpdateOpened(updateId);
    QPointer self(this);
    if (m_searchOpen)
        closeSearch();
    // Looks through m_updates afresh at each call. It uses `this` without a test, so it may be
    // called only after `self` has been checked.
    const auto held = [this, &updateId] {
        for (const QJsonValue &value : std::as_const(m_updates))
            if (actionIdText(value.toObject().value(QStringLiteral("id"))) == updateId)
                return true;
        return false;
    };
    std::exception_ptr failure;
    try {
        while (!held() && m_nextCursor) {
            // Another load is under way and may bring the update itself, so the loop waits briefly
            // and looks again instead of starting a second one.
            if (m_loading || m_loadingOlder) {
                co_await Clock::current().sleepFor(std::chrono::milliseconds(30));
                if (!self)
                    co_return;
                continue;
            }
            // Remembered to detect a standstill: if the cursor is the same after the load, a
            // further round would ask for the same page without end.
            const std::optional<QString> cursor = m_nextCursor;
            co_await load(true);
            if (!self)
                co_return;
            if (m_nextCursor == cursor)
                break; // no progress: offline, or the history ends
        }
        if (!held()) {
            showSnack(kUnavailableText);
            Q_EMIT searchStepEnded();
            co_return;
        }
        // Gives the rows of freshly loaded updates a frame to reach the timeline before one of
        // them is revealed.
        co_await nextFrame();
        if (!self)
            co_return;
        if (revealUpdate(updateId)) {
            m_highlightedUpdateId = updateId;
            // Restarted, so a second jump soon after the first gets the full highlight time.
            m_highlightTimer->stop();
            m_highlightTimer->start(std::chrono::milliseconds(kHighlightMs));
            redraw();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    Q_EMIT searchStepEnded();
    if (failure)
        co_await campusError(this, failure);
}

void CampusChannelScreen::showSnack(const QString &text)
{
    SnackBar bar;
    bar.text = text;
    bar.duration = std::chrono::milliseconds(kSnackMs);
    showSnackBar(this, std::move(bar));
}

// ---- Search ----

void CampusChannelScreen::openSearch()
{
    // Opening twice keeps the query and the selected match.
    if (m_searchOpen)
        return;
    m_searchOpen = true;
    redraw();
    // Prepares the texts now, so that the first keystroke does not have to lower-case the whole
    // history.
    keepSearchTexts();
    m_searchField->setFocus(Qt::OtherFocusReason);
}

void CampusChannelScreen::closeSearch()
{
    m_searchOpen = false;
    m_selectedMatchId.reset();
    m_searchDebounce->stop();
    {
        // Clearing the field must not report a text change: searchTextChanged() would start the
        // delay again for a search that has just closed.
        const QSignalBlocker quiet(m_searchField);
        m_searchField->clear();
    }
    // Makes a running step stale. Such a step leaves m_searchBusy alone at its end, so the flag
    // has to be cleared here.
    m_searchGeneration.next();
    m_searchBusy = false;
    redraw();
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    // A live refresh that waited for the search runs now.
    if (m_reloadPending)
        startDetached(load());
}

// A new text ends the old search at once: the selection goes, a running step becomes stale, and
// the delay starts over with each keystroke.
void CampusChannelScreen::searchTextChanged()
{
    m_searchDebounce->stop();
    m_selectedMatchId.reset();
    m_searchGeneration.next();
    m_searchBusy = false;
    redrawSearch();
    m_searchDebounce->start(std::chrono::milliseconds(kSearchDebounceMs));
}

// A closed search gives an empty query whatever the field holds, so searchMatches() then finds
// nothing.
QString CampusChannelScreen::searchQuery() const
{
    return m_searchOpen && m_searchField ? m_searchField->text().trimmed() : QString();
}

void CampusChannelScreen::keepSearchTexts() const
{
    // The lower-cased texts are kept while the updates stay as they are (a keystroke changes
    // only the query).
    if (m_searchTextsRevision == m_updatesRevision && qsizetype(m_searchTexts.size()) == m_updates.size())
        return;
    // Rebuilt from the last update to the first, so the texts run opposite to m_updates: with
    // three updates, m_searchTexts[0] belongs to m_updates[2]. searchMatches() relies on this
    // order.
    m_searchTexts.clear();
    m_searchTexts.reserve(size_t(m_updates.size()));
    for (qsizetype k = m_updates.size() - 1; k >= 0; --k)
        m_searchTexts.push_back(updateSearchText(m_updates[k].toObject()));
    m_searchTextsRevision = m_updatesRevision;
}

QList<QJsonObject> CampusChannelScreen::searchMatches() const
{
    const QString query = searchQuery().toLower();
    QList<QJsonObject> matches;
    // Every text contains the empty string, so without this an empty query would match the whole
    // history.
    if (query.isEmpty())
        return matches;
    keepSearchTexts();
    const qsizetype last = m_updates.size() - 1;
    // Matches come out oldest first. Text k belongs to m_updates[last - k], so with five updates
    // text 1 leads to update 3.
    for (qsizetype k = 0; k <= last; ++k)
        if (m_searchTexts[size_t(k)].contains(query))
            matches.append(m_updates[last - k].toObject());
    return matches;
}

int CampusChannelScreen::selectedSearchIndex() const
{
    return matchIndexOf(searchMatches(), m_selectedMatchId);
}

// Selects the next older or newer match, or with `reset` the newest one, and loads older pages if
// needed. A plain step is ignored while another runs; a reset takes a new generation and so
// overrides it.
QCoro::Task<> CampusChannelScreen::moveSearchMatch(bool older, bool reset)
{
    if (searchQuery().isEmpty())
        co_return;
    if (m_searchBusy && !reset)
        co_return;
    const quint64 generation = reset ? m_searchGeneration.next() : m_searchGeneration.current();
    m_searchBusy = true;
    redrawSearch();
    QPointer self(this);
    const auto current = [this, &self, generation] { return self && m_searchGeneration.isCurrent(generation); };
    try {
        QList<QJsonObject> matches = searchMatches();
        int index = matchIndexOf(matches, m_selectedMatchId);
        // The newest match is the last in the list. Without a match this gives -1, which sends an
        // older search into the paging loop.
        if (reset)
            index = int(matches.size()) - 1;
        else
            index += older ? -1 : 1;
        // The wanted match is older than every held one: page back until one turns up.
        while (older && index < 0 && m_nextCursor && current()) {
            const int before = int(matches.size());
            const std::optional<QString> cursor = m_nextCursor;
            co_await load(true);
            if (!current())
                co_return;
            matches = searchMatches();
            // Older matches are added in front. With 3 matches before and 5 after, index 1 is the
            // newest of the two new ones, next to the former oldest at 2. If the page brought
            // none, the result is -1 and the loop goes on.
            index = int(matches.size()) - before - 1;
            if (m_nextCursor == cursor)
                break;
        }
        if (current() && !matches.isEmpty()) {
            // Stepping past either end stays on the outermost match: with three matches, -1
            // becomes 0 and 3 becomes 2.
            index = std::clamp(index, 0, int(matches.size()) - 1);
            // The id is kept and not the index, because a later page shifts the positions of the
            // matches.
            m_selectedMatchId = actionIdText(matches[index].value(QStringLiteral("id")));
            redrawSearch();
            co_await nextFrame();
            if (!self)
                co_return;
            // Closing the search or changing its text during the frame empties m_selectedMatchId
            // and moves the generation on, so this test also guards the dereference.
            if (current())
                revealUpdate(*m_selectedMatchId);
        }
    } catch (...) {
        // A search step never shows an error; a failed page also sets the load error.
        rethrowIfCancelled(std::current_exception());
        qCDebug(lcUi) << "Channel: a search step failed";
    }
    if (!self)
        co_return;
    // A superseded step must not clear the flag, which by now may belong to a newer step.
    if (current()) {
        m_searchBusy = false;
        redrawSearch();
    }
    Q_EMIT searchStepEnded();
}

} // namespace nestova
