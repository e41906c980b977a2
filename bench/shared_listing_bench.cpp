// The real conversation page over 2,000 cached messages of which 500 share a store, each with its
// preview kept in the account's cache, in a 1280 × 900 window: every card shows its saved copy at
// once and refreshes it from the server once. 300 frames of 60 px wheel steps towards older rows
// at 60 Hz, each frame the scroll plus its paint (targets: p99 10 ms, none over 16.7 ms); then the
// same way back, which must ask the server for nothing: a card that scrolls back into view keeps
// what it loaded.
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
#include "app/screens/chat/conversation_screen.h"
#include "app/screens/chat/conversation_view.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/account_dm_store.h"
#include "app/services/data/background_task_service.h"
#include "app/services/data/chat_erasure_registry.h"
#include "app/services/data/local_cache_service.h"
#include "app/services/data/shared_preview_data.h"
#include "app/services/data/unified_sync_service.h"
#include "app/storage/storage_location.h"
#include "app/utils/app_instances.h"
#include "app/utils/listing_marker.h"
#include "app/widgets/timeline_view.h"
#include "engine/app_fonts.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "tests/support/fake_backend.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_sync.h"

namespace {

using namespace nestova;

// The same id goes into the preferences, the /auth/me reply and every cache call, so the seeded
// rows belong to the account the page runs as.
const QString kUser = QStringLiteral("6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b");
const QString kOther = QStringLiteral("0b7e3c1a-2d4f-4a6b-9c8d-7e6f5a4b3c2d");
constexpr int kRows = 2'000;
constexpr int kEvery = 4; // one message in four shares a store: 500 in all

// The sequence is padded with zeros to twelve digits as the last group of the id, so 8 ends in
// -000000000008. The store route in main takes the text after the last dash and turns it back into
// 8, so the two must change together.
QString storeId(int sequence)
{
    return QStringLiteral("7d3c2a10-1b2c-4d5e-8f90-%1").arg(sequence, 12, 10, QLatin1Char('0'));
}

// Builds both the saved preview and the server's answer for a sequence, so a refresh brings back
// the same store the card already shows.
QJsonObject storeJson(int sequence)
{
    return QJsonObject{{"id", storeId(sequence)},
                       {"ownerId", kOther},
                       {"name", QStringLiteral("Campus store %1").arg(sequence)},
                       {"description", "Snacks and stationery."},
                       {"category", "groceries"},
                       {"city", "Harare"},
                       {"address", "Shop 3, Campus Mall"},
                       {"latitude", -17.78},
                       {"longitude", 31.05},
                       {"images", QJsonArray()}};
}

// Odd sequences come from kUser and even ones from kOther. Every multiple of kEvery is even, so
// all the shared stores are received, none sent. Rows lie one minute apart, which spreads the
// 2,000 of them over about 33 hours.
QJsonObject message(int sequence)
{
    const QString body = sequence % kEvery == 0
                             ? listingMessage(QStringLiteral("store"), storeId(sequence), QStringLiteral("Have a look"))
                             : QStringLiteral("See you at the library after the seminar, message %1").arg(sequence);
    return QJsonObject{{"id", QStringLiteral("m%1").arg(sequence)},
                       {"senderId", sequence % 2 ? kUser : kOther},
                       {"senderUsername", sequence % 2 ? "tendai" : "tatenda"},
                       {"body", body},
                       {"createdAt", QDateTime::fromMSecsSinceEpoch(1'748'764'800'000LL + qint64(sequence) * 60'000, Qt::UTC)
                                         .toString(Qt::ISODateWithMs)},
                       {"message_sequence", sequence},
                       {"reactions", QJsonArray()}};
}

// Takes the vector by value because it sorts it. The rank is cut down to a whole index: with 300
// frames, p99 reads index 297, the third slowest. The min keeps p = 100 on the last element. At
// least one value is required.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())))];
}

// Runs the event loop until `done` holds, and returns false once `ms` have passed. The condition
// is tested before the clock, so one that already holds returns true without handling any event.
bool waitFor(const std::function<bool()> &done, int ms = 60'000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// 300 frames of `step` px at 60 Hz; the time of each frame's scroll and paint.
std::vector<double> wheel(TimelineView *list, int step, int count = 300)
{
    std::vector<double> frames;
    QEventLoop loop;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(16);
    // Between ticks the loop goes on handling network replies and timers. That work counts in a
    // frame only when the scroll or the paint itself triggers it.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        QElapsedTimer frame;
        frame.start();
        // The scroll bar clamps to its range, so at either end of the list a step moves nothing
        // and the frame gets cheaper. A full pass asks for 300 × 60 = 18,000 px.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() + step);
        // Scrolling only schedules a repaint. Delivering the posted update requests here paints at
        // once, inside the timed span; without it the paint would fall after the clock was read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        frames.push_back(double(frame.nsecsElapsed()) / 1e6);
        if (int(frames.size()) == count)
            loop.quit();
    });
    ticker.start();
    loop.exec();
    return frames;
}

void report(const char *name, const std::vector<double> &frames)
{
    const long over = std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 16.7; });
    std::printf("%-12s frame p50 %.2f / p99 %.2f / max %.2f ms (targets p99 <= 10, none > 16.7: %ld over)\n", name,
                percentile(frames, 50), percentile(frames, 99), *std::max_element(frames.begin(), frames.end()), over);
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so the default has to be in
    // the environment before that. A platform set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    auto instances = std::make_unique<AppInstances>();
    AppFonts::load();

    // The account's cache goes into a folder of its own that is deleted when main returns, so no
    // rows from an earlier run are found.
    QTemporaryDir dir;
    StorageLocation::setOverride(dir.path());
    auto secure = std::make_shared<test::FakeSecureStorage>();
    secure->values.insert(QStringLiteral("accessToken"), QStringLiteral("token"));
    PluginRegistry::instance().provide<SecureStorage>(secure);
    auto prefs = std::make_shared<test::FakePreferences>();
    prefs->values.insert(QStringLiteral("userId"), kUser);
    PluginRegistry::instance().provide<Preferences>(prefs);
    // The shared instances are dropped once the storage folder, the token and the user id are in
    // place, and before anything below uses them.
    AccountDmStore::resetInstances();
    DmStore::resetShared();
    ChatErasureRegistry::resetShared();

    test::FakeBackend backend;
    // The API root has to point at the fake backend before the API object and the page start
    // sending requests.
    DeploymentSettings settings = DeploymentSettings::defaults();
    settings.apiRoot = backend.apiRoot();
    DeploymentSettings::override(settings);
    const int first = 1;
    const int newest = first + kRows - 1;
    backend.on("GET", "/auth/me", test::FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", kUser}}}}));
    backend.on("GET", "/social/deletions", test::FakeReply::json(QJsonObject{{"items", QJsonArray()}, {"hasMore", false}}));
    backend.on("PUT", "/social/conversations/c1/read", test::FakeReply::json(QJsonObject{{"ok", true}}));
    // The newest page stays with the server: the page shows the cached rows.
    backend.onPattern("GET", QRegularExpression("^/social/conversations/c1/messages$"),
                      [](const test::RecordedRequest &) { return test::FakeReply::json(QJsonObject()).held(); });
    int storeRequests = 0;
    // Counts every store refresh; the difference between two readings of this counter is what the
    // return pass asked for. The answer is rebuilt from the id in the path, so it matches the card
    // that asked.
    backend.onPattern("GET", QRegularExpression("^/marketplace/stores/[^/]+$"), [&](const test::RecordedRequest &request) {
        ++storeRequests;
        const int sequence = request.path.section(QLatin1Char('-'), -1).toInt();
        return test::FakeReply::json(QJsonObject{{"store", storeJson(sequence)}});
    });

    auto api = std::make_shared<SocialApi>();
    auto tasks = std::make_shared<BackgroundTaskService>(api);
    {
        QJsonArray cached;
        for (int s = first; s <= newest; ++s)
            cached.append(message(s));
        // Each write is waited for, so the cache is complete before the page is created and reads
        // it.
        test::runSync(tasks->cache()->cacheDMMessages(kUser, QStringLiteral("c1"), cached), std::chrono::seconds(120));
        for (int s = first; s <= newest; ++s) {
            if (s % kEvery)
                continue;
            // A preview is filed under the id of the message that shares the store, m4, m8 and so
            // on up to m2000, which gives 500 records. Its reference holds the store id carried by
            // that message's body.
            QJsonObject record = encodeSharedPreview(MarketStore::fromJson(storeJson(s)), QStringLiteral("store"));
            record.insert(QStringLiteral("reference"), storeId(s));
            test::runSync(tasks->cache()->cacheSharedPreview(kUser, QStringLiteral("c1"), QStringLiteral("m%1").arg(s), record),
                          std::chrono::seconds(120));
        }
    }

    Navigator navigator;
    navigator.resize(1280, 900);
    navigator.show();
    // A page beneath the conversation gives the pop at the end something to return to.
    navigator.push(new QWidget, QStringLiteral("opener"));
    QCoreApplication::processEvents();

    auto conversation = std::make_shared<QJsonObject>(
        QJsonObject{{"id", "c1"}, {"otherUser", QJsonObject{{"id", kOther}, {"username", "tatenda"}}}});
    ConversationScreen::Options options;
    options.tasks = tasks;
    auto *screen = new ConversationScreen(api, conversation, options);
    auto pushed = navigator.push(screen, QStringLiteral("ConversationScreen"));
    // The view and its list belong to the pushed page, so neither pointer may be used after the
    // pop below.
    ConversationView *view = screen->view();
    TimelineView *list = view->timeline();
    // The clock waits for all 2,000 cached rows to be in the source and then for the background
    // measuring to end, so that neither loading nor measuring competes with the timed frames.
    waitFor([&] { return view->source()->count() == kRows; });
    waitFor([&] { return !list->measuringInBackground(); });
    QCoreApplication::processEvents();

    // Towards older rows: each card shown for the first time shows its kept copy and refreshes it.
    const std::vector<double> older = wheel(list, -60);
    report("wheel up", older);
    // One held reply means the request for the newest page has arrived and is still unanswered; at
    // least one store refresh must have arrived too.
    waitFor([&] { return backend.heldCount() == 1 && storeRequests > 0; }, 5'000);
    // Lets refreshes still under way reach the backend before the count is taken. A late one would
    // otherwise be charged to the way back. Each round ends early when nothing is pending, so this
    // takes about half a second at most.
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const int afterFirstPass = storeRequests;
    // The opposite step over the same number of frames covers the same rows again, so each card
    // met here has been shown before.
    const std::vector<double> back = wheel(list, 60);
    report("wheel back", back);
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The target is only printed: the exit code stays 0 whatever the counts are.
    std::printf("requests     %d store refreshes on the way up (one per card first shown), %d on the way back (target 0)\n",
                afterFirstPass, storeRequests - afterFirstPass);

    // The reply held since the page opened is let go before the page is closed, so its request
    // does not stay open during the teardown.
    backend.releaseAll();
    navigator.pop();
    QCoreApplication::processEvents();
    // Waits for the sync service to stop before this reference to the task service is given up.
    test::runSync(tasks->sync()->stopSync());
    tasks.reset();
    return 0;
}
