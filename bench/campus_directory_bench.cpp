// The Connect hub's channel directory with 10,000 channels in the device's cache, against the
// tests' fake backend (its reply held back), in a 1280 x 900 window:
// - the cache read of the 10,000 channels and the making of one card, on their own;
// - first paint: the directory made to the first cached channels painted (target 100 ms);
// - 300 frames of 60 px wheel steps at 60 Hz, each the scroll plus its paint (targets: p99 10 ms,
//   none over 16.7 ms);
// - channelView of the 10,000 channels with 500 pins waiting in the outbox (target 16 ms).
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QScrollBar>
#include <cstdio>

#include "app/screens/connect/campus_directory.h"
#include "app/screens/connect/campus_directory_rows.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/background_task_service.h"
#include "app/services/data/local_cache_service.h"
#include "app/services/data/offline_queue_service.h"
#include "app/widgets/campus_directory_card.h"
#include "app/widgets/timeline_view.h"
#include "bench/support/screen_bench.h"
#include "engine/navigator.h"
#include "engine/preferences.h"
#include "tests/support/run_sync.h"

namespace {

using namespace nestova;
using namespace nestova::bench;

constexpr int kChannels = 10'000;
constexpr int kPendingPins = 500;
const QString kViewer = QStringLiteral("3b5d7f9a-1c2e-4a6b-8d0f-2a4c6e8a0b1c");

QString channelId(int k)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(k, 12, 10, QLatin1Char('0'));
}

QJsonArray channels()
{
    static const QStringList categories{"General", "News", "Sports", "Campus life", "Technology"};
    QJsonArray list;
    for (int k = 0; k < kChannels; ++k)
        list.append(QJsonObject{{"id", channelId(k)},
                                {"name", QStringLiteral("Channel number %1").arg(k)},
                                {"ownerId", "someone-else"},
                                {"category", categories.at(k % categories.size())},
                                {"following", true},
                                {"pinned", k % 50 == 0},
                                {"isAdmin", false},
                                {"unreadCount", k % 7},
                                {"lastMessage", QStringLiteral("The latest update of channel %1").arg(k)}});
    return list;
}

} // namespace

int main(int argc, char **argv)
{
    offscreenUnlessChosen();
    QApplication app(argc, argv);
    SignedInWorld world;
    platform<Preferences>().setValue(QStringLiteral("userId"), kViewer);
    world.backend.on("GET", "/auth/me", test::FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", kViewer}}}}));
    world.backend.on("GET", "/social/channels",
                     test::FakeReply::json(QJsonObject{{"items", QJsonArray()}, {"nextCursor", QJsonValue::Null}}).held());
    const std::shared_ptr<BackgroundTaskService> background = BackgroundTaskService::shared();
    test::runSync(background->queue()->initialize(kViewer));
    test::runSync(background->cache()->cacheChannels(kViewer, channels()));

    // The running app has drawn cards and read its cache before the Connect tab opens: the cache
    // read and the first cards are timed here on their own, so the first paint below does not
    // also count the process's first card (its styles and fonts).
    {
        QElapsedTimer read;
        read.start();
        const QJsonArray cached = test::runSync(background->cache()->getCachedChannels(kViewer));
        std::printf("cache read   %7.1f ms for %d channels\n", ms(read), int(cached.size()));
        QElapsedTimer build;
        build.start();
        for (int k = 0; k < 20; ++k)
            CampusDirectoryCard card(cached.at(k).toObject(), false, false, false, {});
        std::printf("card         %7.2f ms each\n", ms(build) / 20);
    }
    Navigator navigator;
    navigator.resize(1280, 900);
    navigator.show();
    QCoreApplication::processEvents();

    QElapsedTimer first;
    first.start();
    auto *directory = new CampusDirectory(CampusApi(std::make_shared<SocialApi>()), false);
    test::Pending<QVariant> pushed(navigator.push(directory, QStringLiteral("CampusDirectory")));
    const QString firstRow = QStringLiteral("item:") + channelId(0);
    test::waitUntil([&] { return directory->list()->isLive(firstRow); }, std::chrono::seconds(60));
    paintNow();
    std::printf("first paint  %7.1f ms from the directory made to the first of %d cached channels painted"
                " (target <= 100)\n",
                ms(first), int(directory->items().size()));

    printWheelFrames("channels    ", wheelFrames(directory->list()->verticalScrollBar()));

    for (int k = 0; k < kPendingPins; ++k)
        test::runSync(background->queue()->enqueue(channelId(k * 20), QJsonObject{{"pinned", k % 2 == 0}},
                                                   TaskType::channelPin, kViewer));
    QList<QJsonObject> list;
    for (const QJsonValue &value : channels())
        list << value.toObject();
    std::vector<double> runs;
    for (int run = 0; run < 20; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QList<QJsonObject> shown = directory->channelView(list);
        runs.push_back(ms(timer));
        if (shown.size() != kChannels)
            std::printf("channelView lost channels: %d\n", int(shown.size()));
    }
    std::printf("channelView  p50 %.2f / max %.2f ms for %d channels with %d pending pins (target <= 16)\n",
                percentile(runs, 50), *std::max_element(runs.begin(), runs.end()), kChannels, kPendingPins);
    world.backend.releaseAll();
    navigator.pop();
    QCoreApplication::processEvents();
    return 0;
}
