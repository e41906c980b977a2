// The Freelance tab's task list with 10,000 tasks in one page, in a 1280 x 900 window:
// - first paint: the screen made, to its first rows painted (target 100 ms), median of 5, with
//   the page answered at once by the tests' fake backend (its writing on the UI thread included);
// - wheel scrolling: 300 frames at 60 Hz, each 60 px further down with its paint (targets: p99
//   10 ms, none over 16.7 ms);
// - merging a page of 20 tasks (5 of them repeats) into the 10,000 rows (target 1 ms), median of
//   50, each followed by its paint outside the timing.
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
#include "app/screens/freelance/freelance_screen.h"
#include "app/services/business/accommodation_api.h"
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

constexpr int kTasks = 10'000;

double ms(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size() - 1) * p / 100.0 + 0.5))];
}

void paintNow()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

QJsonObject task(int k)
{
    const char *statuses[] = {"open", "assigned", "delivered", "completed", "cancelled"};
    return QJsonObject{{"id", QStringLiteral("t%1").arg(k)},
                       {"title", QStringLiteral("Pick up printed notes for group %1 from the print shop").arg(k)},
                       {"location", QStringLiteral("Campus library, desk %1").arg(k % 40)},
                       {"category", "errand"},
                       {"budgetCents", 500 + k},
                       {"dueAt", "2031-01-06T13:05:00.000Z"},
                       {"status", QLatin1String(statuses[k % 5])},
                       {"ownerId", QStringLiteral("u%1").arg(k % 7)},
                       {"workerId", k % 3 ? QJsonValue(QStringLiteral("u1")) : QJsonValue(QJsonValue::Null)},
                       {"hasOffered", k % 4 == 0}};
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
    secure->values.insert(QStringLiteral("accessToken"), QStringLiteral("access-token-0123456789-abcdefghijkl"));
    PluginRegistry::instance().provide<SecureStorage>(secure);
    PluginRegistry::instance().provide<Preferences>(std::make_shared<FakePreferences>());
    FakeBackend backend;
    backend.setRecording(false);
    DeploymentSettings settings = DeploymentSettings::defaults();
    settings.apiRoot = backend.apiRoot();
    DeploymentSettings::override(settings);
    backend.on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "u1"}}}}));
    QJsonArray tasks;
    for (int k = 0; k < kTasks; ++k)
        tasks.append(task(k));
    backend.on("GET", "/freelance/tasks", FakeReply::json(QJsonObject{{"tasks", tasks}, {"hasMore", true}}));
    auto api = std::make_shared<AccommodationApi>();

    Navigator navigator;
    navigator.resize(1280, 900);
    navigator.show();
    navigator.push(new QWidget);
    QCoreApplication::processEvents();

    std::vector<double> runs;
    FreelanceScreen *screen = nullptr;
    for (int k = 0; k < 5; ++k) {
        if (screen) {
            navigator.pop();
            QCoreApplication::processEvents();
        }
        QElapsedTimer road;
        road.start();
        screen = new FreelanceScreen(api);
        navigator.push(screen, QStringLiteral("Bench"));
        waitUntil([&] { return !screen->loading() && screen->list()->isLive(QStringLiteral("t0")); }, std::chrono::seconds(60));
        paintNow();
        runs.push_back(ms(road));
    }
    std::printf("freelance first paint %.1f ms (median of 5, worst %.1f) from the screen made to its rows painted, "
                "10,000 tasks in one page from the in-process fake backend (target <= 100)\n",
                percentile(runs, 50), *std::max_element(runs.begin(), runs.end()));

    std::vector<double> frames;
    QEventLoop loop;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(16);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        QElapsedTimer frame;
        frame.start();
        screen->list()->verticalScrollBar()->setValue(screen->list()->verticalScrollBar()->value() + 60);
        paintNow();
        frames.push_back(ms(frame));
        if (frames.size() == 300)
            loop.quit();
    });
    ticker.start();
    loop.exec();
    ticker.stop();
    const long over = std::count_if(frames.begin(), frames.end(), [](double v) { return v > 16.7; });
    std::printf("freelance wheel frame p50 %.2f / p99 %.2f / max %.2f ms (targets p99 <= 10, none > 16.7: %ld over)\n",
                percentile(frames, 50), percentile(frames, 99), *std::max_element(frames.begin(), frames.end()), over);

    std::vector<double> merges;
    int next = kTasks;
    for (int round = 0; round < 50; ++round) {
        QList<QJsonObject> page;
        for (int k = 0; k < 15; ++k)
            page.append(task(next++));
        for (int k = 0; k < 5; ++k)
            page.append(task(round * 97 + k * 13)); // repeats, replaced where they stand
        QElapsedTimer merge;
        merge.start();
        screen->mergePage(page);
        merges.push_back(ms(merge));
        paintNow();
    }
    std::printf("freelance merge of a 20-task page into %d rows: median %.3f / max %.3f ms (target <= 1)\n", int(screen->rows().size()),
                percentile(merges, 50), *std::max_element(merges.begin(), merges.end()));
    navigator.pop();
    QCoreApplication::processEvents();
    return 0;
}
