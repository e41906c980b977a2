// The Home feed with 3,000 posts on the shared long list (captions of several lengths, a photo on
// most), in a 1280 x 900 window, against the tests' fake backend:
// - first paint: from the first page's reply leaving the server (all 3,000 posts in it) to the
//   first cards painted, parsing and the merge included (target 100 ms);
// - 300 frames of 60 px wheel steps at 60 Hz, each the scroll plus its paint (targets: p99 10 ms,
//   none over 16.7 ms).
// - the road from the screen made (the user's tap) to the first cards painted, against a server on
//   a thread of its own that answers at once (target 100 ms; median of 5).
// Photo addresses are refused without a request (plain http to a non-loopback host), so the bench
// measures the feed and not a network.
#include <QApplication>
#include <QJsonArray>

#include "app/screens/home/campus_home_screen.h"
#include "app/services/communication/social_api.h"
#include "app/widgets/timeline_view.h"
#include "bench/support/screen_bench.h"
#include "engine/navigator.h"
#include "tests/support/run_sync.h"
#include "bench/support/threaded_server.h"

namespace {

using namespace nestova;
using namespace nestova::bench;

constexpr int kPosts = 3'000;

const char *const kCaptions[] = {
    "Golden hour on the library steps.",
    "",
    "Exam week survival kit: two coffees, one highlighter that still works and a playlist nobody else "
    "is allowed to hear. Good luck everyone, see you on the other side of Friday.",
    "Society fair tomorrow in the main hall!",
};

QJsonObject post(int k)
{
    QJsonObject item{{"id", QStringLiteral("post-%1").arg(k)},
                     {"userId", QStringLiteral("u%1").arg(k % 80)},
                     {"username", QStringLiteral("student%1").arg(k % 80)},
                     {"caption", QString::fromUtf8(kCaptions[k % std::size(kCaptions)])},
                     {"likeCount", k % 40},
                     {"commentCount", k % 7},
                     {"createdAt", QStringLiteral("2026-03-01T%1:00:00Z").arg(k % 24, 2, 10, QLatin1Char('0'))}};
    if (k % 5 != 1)
        item.insert("imageUrls", QJsonArray{QStringLiteral("http://photos.invalid/%1.jpg").arg(k)});
    return item;
}

} // namespace

int main(int argc, char **argv)
{
    offscreenUnlessChosen();
    QApplication app(argc, argv);
    SignedInWorld world;

    QJsonArray all;
    for (int k = 0; k < kPosts; ++k)
        all.append(post(k));
    QElapsedTimer sent;
    world.backend.on("GET", "/social/posts", [&](const test::RecordedRequest &) {
        sent.start();
        return test::FakeReply::json(QJsonObject{{"posts", all}, {"nextCursor", QJsonValue::Null}});
    });
    world.backend.on("GET", "/social/conversations/unread-count", test::FakeReply::json(QJsonObject{{"unreadCount", 4}}));
    world.backend.on("GET", "/social/notifications/unread", test::FakeReply::json(QJsonObject{{"count", 12}}));

    Navigator navigator;
    navigator.resize(1280, 900);
    navigator.show();
    QCoreApplication::processEvents();

    auto *home = new CampusHomeScreen(nullptr, {}, nullptr, std::make_shared<SocialApi>(), 1);
    test::Pending<QVariant> pushed(navigator.push(home));
    test::waitUntil([&] { return !home->loading(); }, std::chrono::seconds(60));
    paintNow();
    const double firstPaint = ms(sent);
    std::printf("first paint  %7.1f ms from the reply of %lld posts to the cards painted (target <= 100);"
                " first card live: %s\n",
                firstPaint, qint64(home->posts().size()),
                home->feed()->isLive(home->posts().first()->id()) ? "yes" : "NO");

    while (home->feed()->measuringInBackground())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const std::vector<double> frames = wheelFrames(home->feed()->verticalScrollBar());
    printWheelFrames("feed        ", frames);
    std::printf("             %d row widgets made for %d rows; scrolled to %d px\n", home->feed()->rowWidgetsCreated(),
                home->feed()->source()->count(), home->feed()->scrollOffset());
    navigator.pop();
    QCoreApplication::processEvents();

    {
        ThreadedServer apart({{"/social/posts", ThreadedServer::json(QJsonObject{{"posts", all}, {"nextCursor", QJsonValue::Null}})},
                              {"/social/conversations/unread-count", ThreadedServer::json(QJsonObject{{"unreadCount", 4}})},
                              {"/social/notifications/unread", ThreadedServer::json(QJsonObject{{"count", 12}})}});
        const DeploymentSettings before = DeploymentSettings::current();
        DeploymentSettings apartSettings = before;
        apartSettings.apiRoot = apart.apiRoot();
        DeploymentSettings::override(apartSettings);
        const Runs runs = firstPaintFromScreenMade<CampusHomeScreen>(
            navigator, [] { return new CampusHomeScreen(nullptr, {}, nullptr, std::make_shared<SocialApi>(), 1); },
            [](CampusHomeScreen *s) {
                return !s->loading() && !s->posts().isEmpty() && s->feed()->isLive(s->posts().first()->id());
            });
        std::printf("screen made  %7.1f ms median of 5 (worst %.1f) from the screen made to the first cards painted,"
                    " against a server on its own thread (target <= 100)\n",
                    runs.median, runs.worst);
        DeploymentSettings::override(before);
    }
    return 0;
}
