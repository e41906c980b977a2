// The applications screen and the Activity page, each with 10,000 entries, in a 1280 x 900 window:
// - first paint: the screen made, to its rows painted (target 100 ms), twice: against a server on
//   a thread of its own (as a real server is elsewhere: the client's whole road, the request, the
//   reply read and parsed, the rows measured, bound and painted), and against the tests' fake
//   backend, which writes its reply on the UI thread, split at the list's arrival at the rows;
// - wheel scrolling: 300 frames at 60 Hz, each 60 px further down with its paint (targets: p99
//   10 ms, none over 16.7 ms).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/config/deployment_settings.h"
#include "app/screens/accommodation/applications_screen.h"
#include "app/screens/accommodation/notifications_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/communication/social_api.h"
#include "app/storage/storage_location.h"
#include "app/utils/app_instances.h"
#include "app/widgets/timeline_source.h"
#include "app/widgets/timeline_view.h"
#include "bench/support/threaded_server.h"
#include "engine/app_fonts.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "tests/support/fake_backend.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_sync.h"

namespace {

using namespace nestova;
using namespace nestova::test;
using bench::ThreadedServer;

// The number of rows in each list; both lists are generated from the index alone, so every run
// works on the same data.
constexpr int kEntries = 10'000;

const char *const kTitles[] = {"Garden room in Mount Pleasant", "Shared room for two near UZ", "Cottage for three by HIT",
                               "Studio flat in Eastlea with its own entrance and a kitchenette", "Room near Ascot shops"};
const char *const kNames[] = {"Tendai Moyo", "Rudo Chikore", "Farai Ndlovu", "Chipo Mutasa", "Nyasha Dube"};
const char *const kStatuses[] = {"pending", "accepted", "rejected"};
const char *const kTypes[] = {"application", "message", "user_follow", "market_alert", "spillbox", "stay_alert"};

// Builds the list for the applications screen. Values cycle with different remainders of k: titles
// and names repeat every 5 rows, statuses every 3, so a pair of title and status comes round again
// after 15. The first id, a0, is the one the readiness checks in main() wait for.
QJsonArray applications()
{
    QJsonArray list;
    for (int k = 0; k < kEntries; ++k) {
        QJsonObject a{{"id", QStringLiteral("a%1").arg(k)},
                      {"listingId", QStringLiteral("L%1").arg(k % 400)},
                      {"listingTitle", QLatin1String(kTitles[k % std::size(kTitles)])},
                      {"listingStatus", "active"},
                      {"status", QLatin1String(kStatuses[k % std::size(kStatuses)])},
                      {"studentId", QStringLiteral("s%1").arg(k)},
                      {"studentName", QLatin1String(kNames[k % std::size(kNames)])},
                      {"ownerId", "u1"},
                      {"city", "Harare"},
                      {"address", QStringLiteral("%1 Church Road").arg(k)},
                      {"propertyType", QStringLiteral("room_%1").arg(1 + k % 4)},
                      {"studentGenders", k % 2 ? QJsonArray{"male", "female"} : QJsonArray{"female"}},
                      {"vacancyGender", "either"},
                      {"studentsNeeded", k % 4},
                      {"monthlyPrice", 80 + k % 150},
                      {"bookingFee", 10},
                      {"bookingFeeIncluded", k % 2}};
        // Rows 0, 3, 6 and so on carry a phone number; the others lack the key altogether rather
        // than holding an empty value.
        if (k % 3 == 0)
            a.insert("studentPhone", "0771234567");
        // Four rows in five have a position. The latitude grows by 0.00001 a row, so no two
        // positions are equal.
        if (k % 5) {
            a.insert("latitude", -17.78 + k * 1e-5);
            a.insert("longitude", 31.05);
        }
        list.append(a);
    }
    return list;
}

// Builds the list for the activity page. Each fourth row, starting with row 0, has an empty body,
// and the six types cycle with the index. The readiness checks wait for the first id, n0.
QJsonArray notifications()
{
    QJsonArray list;
    for (int k = 0; k < kEntries; ++k) {
        QJsonObject n{{"id", QStringLiteral("n%1").arg(k)},
                      {"type", QLatin1String(kTypes[k % std::size(kTypes)])},
                      {"title", QStringLiteral("%1 sent you a notice number %2").arg(QLatin1String(kNames[k % std::size(kNames)])).arg(k)},
                      {"body", k % 4 ? QStringLiteral("About %1, in Harare near the campus.").arg(QLatin1String(kTitles[k % std::size(kTitles)]))
                                     : QString()},
                      {"data", QJsonObject{{"listingId", QStringLiteral("L%1").arg(k % 400)}}}};
        // Rows whose index is a multiple of 3 get no readAt; the other two thirds carry one.
        if (k % 3)
            n.insert("readAt", "2026-12-01T10:00:00Z");
        list.append(n);
    }
    return list;
}

// Goes through nanoseconds, because elapsed() counts whole milliseconds and would round short
// frames to 0.
double ms(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Picks a measured value by rounding to the nearest rank, without interpolating. For 300 frames,
// p99 is 299 * 0.99 + 0.5 = 296.51, so index 296, the fourth largest; for 5 runs, p50 is index 2,
// the median. The values are taken by copy because they are sorted here. There must be at least
// one: with none, size() - 1 would wrap round.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size() - 1) * p / 100.0 + 0.5))];
}

// Delivers the pending update requests of all widgets at once, so that the painting falls inside
// the caller's timing instead of waiting for the event loop.
void paintNow()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// The screen made, to its first rows painted, against the threaded server.
template<class Screen, class Make, class Ready>
void firstPaintApart(const char *name, Navigator &navigator, Make make, Ready ready)
{
    std::vector<double> runs;
    // Each run makes a new screen, so the median of five evens out a single slow one.
    for (int k = 0; k < 5; ++k) {
        QElapsedTimer road;
        road.start();
        Screen *screen = make();
        navigator.push(screen, QStringLiteral("Bench"));
        // Waits for the screen to report its rows. The paint after it still belongs to the
        // measured time.
        waitUntil([&] { return ready(screen); }, std::chrono::seconds(60));
        paintNow();
        // Recorded before the pop, so taking the screen down is not counted.
        runs.push_back(ms(road));
        navigator.pop();
        // Handles the events left by the pop between two runs, so they do not fall into the next
        // one's time.
        QCoreApplication::processEvents();
    }
    std::printf("%-13s first paint %.1f ms (median of 5, worst %.1f) from the screen made to its rows painted, against a "
                "server on its own thread (target <= 100)\n",
                name, percentile(runs, 50), *std::max_element(runs.begin(), runs.end()));
}

// Moves the scroll bar itself rather than sending wheel events, 300 times 60 px, which is 18,000
// px in all. Only the move and its paint are timed, not the wait between ticks. The nested event
// loop keeps the locals used by the lambda alive until the last frame has been taken.
void wheel(const char *name, TimelineView *list)
{
    std::vector<double> frames;
    QEventLoop loop;
    QTimer ticker;
    // The default coarse timer may be off by about 5 percent; a precise one keeps the ticks close
    // to the 16 ms asked for.
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(16);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        QElapsedTimer frame;
        frame.start();
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() + 60);
        paintNow();
        frames.push_back(ms(frame));
        // Ends the loop after exactly 300 frames, so the percentiles below never see an empty
        // list.
        if (frames.size() == 300)
            loop.quit();
    });
    ticker.start();
    loop.exec();
    ticker.stop();
    // 16.7 ms is the time one frame has at 60 Hz; slower ones would miss their turn.
    const long over = std::count_if(frames.begin(), frames.end(), [](double v) { return v > 16.7; });
    std::printf("%-13s wheel frame p50 %.2f / p99 %.2f / max %.2f ms (targets p99 <= 10, none > 16.7: %ld over)\n", name,
                percentile(frames, 50), percentile(frames, 99), *std::max_element(frames.begin(), frames.end()), over);
}

// Makes a screen and times it to its first rows painted: the whole road, and (from the moment
// the held list is released) the reply read, parsed, applied and painted.
template<class Screen, class Make, class Ready>
Screen *firstPaint(const char *name, FakeBackend &backend, Navigator &navigator, const QJsonArray &list, Make make,
                   Ready ready)
{
    // This clock runs over the whole road, while a second one, started at the release of the
    // reply, covers only the later part.
    QElapsedTimer road;
    road.start();
    Screen *screen = make();
    navigator.push(screen, QStringLiteral("Bench"));
    // Needs the list's reply to be registered as held beforehand. The count must be exactly 1, so
    // just one held request may be open here; reaching it shows that the screen has asked for its
    // list.
    waitUntil([&] { return backend.heldCount() == 1; }, std::chrono::seconds(30));
    const double asked = ms(road);
    QElapsedTimer arrival;
    // -1 means that no reset has been seen yet. Only the first one is kept, so a later reset does
    // not move the mark.
    double listed = -1;
    // Connected before the release, or the reset that brings in the list could be missed.
    QObject::connect(screen->list()->source(), &TimelineSource::reset, screen, [&] {
        if (listed < 0)
            listed = ms(arrival);
    });
    // Started right before the release, so that it includes the fake backend's writing of the
    // reply.
    arrival.start();
    backend.releaseAll();
    waitUntil([&] { return ready(screen); }, std::chrono::seconds(60));
    paintNow();
    // Both totals are read straight after the paint, before the parsing trial below, which
    // therefore adds nothing to them.
    const double fromReply = ms(arrival);
    const double whole = ms(road);
    QElapsedTimer view;
    view.start();
    QElapsedTimer parse;
    parse.start();
    // Writes the same rows again as compact JSON, to time the parsing alone and report the size.
    // It is a separate trial under a plain "list" key, so its result is an estimate of the parsing
    // share and not a part of the measured road.
    const QByteArray bytes = QJsonDocument(QJsonObject{{"list", list}}).toJson(QJsonDocument::Compact);
    const double serialise = ms(parse);
    // Restarted so that the writing of the JSON is left out of the parsing time.
    parse.restart();
    const QJsonDocument parsed = QJsonDocument::fromJson(bytes);
    const double parsing = ms(parse);
    // The last figure is the difference between the paint and the first reset: with 80 ms from the
    // release and the reset at 50, the rows took 30.
    std::printf("%-13s first paint %.1f ms from the screen made (target <= 100): %.1f ms until the list was asked for, "
                "%.1f ms from the held reply's release to the rows painted, of which %.1f ms until the list was handed "
                "to the rows (the in-process server writing it, the client reading and parsing it: parsing the %.1f MB "
                "alone takes about %.1f ms) and %.1f ms for the rows measured, bound and painted\n",
                name, whole, asked, fromReply, listed, double(bytes.size()) / 1e6, parsing, fromReply - listed);
    (void)serialise;
    (void)view;
    (void)parsed;
    // The screen is still on the navigator, so the caller can scroll it before popping it.
    return screen;
}

} // namespace

int main(int argc, char **argv)
{
    // The platform plugin is chosen when QApplication is constructed, so this has to come first. A
    // value already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // Points storage at a temporary directory before the app's instances are made. The directory
    // is removed when main() returns.
    StorageLocation::setOverride(dir.path());
    AppInstances instances;
    AppFonts::load();
    auto secure = std::make_shared<FakeSecureStorage>();
    secure->values.insert(QStringLiteral("accessToken"), QStringLiteral("access-token-0123456789-abcdefghijkl"));
    // Fakes are provided for secure storage and preferences, so the bench does not depend on the
    // machine's own.
    PluginRegistry::instance().provide<SecureStorage>(secure);
    PluginRegistry::instance().provide<Preferences>(std::make_shared<FakePreferences>());
    FakeBackend backend;
    backend.setRecording(false);
    DeploymentSettings settings = DeploymentSettings::defaults();
    settings.apiRoot = backend.apiRoot();
    DeploymentSettings::override(settings);
    // The user is u1, the same id as the ownerId of every generated application.
    backend.on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "u1"}}}}));

    Navigator navigator;
    navigator.resize(1280, 900);
    navigator.show();
    // An empty page at the bottom, so that each measured screen is pushed over it and popped back
    // to it.
    navigator.push(new QWidget);
    QCoreApplication::processEvents();
    // Both lists are built once, outside all timings, and serve both halves of the bench.
    const QJsonArray applicationList = applications();
    const QJsonArray notificationList = notifications();
    {
        // The first half, against a server on another thread. Its replies are turned into bytes
        // here in advance, so making the JSON does not count towards the first paint. The block
        // ends the server's life before the second half starts.
        ThreadedServer apart({{"/auth/me", QJsonDocument(QJsonObject{{"user", QJsonObject{{"id", "u1"}}}}).toJson()},
                              {"/accommodation/applications",
                               QJsonDocument(QJsonObject{{"applications", applicationList}}).toJson(QJsonDocument::Compact)},
                              {"/social/notifications",
                               QJsonDocument(QJsonObject{{"notifications", notificationList}}).toJson(QJsonDocument::Compact)}});
        DeploymentSettings apartSettings = DeploymentSettings::defaults();
        apartSettings.apiRoot = apart.apiRoot();
        // The override comes before the API objects and screens of this half are made, so that
        // they find the threaded server's address.
        DeploymentSettings::override(apartSettings);
        auto apartApi = std::make_shared<SocialApi>(std::make_shared<AccommodationApi>());
        // A run is over when loading has ended and the row a0 is live in the list, not merely when
        // the reply has come.
        firstPaintApart<ApplicationsScreen>(
            "applications", navigator, [&] { return new ApplicationsScreen(apartApi, std::nullopt, true); },
            [](ApplicationsScreen *s) { return !s->isLoading() && s->list()->isLive(QStringLiteral("a0")); });
        firstPaintApart<NotificationsScreen>(
            "activity", navigator, [&] { return new NotificationsScreen(apartApi); },
            [](NotificationsScreen *s) { return !s->isLoading() && s->list()->isLive(QStringLiteral("n0")); });
        // Back to the fake backend's address before the server goes away; the API object for the
        // second half is made after this.
        DeploymentSettings::override(settings);
    }
    auto api = std::make_shared<SocialApi>(std::make_shared<AccommodationApi>());

    // Held replies wait until firstPaint() releases them, which separates the time before the
    // request from the time after the reply.
    backend.on("GET", "/accommodation/applications", FakeReply::json(QJsonObject{{"applications", applicationList}}).held());
    backend.on("GET", "/social/notifications", FakeReply::json(QJsonObject{{"notifications", notificationList}}).held());
    auto *applicationsScreen = firstPaint<ApplicationsScreen>(
        "applications", backend, navigator, applicationList, [&] { return new ApplicationsScreen(api, std::nullopt, true); },
        [](ApplicationsScreen *s) { return !s->isLoading() && s->list()->isLive(QStringLiteral("a0")); });
    // Scrolls the screen just measured, so its rows are already loaded and the frames show
    // scrolling alone.
    wheel("applications", applicationsScreen->list());
    navigator.pop();
    // Clears the events left by the first screen before the second one is timed.
    QCoreApplication::processEvents();

    // The same measurement for the activity page, whose held reply is still waiting to be asked
    // for.
    auto *activity = firstPaint<NotificationsScreen>(
        "activity", backend, navigator, notificationList, [&] { return new NotificationsScreen(api); },
        [](NotificationsScreen *s) { return !s->isLoading() && s->list()->isLive(QStringLiteral("n0")); });
    wheel("activity", activity->list());
    navigator.pop();
    QCoreApplication::processEvents();
    return 0;
}
