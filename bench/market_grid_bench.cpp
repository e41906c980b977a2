// The marketplace list with 10,000 items at 1280 × 900, once as the product grid (four columns
// of item cards) and once as service rows (centred, at most 760 px wide): from the items being
// set to the first paint (target 100 ms), then 300 frames of 60 px wheel steps down at 60 Hz,
// each frame the scroll plus its paint (targets: p99 10 ms, none over 16.7 ms). Every product
// and every second service has a photo from a loopback server; the twenty distinct photos are
// fetched once before the clock starts, so the frames take every picture from the app's cache.
// Then the marketplace screen's road from the screen made (the user's tap) to the first cards
// painted, its 10,000 products from a server on a thread of its own that answers at once (target
// 100 ms; median of 5).
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

#include "app/screens/marketplace/market_grid_kind.h"
#include "app/screens/marketplace/marketplace_screen.h"
#include "app/services/utility/remote_content_cache.h"
#include "app/utils/app_instances.h"
#include "app/widgets/card_grid_view.h"
#include "engine/app_fonts.h"
#include "tests/support/api_root.h"
#include "tests/support/fake_backend.h"
#include "app/config/deployment_settings.h"
#include "app/storage/storage_location.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_sync.h"
#include "app/services/business/marketplace_api.h"
#include "bench/support/threaded_server.h"

namespace {

using namespace nestova;

constexpr int kItems = 10'000;
constexpr int kPhotos = 20;
constexpr int kWidth = 1280;

// Draws one test photo as JPEG bytes. The background hue moves 41 degrees per serial, which gives
// the twenty serials twenty different hues: 0, 41, 82 and so on, with 19 wrapping round to 59.
QByteArray photo(int serial)
{
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((serial * 41) % 360, 110, 225));
    QPainter painter(&image);
    painter.setBrush(QColor::fromHsv((serial * 41 + 120) % 360, 140, 190));
    painter.drawEllipse(QPoint(320, 240), 170, 130);
    // The painter has to let go of the image before it is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// Sorts its own copy, so the caller's frames keep their order. The list must not be empty. With
// 300 frames, p50 reads index 150 and p99 index 297, the third slowest; the cap on the index keeps
// p = 100 on the last value.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())))];
}

// Builds item k from k alone, so each run and the server's JSON describe the same products. The
// different divisors mix sold, stale, saved and unrated items among the cards, so many
// combinations are laid out and painted.
MarketItem itemNumber(int k, bool service, const QStringList &addresses)
{
    MarketItem item;
    item.id = QStringLiteral("item-%1").arg(k);
    item.sellerUsername = QStringLiteral("seller%1").arg(k % 97);
    item.title = service ? QStringLiteral("Tutoring and assignment help, session %1 near the library").arg(k)
                         : QStringLiteral("Used textbook %1 with notes, clean copy").arg(k);
    item.category = service ? QStringLiteral("services") : QStringLiteral("stationery");
    item.subcategory = service ? QStringLiteral("tutoring") : QStringLiteral("textbooks");
    item.city = k % 3 ? QStringLiteral("Harare") : QStringLiteral("Gweru");
    item.status = k % 13 == 0 ? QStringLiteral("sold") : QStringLiteral("active");
    // Odd items end in a half: item 0 costs 3, item 1 costs 4.5, and the highest price is 52.5.
    item.price = 3 + k % 50 + (k % 2 ? 0.5 : 0);
    item.pricingType = service ? QStringList{"fixed", "from", "hourly", "quote"}.at(k % 4) : QStringLiteral("fixed");
    item.serviceDelivery = QStringList{"visit", "mobile", "online"}.at(k % 3);
    item.serviceArea = QStringLiteral("Avondale");
    item.stale = k % 7 == 0;
    item.saved = k % 5 == 0;
    item.ratingCount = k % 4;
    item.averageRating = 3.5 + (k % 3) * 0.5;
    // Products all get a photo, services only when k is even. As k % 20 is then even too, the
    // service rows use ten of the twenty photos. The address list must hold kPhotos entries.
    if (!service || k % 2 == 0)
        item.images = QStringList{addresses[k % kPhotos]};
    return item;
}

// Measures one layout in two parts: setting the items up to the first paint, then 300 scroll
// steps. Items, widget and window are prepared before the first clock starts, so their cost stays
// out of the figures.
void run(bool services, const QStringList &addresses, test::FakeBackend &server)
{
    QList<GridItem> items;
    items.reserve(kItems);
    for (int k = 0; k < kItems; ++k)
        items.append(MarketGridKind::item(itemNumber(k, services, addresses), false));

    auto kind = std::make_shared<MarketGridKind>(services, [](const MarketItem &) {}, [](const MarketItem &) {});
    CardGridView grid(kind);
    grid.setBackgroundMeasuring(false);
    grid.setSpacing(services ? 0 : 12);
    // As the marketplace screen sets them for this width.
    const int viewport = kWidth - grid.verticalScrollBar()->sizeHint().width();
    // Half of the width left over beside a service row goes to each side, but never less than 16
    // px. With a 14 px scroll bar the viewport is 1266 px, and a 760 px row gets margins of 253
    // px.
    grid.setSideMargin(services ? std::max(16, (viewport - MarketplaceScreen::kServiceRowMaxWidth) / 2) : 16);
    kind->setHeight(services ? MarketplaceScreen::serviceRowHeight(1.0) : MarketplaceScreen::tileHeight(viewport, 1.0));
    // The 32 adds the two 16 px side margins back, so the column count is worked out from the full
    // viewport width, as the tile height above is.
    grid.setColumnRule([services](int content) { return services ? 1 : MarketplaceScreen::gridColumns(content + 32, 1.0); });
    grid.resize(kWidth, 900);
    grid.show();
    // Lets the empty grid show and settle, so that this work is not counted in the first paint.
    QCoreApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    grid.setItems(items);
    // Delivers the pending repaint here and now. Without it the paint would wait for the event
    // loop and fall outside the measured time.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    const double firstPaint = double(timer.nsecsElapsed()) / 1e6;
    const char *name = services ? "service rows" : "product grid";
    std::printf("%s: first paint %7.1f ms (target <= 100); %d columns, %d cards made\n", name, firstPaint, grid.columns(),
                grid.cardsCreated());

    std::vector<double> frames;
    QEventLoop loop;
    QTimer ticker;
    // A coarse timer may drift by some percent; the precise one keeps the steps close to 16 ms
    // apart.
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(16);
    // Times only the scroll and its paint. Other events run between ticks, outside the frame's
    // clock. The lambda holds references to locals, which stay alive because the loop below runs
    // in this same function.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        QElapsedTimer frame;
        frame.start();
        // The scroll bar stops at its maximum, so 300 steps cover 18,000 px only if the list is
        // that long; the distance printed at the end shows it.
        grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->value() + 60);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        frames.push_back(double(frame.nsecsElapsed()) / 1e6);
        if (frames.size() == 300)
            loop.quit();
    });
    ticker.start();
    loop.exec();
    ticker.stop();
    // 16.7 ms is one frame at 60 Hz.
    const long over = std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 16.7; });
    std::printf("%s: wheel frame p50 %.2f / p99 %.2f / max %.2f ms (targets p99 <= 10, none > 16.7: %ld over)\n", name,
                percentile(frames, 50), percentile(frames, 99), *std::max_element(frames.begin(), frames.end()), over);
    std::printf("%s: scrolled %d px; %d cards made for %d items; %d picture requests while scrolling\n", name,
                grid.verticalScrollBar()->value(), grid.cardsCreated(), kItems, int(server.requests().size()));
}

// The product as the server lists it.
QJsonObject itemJson(int k, const QStringList &addresses)
{
    // Takes its values from itemNumber, so the screen shows the same products as the grid run.
    const MarketItem item = itemNumber(k, false, addresses);
    return QJsonObject{{"id", item.id},
                       {"sellerId", QStringLiteral("s%1").arg(k % 97)},
                       {"sellerUsername", item.sellerUsername},
                       {"title", item.title},
                       {"description", "Clean copy with notes in the margins; collect near the library."},
                       {"condition", "good"},
                       {"category", item.category},
                       {"subcategory", item.subcategory},
                       {"city", item.city},
                       {"status", item.status},
                       {"price", item.price},
                       {"pricingType", item.pricingType},
                       {"stale", item.stale},
                       {"saved", item.saved},
                       {"ratingCount", item.ratingCount},
                       {"averageRating", item.averageRating},
                       {"images", QJsonArray::fromStringList(item.images)}};
}

// Times the whole screen rather than the bare grid. Storage, preferences and the API root are
// replaced before the screen exists, because the screen and its API object are made inside the
// timed run.
void screenMade(const QStringList &addresses)
{
    QJsonArray items;
    for (int k = 0; k < kItems; ++k)
        items.append(itemJson(k, addresses));
    // All 10,000 products come in one reply, and hasMore is false, so the list is complete after
    // it.
    bench::ThreadedServer apart({{"/marketplace", bench::ThreadedServer::json(QJsonObject{{"items", items}, {"hasMore", false}})}});
    QTemporaryDir dir;
    StorageLocation::setOverride(dir.path());
    auto secure = std::make_shared<test::FakeSecureStorage>();
    secure->values.insert(QStringLiteral("accessToken"), QStringLiteral("access-token-0123456789-abcdefghijkl"));
    PluginRegistry::instance().provide<SecureStorage>(secure);
    PluginRegistry::instance().provide<Preferences>(std::make_shared<test::FakePreferences>());
    DeploymentSettings settings = DeploymentSettings::defaults();
    // The API root now points at this server instead of the photo server, so the card pictures
    // depend on the cache that main has filled.
    settings.apiRoot = apart.apiRoot();
    DeploymentSettings::override(settings);
    Navigator navigator;
    navigator.resize(kWidth, 900);
    navigator.show();
    // A plain page lies underneath and is already shown, so the navigator's own first display is
    // not part of the measurement.
    navigator.push(new QWidget);
    QCoreApplication::processEvents();
    const bench::Runs runs = bench::firstPaintFromScreenMade<MarketplaceScreen>(
        navigator, [] { return new MarketplaceScreen(std::make_shared<MarketplaceApi>(), false); },
        [](MarketplaceScreen *s) {
            return !s->isLoading() && s->items().size() == kItems && s->grid()->cardsCreated() > 0;
        });
    std::printf("product grid: screen made %7.1f ms median of 5 (worst %.1f) from the screen made to the first cards"
                " painted, against a server on its own thread (target <= 100)\n",
                runs.median, runs.worst);
}

} // namespace

int main(int argc, char **argv)
{
    // A platform chosen in the environment is kept, so the benchmark can also run on a real
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppInstances instances;
    AppFonts::load();

    test::FakeBackend server;
    // Plain http is fetched only from the deployment's own API origin: the photos' server is that.
    test::useAsApiRoot(server);
    QStringList addresses;
    for (int k = 0; k < kPhotos; ++k) {
        server.on("GET", QStringLiteral("/photos/%1.jpg").arg(k), test::FakeReply::raw(photo(k), "image/jpeg"));
        addresses << server.apiRoot() + QStringLiteral("/photos/%1.jpg").arg(k);
    }
    auto cache = std::make_shared<RemoteContentCache>(QString()); // memory only
    RemoteContentCache::setShared(cache);
    // Waits for each photo in turn, so the cache holds all twenty before anything is timed.
    for (const QString &address : addresses)
        test::runSync(cache->fetch(QUrl(address)));
    // Forgets the twenty warming requests, so that they are not counted as requests made by the
    // grid.
    server.clearRequests();

    run(false, addresses, server);
    run(true, addresses, server);
    // Comes last because it changes the deployment settings and the storage location for the whole
    // process.
    screenMade(addresses);
    RemoteContentCache::resetShared();
    return 0;
}
