// The channel timeline with 10,000 mixed updates (texts short and long, replies, reactions,
// files, polls, channel links, locations, SpillBox prompts) against the tests' fake backend, in
// a 1280 x 900 window:
// - first paint: the server's page released to the newest updates painted (target 100 ms);
// - 300 frames of 60 px wheel steps towards older updates at 60 Hz, each the scroll plus its
//   paint (targets: p99 10 ms, none over 16.7 ms);
// - an older page of 50 updates arriving while the reader is mid-timeline: how far the update
//   in view moved (target 0 px);
// - the road from the screen made (the user's tap) to the newest updates painted, with the 10,050
//   updates in the device's copy and a server on a thread of its own that answers at once
//   (target 100 ms; median of 5).
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/config/deployment_settings.h"
#include "app/screens/connect/campus_channel_screen.h"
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
#include "app/services/data/local_cache_service.h"
#include "bench/support/threaded_server.h"

namespace {

using namespace nestova;
using namespace nestova::test;

// Updates are numbered from 0, the oldest. The older page holds 0 to 49 and the first page 50 to
// 10,049, so the two never overlap.
constexpr int kUpdates = 10'000;
constexpr int kOlder = 50;
const QString kChannel = QStringLiteral("7d3c2a10-1b2c-4d5e-8f90-a1b2c3d4e5f6");
const QString kViewer = QStringLiteral("5b1e7c2a-3d4f-4a6b-9c8d-0e1f2a3b4c5d");

// Texts of clearly different length, so that rows differ in height and the timeline cannot get by
// with one fixed row size.
const char *const kBodies[] = {
    "Gym hours are 06:00 to 22:00 during exams.",
    "Football trials on the main pitch at 16:00. Bring boots, water and your student card; the coaches will split "
    "you into groups by position and everyone gets at least twenty minutes on the ball. 🎉⚽",
    "Netball beat the Polytechnic 42-31. Well played!",
    "The pool is closed for cleaning until Thursday. The hall next to it stays open, and the lockers on the lower "
    "level can be used as usual. Sorry for the trouble and thank you for your patience.",
};

// Update `k` of the timeline: one minute older than update k + 1.
QJsonObject update(int k)
{
    // Neighbouring updates are 600 s apart: k = 50 lies 30,000 s after the start, at 16:20, with
    // the id u000050.
    const QDateTime start(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);
    QJsonObject item{{"id", QStringLiteral("u%1").arg(k, 6, 10, QLatin1Char('0'))},
                     {"createdAt", start.addSecs(qint64(k) * 600).toString(Qt::ISODate)},
                     {"body", QString::fromUtf8(kBodies[k % std::size(kBodies)])}};
    // Six of every twenty updates get a special kind and the other fourteen keep their plain text,
    // so a screenful mixes row types as the reader scrolls.
    switch (k % 20) {
    case 3:
        // Points at the update just before. The smallest k here is 3, so the number cannot go
        // below zero.
        item.insert("replyToId", QStringLiteral("u%1").arg(k - 1, 6, 10, QLatin1Char('0')));
        item.insert("replyTo", QJsonObject{{"id", QStringLiteral("u%1").arg(k - 1, 6, 10, QLatin1Char('0'))}, {"body", "Earlier"}});
        break;
    case 5:
        item.insert("attachmentId", QStringLiteral("f%1").arg(k));
        item.insert("fileName", "fixtures.pdf");
        break;
    case 7:
        // insert() replaces the value of a key that exists, so the text chosen above gives way to
        // the poll marker. The next two cases do the same.
        item.insert("body", "[[nestova:poll:0f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a]]");
        break;
    case 11:
        item.insert("body", DeploymentSettings::current().siteAddress + "/channel/3f2a1b4c-5d6e-4f70-8a9b-0c1d2e3f4a5b");
        break;
    case 13:
        item.insert("body", "Shared location\nhttps://www.google.com/maps/search/?api=1&query=-17.783800%2C31.053100");
        break;
    case 17:
        item.insert("spillboxPromptId", QStringLiteral("p%1").arg(k));
        item.insert("spillboxQuestion", "What should we play on Friday?");
        item.insert("spillboxAccepting", true);
        break;
    default:
        break;
    }
    // Independent of the switch, so reactions also fall on special rows: k = 5 has a file and 5 %
    // 9 + 1 = 6 reactions. The count stays between 1 and 9.
    if (k % 4 == 1)
        item.insert("reactionCounts", QJsonArray{QJsonObject{{"emoji", "👍"}, {"count", k % 9 + 1}}});
    return item;
}

// Gives `count` updates, newest first, starting from the oldest number `from`: page(50, 10000,
// ...) runs from u010049 down to u000050. `next` is the cursor to the older page, or null at the
// end.
QJsonObject page(int from, int count, QJsonValue next)
{
    QJsonArray items;
    for (int k = from + count - 1; k >= from; --k)
        items.append(update(k));
    return QJsonObject{{"items", items}, {"nextCursor", next}};
}

double ms(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Sorts its own copy, so the caller's samples keep their order. With 300 frames, p = 99 reads
// index 297 and p = 50 index 150; min() keeps p = 100 inside the list. `values` must not be empty,
// since size() - 1 would wrap around.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * p / 100.0))];
}

// Delivers the repaint requests already posted and nothing else, so timers and replies stay out of
// a measured frame.
void paintNow()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// Notes when the window's first paint after which `probe` gives a time (>= 0) ends.
class WindowPaintWatch : public QObject {
public:
    // The probe is called after a paint and returns the elapsed time, or a negative value if that
    // paint did not yet show what is awaited.
    WindowPaintWatch(QWidget *window, std::function<double()> probe) : m_window(window), m_probe(std::move(probe))
    {
        window->installEventFilter(this);
    }
    double at() const { return m_at; }

protected:
    // Delivers the repaint request to the window itself, so that the paint has finished when the
    // probe reads the clock. A negative answer leaves m_at below zero and the next paint is tried
    // as well; after the first hit, events pass untouched.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window || event->type() != QEvent::UpdateRequest || m_inside || m_at >= 0)
            return false;
        // The nested sendEvent() comes through this filter again. The flag lets that inner call
        // pass to the window instead of recursing without end.
        m_inside = true;
        QCoreApplication::sendEvent(m_window, event);
        m_inside = false;
        m_at = m_probe();
        // The window has already handled the event; returning true stops it from being delivered a
        // second time.
        return true;
    }

private:
    QWidget *m_window;
    std::function<double()> m_probe;
    bool m_inside = false;
    // Time of the first matching paint, negative until there is one. It also serves as the switch
    // that ends the watching.
    double m_at = -1;
};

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
    auto prefs = std::make_shared<FakePreferences>();
    prefs->values.insert(QStringLiteral("userId"), kViewer);
    PluginRegistry::instance().provide<Preferences>(prefs);
    FakeBackend backend;
    backend.setRecording(false);
    DeploymentSettings settings = DeploymentSettings::defaults();
    settings.apiRoot = backend.apiRoot();
    DeploymentSettings::override(settings);
    backend.on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", kViewer}}}}));
    const QJsonObject channel{{"id", kChannel}, {"name", "Sports Desk"}, {"followerCount", 812}, {"isAdmin", false}};
    backend.on("GET", "/social/channels/" + kChannel, FakeReply::json(QJsonObject{{"channel", channel}}));
    backend.on("PUT", "/social/channels/" + kChannel + "/read", FakeReply::json(QJsonObject{{"ok", true}}));
    // A request without `before` gets the 10,000 newest updates and a cursor; one with it gets the
    // last 50 and no cursor. Both replies are held until releaseAll(), so the benchmark decides
    // when a page arrives and can start its clock right before.
    backend.on("GET", "/social/channels/" + kChannel + "/updates", [](const RecordedRequest &request) {
        if (request.queryValue("before").isEmpty())
            return FakeReply::json(page(kOlder, kUpdates, QStringLiteral("u%1").arg(kOlder, 6, 10, QLatin1Char('0')))).held();
        return FakeReply::json(page(0, kOlder, QJsonValue::Null)).held();
    });

    Navigator navigator;
    navigator.resize(1280, 900);
    navigator.show();
    // Lets the empty window show itself first, so that this work is not charged to the screen.
    QCoreApplication::processEvents();

    QElapsedTimer road;
    road.start();
    auto *screen = new CampusChannelScreen(CampusApi(std::make_shared<SocialApi>()), channel);
    test::Pending<QVariant> pushed(navigator.push(screen, QStringLiteral("CampusChannelScreen")));
    // Once the request for the page is held, what follows the release is the page's own cost,
    // without the screen's start-up.
    waitUntil([&] { return backend.heldCount() == 1; }, std::chrono::seconds(60));
    QElapsedTimer first;
    // Row key of the last update: 10,000 + 50 - 1 = 10,049, padded to six digits.
    const QString newest = QStringLiteral("u:u%1").arg(kUpdates + kOlder - 1, 6, 10, QLatin1Char('0'));
    const auto shown = [&] { return screen->updates().size() == kUpdates && screen->timeline()->isLive(newest); };
    // The window's paint that first shows the newest updates ends the first paint: the wait
    // below looks only every few milliseconds, and work the screen does after that paint is
    // not part of it.
    WindowPaintWatch watch(&navigator, [&] {
        if (shown())
            return ms(first);
        return -1.0;
    });
    // Started before the release, because the reply can be handled as soon as the wait below runs
    // the event loop. The probe reads this clock only after the updates are in.
    first.start();
    backend.releaseAll();
    waitUntil(shown, std::chrono::seconds(60));
    // The wait can end between the rows being made and their paint, so a pending repaint is done
    // here before the clock is read.
    paintNow();
    const double seen = ms(first);
    // Prefers the moment noted by the watch. If no watched paint matched, the time at which the
    // wait ended stands in.
    const double firstPaint = watch.at() >= 0 ? watch.at() : seen;
    // The time from the screen made is moved back to the paint: with 400 ms on the road clock, 90
    // seen and 80 at the paint, 400 - 90 + 80 = 390 ms are printed.
    std::printf("first paint  %7.1f ms from the page released to %d updates painted (target <= 100);"
                " %.1f ms from the screen made; %.1f ms until the wait saw them\n",
                firstPaint, int(screen->updates().size()), ms(road) - seen + firstPaint, seen);

    TimelineView *view = screen->timeline();
    std::vector<double> frames;
    QEventLoop loop;
    QTimer ticker;
    // Coarse timers may shift their ticks to save wake-ups, which would spoil the steady 60 Hz
    // rhythm of the wheel steps.
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(16);
    // A frame is the scroll step plus its paint; the idle time until the next tick is not in the
    // sample. The real event loop runs between ticks, so background work gets its usual turns.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        QElapsedTimer frame;
        frame.start();
        // A smaller value moves towards older updates. 300 steps of 60 px cover 18,000 px, enough
        // to bring many new rows into view.
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() - 60);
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

    // Near the oldest end, an older page of 50 comes in under the reader.
    view->scrollToStart();
    // A little below the very top, so the row in view could shift in either direction when rows
    // are added above it.
    view->verticalScrollBar()->setValue(150);
    paintNow();
    // Makes sure that the older page has been asked for and is being held before the position is
    // noted.
    waitUntil([&] { return backend.heldCount() == 1; }, std::chrono::seconds(60));
    // Update 52, the third oldest of those loaded, serves as the marker whose position is compared
    // before and after.
    const QString reading = QStringLiteral("u:u%1").arg(kOlder + 2, 6, 10, QLatin1Char('0'));
    const QRect before = view->rowRect(reading);
    QElapsedTimer prepend;
    prepend.start();
    backend.releaseAll();
    // The count alone is not enough: the screen must also have ended its loading, or a later
    // correction of the scroll position would be missed.
    waitUntil([&] { return screen->updates().size() == kUpdates + kOlder && !screen->loadingOlder(); }, std::chrono::seconds(60));
    paintNow();
    const double prependMs = ms(prepend);
    // The rows above are new, so an unchanged top means that the scroll position made up for their
    // height.
    const QRect after = view->rowRect(reading);
    std::printf("older page   %d updates in %.1f ms; the update in view moved %d px (target 0)\n", kOlder, prependMs,
                after.top() - before.top());
    navigator.pop();
    QCoreApplication::processEvents();

    {
        // The history the screen cached, once its last write has ended.
        const auto cachedCount = [] {
            // Counts the updates in the stored history, with 0 when there is none yet, so the wait
            // below can simply poll it.
            const std::optional<QJsonObject> history =
                runSync(LocalCacheService::shared()->getCachedChannelHistory(kViewer, kChannel));
            return history ? int(history->value(QStringLiteral("items")).toArray().size()) : 0;
        };
        // The runs that follow start from the stored copy, so they wait until it holds the full
        // 10,050 updates.
        waitUntil([&] { return cachedCount() == kUpdates + kOlder; }, std::chrono::seconds(60));
        // Answers from its own thread, so preparing replies does not take time from the interface
        // thread being measured. Its page is the same 10,000 updates as before.
        bench::ThreadedServer apart(
            {{"/auth/me", bench::ThreadedServer::json(QJsonObject{{"user", QJsonObject{{"id", kViewer}}}})},
             {("/social/channels/" + kChannel).toUtf8(), bench::ThreadedServer::json(QJsonObject{{"channel", channel}})},
             {("/social/channels/" + kChannel + "/updates").toUtf8(),
              bench::ThreadedServer::json(page(kOlder, kUpdates, QStringLiteral("u%1").arg(kOlder, 6, 10, QLatin1Char('0'))))}});
        // Works on a copy, so that `settings` still has the first backend's root and can be put
        // back after the runs.
        DeploymentSettings apartSettings = settings;
        apartSettings.apiRoot = apart.apiRoot();
        DeploymentSettings::override(apartSettings);
        // The first function makes a new screen for a run, the second says when it has arrived. It
        // asks for a non-empty list and the newest row, not for an exact count, because the stored
        // copy has 10,050 updates and the server's page 10,000.
        const bench::Runs runs = bench::firstPaintFromScreenMade<CampusChannelScreen>(
            navigator, [&] { return new CampusChannelScreen(CampusApi(std::make_shared<SocialApi>()), channel); },
            [&](CampusChannelScreen *s) { return !s->updates().isEmpty() && s->timeline()->isLive(newest); });
        std::printf("screen made  %7.1f ms median of 5 (worst %.1f) from the screen made to the newest updates painted,"
                    " %d updates cached, against a server on its own thread (target <= 100)\n",
                    runs.median, runs.worst, kUpdates + kOlder);
        DeploymentSettings::override(settings);
    }
    // The exit code reports just the row's position: 0 if it did not move, 1 if it did. The timing
    // targets are printed for the reader.
    return after.top() == before.top() ? 0 : 1;
}
