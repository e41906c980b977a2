#include "app/utils/secure_store.h"

#include "engine/async/wait_for.h"
#include "engine/log_categories.h"
#include "engine/platform_exception.h"
#include "engine/plugin_registry.h"
#include "engine/secure_storage.h"

namespace nestova {

namespace {

[[noreturn]] void timedOut(const char *operation)
{
    // The key names what was being read or written; it is not a secret, but it adds nothing.
    qCWarning(lcStorage) << "the secure store did not answer a" << operation << "within" << kSecureStoreBound.count()
                         << "s";
    throw PlatformException(QStringLiteral("secure-storage-timeout"),
                            QStringLiteral("The secure store did not answer in time"));
}

// The store in force, kept alive by the call's own frame: a call that outlived its wait may
// still be running when the store is replaced.
std::shared_ptr<SecureStorage> store()
{
    platform<SecureStorage>(); // fails with MissingPluginException when there is none
    return PluginRegistry::instance().find<SecureStorage>();
}

QCoro::Task<std::optional<QString>> readFrom(std::shared_ptr<SecureStorage> store, QString key)
{
    co_return co_await store->read(std::move(key));
}

QCoro::Task<> writeTo(std::shared_ptr<SecureStorage> store, QString key, QString value)
{
    co_await store->write(std::move(key), std::move(value));
}

QCoro::Task<> removeFrom(std::shared_ptr<SecureStorage> store, QString key)
{
    co_await store->remove(std::move(key));
}

// The call is bound to a named local before the wait: GCC 12 destroys some temporaries of a
// co_await expression twice.

QCoro::Task<std::optional<QString>> boundedRead(std::shared_ptr<SecureStorage> target, QString key)
{
    QCoro::Task<std::optional<QString>> reading = readFrom(std::move(target), std::move(key));
    std::optional<std::optional<QString>> value = co_await waitFor(std::move(reading), kSecureStoreBound);
    if (!value)
        timedOut("read");
    co_return std::move(*value);
}

QCoro::Task<> boundedWrite(std::shared_ptr<SecureStorage> target, QString key, QString value)
{
    QCoro::Task<> writing = writeTo(std::move(target), std::move(key), std::move(value));
    if (co_await waitFor(std::move(writing), kSecureStoreBound) == WaitResult::TimedOut)
        timedOut("write");
}

QCoro::Task<> boundedRemove(std::shared_ptr<SecureStorage> target, QString key)
{
    QCoro::Task<> removing = removeFrom(std::move(target), std::move(key));
    if (co_await waitFor(std::move(removing), kSecureStoreBound) == WaitResult::TimedOut)
        timedOut("removal");
}

} // namespace

// Coroutines all: a missing store fails when the call is awaited, as the store's own calls do.
// Each call is a named local before its wait, as above.

QCoro::Task<std::optional<QString>> secureRead(QString key)
{
    QCoro::Task<std::optional<QString>> reading = boundedRead(store(), std::move(key));
    co_return co_await std::move(reading);
}

QCoro::Task<> secureWrite(QString key, QString value)
{
    QCoro::Task<> writing = boundedWrite(store(), std::move(key), std::move(value));
    co_await std::move(writing);
}

QCoro::Task<> secureRemove(QString key)
{
    QCoro::Task<> removing = boundedRemove(store(), std::move(key));
    co_await std::move(removing);
}

QCoro::Task<std::optional<QString>> BoundedSecureStorage::read(QString key)
{
    QCoro::Task<std::optional<QString>> reading = boundedRead(m_store ? m_store : store(), std::move(key));
    co_return co_await std::move(reading);
}

QCoro::Task<> BoundedSecureStorage::write(QString key, QString value)
{
    QCoro::Task<> writing = boundedWrite(m_store ? m_store : store(), std::move(key), std::move(value));
    co_await std::move(writing);
}

QCoro::Task<> BoundedSecureStorage::remove(QString key)
{
    QCoro::Task<> removing = boundedRemove(m_store ? m_store : store(), std::move(key));
    co_await std::move(removing);
}

std::shared_ptr<SecureStorage> boundSecureStoreInForce()
{
    return std::make_shared<BoundedSecureStorage>(store());
}

} // namespace nestova
