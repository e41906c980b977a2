/*
 * Checks where a tap on a notice leads and how the notifications screen loads, fails, retries and
 * reloads. The fixture's backend handler reads `notifications`, `holdList` and `failList` at each
 * request, so a test steers the next answer by changing them first. Handlers given to the screen
 * write their destination to `taken`, while pages the screen opens itself are read from the
 * navigator's top route. Counted requests show whether a tap marked its notice as read and fetched
 * the list again. Errors appear as a route on top and must be popped before the tap's task is
 * awaited.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include "app/screens/accommodation/applications_screen.h"
#include "app/screens/accommodation/notifications_screen.h"
#include "app/screens/accommodation/notifications_screen_rows.h"
#include "app/screens/chat/conversation_screen.h"
#include "app/screens/home/activity_navigation.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/campus_api.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "app/widgets/timeline_view.h"
#include "engine/navigator.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_social_routes.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

// The type alone is not enough: the matching id must be there as text, and the kind or resource
// must be a supported one. So a poll with "p1" passes, while a poll with the number 7, an event, a
// like on "stores" and an empty route are refused.
TEST(SocialActivityTest, AcceptsTheSocialRoutesWithTheirIds)
{
    struct Case {
        QJsonObject route;
        bool social;
    };
    const Case cases[] = {
        {{{"type", "campus_activity"}, {"kind", "poll"}, {"activityId", "p1"}}, true},
        {{{"type", "campus_activity"}, {"kind", "event"}, {"activityId", "p1"}}, false},
        {{{"type", "campus_activity"}, {"kind", "poll"}, {"activityId", 7}}, false},
        {{{"type", "market_alert"}, {"listingId", "m1"}}, true},
        {{{"type", "stay_alert"}, {"listingId", "s1"}}, true},
        {{{"type", "stay_alert"}}, false},
        {{{"type", "user_follow"}, {"userId", "u2"}}, true},
        {{{"type", "channel_update"}, {"channelId", "c1"}}, true},
        {{{"type", "social_like"}, {"resource", "posts"}, {"targetId", "t1"}}, true},
        {{{"type", "social_comment"}, {"resource", "moments"}, {"targetId", "t1"}}, true},
        {{{"type", "social_like"}, {"resource", "stores"}, {"targetId", "t1"}}, false},
        {{{"type", "application"}, {"listingId", "s1"}}, false},
        {{}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QJsonDocument(c.route).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(isSocialActivity(c.route), c.social);
    }
}

// The neighbours' routes, as their handlers would answer.
bool providerRoute(const QJsonObject &route)
{
    // A missing key or a value that is not text becomes an empty string here and matches nothing.
    // A known module is accepted whatever the type; of the reminders, `availability_reminder`
    // alone needs no id.
    const QString module = route.value("module").toString();
    const QString type = route.value("type").toString();
    return module == "verify" || module == "studio" || (type == "booking_reminder" && route.value("orderId").isString()) ||
           type == "availability_reminder" || (type == "event_reminder" && route.value("eventId").isString());
}

// Signs in as u1 and keeps the state shared by the backend handlers, the recorders and the tests.
// Handlers and recorders capture `this`, so the routes are taken down in `TearDown`, while the
// fixture is still whole.
class NotificationsScreenTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("access-token-0123456789-abcdefghijkl"), QStringLiteral("refresh-1"));
        installSocialRoutes(*backend);
        // This id decides the side of an application: u1 owns THEIRS, which opens as provider, and
        // is the student of SENT, which opens as student.
        backend->on("GET", "/auth/me", [](const RecordedRequest &) {
            return FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "u1"}}}});
        });
        backend->on("GET", "/social/notifications", [this](const RecordedRequest &) {
            if (failList)
                return FakeReply::error(409, QStringLiteral("LIST"), QStringLiteral("Notices are resting."));
            QJsonArray list;
            for (const QJsonObject &n : notifications)
                list.append(n);
            // The list is copied into the reply before it is held, so a held reply keeps the
            // notices as they were at the time of the request, whatever `notifications` becomes
            // later.
            FakeReply reply = FakeReply::json(QJsonObject{{"notifications", list}});
            if (holdList)
                reply.held();
            return reply;
        });
        backend->on("GET", "/accommodation/applications",
                    FakeReply::json(QJsonObject{{"applications", QJsonArray{
                                                                     QJsonObject{{"id", "a1"}, {"listingId", "THEIRS"}, {"studentId", "s9"}, {"ownerId", "u1"}},
                                                                     QJsonObject{{"id", "a2"}, {"listingId", "SENT"}, {"studentId", "u1"}, {"ownerId", "p9"}},
                                                                 }}}));
        navigator.resize(900, 800);
        navigator.show();
        // A plain bottom route, so the screen under test has a page beneath it to return to.
        navigator.push(new QWidget);
        api = std::make_shared<SocialApi>(std::make_shared<AccommodationApi>());
    }
    void TearDown() override
    {
        while (navigator.canPop())
            navigator.pop();
        // Widgets given to `deleteLater` wait for an event; sending it here destroys them before
        // the base class takes its part down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BackendTest::TearDown();
    }

    ActivityRoutes recorders()
    {
        // QCoro tasks start at once and these bodies await nothing, so the entry is in `taken` by
        // the time the call returns.
        ActivityRoutes routes;
        routes.openSocialActivity = [this](const QWidget *, std::shared_ptr<SocialApi>, QJsonObject route) -> QCoro::Task<> {
            taken << "social:" + route.value("type").toString();
            co_return;
        };
        routes.openSpillBoxNotification = [this](const QWidget *, std::shared_ptr<CampusApi> campus,
                                                 QJsonObject data) -> QCoro::Task<> {
            EXPECT_NE(campus, nullptr);
            taken << "spillbox:" + data.value("channelId").toString();
            co_return;
        };
        // The result tells the screen whether the notice was taken: false lets it go on to its
        // other destinations. With `failProvider` set it throws before looking at the route, so
        // any notice that gets here fails.
        routes.openProviderNotification = [this](const QWidget *, std::shared_ptr<SocialApi>, QJsonObject route) -> QCoro::Task<bool> {
            if (failProvider)
                throw AccommodationException(QStringLiteral("This notice is unavailable."));
            if (!providerRoute(route))
                co_return false;
            // The module names the entry when there is one: n1 has the type "verification" and the
            // module "verify", and gives "provider:verify".
            taken << "provider:" + (route.contains("module") ? route.value("module").toString() : route.value("type").toString());
            co_return true;
        };
        routes.openStayApplications = [this](const QWidget *, std::shared_ptr<SocialApi>, QString listingId) -> QCoro::Task<> {
            taken << "stay:" + listingId;
            co_return;
        };
        return routes;
    }

    // Pass false when the reply is held, since the wait for the load to end would then run out and
    // fail. The returned pointer is good until the route is popped.
    NotificationsScreen *open(bool settle = true)
    {
        screen = new NotificationsScreen(api, recorders());
        pushed = std::make_unique<Pending<QVariant>>(navigator.push(screen, QStringLiteral("NotificationsScreen")));
        QCoreApplication::processEvents();
        if (settle)
            EXPECT_TRUE(waitUntil([this] { return !screen->isLoading() && !screen->isLoadInFlight(); }));
        return screen;
    }

    // Counts from the start of the test, so callers compare it with an earlier reading.
    int listLoads() const { return backend->count("GET", "/social/notifications"); }

    // Empty while no error is on top, which lets tests poll it. The label's text is read as HTML
    // and turned into plain text, so markup and escapes do not disturb the comparison.
    QString errorDialogText() const
    {
        QWidget *top = navigator.topRoute();
        auto *label = top ? top->findChild<QLabel *>(QStringLiteral("appErrorMessage")) : nullptr;
        if (!label)
            return QString();
        QTextDocument document;
        document.setHtml(label->text());
        return document.toPlainText();
    }

    QList<QJsonObject> notifications;
    bool holdList = false;
    bool failList = false;
    bool failProvider = false;
    // Destinations in the order they were reached, such as "stay:SENT".
    QStringList taken;
    std::shared_ptr<SocialApi> api;
    Navigator navigator;
    NotificationsScreen *screen = nullptr;
    // Keeps the pushed route's result beyond `open`. Being declared last, it is destroyed before
    // the navigator.
    std::unique_ptr<Pending<QVariant>> pushed;
};

// Makes an unread notice, as there is no `readAt`; a test that needs a read one adds the key.
QJsonObject note(const QString &id, const QString &type, const QJsonObject &data)
{
    return QJsonObject{{"id", id}, {"type", type}, {"title", "Title " + id}, {"body", "Body " + id}, {"data", data}};
}

// Each tap: whether it is marked read, where it goes, and whether the list is fetched after.
TEST_F(NotificationsScreenTest, EachNotificationTakesItsRoute)
{
    struct Case {
        QJsonObject notification;
        bool read;
        QString route; // a recorder's entry, "page:<name>[:provider|:student|:<messageId>]", or none
    };
    // n1, the verification, is the one notice expected to stay unread. n17 shows the fall-through:
    // its own type is "general", so the application handler is passed over, and the listing THEIRS
    // leads to the provider's page.
    const Case cases[] = {
        {note("n1", "verification", {{"module", "verify"}, {"id", "v1"}}), false, "provider:verify"},
        {note("n2", "notice", {{"module", "studio"}}), true, "provider:studio"},
        {note("n3", "campus_activity", {{"kind", "poll"}, {"activityId", "p1"}}), true, "social:campus_activity"},
        {note("n4", "market_alert", {{"listingId", "m1"}}), true, "social:market_alert"},
        {note("n5", "user_follow", {{"userId", "u2"}}), true, "social:user_follow"},
        {note("n6", "stay_alert", {{"listingId", "s1"}}), true, "social:stay_alert"},
        {note("n7", "channel_update", {{"channelId", "c1"}, {"updateId", "up1"}}), true, "social:channel_update"},
        {note("n8", "social_like", {{"resource", "posts"}, {"targetId", "t1"}}), true, "social:social_like"},
        // A type inside the data wins for the social and provider routes…
        {note("n9", "message", {{"type", "user_follow"}, {"userId", "u2"}, {"conversationId", "c1"}}), true,
         "social:user_follow"},
        {note("n10", "general", {{"type", "booking_reminder"}, {"orderId", "o1"}}), true, "provider:booking_reminder"},
        {note("n11", "spillbox", {{"channelId", "ch1"}, {"mode", "question"}, {"promptId", "q1"}}), true, "spillbox:ch1"},
        {note("n12", "booking_reminder", {{"orderId", "o1"}}), true, "provider:booking_reminder"},
        {note("n13", "availability_reminder", {{"listingType", "market"}}), true, "provider:availability_reminder"},
        {note("n14", "event_reminder", {{"eventId", "e1"}}), true, "provider:event_reminder"},
        {note("n15", "application", {{"listingId", "SENT"}}), true, "stay:SENT"},
        // …but not for the SpillBox and application tests, which read the notification's own.
        {note("n16", "general", {{"type", "spillbox"}, {"channelId", "ch1"}}), true, QString()},
        {note("n17", "general", {{"type", "application"}, {"listingId", "THEIRS"}}), true,
         "page:ApplicationsScreen:provider"},
        {note("n18", "stay_update", {{"listingId", "SENT"}}), true, "page:ApplicationsScreen:student"},
        {note("n19", "message", {{"conversationId", "conv-1"}, {"messageId", "m7"}}), true, "page:ConversationScreen:m7"},
        {note("n20", "general", {}), true, QString()},
    };
    // The tapped notices are handed straight to `open` and need not be in the list; n0 merely
    // gives the screen something to load.
    notifications = {note("n0", "general", {})};
    open();
    // The live listener's own reloads are left out: this table is about what a tap does.
    QObject::disconnect(&SocialLive::shared(), nullptr, screen, nullptr);
    for (const Case &c : cases) {
        const QString id = c.notification.value("id").toString();
        SCOPED_TRACE(id.toStdString());
        taken.clear();
        const int loads = listLoads();
        // The tap's task may still be running after this line, so its effects are checked after
        // `waitDone`, except for a page, which must be looked at while it is open.
        Pending<void> opening(screen->open(c.notification));
        QString route = taken.value(0);
        if (c.route.startsWith("page:")) {
            // A page is inspected and popped before the task is awaited, since the task may last
            // as long as the page. For n19 the text grows from "page:ConversationScreen" to
            // "page:ConversationScreen:m7".
            ASSERT_TRUE(waitUntil([&] { return navigator.topRoute() != screen; }));
            route = "page:" + navigator.topRouteName();
            if (auto *applications = qobject_cast<ApplicationsScreen *>(navigator.topRoute())) {
                route += applications->isProviderView() ? ":provider" : ":student";
                EXPECT_EQ(applications->listingId(), c.notification.value("data")["listingId"].toString());
            }
            if (auto *conversation = qobject_cast<ConversationScreen *>(navigator.topRoute())) {
                EXPECT_EQ(conversation->id(), "conv-1");
                route += ":" + conversation->messageId().value_or("none");
            }
            navigator.pop();
        }
        ASSERT_TRUE(opening.waitDone());
        EXPECT_EQ(opening.error(), nullptr);
        // Read again now that the task is done, in case the recorder had not run at the first
        // reading.
        if (!c.route.startsWith("page:"))
            route = taken.value(0);
        EXPECT_EQ(route, c.route);
        // The whole `||` is the condition of the `?`, so no destination and a page both expect 0
        // entries, and a recorder expects exactly 1.
        EXPECT_EQ(taken.size(), c.route.isEmpty() || c.route.startsWith("page:") ? 0 : 1);
        // Ids are not repeated in the table, so the total for this path belongs to this tap alone.
        EXPECT_EQ(backend->count("PUT", "/social/notifications/" + id + "/read"), c.read ? 1 : 0);
        // One reload per tap, also for n16 and n20, which lead nowhere.
        EXPECT_EQ(listLoads(), loads + 1);
        EXPECT_TRUE(errorDialogText().isEmpty());
    }
}

// A failure on the way shows its detail and skips the tap's final reload.
TEST_F(NotificationsScreenTest, AFailedTapShowsTheErrorAndDoesNotReload)
{
    notifications = {note("n0", "general", {})};
    open();
    // A reload started by the live listener would raise the count that must stay the same below.
    QObject::disconnect(&SocialLive::shared(), nullptr, screen, nullptr);
    struct Case {
        QJsonObject notification;
        std::function<void()> arrange;
        QString text;
    };
    // The three cases fail at different steps: marking as read, the provider handler, and fetching
    // the conversation. Server errors show their code and status after the text; the exception
    // thrown by the recorder has the text alone.
    const Case cases[] = {
        {note("r1", "general", {}),
         [&] { backend->on("PUT", "/social/notifications/r1/read", FakeReply::error(404, "GONE", "This notification is gone.")); },
         "This notification is gone. (GONE, HTTP 404)"},
        {note("r2", "verification", {{"module", "verify"}}), [&] { failProvider = true; }, "This notice is unavailable."},
        {note("r3", "message", {{"conversationId", "missing"}}),
         [&] {
             // Undoes what r2 set. Otherwise the provider handler would throw first and the chat
             // would not be reached, so the order of the cases matters.
             failProvider = false;
             backend->on("GET", "/social/conversations/missing", FakeReply::error(404, "NOT_FOUND", "Chat not found."));
         },
         "Chat not found. (NOT_FOUND, HTTP 404)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.notification.value("id").toString().toStdString());
        c.arrange();
        const int loads = listLoads();
        Pending<void> opening(screen->open(c.notification));
        ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isEmpty(); }));
        EXPECT_EQ(errorDialogText(), c.text);
        // Closes the error before the task is awaited, as the task may be waiting for it to be
        // dismissed.
        navigator.pop();
        ASSERT_TRUE(opening.waitDone());
        EXPECT_EQ(listLoads(), loads);
    }
}

// Takes one screen through a failed load, a retry, a tap on a row and an emptied list, so every
// step relies on the state left by the one before.
TEST_F(NotificationsScreenTest, ShowsRowsAndFailsWithRetry)
{
    QJsonObject read = note("n2", "user_follow", {{"userId", "u2"}});
    read.insert("readAt", "2026-12-01T10:00:00Z");
    notifications = {note("n1", "application", {{"listingId", "L1"}}), read};
    failList = true;
    open();
    EXPECT_EQ(screen->errorText(), QString("Notices are resting. (LIST, HTTP 409)"));
    auto *retry = screen->findChild<QPushButton *>("notificationsRetry");
    ASSERT_TRUE(retry && retry->isVisible());
    // Must change before the click, because the handler reads it when the retry's request arrives.
    failList = false;
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !screen->errorText() && screen->items().size() == 2; }));
    EXPECT_EQ(screen->shownBody(), screen->list());
    EXPECT_TRUE(notificationUnread(screen->items()[0]));
    EXPECT_FALSE(notificationUnread(screen->items()[1]));
    // Filled `items()` do not prove that the row widgets exist, so the rows are awaited separately
    // before one is clicked.
    ASSERT_TRUE(waitUntil([&] { return screen->list()->isLive("n1") && screen->list()->isLive("n2"); }));

    // A tap on a row opens its notice.
    auto *row = qobject_cast<NotificationRow *>(screen->list()->liveRow("n1"));
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return taken == QStringList{"stay:L1"}; }));
    // Opening a notice reloads the list; wait for it before the server's list changes.
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoadInFlight(); }));

    notifications.clear();
    // Asks for the list directly, as nothing on the screen would notice that the server's list is
    // now empty.
    Pending<void> empty(screen->load());
    ASSERT_TRUE(empty.waitDone());
    EXPECT_TRUE(waitUntil([&] { return screen->shownBody()->objectName() == "notificationsEmpty"; }));
}

// A live change that arrives while a load waits for the server asks again at once; the list
// shows the newer answer, and the older one, arriving last, is dropped.
TEST_F(NotificationsScreenTest, ALiveChangeDuringALoadShowsTheNewerList)
{
    notifications = {note("n1", "general", {})};
    holdList = true;
    open(false);
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // Turned off before the notification, so the second request is answered at once while the
    // first stays held with its single notice n1.
    holdList = false;
    notifications = {note("n2", "general", {}), note("n1", "general", {})};
    SocialLive::shared().notifyListeners();
    ASSERT_TRUE(waitUntil([&] { return screen->items().size() == 2; }));
    // The older answer arrives now. Had it been applied, the list would shrink from two notices to
    // one.
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoadInFlight(); }));
    ASSERT_EQ(screen->items().size(), 2);
    EXPECT_EQ(screen->items().first().value("id"), "n2");
    // One request from opening and one from the live change: dropping the old answer must not
    // cause a third.
    EXPECT_EQ(listLoads(), 2);
}

// The screen closes only a client it made itself.
TEST_F(NotificationsScreenTest, ClosesOnlyItsOwnClient)
{
    // Neither screen is pushed or given a parent, so the test deletes both itself.
    auto *given = new NotificationsScreen(api, recorders());
    EXPECT_FALSE(given->ownsApi());
    auto *own = new NotificationsScreen(nullptr, recorders());
    EXPECT_TRUE(own->ownsApi());
    // A second reference keeps the client alive after its screen is deleted, so it can still be
    // asked below whether it was closed.
    const std::shared_ptr<SocialApi> made = own->api();
    delete given;
    delete own;
    EXPECT_NO_THROW(runSync(api->notifications()));
    // The client still exists here, so the exception comes from its having been closed along with
    // the screen that made it.
    EXPECT_THROW(runSync(made->notifications()), std::exception);
}

} // namespace
} // namespace nestova::test
