/*
 * Keeps one user's pins and archived ids in a shared State and stores them together as one JSON
 * record. Changes made by pin and archive reach memory first and the store second; when the write
 * throws, the earlier lists are put back and the failure goes on to the caller. Each coroutine
 * holds its own reference to the State, so it can resume after the object is gone.
 */
#include "app/services/data/chat_preferences.h"

#include <QJsonArray>
#include <cmath>

#include "app/services/data/account_dm_store.h"
#include "app/services/data/cache_records.h"
#include "app/utils/failures.h"
#include "engine/clock.h"
#include "app/utils/whole_number.h"

namespace nestova {

namespace {

QString storageKey(const QString &userId)
{
    return QStringLiteral("chat-preferences/") + userId;
}

FormatException damaged()
{
    return FormatException(QStringLiteral("The chat preferences are damaged"));
}

} // namespace

ChatPreferences::ChatPreferences(QString userId, std::shared_ptr<AccountDmStore> store)
    : m_state(std::make_shared<State>())
{
    m_state->userId = std::move(userId);
    m_state->store = std::move(store);
}

QCoro::Task<> ChatPreferences::load()
{
    auto state = m_state;
    const std::optional<QString> text = co_await state->store->read(storageKey(state->userId));
    if (!text)
        co_return;
    const QJsonObject stored = cache_records::decodeObject(*text);
    const QJsonValue pins = stored.value(QStringLiteral("pins"));
    const QJsonValue archived = stored.value(QStringLiteral("archived"));
    // A missing field counts as empty, but one of the wrong type, null included, makes the whole
    // record damaged.
    if ((!pins.isUndefined() && !pins.isObject()) || (!archived.isUndefined() && !archived.isArray()))
        throw damaged();
    const QJsonObject pinMap = pins.toObject();
    for (auto it = pinMap.begin(); it != pinMap.end(); ++it) {
        if (!it.value().isDouble())
            throw damaged();
    }
    const QJsonArray archivedList = archived.toArray();
    for (const auto &id : archivedList) {
        if (!id.isString())
            throw damaged();
    }
    // Checked whole before anything changes, so a damaged record leaves memory as it was.
    for (auto it = pinMap.begin(); it != pinMap.end(); ++it) {
        // A chat already pinned in memory keeps its position but takes the stored time: pinned at
        // 50 in memory and 20 in the store, it ends with 20.
        if (!state->pinOrder.contains(it.key()))
            state->pinOrder << it.key();
        state->pinTimes.insert(it.key(), wholeNumber<qint64>(it.value().toDouble()));
    }
    for (const auto &id : archivedList) {
        if (!state->archived.contains(id.toString()))
            state->archived << id.toString();
    }
}

void ChatPreferences::forget(const QString &chatId)
{
    m_state->pinOrder.removeAll(chatId);
    m_state->pinTimes.remove(chatId);
    m_state->archived.removeAll(chatId);
}

QCoro::Task<> ChatPreferences::pin(QString chatId, bool pinned)
{
    auto state = m_state;
    // Only a new pin counts against the limit. With five pins, pinning one of them again passes,
    // moves it to the end and renews its time.
    if (pinned && !state->pinOrder.contains(chatId) && state->pinOrder.size() >= kMaxPins)
        throw StateException(QStringLiteral("Maximum 5 chats can be pinned"));
    const QStringList order = state->pinOrder;
    const QHash<QString, qint64> times = state->pinTimes;
    state->pinOrder.removeAll(chatId);
    state->pinTimes.remove(chatId);
    if (pinned) {
        state->pinOrder << chatId;
        state->pinTimes.insert(chatId, Clock::current().nowMs());
    }
    try {
        co_await saveState(state);
    } catch (...) {
        // Memory and store agree again before the caller hears of the failure.
        state->pinOrder = order;
        state->pinTimes = times;
        throw;
    }
}

QCoro::Task<> ChatPreferences::archive(QString chatId, bool archived)
{
    auto state = m_state;
    const QStringList previous = state->archived;
    if (archived) {
        if (!state->archived.contains(chatId))
            state->archived << chatId;
    } else {
        state->archived.removeAll(chatId);
    }
    try {
        co_await saveState(state);
    } catch (...) {
        state->archived = previous;
        throw;
    }
}

QCoro::Task<> ChatPreferences::save()
{
    return saveState(m_state);
}

QCoro::Task<> ChatPreferences::saveState(std::shared_ptr<State> state)
{
    QJsonObject pins;
    // Pins are stored as an object keyed by chat id, so the record holds their times but not the
    // sequence of pinOrder.
    for (const auto &id : std::as_const(state->pinOrder))
        pins.insert(id, state->pinTimes.value(id));
    const QJsonObject stored{{QStringLiteral("pins"), pins},
                             {QStringLiteral("archived"), QJsonArray::fromStringList(state->archived)}};
    const QString text = cache_records::jsonText(stored);
    co_await state->store->write(storageKey(state->userId), text);
}

int ChatPreferences::compare(const QJsonObject &a, const QJsonObject &b) const
{
    // Unpinned chats have time 0 and so fall behind pinned ones: times 0 and 900 give 1 (b first),
    // 900 and 0 give -1, and equal times give 0.
    const qint64 timeA = pinTime(cache_records::idText(a.value(QStringLiteral("id"))));
    const qint64 timeB = pinTime(cache_records::idText(b.value(QStringLiteral("id"))));
    return timeB < timeA ? -1 : (timeB > timeA ? 1 : 0);
}

} // namespace nestova
