/*
 * Converts between degrees, world pixels and screen pixels, and works out the cameras that
 * gestures and fitted boxes lead to. Degrees pass through the Mercator functions into a square
 * world whose size doubles with each zoom step; MapViewport then turns offsets from the camera's
 * centre by the bearing and shifts them to the middle of the view. The way back takes the same
 * steps in reverse. The viewport's own camera stays as it is: gestures return a new one.
 */
#include "engine/map/geo_point.h"

#include <QTransform>
#include <algorithm>
#include <cmath>

namespace nestova {

namespace WebMercator {

// Zooms may be fractional: the default tile size gives 512 at zoom 0, 1024 at zoom 1 and about 724
// at zoom 0.5.
double worldSize(double zoom, double tileSize)
{
    return tileSize * std::exp2(zoom);
}

QPointF project(GeoPoint point, double world)
{
    // The projection runs to infinity at the poles. At the limit, y lands on the top or bottom
    // edge of the square world.
    const double lat = std::clamp(point.latitude, -kMaxLatitude, kMaxLatitude);
    const double x = (point.longitude + 180.0) / 360.0 * world;
    const double y = (1.0 - std::log(std::tan(M_PI / 4.0 + lat * M_PI / 360.0)) / M_PI) / 2.0 * world;
    return {x, y};
}

GeoPoint unproject(QPointF world, double size)
{
    const double longitude = world.x() / size * 360.0 - 180.0;
    const double latitude = std::atan(std::sinh(M_PI * (1.0 - 2.0 * world.y() / size))) * 180.0 / M_PI;
    return {latitude, longitude};
}

double wrapLongitude(double longitude)
{
    // fmod keeps the sign of its first operand, so -190 gives -10, then 350, then 170. 180 itself
    // becomes -180.
    double wrapped = std::fmod(longitude + 180.0, 360.0);
    if (wrapped < 0)
        wrapped += 360.0;
    return wrapped - 180.0;
}

} // namespace WebMercator

namespace {

// Screen offset from the view's centre → world offset from the camera's centre.
QTransform screenToWorldRotation(double bearing)
{
    // With y pointing down a positive angle turns clockwise: at bearing 90 the screen's up, (0,
    // -1), becomes (1, 0), which is east.
    QTransform t;
    t.rotate(bearing);
    return t;
}

} // namespace

QPointF MapViewport::worldToScreen(QPointF world) const
{
    const QPointF centre = WebMercator::project(m_camera.center, worldSize());
    QTransform rotate;
    // Must stay the exact inverse of screenToWorldRotation, or toScreen and toGeo disagree on a
    // rotated map.
    rotate.rotate(-m_camera.bearing);
    const QPointF offset = rotate.map(world - centre);
    return offset + QPointF(m_size.width() / 2.0, m_size.height() / 2.0);
}

QPointF MapViewport::screenToWorld(QPointF screen) const
{
    const QPointF centre = WebMercator::project(m_camera.center, worldSize());
    const QPointF offset = screen - QPointF(m_size.width() / 2.0, m_size.height() / 2.0);
    return centre + screenToWorldRotation(m_camera.bearing).map(offset);
}

QPointF MapViewport::toScreen(GeoPoint point) const
{
    const double world = worldSize();
    QPointF p = WebMercator::project(point, world);
    // In a world 360 wide, a point at 359 and a centre at 1 give round(358 / 360) = 1, so the
    // point moves to -1.
    const QPointF centre = WebMercator::project(m_camera.center, world);
    // The copy of the point nearest to the centre, so that markers across the antimeridian show.
    p.setX(p.x() - std::round((p.x() - centre.x()) / world) * world);
    return worldToScreen(p);
}

GeoPoint MapViewport::toGeo(QPointF screen) const
{
    GeoPoint point = WebMercator::unproject(screenToWorld(screen), worldSize());
    point.longitude = WebMercator::wrapLongitude(point.longitude);
    return point;
}

MapCamera MapViewport::panned(QPointF delta) const
{
    const QPointF centreScreen(m_size.width() / 2.0, m_size.height() / 2.0);
    MapCamera moved = m_camera;
    // Content dragged 10 pixels right brings the point 10 pixels left of the middle into the
    // centre, hence the minus.
    moved.center = toGeo(centreScreen - delta);
    return moved;
}

MapCamera MapViewport::zoomedAround(QPointF anchor, double zoom) const
{
    const GeoPoint fixed = toGeo(anchor);
    MapCamera next = m_camera;
    next.zoom = zoom;
    // Put the centre where it must be for `fixed` to stay under `anchor` at the new zoom.
    const MapViewport at(next, m_size);
    const QPointF fixedWorld = WebMercator::project(fixed, at.worldSize());
    const QPointF offset = anchor - QPointF(m_size.width() / 2.0, m_size.height() / 2.0);
    const QPointF centreWorld = fixedWorld - screenToWorldRotation(m_camera.bearing).map(offset);
    next.center = WebMercator::unproject(centreWorld, at.worldSize());
    next.center.longitude = WebMercator::wrapLongitude(next.center.longitude);
    return next;
}

MapCamera cameraForBounds(GeoPoint southWest, GeoPoint northEast, QSizeF size, double margin, double maxZoom,
                          double minZoom)
{
    // In a world of size 1 the spans are fractions of the world, independent of zoom.
    const QPointF a = WebMercator::project(southWest, 1.0);
    const QPointF b = WebMercator::project(northEast, 1.0);
    const double spanX = std::abs(b.x() - a.x());
    const double spanY = std::abs(b.y() - a.y());
    // Margins wider than the view leave 1 pixel, as log2 needs a positive value.
    const double width = std::max(1.0, size.width() - 2 * margin);
    const double height = std::max(1.0, size.height() - 2 * margin);
    double zoom = maxZoom;
    if (spanX > 0 || spanY > 0) {
        // The world at zoom z is 512·2^z pixels: the span must fit into the inner box.
        const double zx = spanX > 0 ? std::log2(width / (spanX * WebMercator::kTileSize)) : maxZoom;
        const double zy = spanY > 0 ? std::log2(height / (spanY * WebMercator::kTileSize)) : maxZoom;
        // The tighter axis decides. A span of 0.25 in 1024 pixels gives log2(1024 / 128) = 3.
        zoom = std::min({zx, zy, maxZoom});
    }
    // Applied last, so minZoom wins even when the box then no longer fits.
    zoom = std::max(zoom, minZoom);
    // The middle is taken in projected space: Mercator stretches latitudes towards the poles, so
    // the mean of the degrees would sit off centre.
    const QPointF middle((a.x() + b.x()) / 2.0, (a.y() + b.y()) / 2.0);
    MapCamera camera;
    camera.center = WebMercator::unproject(middle, 1.0);
    camera.zoom = zoom;
    return camera;
}

} // namespace nestova
