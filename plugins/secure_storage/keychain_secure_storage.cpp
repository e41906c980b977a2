/*
 * Reads, writes and removes single secrets in the system keychain. Each method builds a QtKeychain
 * job on its own coroutine frame, awaits it through runJob(), and then looks at the job's error. A
 * missing entry is an ordinary outcome for read() and remove(); other errors become
 * PlatformException through keychainFailure().
 */
#include "plugins/secure_storage/keychain_secure_storage.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

#include "engine/platform_exception.h"

namespace nestova {

namespace {

template<class Job>
QCoro::Task<> runJob(Job &job)
{
    // The job belongs to the caller's frame and is read after it finishes, so it must not delete
    // itself.
    job.setAutoDelete(false);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
}

PlatformException keychainFailure(const QKeychain::Job &job)
{
    return PlatformException(QStringLiteral("keychain-%1").arg(int(job.error())), job.errorString());
}

} // namespace

KeychainSecureStorage::KeychainSecureStorage(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(QString key)
{
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(key);
    co_await runJob(job);
    if (job.error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job.error() != QKeychain::NoError)
        throw keychainFailure(job);
    co_return job.textData();
}

QCoro::Task<> KeychainSecureStorage::write(QString key, QString value)
{
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(key);
    job.setTextData(value);
    co_await runJob(job);
    if (job.error() != QKeychain::NoError)
        throw keychainFailure(job);
}

QCoro::Task<> KeychainSecureStorage::remove(QString key)
{
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(key);
    co_await runJob(job);
    // Removing a key that is not there counts as done, so remove() can be repeated.
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        throw keychainFailure(job);
}

void registerSecureStoragePlugin(PluginRegistrar &registrar)
{
    registrar.provide<SecureStorage>(std::make_shared<KeychainSecureStorage>());
}

} // namespace nestova
