// The listing map with the markers of many places, as the stays map and the marketplace's map
// panel show them in a 1280 × 900 window (tiles from the tests' small vector map, in memory):
// - regrouping: 1,000 pins grouped again and their markers placed and painted when the zoom
//   moves past the 0.05 step (target: within one frame, 16 ms), at a street zoom where most
//   pins keep a marker of their own and at a district zoom where they merge;
// - panning: 300 frames of 8 px drags with 200 markers on the map, each frame the move plus its
//   paint (target: p99 at most 10 ms).
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <random>
#include <vector>

#include "app/utils/app_instances.h"
#include "app/widgets/listing_cluster_marker.h"
#include "app/widgets/listing_map_view.h"
#include "engine/app_fonts.h"
#include "engine/map/map_view.h"
#include "tests/support/run_sync.h"
#include "tests/support/test_map.h"

namespace {

using namespace nestova;

QList<ListingMapPin> cityPins(int count, double spreadDegrees)
{
    std::mt19937 random(5);
    std::normal_distribution<double> spread(0.0, spreadDegrees);
    std::uniform_int_distribution<int> price(20, 900);
    QList<ListingMapPin> pins;
    for (int i = 0; i < count; ++i) {
        ListingMapPin pin;
        pin.id = QString::number(i);
        pin.label = QStringLiteral("USD %1").arg(price(random));
        pin.title = QStringLiteral("Place %1").arg(i);
        pin.latitude = -17.83 + spread(random);
        pin.longitude = 31.05 + spread(random);
        pins.append(pin);
    }
    return pins;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())))];
}

ListingMapView *shownMap(QWidget &window, const QList<ListingMapPin> &pins)
{
    ListingMapView::Options options;
    options.loader = std::make_shared<test::MemoryMapLoader>();
    options.styleUrl = QUrl(test::MemoryMapLoader::styleUrl());
    options.minHeight = options.maxHeight = 900;
    auto *map = new ListingMapView(options, {}, &window);
    map->resize(1280, 900);
    window.resize(1280, 900);
    window.show();
    QStringList ids;
    for (const ListingMapPin &pin : pins)
        ids << pin.id;
    map->setPins(pins, ids.join(QLatin1Char(';')));
    test::waitUntil([&] { return map->mapView() && map->mapView()->isReady(); });
    map->mapView()->renderVisibleNow();
    QCoreApplication::processEvents();
    return map;
}

void regrouping(double zoom, double spread)
{
    QWidget window;
    ListingMapView *map = shownMap(window, cityPins(1000, spread));
    MapView *view = map->mapView();
    MapCamera camera{{-17.83, 31.05}, zoom, 0};
    view->moveCamera(camera);
    view->renderVisibleNow();
    QCoreApplication::processEvents();
    std::vector<double> frames;
    qsizetype markers = 0;
    for (int i = 0; i < 120; ++i) {
        camera.zoom = zoom + (i % 2 ? 0.0 : 0.1); // past the step each time: every frame regroups
        QElapsedTimer timer;
        timer.start();
        view->moveCamera(camera);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        frames.push_back(double(timer.nsecsElapsed()) / 1e6);
        markers = map->markers().size();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::printf("regroup z%-4.0f 1000 pins -> %4lld markers: p50 %.2f / p99 %.2f / max %.2f ms (target <= 16)\n", zoom,
                (long long)markers, percentile(frames, 50), percentile(frames, 99), *std::max_element(frames.begin(), frames.end()));
}

void panning(int count)
{
    QWidget window;
    // 200 places on a 20 × 10 grid spaced so that none merge at zoom 15: 200 markers, those near
    // the centre in view.
    QList<ListingMapPin> grid;
    for (int i = 0; i < count; ++i) {
        ListingMapPin pin;
        pin.id = QString::number(i);
        pin.label = QStringLiteral("USD %1").arg(100 + i);
        pin.title = QStringLiteral("Place %1").arg(i);
        pin.latitude = -17.83 + (i / 20 - 5) * 0.003;
        pin.longitude = 31.05 + (i % 20 - 10) * 0.0045;
        grid.append(pin);
    }
    ListingMapView *map = shownMap(window, grid);
    MapView *view = map->mapView();
    MapCamera camera{{-17.83, 31.05}, 15, 0};
    view->moveCamera(camera);
    for (double dx : {-200.0, 0.0, 200.0}) {
        view->moveCamera(MapViewport(camera, QSizeF(1280, 900)).panned(QPointF(dx, 0)));
        view->renderVisibleNow();
        view->renderVisibleNow();
        QCoreApplication::processEvents();
    }
    view->moveCamera(camera);
    QCoreApplication::processEvents();
    const int markers = int(map->markers().size());
    std::vector<double> frames;
    for (int i = 0; i < 300; ++i) {
        const double dx = (i % 40 < 20) ? 8.0 : -8.0;
        QElapsedTimer timer;
        timer.start();
        view->moveCamera(view->viewport().panned(QPointF(dx, 0)));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        frames.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("pan    %d markers: frame p50 %.2f / p99 %.2f / max %.2f ms (target p99 <= 10); grouping zoom %.2f\n",
                markers, percentile(frames, 50), percentile(frames, 99), *std::max_element(frames.begin(), frames.end()),
                map->clusterZoom());
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppInstances instances;
    AppFonts::load();
    regrouping(17, 0.05);
    regrouping(13, 0.05);
    panning(200);
    panning(1); // the map alone, for comparison
    return 0;
}
