// The stays grid with 10,000 stays, as the Stays tab shows them at 1280 × 900: from the items
// being set to the first paint (target 100 ms), then 300 frames of 60 px wheel steps down at
// 60 Hz, each frame the scroll plus its paint (targets: p99 10 ms, none over 16.7 ms). Every stay
// has a photo from a loopback server; the twenty distinct photos are fetched once before the
// clock starts, so that the frames take every picture from the app's cache: the server must see
// no request while the grid scrolls.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "app/screens/accommodation/stay_card_kind.h"
#include "app/services/utility/remote_content_cache.h"
#include "app/utils/app_instances.h"
#include "app/widgets/card_grid_view.h"
#include "engine/app_fonts.h"
#include "tests/support/fake_backend.h"
#include "tests/support/run_sync.h"

namespace {

using namespace nestova;

constexpr int kStays = 10'000;
constexpr int kPhotos = 20;

QByteArray photo(int serial)
{
    QImage image(640, 420, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((serial * 37) % 360, 120, 220));
    QPainter painter(&image);
    painter.setBrush(QColor::fromHsv((serial * 37 + 90) % 360, 140, 200));
    painter.drawEllipse(QPoint(320, 210), 160, 120);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())))];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppInstances instances;
    AppFonts::load();

    test::FakeBackend server;
    QStringList addresses;
    for (int k = 0; k < kPhotos; ++k) {
        server.on("GET", QStringLiteral("/photos/%1.jpg").arg(k), test::FakeReply::raw(photo(k), "image/jpeg"));
        addresses << server.apiRoot() + QStringLiteral("/photos/%1.jpg").arg(k);
    }
    auto cache = std::make_shared<RemoteContentCache>(QString()); // memory only
    RemoteContentCache::setShared(cache);
    for (const QString &address : addresses)
        test::runSync(cache->fetch(QUrl(address)));
    server.clearRequests();

    QList<GridItem> items;
    items.reserve(kStays);
    for (int k = 0; k < kStays; ++k) {
        StayListing listing;
        listing.id = QStringLiteral("stay-%1").arg(k);
        listing.title = QStringLiteral("Room %1 near the main gate, furnished, with Wi-Fi").arg(k);
        listing.city = k % 3 ? QStringLiteral("Harare") : QStringLiteral("Gweru");
        listing.propertyType = QStringLiteral("room_%1").arg(1 + k % 10);
        listing.currency = QStringLiteral("USD");
        listing.monthlyPrice = 60 + k % 200;
        listing.studentsNeeded = k % 4;
        listing.status = k % 11 == 0 ? QStringLiteral("rented") : QStringLiteral("active");
        listing.stale = k % 7 == 0;
        listing.saved = k % 5 == 0;
        listing.images = QStringList{addresses[k % kPhotos]};
        items.append(StayCardKind::item(listing, false, true));
    }

    auto kind = std::make_shared<StayCardKind>([](const StayListing &) {}, [](const StayListing &) {});
    CardGridView grid(kind);
    grid.setBackgroundMeasuring(false);
    grid.setSpacing(16);
    grid.setSideMargin(16);
    grid.setColumnRule([](int width) { return width >= 1000 ? 3 : width >= 650 ? 2 : 1; });
    grid.resize(1280, 900);
    grid.show();
    QCoreApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    grid.setItems(items);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    const double firstPaint = double(timer.nsecsElapsed()) / 1e6;
    std::printf("first paint  %7.1f ms (target <= 100); %d columns, %d cards made\n", firstPaint, grid.columns(),
                grid.cardsCreated());

    // 60 Hz wheel frames of 60 px down; each frame paints at once. Pictures decoded meanwhile
    // arrive between frames.
    std::vector<double> frames;
    QEventLoop loop;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(16);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        QElapsedTimer frame;
        frame.start();
        grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->value() + 60);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        frames.push_back(double(frame.nsecsElapsed()) / 1e6);
        if (frames.size() == 300)
            loop.quit();
    });
    ticker.start();
    loop.exec();
    ticker.stop();
    const long over = std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 16.7; });
    std::printf("wheel        frame p50 %.2f / p99 %.2f / max %.2f ms (targets p99 <= 10, none > 16.7: %ld over)\n",
                percentile(frames, 50), percentile(frames, 99), *std::max_element(frames.begin(), frames.end()), over);
    std::printf("scrolled     %d px; %d cards made for %d stays\n", grid.verticalScrollBar()->value(), grid.cardsCreated(), kStays);
    std::printf("pictures     %d requests to the server while scrolling (all from the cache: %s)\n",
                int(server.requests().size()), server.requests().isEmpty() ? "yes" : "NO");
    RemoteContentCache::resetShared();
    return 0;
}
