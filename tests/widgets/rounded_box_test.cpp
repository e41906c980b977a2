#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "app/widgets/rounded_box.h"

namespace nestova::test {
namespace {

// The largest difference of any channel between two images of one size.
int largestDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

// A box put together from its tile looks as the shape drawn whole, over a page that shows
// through its corners and a translucent fill, at one and two device pixels a pixel.
TEST(RoundedBoxTest, ABoxPutTogetherFromItsTileIsTheShapeDrawnWhole)
{
    const struct Case {
        const char *name;
        QRect rect;
        RoundedBox box;
    } cases[] = {
        {"a card with a border inside it", QRect(5, 7, 300, 160), {.radius = 12, .fill = QColor(250, 250, 252), .border = QColor(0, 0, 0, 40), .inset = 0.5}},
        {"a pill as tall as its corners", QRect(3, 4, 90, 32), {.radius = 16, .fill = QColor(220, 30, 60, 31)}},
        {"a letter avatar", QRect(10, 10, 36, 36), {.radius = 18, .fill = QColor(90, 60, 200)}},
        {"a focus ring without a fill", QRect(2, 2, 200, 120), {.radius = 12, .border = QColor(90, 60, 200), .borderWidth = 2, .inset = 1}},
        {"a box narrower than its tile", QRect(4, 4, 20, 80), {.radius = 10, .fill = QColor(200, 200, 200)}},
        {"a picture box", QRect(0, 0, 300, 150), {.radius = 10, .fill = QColor(238, 238, 238)}},
    };
    for (const Case &c : cases) {
        for (const int scale : {1, 2}) {
            QImage page(320 * scale, 180 * scale, QImage::Format_ARGB32_Premultiplied);
            page.setDevicePixelRatio(scale);
            // A page with a gradient, so that what shows through is checked too.
            for (int y = 0; y < page.height(); ++y)
                for (int x = 0; x < page.width(); ++x)
                    page.setPixel(x, y, qRgb(x % 256, y % 256, 120));
            QImage tiled = page;
            {
                QPainter painter(&tiled);
                painter.setRenderHint(QPainter::Antialiasing);
                // Rows paint through a painter moved to where they are.
                painter.translate(3, 2);
                drawRoundedBox(painter, c.rect, c.box);
                // A second box of the same kind comes from the kept tile.
                drawRoundedBox(painter, c.rect, c.box);
            }
            QImage twice = page;
            {
                QPainter painter(&twice);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.translate(3, 2);
                for (int k = 0; k < 2; ++k) {
                    painter.setPen(c.box.border.isValid() ? QPen(c.box.border, c.box.borderWidth) : QPen(Qt::NoPen));
                    painter.setBrush(c.box.fill.isValid() ? QBrush(c.box.fill) : QBrush(Qt::NoBrush));
                    painter.drawRoundedRect(QRectF(c.rect).adjusted(c.box.inset, c.box.inset, -c.box.inset, -c.box.inset),
                                            c.box.radius, c.box.radius);
                }
            }
            EXPECT_LE(largestDifference(tiled, twice), 2) << c.name << " at scale " << scale;
        }
    }
}

} // namespace
} // namespace nestova::test
