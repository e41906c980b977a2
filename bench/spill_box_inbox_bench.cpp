// The SpillBox inbox on one prompt with 10,000 answers against the tests' fake backend, in a
// 1280 x 900 window:
// - first paint: the server's reply released to the answers painted (target 100 ms); the whole
//   road from the screen made (request, reply, parsing) is printed beside it;
// - 300 frames of 60 px wheel steps at 60 Hz, each the scroll plus its paint (targets: p99 10 ms,
//   none over 16.7 ms).
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/config/deployment_settings.h"
#include "app/screens/connect/channel_spill_box_screen.h"
#include "app/services/business/campus_api.h"
#include "app/storage/storage_location.h"
#include "app/utils/app_instances.h"
#include "app/widgets/timeline_view.h"
#include "engine/app_fonts.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "tests/support/fake_backend.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_sync.h"

namespace {

using namespace nestova;
using namespace nestova::test;

constexpr int kAnswers = 10'000;

// Short and long texts alternate, and answers take them in turn by k % 4, so neighbouring rows
// differ in the amount of text to lay out.
const char *const kBodies[] = {
    "More evening study rooms, please.",
    "Open the robotics lab on Saturdays so first-years can practise before the competition, and keep the 3D printer "
    "running for the projects that need it.",
    "Fix the Wi-Fi in the east wing.",
    "A weekly quiz night in the common room would bring people together, especially the ones who just moved into "
    "residence and do not know anyone yet. Snacks would help.",
};

// Everything comes in one page: both cursors are null, so there is no further page to ask for, and
// pendingCount agrees with the number of items.
QJsonObject reply()
{
    QJsonArray items;
    for (int k = 0; k < kAnswers; ++k) {
        // Every third answer, starting with s0, carries a responder and the mode "question". That
        // makes 3,334 named answers out of 10,000; the others have no responder key at all.
        const bool named = k % 3 == 0;
        // The time is made of k % 24 hours and k % 60 minutes, so s61 is at 13:01. The pattern
        // repeats every 120 answers: s0 and s120 share a time, and the times do not follow the
        // order of the ids.
        QJsonObject answer{{"id", QStringLiteral("s%1").arg(k)},
                           {"promptId", "p0"},
                           {"body", QString::fromLatin1(kBodies[k % std::size(kBodies)])},
                           {"question", "What should the society do next term?"},
                           {"createdAt", QStringLiteral("2026-03-05T%1:%2:00Z").arg(k % 24, 2, 10, QLatin1Char('0')).arg(k % 60, 2, 10, QLatin1Char('0'))},
                           {"status", "pending"},
                           {"mode", named ? "question" : "spillbox"}};
        if (named)
            answer.insert("responder", QJsonObject{{"username", QStringLiteral("member%1").arg(k)}, {"photoUrl", QJsonValue::Null}});
        items.append(answer);
    }
    return QJsonObject{{"items", items},
                       {"prompts", QJsonArray{QJsonObject{{"id", "p0"}, {"question", "What should the society do next term?"},
                                                          {"accepting", true}, {"pendingCount", kAnswers}}}},
                       {"pendingCount", kAnswers},
                       {"nextCursor", QJsonValue::Null},
                       {"nextPromptCursor", QJsonValue::Null}};
}

// Read in nanoseconds and then divided, because the timer's own elapsed() gives whole
// milliseconds, too coarse for frames of a few milliseconds.
double ms(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Sorts its own copy and truncates the rank to an index: the 3 reloads give index 1 for p50, their
// true median, and 300 frames give index 297 for p99. The input must not be empty.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * p / 100.0))];
}

// Delivers the repaints already scheduled instead of leaving them to the event loop, so that a
// clock read right after it includes the painting. With nothing scheduled it does nothing.
void paintNow()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before QApplication, whose constructor loads the platform plugin; a platform
    // chosen by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // The storage folder is redirected before AppInstances is created, so nothing built from there
    // on starts out with the real one.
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
    backend.on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "admin-1"}}}}));
    // The 10,000 answers are built here, outside every clock, and the reply is held back until
    // releaseAll, which lets the request and the first paint be timed apart.
    backend.on("GET", "/social/channels/ch-1/spillbox", FakeReply::json(reply()).held());

    Navigator navigator;
    navigator.resize(1280, 900);
    navigator.show();
    QCoreApplication::processEvents();

    // Starts before the screen is constructed, so it covers the construction, the request and the
    // wait for it as well as what `first` measures.
    QElapsedTimer road;
    road.start();
    auto *screen = new ChannelSpillBoxScreen(CampusApi(std::make_shared<SocialApi>()), QStringLiteral("ch-1"),
                                             QStringLiteral("Robotics Society"), QStringLiteral("p0"), false);
    test::Pending<QVariant> pushed(navigator.push(screen, QStringLiteral("ChannelSpillBoxScreen")));
    // Once the backend holds the request, the screen is only waiting for its answer, and the clock
    // below starts with nothing else left of the request.
    waitUntil([&] { return backend.heldCount() == 1; }, std::chrono::seconds(60));
    // The reply's arrival and parsing are on the road; the first paint counts from its release.
    QElapsedTimer first;
    first.start();
    backend.releaseAll();
    // Both conditions are needed: loading must be over, and the row of the first answer, s0, must
    // be live in the list. Only then does the forced paint have answers to draw.
    waitUntil([&] { return !screen->isLoading() && screen->list()->isLive(QStringLiteral("a:s0")); }, std::chrono::seconds(60));
    paintNow();
    const double firstPaint = ms(first);
    std::printf("first paint  %7.1f ms from the reply released to %d answers painted (target <= 100);"
                " %.1f ms from the screen made\n",
                firstPaint, int(screen->answers().size()), ms(road));
    // The apply alone, as a fresh load with the reply at hand costs it: the rows built again.
    std::vector<double> applies;
    for (int k = 0; k < 3; ++k) {
        // A new held reply is registered for each round, so that load() stops at the backend
        // again. Building its JSON happens before the clock starts and is not part of the result.
        backend.on("GET", "/social/channels/ch-1/spillbox", FakeReply::json(reply()).held());
        test::Pending<void> loading(screen->load());
        waitUntil([&] { return backend.heldCount() == 1; }, std::chrono::seconds(60));
        QElapsedTimer apply;
        apply.start();
        backend.releaseAll();
        // Waits for the load to finish before painting; otherwise the paint could still show the
        // old rows and the time would leave out the rebuilding.
        loading.waitDone(std::chrono::seconds(60));
        paintNow();
        applies.push_back(ms(apply));
    }
    std::printf("reload       %7.1f ms median of 3 from the reply released to painted (worst %.1f)\n", percentile(applies, 50),
                *std::max_element(applies.begin(), applies.end()));

    TimelineView *view = screen->list();
    std::vector<double> frames;
    QEventLoop loop;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(16);
    // One tick is one frame: a 60 px step and its paint, both within the clock. The step is
    // clamped at the end of the list, and 300 of them ask for 18,000 px, so the run covers only
    // part of the 10,000 answers.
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
    // 16.7 ms is the length of one frame at 60 Hz; a frame above it would miss its turn on the
    // screen.
    const long over = std::count_if(frames.begin(), frames.end(), [](double value) { return value > 16.7; });
    // The count of row widgets, set against the 10,000 answers, shows whether the list makes
    // widgets only for the rows it needs.
    std::printf("wheel        frame p50 %.2f / p99 %.2f / max %.2f ms (targets p99 <= 10, none > 16.7: %ld over);"
                " %d row widgets made\n",
                percentile(frames, 50), percentile(frames, 99), *std::max_element(frames.begin(), frames.end()), over,
                view->rowWidgetsCreated());
    // The page is closed and the resulting events are handled while the navigator and the backend
    // still exist; both are destroyed when main returns.
    navigator.pop();
    QCoreApplication::processEvents();
    return 0;
}
