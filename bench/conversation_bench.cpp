// A long open conversation: the newest page merged into 10,000 shown rows that include 50 outbox
// rows, then the outbox merge that follows it, each as the conversation page runs them on the UI
// thread (target: 10 ms each), and the UI thread's share of the cache write that follows them
// (of 3,000 and of 10,000 rows).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QTemporaryDir>
#include <algorithm>
#include <ctime>
#include <benchmark/benchmark.h>
#include <vector>

#include "app/screens/chat/conversation_rows.h"
#include "app/services/data/account_dm_store.h"
#include "app/services/data/chat_erasure_registry.h"
#include "app/services/data/local_cache_service.h"
#include "app/storage/storage_location.h"
#include "app/utils/app_instances.h"
#include "engine/plugin_registry.h"
#include "engine/secure_storage.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_sync.h"

namespace {

using namespace nestova;

const QString kUser = QStringLiteral("6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b");
const QString kOther = QStringLiteral("0b7e3c1a-2d4f-4a6b-9c8d-7e6f5a4b3c2d");
constexpr int kRows = 10'000;
constexpr int kOutboxRows = 50;
constexpr int kPageRows = 30;

QString timeOf(int minute)
{
    return QStringLiteral("2026-01-%1T%2:%3:00.000Z")
        .arg(1 + minute / 1440, 2, 10, QLatin1Char('0'))
        .arg((minute / 60) % 24, 2, 10, QLatin1Char('0'))
        .arg(minute % 60, 2, 10, QLatin1Char('0'));
}

QJsonObject serverMessage(int i)
{
    return QJsonObject{{"id", QStringLiteral("m%1-6f1c2a3b-4d5e-4f60").arg(i)},
                       {"senderId", i % 2 ? kUser : kOther},
                       {"senderUsername", i % 2 ? "tendai" : "rudo.c"},
                       {"body", QStringLiteral("See you at the library after the seminar? Notes for week %1.").arg(i)},
                       {"createdAt", timeOf(i)},
                       {"message_sequence", i + 1},
                       {"reactions", QJsonArray()}};
}

QJsonObject outboxRow(int i)
{
    const QString task = QStringLiteral("task-%1-0b7e3c1a").arg(i);
    return QJsonObject{{"id", "local-" + task},      {"taskId", task},
                       {"clientId", task},           {"senderId", kUser},
                       {"body", "Queued reply"},     {"createdAt", timeOf(kRows - kOutboxRows + i) + "1"},
                       {"deliveryStatus", "queued"}, {"replyTo", QJsonValue::Null}};
}

// 10,000 rows shown: 9,950 from the server and 50 outbox rows among the newest.
MessageRows shownRows()
{
    MessageRows rows;
    QSet<QString> deleted;
    QJsonArray messages;
    for (int i = 0; i < kRows - kOutboxRows; ++i)
        messages.append(serverMessage(i));
    mergeMessagePage(rows, QJsonObject{{"messages", messages}}, deleted, kUser);
    MessageRows outbox;
    for (int i = 0; i < kOutboxRows; ++i)
        outbox.append(makeRow(outboxRow(i)));
    mergeOutboxRows(rows, outbox);
    return rows;
}

// The newest page: 20 rows already shown (edited or reacted to since) and 10 new ones.
QJsonObject newestPage()
{
    QJsonArray messages;
    for (int i = kRows - kOutboxRows - 20; i < kRows - kOutboxRows + 10; ++i) {
        QJsonObject message = serverMessage(i);
        message.insert("reactions", QJsonArray{QJsonObject{{"userId", kOther}, {"emoji", "👍"}}});
        messages.append(message);
    }
    return QJsonObject{{"messages", messages},
                       {"deletedIds", QJsonArray{QStringLiteral("m17-6f1c2a3b-4d5e-4f60")}},
                       {"receipts", QJsonObject{{"last_read_sequence", kRows - 100}, {"last_delivered_sequence", kRows - 60}}},
                       {"hasMore", true},
                       {"nextCursor", "m9920"}};
}

template<class Body>
void timed(benchmark::State &state, Body body)
{
    std::vector<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        auto prepared = body.prepare();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        body.run(prepared);
        ms.push_back(timer.nsecsElapsed() / 1e6);
        state.PauseTiming();
        body.finish(prepared);
        state.ResumeTiming();
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
    state.counters["max_ms"] = ms.empty() ? 0 : ms.back();
}

struct Rows {
    MessageRows rows;
    QSet<QString> deleted;
};

// Fresh records for each round: a merge changes rows in place.
Rows freshRows()
{
    Rows copy;
    for (const MessageRow &row : shownRows())
        copy.rows.append(makeRow(*row));
    return copy;
}

void pageMerge(benchmark::State &state)
{
    const QJsonObject page = newestPage();
    struct Body {
        const QJsonObject &page;
        Rows prepare() const { return freshRows(); }
        void run(Rows &r) const { benchmark::DoNotOptimize(mergeMessagePage(r.rows, page, r.deleted, kUser)); }
        void finish(Rows &) const {}
    };
    timed(state, Body{page});
}

void outboxMergeAfterPage(benchmark::State &state)
{
    const QJsonObject page = newestPage();
    struct Body {
        const QJsonObject &page;
        std::pair<Rows, MessageRows> prepare() const
        {
            Rows rows = freshRows();
            mergeMessagePage(rows.rows, page, rows.deleted, kUser);
            // What the outbox gives now: 48 rows still queued, 2 answered by the server.
            MessageRows items;
            for (int i = 0; i < kOutboxRows; ++i) {
                QJsonObject item = outboxRow(i);
                if (i >= kOutboxRows - 2) {
                    item = serverMessage(kRows + i);
                    item.insert("clientId", QStringLiteral("task-%1-0b7e3c1a").arg(i));
                }
                items.append(makeRow(item));
            }
            return {std::move(rows), std::move(items)};
        }
        void run(std::pair<Rows, MessageRows> &r) const { mergeOutboxRows(r.first.rows, r.second); }
        void finish(std::pair<Rows, MessageRows> &) const {}
    };
    timed(state, Body{page});
}

// The account store of the benchmark's user in a temporary folder.
struct Store {
    QTemporaryDir dir;
    std::shared_ptr<LocalCacheService> cache = std::make_shared<LocalCacheService>();
    Store()
    {
        StorageLocation::setOverride(dir.path());
        PluginRegistry::instance().provide<SecureStorage>(std::make_shared<test::FakeSecureStorage>());
        AccountDmStore::resetInstances();
        DmStore::resetShared();
        ChatErasureRegistry::resetShared();
    }
    ~Store()
    {
        cache.reset();
        AccountDmStore::resetInstances();
        DmStore::resetShared();
    }
};

// What a cache write after a merge costs the UI thread: the newest rows (as many as the
// argument; the conversation changes one of them each round, as a reaction or an edit would)
// taken as a list and the whole write awaited, counted in the UI thread's own CPU time (the
// store's worker threads and the waits in between are not counted).
void cacheWriteOnTheUiThread(benchmark::State &state)
{
    Store store;
    Rows shown = freshRows();
    shown.rows = shown.rows.mid(shown.rows.size() - state.range(0));
    test::runSync(store.cache->cacheDMMessages(kUser, "c1", QJsonArray()));
    std::vector<double> ms;
    // Of that, the part that takes the rows as a list (the caller's, not the store's).
    std::vector<double> listMs;
    const auto cpuMs = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    };
    int round = 0;
    for (auto _ : state) {
        MessageRow changed = shown.rows.at(shown.rows.size() / 2);
        changed->insert("body", QStringLiteral("Edited %1").arg(++round));
        const double start = cpuMs();
        QJsonArray rows;
        for (const MessageRow &row : shown.rows)
            rows.append(*row);
        listMs.push_back(cpuMs() - start);
        test::Pending<void> writing(store.cache->cacheDMMessages(kUser, "c1", std::move(rows)));
        writing.get();
        const double elapsed = cpuMs() - start;
        ms.push_back(elapsed);
        state.SetIterationTime(elapsed / 1000);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(listMs.begin(), listMs.end());
    state.counters["ui_cpu_median_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
    state.counters["ui_cpu_max_ms"] = ms.empty() ? 0 : ms.back();
    state.counters["list_cpu_median_ms"] = listMs.empty() ? 0 : listMs[listMs.size() / 2];
}

} // namespace

BENCHMARK(pageMerge)->Unit(benchmark::kMillisecond);
BENCHMARK(outboxMergeAfterPage)->Unit(benchmark::kMillisecond);
BENCHMARK(cacheWriteOnTheUiThread)->Arg(3000)->Arg(kRows)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    AppInstances instances;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
