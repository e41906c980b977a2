/*
 * Checks the map widget through the events a user sends and the pixels it paints. The fixture
 * reads one style from an in-memory loader, and each test builds a view from it at a chosen
 * camera. Painted tiles are compared with colours computed separately from the projection formula.
 * Gestures are sent as synthetic mouse and wheel events, with time moved by hand on a test clock
 * so that flings come out the same on each run. Markers are checked against the screen position of
 * their coordinates.
 */
#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QWheelEvent>
#include <cmath>

#include "engine/map/map_view.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/test_map.h"

namespace nestova::test {
namespace {

// The colour the test map must show at `screen` of a north-up view: worked out from the
// projection formula and the tile's fixed pattern, independently of the view's code. Points
// near a pattern edge give none.
std::optional<QRgb> expectedColour(const MapCamera &camera, QSize view, QPointF screen)
{
    // The world is 512 px wide at zoom 0 and doubles with each level, so it is 4096 px at zoom 3.
    const double world = 512 * std::exp2(camera.zoom);
    const double lat = camera.center.latitude * M_PI / 180;
    // Longitude maps linearly onto the width: 31.0335 at zoom 3 gives 211.0335 / 360 · 4096, about
    // 2401 px from the left edge.
    const double cx = (camera.center.longitude + 180) / 360 * world;
    // Latitude goes through the Mercator formula. The result grows southwards from the top edge,
    // as screen y does, and the equator lies at half the height.
    const double cy = (1 - std::log(std::tan(M_PI / 4 + lat / 2)) / M_PI) / 2 * world;
    const double wx = cx + screen.x() - view.width() / 2.0;
    const double wy = cy + screen.y() - view.height() / 2.0;
    // Tiles exist for whole zooms up to a limit. Between whole zooms the lower one is used and
    // enlarged, and past the limit the last one is. If the limit is 14, zoom 15.5 gives a toData
    // of 2^-1.5, about 0.354, and a tile about 1448 px wide on screen.
    const int dataZoom = std::min(int(std::floor(camera.zoom)), TestMap::kMaxZoom);
    const double toData = std::exp2(dataZoom - camera.zoom); // world px → data-tile zoom px
    const double tilePx = 512 / toData;                        // one data tile on screen
    // The position inside a tile as a fraction from 0 to 1, which is how the tile's pattern is
    // laid out. This holds for points inside the world, where wx and wy are not negative.
    const double fx = std::fmod(wx * toData / 512, 1.0);
    const double fy = std::fmod(wy * toData / 512, 1.0);
    const double edge = 6 / tilePx;                            // 6 px either side of an edge
    const double road = 14 / tilePx;
    auto near = [edge](double f, double at) { return std::abs(f - at) < edge; };
    // The pattern changes at the tile's borders and its middle lines. Edges are smoothed when
    // painted, so pixels near them have mixed colours that no formula here predicts.
    if (near(fx, 0) || near(fx, 0.5) || near(fx, 1) || near(fy, 0) || near(fy, 0.5) || near(fy, 1))
        return std::nullopt;
    // Only the middle of the road, less than 1 px to either side, has a definite colour. The rest
    // of the 14 px band gives none, so the test does not depend on the exact width of the line.
    if (std::abs(fy - TestMap::kRoadAt) < road)
        return std::abs(fy - TestMap::kRoadAt) < 1 / tilePx ? std::optional<QRgb>(TestMap::kRoad) : std::nullopt;
    // Water fills the upper left quarter of each tile, where both fractions are below one half.
    return fx < 0.5 && fy < 0.5 ? TestMap::kWater : TestMap::kBackground;
}

// Reads the style once before each test; the views that makeMap builds share that bundle and the
// loader, so a test can change the loader before it makes its map.
class MapViewTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        loader = std::make_shared<MemoryMapLoader>();
        style = runSync(readMapStyle(loader, QUrl(MemoryMapLoader::styleUrl())));
    }

    std::unique_ptr<MapView> makeMap(MapCamera camera, QSize size = QSize(640, 480))
    {
        auto map = std::make_unique<MapView>(style, loader, camera);
        // Tests that move past the limits rely on this range of 2 to 20.
        map->setZoomRange(2, 20);
        map->resize(size);
        map->show();
        return map;
    }

    // Here button is the one that caused the event and buttons are those held down after it. A
    // move therefore has no button but a held one, and a release has a button but none held.
    void send(QWidget *to, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent event(type, at, to->mapToGlobal(at), button, buttons, modifiers);
        QApplication::sendEvent(to, &event);
    }

    // A left-button drag through `path`, with `stepMs` of the clock between moves.
    void drag(QWidget *map, const QList<QPointF> &path, int stepMs = 10)
    {
        // The path needs at least one point. With exactly one, no move is sent and the result is a
        // plain click.
        send(map, QEvent::MouseButtonPress, path.first(), Qt::LeftButton, Qt::LeftButton);
        for (qsizetype i = 1; i < path.size(); ++i) {
            // Time passes before each move but not before the release, so the pointer is still at
            // full speed when it lets go. That speed is what a fling starts from.
            clock->advance(std::chrono::milliseconds(stepMs));
            send(map, QEvent::MouseMove, path[i], Qt::NoButton, Qt::LeftButton);
        }
        send(map, QEvent::MouseButtonRelease, path.last(), Qt::LeftButton, Qt::NoButton);
    }

    std::shared_ptr<MemoryMapLoader> loader;
    std::shared_ptr<const MapStyleBundle> style;
};

TEST_F(MapViewTest, DrawsTheTilesWhereWebMercatorPutsThem)
{
    struct Case {
        MapCamera camera;
    };
    // One view at a zoom the tiles have, one over-zoomed past the source's maximum at a
    // fractional zoom.
    const Case cases[] = {{MapCamera{{-17.8252, 31.0335}, 3, 0}}, {MapCamera{{-17.8252, 31.0335}, 15.5, 0}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.camera.zoom);
        auto map = makeMap(c.camera);
        // Tiles arrive asynchronously, and grabbing earlier could catch areas that are not painted
        // yet.
        ASSERT_TRUE(waitUntil([&] { return map->isReady(); }));
        const QImage image = map->grab().toImage();
        int checked = 0;
        int kinds[3] = {0, 0, 0};
        // Samples a grid 9 px apart. A view of 640 by 480 gives 71 columns and 53 rows, or 3763
        // points, before those near an edge are left out.
        for (int y = 4; y < image.height(); y += 9) {
            for (int x = 4; x < image.width(); x += 9) {
                // Half a pixel is added because image.pixel(x, y) covers the square from x to x +
                // 1, and its centre is the point to compare.
                const auto expected = expectedColour(map->camera(), map->size(), QPointF(x + 0.5, y + 0.5));
                if (!expected)
                    continue;
                ++checked;
                kinds[*expected == TestMap::kWater ? 0 : *expected == TestMap::kRoad ? 1 : 2]++;
                // An ASSERT, so that a shifted map stops at the first wrong pixel and does not
                // report thousands.
                ASSERT_EQ(QColor(image.pixel(x, y)).name(), QColor(*expected).name()) << "at " << x << ", " << y;
            }
        }
        // Guards against a test that passes because nearly every point was skipped or because one
        // colour filled the view.
        EXPECT_GT(checked, 500);
        EXPECT_GT(kinds[0], 0); // water
        EXPECT_GT(kinds[2], 0); // background (with the filtered-out lake)
        EXPECT_EQ(map->failedTileCount(), 0);
    }
}

TEST_F(MapViewTest, WithoutTilesTheMapStaysGreyAndIsStillReady)
{
    // Set after SetUp has read the style and before the map exists, so the style loads normally
    // and only tile requests fail.
    loader->failTiles = true;
    auto map = makeMap(MapCamera{{-17.8252, 31.0335}, 16, 0});
    map->setBackgroundColor(QColor(0xE0, 0xE0, 0xE0));
    // A failed tile counts as settled. If readiness waited for successes alone, a map without a
    // connection would never get there.
    ASSERT_TRUE(waitUntil([&] { return map->isReady(); }));
    EXPECT_GT(map->failedTileCount(), 0);
    const QImage image = map->grab().toImage();
    EXPECT_EQ(image.pixel(10, 10), 0xFFE0E0E0);
    EXPECT_EQ(image.pixel(320, 240), 0xFFE0E0E0);
}

// The flag of cameraChanged tells the two kinds of move apart: true for a user's drag, false for
// moveCamera. Code that reacts only to the user depends on it.
TEST_F(MapViewTest, ADragReportsTheNewCentreAndAProgrammaticMoveDoesNot)
{
    auto map = makeMap(MapCamera{{-17.8252, 31.0335}, 16, 0});
    QList<std::pair<MapCamera, bool>> reports;
    QObject::connect(map.get(), &MapView::cameraChanged, [&](const MapCamera &c, bool byGesture) {
        reports.append({c, byGesture});
    });
    const MapCamera before = map->camera();
    // The fling is off so the camera stops with the release; otherwise the position check below
    // could see it still moving. The lambda starts from the default gestures and changes just this
    // one.
    map->setGestures([] {
        MapGestures g;
        g.fling = false;
        return g;
    }());
    drag(map.get(), {{300, 200}, {310, 200}, {330, 220}, {400, 260}});
    ASSERT_FALSE(reports.isEmpty());
    for (const auto &r : reports)
        EXPECT_TRUE(r.second);
    // The earth point under the press followed the pointer.
    const MapViewport old(before, QSizeF(map->size()));
    const QPointF followed = map->screenPoint(old.toGeo(QPointF(300, 200)));
    EXPECT_NEAR(followed.x(), 400, 1e-6);
    EXPECT_NEAR(followed.y(), 260, 1e-6);
    EXPECT_EQ(map->camera().zoom, 16);

    reports.clear();
    map->moveCamera(MapCamera{{-17.9, 31.1}, 14, 0});
    // Exactly one report per programmatic move, so a listener does not run twice for one change.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_FALSE(reports[0].second);
    EXPECT_EQ(reports[0].first.zoom, 14);
    // Zoom stays inside its range.
    map->moveCamera(MapCamera{{0, 0}, 25, 0});
    EXPECT_EQ(map->camera().zoom, 20);
    map->moveCamera(MapCamera{{0, 0}, 0.5, 0});
    EXPECT_EQ(map->camera().zoom, 2);
}

// Motion after the release still counts as a gesture in each report. It has to come to a complete
// rest, not just slow down.
TEST_F(MapViewTest, AFlingGoesOnAfterTheReleaseAndSlowsToAStop)
{
    auto map = makeMap(MapCamera{{0, 0}, 10, 0});
    int reports = 0;
    QObject::connect(map.get(), &MapView::cameraChanged, [&](const MapCamera &, bool byGesture) {
        EXPECT_TRUE(byGesture);
        ++reports;
    });
    // Steps of 20 px every 10 ms make the speed 2 px per ms at the release.
    drag(map.get(), {{300, 200}, {320, 200}, {340, 200}, {360, 200}}, 10); // 2 px/ms
    const double released = map->camera().center.longitude;
    const int afterDrag = reports;
    // No events are sent from here on, so the additional reports can only come from the clock
    // driving the fling.
    clock->advance(std::chrono::milliseconds(160));
    EXPECT_GT(reports, afterDrag);
    EXPECT_LT(map->camera().center.longitude, released); // the content moves on to the right
    clock->advance(std::chrono::seconds(5));
    const double rested = map->camera().center.longitude;
    const int settled = reports;
    clock->advance(std::chrono::seconds(1));
    // Compared exactly, as a map at rest must not drift even slightly, and the unchanged report
    // count shows that it has stopped sending updates.
    EXPECT_EQ(map->camera().center.longitude, rested);
    EXPECT_EQ(reports, settled);
}

// The zoom is anchored at the pointer: the earth point under (100, 100) must stay there while the
// scale changes around it.
TEST_F(MapViewTest, WheelAndDoubleClickZoomAroundThePointerRightDragRotates)
{
    auto map = makeMap(MapCamera{{-17.8252, 31.0335}, 16, 0});
    const QPointF pointer(100, 100);
    const GeoPoint under = map->geoPoint(pointer);
    // A delta of 240 is two notches up and zooms by one level, from 16 to 17, so one notch is
    // worth half a level.
    QWheelEvent wheel(pointer, map->mapToGlobal(pointer), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(map.get(), &wheel);
    EXPECT_DOUBLE_EQ(map->camera().zoom, 17);
    EXPECT_NEAR(map->screenPoint(under).x(), pointer.x(), 1e-6);
    EXPECT_NEAR(map->screenPoint(under).y(), pointer.y(), 1e-6);

    send(map.get(), QEvent::MouseButtonDblClick, pointer, Qt::LeftButton, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(map->camera().zoom, 18);
    EXPECT_NEAR(map->screenPoint(under).x(), pointer.x(), 1e-6);

    // The right button turns the map: moving 50 px to the right makes the bearing positive.
    send(map.get(), QEvent::MouseButtonPress, {300, 300}, Qt::RightButton, Qt::RightButton);
    send(map.get(), QEvent::MouseMove, {350, 300}, Qt::NoButton, Qt::RightButton);
    send(map.get(), QEvent::MouseButtonRelease, {350, 300}, Qt::RightButton, Qt::NoButton);
    EXPECT_GT(map->camera().bearing, 0);

    // Switched-off gestures leave the camera alone.
    const MapCamera before = map->camera();
    MapGestures none;
    // All six gestures are turned off together, then the wheel, the double click and the drag are
    // sent again and must change nothing.
    none.drag = none.fling = none.wheelZoom = none.doubleClickZoom = none.rotate = none.keyboard = false;
    map->setGestures(none);
    QApplication::sendEvent(map.get(), &wheel);
    send(map.get(), QEvent::MouseButtonDblClick, pointer, Qt::LeftButton, Qt::LeftButton);
    drag(map.get(), {{300, 200}, {400, 300}});
    EXPECT_EQ(map->camera().zoom, before.zoom);
    EXPECT_EQ(map->camera().center.latitude, before.center.latitude);
    EXPECT_EQ(map->camera().bearing, before.bearing);
}

// A marker is centred on its coordinate. At 172 by 48 its middle is 86 px from its left side and
// 24 px from its top, and half a pixel of tolerance covers rounding to whole widget positions.
TEST_F(MapViewTest, MarkersFollowTheirCoordinatesAndAreHitTested)
{
    auto map = makeMap(MapCamera{{-17.8252, 31.0335}, 14, 0});
    auto *marker = new QPushButton(QStringLiteral("USD 150"));
    marker->resize(172, 48);
    const GeoPoint at{-17.82, 31.04};
    map->addMarker(marker, at);
    const QPointF p = map->screenPoint(at);
    EXPECT_NEAR(marker->x() + 86, p.x(), 0.5);
    EXPECT_NEAR(marker->y() + 24, p.y(), 0.5);
    EXPECT_EQ(map->markerAt(p), marker);
    EXPECT_EQ(map->markerAt(QPointF(2, 2)), nullptr);
    // Both the centre and the zoom change, so the marker must be placed anew to be found at the
    // new screen point.
    map->moveCamera(MapCamera{{-17.83, 31.03}, 15, 0});
    const QPointF moved = map->screenPoint(at);
    EXPECT_EQ(map->markerAt(moved), marker);

    // A tap on the bare map reports its point; a tap on a marker does not.
    QList<GeoPoint> taps;
    QObject::connect(map.get(), &MapView::tapped, [&](const GeoPoint &g) { taps.append(g); });
    // A press and a release at one place, with no move between them, make a tap. The corner is
    // clear of the marker.
    send(map.get(), QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    send(map.get(), QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(taps.size(), 1);
    EXPECT_NEAR(taps[0].latitude, map->geoPoint({5, 5}).latitude, 1e-9);
}

// A marker in both lists survives the replacement, and one left out of the new list is deleted by
// the map, so callers must not keep a plain pointer to it.
TEST_F(MapViewTest, ReplacedMarkersAreKeptOrDroppedAndParkedOutsideTheView)
{
    auto map = makeMap(MapCamera{{-17.8252, 31.0335}, 14, 0});
    auto *near = new QPushButton(QStringLiteral("near"));
    auto *far = new QPushButton(QStringLiteral("far"));
    auto *gone = new QPushButton(QStringLiteral("gone"));
    for (QPushButton *marker : {near, far, gone})
        marker->resize(80, 40);
    const GeoPoint nearAt{-17.8252, 31.0335};
    // About 0.17 degrees east of the first point. At zoom 14 a degree of longitude is about 23,300
    // px, so this lies some 3,880 px away, far beyond the 320 px from the centre to the view's
    // edge.
    const GeoPoint farAt{-17.8252, 31.2};
    map->replaceMarkers({{near, nearAt}, {gone, nearAt}});
    // Turns null by itself when the button is deleted, so the deletion can be checked without
    // touching freed memory.
    QPointer<QPushButton> dropped(gone);
    map->replaceMarkers({{near, nearAt}, {far, farAt}});
    // Runs the queued deletions, so the dropped marker is really gone when it is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dropped.isNull());
    EXPECT_TRUE(near->isVisible());
    // Far outside the view: hidden, but where it belongs.
    EXPECT_FALSE(far->isVisible());
    // Hit testing goes by the marker's place and not by its visibility, so a parked marker is
    // still found at its own point.
    EXPECT_EQ(map->markerAt(map->screenPoint(farAt)), far);
    // Centring on the far point swaps the roles: that marker comes into view and the near one is
    // now thousands of pixels away.
    map->moveCamera(MapCamera{farAt, 14, 0});
    EXPECT_TRUE(far->isVisible());
    EXPECT_FALSE(near->isVisible());
    EXPECT_NEAR(far->x() + 40, map->width() / 2.0, 0.5);
}

} // namespace
} // namespace nestova::test
