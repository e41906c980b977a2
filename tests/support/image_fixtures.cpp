#include "tests/support/image_fixtures.h"

#include <QBuffer>
#include <QImage>

namespace nestova::test {

QByteArray encodedImage(QColor colour, QSize size, const char *format)
{
    QImage image(size, colour.alpha() == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace nestova::test
