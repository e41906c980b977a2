/*
 * Holds the bookkeeping that cache services share, one registry per AppInstances. Account lookups
 * all pass through entryFor, which first drops entries whose store has died, so an erasure chain,
 * its write order and its preview versions end with their store instance.
 */
#include "app/services/data/chat_erasure_registry.h"

#include "app/services/data/account_dm_store.h"
#include "app/utils/app_instances.h"

namespace nestova {

ChatErasureRegistry &ChatErasureRegistry::shared()
{
    return *AppInstances::current().shared<ChatErasureRegistry>();
}

void ChatErasureRegistry::resetShared()
{
    if (AppInstances::exists())
        AppInstances::current().reset<ChatErasureRegistry>();
}

ChatErasureRegistry::AccountEntry &ChatErasureRegistry::entryFor(const std::shared_ptr<AccountDmStore> &store)
{
    for (auto it = m_accounts.begin(); it != m_accounts.end();) {
        if (it->second.owner.expired())
            it = m_accounts.erase(it);
        else
            ++it;
    }
    // The sweep above must come first: a new store can get the address of a dead one and would
    // then find the old entry here.
    auto [it, inserted] = m_accounts.try_emplace(store.get());
    if (inserted)
        it->second.owner = store;
    return it->second;
}

std::shared_ptr<SerialChain> ChatErasureRegistry::chainFor(const std::shared_ptr<AccountDmStore> &store)
{
    return entryFor(store).chain;
}

std::shared_ptr<WritePlace> ChatErasureRegistry::takeWritePlace(const std::shared_ptr<AccountDmStore> &store)
{
    AccountEntry &entry = entryFor(store);
    auto mine = std::make_shared<Latch>();
    auto place = std::make_shared<WritePlace>(entry.lastWrite, mine);
    // Each place waits on the latch left by the one before; the first finds null and need not
    // wait.
    entry.lastWrite = std::move(mine);
    return place;
}

QHash<QString, qint64> &ChatErasureRegistry::previewVersionsFor(const std::shared_ptr<AccountDmStore> &store)
{
    return entryFor(store).previewVersions;
}

} // namespace nestova
