// Sealing and opening vault states, account-store writes and reads, and the plain store.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "app/services/data/account_dm_store.h"
#include "app/services/data/dm_store.h"
#include "app/storage/storage_location.h"
#include "app/utils/app_instances.h"
#include "app/services/security/aes_gcm.h"
#include "engine/plugin_registry.h"
#include "engine/secure_storage.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_sync.h"

namespace {

using namespace nestova;

// Times encryption alone: key, nonce and plaintext are made before the loop. The benchmark
// argument is the plaintext size in bytes, and multiplying it by the iterations gives the
// throughput.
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
    // Sealed once, outside the timing. Opening has to use the same key, nonce and associated data,
    // or GCM authentication fails and no decryption is measured.
    const QByteArray sealed = AesGcm::seal(key, nonce, "aad|1", QByteArray(state.range(0), 'x'));
    for (auto _ : state)
        benchmark::DoNotOptimize(AesGcm::open(key, nonce, "aad|1", sealed));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Awaits each write before starting the next, so the result is the cost of sequential writes, not
// of overlapping ones. The store is taken by value, which keeps it alive while the coroutine is
// suspended.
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
        // Has to build the same keys as writes(), or the reads would look up entries that were not
        // stored.
        const QString key = QStringLiteral("bench/%1").arg(i);
        benchmark::DoNotOptimize(co_await store->read(key));
    }
}

void accountStore(benchmark::State &state, bool write)
{
    QTemporaryDir dir;
    // The temporary folder and the fake secure storage are put in place before the store is asked
    // for, so that the run works on them.
    StorageLocation::setOverride(dir.path());
    PluginRegistry::instance().provide<SecureStorage>(std::make_shared<test::FakeSecureStorage>());
    AccountDmStore::resetInstances();
    DmStore::resetShared();
    auto store = AccountDmStore::forUser(QStringLiteral("6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b"));
    // The read benchmark needs its 1000 entries first. They are written before the loop and so not
    // timed.
    if (!write)
        test::runSync(writes(store, 1000));
    for (auto _ : state)
        test::runSync(write ? writes(store, 1000) : reads(store, 1000), std::chrono::minutes(10));
    // Each iteration handles 1000 entries, which turns the report into entries per second.
    state.SetItemsProcessed(state.iterations() * 1000);
    AccountDmStore::resetInstances();
    DmStore::resetShared();
}

// The same sequential pattern as writes(), on the plain store. The keys repeat on each pass, so
// after the first one the writes go to keys that already exist.
QCoro::Task<> plainWrites(std::shared_ptr<DmStore> store, int count)
{
    for (int i = 0; i < count; ++i) {
        const QString key = QStringLiteral("contact/%1").arg(i);
        const QString value = QStringLiteral("{\"i\":%1}").arg(i);
        co_await store->write(key, value);
    }
}

QCoro::Task<> plainReads(std::shared_ptr<DmStore> store, int count)
{
    for (int i = 0; i < count; ++i) {
        const QString key = QStringLiteral("contact/%1").arg(i);
        benchmark::DoNotOptimize(co_await store->read(key));
    }
}

// Byte writes of 4 KiB: each one is the insert and the two evictions.
QCoro::Task<> plainByteWrites(std::shared_ptr<DmStore> store, int count)
{
    const QByteArray bytes(4096, 'b');
    for (int i = 0; i < count; ++i) {
        // Every third key goes under profile/ and the others under media/: 0 gives profile/0, 1
        // gives media/1, 2 gives media/2. A pass of 300 makes 100 profile and 200 media entries.
        const QString key = (i % 3 == 0 ? QStringLiteral("profile/%1") : QStringLiteral("media/%1")).arg(i);
        co_await store->writeBytes(key, bytes);
    }
}

enum class PlainOp { Write, Read, WriteBytes };

void plainStore(benchmark::State &state, PlainOp op)
{
    QTemporaryDir dir;
    StorageLocation::setOverride(dir.path());
    DmStore::resetShared();
    auto store = DmStore::shared();
    // Only reading needs entries beforehand; the two write operations start on an empty folder.
    if (op == PlainOp::Read)
        test::runSync(plainWrites(store, 1000));
    for (auto _ : state) {
        if (op == PlainOp::Write)
            test::runSync(plainWrites(store, 1000), std::chrono::minutes(10));
        else if (op == PlainOp::Read)
            test::runSync(plainReads(store, 1000), std::chrono::minutes(10));
        else
            test::runSync(plainByteWrites(store, 300), std::chrono::minutes(10));
    }
    // These counts have to match the ones passed in the loop above, or the items per second come
    // out wrong.
    state.SetItemsProcessed(state.iterations() * (op == PlainOp::WriteBytes ? 300 : 1000));
    // Gives up this function's own reference before the shared one is reset, while the temporary
    // folder still exists.
    store.reset();
    DmStore::resetShared();
}

// BENCHMARK registers functions that take only the state, so these wrappers fix the operation and
// give each case its own name in the report.
void plainStoreWrites(benchmark::State &state) { plainStore(state, PlainOp::Write); }
void plainStoreReads(benchmark::State &state) { plainStore(state, PlainOp::Read); }
void plainStoreByteWrites(benchmark::State &state) { plainStore(state, PlainOp::WriteBytes); }

void accountStoreWrites(benchmark::State &state) { accountStore(state, true); }
void accountStoreReads(benchmark::State &state) { accountStore(state, false); }

} // namespace

// Sizes of 10 KiB, 1 MiB and 10 MiB.
BENCHMARK(sealState)->Arg(10 << 10)->Arg(1 << 20)->Arg(10 << 20);
BENCHMARK(openState)->Arg(10 << 10)->Arg(1 << 20)->Arg(10 << 20);
// A single iteration, so that all 1000 writes go to new keys in a fresh folder; a second pass
// would write to existing ones.
BENCHMARK(accountStoreWrites)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(accountStoreReads)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(plainStoreWrites)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(plainStoreReads)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(plainStoreByteWrites)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Made after the application object and kept until main returns, so it spans all the
    // benchmarks.
    AppInstances instances;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
