/*
 * Checks the map's coordinate maths in two layers: WebMercator, which turns latitude and longitude
 * into world pixels and back, and MapViewport, which places those pixels on a screen with a
 * centre, zoom and bearing. Most checks are round trips or compare a camera before and after a
 * move, so they hold without knowing the formulas inside. World size doubles with each zoom level,
 * which is why pixel tolerances are looser than kEps where the zoom is high.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/map/geo_point.h"

namespace nestova {
namespace {

constexpr double kEps = 1e-6;

TEST(WebMercatorTest, ProjectsKnownPoints)
{
    struct Case {
        double latitude, longitude, zoom;
        double x, y;
    };
    // A world of 512·2^zoom pixels; y grows south.
    const Case cases[] = {
        {0, 0, 0, 256, 256},
        {0, -180, 0, 0, 256},
        {0, 180, 1, 1024, 512},
        {WebMercator::kMaxLatitude, 0, 0, 256, 0},
        {-WebMercator::kMaxLatitude, 90, 0, 384, 512},
        {89, 0, 0, 256, 0},     // clamped to the projection's edge
        {0, 90, 2, 1536, 1024},
        {-17.8252, 31.0335, 16, 19669747.8485, 18466113.5703},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.latitude << ", " << c.longitude << " @" << c.zoom);
        const QPointF p = WebMercator::project({c.latitude, c.longitude}, WebMercator::worldSize(c.zoom));
        // The last case's expected pixels are rounded to four decimals, so a tighter tolerance
        // would test the rounding.
        EXPECT_NEAR(p.x(), c.x, 1e-3);
        EXPECT_NEAR(p.y(), c.y, 1e-3);
        const GeoPoint back = WebMercator::unproject(p, WebMercator::worldSize(c.zoom));
        EXPECT_NEAR(back.longitude, c.longitude, kEps);
        // Clamping loses the input: latitude 89 comes back as kMaxLatitude, not as 89.
        EXPECT_NEAR(back.latitude, std::clamp(c.latitude, -WebMercator::kMaxLatitude, WebMercator::kMaxLatitude), kEps);
    }
}

TEST(WebMercatorTest, WrapsLongitudes)
{
    // The range is half open, -180 included and 180 not: 180 becomes -180, and 540 - 720 gives
    // -180 too.
    const std::pair<double, double> cases[] = {{0, 0}, {180, -180}, {-180, -180}, {190, -170}, {-190, 170}, {540, -180}, {359.5, -0.5}};
    for (const auto &[in, out] : cases)
        EXPECT_NEAR(WebMercator::wrapLongitude(in), out, 1e-9) << in;
}

TEST(MapViewportTest, ScreenAndEarthAgreeAtEveryBearing)
{
    for (double bearing : {0.0, 30.0, 90.0, 215.0}) {
        SCOPED_TRACE(bearing);
        const MapViewport vp(MapCamera{{-17.8252, 31.0335}, 16, bearing}, QSizeF(800, 600));
        EXPECT_NEAR(vp.toScreen(vp.camera().center).x(), 400, kEps);
        EXPECT_NEAR(vp.toScreen(vp.camera().center).y(), 300, kEps);
        // Two opposite corners and an off-centre point, so that a wrong sign or a swapped axis in
        // the rotation cannot cancel out.
        for (QPointF s : {QPointF(0, 0), QPointF(800, 600), QPointF(123.5, 456.25)}) {
            const QPointF back = vp.toScreen(vp.toGeo(s));
            EXPECT_NEAR(back.x(), s.x(), 1e-4);
            EXPECT_NEAR(back.y(), s.y(), 1e-4);
        }
    }
}

TEST(MapViewportTest, NorthIsUpAndRotationTurnsIt)
{
    const GeoPoint centre{10, 20};
    const GeoPoint north{10.001, 20};
    const MapViewport upright(MapCamera{centre, 14, 0}, QSizeF(400, 400));
    EXPECT_NEAR(upright.toScreen(north).x(), 200, 1e-6);
    EXPECT_LT(upright.toScreen(north).y(), 200);
    // Turned 90° clockwise, north points to the left of the screen.
    const MapViewport turned(MapCamera{centre, 14, 90}, QSizeF(400, 400));
    EXPECT_LT(turned.toScreen(north).x(), 200);
    EXPECT_NEAR(turned.toScreen(north).y(), 200, 1e-6);
}

TEST(MapViewportTest, PointsAcrossTheAntimeridianShowOnTheNearCopy)
{
    // Without choosing the near copy, the point would lie 359.8° to the west, about 524,000 px off
    // the left side.
    const MapViewport vp(MapCamera{{0, 179.9}, 10, 0}, QSizeF(800, 600));
    const QPointF east = vp.toScreen({0, -179.9});
    // 0.2° east at zoom 10: 0.2 / 360 · 512 · 1024 ≈ 291 px to the right.
    EXPECT_NEAR(east.x() - 400, 0.2 / 360 * 512 * 1024, 1e-3);
}

TEST(MapViewportTest, DraggingMovesTheCentreTheOtherWay)
{
    struct Case {
        QPointF delta;
        double bearing;
    };
    // The case at bearing 45 shows that the drag is given in screen axes and has to be turned into
    // world axes before it moves the centre.
    const Case cases[] = {{{100, 0}, 0}, {{0, -50}, 0}, {{30, 40}, 45}, {{-512, 0}, 0}};
    for (const Case &c : cases) {
        const MapViewport vp(MapCamera{{-17.8252, 31.0335}, 16, c.bearing}, QSizeF(800, 600));
        const MapCamera moved = vp.panned(c.delta);
        // The earth point that was at the centre is now `delta` away from it.
        const MapViewport after(moved, QSizeF(800, 600));
        const QPointF oldCentre = after.toScreen(vp.camera().center);
        EXPECT_NEAR(oldCentre.x(), 400 + c.delta.x(), 1e-4);
        EXPECT_NEAR(oldCentre.y(), 300 + c.delta.y(), 1e-4);
        EXPECT_EQ(moved.zoom, 16);
    }
    // Half a world to the left at zoom 0 reaches the antimeridian, a whole world comes back round.
    const MapViewport world(MapCamera{{0, 0}, 0, 0}, QSizeF(800, 600));
    EXPECT_NEAR(world.panned(QPointF(-256, 0)).center.longitude, -180, 1e-9);
    EXPECT_NEAR(world.panned(QPointF(-512, 0)).center.longitude, 0, 1e-9);
}

TEST(MapViewportTest, ZoomingKeepsThePointUnderTheCursor)
{
    for (double bearing : {0.0, 60.0}) {
        const MapViewport vp(MapCamera{{51.5, -0.12}, 12.3, bearing}, QSizeF(1280, 720));
        // The anchor is well away from the centre (640, 360); at the centre itself any zoom would
        // pass.
        const QPointF anchor(200, 600);
        const GeoPoint under = vp.toGeo(anchor);
        for (double zoom : {13.3, 11.0, 19.75}) {
            const MapViewport after(vp.zoomedAround(anchor, zoom), QSizeF(1280, 720));
            EXPECT_EQ(after.camera().zoom, zoom);
            EXPECT_NEAR(after.toScreen(under).x(), anchor.x(), 1e-4);
            EXPECT_NEAR(after.toScreen(under).y(), anchor.y(), 1e-4);
        }
    }
}

TEST(MapViewportTest, FittingBoundsLeavesTheMarginAndCapsTheZoom)
{
    const QSizeF size(800, 600);
    const GeoPoint sw{-26.3, 27.9};
    const GeoPoint ne{-26.1, 28.2};
    // The margins leave 672 by 472 px. Height is the tighter side: 0.2° of latitude here is as
    // tall as about 0.22° of longitude is wide, and fills 472 px before 0.3° fills 672.
    const MapCamera fitted = cameraForBounds(sw, ne, size, 64, 15);
    const MapViewport vp(fitted, size);
    const QPointF a = vp.toScreen(sw);
    const QPointF b = vp.toScreen(ne);
    // The tighter side touches the margin, the other stays inside it.
    const double left = std::min(a.x(), b.x()), right = std::max(a.x(), b.x());
    const double top = std::min(a.y(), b.y()), bottom = std::max(a.y(), b.y());
    EXPECT_GE(left, 64 - 1e-6);
    EXPECT_LE(right, 800 - 64 + 1e-6);
    EXPECT_GE(top, 64 - 1e-6);
    EXPECT_LE(bottom, 600 - 64 + 1e-6);
    EXPECT_TRUE(std::abs(left - 64) < 1e-6 || std::abs(top - 64) < 1e-6);
    EXPECT_LT(fitted.zoom, 15);

    // Two points a few metres apart would zoom in past the cap.
    const MapCamera close = cameraForBounds({-26.2, 28.0}, {-26.2001, 28.0001}, size, 64, 15);
    EXPECT_EQ(close.zoom, 15);
    // One point: centred on it at the cap.
    const MapCamera single = cameraForBounds({-26.2, 28.0}, {-26.2, 28.0}, size, 64, 15);
    EXPECT_EQ(single.zoom, 15);
    EXPECT_NEAR(single.center.latitude, -26.2, 1e-9);
    EXPECT_NEAR(single.center.longitude, 28.0, 1e-9);
}

} // namespace
} // namespace nestova
