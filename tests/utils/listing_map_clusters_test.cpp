/*
 * Checks how map pins are grouped into clusters at a given zoom. Pins are placed by pixel offsets
 * through pinAt, which turns them into coordinates with the inverse map projection;
 * clusterListingPins projects them again, and grouping flattens its result into a string to
 * compare. Offsets therefore hold only when the zoom and tile size given to pinAt match those the
 * clustering works at, and some tests let them differ on purpose. Further tests cover cluster
 * positions and labels, the antimeridian, zoom limits and the untouched input.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <cmath>
#include <numbers>

#include "app/utils/listing_map_clusters.h"

using namespace nestova;

namespace {

constexpr double kZoom = 10;
constexpr double kTile = 512;
constexpr double kPi = std::numbers::pi;

// The world's width in pixels doubles with each zoom level: at zoom 10 with 512 pixel tiles it is
// 512 × 1024 = 524288.
double worldAt(double zoom, double tile = kTile)
{
    return tile * std::pow(2.0, zoom);
}

// A pin `dx`, `dy` world pixels from a fixed point near 10° E, 20° N at `zoom`. The point lies on
// a whole pixel across, so that whole horizontal distances come out exactly (the limits are
// strict); vertical distances go through the projection and carry its rounding.
ListingMapPin pinAt(const QString &id, double dx, double dy, const QString &label = QStringLiteral("$40"),
                    double zoom = kZoom, double tile = kTile)
{
    const double world = worldAt(zoom, tile);
    // At zoom 10 this is 276707.56 rounded to 276708.
    const double x0 = std::round((10.0 + 180.0) / 360.0 * world);
    const double y0 = (1.0 - std::log(std::tan(20.0 * kPi / 180.0 / 2.0 + kPi / 4.0)) / kPi) / 2.0 * world;
    const double x = x0 + dx;
    // World y grows southwards, so a positive dy gives a lower latitude.
    const double y = y0 + dy;
    ListingMapPin pin;
    pin.id = id;
    pin.label = label;
    pin.title = QStringLiteral("Place ") + id;
    pin.longitude = x / world * 360.0 - 180.0;
    // The inverse of the formula for y0. Both must stay a matching pair, or vertical offsets would
    // no longer come out as asked.
    pin.latitude = std::atan(std::sinh(kPi * (1.0 - 2.0 * y / world))) * 180.0 / kPi;
    return pin;
}

// The ids of each cluster, joined: "a b | c".
QString grouping(const QList<ListingMapCluster> &clusters)
{
    // Neither clusters nor pins are sorted here, so the expected strings check their order as well
    // as their grouping. No clusters give an empty string.
    QStringList groups;
    for (const ListingMapCluster &cluster : clusters) {
        QStringList ids;
        for (const ListingMapPin &pin : cluster.pins())
            ids << pin.id;
        groups << ids.join(QLatin1Char(' '));
    }
    return groups.join(QStringLiteral(" | "));
}

} // namespace

// The horizontal limits fit the mean of the two label widths plus 12: (64 + 64) / 2 + 12 = 76, (64
// + 68) / 2 + 12 = 78 and (64 + 172) / 2 + 12 = 130. Reaching the limit is already too far.
TEST(ListingMapClusters, WhichPinsMerge)
{
    const QString four = QStringLiteral("$400");          // width 64
    const QString five = QStringLiteral("$4000");         // width 68
    // Counted as ten units the label would be 108 wide by the same step of 8 per character, and
    // the limit 98, so the pair 80 apart would merge. That case tells the two ways of counting
    // apart.
    const QString emoji = QStringLiteral("🏠🏠🏠🏠🏠");   // five code points, ten UTF-16 units: width 68
    const QString eighteen = QStringLiteral("Corner Book Store!"); // width 172
    struct Case {
        const char *name;
        QList<ListingMapPin> pins;
        const char *expected;
    };
    // In the same-pass case a and b meet at 30, leaving c 90 away; in the next, their centre is 35
    // and c is 105 away. In the later-pass case a is 80 from both others and joins neither, then b
    // and c merge into a group whose wider limit of 94 takes a in.
    const QList<Case> cases{
        {"no pins", {}, ""},
        {"75 px apart, under the limit of 76", {pinAt("a", 0, 0, four), pinAt("b", 75, 10, four)}, "a b"},
        {"76 px apart, at the limit", {pinAt("a", 0, 0, four), pinAt("b", 76, 10, four)}, "a | b"},
        {"five code points widen the limit to 78", {pinAt("a", 0, 0, four), pinAt("b", 77.9, 0, five)}, "a b"},
        {"and no further", {pinAt("a", 0, 0, four), pinAt("b", 78, 0, five)}, "a | b"},
        {"emoji count as code points, not UTF-16 units", {pinAt("a", 0, 0, four), pinAt("b", 80, 0, emoji)}, "a | b"},
        {"emoji within their own limit", {pinAt("a", 0, 0, four), pinAt("b", 77, 0, emoji)}, "a b"},
        {"long labels are capped at 172 (limit 130)",
         {pinAt("a", 0, 0, four), pinAt("b", 129.9, 0, eighteen + eighteen)}, "a b"},
        {"capped, at the limit", {pinAt("a", 0, 0, four), pinAt("b", 130, 0, eighteen + eighteen)}, "a | b"},
        {"short labels still count 64 (limit 76)", {pinAt("a", 0, 0, "$"), pinAt("b", 75.9, 0, "")}, "a b"},
        {"56 px apart vertically never merge", {pinAt("a", 0, 0), pinAt("b", 0, 56.000001)}, "a | b"},
        {"55.9 px apart vertically merge", {pinAt("a", 0, 0), pinAt("b", 0, 55.9)}, "a b"},
        {"a second merge in the same pass, against the grown centre (90 px, limit 94)",
         {pinAt("a", 0, 0), pinAt("b", 60, 0), pinAt("c", 120, 0)}, "a b c"},
        {"the grown centre too far for the third (105 px)",
         {pinAt("a", 0, 0), pinAt("b", 70, 0), pinAt("c", 140, 0)}, "a b | c"},
        {"a later pass merges what the first pass brought together",
         {pinAt("a", 0, 0), pinAt("b", 80, 0), pinAt("c", 80, 50)}, "a b c"},
        {"clusters in the order of their first pins, pins in the order they joined",
         {pinAt("a", 0, 0), pinAt("b", 300, 0), pinAt("c", 50, 0), pinAt("d", 350, 0), pinAt("e", 600, 0)},
         "a c | b d | e"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(grouping(clusterListingPins(c.pins, kZoom)), QString::fromUtf8(c.expected)) << c.name;
}

TEST(ListingMapClusters, PositionsAndLabels)
{
    // A pin never merged stays where it is.
    const ListingMapPin alone = pinAt("a", 0, 0, "$40");
    const QList<ListingMapCluster> single = clusterListingPins({alone}, kZoom);
    // Stops here on a wrong count, since the lines below index the list.
    ASSERT_EQ(single.size(), 1);
    EXPECT_NEAR(single[0].latitude(), alone.latitude, 1e-9);
    EXPECT_NEAR(single[0].longitude(), alone.longitude, 1e-9);
    EXPECT_EQ(single[0].label(), QStringLiteral("$40"));

    // A group sits at the mean of its pins' projections.
    const QList<ListingMapCluster> three =
        clusterListingPins({pinAt("a", 0, 0), pinAt("b", 80, 0), pinAt("c", 80, 50)}, kZoom);
    ASSERT_EQ(three.size(), 1);
    // The mean offsets are (0 + 80 + 80) / 3 across and (0 + 0 + 50) / 3 down. The expected centre
    // goes through pinAt because latitude is not linear in pixels, so averaging the latitudes
    // would give a slightly different place.
    const ListingMapPin centre = pinAt("centre", 160.0 / 3, 50.0 / 3);
    EXPECT_NEAR(three[0].latitude(), centre.latitude, 1e-9);
    EXPECT_NEAR(three[0].longitude(), centre.longitude, 1e-9);
    EXPECT_EQ(three[0].label(), QStringLiteral("3 places"));

    // Beyond the projection's latitude the pin is drawn at its edge.
    ListingMapPin north = alone;
    north.latitude = 89;
    ListingMapPin south = alone;
    south.latitude = -89.5;
    south.longitude = 120;
    // At zoom 3 the world is 4096 pixels wide and the pins, 110° apart, are about 1250 pixels from
    // each other, so they stay separate.
    const QList<ListingMapCluster> poles = clusterListingPins({north, south}, 3);
    ASSERT_EQ(poles.size(), 2);
    EXPECT_NEAR(poles[0].latitude(), 85.05112878, 1e-7);
    EXPECT_NEAR(poles[1].latitude(), -85.05112878, 1e-7);
}

// The pins are 0.002° apart across the edge, about 47 pixels at zoom 14 and less at the lower
// zooms. Measured without wrapping they would be almost a whole world apart.
TEST(ListingMapClusters, NeighboursAcrossTheAntimeridianMerge)
{
    ListingMapPin east{"e", "$1", "East", "", 10, 179.999};
    ListingMapPin west{"w", "$2", "West", "", 10, -179.999};
    for (const double zoom : {0.0, 8.0, 14.0}) {
        const QList<ListingMapCluster> clusters = clusterListingPins({east, west}, zoom);
        ASSERT_EQ(clusters.size(), 1) << zoom;
        // The centre falls on the edge itself, where rounding may give either sign, so the
        // absolute value is compared. The range still includes −180 and excludes 180.
        EXPECT_NEAR(std::abs(clusters[0].longitude()), 180.0, 1e-6) << zoom;
        EXPECT_GE(clusters[0].longitude(), -180.0);
        EXPECT_LT(clusters[0].longitude(), 180.0);
    }
    // Its centre may lie west of the world's edge; the longitude comes back within range.
    ListingMapPin westFirst = west;
    westFirst.longitude = -179.9999;
    const QList<ListingMapCluster> wrapped = clusterListingPins({westFirst, east}, 0);
    ASSERT_EQ(wrapped.size(), 1);
    // The pins stand at 179.999 and, counted onwards, 180.0001; their mean is 179.99955, which is
    // 180 − 0.00045.
    EXPECT_NEAR(wrapped[0].longitude(), 180.0 - 0.00045, 1e-6);
}

TEST(ListingMapClusters, ZoomIsClampedAndTileSizeSetsTheWorld)
{
    // 75 and 77 px apart on a 256 px world at zoom 0: the limit of two short labels is 76.
    const auto twoPins = [](double dx) {
        return QList<ListingMapPin>{pinAt("a", 0, 0, "$1", 0, 256), pinAt("b", dx, 0, "$2", 0, 256)};
    };
    EXPECT_EQ(grouping(clusterListingPins(twoPins(75), 0, 256)), QStringLiteral("a b"));
    EXPECT_EQ(grouping(clusterListingPins(twoPins(77), 0, 256)), QStringLiteral("a | b"));
    // Unclamped, zoom −3 would shrink the world eightfold and bring these pins within 10 pixels,
    // so they would merge. Staying apart shows that zoom 0 was used.
    EXPECT_EQ(grouping(clusterListingPins(twoPins(77), -3, 256)), QStringLiteral("a | b"));
    EXPECT_EQ(grouping(clusterListingPins(twoPins(75), -3, 256)), QStringLiteral("a b"));
    // On the default 512 px tiles the same pins are 150 px apart.
    EXPECT_EQ(grouping(clusterListingPins(twoPins(75), 0)), QStringLiteral("a | b"));

    // At zoom 30 the map is as at 24: 75 px apart there merge.
    const QList<ListingMapPin> close{pinAt("a", 0, 0, "$1", 24), pinAt("b", 75, 0, "$2", 24)};
    // Without the upper clamp, six more zoom levels would spread the 75 pixels to 75 × 64 = 4800.
    EXPECT_EQ(grouping(clusterListingPins(close, 30)), QStringLiteral("a b"));
    const QList<ListingMapPin> apart{pinAt("a", 0, 0, "$1", 24), pinAt("b", 77, 0, "$2", 24)};
    EXPECT_EQ(grouping(clusterListingPins(apart, 30)), QStringLiteral("a | b"));
}

TEST(ListingMapClusters, TheInputIsLeftAsItWas)
{
    const QList<ListingMapPin> pins{pinAt("a", 0, 0), pinAt("b", 10, 0)};
    const QList<ListingMapPin> before = pins;
    const QList<ListingMapCluster> clusters = clusterListingPins(pins, kZoom);
    ASSERT_EQ(pins.size(), before.size());
    for (int i = 0; i < pins.size(); ++i) {
        EXPECT_EQ(pins[i].id, before[i].id);
        // Compared exactly, since a coordinate that was left alone has no rounding to allow for.
        EXPECT_EQ(pins[i].latitude, before[i].latitude);
    }
    // The two pins did merge, so the comparisons above were made after a run that had combined
    // something.
    ASSERT_EQ(clusters.size(), 1);
    // A cluster hands out whole pins in joining order, with fields such as the title that play no
    // part in grouping.
    EXPECT_EQ(clusters[0].pins()[1].title, QStringLiteral("Place b"));
}
