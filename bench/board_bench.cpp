// The Lost & Found board with 10,000 posts, a third of them with photos, against the tests' fake
// backend, in a 1280 x 900 window:
// - first paint: the server's reply released to the window's first repaint showing the first card
//   (target 100 ms); the whole road from the screen made (request, reply, parsing) is printed
//   beside it, and the time until all posts are listed (those merged after that paint);
// - 300 frames of 60 px wheel steps at 60 Hz, each the scroll plus its paint (targets: p99 10 ms,
//   none over 16.7 ms).
// - the road from the screen made (the user's tap) to the first posts painted, against a server on a
//   thread of its own that answers at once (target 100 ms; median of 5).
// The board asks for pages of 20; here one reply holds all 10,000, so that the list is as long as
// a user who paged through them all would have it.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/config/deployment_settings.h"
#include "app/screens/connect/community_board_rows.h"
#include "app/screens/connect/community_board_screen.h"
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

constexpr int kPosts = 10'000;

const char *const kDescriptions[] = {
    "Left near the library entrance on Monday.",
    "Three keys and a bottle opener on a blue lanyard, lost somewhere between the library, the canteen and the bus "
    "stop outside the main gate. A small reward for whoever finds them.",
    "Found in lecture hall B after the maths test.",
    "A black umbrella with a wooden handle, left on the campus shuttle on Monday morning. It has a name tag inside "
    "the strap; please message me if you picked it up or saw where it went.",
};

QJsonObject reply(const QString &origin)
{
    QJsonArray items;
    for (int k = 0; k < kPosts; ++k) {
        QJsonObject post{{"id", QStringLiteral("00000000-0000-4000-8000-%1").arg(k, 12, 10, QLatin1Char('0'))},
                         {"kind", k % 2 ? "lost" : "found"},
                         {"title", QStringLiteral("Post number %1").arg(k)},
                         {"description", QString::fromLatin1(kDescriptions[k % std::size(kDescriptions)])},
                         {"institutionId", k % 4 ? QJsonValue("uz") : QJsonValue()},
                         {"category", "other"},
                         {"contactPhone", k % 5 ? QJsonValue() : QJsonValue("+263 77 123 4501")},
                         {"status", k % 7 ? "open" : "resolved"},
                         {"userId", k % 11 ? "u-2" : "me-1"},
                         {"username", QStringLiteral("member%1").arg(k % 97)},
                         {"photoUrl", QJsonValue::Null}};
        if (k % 3 == 0)
            post.insert("images", QJsonArray{origin + QStringLiteral("/media/p%1.jpg").arg(k % 10),
                                             origin + QStringLiteral("/media/p%1.jpg").arg((k + 1) % 10)});
        items.append(post);
    }
    return QJsonObject{{"items", items}, {"hasMore", false}};
}

QByteArray photoBytes(int k)
{
    QImage image(QSize(800, 600), QImage::Format_RGB32);
    image.fill(QColor::fromHsv((k * 36) % 360, 120, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

double ms(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * p / 100.0))];
}

void paintNow()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    StorageLocation::setOverride(dir.path());
    AppInstances instances;
    AppFonts::load();
    auto secure = std::make_shared<FakeSecureStorage>();
    secure->values.insert(QStringLiteral("accessToken"), QStringLiteral("token"));
    PluginRegistry::instance().provide<SecureStorage>(secure);
    PluginRegistry::instance().provide<Preferences>(std::make_shared<FakePreferences>());
    FakeBackend backend;
    backend.setRecording(false);
    DeploymentSettings settings = DeploymentSettings::defaults();
    settings.apiRoot = backend.apiRoot();
    DeploymentSettings::override(settings);
    backend.on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "me-1"}}}}));
    const QJsonObject page = reply(backend.apiRoot());
    backend.on("GET", "/social/boards", FakeReply::json(page).held());
    QList<QByteArray> photos;
    for (int k = 0; k < 10; ++k)
        photos << photoBytes(k);
    backend.onPattern("GET", QRegularExpression("^/media/p[0-9]\\.jpg$"), [&photos](const RecordedRequest &request) {
        return FakeReply::raw(photos.value(request.path.mid(8, 1).toInt()), "image/jpeg");
    });

    Navigator navigator;
    navigator.resize(1280, 900);
    navigator.show();
    QCoreApplication::processEvents();

    QElapsedTimer road;
    road.start();
    auto *screen = new CommunityBoardScreen(std::make_shared<SocialApi>(), false, true);
    test::Pending<QVariant> pushed(navigator.push(screen, QStringLiteral("CommunityBoardScreen")));
    waitUntil([&] { return backend.heldCount() == 1; }, std::chrono::seconds(60));
    // The first paint ends with the window's first repaint that shows the first post; posts the
    // screen merges after that paint join the list after it.
    const QString firstRow = QStringLiteral("post:00000000-0000-4000-8000-000000000000");
    double firstPaint = -1;
    double fromScreen = -1;
    QElapsedTimer first;
    bench::FirstPaintWatch watch([&] { return !screen->isLoading() && screen->list()->isLive(firstRow); },
                                 [&] {
                                     firstPaint = ms(first);
                                     fromScreen = ms(road);
                                 });
    navigator.window()->installEventFilter(&watch);
    first.start();
    backend.releaseAll();
    waitUntil([&] { return firstPaint >= 0; }, std::chrono::seconds(60));
    navigator.window()->removeEventFilter(&watch);
    waitUntil([&] { return screen->posts().size() == kPosts && !screen->rowSource()->isHanding(); }, std::chrono::seconds(60));
    std::printf("first paint  %7.1f ms from the reply released to the first posts painted (target <= 100);"
                " %.1f ms from the screen made; all %d posts listed after %.1f ms\n",
                firstPaint, fromScreen, int(screen->posts().size()), ms(first));
    // Let the photos of the first cards arrive before scrolling.
    test::letRealTimePass(std::chrono::milliseconds(500));

    TimelineView *view = screen->list();
    std::vector<double> frames;
    QEventLoop loop;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(16);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        QElapsedTimer frame;
        frame.start();
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + 60);
        paintNow();
        frames.push_back(ms(frame));
        if (frames.size() == 300)
            loop.quit();
    });
    ticker.start();
    loop.exec();
    ticker.stop();
    const long over = std::count_if(frames.begin(), frames.end(), [](double value) { return value > 16.7; });
    std::printf("wheel        frame p50 %.2f / p99 %.2f / max %.2f ms (targets p99 <= 10, none > 16.7: %ld over);"
                " %d row widgets made\n",
                percentile(frames, 50), percentile(frames, 99), *std::max_element(frames.begin(), frames.end()), over,
                view->rowWidgetsCreated());
    navigator.pop();
    QCoreApplication::processEvents();

    {
        bench::ThreadedServer apart({{"/auth/me", bench::ThreadedServer::json(QJsonObject{{"user", QJsonObject{{"id", "me-1"}}}})},
                                     {"/social/boards", bench::ThreadedServer::json(page)}});
        DeploymentSettings apartSettings = DeploymentSettings::defaults();
        apartSettings.apiRoot = apart.apiRoot();
        DeploymentSettings::override(apartSettings);
        const bench::Runs runs = bench::firstPaintFromScreenMade<CommunityBoardScreen>(
            navigator, [] { return new CommunityBoardScreen(std::make_shared<SocialApi>(), false, true); },
            [&](CommunityBoardScreen *s) { return !s->isLoading() && s->list()->isLive(firstRow); });
        std::printf("screen made  %7.1f ms median of 5 (worst %.1f) from the screen made to the first posts painted,"
                    " against a server on its own thread (target <= 100)\n",
                    runs.median, runs.worst);
        DeploymentSettings::override(settings);
    }
    return 0;
}
