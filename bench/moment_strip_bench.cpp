// A moment of ten 5 MB photos on its way through the outbox, as the user meets it:
//   BM_QueueLargeMoment — from the confirmation's "Post" until the composer has closed (the
//     photos encoded into the task's sealed blob and the task saved); target 1.5 s.
//   BM_StripLoadWithLargeMoment — one load of the moments strip that shows that queued moment
//     (the user, the outbox, one page of server moments); target 300 ms. The first load after the
//     moment was queued ("cold") lists it from the photo count its task keeps, and its photos are
//     read after that load (reported as photos_ms, from the push until they are in the record);
//     later loads reuse the photos the strip keeps per task ("warm").
//
//   build-bench/bench/bench_moment_strip_bench
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>

#include "app/config/deployment_settings.h"
#include "app/screens/moments/create_moment_screen.h"
#include "app/screens/moments/moments_strip.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/account_dm_store.h"
#include "app/services/data/background_task_service.h"
#include "app/services/data/offline_queue_service.h"
#include "app/services/data/unified_sync_service.h"
#include "app/storage/storage_location.h"
#include "app/utils/app_instances.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "tests/support/fake_backend.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_sync.h"

namespace {

using namespace nestova;
using namespace nestova::test;

constexpr int kPhotos = 10;
constexpr qsizetype kPhotoBytes = 5'242'880;

QList<QByteArray> largePhotos()
{
    QList<QByteArray> photos;
    for (int i = 0; i < kPhotos; ++i) {
        QByteArray bytes(kPhotoBytes, Qt::Uninitialized);
        QRandomGenerator generator(quint32(i + 1));
        generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        photos << bytes;
    }
    return photos;
}

struct Setting {
    QTemporaryDir dir;
    AppInstances instances;
    FakeBackend backend;
    QString user = QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::shared_ptr<BackgroundTaskService> service;
    std::unique_ptr<Navigator> navigator = std::make_unique<Navigator>();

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
        backend.on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", user}, {"username", "mira"}}}}));
        backend.on("GET", "/social/deletions", FakeReply::json(QJsonObject{{"items", QJsonArray()}, {"hasMore", false}}));
        backend.on("POST", "/social/deletions/validate", FakeReply::json(QJsonObject{{"invalid", QJsonArray()}}));
        // The moment stays queued: its post finds the connection closed.
        backend.on("POST", "/social/moments", FakeReply::drop());
        QJsonArray moments;
        for (int i = 0; i < 20; ++i)
            moments.append(QJsonObject{{"id", 100 + i}, {"user_id", QStringLiteral("u%1").arg(i % 7)}, {"username", "poster"},
                                       {"text", "A moment"}, {"expires_at", "2099-01-01T00:00:00Z"}, {"is_viewed", 0}});
        backend.on("GET", "/social/moments", FakeReply::json(QJsonObject{{"moments", moments}}));
        service = std::make_shared<BackgroundTaskService>();
        instances.set<BackgroundTaskService>(service);
        navigator->resize(1280, 900);
        navigator->push(new QWidget);
    }
    ~Setting()
    {
        navigator.reset();
        runSync(service->sync()->stopSync(), std::chrono::minutes(2));
    }

    // Drops the moments queued so far (with their blobs), so that each round holds one.
    void clearMoments()
    {
        auto queue = service->queue();
        for (const QueuedTask &task : queue->tasksFor(user)) {
            if (task.type() != TaskType::forumMoment)
                continue;
            runSync(queue->update(task, QJsonObject{{"status", "failed"}}));
            runSync(queue->discardMoment(task));
        }
    }
    // Opens a composer with the photos, posts and confirms; the milliseconds from "Post" in the
    // dialog until the composer's page has closed.
    double queueMoment(const QList<QByteArray> &photos)
    {
        auto *composer = new CreateMomentScreen(QJsonObject{{"id", user}}, QStringLiteral("Ten large photos"), photos, service);
        Pending<QVariant> page(navigator->push(composer, QStringLiteral("CreateMomentScreen")));
        Pending<void> posting(composer->post());
        QPushButton *confirm = nullptr;
        waitUntil([&] {
            for (QPushButton *button : navigator->topRoute()->findChildren<QPushButton *>())
                if (button->text() == QLatin1String("Post"))
                    confirm = button;
            return confirm != nullptr;
        });
        QElapsedTimer timer;
        timer.start();
        confirm->click();
        page.waitDone(std::chrono::minutes(2));
        return timer.nsecsElapsed() / 1e6;
    }
};

void BM_QueueLargeMoment(benchmark::State &state)
{
    Setting setting;
    const QList<QByteArray> photos = largePhotos();
    double ms = 0;
    int rounds = 0;
    for (auto _ : state) {
        const double round = setting.queueMoment(photos);
        state.SetIterationTime(round / 1000.0);
        ms += round;
        ++rounds;
    }
    int queued = 0;
    for (const QueuedTask &task : setting.service->queue()->tasksFor(setting.user))
        queued += task.type() == TaskType::forumMoment && setting.service->queue()->contains(task);
    if (queued != rounds)
        state.SkipWithError("not every moment was queued");
    state.counters["ms_per_moment"] = rounds ? ms / rounds : 0.0;
}
BENCHMARK(BM_QueueLargeMoment)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StripLoadWithLargeMoment(benchmark::State &state)
{
    const bool warm = state.range(0) == 1;
    Setting setting;
    const QList<QByteArray> photos = largePhotos();
    double ms = 0, photosMs = 0;
    int rounds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh strip and a freshly queued moment for a cold load; the same strip again for a
        // warm one.
        setting.clearMoments();
        setting.queueMoment(photos);
        auto *strip = new MomentsStrip(std::make_shared<SocialApi>(), nullptr, setting.service);
        Pending<QVariant> page(setting.navigator->push(strip, QStringLiteral("strip")));
        waitUntil([strip] { return !strip->loading() && !strip->reloadRequested() && !strip->readingPhotos(); },
                  std::chrono::minutes(2));
        if (!warm) {
            setting.navigator->popRoute(strip);
            page.waitDone();
            strip = new MomentsStrip(std::make_shared<SocialApi>(), nullptr, setting.service);
            Pending<QVariant> again(setting.navigator->push(strip, QStringLiteral("strip")));
            // Its first load starts at once: that is the load measured.
            QElapsedTimer timer;
            timer.start();
            waitUntil([strip] { return strip->completedLoads() >= 1; }, std::chrono::minutes(2));
            const double round = timer.nsecsElapsed() / 1e6;
            state.SetIterationTime(round / 1000.0);
            ms += round;
            if (strip->moments().isEmpty() || strip->moments().first()->value("image_count").toInt() != kPhotos)
                state.SkipWithError("the queued moment is missing");
            waitUntil([strip] { return !strip->loading() && !strip->readingPhotos(); }, std::chrono::minutes(2));
            photosMs += timer.nsecsElapsed() / 1e6;
            if (strip->moments().first()->value("local_images").toArray().size() != kPhotos)
                state.SkipWithError("the queued moment's photos were not read");
            setting.navigator->popRoute(strip);
            again.waitDone();
        } else {
            QElapsedTimer timer;
            timer.start();
            runSync(strip->load(), std::chrono::minutes(2));
            const double round = timer.nsecsElapsed() / 1e6;
            state.SetIterationTime(round / 1000.0);
            ms += round;
            if (strip->moments().isEmpty() || strip->moments().first()->value("image_count").toInt() != kPhotos)
                state.SkipWithError("the queued moment is missing");
            setting.navigator->popRoute(strip);
            page.waitDone();
        }
        ++rounds;
        state.ResumeTiming();
    }
    state.counters["ms_per_load"] = rounds ? ms / rounds : 0.0;
    if (!warm)
        state.counters["photos_ms"] = rounds ? photosMs / rounds : 0.0;
}
BENCHMARK(BM_StripLoadWithLargeMoment)->Arg(0)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripLoadWithLargeMoment)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Where a cold load's time goes: reading the sealed blob alone, and reading its texts.
void BM_ReadLargeMomentBlob(benchmark::State &state)
{
    Setting setting;
    setting.queueMoment(largePhotos());
    QueuedTask moment;
    for (const QueuedTask &task : setting.service->queue()->tasksFor(setting.user))
        if (task.type() == TaskType::forumMoment)
            moment = task;
    auto store = setting.service->queue()->store();
    double readMs = 0, parseMs = 0;
    int rounds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const std::optional<QByteArray> blob = runSync(store->readBytes(moment.blobKey()), std::chrono::minutes(2));
        readMs += timer.nsecsElapsed() / 1e6;
        timer.restart();
        const QJsonArray texts = MomentsStrip::photoTexts(blob.value_or(QByteArray()));
        parseMs += timer.nsecsElapsed() / 1e6;
        if (texts.size() != kPhotos)
            state.SkipWithError("the blob is not the moment's photos");
        ++rounds;
    }
    state.counters["read_ms"] = rounds ? readMs / rounds : 0.0;
    state.counters["texts_ms"] = rounds ? parseMs / rounds : 0.0;
}
BENCHMARK(BM_ReadLargeMomentBlob)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
