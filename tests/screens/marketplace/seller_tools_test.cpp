/*
 * Drives the seller's marketplace pages and the service time helpers against a scripted backend, a
 * clock the tests move by hand and a navigator that holds the open pages. A test usually sets the
 * clock or a backend reply, opens a page, waits until its load has ended, acts on it, and then
 * checks both what the page shows and what the backend received. Counters and flags on the fixture
 * are read by the backend handlers when a request arrives, so changing one affects the next
 * request and not the replies already given. Expected times are worked out in UTC+2 while the
 * process runs in New York time, which makes a mix-up of the two visible as a wrong hour or day.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QPushButton>
#include <QTimeZone>
#include <ctime>

#include "app/screens/marketplace/seller_dashboard_screen.h"
#include "app/screens/marketplace/seller_listings_screen.h"
#include "app/screens/marketplace/service_appointment_screen.h"
#include "app/screens/marketplace/service_availability_screen.h"
#include "app/services/business/marketplace_api.h"
#include "app/services/communication/social_live.h"
#include "app/utils/service_time.h"
#include "tests/screens/marketplace/marketplace_fixture.h"

namespace nestova::test {
namespace {

// The marketplace fixture on a device whose zone is far from UTC+2 (and keeps daylight
// saving), so that any use of the device's local time shows.
class SellerToolsTest : public MarketplaceFixture {
protected:
    // The zone is switched before the base fixture sets up, so that what it builds already runs in
    // New York time. The handlers come after it because they are registered on its backend.
    void SetUp() override
    {
        m_savedTz = qgetenv("TZ");
        // An unset variable and an empty one both read as an empty value, so whether it existed is
        // kept separately for TearDown().
        m_hadTz = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", "America/New_York");
        // Changing the environment is not enough by itself: tzset() makes the C library read TZ
        // again.
        tzset();
        MarketplaceFixture::SetUp();
        // The load number is also sent as the pending total, so a test can tell from the page
        // which reply it is showing. Refused loads are counted too: success, failure, success
        // leaves 3 on the page.
        backend->on("GET", "/marketplace/seller/dashboard", [this](const RecordedRequest &) {
            ++dashboardLoads;
            if (failDashboard)
                return FakeReply::error(409, "BUSY", "The dashboard is resting.");
            return FakeReply::json(QJsonObject{{"totals", QJsonObject{{"pending", dashboardLoads}, {"completedValue", 42.5}}},
                                               {"pendingOrders", QJsonArray()},
                                               {"enquiries", QJsonArray()}});
        });
        // One instant has milliseconds and the other has none, so both forms must parse. In UTC+2
        // they are 08:30 and 10:00.
        backend->on("GET", "/marketplace/availability/*/slots", [this](const RecordedRequest &) {
            return FakeReply::json(QJsonObject{{"enabled", slotsEnabled},
                                               {"durationMinutes", 60},
                                               {"slots", QJsonArray{"2026-03-01T06:30:00Z", "2026-03-01T08:00:00.000Z"}}});
        });
    }
    // Undoes SetUp() in reverse: the base fixture is taken down while New York time still holds,
    // and only then does the process get its own zone back for the tests that follow.
    void TearDown() override
    {
        MarketplaceFixture::TearDown();
        if (m_hadTz)
            qputenv("TZ", m_savedTz);
        else
            qunsetenv("TZ");
        tzset();
    }

    // Opens a page and keeps the pending result of its route in `pages`, so a test can later see
    // that the page closed. The newest page is at pages.back(). Entries stay after a pop. Events
    // are processed once so that queued start-up work can begin, but a load may still be running
    // on return, so callers wait for it.
    template<class Page>
    Page *push(Page *page, const QString &name)
    {
        pages.push_back(std::make_unique<Pending<QVariant>>(navigator.push(page, name)));
        QCoreApplication::processEvents();
        return page;
    }

    int dashboardLoads = 0;
    bool failDashboard = false;
    bool slotsEnabled = true;
    std::vector<std::unique_ptr<Pending<QVariant>>> pages;

private:
    QByteArray m_savedTz;
    bool m_hadTz = false;
};

// Each event restarts the delay. Ten events 40 ms apart put the first at 0 and the last at 360,
// with the clock at 400 after the loop. Advancing 459 reaches 859, which is 499 ms after the last
// event but well over 500 after the first, so a timer that was not restarted would already have
// fired.
TEST_F(SellerToolsTest, ABurstOfLiveEventsReloadsTheDashboardOnce500MsAfterTheLast)
{
    auto *screen = push(new SellerDashboardScreen(std::make_shared<MarketplaceApi>()), "SellerDashboardScreen");
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading() && screen->dashboard(); }));
    ASSERT_EQ(dashboardLoads, 1);

    for (int i = 0; i < 10; ++i) {
        SocialLive::shared().notifyListeners();
        clock->advance(std::chrono::milliseconds(40));
    }
    // The last event came 40 ms ago.
    clock->advance(std::chrono::milliseconds(SellerDashboardScreen::kReloadDelayMs - 41));
    QCoreApplication::processEvents();
    EXPECT_EQ(dashboardLoads, 1);
    EXPECT_TRUE(screen->isReloadPending());
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return dashboardLoads == 2 && !screen->isLoading(); }));
    // Ten times the delay passes with no further event, which shows that the burst left no second
    // reload behind.
    clock->advance(std::chrono::seconds(5));
    QCoreApplication::processEvents();
    EXPECT_EQ(dashboardLoads, 2);
    EXPECT_EQ(screen->dashboard()->value("totals").toObject().value("pending").toInt(), 2);

    // Closed: its timer and listener go with it.
    SocialLive::shared().notifyListeners();
    // The event just sent has started a new delay, so the page is closed with a reload still
    // pending.
    navigator.pop();
    // Deferred deletes wait for control to return to an event loop, which a test body does not do,
    // so they are delivered by hand. Without this the page could still exist when the clock moves
    // on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    clock->advance(std::chrono::seconds(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(dashboardLoads, 2);
}

TEST_F(SellerToolsTest, AFailedDashboardLoadKeepsTheLastDashboardAndItsErrorStaysUntilALoadSucceeds)
{
    auto *screen = push(new SellerDashboardScreen(std::make_shared<MarketplaceApi>()), "SellerDashboardScreen");
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    failDashboard = true;
    // The second load, which is refused. The pending total of 1 checked below therefore comes from
    // the first reply.
    runSync(screen->load());
    EXPECT_EQ(screen->error(), "The dashboard is resting. (BUSY, HTTP 409)");
    ASSERT_TRUE(screen->dashboard().has_value());
    EXPECT_EQ(screen->dashboard()->value("totals").toObject().value("pending").toInt(), 1);

    failDashboard = false;
    // Started without waiting, so that the state between the request and its reply can be checked.
    Pending<void> reloading(screen->load());
    EXPECT_TRUE(screen->isLoading());
    EXPECT_TRUE(screen->error().has_value()); // still shown while the next load runs
    ASSERT_TRUE(waitUntil([&] { return reloading.isDone(); }));
    EXPECT_FALSE(screen->error().has_value());
    // The total is 3 and not 2 because the refused load also raised the counter.
    EXPECT_EQ(screen->dashboard()->value("totals").toObject().value("pending").toInt(), 3);
}

TEST_F(SellerToolsTest, TheSellersListingsAskForTheirOwnNewestFirstWithoutASeed)
{
    serveRows(12, "svc", "services");
    auto api = std::make_shared<MarketplaceApi>();
    auto *screen = push(new SellerListingsScreen(api, true), "SellerListingsScreen");
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    ASSERT_EQ(screen->items().size(), 10);
    // Passing true asks for the next page and appends it: 10 rows plus the remaining 2 make 12.
    runSync(screen->load(true));
    EXPECT_EQ(screen->items().size(), 12);
    EXPECT_EQ(screen->page(), 2);
    ASSERT_EQ(listRequests().size(), 2);
    for (const RecordedRequest &request : listRequests()) {
        EXPECT_EQ(request.queryValue("catalogueType"), "services");
        EXPECT_EQ(request.queryValue("mode"), "mine");
        EXPECT_EQ(request.queryValue("sort"), "newest");
        EXPECT_TRUE(request.queryValue("shuffleSeed").isEmpty());
    }
    EXPECT_EQ(listed("page"), (QStringList{"1", "2"}));

    // The second constructor argument picks the catalogue: true asked for services above, false
    // asks for products. Requests accumulate over the test, so the newest one is checked.
    auto *products = push(new SellerListingsScreen(std::make_shared<MarketplaceApi>(), false), "SellerListingsScreen");
    ASSERT_TRUE(waitUntil([&] { return !products->isLoading(); }));
    EXPECT_EQ(listRequests().last().queryValue("catalogueType"), "products");
}

TEST_F(SellerToolsTest, ConfirmingAListingMarksItBusyUntilTheServerAnswersThenReloads)
{
    serveRows(2);
    bool refuse = false;
    // `refuse` is captured by reference, so setting it later changes the answer to the next
    // request.
    backend->on("PUT", "/provider/listings/market/*/availability", [&](const RecordedRequest &) {
        FakeReply reply = refuse ? FakeReply::error(409, "NOT_ACTIVE", "This listing is not active.") : FakeReply::json(QJsonObject{});
        // A held reply is not delivered until releaseAll(), which keeps the request open long
        // enough to see the busy mark.
        reply.held();
        return reply;
    });
    auto *screen = push(new SellerListingsScreen(std::make_shared<MarketplaceApi>(), false), "SellerListingsScreen");
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    Pending<void> confirming(screen->confirm(screen->items().first()));
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_EQ(screen->busyIds(), QSet<QString>{"m1"});
    // This call must finish while the first reply is still held. Had it sent its own request, that
    // reply would be held as well and the count below would be 2.
    runSync(screen->confirm(screen->items().first())); // a second tap sends nothing
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return confirming.isDone(); }));
    EXPECT_TRUE(screen->busyIds().isEmpty());
    EXPECT_EQ(backend->count("PUT", "/provider/listings/market/m1/availability"), 1);
    // One list request came from opening the page and the second from the reload after the
    // confirmation.
    ASSERT_TRUE(waitUntil([&] { return listRequests().size() == 2 && !screen->isLoading(); }));

    refuse = true;
    Pending<void> refused(screen->confirm(screen->items().first()));
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return refused.isDone(); }));
    ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isEmpty(); }));
    EXPECT_EQ(errorDialogText(), "This listing is not active. (NOT_ACTIVE, HTTP 409)");
    EXPECT_TRUE(screen->busyIds().isEmpty());
    // Still 2: a refused confirmation clears the busy mark and shows the error, but does not
    // reload the list.
    EXPECT_EQ(listRequests().size(), 2);
}

TEST_F(SellerToolsTest, TheSlotsQueryCarriesTheDayAndWhatTheCallerGives)
{
    // In UTC and in New York (17:30) it is still 28 February, so the expected 2026-03-01 can only
    // come from the UTC+2 day.
    clock->setNowMs(QDateTime(QDate(2026, 2, 28), QTime(22, 30), QTimeZone::utc()).toMSecsSinceEpoch()); // 00:30 in UTC+2
    struct Case {
        const char *name;
        // No value and an empty list differ: the first leaves listingIds out of the query, the
        // second sends it with an empty value.
        std::optional<QStringList> listingIds;
        std::optional<QString> orderId;
        QueryParams expected;
    };
    const QList<Case> cases{
        {"nothing more", std::nullopt, std::nullopt, {{"date", "2026-03-01"}}},
        {"an empty list", QStringList(), std::nullopt, {{"date", "2026-03-01"}, {"listingIds", ""}}},
        {"two listings and an order", QStringList{"a", "b"}, QStringLiteral("o-7"),
         {{"date", "2026-03-01"}, {"listingIds", "a,b"}, {"orderId", "o-7"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the requests of the previous case, so that exactly one slots request is expected
        // in each.
        backend->clearRequests();
        auto *screen = push(new ServiceAppointmentScreen(std::make_shared<AccommodationApi>(), "seller-1", c.listingIds, c.orderId),
                            "ServiceAppointmentScreen");
        ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
        const QList<RecordedRequest> asked = backend->requestsTo("GET", "/marketplace/availability/seller-1/slots");
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked.first().query, c.expected);
        navigator.pop();
    }
}

TEST_F(SellerToolsTest, ServiceTimesFollowUtcPlusTwoWhateverTheDevicesZone)
{
    // Day keys.
    const QList<QPair<QDate, QString>> keys{
        {QDate(2026, 3, 1), "2026-03-01"}, {QDate(2026, 12, 31), "2026-12-31"}, {QDate(999, 1, 9), "999-01-09"}};
    // Month and day are padded to two digits but the year is not, so the year 999 gives
    // "999-01-09".
    for (const auto &[day, key] : keys)
        EXPECT_EQ(dayKey(day), key);

    // Today moves across midnight two hours before UTC does.
    clock->setNowMs(QDateTime(QDate(2026, 3, 31), QTime(22, 15), QTimeZone::utc()).toMSecsSinceEpoch());
    EXPECT_EQ(today().date(), QDate(2026, 4, 1));
    EXPECT_EQ(today().time(), QTime(0, 15));
    // The result holds the UTC+2 wall clock in a value marked as UTC. Its date and time can be
    // read directly, but as an instant it is two hours ahead of the real one.
    EXPECT_EQ(today().timeSpec(), Qt::UTC);

    // Slot labels.
    const QList<QPair<QString, QString>> labels{{"2026-03-01T06:30:00Z", "08:30"},
                                                 {"2026-03-01T22:05:00.000Z", "00:05"},
                                                 {"2026-03-01T08:30:00+02:00", "08:30"},
                                                 {"not a time", ""}};
    // A label carries no date: 22:05 UTC becomes 00:05 of the next day. An offset in the text is
    // honoured, so 08:30+02:00 stays 08:30, and text that is no time gives an empty label.
    for (const auto &[instant, label] : labels)
        EXPECT_EQ(slotLabel(instant), label) << instant.toStdString();

    // A chosen time of day is the UTC+2 clock: the hour minus two in UTC.
    EXPECT_EQ(serviceInstant(QDate(2026, 3, 1), QTime(9, 0)), QDateTime(QDate(2026, 3, 1), QTime(7, 0), QTimeZone::utc()));
    // Subtracting two hours from 01:30 crosses midnight, so the instant falls on the previous day,
    // here also in the previous month.
    EXPECT_EQ(serviceInstant(QDate(2026, 3, 1), QTime(1, 30)), QDateTime(QDate(2026, 2, 28), QTime(23, 30), QTimeZone::utc()));

    // Minutes after midnight and back.
    const QList<QPair<int, QTime>> times{{0, QTime(0, 0)}, {510, QTime(8, 30)}, {1020, QTime(17, 0)}, {1439, QTime(23, 59)}};
    // 510 is 8 × 60 + 30, hence 08:30, and 1439 is the last minute of a day. Both directions are
    // checked on the same pairs.
    for (const auto &[minutes, time] : times) {
        EXPECT_EQ(timeOfMinutes(minutes), time);
        EXPECT_EQ(minutesOfDay(time), minutes);
    }
}

TEST_F(SellerToolsTest, TheAppointmentPageClosesWithASlotOrAFutureTimeOrNothing)
{
    clock->setNowMs(QDateTime(QDate(2026, 3, 1), QTime(7, 0), QTimeZone::utc()).toMSecsSinceEpoch()); // 09:00 in UTC+2
    auto api = std::make_shared<AccommodationApi>();
    QWidget *host = navigator.topRoute();

    // A slot: its label and its instant.
    Pending<std::optional<QDateTime>> slot(pickServiceAppointment(host, api, "seller-1"));
    // The picker hands back only the pending result, so the page it opened is found as the
    // navigator's top route.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ServiceAppointmentScreen *>(navigator.topRoute()) != nullptr; }));
    auto *screen = qobject_cast<ServiceAppointmentScreen *>(navigator.topRoute());
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    QList<QPushButton *> buttons = screen->findChildren<QPushButton *>("appointmentSlot");
    ASSERT_EQ(buttons.size(), 2);
    // 08:30 is already past at 09:00 but still gets a button: the page lists the slots as the
    // server sent them.
    EXPECT_EQ(buttons[0]->text(), "08:30");
    EXPECT_EQ(buttons[1]->text(), "10:00");
    buttons[1]->click();
    ASSERT_TRUE(waitUntil([&] { return slot.isDone(); }));
    EXPECT_EQ(slot.get(), QDateTime(QDate(2026, 3, 1), QTime(8, 0), QTimeZone::utc()));

    // The provider arranges times: a time already past (08:59 in UTC+2) is refused, 09:01 taken.
    slotsEnabled = false;
    Pending<std::optional<QDateTime>> custom(pickServiceAppointment(host, api, "seller-1"));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ServiceAppointmentScreen *>(navigator.topRoute()) != nullptr; }));
    // The earlier page has closed, so the pointer must be taken again from the new top route.
    screen = qobject_cast<ServiceAppointmentScreen *>(navigator.topRoute());
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    EXPECT_FALSE(screen->chooseTime(QTime(8, 59)));
    // The current minute is refused too: a chosen time must be later than now. A refusal returns
    // false and leaves the page open for another try.
    EXPECT_FALSE(screen->chooseTime(QTime(9, 0)));
    EXPECT_FALSE(custom.isDone());
    EXPECT_TRUE(screen->chooseTime(QTime(9, 1)));
    ASSERT_TRUE(waitUntil([&] { return custom.isDone(); }));
    EXPECT_EQ(custom.get(), QDateTime(QDate(2026, 3, 1), QTime(7, 1), QTimeZone::utc()));

    // Leaving without a choice.
    Pending<std::optional<QDateTime>> left(pickServiceAppointment(host, api, "seller-1"));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ServiceAppointmentScreen *>(navigator.topRoute()) != nullptr; }));
    // Popping the route without a result completes the picker with no value.
    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return left.isDone(); }));
    EXPECT_FALSE(left.get().has_value());
}

TEST_F(SellerToolsTest, AvailabilityWithoutASettingsMapFailsAndTheWholeMapIsSavedBack)
{
    // While this is null the reply has no settings key at all. The handler reads it by reference,
    // so assigning a map later makes the next load succeed.
    QJsonValue settings = QJsonValue(QJsonValue::Null);
    backend->on("GET", "/marketplace/availability/mine", [&](const RecordedRequest &) {
        return FakeReply::json(settings.isNull() ? QJsonObject{} : QJsonObject{{"settings", settings}});
    });
    backend->on("PUT", "/marketplace/availability/mine", FakeReply::json(QJsonObject{{"ok", true}}));
    auto *screen = push(new ServiceAvailabilityScreen(std::make_shared<AccommodationApi>()), "ServiceAvailabilityScreen");
    ASSERT_TRUE(waitUntil([&] { return screen->error().has_value(); }));
    EXPECT_FALSE(screen->settings().has_value());
    EXPECT_EQ(*screen->error(), "FormatException: invalid locally stored data");

    QJsonArray days;
    // The first five days are enabled. "note" is a key the page is never asked to change, there to
    // show that it survives editing and saving.
    for (int i = 0; i < 7; ++i)
        days.append(QJsonObject{{"enabled", i < 5}, {"start", 510}, {"end", 1020}, {"note", "kept"}});
    settings = QJsonObject{{"enabled", true}, {"durationMinutes", 60}, {"days", days}, {"daysOff", QJsonArray{"2026-01-05"}},
                           {"timezone", "Africa/Harare"}};
    runSync(screen->load());
    ASSERT_TRUE(screen->settings().has_value());
    EXPECT_FALSE(screen->error().has_value());
    EXPECT_EQ(timeOfMinutes(screen->settings()->value("days").toArray().at(0).toObject().value("start").toInt()), QTime(8, 30));

    screen->setDuration(90);
    // Day index 6 is switched on from minute 600 to 720, which is 10:00 to 12:00.
    screen->setDay(6, true, 600, 720);
    screen->addDayOff(QDate(2026, 1, 5)); // already off: not twice
    screen->addDayOff(QDate(2026, 2, 14));
    // Taken from the newest entry, which belongs to this page, to check that a successful save
    // also closes it.
    Pending<QVariant> *closing = pages.back().get();
    runSync(screen->save());
    ASSERT_TRUE(waitUntil([&] { return closing->isDone(); }));
    const QJsonObject sent = backend->requestsTo("PUT", "/marketplace/availability/mine").first().json().toObject();
    EXPECT_EQ(sent.value("timezone"), QJsonValue("Africa/Harare"));
    EXPECT_EQ(sent.value("durationMinutes"), QJsonValue(90));
    // The new day off follows the existing one, and the repeated 2026-01-05 appears once.
    EXPECT_EQ(sent.value("daysOff"), QJsonValue(QJsonArray{"2026-01-05", "2026-02-14"}));
    const QJsonObject sunday = sent.value("days").toArray().at(6).toObject();
    EXPECT_EQ(sunday, (QJsonObject{{"enabled", true}, {"start", 600}, {"end", 720}, {"note", "kept"}}));
}

} // namespace
} // namespace nestova::test
