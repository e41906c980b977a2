#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include "app/utils/photo_color_matrix.h"

namespace nestova::test {
namespace {

struct Adjustments {
    QString filter = QStringLiteral("Original");
    double brightness = 0, contrast = 1, intensity = 1, saturation = 1;
};

struct PixelCase {
    const char *name;
    Adjustments adjustments;
    QRgb input;  // unpremultiplied ARGB
    QRgb expected;
};

QRgb filtered(const Adjustments &a, QRgb input)
{
    QImage image(1, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, input);
    const ColorMatrix m = photoColorMatrix(a.filter, a.brightness, a.contrast, a.intensity, a.saturation);
    return applyColorMatrix(image, m).pixel(0, 0);
}

// Expected values worked out by hand from the filter tables, rounded to the nearest integer.
TEST(PhotoColorMatrix, MatchesReferencePixelsWorkedOutByHand)
{
    const PixelCase cases[] = {
        // 1.08·100 + 5, 1.02·150 + 2, 0.9·200
        {"warm", {QStringLiteral("Warm")}, qRgba(100, 150, 200, 255), qRgba(113, 155, 180, 255)},
        // 0.9·100, 1.02·150 + 2, 1.1·200 + 5
        {"cool", {QStringLiteral("Cool")}, qRgba(100, 150, 200, 255), qRgba(90, 155, 225, 255)},
        // 15.72 + 61.52 + 22.68, 13.96 + 54.88 + 20.16, 10.88 + 42.72 + 15.72
        {"vintage", {QStringLiteral("Vintage")}, qRgba(40, 80, 120, 255), qRgba(100, 89, 69, 255)},
        // Luma of the unpremultiplied colour (42.52 + 71.52 + 3.61); alpha untouched.
        {"black and white, half transparent", {QStringLiteral("Black & white")}, qRgba(200, 100, 50, 128),
         qRgba(118, 118, 118, 128)},
        {"saturation 0 is the same grey", {QStringLiteral("Original"), 0, 1, 1, 0}, qRgba(200, 100, 50, 128),
         qRgba(118, 118, 118, 128)},
        // Offsets past 255 clamp.
        {"warm clamps", {QStringLiteral("Warm")}, qRgba(250, 250, 250, 255), qRgba(255, 255, 225, 255)},
        // v = (1 − 1.2)·128 + 0.2·255 = 25.4, then 1.2·x + v
        {"brightness and contrast", {QStringLiteral("Original"), 0.2, 1.2}, qRgba(100, 0, 200, 64),
         qRgba(145, 25, 255, 64)},
        // Half a warm filter: 1.04·60 + 2.5, 1.01·100 + 1, 0.95·200
        {"intensity blends with the identity", {QStringLiteral("Warm"), 0, 1, 0.5}, qRgba(60, 100, 200, 255),
         qRgba(65, 102, 190, 255)},
        // Warm first (113, 155, 180), then grey: 0.2126·113 + 0.7152·155 + 0.0722·180 = 147.88.
        // Grey first would give 159 for red.
        {"filter before saturation", {QStringLiteral("Warm"), 0, 1, 1, 0}, qRgba(100, 150, 200, 255),
         qRgba(148, 148, 148, 255)},
        // Warm (114.08, 156.02, 180), then 0.5·x + 64: the filter's offsets are scaled by the contrast too.
        {"offset column composes", {QStringLiteral("Warm"), 0, 0.5}, qRgba(101, 151, 200, 255),
         qRgba(121, 142, 154, 255)},
        {"unknown filter is the identity", {QStringLiteral("Sepia")}, qRgba(12, 34, 56, 78), qRgba(12, 34, 56, 78)},
    };
    for (const PixelCase &c : cases) {
        const QRgb got = filtered(c.adjustments, c.input);
        EXPECT_EQ(qRed(got), qRed(c.expected)) << c.name;
        EXPECT_EQ(qGreen(got), qGreen(c.expected)) << c.name;
        EXPECT_EQ(qBlue(got), qBlue(c.expected)) << c.name;
        EXPECT_EQ(qAlpha(got), qAlpha(c.expected)) << c.name;
    }
}

// 32-bit photos are read in place and others converted first: every source format gives the
// unpremultiplied result, an RGB32 pixel counts as opaque whatever its top byte holds, and the
// output keeps the source's size and pixel ratio.
TEST(PhotoColorMatrix, EverySourceFormatGivesTheSamePixels)
{
    const ColorMatrix warm = photoColorMatrix(QStringLiteral("Warm"), 0, 1, 1, 1);
    const QImage::Format formats[] = {QImage::Format_ARGB32, QImage::Format_RGB32, QImage::Format_RGB888,
                                      QImage::Format_ARGB32_Premultiplied, QImage::Format_RGBA8888};
    for (const QImage::Format format : formats) {
        QImage image(3, 2, format);
        image.fill(QColor(100, 150, 200));
        image.setDevicePixelRatio(2);
        const QImage out = applyColorMatrix(image, warm);
        EXPECT_EQ(out.format(), QImage::Format_ARGB32) << format;
        EXPECT_EQ(out.size(), QSize(3, 2)) << format;
        EXPECT_EQ(out.devicePixelRatio(), 2) << format;
        EXPECT_EQ(out.pixel(2, 1), qRgba(113, 155, 180, 255)) << format;
    }

    QImage rgb32(1, 1, QImage::Format_RGB32);
    *reinterpret_cast<quint32 *>(rgb32.bits()) = 0x00646496u; // a stray zero in the unused byte
    EXPECT_EQ(qAlpha(applyColorMatrix(rgb32, warm).pixel(0, 0)), 255);

    EXPECT_TRUE(applyColorMatrix(QImage(), warm).isNull());
}

TEST(PhotoColorMatrix, TheFiltersComeInTheEditorsOrder)
{
    EXPECT_EQ(photoFilterNames(), (QStringList{QStringLiteral("Original"), QStringLiteral("Warm"), QStringLiteral("Cool"),
                                               QStringLiteral("Vintage"), QStringLiteral("Black & white")}));
    EXPECT_EQ(photoColorMatrix(QStringLiteral("Vintage"), 0, 1, 0, 1), kIdentityColorMatrix);
}

QImage halves(QSize size, Qt::Orientation split, QRgb first, QRgb second)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const bool inFirst = split == Qt::Horizontal ? x < size.width() / 2 : y < size.height() / 2;
            image.setPixel(x, y, inFirst ? first : second);
        }
    }
    return image;
}

QImage decoded(const QByteArray &png) { return QImage::fromData(png, "PNG"); }

constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kBlue = 0xFF0000FF;

TEST(PhotoExport, KeepsTheChosenRectangleAndTurnsClockwise)
{
    // Left half red, right half blue: a square frame at the left edge is all red, at the right all blue.
    const QImage sides = halves(QSize(400, 200), Qt::Horizontal, kRed, kBlue);
    const QImage left = decoded(exportEditedPhoto(sides, QRectF(0, 0, 200, 200), kIdentityColorMatrix, 0, 5'242'880));
    const QImage right = decoded(exportEditedPhoto(sides, QRectF(200, 0, 200, 200), kIdentityColorMatrix, 0, 5'242'880));
    ASSERT_EQ(left.size(), QSize(200, 200));
    for (QPoint p : {QPoint(1, 1), QPoint(198, 198), QPoint(100, 100)}) {
        EXPECT_EQ(left.pixel(p), kRed);
        EXPECT_EQ(right.pixel(p), kBlue);
    }

    // Top half red, bottom half blue, one clockwise turn: the top ends on the right.
    const QImage stacked = halves(QSize(300, 200), Qt::Vertical, kRed, kBlue);
    const QImage turned = decoded(exportEditedPhoto(stacked, QRectF(0, 0, 300, 200), kIdentityColorMatrix, 1, 5'242'880));
    ASSERT_EQ(turned.size(), QSize(200, 300));
    EXPECT_EQ(turned.pixel(190, 150), kRed);
    EXPECT_EQ(turned.pixel(10, 150), kBlue);
    const QImage upsideDown = decoded(exportEditedPhoto(stacked, QRectF(0, 0, 300, 200), kIdentityColorMatrix, 2, 5'242'880));
    EXPECT_EQ(upsideDown.pixel(150, 190), kRed);
    const QImage back = decoded(exportEditedPhoto(stacked, QRectF(0, 0, 300, 200), kIdentityColorMatrix, 3, 5'242'880));
    EXPECT_EQ(back.pixel(10, 150), kRed);
}

TEST(PhotoExport, ScalesTheLongerSideTo1600AndSwapsSidesOnOddTurns)
{
    const QImage tall(1000, 3000, QImage::Format_RGB32);
    QImage filled = tall;
    filled.fill(Qt::darkGreen);
    const QImage out = decoded(exportEditedPhoto(filled, QRectF(0, 0, 1000, 3000), kIdentityColorMatrix, 1, 5'242'880));
    EXPECT_EQ(out.size(), QSize(1600, 533)); // 1000 · 1600 / 3000 = 533.3
    EXPECT_EQ(scaledSide(2.5, 1.0), 3);      // halves away from zero
    EXPECT_EQ(scaledSide(0.2, 1.0), 1);      // never below one pixel
}

QImage noise(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator generator(17);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = 0xFF000000u | (generator.generate() & 0xFFFFFFu);
    }
    return image;
}

TEST(PhotoExport, APhotoWhosePngWouldPassFiveMebibytesComesOutUnderIt)
{
    // Noise does not compress: 1600 × 1200 RGB is about 5.8 MB as PNG.
    const QImage photo = noise(QSize(1600, 1200));
    int attempts = 0;
    const QByteArray png = exportEditedPhoto(photo, QRectF(0, 0, 1600, 1200), kIdentityColorMatrix, 0, 5'242'880, &attempts);
    EXPECT_LE(png.size(), 5'242'880);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(decoded(png).size(), QSize(1200, 900));
}

TEST(PhotoExport, GivesUpBelowATenthOfTheSize)
{
    const QImage photo = noise(QSize(400, 300));
    int attempts = 0;
    try {
        exportEditedPhoto(photo, QRectF(0, 0, 400, 300), kIdentityColorMatrix, 0, 64, &attempts);
        FAIL() << "expected a failure";
    } catch (const std::runtime_error &failure) {
        EXPECT_STREQ(failure.what(), "Photo is too large");
    }
    EXPECT_EQ(attempts, 9); // scales 1, 0.75, … 0.1001
}

} // namespace
} // namespace nestova::test
