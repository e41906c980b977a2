/*
 * Turns picture bytes into a QImage no larger than a view needs. decode reads the stored size and
 * orientation from the header, has isAccepted check the size and scaledSize choose the one to read
 * at, and only then reads pixels; a crop is cut from the result. Sizes are reckoned upright and
 * swapped back to the stored orientation only for the reader. decodeOffThread runs the same decode
 * on a thread pool.
 */
#include "app/utils/image_decoder.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QScreen>
#include <QImageReader>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

#include "app/utils/worker_task.h"
#include "engine/log_categories.h"

namespace nestova {

namespace {

struct HeaderRead {
    QSize stored;  // as the file keeps it
    bool turned{}; // its orientation tag turns it a quarter
};

HeaderRead readHeader(QImageReader &reader)
{
    HeaderRead header;
    header.stored = reader.size();
    // Qt's values for a 270° turn and for a quarter turn combined with a mirroring contain the
    // Rotate90 bit too, so this one test covers them.
    header.turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    return header;
}

} // namespace

void ImageDecoder::applyAllocationLimit()
{
    QImageReader::setAllocationLimit(kAllocationLimitMiB);
}

bool ImageDecoder::isAccepted(QSize size)
{
    // Widened to 64 bits before multiplying: 65536 × 65536 would overflow an int. Exactly 8192 ×
    // 8192 still passes.
    return size.isValid() && !size.isEmpty() && qint64(size.width()) * size.height() <= kMaxPixels;
}

QSize ImageDecoder::sizeOf(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const HeaderRead header = readHeader(reader);
    if (!header.stored.isValid())
        return {};
    // size() reports the stored size even with auto transform on, so the sides are swapped here: a
    // turned 4032 × 3024 gives 3024 × 4032.
    return header.turned ? header.stored.transposed() : header.stored;
}

QSize ImageDecoder::scaledSize(QSize source, QSize target, ImageFit fit)
{
    if (source.isEmpty())
        return {};
    QSize wanted = source;
    // For 4000 × 3000 and a 1000 × 1000 target, Contain gives 1000 × 750 and the other fits 1333 ×
    // 1000. boundedTo stops a small source from being enlarged.
    if (target.isValid() && !target.isEmpty())
        wanted = source.scaled(target, fit == ImageFit::Contain ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding)
                     .boundedTo(source);
    const qint64 pixels = qint64(wanted.width()) * wanted.height();
    if (pixels > kMaxDecodedPixels) {
        // The root spreads the reduction over both sides: 8192 × 8192 has four times the allowed
        // pixels, so each side is halved to 4096.
        const double shrink = std::sqrt(double(kMaxDecodedPixels) / double(pixels));
        wanted = QSize(std::max(1, int(wanted.width() * shrink)), std::max(1, int(wanted.height() * shrink)));
    }
    // A thin picture can round to nothing: 10000 × 1 in 100 × 100 scales to 100 × 0 and becomes
    // 100 × 1 here.
    return wanted.expandedTo(QSize(1, 1));
}

QSize ImageDecoder::screenTarget(double zoom)
{
    QSize largest(1920, 1080); // without a screen (off-screen tests), a common one
    // Each side grows on its own, so a 1080 × 2400 screen makes this 1920 × 2400, a size no single
    // screen need have.
    for (const QScreen *screen : QGuiApplication::screens())
        largest = largest.expandedTo((QSizeF(screen->size()) * screen->devicePixelRatio()).toSize());
    return (QSizeF(largest) * std::max(1.0, zoom)).toSize();
}

QImage ImageDecoder::decode(const QByteArray &bytes, QSize target, ImageFit fit)
{
    if (bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const HeaderRead header = readHeader(reader);
    if (!isAccepted(header.stored)) {
        if (header.stored.isValid())
            qCWarning(lcMedia) << "a picture of" << header.stored << "was refused: past the pixel limit";
        return {};
    }
    const QSize upright = header.turned ? header.stored.transposed() : header.stored;
    const QSize wanted = scaledSize(upright, target, fit);
    // The reader scales before it turns, so it needs the stored orientation: an upright 450 × 600
    // is requested as 600 × 450.
    if (wanted != upright)
        reader.setScaledSize(header.turned ? wanted.transposed() : wanted);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (fit == ImageFit::Crop && target.isValid() && !target.isEmpty()) {
        // The middle of the picture in the target's shape, at most the picture itself.
        const QSize crop = target.scaled(image.size(), Qt::KeepAspectRatio);
        // An 800 × 600 picture with a square target of 1000 is read at 800 × 600 and cut to 600 ×
        // 600 from x = 100, so the result can be smaller than the target.
        const QRect area(QPoint((image.width() - crop.width()) / 2, (image.height() - crop.height()) / 2), crop);
        image = image.copy(area);
    }
    return image;
}

QCoro::Task<QImage> ImageDecoder::decodeOffThread(QByteArray bytes, QSize target, ImageFit fit, QThreadPool *pool)
{
    if (!pool)
        pool = QThreadPool::globalInstance();
    // The lambda owns the bytes, since the worker may run after this function's own parameters are
    // gone.
    return awaitWorker(QtConcurrent::run(pool, [bytes = std::move(bytes), target, fit] { return decode(bytes, target, fit); }));
}

} // namespace nestova
