#pragma once

#include <QByteArray>
#include <QColor>
#include <QSize>

namespace nestova::test {

// An image of one colour, encoded in `format` ("PNG", "JPEG", "BMP", …).
QByteArray encodedImage(QColor colour, QSize size = QSize(120, 80), const char *format = "PNG");

} // namespace nestova::test
