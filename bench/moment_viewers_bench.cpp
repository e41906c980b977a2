// The viewers list of a popular moment (10,000 viewers), in the activity sheet of a 1280 x 900
// window; the pages of 20 come from an in-process loader that answers at once:
// - first paint: the sheet made, to its first rows painted (target 100 ms), median of 5;
// - wheel scrolling: 300 frames at 60 Hz, each 60 px further down with its paint, the next pages
//   loading as the end comes near (targets: p99 10 ms, none over 16.7 ms).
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

#include "bench/support/screen_bench.h"
#include "app/screens/moments/moment_viewers_sheet.h"
#include "app/storage/storage_location.h"
#include "app/utils/app_instances.h"
#include "app/widgets/timeline_view.h"
#include "engine/app_fonts.h"
#include "engine/navigator.h"
#include "tests/support/run_sync.h"

namespace {

using namespace nestova;
using namespace nestova::test;

constexpr int kViewers = 10'000;

QJsonArray &everyone()
{
    static QJsonArray people = [] {
        QJsonArray out;
        for (int k = 0; k < kViewers; ++k)
            out.append(QJsonObject{{"username", QStringLiteral("fan_%1").arg(k, 5, 10, QLatin1Char('0'))},
                                   {"full_name", k % 4 ? QStringLiteral("Follower number %1").arg(k) : QString()},
                                   {"profile_picture_url", QString()}});
        return out;
    }();
    return people;
}

QCoro::Task<QJsonObject> page(qint64, int limit, int offset)
{
    QJsonArray chosen;
    for (int k = offset; k < kViewers && k < offset + limit; ++k)
        chosen.append(everyone()[k]);
    co_return QJsonObject{{"viewers", chosen}, {"total", kViewers}, {"has_more", offset + limit < kViewers}};
}

QCoro::Task<QJsonObject> nobody(qint64, int, int)
{
    co_return QJsonObject{{"likes", QJsonArray{}}, {"total", 0}};
}

} // namespace

int main(int argc, char **argv)
{
    bench::offscreenUnlessChosen();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    StorageLocation::setOverride(dir.path());
    AppInstances instances;
    AppFonts::load();
    everyone();

    Navigator navigator;
    navigator.resize(1280, 900);
    navigator.show();
    navigator.push(new QWidget);
    QCoreApplication::processEvents();

    std::vector<double> runs;
    MomentViewersSheet *sheet = nullptr;
    for (int k = 0; k < 5; ++k) {
        if (sheet) {
            navigator.pop();
            QCoreApplication::processEvents();
        }
        QElapsedTimer road;
        road.start();
        sheet = new MomentViewersSheet(57, false, page, nobody);
        ModalOptions options;
        options.heightFraction = 0.72;
        navigator.showBottomSheet(sheet, options);
        waitUntil([&] { return sheet->currentList()->list()->isLive(QStringLiteral("0")); }, std::chrono::seconds(60));
        bench::paintNow();
        runs.push_back(bench::ms(road));
    }
    std::printf("moment viewers first paint %.1f ms (median of 5, worst %.1f) from the sheet made to its rows painted, "
                "a moment of 10,000 viewers (target <= 100)\n",
                bench::percentile(runs, 50), *std::max_element(runs.begin(), runs.end()));

    TimelineView *list = sheet->currentList()->list();
    MomentPeopleList *people = sheet->currentList();
    // 300 wheel frames from the present offset; `label` names the run.
    auto wheel = [&](const char *label) {
        std::vector<double> frames;
        QEventLoop loop;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(16);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            QElapsedTimer frame;
            frame.start();
            list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() + 60);
            // A page asked for near the end arrives within the frame, as a fast server's would.
            QCoreApplication::sendPostedEvents();
            bench::paintNow();
            frames.push_back(bench::ms(frame));
            if (frames.size() == 300)
                loop.quit();
        });
        ticker.start();
        loop.exec();
        ticker.stop();
        const long over = std::count_if(frames.begin(), frames.end(), [](double v) { return v > 16.7; });
        std::printf("moment viewers wheel frame %s: p50 %.2f / p99 %.2f / max %.2f ms, %lld people loaded "
                    "(targets p99 <= 10, none > 16.7: %ld over)\n",
                    label, bench::percentile(frames, 50), bench::percentile(frames, 99), *std::max_element(frames.begin(), frames.end()),
                    static_cast<long long>(people->people().size()), over);
    };
    wheel("while pages load");
    // Every page loaded by scrolling to the end again and again, then the wheel in the middle.
    QElapsedTimer filling;
    filling.start();
    while (people->hasMore() && filling.elapsed() < 120'000) {
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
    }
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    QCoreApplication::processEvents();
    bench::paintNow();
    wheel("in the middle of all 10,000");
    navigator.pop();
    QCoreApplication::processEvents();
    return 0;
}
