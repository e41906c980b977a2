#include <gtest/gtest.h>

#include <QImageReader>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <optional>

#include "app/utils/image_decoder.h"
#include "engine/async/detached.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

TEST(ImageDecoderTest, APictureWhoseHeaderIsPastTheCapIsRefusedUnread)
{
    // 9000 × 9000 is 81 MP: a small PNG that a reader would gladly decode when asked for a
    // thumbnail, running through every row of it.
    const QByteArray huge = blankRgbPng(QSize(9000, 9000));
    ASSERT_LT(huge.size(), 1024 * 1024);
    EXPECT_EQ(ImageDecoder::sizeOf(huge), QSize(9000, 9000));
    EXPECT_FALSE(ImageDecoder::isAccepted(ImageDecoder::sizeOf(huge)));
    for (const ImageFit fit : {ImageFit::Contain, ImageFit::Crop})
        EXPECT_TRUE(ImageDecoder::decode(huge, QSize(96, 96), fit).isNull()) << int(fit);
    EXPECT_TRUE(ImageDecoder::decode(blankOneBitPng(QSize(9000, 9000)), QSize(), ImageFit::Contain).isNull());
}

TEST(ImageDecoderTest, APhoneCameraSizedPictureIsReadAtTheSizeShown)
{
    // A 50 MP camera's frame (8160 × 6120) stays within the cap and is read scaled, under the
    // allocation limit the app sets at start (its full size would need 190 MiB).
    QImageReader::setAllocationLimit(ImageDecoder::kAllocationLimitMiB);
    const QByteArray photo = blankRgbPng(QSize(8160, 6120));
    EXPECT_TRUE(ImageDecoder::isAccepted(ImageDecoder::sizeOf(photo)));
    const QImage shown = ImageDecoder::decode(photo, QSize(400, 400), ImageFit::Contain);
    EXPECT_EQ(shown.size(), QSize(400, 300));
    EXPECT_LE(shown.sizeInBytes(), qsizetype(400) * 300 * 4); // only the scaled pixels are held
    QImageReader::setAllocationLimit(128);
}

TEST(ImageDecoderTest, ReadsAPictureNoLargerThanItsTarget)
{
    const QByteArray photo = encodedImage(Qt::darkCyan, QSize(1200, 800));
    const QByteArray jpeg = encodedImage(Qt::darkCyan, QSize(1200, 800), "JPEG");
    const struct {
        const char *name;
        const QByteArray &bytes;
        QSize target;
        ImageFit fit;
        QSize expected;
    } cases[] = {
        {"contain", photo, QSize(300, 300), ImageFit::Contain, QSize(300, 200)},
        {"cover keeps the overflow", photo, QSize(300, 300), ImageFit::Cover, QSize(450, 300)},
        {"crop cuts to the target's shape", photo, QSize(300, 300), ImageFit::Crop, QSize(300, 300)},
        {"a jpeg", jpeg, QSize(120, 120), ImageFit::Contain, QSize(120, 80)},
        {"never enlarged", photo, QSize(4000, 4000), ImageFit::Contain, QSize(1200, 800)},
        {"crop never enlarged", photo, QSize(2000, 1000), ImageFit::Crop, QSize(1200, 600)},
        {"no target: its own size", photo, QSize(), ImageFit::Contain, QSize(1200, 800)},
    };
    for (const auto &c : cases) {
        const QImage image = ImageDecoder::decode(c.bytes, c.target, c.fit);
        EXPECT_EQ(image.size(), c.expected) << c.name;
        EXPECT_LE(image.sizeInBytes(), qsizetype(c.expected.width()) * c.expected.height() * 4) << c.name;
    }
}

TEST(ImageDecoderTest, NothingDecodesLargerThanTheDecodedBound)
{
    const struct {
        QSize source;
        QSize target;
        ImageFit fit;
    } cases[] = {
        {QSize(8160, 6120), QSize(), ImageFit::Contain},
        {QSize(8192, 8192), QSize(8192, 8192), ImageFit::Cover},
        {QSize(60000, 1000), QSize(400, 400), ImageFit::Cover}, // a panorama covering a square
    };
    for (const auto &c : cases) {
        const QSize scaled = ImageDecoder::scaledSize(c.source, c.target, c.fit);
        EXPECT_LE(qint64(scaled.width()) * scaled.height(), ImageDecoder::kMaxDecodedPixels) << c.source.width();
        // The aspect ratio is kept, to the rounding of a pixel.
        const double ratio = double(c.source.width()) / c.source.height();
        EXPECT_NEAR(double(scaled.width()) / scaled.height(), ratio, ratio * 2.0 / scaled.height()) << c.source.width();
    }
    // The allocation limit set at start is what such a picture needs, and below Qt's own.
    EXPECT_EQ(qint64(ImageDecoder::kAllocationLimitMiB) * 1024 * 1024, ImageDecoder::kMaxDecodedPixels * 4);
    EXPECT_LT(ImageDecoder::kAllocationLimitMiB, 128);
}

TEST(ImageDecoderTest, BytesThatAreNoPictureGiveANullImage)
{
    const QByteArray png = encodedImage(Qt::red, QSize(64, 64));
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("not a picture at all")},
        {"cut short", png.left(png.size() / 2)},
        {"a header with no pixels", png.left(40)},
        {"zero wide", blankOneBitPng(QSize(0, 10)).left(33)},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(ImageDecoder::decode(c.bytes, QSize(32, 32), ImageFit::Contain).isNull()) << c.name;
}

TEST(ImageDecoderTest, DecodesOnTheGivenPoolWhileTheUiThreadRuns)
{
    const QByteArray photo = encodedImage(Qt::darkGreen, QSize(640, 480));
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    // The pool's one thread is held, so the decode cannot have run anywhere else once asked.
    QSemaphore held;
    pool.start([&held] { held.acquire(); });

    std::optional<QImage> result;
    startDetached([](QByteArray bytes, QThreadPool *on, std::optional<QImage> *into) -> QCoro::Task<> {
        *into = co_await ImageDecoder::decodeOffThread(std::move(bytes), QSize(64, 64), ImageFit::Contain, on);
    }(photo, &pool, &result));
    EXPECT_FALSE(result.has_value());

    // The UI thread runs its events meanwhile.
    bool ticked = false;
    QTimer::singleShot(0, [&ticked] { ticked = true; });
    ASSERT_TRUE(waitUntil([&] { return ticked; }));
    EXPECT_FALSE(result.has_value());

    held.release();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->size(), QSize(64, 48));
    pool.waitForDone();
}

} // namespace
} // namespace nestova::test
