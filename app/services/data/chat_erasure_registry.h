#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <map>
#include <memory>

#include "engine/async/serial_chain.h"

namespace nestova {

class AccountDmStore;

// A write's place in its account's write order: turn() completes once every write that took its
// place earlier has ended. The write ends, and lets the next one store, when its place is let go
// (a failure included).
class WritePlace {
public:
    WritePlace(std::shared_ptr<Latch> previous, std::shared_ptr<Latch> mine)
        : m_previous(std::move(previous)), m_mine(std::move(mine))
    {
    }
    ~WritePlace() { m_mine->set(); }
    WritePlace(const WritePlace &) = delete;
    WritePlace &operator=(const WritePlace &) = delete;

    QCoro::Task<> turn() const { return waitTurn(m_previous); }

private:
    static QCoro::Task<> waitTurn(std::shared_ptr<Latch> previous)
    {
        if (previous)
            co_await waitFor(*previous);
    }

    std::shared_ptr<Latch> m_previous;
    std::shared_ptr<Latch> m_mine;
};

// What every LocalCacheService of the process shares: the deletion revision of each user, the
// erasure chain, the write order and the shared-preview versions of each account store, and the
// photos erased in this process. Nothing of it is stored: after a restart it starts empty again.
class ChatErasureRegistry {
public:
    static ChatErasureRegistry &shared();
    // Back to the state of a fresh process (tests).
    static void resetShared();

    qint64 revision(const QString &userId) const { return m_revisions.value(userId, 0); }
    qint64 raiseRevision(const QString &userId) { return ++m_revisions[userId]; }

    // The erasure chain of an account ("chat-erasure"); it lives as long as the store.
    std::shared_ptr<SerialChain> chainFor(const std::shared_ptr<AccountDmStore> &store);
    // A place in the account's write order, taken when a cached list, conversation or history is
    // asked to be written: they are stored in that order, whatever preparing each one costs.
    std::shared_ptr<WritePlace> takeWritePlace(const std::shared_ptr<AccountDmStore> &store);
    // The versions of the account's previews by preview prefix ("shared-preview-versions").
    QHash<QString, qint64> &previewVersionsFor(const std::shared_ptr<AccountDmStore> &store);

    QSet<QString> &erasedProfiles() { return m_erasedProfiles; }

private:
    // A weak map keyed by the store instance: an entry whose store is gone is dropped, and an
    // address reused by a new store never inherits the old entry.
    struct AccountEntry {
        std::weak_ptr<AccountDmStore> owner;
        std::shared_ptr<SerialChain> chain = std::make_shared<SerialChain>();
        std::shared_ptr<Latch> lastWrite;
        QHash<QString, qint64> previewVersions;
    };
    AccountEntry &entryFor(const std::shared_ptr<AccountDmStore> &store);

    QHash<QString, qint64> m_revisions;
    std::map<const AccountDmStore *, AccountEntry> m_accounts;
    QSet<QString> m_erasedProfiles;
};

// Runs `step` on the account's erasure chain: after every step queued before it, and before
// every step queued after it. Its failure reaches this caller only.
template<class T>
QCoro::Task<T> runOnErasureChain(std::shared_ptr<AccountDmStore> store, std::function<QCoro::Task<T>()> step)
{
    auto chain = ChatErasureRegistry::shared().chainFor(store);
    auto pending = chain->run<T>(std::move(step));
    co_return co_await std::move(pending);
}

} // namespace nestova
