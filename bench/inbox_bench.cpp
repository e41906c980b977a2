// The inbox with 10,000 conversations against the tests' fake backend, in a 1280 x 900 window:
// - first paint from the device's copy: the screen made with the cached list on disk, until its
//   rows are painted (target 50 ms; median of 5);
// - first paint from the server: the screen made with no cached list, from the server's answer
//   being applied to the rows painted (target 100 ms); the whole road (request, reply, parsing)
//   is printed beside it, and again, median of 5, against a server on a thread of its own that
//   answers at once, as a nearby server would;
// - one search keystroke: a character typed into the search field, to the filtered rows painted
//   (target 10 ms at p99), over several keystrokes.
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/config/deployment_settings.h"
#include "app/screens/chat/messages_screen.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/account_dm_store.h"
#include "app/services/data/background_task_service.h"
#include "app/services/data/chat_erasure_registry.h"
#include "app/services/data/local_cache_service.h"
#include "app/storage/storage_location.h"
#include "app/utils/app_instances.h"
#include "app/widgets/timeline_view.h"
#include "engine/app_fonts.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "tests/support/fake_backend.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_sync.h"
#include "bench/support/threaded_server.h"

namespace {

using namespace nestova;
using namespace nestova::test;

constexpr int kConversations = 10'000;
const QString kBenchUser = QStringLiteral("6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b");

const char *const kNames[] = {"tendai", "rudo", "farai", "chipo", "tatenda", "nyasha", "kudzai", "tariro",
                              "simba",  "ruva", "emile", "ada",   "ben",     "cleo",   "dan",    "eve"};

QJsonArray conversations()
{
    QJsonArray list;
    for (int k = 0; k < kConversations; ++k) {
        const QString name = QStringLiteral("%1%2").arg(QLatin1String(kNames[k % std::size(kNames)])).arg(k);
        QJsonObject other{{"id", QStringLiteral("u%1").arg(k)}, {"username", name}};
        if (k % 3)
            other.insert("displayName", QStringLiteral("%1 Person %2").arg(QLatin1String(kNames[(k * 7) % std::size(kNames)])).arg(k));
        list.append(QJsonObject{{"id", QStringLiteral("c%1").arg(k)},
                                {"otherUser", other},
                                {"lastMessage", QStringLiteral("Message number %1 about the library and the seminar").arg(k)},
                                {"unreadCount", k % 7 == 0 ? k % 130 : 0}});
    }
    return list;
}

double ms(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void paintNow()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// Waits until the screen's rows show: the list state with rows live in the window.
bool waitForRows(MessagesScreen &screen)
{
    return waitUntil([&] { return screen.bodyState() == QLatin1String("list") && screen.list()->rowWidgetsCreated() > 0; },
                     std::chrono::seconds(60));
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
    secure->values.insert(QStringLiteral("accessToken"), QStringLiteral("token"));
    PluginRegistry::instance().provide<SecureStorage>(secure);
    auto prefs = std::make_shared<FakePreferences>();
    prefs->values.insert(QStringLiteral("userId"), kBenchUser);
    PluginRegistry::instance().provide<Preferences>(prefs);
    FakeBackend backend;
    backend.setRecording(false);
    DeploymentSettings settings = DeploymentSettings::defaults();
    settings.apiRoot = backend.apiRoot();
    DeploymentSettings::override(settings);
    const QJsonArray list = conversations();
    backend.on("GET", "/social/conversations", FakeReply::json(QJsonObject{{"conversations", list}}).held());
    backend.on("GET", "/social/deletions", FakeReply::json(QJsonObject{{"items", QJsonArray()}, {"hasMore", false}}));

    Navigator navigator;
    navigator.resize(1280, 900);
    navigator.show();
    QCoreApplication::processEvents();

    // From the server: no cached list; the reply is held until the screen waits for it.
    {
        QElapsedTimer roadTimer;
        roadTimer.start();
        auto *screen = new MessagesScreen(std::make_shared<SocialApi>(), false);
        test::Pending<QVariant> pushed(navigator.push(screen, QStringLiteral("MessagesScreen")));
        waitUntil([&] { return backend.heldCount() == 1; }, std::chrono::seconds(30));
        backend.releaseAll();
        waitForRows(*screen);
        paintNow();
        const double road = ms(roadTimer);
        // What applying the list costs the UI thread: the visible rows of all 10,000, the list
        // started again, and the paint. Switching the view back to the main chats does exactly that.
        screen->setShowArchived(true);
        paintNow();
        std::vector<double> applies;
        for (int k = 0; k < 5; ++k) {
            screen->setShowArchived(true);
            paintNow();
            QElapsedTimer apply;
            apply.start();
            screen->setShowArchived(false);
            paintNow();
            applies.push_back(ms(apply));
        }
        std::sort(applies.begin(), applies.end());
        std::printf("first paint from the server   %7.1f ms to apply 10,000 rows and paint (median of 5, worst %.1f; target <= 100);"
                    " %.1f ms for the whole road from the screen made (request, reply, parsing)\n",
                    applies[applies.size() / 2], applies.back(), road);
        waitUntil([&] { return !screen->loadBusy(); }, std::chrono::seconds(60));
        navigator.pop();
        QCoreApplication::processEvents();
    }

    // From a server nearby, with no cached list: each run signs in as another account.
    {
        bench::ThreadedServer apart({{"/social/conversations", bench::ThreadedServer::json(QJsonObject{{"conversations", list}})},
                                     {"/social/deletions", bench::ThreadedServer::json(QJsonObject{{"items", QJsonArray()}, {"hasMore", false}})}});
        DeploymentSettings apartSettings = settings;
        apartSettings.apiRoot = apart.apiRoot();
        DeploymentSettings::override(apartSettings);
        const bench::Runs runs = bench::firstPaintFromScreenMade<MessagesScreen>(
            navigator, [] { return new MessagesScreen(std::make_shared<SocialApi>(), false); },
            [](MessagesScreen *s) { return s->bodyState() == QLatin1String("list") && s->list()->rowWidgetsCreated() > 0; }, 5,
            [&](int run) {
                prefs->values.insert(QStringLiteral("userId"), QStringLiteral("6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a6%1").arg(run));
            });
        std::printf("first paint from the server   %7.1f ms median of 5 (worst %.1f) from the screen made to the rows"
                    " painted, against a server on its own thread (target <= 100)\n",
                    runs.median, runs.worst);
        DeploymentSettings::override(settings);
        prefs->values.insert(QStringLiteral("userId"), kBenchUser);
    }

    // From the device's copy: the previous load cached the list; the server never answers.
    backend.on("GET", "/social/conversations", FakeReply::json(QJsonObject{{"conversations", list}}).held());
    {
        const bench::Runs runs = bench::firstPaintFromScreenMade<MessagesScreen>(
            navigator, [] { return new MessagesScreen(std::make_shared<SocialApi>(), false); },
            [](MessagesScreen *s) { return s->bodyState() == QLatin1String("list") && s->list()->rowWidgetsCreated() > 0; });
        std::printf("first paint from the cache    %7.1f ms median of 5 (worst %.1f) from the screen made to the rows"
                    " painted (target <= 50)\n",
                    runs.median, runs.worst);
    }
    {
        auto *screen = new MessagesScreen(std::make_shared<SocialApi>(), false);
        test::Pending<QVariant> pushed(navigator.push(screen, QStringLiteral("MessagesScreen")));
        waitForRows(*screen);
        paintNow();
        std::printf("                              %d rows loaded, %d row widgets\n",
                    int(screen->conversations().size()), screen->list()->rowWidgetsCreated());

        // Keystrokes: each edit filters the whole list, redraws and paints.
        std::vector<double> strokes;
        const QString typed = QStringLiteral("person 12");
        for (int round = 0; round < 3; ++round) {
            for (int k = 1; k <= typed.size(); ++k) {
                QElapsedTimer stroke;
                stroke.start();
                screen->searchField()->setText(typed.left(k));
                paintNow();
                strokes.push_back(ms(stroke));
            }
            for (int k = typed.size() - 1; k >= 0; --k) {
                QElapsedTimer stroke;
                stroke.start();
                screen->searchField()->setText(typed.left(k));
                paintNow();
                strokes.push_back(ms(stroke));
            }
        }
        std::sort(strokes.begin(), strokes.end());
        std::printf("search keystroke              median %.2f ms, p90 %.2f ms, p99 %.2f ms, worst %.2f ms over %d"
                    " keystrokes (target p99 <= 10)\n",
                    strokes[strokes.size() / 2], strokes[strokes.size() * 9 / 10], bench::percentile(strokes, 99),
                    strokes.back(), int(strokes.size()));
        navigator.pop();
        QCoreApplication::processEvents();
    }
    return 0;
}
