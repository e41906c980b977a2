/*
 * Checks how a map style is read, from single colours and expressions up to a complete bundle with
 * its tile source and sprites. Most tests are tables: JSON text is parsed into an expression,
 * which is then evaluated in a context holding a zoom and, for filters and data-driven values, a
 * tile layer and one of its features. The later tests parse a whole style document, fill in its
 * source from a tile description, and load everything through an in-memory loader.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include "engine/map/map_style.h"
#include "engine/map/map_style_reader.h"
#include "engine/map/vector_tile.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/support/test_map.h"

namespace nestova {
namespace {

// QJsonDocument has long taken only an array or an object at the top level, so a bare value such
// as 3.5 is parsed as [3.5] and taken out again. Malformed text gives an undefined value, not an
// error.
QJsonValue json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

// Eight hex digits are read with alpha last, so #11223344 has alpha 0x44, whereas QColor's own
// text form puts alpha first. Three digits are doubled: #abc is #aabbcc.
TEST(MapStyleTest, ReadsColours)
{
    struct Case {
        const char *text;
        QColor colour;
    };
    const Case cases[] = {
        {"#f2efe9", QColor(0xf2, 0xef, 0xe9)},
        {"#abc", QColor(0xaa, 0xbb, 0xcc)},
        {"#11223344", QColor(0x11, 0x22, 0x33, 0x44)},
        {"rgb(51, 102, 204)", QColor(51, 102, 204)},
        {"rgba(255, 0, 0, 0.5)", QColor(255, 0, 0, 128)},
        {"hsl(0, 100%, 50%)", QColor(255, 0, 0)},
        {"hsla(120, 100%, 25%, 1)", QColor(0, 128, 0)},
        {"white", QColor(255, 255, 255)},
        {"transparent", QColor(0, 0, 0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QColor parsed = parseStyleColor(QString::fromLatin1(c.text));
        // An invalid QColor still returns channel values, so validity is settled before they are
        // compared.
        ASSERT_TRUE(parsed.isValid());
        // A difference of 1 is allowed because some channels fall between two whole numbers: alpha
        // 0.5 is 127.5 of 255, which may become 127 or 128.
        EXPECT_NEAR(parsed.red(), c.colour.red(), 1);
        EXPECT_NEAR(parsed.green(), c.colour.green(), 1);
        EXPECT_NEAR(parsed.blue(), c.colour.blue(), 1);
        EXPECT_NEAR(parsed.alpha(), c.colour.alpha(), 1);
    }
    for (const char *bad : {"#12", "rgb(1,2)", "nonsense", "#gggggg"})
        EXPECT_FALSE(parseStyleColor(QString::fromLatin1(bad)).isValid()) << bad;
}

// Zooms before the first stop and past the last one take the end values, so nothing is
// extrapolated. Between stops the value is interpolated: at zoom 13 with stops 10 to 2 and 16 to
// 8, it is 2 + 3/6 · 6 = 5. A step changes exactly at its stop: 7.9 still gives 1, and 8 gives 2.
TEST(MapStyleTest, ZoomFunctionsAndExpressionsFollowTheZoom)
{
    using K = StyleExpression::Kind;
    struct Case {
        const char *value;
        double zoom;
        double expected;
    };
    const Case cases[] = {
        {R"({"stops": [[10, 2], [16, 8]]})", 5, 2},
        {R"({"stops": [[10, 2], [16, 8]]})", 13, 5},
        {R"({"stops": [[10, 2], [16, 8]]})", 20, 8},
        {R"({"base": 2, "stops": [[10, 0], [12, 3]]})", 11, 1},   // (2^1 − 1) / (2^2 − 1) · 3
        {R"(["interpolate", ["linear"], ["zoom"], 0, 0, 10, 100])", 2.5, 25},
        {R"(["interpolate", ["exponential", 2], ["zoom"], 10, 0, 12, 3])", 11, 1},
        {R"(["step", ["zoom"], 1, 8, 2, 12, 3])", 7.9, 1},
        {R"(["step", ["zoom"], 1, 8, 2, 12, 3])", 8, 2},
        {R"(["step", ["zoom"], 1, 8, 2, 12, 3])", 15, 3},
        {R"({"type": "interval", "stops": [[5, 1], [9, 4]]})", 8, 1},
        {"3.5", 10, 3.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " @" << c.zoom);
        const auto e = StyleExpression::parse(json(c.value), K::Number);
        // The second argument is the fallback. No row expects -1, so an expression that fails to
        // evaluate cannot pass by accident.
        EXPECT_NEAR(e->number(StyleContext{c.zoom}, -1), c.expected, 1e-9);
    }
    const auto colour = StyleExpression::parse(json(R"({"stops": [[10, "#000000"], [12, "#ffffff"]]})"), K::Color);
    // Halfway from 0 to 255 is 127.5, which rounds up to 128, or 0x80, in each channel.
    EXPECT_EQ(colour->color(StyleContext{11}, Qt::red).name(), QStringLiteral("#808080"));
}

// Covers the older form, where a bare key such as "class" names a property, and the expression
// form, where ["get", "class"] reads it. A row lists the expected result for the ocean, the lake
// and the road in that order.
TEST(MapStyleTest, FiltersInBothFormsChooseFeatures)
{
    // The contexts below hold pointers into this tile, so it has to outlive them.
    const VectorTile tile = decodeVectorTile(test::TestMap::tile());
    const VectorTileLayer &water = *tile.layer(QStringLiteral("water"));
    const VectorTileLayer &roads = *tile.layer(QStringLiteral("transportation"));
    const StyleContext ocean{14, &water, &water.features[0]};
    const StyleContext lake{14, &water, &water.features[1]};
    const StyleContext road{14, &roads, &roads.features[0]};
    struct Case {
        const char *filter;
        bool ocean, lake, road;
    };
    // A missing property is not an error: none of the three features has a name, so "!has" is true
    // for all of them. The "$id" row is true for the ocean alone, which makes it the only row that
    // tells the features apart by id.
    const Case cases[] = {
        {R"(["==", "class", "ocean"])", true, false, false},
        {R"(["!=", "class", "ocean"])", false, true, true},
        {R"(["in", "class", "lake", "primary"])", false, true, true},
        {R"(["!in", "class", "lake", "primary"])", true, false, false},
        {R"(["has", "class"])", true, true, true},
        {R"(["!has", "name"])", true, true, true},
        {R"(["==", "$type", "Polygon"])", true, true, false},
        {R"(["all", ["==", "$type", "Polygon"], ["!=", "class", "lake"]])", true, false, false},
        {R"(["any", ["==", "class", "lake"], ["==", "class", "primary"]])", false, true, true},
        {R"(["none", ["==", "class", "lake"]])", true, false, true},
        {R"(["==", ["get", "class"], "ocean"])", true, false, false},
        {R"(["match", ["get", "class"], ["lake", "primary"], true, false])", false, true, true},
        {R"(["==", ["geometry-type"], "LineString"])", false, false, true},
        {R"(["!", ["has", "class"]])", false, false, false},
        {R"(["in", ["get", "class"], ["literal", ["ocean", "lake"]]])", true, true, false},
        {R"(["<=", "$id", 1])", true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter);
        // Parsed once and evaluated for three features, so a result must depend on the context
        // alone and not on an earlier evaluation.
        const auto filter = StyleExpression::parseFilter(json(c.filter));
        EXPECT_EQ(filter->isTrue(ocean), c.ocean);
        EXPECT_EQ(filter->isTrue(lake), c.lake);
        EXPECT_EQ(filter->isTrue(road), c.road);
    }
}

// The same expression gives different results for two features of one layer at one zoom, so the
// differences come from the feature's properties.
TEST(MapStyleTest, DataDrivenValues)
{
    using K = StyleExpression::Kind;
    const VectorTile tile = decodeVectorTile(test::TestMap::tile());
    const VectorTileLayer &water = *tile.layer(QStringLiteral("water"));
    const StyleContext ocean{14, &water, &water.features[0]};
    const StyleContext lake{14, &water, &water.features[1]};
    // After the input come pairs of label and output, and the single last value is for everything
    // else: ocean gives blue, while lake matches no label and gives green.
    const auto match = StyleExpression::parse(json(R"(["match", ["get", "class"], "ocean", "#0000ff", "#00ff00"])"), K::Color);
    EXPECT_EQ(match->color(ocean, Qt::red), QColor(0, 0, 255));
    EXPECT_EQ(match->color(lake, Qt::red), QColor(0, 255, 0));
    // The result depends on a property, so it must not be worked out once and reused for a whole
    // layer.
    EXPECT_FALSE(match->isFeatureConstant());
    const auto cased = StyleExpression::parse(json(R"(["case", ["==", ["get", "class"], "lake"], 3, 1])"), K::Number);
    EXPECT_EQ(cased->number(ocean, 0), 1);
    EXPECT_EQ(cased->number(lake, 0), 3);
    const auto coalesce = StyleExpression::parse(json(R"(["coalesce", ["get", "name"], ["get", "class"]])"), K::Any);
    // The lake has no name, so the first operand gives nothing and the second supplies "lake".
    EXPECT_EQ(coalesce->evaluate(lake).toString(), QStringLiteral("lake"));
    const auto categorical =
        StyleExpression::parse(json(R"({"property": "class", "type": "categorical", "stops": [["ocean", 5]], "default": 7})"), K::Number);
    EXPECT_EQ(categorical->number(ocean, 0), 5);
    // Here 7 is the function's own default and 0 is the caller's fallback; the style's default
    // goes first.
    EXPECT_EQ(categorical->number(lake, 0), 7);
    // An expression the drawing does not know evaluates to nothing and falls back.
    const auto unknown = StyleExpression::parse(json(R"(["format", "x"])"), K::Color);
    EXPECT_EQ(unknown->color(ocean, Qt::red), QColor(Qt::red));
}

TEST(MapStyleTest, ReadsTheStyleAndItsTileSource)
{
    const QUrl base(QStringLiteral("https://maps.test/styles/liberty"));
    const MapStyle style = parseMapStyle(test::TestMap::style(QStringLiteral("https://maps.test")), base);
    EXPECT_EQ(style.name, QStringLiteral("Test liberty"));
    // An ASSERT, because the lines below index into the layers and would read past the end of a
    // shorter list.
    ASSERT_EQ(style.layers.size(), 4u);
    EXPECT_EQ(style.layers[0].type, StyleLayer::Type::Background);
    EXPECT_EQ(style.layers[1].type, StyleLayer::Type::Fill);
    EXPECT_EQ(style.layers[2].type, StyleLayer::Type::Line);
    // A layer type outside the ones named above is kept as Other, not dropped, so the list still
    // has four entries.
    EXPECT_EQ(style.layers[3].type, StyleLayer::Type::Other);
    EXPECT_EQ(style.vectorSourceName(), QStringLiteral("openmaptiles"));
    EXPECT_EQ(style.sources.value(QStringLiteral("openmaptiles")).url, QUrl(QStringLiteral("https://maps.test/tiles.json")));
    EXPECT_EQ(style.sprite, QUrl(QStringLiteral("https://maps.test/sprites/test")));

    // A copy, because applyTileJson writes the tile addresses and the zoom limit into the source
    // it is given, and the style itself is const.
    StyleSource source = style.sources.value(QStringLiteral("openmaptiles"));
    applyTileJson(source, test::TestMap::tileJson(QStringLiteral("https://maps.test")), source.url);
    EXPECT_EQ(source.tiles, QStringList{QStringLiteral("https://maps.test/tiles/{z}/{x}/{y}.pbf")});
    EXPECT_EQ(source.maxZoom, 14);

    // Three ways to fail: text that is not JSON, a style with a version and nothing else, and a
    // tile description with an empty list of tiles.
    EXPECT_THROW(parseMapStyle("not json", base), MapStyleError);
    EXPECT_THROW(parseMapStyle(R"({"version": 8})", base), MapStyleError);
    EXPECT_THROW(applyTileJson(source, R"({"tiles": []})", base), MapStyleError);
}

// Reads the same style three times from one loader, taking away a resource before the second and
// third read.
TEST(MapStyleReaderTest, ReadsStyleTileSourceAndSprites)
{
    auto loader = std::make_shared<test::MemoryMapLoader>();
    const auto bundle = test::runSync(readMapStyle(loader, QUrl(test::MemoryMapLoader::styleUrl())));
    EXPECT_EQ(bundle->sourceName, QStringLiteral("openmaptiles"));
    EXPECT_EQ(bundle->source.tiles.size(), 1);
    QStringList names = bundle->sprites.names();
    // Sorted first, so the test does not depend on the order in which the names come back.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("dot"), QStringLiteral("square")}));
    EXPECT_EQ(bundle->sprites.image(QStringLiteral("dot")).size(), QSize(8, 8));
    // An unknown name gives a null image, which callers can test for, and does not throw.
    EXPECT_TRUE(bundle->sprites.image(QStringLiteral("none")).isNull());

    // Sprites are extras; the tile description is not.
    loader->content.remove(test::MemoryMapLoader::root() + QStringLiteral("/sprites/test.png"));
    EXPECT_TRUE(test::runSync(readMapStyle(loader, QUrl(test::MemoryMapLoader::styleUrl())))->sprites.isEmpty());
    loader->content.remove(test::MemoryMapLoader::root() + QStringLiteral("/tiles.json"));
    EXPECT_THROW(test::runSync(readMapStyle(loader, QUrl(test::MemoryMapLoader::styleUrl()))), std::runtime_error);
}

} // namespace
} // namespace nestova
