// Chat video previews and playback memory. Run by hand: build with -DNESTOVA_BUILD_BENCH=ON, then
// QT_QPA_PLATFORM=offscreen build/bench/bench_media_bench
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <fstream>
#include <memory>
#include <string>

#include "app/services/media/mpv_player.h"
#include "app/utils/app_instances.h"
#include "app/services/media/mpv_software_renderer.h"
#include "app/widgets/chat_video_preview.h"

namespace {

using namespace nestova;

// Encodes a test clip of 3 seconds, 90 frames, on the first call and keeps the bytes for later
// ones. It needs ffmpeg with libx264 on the path; if no file is made, the result is empty.
QByteArray shortVideo()
{
    static QByteArray bytes = [] {
        QTemporaryDir dir;
        const QString out = dir.filePath(QStringLiteral("v.mp4"));
        QProcess::execute(QStringLiteral("ffmpeg"),
                          {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30", "-t", "3",
                           "-c:v", "libx264", "-pix_fmt", "yuv420p", out});
        QFile file(out);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    return bytes;
}

// Runs the event loop in slices of about 1 ms, so asynchronous work goes on while waiting. The
// condition is checked once more at the end, so the result is true even if it was met just at the
// limit.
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

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The line reads like "VmRSS:   204800 kB": the label's six characters are cut off, and
        // stol skips the spaces and stops before the unit. Without such a line the result is -1.
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// Twenty cards created together; the time is per preview, from creation to its still picture.
void BM_VideoPreviews(benchmark::State &state)
{
    const QByteArray bytes = shortVideo();
    for (auto _ : state) {
        QWidget host;
        QList<ChatVideoPreview *> cards;
        for (int i = 0; i < 20; ++i) {
            cards << new ChatVideoPreview([bytes]() -> QCoro::Task<QByteArray> { co_return bytes; }, {},
                                          QStringLiteral("1.0 MB"), &host);
        }
        // Waits for the last card only, so it counts on the cards finishing in the order they were
        // made; an earlier one without a picture ends the run with an error below.
        spinUntil([&] { return !cards.last()->isLoading(); }, 120000);
        for (auto *card : cards) {
            if (card->thumbnail().isEmpty())
                state.SkipWithError("a preview made no picture");
        }
    }
    // Inverts a rate: two rounds of 1 s make 40 previews in 2 s, or 20 a second, reported as 0.05
    // s each.
    state.counters["per_preview"] =
        benchmark::Counter(20, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VideoPreviews)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Resident memory while one 720p video plays through the software output.
void BM_PlayingVideoMemory(benchmark::State &state)
{
    const QByteArray bytes = shortVideo();
    for (auto _ : state) {
        const long before = residentKiB();
        MpvPlayerOptions options;
        options.videoOutput = true;
        std::unique_ptr<MpvPlayer> made;
        // The coroutine gets its data as parameters, which are kept in its frame; captures would
        // vanish with the temporary lambda.
        [](MpvPlayerOptions o, std::unique_ptr<MpvPlayer> *out) -> QCoro::Task<> {
            *out = co_await MpvPlayer::create(o);
        }(options, &made);
        if (!spinUntil([&] { return made != nullptr; }, 10000)) {
            state.SkipWithError("the media engine did not start");
            break;
        }
        MpvPlayer &player = *made;
        // Declared after the player, so it is destroyed first and its pointer stays valid.
        MpvSoftwareRenderer renderer(&player);
        renderer.setSize(QSize(1280, 720));
        bool opened = false;
        [](MpvPlayer *p, QString uri, bool *done) -> QCoro::Task<> {
            co_await p->open(uri, true);
            *done = true;
        }(&player, player.addMemoryMedium(bytes, QStringLiteral(".mp4")), &opened);
        // More than 30 frames is over a second of the clip, so decoding and drawing are well under
        // way when memory is read.
        spinUntil([&] { return renderer.frameCount() > 30; }, 10000);
        state.counters["rss_total_MiB"] = double(residentKiB()) / 1024.0;
        state.counters["rss_added_MiB"] = double(residentKiB() - before) / 1024.0;
        state.counters["frames"] = renderer.frameCount();
    }
}
BENCHMARK(BM_PlayingVideoMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The previews take their decoding queue from the app's shared instances.
    AppInstances instances;
    // Sends sound to mpv's null output, so no audio device is needed. It is set before any player
    // is created.
    MpvPlayer::setOptionOverrides({{"ao", "null"}});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
