/*
 * Walks the style's layers in order and paints each onto one transparent image, so later layers
 * cover earlier ones. Paint values that do not vary by feature are evaluated once per layer; the
 * others are evaluated for each feature that passes the filter. Geometry is turned into a painter
 * path in tile coordinates and then mapped to image pixels, so pen widths stay in logical pixels.
 */
#include "engine/map/tile_renderer.h"

#include <QPainter>
#include <QPainterPath>

namespace nestova {

namespace {

QColor withOpacity(QColor color, double opacity)
{
    // Multiplies the color's own alpha by the layer's: alpha 0.5 at opacity 0.5 gives 0.25.
    color.setAlphaF(float(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return color;
}

QPainterPath pathOf(const VectorTileFeature &feature, bool close)
{
    QPainterPath path;
    // With the winding rule a ring running against its outer ring cuts a hole, while overlapping
    // rings of the same direction stay filled.
    path.setFillRule(Qt::WindingFill);
    for (const auto &part : feature.parts) {
        if (part.size() < 2)
            continue;
        path.moveTo(part.front());
        for (size_t i = 1; i < part.size(); ++i)
            path.lineTo(part[i]);
        if (close)
            path.closeSubpath();
    }
    return path;
}

} // namespace

QImage renderVectorTile(const MapStyleBundle &bundle, const VectorTile *tile, double zoom, QRectF region, int size,
                        qreal devicePixelRatio)
{
    const int pixels = int(std::ceil(size * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so everything below is drawn in logical pixels: 0…size,
    // whatever the ratio.
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    StyleContext context;
    context.zoom = zoom;
    for (const StyleLayer &layer : bundle.style.layers) {
        if (!layer.showsAt(zoom))
            continue;
        if (layer.type == StyleLayer::Type::Background) {
            const QColor color = withOpacity(layer.color->color(context, Qt::black), layer.opacity->number(context, 1));
            painter.fillRect(QRectF(0, 0, size, size), color);
            continue;
        }
        if (!tile || (layer.type != StyleLayer::Type::Fill && layer.type != StyleLayer::Type::Line) ||
            layer.source != bundle.sourceName)
            continue;
        const VectorTileLayer *data = tile->layer(layer.sourceLayer);
        if (!data)
            continue;
        // Tile coordinates → image pixels for the region drawn.
        const double extent = data->extent;
        // The calls apply to a point in reverse order: to a tile fraction, then relative to the
        // region, then to pixels. With extent 4096, size 512 and region (0.5, 0, 0.5, 0.5), x 3072
        // becomes 0.75, then 0.25, then 256.
        QTransform toImage;
        toImage.scale(size / region.width(), size / region.height());
        toImage.translate(-region.x(), -region.y());
        toImage.scale(1.0 / extent, 1.0 / extent);
        const bool lines = layer.type == StyleLayer::Type::Line;
        const bool constantPaint = layer.color->isFeatureConstant() && layer.opacity->isFeatureConstant() &&
                                   (!layer.width || layer.width->isFeatureConstant());
        QColor constantColor;
        double constantWidth = 1;
        if (constantPaint) {
            constantColor = withOpacity(layer.color->color(context, Qt::black), layer.opacity->number(context, 1));
            if (lines)
                constantWidth = layer.width->number(context, 1);
            // Drops the whole layer before its features are visited; for a fill this drops the
            // outline too.
            if (constantColor.alpha() == 0 || (lines && constantWidth <= 0))
                continue;
        }
        for (const VectorTileFeature &feature : data->features) {
            // A line layer also strokes polygon rings; a fill layer takes polygons only.
            if (lines ? feature.type == VectorTileFeature::Type::Point : feature.type != VectorTileFeature::Type::Polygon)
                continue;
            StyleContext featureContext{zoom, data, &feature};
            if (layer.filter && !layer.filter->isTrue(featureContext))
                continue;
            const QColor color = constantPaint ? constantColor
                                               : withOpacity(layer.color->color(featureContext, Qt::black),
                                                             layer.opacity->number(featureContext, 1));
            if (color.alpha() == 0)
                continue;
            const QPainterPath path = toImage.map(pathOf(feature, !lines));
            if (lines) {
                const double width = constantPaint ? constantWidth : layer.width->number(featureContext, 1);
                if (width <= 0)
                    continue;
                QPen pen(color, width);
                pen.setCapStyle(layer.cap);
                pen.setJoinStyle(layer.join);
                // Qt counts dash lengths in pen widths, so dashes grow with the line.
                if (!layer.dashes.isEmpty())
                    pen.setDashPattern(layer.dashes);
                painter.strokePath(path, pen);
            } else {
                painter.fillPath(path, color);
                if (layer.outlineColor) {
                    // Evaluated per feature even when the fill is constant, as constantPaint does
                    // not look at the outline; an invalid color means no outline.
                    const QColor outline = layer.outlineColor->color(featureContext, QColor());
                    if (outline.isValid() && outline.alpha() > 0)
                        painter.strokePath(path, QPen(withOpacity(outline, layer.opacity->number(featureContext, 1)), 1));
                }
            }
        }
    }
    return image;
}

} // namespace nestova
