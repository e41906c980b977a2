// Photo work on a 12-megapixel picture: a filter through the colour matrix, and what the image
// picker does with a picked file (read upright, scale to 1600 px, encode as JPEG of quality 82).
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "app/utils/photo_color_matrix.h"
#include "plugins/image_picker/qt_image_picker.h"

namespace {

using namespace nestova;

QImage photo12mp()
{
    static const QImage image = [] {
        QImage img(4000, 3000, QImage::Format_RGB32);
        QPainter p(&img);
        QLinearGradient sky(0, 0, 4000, 3000);
        sky.setColorAt(0, QColor(0x3a, 0x7b, 0xd5));
        sky.setColorAt(1, QColor(0xf6, 0xc1, 0x77));
        p.fillRect(img.rect(), sky);
        QRandomGenerator gen(3);
        for (int i = 0; i < 4000; ++i) {
            p.setBrush(QColor::fromRgb(gen.generate() | 0xFF000000u));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPoint(gen.bounded(4000), gen.bounded(3000)), gen.bounded(4, 60), gen.bounded(4, 60));
        }
        return img;
    }();
    return image;
}

void BM_FilterOn12Megapixels(benchmark::State &state)
{
    const QImage image = photo12mp();
    const ColorMatrix m = photoColorMatrix(QStringLiteral("Vintage"), 0.1, 1.2, 0.8, 1.3);
    for (auto _ : state) {
        QImage out = applyColorMatrix(image, m);
        benchmark::DoNotOptimize(out.constBits());
    }
    state.SetItemsProcessed(state.iterations() * qint64(image.width()) * image.height());
}
BENCHMARK(BM_FilterOn12Megapixels)->Unit(benchmark::kMillisecond)->UseRealTime();

ImagePickOptions pickOptions()
{
    ImagePickOptions options;
    options.maxWidth = 1600;
    options.maxHeight = 1600;
    options.imageQuality = 82;
    return options;
}

// Scaling and encoding of an already decoded 12-megapixel picture.
void BM_ScaleAndEncodeJpeg12Megapixels(benchmark::State &state)
{
    const QImage image = photo12mp();
    for (auto _ : state) {
        QByteArray jpeg = QtImagePicker::encodePickedImage(image, pickOptions());
        benchmark::DoNotOptimize(jpeg.data());
    }
}
BENCHMARK(BM_ScaleAndEncodeJpeg12Megapixels)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole step for a picked 12-megapixel JPEG file: read (the decoder shrinks while it reads),
// scale and encode.
void BM_PickedJpegFile12Megapixels(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picked.jpg"));
    photo12mp().save(path, "JPEG", 92);
    for (auto _ : state) {
        QByteArray jpeg = QtImagePicker::encodePickedImage(path, pickOptions());
        benchmark::DoNotOptimize(jpeg.data());
    }
}
BENCHMARK(BM_PickedJpegFile12Megapixels)->Unit(benchmark::kMillisecond)->UseRealTime();

// The editor's export of a 1600 × 1200 photo with a filter (render and PNG encoding).
void BM_EditorExport1600(benchmark::State &state)
{
    const QImage image = photo12mp().scaledToWidth(1600, Qt::SmoothTransformation);
    const ColorMatrix m = photoColorMatrix(QStringLiteral("Warm"), 0, 1.1, 1, 1.2);
    for (auto _ : state) {
        QByteArray png = exportEditedPhoto(image, QRectF(image.rect()), m, 1, 5'242'880);
        benchmark::DoNotOptimize(png.data());
    }
}
BENCHMARK(BM_EditorExport1600)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
