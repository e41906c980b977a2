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
#include "bench/support/screen_bench.h"
#include "tests/support/fake_backend.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_sync.h"

namespace {

using namespace nestova;
using namespace nestova::test;

constexpr int kTasks = 10'000;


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
    bench::offscreenUnlessChosen();
    QApplication app(argc, argv);
    bench::SignedInWorld world;
    FakeBackend &backend = world.backend;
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
        bench::paintNow();
        runs.push_back(bench::ms(road));
    }
    std::printf("freelance first paint %.1f ms (median of 5, worst %.1f) from the screen made to its rows painted, "
                "10,000 tasks in one page from the in-process fake backend (target <= 100)\n",
                bench::percentile(runs, 50), *std::max_element(runs.begin(), runs.end()));

    const std::vector<double> frames = bench::wheelFrames(screen->list()->verticalScrollBar());
    bench::printWheelFrames("freelance", frames);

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
        merges.push_back(bench::ms(merge));
        bench::paintNow();
    }
    std::printf("freelance merge of a 20-task page into %d rows: median %.3f / max %.3f ms (target <= 1)\n", int(screen->rows().size()),
                bench::percentile(merges, 50), *std::max_element(merges.begin(), merges.end()));
    navigator.pop();
    QCoreApplication::processEvents();
    return 0;
}
