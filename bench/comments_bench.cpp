// The comments page with 10,000 comments on the shared long list, replies unfolded under every
// tenth comment and a picture on every seventh, in a 1280 x 900 window, against the tests' fake
// backend:
// - first paint: from the first page's reply leaving the server (all 10,000 comments in it) to
//   the first cards painted, parsing and the engagement order included (target 100 ms);
// - 300 frames of 60 px wheel steps at 60 Hz, each the scroll plus its paint (targets: p99 10 ms,
//   none over 16.7 ms);
// - one delayed second look over the 10,000 held records whose fresh page differs in one like
//   count: from its reply leaving the server to the list redrawn (target 5 ms).
// - the road from the screen made (the user's tap) to the first cards painted, against a server
//   on a thread of its own that answers at once (target 100 ms; median of 5).
// Picture addresses are refused without a request (plain http to a non-loopback host), so the
// bench measures the page and not a network.
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/config/deployment_settings.h"
#include "app/screens/forum/wendrix_comments_screen.h"
#include "app/services/communication/social_api.h"
#include "app/storage/storage_location.h"
#include "app/utils/app_instances.h"
#include "app/widgets/timeline_view.h"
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

constexpr int kComments = 10'000;

const char *const kBodies[] = {
    "That light is unreal. Which floor were you on?",
    "Good luck with exams everyone!",
    "Library steps at golden hour never miss. Saving this one for the wallpaper, and for the group chat "
    "too, because nobody believes me when I say the view from the third floor is the best on campus.",
    "",
    "Who is in for a study group on Sunday? We could take the big table by the windows.",
};

QJsonObject comment(int k, const QString &parent = {})
{
    QJsonObject item{{"id", parent.isEmpty() ? QStringLiteral("c%1").arg(k) : QStringLiteral("%1-r%2").arg(parent).arg(k)},
                     {"userId", QStringLiteral("u%1").arg(k % 60)},
                     {"username", QStringLiteral("student%1").arg(k % 60)},
                     {"body", QString::fromUtf8(kBodies[k % std::size(kBodies)])},
                     {"createdAt", QStringLiteral("2026-03-01T%1:%2:00Z").arg(k % 24, 2, 10, QLatin1Char('0')).arg(k % 60, 2, 10, QLatin1Char('0'))},
                     {"likeCount", k % 9},
                     {"replyCount", parent.isEmpty() && k % 10 == 0 ? 3 : 0},
                     {"liked", k % 5 == 0},
                     {"parentId", parent.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(parent)}};
    if (k % 7 == 0 || (k % 4 == 3))
        item.insert("imageUrl", QStringLiteral("http://photos.invalid/%1.jpg").arg(item["id"].toString()));
    return item;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())))];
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

    QJsonArray all;
    for (int k = 0; k < kComments; ++k)
        all.append(comment(k));
    QJsonArray fresh; // the second look's page: the first fifteen with one like more on the first
    bool answered = false;
    QElapsedTimer sent;
    // The server answers the first page with everything it holds, written out beforehand: the
    // fake server runs on this thread, and writing 10,000 comments is the server's work.
    const QByteArray allText = QJsonDocument(QJsonObject{{"items", all}}).toJson(QJsonDocument::Compact);
    backend.on("GET", "/social/posts/p1/comments", [&](const RecordedRequest &) {
        if (!answered) {
            answered = true;
            sent.start();
            return FakeReply::raw(allText, "application/json");
        }
        sent.start();
        return FakeReply::json(QJsonObject{{"items", fresh}});
    });
    backend.on("GET", "/social/posts/p1/comments/*/replies", [](const RecordedRequest &request) {
        const QString parent = QString::fromLatin1(request.rawPath).section('/', 5, 5);
        QJsonArray replies;
        if (request.queryValue("offset") == QLatin1String("0"))
            for (int k = 0; k < 3; ++k)
                replies.append(comment(k, parent));
        return FakeReply::json(QJsonObject{{"items", replies}});
    });

    Navigator navigator;
    navigator.resize(1280, 900);
    navigator.show();
    QCoreApplication::processEvents();

    auto *screen = new WendrixCommentsScreen("p1", std::make_shared<SocialApi>(), QJsonObject{{"id", "u1"}}, nullptr, "posts");
    Pending<QVariant> pushed(navigator.push(screen));
    waitUntil([&] { return !screen->loading(); }, std::chrono::seconds(60));
    paintNow();
    const double firstPaint = double(sent.nsecsElapsed()) / 1e6;
    std::printf("first paint  %7.1f ms from the reply of 10,000 comments to the cards painted (target <= 100);"
                " first card live: %s\n",
                firstPaint, screen->list()->isLive(QStringLiteral("comment_") + screen->comments().first()["id"].toString()) ? "yes" : "NO");

    // Unfold the replies of every tenth comment.
    QElapsedTimer unfolding;
    unfolding.start();
    QStringList parents;
    for (const QJsonObject &record : screen->comments())
        if (record["replies_count"].toInt() > 0)
            parents << record["id"].toString();
    for (const QString &id : parents)
        runSync(screen->toggleReplies(id));
    std::printf("unfolding    %7.1f ms for the replies of %lld comments (%d rows now)\n",
                double(unfolding.nsecsElapsed()) / 1e6, qint64(parents.size()), screen->list()->source()->count());
    paintNow();
    while (screen->list()->measuringInBackground())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    std::vector<double> frames;
    QEventLoop loop;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(16);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        QElapsedTimer frame;
        frame.start();
        QScrollBar *bar = screen->list()->verticalScrollBar();
        bar->setValue(bar->value() + 60);
        paintNow();
        frames.push_back(double(frame.nsecsElapsed()) / 1e6);
        if (frames.size() == 300)
            loop.quit();
    });
    ticker.start();
    loop.exec();
    ticker.stop();
    const long over = std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 16.7; });
    std::printf("wheel        frame p50 %.2f / p99 %.2f / max %.2f ms (targets p99 <= 10, none > 16.7: %ld over);"
                " %d card widgets made\n",
                percentile(frames, 50), percentile(frames, 99), *std::max_element(frames.begin(), frames.end()), over,
                screen->list()->rowWidgetsCreated());

    // The second look: the fresh first page differs in one like count.
    for (int k = 0; k < 15; ++k) {
        QJsonObject item = all[k].toObject();
        if (k == 0)
            item.insert("likeCount", item["likeCount"].toInt() + 1);
        fresh.append(item);
    }
    std::vector<double> looks;
    double lookMs = -1;
    QObject::connect(screen, &WendrixCommentsScreen::secondLookSettled, screen, [&](const QString &id, bool redrawn) {
        if (id.isEmpty() && redrawn) {
            paintNow();
            lookMs = double(sent.nsecsElapsed()) / 1e6;
        }
    });
    // A reload starts a load whose second look follows two seconds later.
    for (int run = 0; run < 3; ++run) {
        answered = false;
        lookMs = -1;
        screen->chooseOrder(run % 2 == 0 ? QStringLiteral("newest") : QStringLiteral("default"));
        waitUntil([&] { return lookMs >= 0; }, std::chrono::seconds(30));
        looks.push_back(lookMs);
    }
    std::printf("second look  %7.1f ms median of 3 (worst %.1f) from the fresh page's reply to the list of %lld records"
                " redrawn (target <= 5)\n",
                percentile(looks, 50), *std::max_element(looks.begin(), looks.end()), qint64(screen->comments().size()));
    navigator.pop();
    QCoreApplication::processEvents();

    {
        bench::ThreadedServer apart({{"/social/posts/p1/comments", allText}});
        DeploymentSettings apartSettings = DeploymentSettings::defaults();
        apartSettings.apiRoot = apart.apiRoot();
        DeploymentSettings::override(apartSettings);
        const bench::Runs road = bench::firstPaintFromScreenMade<WendrixCommentsScreen>(
            navigator,
            [] { return new WendrixCommentsScreen("p1", std::make_shared<SocialApi>(), QJsonObject{{"id", "u1"}}, nullptr, "posts"); },
            [](WendrixCommentsScreen *s) {
                return !s->loading() && !s->comments().isEmpty() &&
                       s->list()->isLive(QStringLiteral("comment_") + s->comments().first()["id"].toString());
            });
        std::printf("screen made  %7.1f ms median of 5 (worst %.1f) from the screen made to the first cards painted,"
                    " against a server on its own thread (target <= 100)\n",
                    road.median, road.worst);
        DeploymentSettings::override(settings);
    }
    return 0;
}
