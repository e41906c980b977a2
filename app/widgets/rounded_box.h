#pragma once

#include <QColor>
#include <QRect>

class QPainter;

namespace nestova {

// A rounded rectangle as painted rows draw them again and again (cards, pills, picture boxes,
// letter avatars, focus rings).
struct RoundedBox {
    qreal radius = 0;
    QColor fill;          // invalid: not filled
    QColor border;        // invalid: no border
    qreal borderWidth = 1;
    qreal inset = 0;      // the outline runs this far inside the rectangle (0.5: a 1 px border inside it)
};

// Paints `box` over `rect` as QPainter::drawRoundedRect with antialiasing paints it at
// rect.adjusted(inset, inset, -inset, -inset). The shape is drawn once per radius, colours and
// size class into a small tile, and a box is put together from the tile's corners, its straight
// edges stretched and its middle filled: a few blits instead of rasterising a curved outline
// across the whole rectangle (on a large card that outline cost half a millisecond). UI thread
// only.
void drawRoundedBox(QPainter &painter, const QRect &rect, const RoundedBox &box);

} // namespace nestova
