/*
 * Runs work on a worker thread for vaults without their own, resuming the caller afterwards.
 */
#include "app/services/security/encryption_vault.h"

#include "app/utils/worker_task.h"

namespace nestova {

QCoro::Task<> EncryptionVault::runAside(std::function<void()> work)
{
    auto pending = runOnWorker([work = std::move(work)] {
        work();
        return true;
    });
    co_await std::move(pending);
}

} // namespace nestova
