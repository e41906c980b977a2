// A moment's photo decoded into the viewer's image cache: a 1920 × 1280 camera-like JPEG, at
// full size (a viewer as large as the photo) and fitted to 480 px wide (a small window). The
// targets are at most 25 ms a photo at full size and 10 ms at 480 px, on the worker that does it.
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

#include "app/widgets/decoded_image_cache.h"

namespace {

using namespace nestova;

QByteArray photo1920()
{
    static const QByteArray bytes = [] {
        QImage image(1920, 1280, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient sky(0, 0, 1920, 1280);
        sky.setColorAt(0, QColor(0x3a, 0x7b, 0xd5));
        sky.setColorAt(1, QColor(0xf6, 0xc1, 0x77));
        painter.fillRect(image.rect(), sky);
        QRandomGenerator generator(7);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 3000; ++i) {
            painter.setBrush(QColor::fromRgb(generator.generate() | 0xFF000000u));
            painter.drawEllipse(QPoint(generator.bounded(1920), generator.bounded(1280)), generator.bounded(3, 40),
                                generator.bounded(3, 40));
        }
        painter.end();
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 88);
        return jpeg;
    }();
    return bytes;
}

void decodeInto(benchmark::State &state, QSize target)
{
    const QByteArray jpeg = photo1920();
    DecodedImageCache cache;
    QSize decoded;
    int round = 0;
    for (auto _ : state) {
        // A new source each round, as each photo of a moment is.
        const QImage image = cache.store(QStringLiteral("https://cdn.example/moment/%1.jpg").arg(round++), jpeg, target);
        decoded = image.size();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["width"] = decoded.width();
    state.counters["height"] = decoded.height();
    state.counters["jpeg_kB"] = double(jpeg.size()) / 1024.0;
}

void BM_MomentPhotoIntoCacheFullSize(benchmark::State &state)
{
    decodeInto(state, QSize(1920, 1280));
}
BENCHMARK(BM_MomentPhotoIntoCacheFullSize)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MomentPhotoIntoCache480Wide(benchmark::State &state)
{
    decodeInto(state, QSize(480, 900));
}
BENCHMARK(BM_MomentPhotoIntoCache480Wide)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
