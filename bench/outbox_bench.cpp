// Replaying the outbox: 1,000 queued text messages (in 20 conversations) sent by one sync pass
// to the in-process fake backend, each confirmed into the task and the cached conversation.
// Queueing is outside the timing; per_task_ms gives the replay's time per task,
// enqueue_per_task_ms what queueing one task cost.
//
//   build-bench/bench/bench_outbox_bench
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>

#include "app/config/deployment_settings.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/account_dm_store.h"
#include "app/services/data/chat_erasure_registry.h"
#include "app/services/data/local_cache_service.h"
#include "app/services/data/offline_queue_service.h"
#include "app/services/data/unified_sync_service.h"
#include "app/storage/storage_location.h"
#include "app/utils/app_instances.h"
#include "engine/plugin_registry.h"
#include "tests/support/fake_backend.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_sync.h"

namespace {

using namespace nestova;
using namespace nestova::test;

constexpr int kConversations = 20;

struct Setting {
    QTemporaryDir dir;
    AppInstances instances;
    FakeBackend backend;
    int received = 0;

    Setting()
    {
        StorageLocation::setOverride(dir.path());
        auto secure = std::make_shared<FakeSecureStorage>();
        secure->values.insert(QStringLiteral("accessToken"), QStringLiteral("token"));
        PluginRegistry::instance().provide<SecureStorage>(secure);
        PluginRegistry::instance().provide<Preferences>(std::make_shared<FakePreferences>());
        DeploymentSettings settings = DeploymentSettings::defaults();
        settings.apiRoot = backend.apiRoot();
        DeploymentSettings::override(settings);
        backend.setRecording(false);
        backend.on("GET", "/social/deletions", FakeReply::json(QJsonObject{{"items", QJsonArray()}, {"hasMore", false}}));
        backend.on("POST", "/social/deletions/validate", FakeReply::json(QJsonObject{{"invalid", QJsonArray()}}));
        backend.onPattern("POST", QRegularExpression("^/social/conversations/[^/]+/messages$"),
                          [this](const RecordedRequest &request) {
                              QJsonObject message = request.json().toObject();
                              message.insert("id", QStringLiteral("srv-%1").arg(++received));
                              message.insert("message_sequence", received);
                              return FakeReply::json(QJsonObject{{"message", message}}, 201);
                          });
    }
};

void BM_ReplayQueuedTexts(benchmark::State &state)
{
    const int kTasks = int(state.range(0));
    Setting setting;
    qint64 tasks = 0;
    double replayMs = 0;
    double enqueueMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh account each round: completed tasks stay in the outbox for a week.
        const QString user = QUuid::createUuid().toString(QUuid::WithoutBraces);
        setting.backend.on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", user}}}}));
        auto api = std::make_shared<SocialApi>();
        auto cache = std::make_shared<LocalCacheService>();
        auto queue = std::make_shared<OfflineQueueService>();
        auto sync = std::make_shared<UnifiedSyncService>(api, cache, queue);
        runSync(queue->initialize(user), std::chrono::minutes(5));
        QElapsedTimer queueing;
        queueing.start();
        for (int i = 0; i < kTasks; ++i) {
            const QString chat = QStringLiteral("c%1").arg(i % kConversations);
            const QString body = QStringLiteral("Message %1: see you at the library after the seminar?").arg(i);
            runSync(queue->enqueue(chat, QJsonObject{{"body", body}, {"replyToId", QJsonValue::Null}}, TaskType::dmTextMessage, user),
                    std::chrono::minutes(5));
        }
        enqueueMs += queueing.nsecsElapsed() / 1e6;
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        // The sync's start runs the first pass; the handle is that pass.
        runSync(sync->startSync(user), std::chrono::minutes(30));
        const SharedTask<bool> pass = sync->triggerSyncAfterQueue();
        runSync(pass.result(), std::chrono::minutes(30));
        replayMs += timer.nsecsElapsed() / 1e6;

        state.PauseTiming();
        int completed = 0;
        for (const QueuedTask &task : queue->tasksFor(user))
            completed += task.status() == TaskStatus::completed;
        if (completed != kTasks)
            state.SkipWithError("not every task was replayed");
        tasks += completed;
        runSync(sync->stopSync());
        state.ResumeTiming();
    }
    state.counters["per_task_ms"] = tasks ? replayMs / double(tasks) : 0.0;
    // Queueing is not timed above; its cost per task, for comparison.
    state.counters["enqueue_per_task_ms"] = tasks ? enqueueMs / double(tasks) : 0.0;
}
// The number of queued texts: how the cost per task grows with the queue's length. Each figure
// is the mean over 1,000 replayed tasks (shorter queues replayed in several rounds), so that a
// short queue's figure does not rest on a tenth of a second of a shared machine.
BENCHMARK(BM_ReplayQueuedTexts)->Arg(100)->Iterations(10)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ReplayQueuedTexts)->Arg(300)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ReplayQueuedTexts)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
