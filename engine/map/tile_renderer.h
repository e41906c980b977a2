#pragma once

#include <QImage>
#include <QRectF>

#include "engine/engine_export.h"
#include "engine/map/map_style_reader.h"
#include "engine/map/vector_tile.h"

namespace nestova {

// Draws the part `region` (fractions 0…1 of the tile's width and height) of `tile` as the style
// describes it at `zoom`, into a square image `size` logical pixels wide: the background layer,
// then the fill and line layers of the style's vector source in their order. A null tile
// draws the background only.
NESTOVA_ENGINE_EXPORT QImage renderVectorTile(const MapStyleBundle &bundle, const VectorTile *tile, double zoom,
                                              QRectF region = QRectF(0, 0, 1, 1), int size = 512,
                                              qreal devicePixelRatio = 1);

} // namespace nestova
