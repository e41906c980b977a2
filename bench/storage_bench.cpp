// Sealing and opening vault states, and small account-store writes and reads.
#include <QCoreApplication>
#include <QMap>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "app/services/data/account_dm_store.h"
#include "app/storage/storage_location.h"
#include "app/services/security/aes_gcm.h"
#include "engine/plugin_registry.h"
#include "engine/secure_storage.h"
#include "tests/support/run_sync.h"

namespace {

using namespace nestova;

class MemorySecureStorage final : public SecureStorage {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        if (!values.contains(key))
            co_return std::nullopt;
        co_return values.value(key);
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        values.remove(key);
        co_return;
    }
    QMap<QString, QString> values;
};

void sealState(benchmark::State &state)
{
    const QByteArray key = AesGcm::randomBytes(32);
    const QByteArray nonce = AesGcm::randomBytes(12);
    const QByteArray plain(state.range(0), 'x');
    for (auto _ : state)
        benchmark::DoNotOptimize(AesGcm::seal(key, nonce, "aad|1", plain));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void openState(benchmark::State &state)
{
    const QByteArray key = AesGcm::randomBytes(32);
    const QByteArray nonce = AesGcm::randomBytes(12);
    const QByteArray sealed = AesGcm::seal(key, nonce, "aad|1", QByteArray(state.range(0), 'x'));
    for (auto _ : state)
        benchmark::DoNotOptimize(AesGcm::open(key, nonce, "aad|1", sealed));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

QCoro::Task<> writes(std::shared_ptr<AccountDmStore> store, int count)
{
    for (int i = 0; i < count; ++i) {
        const QString key = QStringLiteral("bench/%1").arg(i);
        const QString value = QStringLiteral("{\"i\":%1}").arg(i);
        co_await store->write(key, value);
    }
}

QCoro::Task<> reads(std::shared_ptr<AccountDmStore> store, int count)
{
    for (int i = 0; i < count; ++i) {
        const QString key = QStringLiteral("bench/%1").arg(i);
        benchmark::DoNotOptimize(co_await store->read(key));
    }
}

void accountStore(benchmark::State &state, bool write)
{
    QTemporaryDir dir;
    StorageLocation::setOverride(dir.path());
    PluginRegistry::instance().provide<SecureStorage>(std::make_shared<MemorySecureStorage>());
    AccountDmStore::resetInstances();
    DmStore::resetShared();
    auto store = AccountDmStore::forUser(QStringLiteral("6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b"));
    if (!write)
        test::runSync(writes(store, 1000));
    for (auto _ : state)
        test::runSync(write ? writes(store, 1000) : reads(store, 1000), std::chrono::minutes(10));
    state.SetItemsProcessed(state.iterations() * 1000);
    AccountDmStore::resetInstances();
    DmStore::resetShared();
}

void accountStoreWrites(benchmark::State &state) { accountStore(state, true); }
void accountStoreReads(benchmark::State &state) { accountStore(state, false); }

} // namespace

BENCHMARK(sealState)->Arg(10 << 10)->Arg(1 << 20)->Arg(10 << 20);
BENCHMARK(openState)->Arg(10 << 10)->Arg(1 << 20)->Arg(10 << 20);
BENCHMARK(accountStoreWrites)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(accountStoreReads)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
