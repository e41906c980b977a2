// Time from a soundtrack's play request to playing, for a cold clip and for one the preloader
// prepared, against the local sample backend on loopback (a 30 s WAV track, the clip from 5 s).
// Targets: preloaded ≤ 50 ms, cold ≤ 500 ms. Run by hand: build with -DNESTOVA_BUILD_BENCH=ON,
// then QT_QPA_PLATFORM=offscreen build/bench/bench_soundtrack_bench
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>

#include "app/services/media/mpv_player.h"
#include "app/services/media/music_clip_controller.h"
#include "app/services/media/music_preloader.h"
#include "app/utils/app_instances.h"
#include "engine/async/detached.h"
#include "tools/sample_backend/sample_backend.h"

namespace {

using namespace nestova;

bool spinUntil(const std::function<bool()> &done, int boundMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < boundMs) {
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

// The local sample backend on loopback: it serves its generated tracks with byte ranges, as the
// media engine asks for them.
sample::SampleBackend &server()
{
    static sample::SampleBackend backend;
    return backend;
}

PostMusic clip(int n)
{
    PostMusic music;
    // A query of its own per iteration, so that no clip is served from an engine cache.
    music.track = QJsonObject{{"id", "track-campus-morning"},
                              {"url", server().origin() + "/media/tracks/track-campus-morning.wav?n=" + QString::number(n)}};
    music.startSeconds = 5;
    music.durationSeconds = 15;
    music.volume = 0.7;
    return music;
}

void BM_PlayCold(benchmark::State &state)
{
    int n = 0;
    for (auto _ : state) {
        MusicClipController controller;
        QElapsedTimer elapsed;
        elapsed.start();
        startDetached(controller.play(clip(++n)));
        if (!spinUntil([&] { return controller.playing(); }, 10000))
            state.SkipWithError("the clip did not start");
        state.SetIterationTime(double(elapsed.nsecsElapsed()) / 1e9);
        controller.dispose();
    }
}
BENCHMARK(BM_PlayCold)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

void BM_PlayPreloaded(benchmark::State &state)
{
    int n = 100;
    for (auto _ : state) {
        MusicPreloader preloader;
        const PostMusic music = clip(++n);
        preloader.preload(music.toJson());
        if (!spinUntil([&] { return preloader.held() && preloader.held()->loadedKey(); }, 10000))
            state.SkipWithError("the clip was not prepared");
        QElapsedTimer elapsed;
        elapsed.start();
        std::unique_ptr<MusicClipController> controller = preloader.take(music);
        startDetached(controller->play(music));
        if (!spinUntil([&] { return controller->playing(); }, 10000))
            state.SkipWithError("the clip did not start");
        state.SetIterationTime(double(elapsed.nsecsElapsed()) / 1e9);
        controller->dispose();
    }
}
BENCHMARK(BM_PlayPreloaded)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    AppInstances instances; // the players' registry and the playing slot live in the root
    MpvPlayer::setOptionOverrides({{"ao", "null"}});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
