// The real conversation page over 10,000 cached messages, in a 1280 × 900 window: from the page
// being pushed to the end of the first repaint that shows the newest row at the bottom (target
// 100 ms; the cached rows are read from the account's sealed store first, the newest of them are
// drawn and the older ones join after that frame), then 300 frames of 60 px wheel steps towards older rows
// at 60 Hz, each frame the scroll plus its paint (targets: p99 10 ms, none over 16.7 ms), and an
// older page of 50 rows loaded by "Load earlier messages", which must leave what the user reads
// in place to the pixel. Rows mix texts (some with colour emoji and long links), replies,
// reactions, documents, photos and locations, as conversations do.
// With --cold-store the account's store is made anew after it is filled, as after a start: the
// page's read then opens the sealed state and decodes it, instead of finding the state the
// store decoded or wrote last.
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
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
#include "app/services/data/unified_sync_service.h"
#include "app/storage/storage_location.h"
#include "app/utils/app_instances.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/timeline_view.h"
#include "bench/support/screen_bench.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "tests/support/fake_backend.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_sync.h"

namespace {

using namespace nestova;

const QString kUser = QStringLiteral("6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b");
const QString kOther = QStringLiteral("0b7e3c1a-2d4f-4a6b-9c8d-7e6f5a4b3c2d");
constexpr int kRows = 10'000;
constexpr int kOlder = 50;
constexpr int kFirstSequence = 1'000;

const char *const kWords[] = {"library", "seminar", "notes", "tomorrow", "campus", "coffee", "deadline", "lecture",
                              "group", "project", "ok", "thanks", "see", "you", "at", "the", "after", "before"};

QString body(quint32 serial)
{
    quint32 state = serial * 2654435761u + 12345u;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    QString text;
    const int words = 3 + int(next() % 30);
    for (int w = 0; w < words; ++w) {
        if (w)
            text += QLatin1Char(' ');
        text += QLatin1String(kWords[next() % std::size(kWords)]);
    }
    if (serial % 10 == 3)
        text += QStringLiteral(" 🎉😀");
    if (serial % 17 == 5)
        text += QStringLiteral(" https://example.org/a/very/long/link/that/does/not/break/at/words/%1").arg(serial);
    return text;
}

QString timeOf(int minute)
{
    const qint64 ms = QDateTime::fromString(QStringLiteral("2025-06-01T08:00:00Z"), Qt::ISODate).toMSecsSinceEpoch() +
                      qint64(minute) * 47 * 60'000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

QJsonObject message(int sequence)
{
    QJsonObject m{{"id", QStringLiteral("m%1").arg(sequence)},
                  {"senderId", sequence % 2 ? kUser : kOther},
                  {"senderUsername", sequence % 2 ? "tendai" : "tatenda"},
                  {"body", body(quint32(sequence))},
                  {"createdAt", timeOf(sequence)},
                  {"message_sequence", sequence},
                  {"reactions", QJsonArray()}};
    if (sequence % 23 == 0)
        m.insert("reactions", QJsonArray{QJsonObject{{"userId", kOther}, {"emoji", "👍"}}});
    if (sequence % 19 == 0)
        m.insert("replyTo", QJsonObject{{"id", QStringLiteral("m%1").arg(sequence - 1)},
                                        {"senderId", kOther},
                                        {"body", body(quint32(sequence - 1))}});
    if (sequence % 41 == 0) {
        m.insert("attachmentId", QStringLiteral("a%1").arg(sequence));
        m.insert("fileName", QStringLiteral("notes-week-%1.pdf").arg(sequence));
        m.insert("fileSize", 20'000 + sequence);
    }
    if (sequence % 53 == 0)
        m.insert("body", QStringLiteral("Shared location\nhttps://") + DeploymentSettings::current().webMapHost +
                             QStringLiteral("/maps/search/?api=1&query=-17.825200%2C31.033500"));
    return m;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())))];
}

using bench::FirstPaintWatch;

bool waitFor(const std::function<bool()> &done, int ms = 30'000)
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

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    auto instances = std::make_unique<AppInstances>();
    AppFonts::load();

    QTemporaryDir dir;
    StorageLocation::setOverride(dir.path());
    auto secure = std::make_shared<test::FakeSecureStorage>();
    secure->values.insert(QStringLiteral("accessToken"), QStringLiteral("token"));
    PluginRegistry::instance().provide<SecureStorage>(secure);
    auto prefs = std::make_shared<test::FakePreferences>();
    prefs->values.insert(QStringLiteral("userId"), kUser);
    PluginRegistry::instance().provide<Preferences>(prefs);
    AccountDmStore::resetInstances();
    DmStore::resetShared();
    ChatErasureRegistry::resetShared();

    // The server holds its newest page until the measurements of the cached rows are done.
    test::FakeBackend backend;
    DeploymentSettings settings = DeploymentSettings::defaults();
    settings.apiRoot = backend.apiRoot();
    DeploymentSettings::override(settings);
    const int newest = kFirstSequence + kRows - 1;
    backend.on("GET", "/auth/me", test::FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", kUser}}}}));
    backend.on("GET", "/social/deletions", test::FakeReply::json(QJsonObject{{"items", QJsonArray()}, {"hasMore", false}}));
    backend.on("PUT", "/social/conversations/c1/read", test::FakeReply::json(QJsonObject{{"ok", true}}));
    backend.onPattern("GET", QRegularExpression("^/social/conversations/c1/messages$"), [&](const test::RecordedRequest &request) {
        QJsonArray messages;
        if (request.queryValue("before").isEmpty()) {
            for (int s = newest - 29; s <= newest; ++s)
                messages.append(message(s));
            return test::FakeReply::json(QJsonObject{{"messages", messages},
                                                     {"hasMore", true},
                                                     {"nextCursor", "older"},
                                                     {"receipts", QJsonObject{{"last_read_sequence", newest - 4},
                                                                              {"last_delivered_sequence", newest}}}})
                .held();
        }
        for (int s = kFirstSequence - kOlder; s < kFirstSequence; ++s)
            messages.append(message(s));
        // Every page carries the receipts, as the server's do.
        return test::FakeReply::json(QJsonObject{{"messages", messages},
                                                 {"hasMore", true},
                                                 {"nextCursor", "oldest"},
                                                 {"receipts", QJsonObject{{"last_read_sequence", newest - 4},
                                                                          {"last_delivered_sequence", newest}}}})
            .held();
    });

    auto api = std::make_shared<SocialApi>();
    auto tasks = std::make_shared<BackgroundTaskService>(api);
    {
        QJsonArray cached;
        for (int s = kFirstSequence; s <= newest; ++s)
            cached.append(message(s));
        test::runSync(tasks->cache()->cacheDMMessages(kUser, QStringLiteral("c1"), cached), std::chrono::seconds(120));
    }
    const bool coldStore = QCoreApplication::arguments().contains(QStringLiteral("--cold-store"));
    if (coldStore)
        AccountDmStore::resetInstances();

    Navigator navigator;
    navigator.resize(1280, 900);
    navigator.show();
    // The page is opened from the inbox, a themed page with its app bar, icons and text (emoji in
    // its previews): the process's first page (its style sheet, icon and text fonts) is not the
    // conversation's work, as in the running app.
    {
        auto *opener = new AppScaffold(new QLabel(QStringLiteral("tatenda: see you at the library \U0001F44B")));
        auto *bar = new AppBar(QStringLiteral("Chats"));
        bar->addAction(QStringLiteral("search"), QStringLiteral("Search"), [] {});
        opener->setAppBar(bar);
        navigator.push(opener, QStringLiteral("opener"));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    }

    QElapsedTimer timer;
    timer.start();
    auto conversation = std::make_shared<QJsonObject>(
        QJsonObject{{"id", "c1"}, {"otherUser", QJsonObject{{"id", kOther}, {"username", "tatenda"}}}});
    ConversationScreen::Options options;
    options.tasks = tasks;
    auto *screen = new ConversationScreen(api, conversation, options);
    auto pushed = navigator.push(screen, QStringLiteral("ConversationScreen"));
    ConversationView *view = screen->view();
    double rowsAt = -1;
    QObject::connect(screen, &ConversationScreen::changed, [&] {
        if (rowsAt < 0 && !screen->messages().isEmpty())
            rowsAt = double(timer.nsecsElapsed()) / 1e6;
    });
    TimelineView *list = view->timeline();
    const QString newestId = QStringLiteral("m%1").arg(newest);
    // The first paint ends with the window's first repaint that shows the newest row.
    double firstPaint = -1;
    int rowsAtFirstPaint = 0;
    bool newestAtBottom = false;
    FirstPaintWatch watch([&] { return list->isVisible() && list->isLive(newestId); },
                          [&] {
                              firstPaint = double(timer.nsecsElapsed()) / 1e6;
                              rowsAtFirstPaint = view->source()->count();
                              newestAtBottom = list->distanceFromEnd() == 0;
                          });
    navigator.window()->installEventFilter(&watch);
    waitFor([&] { return firstPaint >= 0; });
    navigator.window()->removeEventFilter(&watch);
    // The older cached rows join after that frame.
    waitFor([&] { return view->source()->count() == kRows; });
    const double allRows = double(timer.nsecsElapsed()) / 1e6;
    std::printf("first paint  %7.1f ms (target <= 100), the newest %d of %d cached rows drawn; newest row at the bottom: %s\n",
                firstPaint, rowsAtFirstPaint, kRows, newestAtBottom ? "yes" : "NO");
    std::printf("  of which reading the cached rows from the account's sealed store (%s): %.1f ms; the view: %.1f ms\n",
                coldStore ? "opened and decoded anew" : "as the store last held it", rowsAt, firstPaint - rowsAt);
    std::printf("all rows     %7.1f ms until all %d cached rows are in the list (newest row still at the bottom: %s)\n",
                allRows, view->source()->count(), list->distanceFromEnd() == 0 ? "yes" : "NO");
    timer.restart();
    waitFor([&] { return !list->measuringInBackground(); }, 60'000);
    std::printf("background   %7.1f ms to measure the other rows (%d exact)\n", double(timer.nsecsElapsed()) / 1e6,
                list->exactHeights());

    std::vector<double> frames;
    QEventLoop loop;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(16);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        QElapsedTimer frame;
        frame.start();
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() - 60);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        frames.push_back(double(frame.nsecsElapsed()) / 1e6);
        if (frames.size() == 300)
            loop.quit();
    });
    ticker.start();
    loop.exec();
    ticker.stop();
    const long over = std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 16.7; });
    std::printf("wheel        frame p50 %.2f / p99 %.2f / max %.2f ms (targets p99 <= 10, none > 16.7: %ld over)\n",
                percentile(frames, 50), percentile(frames, 99), *std::max_element(frames.begin(), frames.end()), over);

    // The newest page arrives (it merges 30 known rows and the receipts), then an older page.
    backend.releaseAll();
    waitFor([&] { return !screen->loadInFlight() && screen->hasMore(); });
    QCoreApplication::processEvents();
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() - 20'000);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    const QImage before = list->viewport()->grab().toImage();
    view->olderButton()->click();
    waitFor([&] { return backend.heldCount() == 1; });
    timer.restart();
    backend.releaseAll();
    waitFor([&] { return view->source()->count() == kRows + kOlder; });
    const double prependMs = double(timer.nsecsElapsed()) / 1e6;
    waitFor([&] { return !screen->loadingOlder(); });
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    std::printf("prepend 50   %7.1f ms from the reply to the rows shown (reply parsed, merged, drawn), pixel-exact: %s\n",
                prependMs, list->viewport()->grab().toImage() == before ? "yes" : "NO");
    std::printf("row widgets  %d created for %d rows\n", list->rowWidgetsCreated(), view->source()->count());

    navigator.pop();
    QCoreApplication::processEvents();
    test::runSync(tasks->sync()->stopSync());
    tasks.reset();
    return 0;
}
