// The reels grid of the search page with 10,000 reels in one page, in a 1280 x 900 window (six
// columns); half the reels carry a picture served by the fake backend, half only a caption:
// - first paint: the screen made, to its first cells painted (target 100 ms), median of 5, with
//   the page answered at once by the tests' fake backend (its writing on the UI thread included);
// - wheel scrolling: 300 frames at 60 Hz, each 60 px further down with its paint (targets: p99
//   10 ms, none over 16.7 ms).
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/config/deployment_settings.h"
#include "app/screens/user/user_search_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/communication/social_api.h"
#include "app/storage/storage_location.h"
#include "app/utils/app_instances.h"
#include "app/widgets/card_grid_view.h"
#include "engine/app_fonts.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "bench/support/screen_bench.h"
#include "tests/support/fake_backend.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_sync.h"

namespace {

using namespace nestova;
using namespace nestova::test;

constexpr int kReels = 10'000;

} // namespace

int main(int argc, char **argv)
{
    bench::offscreenUnlessChosen();
    QApplication app(argc, argv);
    bench::SignedInWorld world;
    FakeBackend &backend = world.backend;
    QImage picture(480, 700, QImage::Format_RGB32);
    picture.fill(QColor(90, 120, 160));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG", 80);
    backend.on("GET", "/pictures/*", FakeReply::raw(jpeg, "image/jpeg"));
    QJsonArray posts;
    for (int k = 0; k < kReels; ++k) {
        QJsonObject post{{"id", QStringLiteral("p%1").arg(k)},
                         {"caption", QStringLiteral("Reel number %1 from the campus explorer").arg(k)},
                         {"username", QStringLiteral("author_%1").arg(k % 300)},
                         {"viewCount", k * 37},
                         {"isVerified", k % 50 == 0}};
        if (k % 2 == 0)
            post.insert("imageUrls", QJsonArray{backend.apiRoot() + QStringLiteral("/pictures/%1.jpg").arg(k % 40)});
        posts.append(post);
    }
    backend.on("GET", "/social/posts", FakeReply::json(QJsonObject{{"posts", posts}, {"nextCursor", QJsonValue::Null}}));
    auto api = std::make_shared<SocialApi>(std::make_shared<AccommodationApi>());

    Navigator navigator;
    navigator.resize(1280, 900);
    navigator.show();
    navigator.push(new QWidget);
    QCoreApplication::processEvents();

    std::vector<double> runs;
    UserSearchScreen *screen = nullptr;
    for (int k = 0; k < 5; ++k) {
        if (screen) {
            navigator.pop();
            QCoreApplication::processEvents();
        }
        QElapsedTimer road;
        road.start();
        screen = new UserSearchScreen(api);
        navigator.push(screen, QStringLiteral("Bench"));
        waitUntil([&] { return !screen->reelsLoading() && screen->grid()->liveCard(QStringLiteral("p0")) != nullptr; }, std::chrono::seconds(60));
        bench::paintNow();
        runs.push_back(bench::ms(road));
    }
    std::printf("reels grid first paint %.1f ms (median of 5, worst %.1f) from the screen made to its cells painted, "
                "10,000 reels in one page from the in-process fake backend, %d columns (target <= 100)\n",
                bench::percentile(runs, 50), *std::max_element(runs.begin(), runs.end()), screen->grid()->columns());

    const std::vector<double> frames = bench::wheelFrames(screen->grid()->verticalScrollBar());
    bench::printWheelFrames("reels grid", frames);
    navigator.pop();
    QCoreApplication::processEvents();
    return 0;
}
