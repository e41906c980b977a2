#pragma once

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <memory>

namespace nestova {

class AccountDmStore;

// One user's arrangement of the inbox: pinned chats (with their pin times) and archived chats,
// kept only on the device, sealed in the account store under "chat-preferences/" + user id.
class ChatPreferences {
public:
    static constexpr int kMaxPins = 5;

    ChatPreferences(QString userId, std::shared_ptr<AccountDmStore> store);

    // Adds the stored pins and archived ids to those in memory; fails on a damaged record.
    QCoro::Task<> load();
    // Pins (now) or unpins the chat and saves; a sixth pin fails with a state error.
    QCoro::Task<> pin(QString chatId, bool pinned);
    QCoro::Task<> archive(QString chatId, bool archived);
    QCoro::Task<> save();
    // Drops the chat's pin and archived mark in memory only (an erased chat); the store follows
    // with the next save.
    void forget(const QString &chatId);

    // Negative when chat `a` sorts before `b`: pinned chats first, the latest pin first;
    // unpinned chats compare equal.
    int compare(const QJsonObject &a, const QJsonObject &b) const;

    bool isPinned(const QString &chatId) const { return m_state->pinOrder.contains(chatId); }
    bool isArchived(const QString &chatId) const { return m_state->archived.contains(chatId); }
    // Pinned chat ids in insertion order, and their pin times (0 when not pinned).
    QStringList pinnedIds() const { return m_state->pinOrder; }
    qint64 pinTime(const QString &chatId) const { return m_state->pinTimes.value(chatId, 0); }
    QStringList archivedIds() const { return m_state->archived; }

private:
    // Shared with running operations, which may outlive the object (a closed inbox).
    struct State {
        QString userId;
        std::shared_ptr<AccountDmStore> store;
        QStringList pinOrder;
        QHash<QString, qint64> pinTimes;
        QStringList archived;
    };
    static QCoro::Task<> saveState(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};

} // namespace nestova
