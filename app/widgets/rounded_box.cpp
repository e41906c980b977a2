/*
 * Paints rounded rectangles from small cached images instead of rasterising the curves each time.
 * drawRoundedBox() reduces the box to the smallest tile that still holds its corners, gets it from
 * tileFor() and lays it out in up to nine parts using segmentsOf(). Where pixels would not map one
 * to one, it calls paintShape() directly, the same routine that fills the tiles. The cache is a
 * static inside tileFor(), shared by all callers and used without a lock.
 */
#include "app/widgets/rounded_box.h"

#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <cmath>

namespace nestova {

namespace {

// Everything that affects a tile's pixels. A new visual property must be added here and to
// qHash(), or boxes that differ in it would share one image.
struct TileKey {
    int width = 0;
    int height = 0;
    qreal radius = 0;
    qreal inset = 0;
    qreal borderWidth = 0;
    QRgb fill = 0;
    QRgb border = 0;
    bool filled = false;
    bool bordered = false;
    int scale = 1;

    bool operator==(const TileKey &other) const = default;
};

size_t qHash(const TileKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.width, key.height, key.radius, key.inset, key.borderWidth, key.fill, key.border,
                      key.filled, key.bordered, key.scale);
}

void paintShape(QPainter &painter, const QRectF &rect, const RoundedBox &box)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(box.border.isValid() ? QPen(box.border, box.borderWidth) : QPen(Qt::NoPen));
    painter.setBrush(box.fill.isValid() ? QBrush(box.fill) : QBrush(Qt::NoBrush));
    // The pen is centred on the outline, so an inset of half the border width keeps the whole
    // border inside the rectangle.
    painter.drawRoundedRect(rect.adjusted(box.inset, box.inset, -box.inset, -box.inset), box.radius, box.radius);
    painter.restore();
}

// Returns a reference into the cache. A later call may clear or grow the table, so use it before
// asking for another tile.
const QImage &tileFor(const TileKey &key, const RoundedBox &box)
{
    static QHash<TileKey, QImage> tiles;
    if (const auto it = tiles.constFind(key); it != tiles.cend())
        return *it;
    // Bounds memory simply: once 256 tiles are held, all are dropped and the ones in use are
    // painted again on demand.
    if (tiles.size() >= 256)
        tiles.clear();
    QImage tile(key.width * key.scale, key.height * key.scale, QImage::Format_ARGB32_Premultiplied);
    tile.setDevicePixelRatio(key.scale);
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    paintShape(painter, QRectF(0, 0, key.width, key.height), box);
    painter.end();
    return *tiles.insert(key, tile);
}

// One axis of the box split into the tile's parts: the corner at the start, the middle stretched,
// the corner at the end; or the whole length when the tile is as long as the box.
struct Segment {
    int source = 0; // in the tile, logical pixels
    int sourceLength = 0;
    int target = 0; // from the box's start
    int targetLength = 0;
    bool stretched = false;
};

// Fills `out`, which needs room for three entries, and returns how many were set. For length 100,
// tile 21 and corner 10: the first 10 pixels are copied, tile pixel 10 is stretched over 80, and
// tile pixels 11 to 20 land at 90.
int segmentsOf(int length, int tileLength, int corner, Segment *out)
{
    if (tileLength >= length) {
        out[0] = {0, length, 0, length, false};
        return 1;
    }
    out[0] = {0, corner, 0, corner, false};
    out[1] = {corner, 1, corner, length - 2 * corner, true};
    out[2] = {tileLength - corner, corner, length - corner, corner, false};
    return 3;
}

} // namespace

void drawRoundedBox(QPainter &painter, const QRect &rect, const RoundedBox &box)
{
    if (rect.isEmpty() || (!box.fill.isValid() && !box.border.isValid()))
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // A ratio of 1.5 rounds to 2, misses it by 0.5 and takes the direct path below; 2.0 goes on
    // with scale 2.
    const int scale = int(std::lround(ratio));
    // Tiles are put together pixel for pixel: a fractional scale or a turned painter draws the
    // shape itself.
    if (std::abs(ratio - scale) > 1e-6 || scale < 1 || painter.transform().type() > QTransform::TxTranslate) {
        paintShape(painter, rect, box);
        return;
    }
    // The curve and its antialiased fringe lie within `corner` pixels of each side.
    const int corner = int(std::ceil(box.inset + box.radius + box.borderWidth / 2)) + 1;
    TileKey key;
    // Two corners and one middle pixel to stretch. Radius 8, inset 0.5 and border 1 give corner 10
    // and a tile 21 wide; a box 15 wide gets a tile of its full width.
    key.width = std::min(rect.width(), 2 * corner + 1);
    key.height = std::min(rect.height(), 2 * corner + 1);
    key.radius = box.radius;
    key.inset = box.inset;
    key.borderWidth = box.border.isValid() ? box.borderWidth : 0;
    key.fill = box.fill.isValid() ? box.fill.rgba() : 0;
    key.border = box.border.isValid() ? box.border.rgba() : 0;
    // The flags tell an absent colour, stored as 0, from a valid fully transparent black, whose
    // value is also 0.
    key.filled = box.fill.isValid();
    key.bordered = box.border.isValid();
    key.scale = scale;
    const QImage &tile = tileFor(key, box);

    Segment columns[3];
    Segment rows[3];
    const int columnCount = segmentsOf(rect.width(), key.width, corner, columns);
    const int rowCount = segmentsOf(rect.height(), key.height, corner, rows);
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    // Smoothing would blend the single stretched pixel with its neighbours and blur the edges. The
    // painter's own setting is put back at the end.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (int r = 0; r < rowCount; ++r) {
        for (int c = 0; c < columnCount; ++c) {
            const Segment &column = columns[c];
            const Segment &row = rows[r];
            const QRect target(rect.left() + column.target, rect.top() + row.target, column.targetLength, row.targetLength);
            if (target.isEmpty())
                continue;
            if (column.stretched && row.stretched) {
                // The middle is one colour: the tile's middle pixel.
                const QRgb middle = tile.pixel(column.source * scale, row.source * scale);
                // For this format pixel() returns the premultiplied value, while QColor expects
                // plain channels. A box with only a border has a transparent middle, and nothing
                // is filled.
                if (qAlpha(middle) != 0)
                    painter.fillRect(target, QColor::fromRgba(qUnpremultiply(middle)));
                continue;
            }
            // Source rectangles count the image's real pixels, hence the factor `scale`; targets
            // stay in logical units.
            const QRectF source(column.source * scale, row.source * scale, column.sourceLength * scale,
                                row.sourceLength * scale);
            painter.drawImage(QRectF(target), tile, source);
        }
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

} // namespace nestova
