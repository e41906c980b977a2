// Map pin clustering: 1,000 and 5,000 listings over one city at the zooms a listing map shows
// (10: the whole city, 14: a district, 18: a street), on the map views' 256 px tiles. Target: at
// most 16 ms (one frame) for 1,000 pins.
#include <benchmark/benchmark.h>
#include <random>

#include "app/utils/listing_map_clusters.h"

namespace {

using namespace nestova;

// Listings scattered over about 20 km around a city centre, denser towards the middle, with
// price and store-name labels.
QList<ListingMapPin> cityPins(int count)
{
    std::mt19937 random(11);
    std::normal_distribution<double> spread(0.0, 0.05);
    std::uniform_int_distribution<int> price(20, 900);
    QList<ListingMapPin> pins;
    pins.reserve(count);
    for (int i = 0; i < count; ++i) {
        ListingMapPin pin;
        pin.id = QString::number(i);
        pin.label = i % 5 == 0 ? QStringLiteral("Corner Store %1").arg(i) : QStringLiteral("$%1").arg(price(random));
        pin.title = QStringLiteral("Listing %1").arg(i);
        pin.latitude = -17.83 + spread(random);
        pin.longitude = 31.05 + spread(random);
        pins.append(pin);
    }
    return pins;
}

void BM_ClusterListingPins(benchmark::State &state)
{
    const QList<ListingMapPin> pins = cityPins(int(state.range(0)));
    const double zoom = double(state.range(1));
    qsizetype clusters = 0;
    for (auto _ : state) {
        const QList<ListingMapCluster> result = clusterListingPins(pins, zoom, 256);
        clusters = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["clusters"] = double(clusters);
}

BENCHMARK(BM_ClusterListingPins)
    ->ArgNames({"pins", "zoom"})
    ->ArgsProduct({{1000, 5000}, {10, 14, 18}})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
