#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

#include "app/services/data/account_dm_store.h"
#include "app/services/data/chat_erasure_registry.h"
#include "app/services/data/local_cache_service.h"
#include "app/utils/failures.h"
#include "engine/async/latch.h"
#include "tests/support/api_root.h"
#include "tests/support/fake_backend.h"
#include "tests/support/run_sync.h"
#include "tests/support/storage_test.h"

namespace nestova::test {

// The message of a failure, or "(no failure)".
inline QString failureText(const std::function<void()> &call)
{
    try {
        call();
    } catch (const NestovaException &e) {
        return e.message();
    }
    return QStringLiteral("(no failure)");
}

// The real vault of an account, counting its transactions, that can hold one transaction
// before it starts (without taking the database lock) so a test can run an erasure between a
// writer's steps.
class GatedVault final : public EncryptionVault {
public:
    explicit GatedVault(std::shared_ptr<EncryptionVault> inner) : m_inner(std::move(inner)) {}

    const QString &accountId() const override { return m_inner->accountId(); }
    QCoro::Task<> exclusively(std::function<QCoro::Task<>()> body) override
    {
        const int number = ++m_started;
        if (number == m_holdAt) {
            auto gate = m_gate;
            m_holding = true;
            co_await waitFor(*gate);
            m_holding = false;
        }
        auto inner = m_inner;
        auto pending = inner->exclusively(std::move(body));
        co_await std::move(pending);
    }
    QCoro::Task<QJsonObject> read() override { return m_inner->read(); }
    QCoro::Task<> commit(QJsonObject state) override
    {
        if (onCommit)
            onCommit(state);
        return m_inner->commit(std::move(state));
    }
    void keep(QJsonObject state) override { m_inner->keep(std::move(state)); }
    bool commitRequired() const override { return m_inner->commitRequired(); }
    QCoro::Task<> runAside(std::function<void()> work) override
    {
        auto aside = m_aside;
        auto pending = m_inner->runAside([aside, work = std::move(work)] {
            aside->thread = QThread::currentThread();
            if (aside->holding) {
                aside->held = true;
                aside->release.acquire();
                aside->held = false;
            }
            work();
        });
        co_await std::move(pending);
    }

    int transactions() const { return m_started; }
    // Holds the work of transactions on the vault's worker (runAside) until releaseAside():
    // there, not on the UI thread, a long value is compared and put into the state.
    void holdAside() { m_aside->holding = true; }
    bool isHeldAside() const { return m_aside->held; }
    void releaseAside()
    {
        m_aside->holding = false;
        m_aside->release.release(1 << 20);
    }
    // The thread of the last work run aside.
    QThread *asideThread() const { return m_aside->thread; }
    // Sees each state as it is handed to the vault to be sealed.
    std::function<void(const QJsonObject &state)> onCommit;
    // Holds the `n`th transaction started from now until release().
    void holdTransaction(int n)
    {
        m_holdAt = m_started + n;
        m_gate = std::make_shared<Latch>();
    }
    bool isHolding() const { return m_holding; }
    void release() { m_gate->set(); }

private:
    std::shared_ptr<EncryptionVault> m_inner;
    int m_started = 0;
    int m_holdAt = -1;
    bool m_holding = false;
    std::shared_ptr<Latch> m_gate;
    struct Aside {
        std::atomic<bool> holding = false;
        std::atomic<bool> held = false;
        std::atomic<QThread *> thread = nullptr;
        QSemaphore release;
    };
    std::shared_ptr<Aside> m_aside = std::make_shared<Aside>();
};

inline const QString kUser = QStringLiteral("6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b");

// A fresh storage folder, a fresh process-wide erasure state, a fake backend for photos, and
// the account store of kUser over a gated vault.
class CacheTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        ChatErasureRegistry::resetShared();
        LocalCacheService::resetShared();
        backend = std::make_unique<FakeBackend>();
        useAsApiRoot(*backend);
        vault = std::make_shared<GatedVault>(createEncryptionVault(kUser));
        AccountDmStore::useForTesting(std::make_shared<AccountDmStore>(kUser, vault, DmStore::shared()));
        cache = std::make_shared<LocalCacheService>();
    }
    void TearDown() override
    {
        cache.reset();
        LocalCacheService::resetShared();
        ChatErasureRegistry::resetShared();
        backend.reset();
        StorageTest::TearDown();
    }

    std::shared_ptr<AccountDmStore> store() { return AccountDmStore::forUser(kUser); }
    std::optional<QString> raw(const QString &key) { return runSync(store()->read(key)); }
    QJsonObject tombstones() { return runSync(cache->deleted(kUser)); }
    QStringList tombstoneList(const QString &name)
    {
        QStringList out;
        for (const auto &v : tombstones().value(name).toArray())
            out << v.toString();
        return out;
    }
    void erase(const QJsonObject &record, std::shared_ptr<LocalCacheService> through = nullptr)
    {
        runSync((through ? through : cache)->purgeChat(kUser, record));
    }
    QString url(const QString &path) const { return backend->apiRoot() + path; }

    std::unique_ptr<FakeBackend> backend;
    std::shared_ptr<GatedVault> vault;
    std::shared_ptr<LocalCacheService> cache;
};

inline QJsonObject chat(const QString &id, const QString &photo = QString())
{
    QJsonObject map{{QStringLiteral("id"), id}, {QStringLiteral("name"), QStringLiteral("Chat ") + id}};
    if (!photo.isEmpty())
        map.insert(QStringLiteral("photoUrl"), photo);
    return map;
}

inline QJsonObject message(const QString &id, const QJsonObject &extra = {})
{
    QJsonObject map{{QStringLiteral("id"), id}, {QStringLiteral("text"), QStringLiteral("text ") + id}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

inline QStringList idsOf(const QJsonArray &list)
{
    QStringList ids;
    for (const auto &entry : list)
        ids << entry.toObject().value(QStringLiteral("id")).toVariant().toString();
    return ids;
}

inline QJsonObject record(const QString &kind, const QString &target, const QJsonObject &extra = {})
{
    QJsonObject map{{QStringLiteral("kind"), kind}, {QStringLiteral("targetId"), target}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

} // namespace nestova::test
