// The Activity page against the local sample backend, in process: the page the home feed opens,
// walked as a student would, with screenshots light and dark, wide and narrow.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QTest>

#include "app/config/deployment_settings.h"
#include "app/screens/accommodation/applications_screen.h"
#include "app/screens/accommodation/notifications_screen.h"
#include "app/screens/accommodation/notifications_screen_rows.h"
#include "app/screens/chat/conversation_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/http_client.h"
#include "app/services/business/session_store.h"
#include "app/services/communication/social_api.h"
#include "app/widgets/timeline_view.h"
#include "engine/navigator.h"
#include "tests/support/app_test.h"
#include "tests/support/live_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"
#include "tools/sample_backend/sample_backend.h"

namespace nestova::test {
namespace {

using sample::SampleBackend;
using sample::SampleBackendOptions;

// Runs the sample backend inside the test process and points the deployment settings at it, so the
// real screens and services talk to a server that the fixture starts and stops.
class ActivityWalkTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // Called here and again in TearDown, so a test neither inherits live services from the one
        // before nor leaves its own to the next.
        LiveTest::resetLiveServices();
        SampleBackendOptions options;
        // The backend reads the test's clock, so both sides agree on the time. The capture copies
        // the fixture's clock handle and does not hold on to the fixture.
        options.nowMs = [clock = clock] { return clock->nowMs(); };
        server = std::make_unique<SampleBackend>(options);
        // Has to follow the server's construction, since the addresses are asked of the running
        // server.
        DeploymentSettings settings = DeploymentSettings::defaults();
        settings.apiRoot = server->apiRoot();
        settings.socketUrl = server->socketUrl();
        settings.updateManifestUrl = server->updateManifestUrl();
        settings.mapStyleUrl = server->mapStyleUrl();
        DeploymentSettings::override(settings);
        navigator.show();
        // An empty bottom page, so that the screen under test is pushed above something and can be
        // popped again.
        navigator.push(new QWidget);
    }
    void TearDown() override
    {
        // The order matters: pages go first, then their deferred deletions, then the live
        // services, and the server last, so that nothing is left talking to a backend that has
        // gone.
        while (navigator.canPop())
            navigator.pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        LiveTest::resetLiveServices();
        server.reset();
        AppTest::TearDown();
    }

    // Signs in through the backend's own login route and stores the reply as the session. Call it
    // before opening a screen, because the screen's own client works with the stored session.
    void signIn(const QString &username, const QString &password)
    {
        HttpClient http;
        QNetworkRequest request(QUrl(server->apiRoot() + "/auth/login"));
        request.setRawHeader("Content-Type", "application/json");
        const QByteArray body =
            QJsonDocument(QJsonObject{{"identifier", username}, {"password", password}, {"remember", true}}).toJson();
        const HttpReply reply = runSync(http.exchange(request, "POST", body, std::chrono::seconds(10),
                                                      HttpClient::TimeoutScope::WholeExchange, [](int) { return true; }));
        ASSERT_EQ(reply.status, 200);
        runSync(SessionStore::save(QJsonDocument::fromJson(reply.body).object()));
    }

    // Looks a notice up by its title, so the tests need not know its id. The first match wins, and
    // an empty string means there is none, which tap reports as a failure.
    QString idOf(NotificationsScreen *screen, const QString &title) const
    {
        for (const QJsonObject &n : screen->items())
            if (n.value("title").toString() == title)
                return n.value("id").toString();
        return QString();
    }

    // Taps the row titled `title` and waits for the page it opens.
    void tap(NotificationsScreen *screen, const QString &title)
    {
        const QString id = idOf(screen, title);
        ASSERT_FALSE(id.isEmpty()) << title.toStdString();
        // A row has a widget only while it is live, so it is scrolled into view and waited for
        // before liveRow is used. Callers wait for the effect of the click themselves.
        screen->list()->reveal(id, 0);
        ASSERT_TRUE(waitUntil([&] { return screen->list()->isLive(id); }));
        QTest::mouseClick(screen->list()->liveRow(id), Qt::LeftButton);
    }

    std::unique_ptr<SampleBackend> server;
    Navigator navigator;
};

TEST_F(ActivityWalkTest, AStudentOpensTheirNoticesAndEachIsMarkedRead)
{
    signIn("tendai", "sample-tendai");
    useCatalogueTheme(QStringLiteral("light"));
    navigator.resize(1280, 800);
    auto *screen = new NotificationsScreen(); // as the app shell opens it: with a client of its own
    Pending<QVariant> pushed(navigator.push(screen, QStringLiteral("NotificationsScreen")));
    // Not loading is not enough, since that also holds for a list that came back empty.
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading() && !screen->items().isEmpty(); }));
    EXPECT_TRUE(screen->ownsApi());

    // The message notice opens its conversation at the message; it reads as read afterwards.
    const QString message = idOf(screen, "New message");
    tap(screen, "New message");
    ASSERT_TRUE(waitUntil([&] { return navigator.topRouteName() == "ConversationScreen"; }));
    auto *conversation = qobject_cast<ConversationScreen *>(navigator.topRoute());
    ASSERT_NE(conversation, nullptr);
    EXPECT_TRUE(conversation->messageId().has_value());
    navigator.pop();
    // Searches the screen's current items on each call, so it follows a reload. A notice that is
    // no longer listed counts as unread, so its loss makes the wait fail instead of passing.
    const auto readState = [&](const QString &id) {
        for (const QJsonObject &n : screen->items())
            if (n.value("id").toString() == id)
                return !notificationUnread(n);
        return false;
    };
    ASSERT_TRUE(waitUntil([&] { return readState(message); }));

    // A notice about one of the student's stays opens their own applications of it.
    tap(screen, "Your application was seen");
    ASSERT_TRUE(waitUntil([&] { return navigator.topRouteName() == "ApplicationsScreen"; }));
    auto *applications = qobject_cast<ApplicationsScreen *>(navigator.topRoute());
    EXPECT_FALSE(applications->isProviderView());
    // The count below means nothing until the applications have arrived.
    ASSERT_TRUE(waitUntil([&] { return !applications->isLoading(); }));
    EXPECT_EQ(applications->items().size(), 1);
    navigator.pop();

    // The welcome notice opens nothing; it is only marked read.
    const QString welcome = idOf(screen, "Welcome to Nestova");
    tap(screen, "Welcome to Nestova");
    // Waiting for the load and the read mark also gives a wrongly opened page time to appear;
    // checked right after the click, the top route could not have changed yet.
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoadInFlight() && readState(welcome); }));
    EXPECT_EQ(navigator.topRoute(), screen);

    // Two themes and two widths give four pictures, such as activity_sample_420-dark.
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QLatin1String(theme));
        for (const int width : {1280, 420}) {
            navigator.resize(width, 800);
            // The taps above scrolled the list, so each picture starts again from the same place.
            screen->list()->scrollToStart();
            QCoreApplication::processEvents();
            // An empty result means that no picture was saved. The pixels themselves are not
            // compared.
            EXPECT_FALSE(
                saveScreenshot(&navigator, QStringLiteral("activity_sample_%1-%2").arg(width).arg(QLatin1String(theme)),
                               QSize(width, 800))
                    .isEmpty());
        }
    }
}

} // namespace
} // namespace nestova::test
