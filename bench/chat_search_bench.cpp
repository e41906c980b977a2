// In-chat search over 10,000 loaded messages of the real conversation page, 1280 × 900: for
// each query, the keystroke (the field's handler: the match cleared, the bar redrawn) and the
// reset that follows 200 ms later (matching every loaded message by body, file name, sender
// and kind word, selecting the newest match and redrawing the bar), up to the point where the
// jump to the match starts, and the paint of the highlighted rows. The matches are found once
// per query and rows (the keystroke's bar needs them), so the target (<= 10 ms) holds for the
// keystroke and the reset together.
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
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
#include "app/screens/chat/chat_search_navigation.h"
#include "engine/async/detached.h"
#include <QLabel>
#include <QLineEdit>
#include "app/services/communication/social_api.h"
#include "app/services/data/account_dm_store.h"
#include "app/services/data/background_task_service.h"
#include "app/services/data/chat_erasure_registry.h"
#include "app/services/data/local_cache_service.h"
#include "app/services/data/unified_sync_service.h"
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

const QString kUser = QStringLiteral("6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b");
const QString kOther = QStringLiteral("0b7e3c1a-2d4f-4a6b-9c8d-7e6f5a4b3c2d");
// The cached messages have the sequences 1,000 to 10,999. Starting at 1,000 leaves room below for
// the older page, 950 to 999.
constexpr int kRows = 10'000;
constexpr int kOlder = 50;
constexpr int kFirstSequence = 1'000;

// Several queries below are taken from these words, so they find matches spread over the whole
// conversation.
const char *const kWords[] = {"library", "seminar", "notes", "tomorrow", "campus", "coffee", "deadline", "lecture",
                              "group", "project", "ok", "thanks", "see", "you", "at", "the", "after", "before"};

// Derives the text from `serial` alone, so a message reads the same in the cache, in the server's
// page and in a reply that quotes it, and the match counts do not change between runs.
QString body(quint32 serial)
{
    // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on every
    // platform.
    quint32 state = serial * 2654435761u + 12345u;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after a few steps; dropping eight of them keeps
        // the word choice from falling into a short cycle.
        return state >> 8;
    };
    QString text;
    // Gives 3 to 32 words, so rows run from one line to several.
    const int words = 3 + int(next() % 30);
    for (int w = 0; w < words; ++w) {
        if (w)
            text += QLatin1Char(' ');
        text += QLatin1String(kWords[next() % std::size(kWords)]);
    }
    if (serial % 10 == 3)
        text += QStringLiteral(" 🎉😀");
    // One text in seventeen ends in a long link without spaces, which the layout has to break
    // inside a word.
    if (serial % 17 == 5)
        text += QStringLiteral(" https://example.org/a/very/long/link/that/does/not/break/at/words/%1").arg(serial);
    return text;
}

// Messages are 47 minutes apart. Sequence 1,000 lies 47,000 minutes, or 32 days 15 h 20 min, after
// the start: 3 July 2025, 23:20 UTC. The last one is about 31 billion ms away, which needs the
// 64-bit product.
QString timeOf(int minute)
{
    const qint64 ms = QDateTime::fromString(QStringLiteral("2025-06-01T08:00:00Z"), Qt::ISODate).toMSecsSinceEpoch() +
                      qint64(minute) * 47 * 60'000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// Odd sequences come from the user and even ones from the other person, so a search for one
// sender's name matches about half the rows. The rules below use different primes, so that extras
// fall on varied rows and sometimes meet on one.
QJsonObject message(int sequence)
{
    QJsonObject m{{"id", QStringLiteral("m%1").arg(sequence)},
                  {"senderId", sequence % 2 ? kUser : kOther},
                  {"senderUsername", sequence % 2 ? "tendai" : "tatenda"},
                  {"body", body(quint32(sequence))},
                  {"createdAt", timeOf(sequence)},
                  {"message_sequence", sequence},
                  {"reactions", QJsonArray()}};
    // Replaces the empty list set above, for one message in 23.
    if (sequence % 23 == 0)
        m.insert("reactions", QJsonArray{QJsonObject{{"userId", kOther}, {"emoji", "👍"}}});
    if (sequence % 19 == 0)
        m.insert("replyTo", QJsonObject{{"id", QStringLiteral("m%1").arg(sequence - 1)},
                                        {"senderId", kOther},
                                        {"body", body(quint32(sequence - 1))}});
    // One message in 41 has a file, such as notes-week-1025.pdf. That makes 244 of the cached
    // rows, and "pdf" appears in no word of the texts.
    if (sequence % 41 == 0) {
        m.insert("attachmentId", QStringLiteral("a%1").arg(sequence));
        m.insert("fileName", QStringLiteral("notes-week-%1.pdf").arg(sequence));
        m.insert("fileSize", 20'000 + sequence);
    }
    // Comes last because it overwrites the body. A message that is also a multiple of 41 keeps its
    // file beside the location.
    if (sequence % 53 == 0)
        m.insert("body", QStringLiteral("Shared location\nhttps://") + DeploymentSettings::current().webMapHost +
                             QStringLiteral("/maps/search/?api=1&query=-17.825200%2C31.033500"));
    return m;
}

// Works on a sorted copy. The 45 samples of this benchmark give index 22 for p = 50, the exact
// middle. An empty list is not allowed, since size() - 1 would wrap around.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p / 100.0 * double(values.size())))];
}

// Runs the event loop in slices of up to 5 ms until `done` holds, and returns false after `ms`
// milliseconds. The condition is tested first, so one that already holds costs no event
// processing.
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
    // Set before QApplication is made, because that is when Qt chooses its platform; a value from
    // the caller wins.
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
    // 1,000 + 10,000 - 1 = 10,999, the sequence of the newest message.
    const int newest = kFirstSequence + kRows - 1;
    backend.on("GET", "/auth/me", test::FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", kUser}}}}));
    backend.on("GET", "/social/deletions", test::FakeReply::json(QJsonObject{{"items", QJsonArray()}, {"hasMore", false}}));
    backend.on("PUT", "/social/conversations/c1/read", test::FakeReply::json(QJsonObject{{"ok", true}}));
    backend.onPattern("GET", QRegularExpression("^/social/conversations/c1/messages$"), [&](const test::RecordedRequest &request) {
        QJsonArray messages;
        // Without `before` the reply is the 30 newest messages, 10,970 to 10,999. They are in the
        // cache as well, so this page brings no new sequences. With a cursor it is the 50 messages
        // just below the cached ones.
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
        // Fills the cache before the screen is made. With the server's replies held, the cached
        // rows are what the screen can show, and the search runs over a list that does not change.
        QJsonArray cached;
        for (int s = kFirstSequence; s <= newest; ++s)
            cached.append(message(s));
        test::runSync(tasks->cache()->cacheDMMessages(kUser, QStringLiteral("c1"), cached), std::chrono::seconds(120));
    }

    Navigator navigator;
    navigator.resize(1280, 900);
    navigator.show();
    // Gives the conversation a page to lie on, so that the pop at the end has something to return
    // to.
    navigator.push(new QWidget, QStringLiteral("opener"));
    QCoreApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    auto conversation = std::make_shared<QJsonObject>(
        QJsonObject{{"id", "c1"}, {"otherUser", QJsonObject{{"id", kOther}, {"username", "tatenda"}}}});
    // Hands the screen the same service whose cache was filled above; with another one it would
    // not be sure to find those rows.
    ConversationScreen::Options options;
    options.tasks = tasks;
    auto *screen = new ConversationScreen(api, conversation, options);
    auto pushed = navigator.push(screen, QStringLiteral("ConversationScreen"));
    ConversationView *view = screen->view();
    TimelineView *list = view->timeline();
    const QString newestId = QStringLiteral("m%1").arg(newest);
    // Waits for the newest cached row to be live, which shows that the screen has opened at its
    // lower end. A timeout is reported below and the run goes on.
    const bool shown = waitFor([&] { return list->isVisible() && list->isLive(newestId); });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    if (!shown || list->distanceFromEnd() != 0)
        std::printf("the newest row did not show at the bottom\n");
    // Row heights still being measured in the background would compete with the first samples, so
    // this work gets up to a minute to finish.
    waitFor([&] { return !list->measuringInBackground(); }, 60'000);

    // The first four grow as "library" is typed. The others reach different fields: "tendai" a
    // sender, "pdf" a file name, "document" a word that no text contains, "coffee after" two
    // neighbouring words, and "you" a frequent one.
    const char *const queries[] = {"l", "li", "lib", "library", "tendai", "pdf", "document", "coffee after", "you"};
    std::vector<double> keystrokes;
    std::vector<double> resets;
    std::vector<double> paints;
    std::vector<double> combined;
    view->setSearchOpen(true);
    // Five rounds of nine queries give 45 samples for each figure. Later rounds return to queries
    // seen before, after others have come between.
    for (int round = 0; round < 5; ++round) {
        for (const char *query : queries) {
            QElapsedTimer t;
            t.start();
            // The field's handler runs inside setText(), so the time taken right after it covers
            // the whole keystroke, without the repaint.
            view->searchField()->setText(QString::fromUtf8(query));
            keystrokes.push_back(double(t.nsecsElapsed()) / 1e6);
            t.restart();
            // The debounced reset runs synchronously up to the jump's wait for the next frame.
            startDetached(screen->moveSearchMatch(true, true));
            // Read as soon as the call returns, at the point where the search waits for a frame;
            // the rest of the jump is left out of the sample.
            resets.push_back(double(t.nsecsElapsed()) / 1e6);
            t.restart();
            // Carries out the repaints that the keystroke and the reset asked for, in a sample of
            // their own. Other events stay queued.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            paints.push_back(double(t.nsecsElapsed()) / 1e6);
            // Lets the jump finish outside the clock. Otherwise its remaining steps would run into
            // the next query's keystroke.
            waitFor([&] { return !screen->searchBusy(); });
            // Added per query, because the target applies to the pair. The median of the sums is
            // not the sum of the two medians, so it cannot be worked out from the separate figures
            // afterwards.
            combined.push_back(keystrokes.back() + resets.back());
            // The matches of a query are the same in later rounds, so one listing is enough.
            if (round == 0)
                std::printf("  %-14s %5lld matches  bar: %s\n", query, (long long)screen->visibleMessages().size(),
                            qPrintable(view->searchBar()->label()->text()));
        }
    }
    std::printf("keystroke    p50 %.2f / max %.2f ms\n", percentile(keystrokes, 50),
                *std::max_element(keystrokes.begin(), keystrokes.end()));
    std::printf("reset        p50 %.2f / max %.2f ms\n", percentile(resets, 50), *std::max_element(resets.begin(), resets.end()));
    // The number of messages is read from the view and not from kRows, so the line shows how many
    // rows the search really went over.
    std::printf("both         p50 %.2f / max %.2f ms (target <= 10: the keystroke's pass over %d messages and the "
                "reset's selection and bar, which reuses its matches)\n",
                percentile(combined, 50), *std::max_element(combined.begin(), combined.end()), view->source()->count());
    std::printf("paint        p50 %.2f / max %.2f ms (the highlighted rows)\n", percentile(paints, 50),
                *std::max_element(paints.begin(), paints.end()));
    view->setSearchOpen(false);
    // The held replies are let go after the last sample, so that no request is left waiting while
    // the screen is taken down.
    backend.releaseAll();

    navigator.pop();
    QCoreApplication::processEvents();
    // The sync is stopped and waited for while the service still exists; after that this function
    // gives up its share of it.
    test::runSync(tasks->sync()->stopSync());
    tasks.reset();
    return 0;
}
