/*
 * Checks that a picked image becomes an upright JPEG within the size bounds and without text
 * metadata. The main test writes a rotated file in known colours, encodes it and reads the result
 * back; encodePickedImage is tried with a path and with an image in memory.
 */
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "engine/platform_exception.h"
#include "plugins/image_picker/qt_image_picker.h"

namespace nestova::test {
namespace {

ImagePickOptions pickOptions()
{
    ImagePickOptions options;
    options.maxWidth = 1600;
    options.maxHeight = 1600;
    options.imageQuality = 82;
    return options;
}

TEST(QtImagePicker, ReadsUprightScalesWithinTheBoundsAndDropsTheMetadata)
{
    // Stored 2000 × 1000 with the left half red, tagged "turn a quarter clockwise to show".
    QImage stored(2000, 1000, QImage::Format_RGB32);
    stored.fill(Qt::blue);
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 1000; ++x)
            stored.setPixel(x, y, qRgb(255, 0, 0));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("camera.jpg"));
    QImageWriter writer(path, "jpeg");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    writer.setText(QStringLiteral("Description"), QStringLiteral("taken at home"));
    ASSERT_TRUE(writer.write(stored));

    const QByteArray jpeg = QtImagePicker::encodePickedImage(path, pickOptions());
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    // The pixels themselves are turned, so no tag may remain, or a viewer would turn the picture a
    // second time.
    EXPECT_EQ(reader.transformation(), QImageIOHandler::TransformationNone);
    EXPECT_TRUE(reader.textKeys().isEmpty());
    const QImage picked = reader.read();
    // Turned, 2000 × 1000 becomes 1000 × 2000; fitting the height into 1600 scales by 0.8, which
    // gives 800 × 1600.
    ASSERT_EQ(picked.size(), QSize(800, 1600)); // upright, within 1600 × 1600
    // Both samples lie far from the seam at row 800, and the limit of 200 leaves room for JPEG
    // loss.
    EXPECT_GT(qRed(picked.pixel(400, 200)), 200);  // the red half is now on top
    EXPECT_GT(qBlue(picked.pixel(400, 1400)), 200);

    // A small picture is not enlarged.
    QImage small(300, 200, QImage::Format_ARGB32);
    small.fill(Qt::transparent);
    EXPECT_EQ(QImage::fromData(QtImagePicker::encodePickedImage(small, pickOptions())).size(), QSize(300, 200));
    EXPECT_THROW(QtImagePicker::encodePickedImage(dir.filePath(QStringLiteral("none.jpg")), pickOptions()), PlatformException);
}

TEST(QtImagePicker, HasNoCameraHere)
{
    QtImagePicker picker;
    EXPECT_FALSE(picker.supportsCameraCapture());
}

} // namespace
} // namespace nestova::test
