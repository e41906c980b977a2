/*
 * Feeds vector tile bytes to decodeVectorTile and compares the layers, features, properties and
 * geometry that come out with known values. The bytes come from the shared test tile or are
 * written field by field with protozero, and damaged input must end in VectorTileFormatError. A
 * property lookup needs both the feature and its layer, because a feature's tags are only indexes
 * into the layer's keys and values.
 */
#include <gtest/gtest.h>

#include <protozero/pbf_writer.hpp>
#include <string>

#include "engine/map/vector_tile.h"
#include "tests/support/qt_printers.h"
#include "tests/support/test_map.h"

namespace nestova {
namespace {

TEST(VectorTileTest, DecodesLayersFeaturesPropertiesAndGeometry)
{
    const VectorTile tile = decodeVectorTile(test::TestMap::tile());
    ASSERT_EQ(tile.layers.size(), 2u);
    const VectorTileLayer *water = tile.layer(QStringLiteral("water"));
    ASSERT_NE(water, nullptr);
    EXPECT_EQ(water->extent, 4096u);
    ASSERT_EQ(water->features.size(), 2u);
    const VectorTileFeature &ocean = water->features[0];
    EXPECT_EQ(ocean.type, VectorTileFeature::Type::Polygon);
    EXPECT_TRUE(ocean.hasId);
    EXPECT_EQ(ocean.id, 1u);
    EXPECT_EQ(std::get<QString>(ocean.property(*water, QStringLiteral("class"))), QStringLiteral("ocean"));
    // A key the feature does not carry gives std::monostate, which is distinct from an empty
    // string.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(ocean.property(*water, QStringLiteral("name"))));
    ASSERT_EQ(ocean.parts.size(), 1u);
    // Four corners and the closing point.
    const std::vector<QPointF> ring{{0, 0}, {2048, 0}, {2048, 2048}, {0, 2048}, {0, 0}};
    EXPECT_EQ(ocean.parts[0], ring);

    const VectorTileLayer *roads = tile.layer(QStringLiteral("transportation"));
    ASSERT_NE(roads, nullptr);
    const VectorTileFeature &road = roads->features.at(0);
    EXPECT_EQ(road.type, VectorTileFeature::Type::LineString);
    // The line runs 64 units past each side of the 4096 extent, and these points must survive
    // without clipping.
    EXPECT_EQ(road.parts.at(0), (std::vector<QPointF>{{-64, 3072}, {4160, 3072}}));
    EXPECT_EQ(tile.layer(QStringLiteral("place")), nullptr);
}

TEST(VectorTileTest, ReadsEveryValueType)
{
    std::string data;
    {
        // A nested writer fills in its message length when it is destroyed, so data is complete
        // only after the braces have closed feature, layer and tile.
        protozero::pbf_writer tile(data);
        protozero::pbf_writer layer(tile, 3);
        layer.add_string(1, "values");
        {
            protozero::pbf_writer feature(layer, 2);
            // Pairs of key index and value index: 2, 2 joins the third key, "i", to the third
            // value, -7. Keys and values must be added in this order.
            const std::vector<uint32_t> tags{0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
            feature.add_packed_uint32(2, tags.begin(), tags.end());
        }
        for (const char *key : {"f", "d", "i", "u", "s", "b"})
            layer.add_string(3, key);
        { protozero::pbf_writer v(layer, 4); v.add_float(2, 1.5f); }
        { protozero::pbf_writer v(layer, 4); v.add_double(3, 2.25); }
        { protozero::pbf_writer v(layer, 4); v.add_int64(4, -7); }
        { protozero::pbf_writer v(layer, 4); v.add_uint64(5, 9); }
        { protozero::pbf_writer v(layer, 4); v.add_sint64(6, -3); }
        { protozero::pbf_writer v(layer, 4); v.add_bool(7, true); }
    }
    const VectorTile tile = decodeVectorTile(QByteArray(data.data(), qsizetype(data.size())));
    const VectorTileLayer &layer = tile.layers.at(0);
    const VectorTileFeature &f = layer.features.at(0);
    // The numeric encodings all come back as double; get<double> would throw for any other type.
    EXPECT_EQ(std::get<double>(f.property(layer, QStringLiteral("f"))), 1.5);
    EXPECT_EQ(std::get<double>(f.property(layer, QStringLiteral("d"))), 2.25);
    EXPECT_EQ(std::get<double>(f.property(layer, QStringLiteral("i"))), -7);
    EXPECT_EQ(std::get<double>(f.property(layer, QStringLiteral("u"))), 9);
    EXPECT_EQ(std::get<double>(f.property(layer, QStringLiteral("s"))), -3);
    EXPECT_EQ(std::get<bool>(f.property(layer, QStringLiteral("b"))), true);
}

TEST(VectorTileTest, DamagedBytesFail)
{
    const QByteArray good = test::TestMap::tile();
    EXPECT_THROW(decodeVectorTile(good.left(good.size() / 2)), VectorTileFormatError);
    EXPECT_THROW(decodeVectorTile(QByteArray("\x1a\xff\xff\xff\xff\x0f", 6)), VectorTileFormatError);
    // A LineTo with no point after it.
    std::string data;
    {
        protozero::pbf_writer tile(data);
        protozero::pbf_writer layer(tile, 3);
        layer.add_string(1, "bad");
        {
            protozero::pbf_writer feature(layer, 2);
            feature.add_enum(3, 2);
            // One point is promised: (1 << 3) | 2 = 10 is count 1 with command 2, but the list
            // ends there.
            const std::vector<uint32_t> geometry{(1u << 3) | 2u};
            feature.add_packed_uint32(4, geometry.begin(), geometry.end());
        }
    }
    EXPECT_THROW(decodeVectorTile(QByteArray(data.data(), qsizetype(data.size()))), VectorTileFormatError);
    // No bytes is a valid message without fields, so this must not throw.
    EXPECT_TRUE(decodeVectorTile(QByteArray()).layers.empty());
}

} // namespace
} // namespace nestova
