// The reels at 1280 × 900. First the full-screen viewer over 1,000 posts: 300 page changes at
// 60 Hz, each frame the change (the artwork of the next and the previous page goes to the image
// cache) plus its paint (target: p99 <= 16.7 ms); the new neighbour page is built after that
// frame, and is timed apart, then with its frame as the work of one tick. Then a user's
// posts grid of 10,000 posts: from the items being set to the first paint (target 100 ms), then
// 300 frames of 60 px wheel steps down at 60 Hz, each frame the scroll plus its paint (targets:
// p99 10 ms, none over 16.7 ms). Every post has a photo from a loopback server; the twenty
// distinct photos are fetched once before the clock starts, so every frame takes its pictures
// from the app's cache. Posts carry no soundtrack here: clips play through the media engine,
// which is timed by the soundtrack benchmark.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "app/config/deployment_settings.h"
#include "app/screens/forum/full_screen_reels_view.h"
#include "app/screens/forum/reel_pager.h"
#include "app/screens/user/user_reel_tiles.h"
#include "app/services/communication/social_api.h"
#include "app/services/utility/remote_content_cache.h"
#include "app/utils/app_instances.h"
#include "app/widgets/card_grid_view.h"
#include "engine/app_fonts.h"
#include "tests/support/fake_backend.h"
#include "tests/support/run_sync.h"

namespace {

using namespace nestova;

constexpr int kViewerPosts = 1'000;
constexpr int kGridPosts = 10'000;
constexpr int kPhotos = 20;
constexpr int kFrames = 300;

QByteArray photo(int serial)
{
    QImage image(720, 960, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((serial * 37) % 360, 120, 220));
    QPainter painter(&image);
    painter.setBrush(QColor::fromHsv((serial * 37 + 90) % 360, 140, 200));
    painter.drawEllipse(QPoint(360, 480), 220, 300);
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

QJsonObject post(int k, const QStringList &addresses)
{
    QJsonObject map{{"id", QStringLiteral("%1-0000-4000-8000-000000000000").arg(k, 8, 10, QLatin1Char('0'))},
                    {"userId", QStringLiteral("user-%1").arg(k % 50)},
                    {"username", QStringLiteral("student_%1").arg(k % 50)},
                    {"caption", QStringLiteral("Evening %1 at the campus lake, after the last lecture of the week.").arg(k)},
                    {"likeCount", k % 40},
                    {"commentCount", k % 7},
                    {"viewCount", k % 3 ? QJsonValue(100 + k) : QJsonValue(QString::number(k * 3))}};
    if (k % 9 != 0)
        map.insert("imageUrl", addresses[k % kPhotos]);
    if (k % 13 == 0) // several photos: the carousel after one frame
        map.insert("imageUrls", QJsonArray{addresses[k % kPhotos], addresses[(k + 1) % kPhotos], addresses[(k + 2) % kPhotos]});
    return map;
}

// Runs `frame` every 16 ms (60 Hz) until it has run kFrames times; returns each frame's time.
// `after` runs once each frame is timed, within the same tick.
std::vector<double> runFrames(const std::function<void(int)> &frame, const std::function<void(int)> &after = {})
{
    std::vector<double> frames;
    QEventLoop loop;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(16);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        QElapsedTimer timer;
        timer.start();
        frame(int(frames.size()));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        frames.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (after)
            after(int(frames.size()) - 1);
        if (int(frames.size()) == kFrames)
            loop.quit();
    });
    ticker.start();
    loop.exec();
    ticker.stop();
    return frames;
}

void report(const char *name, const std::vector<double> &frames, double p99Target)
{
    const long over = std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 16.7; });
    std::printf("%-12s frame p50 %.2f / p99 %.2f / max %.2f ms (targets p99 <= %.1f, none > 16.7: %ld over)\n", name,
                percentile(frames, 50), percentile(frames, 99), *std::max_element(frames.begin(), frames.end()), p99Target,
                over);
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
    server.on("PUT", QStringLiteral("/social/posts/*/view"), test::FakeReply::json(QJsonObject{}));
    DeploymentSettings settings = DeploymentSettings::defaults();
    settings.apiRoot = server.apiRoot();
    DeploymentSettings::override(settings);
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

    // ---- The viewer ----
    {
        QList<PostRef> posts;
        for (int k = 0; k < kViewerPosts; ++k)
            posts.append(PostRecord::make(post(k, addresses)));
        FullScreenReelsView viewer(std::make_shared<SocialApi>(), posts, 0);
        viewer.resize(1280, 900);
        viewer.show();
        QCoreApplication::processEvents();
        std::vector<double> changes, neighbours;
        const std::vector<double> frames = runFrames(
            [&](int n) {
                QElapsedTimer change;
                change.start();
                viewer.pager()->jumpToPage(n + 1);
                changes.push_back(double(change.nsecsElapsed()) / 1e6);
            },
            [&](int n) {
                // The page after the new one is built once the frame is out.
                QElapsedTimer building;
                building.start();
                while (!viewer.pager()->pageWidget(n + 2) && building.elapsed() < 1000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents);
                neighbours.push_back(double(building.nsecsElapsed()) / 1e6);
            });
        report("page change", frames, 16.7);
        std::printf("             of which the change itself p50 %.2f / p99 %.2f ms\n", percentile(changes, 50),
                    percentile(changes, 99));
        std::vector<double> ticks(frames.size());
        for (size_t k = 0; k < frames.size(); ++k)
            ticks[k] = frames[k] + neighbours[k];
        std::printf("             the next neighbour built after the frame p50 %.2f / p99 %.2f ms; frame and neighbour "
                    "together p50 %.2f / p99 %.2f / max %.2f ms\n",
                    percentile(neighbours, 50), percentile(neighbours, 99), percentile(ticks, 50), percentile(ticks, 99),
                    *std::max_element(ticks.begin(), ticks.end()));
        std::printf("viewer       on page %d of %d; %d artwork addresses remembered; %d photo requests while paging\n",
                    viewer.index(), int(viewer.pages().size()), int(viewer.prefetchedUrls().size()),
                    int(server.requestsTo("GET", QStringLiteral("/photos/*")).size()));
    }

    // ---- A user's posts grid ----
    server.clearRequests();
    QList<GridItem> items;
    items.reserve(kGridPosts);
    for (int k = 0; k < kGridPosts; ++k)
        items.append(UserReelTileKind::item(PostRecord::make(post(k, addresses))));
    CardGridView grid(std::make_shared<UserReelTileKind>([](const QString &) {}));
    UserReelTileKind::configure(&grid);
    grid.resize(1280, 900);
    grid.show();
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    grid.setItems(items);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    const double firstPaint = double(timer.nsecsElapsed()) / 1e6;
    std::printf("grid         first paint %.1f ms (target <= 100); %d columns, %d tiles made\n", firstPaint, grid.columns(),
                grid.cardsCreated());
    const std::vector<double> frames =
        runFrames([&](int) { grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->value() + 60); });
    report("grid wheel", frames, 10);
    std::printf("grid         scrolled %d px; %d tiles made for %d posts; %d photo requests while scrolling\n",
                grid.verticalScrollBar()->value(), grid.cardsCreated(), kGridPosts, int(server.requests().size()));
    RemoteContentCache::resetShared();
    return 0;
}
