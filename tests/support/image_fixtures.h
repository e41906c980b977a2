#pragma once

#include <QByteArray>
#include <QColor>
#include <QSize>

namespace nestova::test {

// An image of one colour, encoded in `format` ("PNG", "JPEG", "BMP", …).
QByteArray encodedImage(QColor colour, QSize size = QSize(120, 80), const char *format = "PNG");

// A valid one-bit grey PNG of `size`, all white: a few kilobytes even for tens of megapixels,
// so a test can hand the app a picture whose decoded size is huge.
QByteArray blankOneBitPng(QSize size);
// The same as an 8-bit RGB PNG, all black (the form camera pictures take when saved as PNG).
QByteArray blankRgbPng(QSize size);

} // namespace nestova::test
