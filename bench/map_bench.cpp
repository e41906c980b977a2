// Vector map: decoding and drawing one tile, and one 1280 × 720 frame while dragging over
// tiles that are already drawn.
#include <QApplication>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <protozero/pbf_writer.hpp>
#include <random>
#include <string>

#include "engine/map/map_view.h"
#include "engine/map/tile_renderer.h"

namespace {

using namespace nestova;

// Tile geometry stores signed steps as zigzag numbers, so small negatives stay short: -1 becomes
// 1, 1 becomes 2 and -60 becomes 119.
quint32 zz(qint32 v)
{
    return protozero::encode_zigzag32(v);
}

// A busy city tile: 1500 building outlines, 600 roads of 2–12 points, 40 water bodies.
QByteArray cityTile()
{
    // The fixed seed makes each call build the same tile, so decoding, rendering and dragging are
    // timed on the same data.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coord(0, 4095);
    std::uniform_int_distribution<int> small(-60, 60);
    std::string data;
    protozero::pbf_writer tile(data);
    // Writes one layer of rectangles that share a single class. A nested writer fills in its
    // length when it is destroyed, and its parent must not be written to before that, so the
    // scopes around each feature and value matter.
    auto polygons = [&](const char *name, int count, int size, const char *cls) {
        protozero::pbf_writer layer(tile, 3);
        layer.add_uint32(15, 2);
        layer.add_string(1, name);
        for (int i = 0; i < count; ++i) {
            protozero::pbf_writer feature(layer, 2);
            // A pair of indexes into the layer's key and value lists: key 0 is "class", value 0 is
            // cls. Both lists follow the features, which protobuf allows.
            const std::vector<quint32> tags{0, 0};
            feature.add_packed_uint32(2, tags.begin(), tags.end());
            feature.add_enum(3, 3);
            const int x = coord(random), y = coord(random);
            const int w = 8 + (random() % size), h = 8 + (random() % size);
            // One closed ring, in steps from the previous point. A command keeps its repeat count
            // above three bits of id: move once is 9, line three times is 26, close once is 15.
            // The lines go right by w, down by h and left by w; closing adds the fourth side.
            const std::vector<quint32> g{(1u << 3) | 1u, zz(x), zz(y), (3u << 3) | 2u, zz(w), zz(0), zz(0), zz(h), zz(-w), zz(0), 7u | (1u << 3)};
            feature.add_packed_uint32(4, g.begin(), g.end());
        }
        layer.add_string(3, "class");
        { protozero::pbf_writer v(layer, 4); v.add_string(1, cls); }
        layer.add_uint32(5, 4096);
    };
    polygons("building", 1500, 40, "building");
    polygons("water", 40, 400, "lake");
    {
        protozero::pbf_writer layer(tile, 3);
        layer.add_uint32(15, 2);
        layer.add_string(1, "transportation");
        for (int i = 0; i < 600; ++i) {
            protozero::pbf_writer feature(layer, 2);
            // The value index runs 0, 1, 2, so each class gets 200 roads. It relies on the order
            // in which the three class names are written below.
            const std::vector<quint32> tags{0, quint32(i % 3)};
            feature.add_packed_uint32(2, tags.begin(), tags.end());
            feature.add_enum(3, 2);
            const int points = 2 + int(random() % 11);
            // The first point is the move, so the line command repeats points - 1 times: a road of
            // 2 points has one line step.
            std::vector<quint32> g{(1u << 3) | 1u, zz(coord(random)), zz(coord(random)), (quint32(points - 1) << 3) | 2u};
            for (int p = 1; p < points; ++p) {
                g.push_back(zz(small(random) * 4));
                g.push_back(zz(small(random) * 4));
            }
            feature.add_packed_uint32(4, g.begin(), g.end());
        }
        layer.add_string(3, "class");
        for (const char *c : {"primary", "secondary", "minor"}) {
            protozero::pbf_writer v(layer, 4);
            v.add_string(1, c);
        }
        layer.add_uint32(5, 4096);
    }
    return QByteArray(data.data(), qsizetype(data.size()));
}

// Source-layer names and class values must match what cityTile writes, or the layers find no
// features and less is drawn. Filters and widths appear in both the older and the expression form.
const char *kStyle = R"json({
  "version": 8, "sources": {"v": {"type": "vector", "tiles": ["https://bench.test/{z}/{x}/{y}.pbf"], "maxzoom": 14}},
  "layers": [
    {"id": "bg", "type": "background", "paint": {"background-color": "#f8f4f0"}},
    {"id": "water", "type": "fill", "source": "v", "source-layer": "water", "paint": {"fill-color": "rgb(158,189,255)"}},
    {"id": "building", "type": "fill", "source": "v", "source-layer": "building",
     "paint": {"fill-color": {"stops": [[13, "hsl(35, 8%, 85%)"], [16, "hsl(35, 8%, 80%)"]]}, "fill-outline-color": "#d6d0c8"}},
    {"id": "minor", "type": "line", "source": "v", "source-layer": "transportation", "filter": ["==", "class", "minor"],
     "layout": {"line-cap": "round", "line-join": "round"},
     "paint": {"line-color": "#ffffff", "line-width": {"base": 1.2, "stops": [[13, 1], [20, 10]]}}},
    {"id": "major", "type": "line", "source": "v", "source-layer": "transportation",
     "filter": ["match", ["get", "class"], ["primary", "secondary"], true, false],
     "layout": {"line-join": "round"},
     "paint": {"line-color": ["match", ["get", "class"], "primary", "#fc8", "#fea"],
               "line-width": ["interpolate", ["exponential", 1.2], ["zoom"], 5, 0.5, 20, 18]}}
  ]
})json";

class BenchLoader final : public MapResourceLoader {
public:
    QCoro::Task<QByteArray> fetch(QUrl) override { co_return tile; }
    QByteArray tile = cityTile();
};

std::shared_ptr<const MapStyleBundle> bundle()
{
    auto b = std::make_shared<MapStyleBundle>();
    b->style = parseMapStyle(kStyle, QUrl(QStringLiteral("https://bench.test/style")));
    b->sourceName = QStringLiteral("v");
    // The lookup needs the parsed style and the exact name "v" from kStyle; a missing key gives a
    // default source, not an error.
    b->source = b->style.sources.value(b->sourceName);
    return b;
}

void decodeTile(benchmark::State &state)
{
    const QByteArray bytes = cityTile();
    for (auto _ : state)
        benchmark::DoNotOptimize(decodeVectorTile(bytes));
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(decodeTile)->Unit(benchmark::kMillisecond);

void renderTile(benchmark::State &state)
{
    const auto style = bundle();
    // Decoded once outside the loop, so only drawing is timed.
    const VectorTile tile = decodeVectorTile(cityTile());
    for (auto _ : state)
        benchmark::DoNotOptimize(renderVectorTile(*style, &tile, 15, QRectF(0, 0, 0.5, 0.5)));
}
BENCHMARK(renderTile)->Unit(benchmark::kMillisecond);

void dragFrame(benchmark::State &state)
{
    MapView view(bundle(), std::make_shared<BenchLoader>(), MapCamera{{-17.8252, 31.0335}, 15.4, 0});
    view.resize(1280, 720);
    QImage frame(1280, 720, QImage::Format_ARGB32_Premultiplied);
    // Warm every tile that the drag passes over (the loader answers at once).
    const MapCamera start = view.camera();
    // Both offsets count from start, and 130 px reaches past the 120 px that the timed drag
    // covers.
    for (double dx : {0.0, 130.0}) {
        view.moveCamera(MapViewport(start, QSizeF(1280, 720)).panned(QPointF(dx, 0)));
        view.renderVisibleNow();
        view.renderVisibleNow();
        QCoreApplication::processEvents();
    }
    view.moveCamera(start);
    const int warmed = view.renderedTileCount();
    int step = 0;
    for (auto _ : state) {
        // Back and forth over 120 px: every frame moves, no tile is new.
        const double dx = (step++ % 24 < 12 ? 10.0 : -10.0);
        // Steps 0 to 11 move the view from 0 to 120 px, steps 12 to 23 bring it back to 0, and the
        // cycle repeats.
        view.moveCamera(view.viewport().panned(QPointF(dx, 0)));
        QPainter painter(&frame);
        view.render(&painter);
    }
    view.moveCamera(start);
    // Zero shows that the timed frames only reused warmed tiles; a higher number means that tile
    // drawing is mixed into the frame time.
    state.counters["tilesDrawnWhileDragging"] = view.renderedTileCount() - warmed;
}
BENCHMARK(dragFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
