#pragma once

#include <QPointF>
#include <QSizeF>

#include "engine/engine_export.h"

namespace nestova {

// A point on the earth in degrees.
struct GeoPoint {
    double latitude = 0;
    double longitude = 0;
};

// Where the map looks: its centre, its zoom (a world of 512·2^zoom pixels) and its rotation in
// degrees, clockwise from north.
struct MapCamera {
    GeoPoint center;
    double zoom = 0;
    double bearing = 0;
};

// Spherical (Web) Mercator, EPSG:3857, in the pixels of a world `worldSize` wide.
namespace WebMercator {

inline constexpr double kMaxLatitude = 85.0511287798066;
inline constexpr double kTileSize = 512; // pixels of one tile at its own zoom

NESTOVA_ENGINE_EXPORT double worldSize(double zoom, double tileSize = kTileSize);
// x grows east from the antimeridian, y grows south from the top edge; the latitude is clamped
// to ±kMaxLatitude, the longitude is not wrapped.
NESTOVA_ENGINE_EXPORT QPointF project(GeoPoint point, double worldSize);
NESTOVA_ENGINE_EXPORT GeoPoint unproject(QPointF world, double worldSize);
// Longitude brought into [-180, 180).
NESTOVA_ENGINE_EXPORT double wrapLongitude(double longitude);

} // namespace WebMercator

// A camera looking at a view of `size` pixels: conversions between screen and earth, and the
// cameras that gestures lead to.
class NESTOVA_ENGINE_EXPORT MapViewport {
public:
    MapViewport(MapCamera camera, QSizeF size) : m_camera(camera), m_size(size) {}

    const MapCamera &camera() const { return m_camera; }
    QSizeF size() const { return m_size; }
    double worldSize() const { return WebMercator::worldSize(m_camera.zoom); }

    // The screen point of `point`, on the copy of the world nearest to the centre.
    QPointF toScreen(GeoPoint point) const;
    GeoPoint toGeo(QPointF screen) const;
    // The screen offset of world pixels `world` at this zoom (no wrap).
    QPointF worldToScreen(QPointF world) const;
    QPointF screenToWorld(QPointF screen) const;

    // The camera after the content moved by `delta` screen pixels (a drag).
    MapCamera panned(QPointF delta) const;
    // The camera at `zoom` that keeps the earth point under `anchor` in place.
    MapCamera zoomedAround(QPointF anchor, double zoom) const;

private:
    MapCamera m_camera;
    QSizeF m_size;
};

// The camera that shows the box from `southWest` to `northEast` inside `size` with `margin`
// pixels on every side, zoomed in no further than `maxZoom` (and not below `minZoom`).
NESTOVA_ENGINE_EXPORT MapCamera cameraForBounds(GeoPoint southWest, GeoPoint northEast, QSizeF size, double margin,
                                                double maxZoom, double minZoom = 0);

} // namespace nestova
