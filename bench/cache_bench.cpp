// The chat cache over a realistic account state: 50 conversations of 200 messages and 20
// channel histories, with the in-memory secure store. Reports the sealed state's size beside
// each time. The keychain benchmarks give the system keychain's own cost per vault transaction
// (run them under a Secret Service: scripts/with-keyring build-bench/bench/bench_cache_bench).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
#include <vector>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "app/services/data/account_dm_store.h"
#include "app/services/data/chat_erasure_registry.h"
#include "app/services/data/local_cache_service.h"
#include "app/storage/storage_location.h"
#include "app/utils/app_instances.h"
#include "engine/plugin_registry.h"
#include "engine/secure_storage.h"
#include "plugins/secure_storage/keychain_secure_storage.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_sync.h"

namespace {

using namespace nestova;

const QString kUser = QStringLiteral("6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b");

template<class T>
struct Outcome {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool done = false;
};

template<class T>
QCoro::Task<> settle(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome, QEventLoop *loop)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            outcome->value.emplace(co_await std::move(task));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    loop->quit();
}

// Runs the event loop until `task` ends, and not a moment longer: the tests' runSync looks in
// steps of 5 ms, which would be most of what a read is timed at.
template<class T>
T await(QCoro::Task<T> task)
{
    QEventLoop loop;
    auto outcome = std::make_shared<Outcome<T>>();
    settle(std::move(task), outcome, &loop);
    if (!outcome->done)
        loop.exec();
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

QJsonObject messageOf(int conversation, int i)
{
    return QJsonObject{
        {"id", QStringLiteral("c%1-m%2-6f1c2a3b-4d5e").arg(conversation).arg(i)},
        {"senderId", QStringLiteral("0b7e3c1a-2d4f-4a6b-9c8d-7e6f5a4b3c2d")},
        {"text", QStringLiteral("See you at the library after the seminar? I’ll bring the notes for week %1 — "
                                "and the café is open until nine. ").arg(i).repeated(1 + i % 3)},
        {"createdAt", QStringLiteral("2026-01-01T10:%1:00.000Z").arg(i % 60, 2, 10, QLatin1Char('0'))},
        {"message_sequence", i},
        {"deliveryStatus", "read"},
        {"reactions", QJsonArray{QJsonObject{{"emoji", "👍"}, {"count", 2}}}},
    };
}

QJsonArray conversation(int c)
{
    QJsonArray messages;
    for (int i = 0; i < 200; ++i)
        messages.append(messageOf(c, i));
    return messages;
}

QCoro::Task<> fill(std::shared_ptr<LocalCacheService> cache)
{
    QJsonArray conversations;
    for (int c = 0; c < 50; ++c) {
        conversations.append(QJsonObject{{"id", QStringLiteral("c%1").arg(c)}, {"name", "Chat"}});
        co_await cache->cacheDMMessages(kUser, QStringLiteral("c%1").arg(c), conversation(c));
    }
    co_await cache->cacheDMConversations(kUser, conversations);
    for (int h = 0; h < 20; ++h) {
        QJsonArray items;
        for (int i = 0; i < 60; ++i)
            items.append(messageOf(1000 + h, i));
        const QJsonObject channel{{"id", h}};
        const QString id = QStringLiteral("h%1").arg(h);
        const std::optional<QString> cursor = QStringLiteral("next");
        co_await cache->cacheChannelHistory(kUser, id, channel, cursor, items);
    }
}

QCoro::Task<qint64> stateSize()
{
    auto store = AccountDmStore::forUser(kUser);
    const QStringList keys = co_await store->cachedKeys();
    qint64 total = 0;
    for (const auto &key : keys) {
        if (auto value = co_await store->read(key))
            total += value->toUtf8().size();
    }
    co_return total;
}

// The length of the account's sealed row: the state's JSON bytes and the tag.
qint64 sealedSize(const QString &folder)
{
    sqlite3 *db = nullptr;
    qint64 size = 0;
    const QByteArray path = (folder + QStringLiteral("/protected/chat-cache-v1.db")).toUtf8();
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT length(ciphertext) FROM encryption_state", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            size = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return size;
}

struct Account {
    QTemporaryDir dir;
    std::shared_ptr<LocalCacheService> cache = std::make_shared<LocalCacheService>();
    qint64 bytes = 0;
    qint64 sealed = 0;
    Account()
    {
        StorageLocation::setOverride(dir.path());
        PluginRegistry::instance().provide<SecureStorage>(std::make_shared<test::FakeSecureStorage>());
        AccountDmStore::resetInstances();
        DmStore::resetShared();
        ChatErasureRegistry::resetShared();
        test::runSync(fill(cache), std::chrono::minutes(10));
        bytes = test::runSync(stateSize(), std::chrono::minutes(10));
        sealed = sealedSize(dir.path());
    }
    ~Account()
    {
        cache.reset();
        AccountDmStore::resetInstances();
        DmStore::resetShared();
    }
};

// One filled account for every benchmark: filling it takes minutes.
std::unique_ptr<Account> &filledAccount()
{
    static std::unique_ptr<Account> filled;
    return filled;
}

Account &account()
{
    if (!filledAccount())
        filledAccount() = std::make_unique<Account>();
    return *filledAccount();
}

// Times each iteration itself and reports the median beside the mean.
template<class Body>
void timed(benchmark::State &state, Body body, bool reportState = true)
{
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        body();
        const double elapsed = timer.nsecsElapsed() / 1e6;
        ms.push_back(elapsed);
        state.SetIterationTime(elapsed / 1000);
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
    if (reportState) {
        state.counters["values_MiB"] = double(account().bytes) / (1 << 20);
        state.counters["sealed_MiB"] = double(sealedSize(account().dir.path())) / (1 << 20);
    }
}

void cacheDMMessages(benchmark::State &state)
{
    auto cache = account().cache;
    // Each write changes the conversation (its newest message is edited), so that every
    // iteration seals the state anew.
    QList<QJsonArray> versions;
    for (int edit = 0; edit < 2; ++edit) {
        QJsonArray messages = conversation(7);
        QJsonObject newest = messages.last().toObject();
        newest.insert("text", QStringLiteral("Edited %1: see you at nine.").arg(edit));
        messages.replace(messages.size() - 1, newest);
        versions << messages;
    }
    int iteration = 0;
    timed(state, [&] {
        const QJsonArray &messages = versions.at(iteration++ % 2);
        await(cache->cacheDMMessages(kUser, QStringLiteral("c7"), messages));
    });
}

// The same messages again, as when a conversation is reloaded and nothing changed.
void cacheDMMessagesUnchanged(benchmark::State &state)
{
    auto cache = account().cache;
    const QJsonArray messages = conversation(9);
    await(cache->cacheDMMessages(kUser, QStringLiteral("c9"), messages));
    timed(state, [&] { await(cache->cacheDMMessages(kUser, QStringLiteral("c9"), messages)); });
}

void getCachedDMMessages(benchmark::State &state)
{
    account();
    timed(state, [&] {
        // A fresh instance each time: a memo miss, as after two seconds.
        auto cold = std::make_shared<LocalCacheService>();
        benchmark::DoNotOptimize(await(cold->getCachedDMMessages(kUser, QStringLiteral("c7"))));
    });
}

// The system keychain's own cost in one vault transaction: a read transaction reads the key
// record and the counter, a write transaction also writes the counter. Entries of a throwaway
// service, removed afterwards.
void keychainTransaction(benchmark::State &state, bool writes)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        state.SkipWithError("no D-Bus session bus: run under scripts/with-keyring");
        return;
    }
    auto keychain = std::make_shared<KeychainSecureStorage>(QStringLiteral("nestova-bench-") +
                                                            QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QString name = QStringLiteral("nestova.chat.cache.v1.") + kUser;
    const QString counter = name + QStringLiteral(".checkpoint");
    test::runSync(keychain->write(name, QStringLiteral("{\"v\":1,\"key\":\"%1\",\"prefix\":\"AAAAAA==\"}")
                                            .arg(QString(44, QLatin1Char('A')))));
    test::runSync(keychain->write(counter, QStringLiteral("1")));
    int n = 1;
    timed(state, [&] {
        await(keychain->read(name));
        await(keychain->read(counter));
        if (writes)
            await(keychain->write(counter, QString::number(++n)));
    }, false);
    test::runSync(keychain->remove(name));
    test::runSync(keychain->remove(counter));
}

void keychainReadTransaction(benchmark::State &state) { keychainTransaction(state, false); }
void keychainWriteTransaction(benchmark::State &state) { keychainTransaction(state, true); }

} // namespace

BENCHMARK(cacheDMMessages)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
BENCHMARK(cacheDMMessagesUnchanged)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
BENCHMARK(getCachedDMMessages)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
BENCHMARK(keychainReadTransaction)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
BENCHMARK(keychainWriteTransaction)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    AppInstances instances;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    filledAccount().reset();
    return 0;
}
