// The followers list with 10,000 accounts in one page, in a 1280 x 900 window:
// - first paint: the screen made, to its first rows painted (target 100 ms), median of 5, with
//   the page answered at once by the tests' fake backend (its writing on the UI thread included);
// - wheel scrolling: 300 frames at 60 Hz, each 60 px further down with its paint (targets: p99
//   10 ms, none over 16.7 ms).
#include <QApplication>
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
#include "app/screens/user/user_connections_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/communication/social_api.h"
#include "app/storage/storage_location.h"
#include "app/utils/app_instances.h"
#include "app/widgets/timeline_view.h"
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

constexpr int kAccounts = 10'000;

} // namespace

int main(int argc, char **argv)
{
    bench::offscreenUnlessChosen();
    QApplication app(argc, argv);
    bench::SignedInWorld world;
    FakeBackend &backend = world.backend;
    backend.on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "u1"}}}}));
    QJsonArray users;
    for (int k = 0; k < kAccounts; ++k)
        users.append(QJsonObject{{"id", QStringLiteral("f%1").arg(k)},
                                 {"username", QStringLiteral("follower_%1").arg(k)},
                                 {"displayName", QStringLiteral("Follower number %1").arg(k)},
                                 {"photoUrl", QJsonValue::Null},
                                 {"isVerified", k % 50 == 0}});
    backend.on("GET", "/social/users/*/connections", FakeReply::json(QJsonObject{{"users", users}, {"nextCursor", QJsonValue::Null}}));
    auto api = std::make_shared<SocialApi>(std::make_shared<AccommodationApi>());

    Navigator navigator;
    navigator.resize(1280, 900);
    navigator.show();
    navigator.push(new QWidget);
    QCoreApplication::processEvents();

    std::vector<double> runs;
    UserConnectionsScreen *screen = nullptr;
    for (int k = 0; k < 5; ++k) {
        if (screen) {
            navigator.pop();
            QCoreApplication::processEvents();
        }
        QElapsedTimer road;
        road.start();
        screen = new UserConnectionsScreen(api, QStringLiteral("u9"), QStringLiteral("followers"));
        navigator.push(screen, QStringLiteral("Bench"));
        waitUntil([&] { return !screen->loading() && screen->list()->isLive(QStringLiteral("f0")); }, std::chrono::seconds(60));
        bench::paintNow();
        runs.push_back(bench::ms(road));
    }
    std::printf("connections first paint %.1f ms (median of 5, worst %.1f) from the screen made to its rows painted, "
                "10,000 accounts in one page from the in-process fake backend (target <= 100)\n",
                bench::percentile(runs, 50), *std::max_element(runs.begin(), runs.end()));

    const std::vector<double> frames = bench::wheelFrames(screen->list()->verticalScrollBar());
    bench::printWheelFrames("connections", frames);
    navigator.pop();
    QCoreApplication::processEvents();
    return 0;
}
