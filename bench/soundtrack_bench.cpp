// Time from a soundtrack's play request to playing, for a cold clip and for one the preloader
// prepared, against a loopback server. Targets: preloaded ≤ 50 ms, cold ≤ 500 ms. Run by hand:
// build with -DNESTOVA_BUILD_BENCH=ON, then QT_QPA_PLATFORM=offscreen build/bench/bench_soundtrack_bench
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QtEndian>
#include <benchmark/benchmark.h>
#include <cmath>

#include "app/services/media/mpv_player.h"
#include "app/services/media/music_clip_controller.h"
#include "app/services/media/music_preloader.h"
#include "engine/async/detached.h"
#include "tests/support/fake_backend.h"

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

QByteArray toneWav(double seconds, int rate = 44100)
{
    const int frames = int(seconds * rate);
    QByteArray wav(44 + frames * 2, Qt::Uninitialized);
    char *p = wav.data();
    const auto put32 = [&p](quint32 v) { qToLittleEndian(v, p); p += 4; };
    const auto put16 = [&p](quint16 v) { qToLittleEndian(v, p); p += 2; };
    memcpy(p, "RIFF", 4), p += 4;
    put32(quint32(36 + frames * 2));
    memcpy(p, "WAVEfmt ", 8), p += 8;
    put32(16), put16(1), put16(1), put32(quint32(rate)), put32(quint32(rate * 2)), put16(2), put16(16);
    memcpy(p, "data", 4), p += 4;
    put32(quint32(frames * 2));
    for (int i = 0; i < frames; ++i)
        put16(quint16(qint16(8000 * std::sin(2 * M_PI * 440 * i / rate))));
    return wav;
}

test::FakeBackend &server()
{
    static test::FakeBackend backend;
    static bool routed = [] {
        backend.setRecording(false);
        backend.on("GET", "/tracks/tone.wav", test::FakeReply::raw(toneWav(30), "audio/wav"));
        return true;
    }();
    (void)routed;
    return backend;
}

PostMusic clip(int n)
{
    PostMusic music;
    // A query of its own per iteration, so that no clip is served from an engine cache.
    music.track = QJsonObject{{"id", "tone"}, {"url", server().apiRoot() + "/tracks/tone.wav?n=" + QString::number(n)}};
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
    MpvPlayer::setOptionOverrides({{"ao", "null"}});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
