/*
 * Builds a tiny vector map and hands it out in two ways: as routes of a fake HTTP backend, or
 * straight from memory through a loader coroutine. The style names the tile list and the sprites
 * by absolute address below a root, and the tile list names the tiles. The same tile answers for
 * whatever zoom and position is asked. Its layer names and class values are those the style's
 * filters look for, so tile and style must change together.
 */
#include "tests/support/test_map.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <protozero/pbf_writer.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fake_backend.h"

namespace nestova::test {

namespace {

// Packs a vector tile geometry command: the low three bits hold the id (1 move, 2 line, 7 close)
// and the rest the repeat count. Three line steps are (3 << 3) | 2 = 26.
quint32 command(quint32 id, quint32 count)
{
    return (count << 3) | id;
}

// Maps signed steps to small unsigned numbers, as the geometry encoding requires: 0 gives 0, -1
// gives 1, 1 gives 2, and -64 gives 127.
quint32 zigzag(qint32 v)
{
    return protozero::encode_zigzag32(v);
}

// A closed ring from absolute points.
std::vector<quint32> ring(const std::vector<std::pair<int, int>> &points)
{
    // Points are stored as steps from the previous one, starting at (0, 0), so `points` must not
    // be empty. The square (0,0), (2048,0), (2048,2048), (0,2048) becomes 9, 0, 0, 26, 4096, 0, 0,
    // 4096, 4095, 0, 15.
    std::vector<quint32> out;
    int x = 0;
    int y = 0;
    out.push_back(command(1, 1));
    out.push_back(zigzag(points[0].first - x));
    out.push_back(zigzag(points[0].second - y));
    x = points[0].first;
    y = points[0].second;
    out.push_back(command(2, quint32(points.size() - 1)));
    for (size_t i = 1; i < points.size(); ++i) {
        out.push_back(zigzag(points[i].first - x));
        out.push_back(zigzag(points[i].second - y));
        x = points[i].first;
        y = points[i].second;
    }
    // Closing draws the edge back to the start, so callers don't repeat the first point.
    out.push_back(command(7, 1));
    return out;
}

// Appends to the layer's value table. Features refer to values by position, so the order of these
// calls decides what their tags mean.
void writeValue(protozero::pbf_writer &layer, const std::string &text)
{
    protozero::pbf_writer value(layer, 4);
    value.add_string(1, text);
}

} // namespace

namespace TestMap {

QByteArray tile()
{
    std::string data;
    protozero::pbf_writer tile(data);
    {
        // A nested writer fills in its message's length when it is destroyed, so each inner block
        // must end before its parent is written to again.
        protozero::pbf_writer layer(tile, 3);
        layer.add_uint32(15, 2);
        layer.add_string(1, "water");
        // Clockwise rings in tile coordinates (y down) are outer rings.
        {
            protozero::pbf_writer feature(layer, 2);
            feature.add_uint64(1, 1);
            // Tags are pairs of key index and value index: {0, 0} reads as class = ocean, and {0,
            // 1} in the next feature as class = lake.
            const std::vector<quint32> tags{0, 0};
            feature.add_packed_uint32(2, tags.begin(), tags.end());
            feature.add_enum(3, 3);
            const auto geometry = ring({{0, 0}, {2048, 0}, {2048, 2048}, {0, 2048}});
            feature.add_packed_uint32(4, geometry.begin(), geometry.end());
        }
        {
            // The style's water filter accepts ocean alone, so this lower right quarter keeps the
            // background colour although the tile has a polygon there.
            protozero::pbf_writer feature(layer, 2);
            feature.add_uint64(1, 2);
            const std::vector<quint32> tags{0, 1};
            feature.add_packed_uint32(2, tags.begin(), tags.end());
            feature.add_enum(3, 3);
            const auto geometry = ring({{2048, 2048}, {4096, 2048}, {4096, 4096}, {2048, 4096}});
            feature.add_packed_uint32(4, geometry.begin(), geometry.end());
        }
        layer.add_string(3, "class");
        writeValue(layer, "ocean");
        writeValue(layer, "lake");
        // The extent sets how many units span the tile; with 4096, the squares of 2048 cover a
        // quarter of it each.
        layer.add_uint32(5, 4096);
    }
    {
        protozero::pbf_writer layer(tile, 3);
        layer.add_uint32(15, 2);
        layer.add_string(1, "transportation");
        {
            protozero::pbf_writer feature(layer, 2);
            const std::vector<quint32> tags{0, 0};
            feature.add_packed_uint32(2, tags.begin(), tags.end());
            feature.add_enum(3, 2);
            // kRoadAt is a fraction of the tile's height, measured from the top.
            const int y = int(4096 * kRoadAt);
            // The road starts at x = -64 and runs 4224 units to x = 4160, which is 64 past either
            // edge, so its ends lie outside the tile.
            const std::vector<quint32> geometry{command(1, 1), zigzag(-64), zigzag(y), command(2, 1), zigzag(4096 + 128),
                                                zigzag(0)};
            feature.add_packed_uint32(4, geometry.begin(), geometry.end());
        }
        layer.add_string(3, "class");
        writeValue(layer, "primary");
        layer.add_uint32(5, 4096);
    }
    // The length is passed explicitly because the encoded bytes may contain zeros.
    return QByteArray(data.data(), qsizetype(data.size()));
}

QByteArray style(const QString &root)
{
    // The road's width grows exponentially between its stops, 4 at zoom 5 and 12 at zoom 20: with
    // base 1.2 it is about 5.6 at zoom 12.5, not 8. The labels layer asks for a source layer that
    // tile() does not write, so it finds no features.
    const QJsonObject style{
        {QStringLiteral("version"), 8},
        {QStringLiteral("name"), QStringLiteral("Test liberty")},
        {QStringLiteral("sprite"), root + QStringLiteral("/sprites/test")},
        {QStringLiteral("sources"),
         QJsonObject{{QStringLiteral("openmaptiles"),
                      QJsonObject{{QStringLiteral("type"), QStringLiteral("vector")},
                                  {QStringLiteral("url"), root + QStringLiteral("/tiles.json")}}}}},
        {QStringLiteral("layers"),
         QJsonArray{
             QJsonObject{{QStringLiteral("id"), QStringLiteral("background")},
                         {QStringLiteral("type"), QStringLiteral("background")},
                         {QStringLiteral("paint"), QJsonObject{{QStringLiteral("background-color"), QStringLiteral("#f2efe9")}}}},
             QJsonObject{{QStringLiteral("id"), QStringLiteral("water")},
                         {QStringLiteral("type"), QStringLiteral("fill")},
                         {QStringLiteral("source"), QStringLiteral("openmaptiles")},
                         {QStringLiteral("source-layer"), QStringLiteral("water")},
                         {QStringLiteral("filter"), QJsonArray{QStringLiteral("=="), QStringLiteral("class"), QStringLiteral("ocean")}},
                         {QStringLiteral("paint"), QJsonObject{{QStringLiteral("fill-color"), QStringLiteral("rgb(51, 102, 204)")}}}},
             QJsonObject{{QStringLiteral("id"), QStringLiteral("road")},
                         {QStringLiteral("type"), QStringLiteral("line")},
                         {QStringLiteral("source"), QStringLiteral("openmaptiles")},
                         {QStringLiteral("source-layer"), QStringLiteral("transportation")},
                         {QStringLiteral("filter"),
                          QJsonArray{QStringLiteral("all"),
                                     QJsonArray{QStringLiteral("=="), QStringLiteral("$type"), QStringLiteral("LineString")},
                                     QJsonArray{QStringLiteral("in"), QStringLiteral("class"), QStringLiteral("primary"),
                                                QStringLiteral("secondary")}}},
                         {QStringLiteral("paint"),
                          QJsonObject{{QStringLiteral("line-color"), QStringLiteral("#cc3333")},
                                      {QStringLiteral("line-width"),
                                       QJsonObject{{QStringLiteral("base"), 1.2},
                                                   {QStringLiteral("stops"),
                                                    QJsonArray{QJsonArray{5, 4}, QJsonArray{20, 12}}}}}}}},
             QJsonObject{{QStringLiteral("id"), QStringLiteral("labels")},
                         {QStringLiteral("type"), QStringLiteral("symbol")},
                         {QStringLiteral("source"), QStringLiteral("openmaptiles")},
                         {QStringLiteral("source-layer"), QStringLiteral("place")}},
         }},
    };
    return QJsonDocument(style).toJson(QJsonDocument::Compact);
}

QByteArray tileJson(const QString &root)
{
    // The address template must keep the shape that the route pattern in serve() and the prefix
    // test in fetch() expect.
    const QJsonObject json{
        {QStringLiteral("tilejson"), QStringLiteral("3.0.0")},
        {QStringLiteral("tiles"), QJsonArray{root + QStringLiteral("/tiles/{z}/{x}/{y}.pbf")}},
        {QStringLiteral("minzoom"), 0},
        {QStringLiteral("maxzoom"), kMaxZoom},
    };
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

QByteArray spriteIndex()
{
    // The two 8 by 8 icons lie side by side and fill the 16 by 8 image of spriteSheet() exactly; a
    // change of size or position belongs in both.
    const QJsonObject json{
        {QStringLiteral("dot"), QJsonObject{{QStringLiteral("x"), 0}, {QStringLiteral("y"), 0}, {QStringLiteral("width"), 8},
                                            {QStringLiteral("height"), 8}, {QStringLiteral("pixelRatio"), 1}}},
        {QStringLiteral("square"), QJsonObject{{QStringLiteral("x"), 8}, {QStringLiteral("y"), 0}, {QStringLiteral("width"), 8},
                                               {QStringLiteral("height"), 8}, {QStringLiteral("pixelRatio"), 1}}},
    };
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

QByteArray spriteSheet()
{
    QImage image(16, 8, QImage::Format_ARGB32);
    // A new QImage has undefined pixels until it is filled.
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString styleUrl(const FakeBackend &backend)
{
    return backend.apiRoot() + QStringLiteral("/map/styles/liberty");
}

QString serve(FakeBackend &backend)
{
    // The root carries the backend's own address, so the links inside the style and the tile list
    // lead back to the routes registered here.
    const QString root = backend.apiRoot() + QStringLiteral("/map");
    backend.on("GET", QStringLiteral("/map/styles/liberty"), FakeReply::raw(style(root), "application/json"));
    backend.on("GET", QStringLiteral("/map/tiles.json"), FakeReply::raw(tileJson(root), "application/json"));
    backend.on("GET", QStringLiteral("/map/sprites/test.json"), FakeReply::raw(spriteIndex(), "application/json"));
    backend.on("GET", QStringLiteral("/map/sprites/test.png"), FakeReply::raw(spriteSheet(), "image/png"));
    // Encoded once and captured by value, since the handler runs after this function has returned.
    const QByteArray body = tile();
    backend.onPattern("GET", QRegularExpression(QStringLiteral("^/map/tiles/\\d+/\\d+/\\d+\\.pbf$")),
                      [body](const RecordedRequest &) {
                          return FakeReply::raw(body, "application/vnd.mapbox-vector-tile");
                      });
    return styleUrl(backend);
}

} // namespace TestMap

MemoryMapLoader::MemoryMapLoader()
{
    // Keys are whole addresses as text, built from the same root that the style and tile list
    // contain, so following their links finds an entry here.
    content.insert(styleUrl(), TestMap::style(root()));
    content.insert(root() + QStringLiteral("/tiles.json"), TestMap::tileJson(root()));
    content.insert(root() + QStringLiteral("/sprites/test.json"), TestMap::spriteIndex());
    content.insert(root() + QStringLiteral("/sprites/test.png"), TestMap::spriteSheet());
}

QCoro::Task<QByteArray> MemoryMapLoader::fetch(QUrl url)
{
    if (holdFetches) {
        // The latch is shared between the list and this coroutine, so it stays alive while the
        // fetch resumes even though releaseHeld() drops the list.
        auto held = std::make_shared<Latch>();
        m_held.append(held);
        co_await waitFor(*held);
    }
    // What follows runs after the release, so a change to failTiles or `content` made while the
    // fetch was held still affects its outcome.
    const QString text = url.toString();
    if (text.startsWith(root() + QStringLiteral("/tiles/"))) {
        // Counted before the failure check, so failed tile requests count too, whereas held ones
        // count once released.
        ++tileFetches;
        if (failTiles)
            throw std::runtime_error("tile unavailable");
        co_return TestMap::tile();
    }
    if (!content.contains(text))
        throw std::runtime_error("not found");
    co_return content.value(text);
}

void MemoryMapLoader::releaseHeld()
{
    // The list is emptied before a latch is set: a resumed caller may start another fetch, which
    // then joins the new list and waits for the next release instead of changing the list being
    // walked.
    const QList<std::shared_ptr<Latch>> held = std::exchange(m_held, {});
    for (const auto &latch : held)
        latch->set();
}

} // namespace nestova::test
