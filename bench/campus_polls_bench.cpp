// The campus polls list with 10,000 polls against the tests' fake backend, in a 1280 x 900 window:
// - first paint: the server's reply released to the window's first repaint showing the first
//   card (target 100 ms), the subscriptions fetch that every first page makes included; the
//   whole road from the screen made is printed beside it, and the time until all polls are
//   listed (those merged after that paint);
// - 300 frames of 60 px wheel steps at 60 Hz, each the scroll plus its paint (targets: p99 10 ms,
//   none over 16.7 ms).
// - the road from the screen made (the user's tap) to the first polls painted, against a server on a
//   thread of its own that answers at once (target 100 ms; median of 5).
// The server pages the polls; here one reply holds all 10,000, so that the list is as long as a
// user who paged through them all would have it.
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/config/deployment_settings.h"
#include "app/screens/connect/campus_activity_rows.h"
#include "app/screens/connect/campus_activity_screen.h"
#include "app/storage/storage_location.h"
#include "app/utils/app_instances.h"
#include "app/widgets/timeline_view.h"
#include "bench/support/screen_bench.h"
#include "engine/app_fonts.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "tests/support/fake_backend.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_sync.h"
#include "bench/support/threaded_server.h"

namespace {

using namespace nestova;
using namespace nestova::test;

constexpr int kPolls = 10'000;

const char *const kPollDescriptions[] = {
    "The council takes the result to the library committee.",
    "Pick the departure from the city stop that suits your first lecture best. The shuttle office will publish the "
    "new timetable once the vote closes, and the old one stays until then.",
    "",
    "Only students of this campus can vote on the theme of the spring hackathon.",
};

QJsonObject pollsReply()
{
    const char *statuses[] = {"open", "open", "closed", "cancelled", "completed"};
    const char *campuses[] = {"all", "uz", "hit", "nust"};
    QJsonArray items;
    for (int k = 0; k < kPolls; ++k) {
        items.append(QJsonObject{
            {"id", QStringLiteral("00000000-0000-4000-8000-%1").arg(k, 12, 10, QLatin1Char('0'))},
            {"kind", "poll"},
            {"title", QStringLiteral("Poll number %1: should the main library stay open until midnight during the exam weeks")
                          .arg(k)},
            {"description", QString::fromLatin1(kPollDescriptions[k % std::size(kPollDescriptions)])},
            {"status", QLatin1String(statuses[k % 5])},
            {"endsAt", k % 3 ? "2031-01-06T13:05:00.000Z" : "2024-01-06T13:05:00Z"},
            {"institutionId", QLatin1String(campuses[k % 4])},
            {"restrictToCampus", k % 6 == 0},
            {"totalVotes", k % 50},
            {"choices", QJsonArray{QJsonObject{{"index", 1}, {"label", "Yes"}, {"votes", k % 50}}}},
            {"userId", QStringLiteral("u%1").arg(k % 7)},
            {"username", QStringLiteral("member%1").arg(k % 97)}});
    }
    return QJsonObject{{"items", items}, {"hasMore", false}};
}

} // namespace

int main(int argc, char **argv)
{
    bench::offscreenUnlessChosen();
    QApplication app(argc, argv);
    bench::SignedInWorld world;
    FakeBackend &backend = world.backend;
    backend.on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "u1"}}}}));
    backend.on("GET", "/campus-activities", FakeReply::json(pollsReply()).held());
    backend.on("GET", "/campus-activities/subscriptions",
               FakeReply::json(QJsonObject{{"items", QJsonArray{QJsonObject{{"institutionId", "uz"}, {"kind", "poll"}}}}}));

    Navigator navigator;
    navigator.resize(1280, 900);
    navigator.show();
    navigator.push(new QWidget);
    QCoreApplication::processEvents();

    QElapsedTimer road;
    road.start();
    auto *screen = new CampusActivityScreen(std::make_shared<SocialApi>(), QStringLiteral("poll"));
    test::Pending<QVariant> pushed(navigator.push(screen, QStringLiteral("CampusActivityScreen")));
    waitUntil([&] { return backend.heldCount() == 1; }, std::chrono::seconds(60));
    // The first paint ends with the window's first repaint that shows the first poll; polls the
    // screen merges after that paint join the list after it.
    const QString firstRow = QStringLiteral("poll:00000000-0000-4000-8000-000000000000");
    double firstPaint = -1;
    double fromScreen = -1;
    QElapsedTimer first;
    bench::FirstPaintWatch watch([&] { return !screen->isLoading() && screen->list()->isLive(firstRow); },
                                 [&] {
                                     firstPaint = bench::ms(first);
                                     fromScreen = bench::ms(road);
                                 });
    navigator.window()->installEventFilter(&watch);
    first.start();
    backend.releaseAll();
    waitUntil([&] { return firstPaint >= 0; }, std::chrono::seconds(60));
    navigator.window()->removeEventFilter(&watch);
    waitUntil([&] { return screen->items().size() == kPolls && !screen->rowSource()->isHanding(); }, std::chrono::seconds(60));
    std::printf("polls first paint %7.1f ms from the reply released to the first polls painted (target <= 100);"
                " %.1f ms from the screen made; all %d polls listed after %.1f ms\n",
                firstPaint, fromScreen, int(screen->items().size()), bench::ms(first));
    test::letRealTimePass(std::chrono::milliseconds(300));

    const std::vector<double> frames = bench::wheelFrames(screen->list()->verticalScrollBar());
    bench::printWheelFrames("polls", frames);
    std::printf("polls row widgets made: %d\n", screen->list()->rowWidgetsCreated());
    navigator.pop();
    QCoreApplication::processEvents();

    {
        bench::ThreadedServer apart(
            {{"/auth/me", bench::ThreadedServer::json(QJsonObject{{"user", QJsonObject{{"id", "u1"}}}})},
             {"/campus-activities", bench::ThreadedServer::json(pollsReply())},
             {"/campus-activities/subscriptions",
              bench::ThreadedServer::json(
                  QJsonObject{{"items", QJsonArray{QJsonObject{{"institutionId", "uz"}, {"kind", "poll"}}}}})}});
        DeploymentSettings apartSettings = DeploymentSettings::current();
        const DeploymentSettings before = apartSettings;
        apartSettings.apiRoot = apart.apiRoot();
        DeploymentSettings::override(apartSettings);
        const bench::Runs runs = bench::firstPaintFromScreenMade<CampusActivityScreen>(
            navigator, [] { return new CampusActivityScreen(std::make_shared<SocialApi>(), QStringLiteral("poll")); },
            [&](CampusActivityScreen *s) { return !s->isLoading() && s->list()->isLive(firstRow); });
        std::printf("polls screen made %7.1f ms median of 5 (worst %.1f) from the screen made to the first polls"
                    " painted, against a server on its own thread (target <= 100)\n",
                    runs.median, runs.worst);
        DeploymentSettings::override(before);
    }
    return 0;
}
