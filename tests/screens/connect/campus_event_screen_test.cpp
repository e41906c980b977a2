/*
 * Runs CampusEventScreen against a fake backend that serves one event, its reminder, and the
 * changes to attendance and reminder. A test sets the served JSON and the failure switches, opens
 * the page through open(), acts on it, and then checks both the widgets and the requests sent. The
 * handlers read that shared state on each request, so a change takes effect at the next load or
 * PUT. Loading runs in a fixed order, event first and reminder second, and leaving an event
 * likewise sends the attendance before it clears the reminder. Changes that fail open an error
 * dialog over the page, which the test has to close.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

#include "app/screens/chat/conversation_screen.h"
#include "app/screens/connect/campus_editor.h"
#include "app/screens/connect/campus_event_screen.h"
#include "app/services/business/campus_api.h"
#include "app/utils/listing_marker.h"
#include "app/widgets/safety_actions.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "tests/support/app_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

// The request paths in this file spell this id out, so a new value here has to be put there as
// well.
const QString kEventId = QStringLiteral("6f9619ff-8b86-4011-b42d-00c04fc964ff");

// Builds the event the backend serves, with the given keys laid over the defaults. The defaults
// describe someone who is not attending, with 12 people going.
QJsonObject campusEvent(QJsonObject changes = {})
{
    QJsonObject event{{"id", kEventId},
                      {"ownerId", "org-1"},
                      {"username", "robotics"},
                      {"title", "Robot football final"},
                      {"description", "Teams from three campuses play the final round."},
                      {"coverUrl", QJsonValue::Null},
                      {"startsAt", "2026-03-05T18:00:00Z"},
                      {"endsAt", "2026-03-05T21:00:00Z"},
                      {"universityName", "Riverside University"},
                      {"venue", "Sports hall B"},
                      {"attending", false},
                      {"attendingCount", 12},
                      {"institutionId", "inst-1"},
                      {"city", "Riverside"}};
    for (auto it = changes.begin(); it != changes.end(); ++it)
        event.insert(it.key(), it.value());
    return event;
}

// Holds the page, its navigator and the state the fake backend answers from. Replies are built
// from the current member values, so a test can change them between two requests.
class CampusEventScreenTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession("T1", "R1");
        // Before the events end.
        clock->setNowMs(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
        // The event comes wrapped in an "event" object, while the reminder below is served as a
        // bare object with a "minutes" key.
        backend->on("GET", "/social/events/6f9619ff-8b86-4011-b42d-00c04fc964ff", [this](const RecordedRequest &) {
            return eventFails ? FakeReply::error(500, "SERVER", "Try later") : FakeReply::json(QJsonObject{{"event", served}});
        });
        backend->on("GET", "/provider/events/6f9619ff-8b86-4011-b42d-00c04fc964ff/reminder", [this](const RecordedRequest &) {
            return FakeReply::json(reminderReply);
        });
        backend->on("PUT", "/provider/events/6f9619ff-8b86-4011-b42d-00c04fc964ff/reminder", [this](const RecordedRequest &) {
            return reminderFails ? FakeReply::error(500, "SERVER", "Try later") : FakeReply::json(QJsonObject{{"ok", true}});
        });
        backend->on("PUT", "/social/events/6f9619ff-8b86-4011-b42d-00c04fc964ff/attend", [this](const RecordedRequest &) {
            FakeReply reply = attendFails ? FakeReply::error(500, "SERVER", "Try later") : FakeReply::json(QJsonObject{{"ok", true}});
            return holdAttend ? reply.held() : reply;
        });
        navigator = std::make_unique<Navigator>();
        navigator->resize(1000, 900);
        navigator->show();
    }
    void TearDown() override
    {
        // Held replies are released while the page still exists. The navigator goes next, then the
        // push tasks, and the base class with its backend last.
        holdAttend = false;
        backend->releaseAll();
        navigator.reset();
        pushes.clear();
        BackendTest::TearDown();
    }

    // Opens the page with nothing but the event's id, so what it shows comes from the load.
    // Requests are cleared first, which lets tests count from zero after each call. Pass false for
    // waitForReminder when the event load is meant to fail, because no reminder request follows
    // then.
    CampusEventScreen *open(bool owner = false, bool waitForReminder = true)
    {
        backend->clearRequests();
        screen = new CampusEventScreen(CampusApi(std::make_shared<SocialApi>()), QJsonObject{{"id", kEventId}}, owner);
        // The flag is shared with the slot because the signal can arrive after this function has
        // returned, when the wait is skipped. It is connected before the push so that an early
        // signal is not missed.
        auto settled = std::make_shared<bool>(false);
        QObject::connect(screen, &CampusEventScreen::loadSettled, screen, [settled] { *settled = true; });
        pushes.emplace_back(navigator->push(screen, "CampusEventScreen"));
        if (waitForReminder) {
            EXPECT_TRUE(waitUntil([settled] { return *settled; }));
            EXPECT_EQ(backend->count("GET", "/provider/events/6f9619ff-8b86-4011-b42d-00c04fc964ff/reminder"), 1);
        }
        return screen;
    }
    // The error dialog shows over the page; closes it.
    bool closeErrorDialog()
    {
        if (!waitUntil([this] { return navigator->topRoute() != screen; }))
            return false;
        navigator->pop();
        letRealTimePass(5ms);
        return true;
    }
    // Returns the bodies sent to one address in order, so comparing the whole list also checks how
    // many requests were made.
    QList<QJsonValue> sent(const QByteArray &method, const QString &path) const
    {
        QList<QJsonValue> bodies;
        for (const RecordedRequest &request : backend->requestsTo(method, path))
            bodies << request.json();
        return bodies;
    }
    // The order of the changes sent, "attend" and "reminder".
    QStringList changes() const
    {
        QStringList order;
        for (const RecordedRequest &request : backend->requests())
            if (request.method == "PUT")
                order << (request.path.endsWith("/attend") ? "attend" : "reminder");
        return order;
    }

    QJsonObject served = campusEvent();
    QJsonObject reminderReply{{"minutes", QJsonValue::Null}};
    bool eventFails = false;
    bool reminderFails = false;
    bool attendFails = false;
    bool holdAttend = false;
    std::unique_ptr<Navigator> navigator;
    // The push tasks are kept until the navigator is gone, although their results are not read.
    std::vector<QCoro::Task<QVariant>> pushes;
    QPointer<CampusEventScreen> screen;
};

} // namespace

TEST_F(CampusEventScreenTest, LoadingTakesTheEventThenTheReminder)
{
    struct Case {
        const char *name;
        QJsonObject reply;
        QString shown;
        std::optional<int> minutes;
    };
    // The reminder field exists only for someone who attends, so the event has to say so before
    // the choices can be read.
    served = campusEvent({{"attending", true}});
    // JSON has one number type, so 30.0 must be read as 30 minutes. 1440 minutes are 24 * 60 and
    // are shown as one day. A null and a missing key both mean that no reminder is set.
    const QList<Case> cases{{"thirty as a real number", QJsonObject{{"minutes", 30.0}}, "30 minutes before", 30},
                            {"a day", QJsonObject{{"minutes", 1440}}, "1 day before", 1440},
                            {"null", QJsonObject{{"minutes", QJsonValue::Null}}, "No reminder", std::nullopt},
                            {"absent", QJsonObject{}, "No reminder", std::nullopt}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reminderReply = c.reply;
        open();
        EXPECT_EQ(screen->titleLabel()->text(), QStringLiteral("Robot football final"));
        EXPECT_EQ(screen->countLabel()->text(), QStringLiteral("12 going"));
        // The reminder is read after the event: wait for its answer.
        ASSERT_TRUE(waitUntil([&] { return screen->reminderMinutes() == c.minutes; }));
        ASSERT_NE(screen->reminderField(), nullptr);
        EXPECT_EQ(screen->reminderField()->currentText(), c.shown);
        navigator->pop();
        letRealTimePass(5ms);
    }

    // A failed event load skips the reminder and keeps what the page had.
    eventFails = true;
    // Waiting for the reminder would fail here, since the failed event load ends before that
    // request.
    open(false, false);
    EXPECT_TRUE(closeErrorDialog());
    EXPECT_EQ(backend->count("GET", "/provider/events/6f9619ff-8b86-4011-b42d-00c04fc964ff/reminder"), 0);
    // The page still holds only the object it was opened with.
    EXPECT_EQ(screen->event(), (QJsonObject{{"id", kEventId}}));
}

TEST_F(CampusEventScreenTest, AttendingAndLeavingWithAReminder)
{
    // A missing count is treated as 0, so attending shows "1 going".
    served.remove("attendingCount");
    open();
    EXPECT_EQ(screen->attendButton()->text(), QStringLiteral("I\u2019m going"));
    EXPECT_EQ(screen->reminderField(), nullptr);
    runSync(screen->attend());
    EXPECT_EQ(sent("PUT", "/social/events/6f9619ff-8b86-4011-b42d-00c04fc964ff/attend"), (QList<QJsonValue>{QJsonObject{{"attending", true}}}));
    EXPECT_EQ(screen->countLabel()->text(), QStringLiteral("1 going"));
    EXPECT_EQ(screen->attendButton()->text(), QStringLiteral("Going \u2713"));
    ASSERT_NE(screen->reminderField(), nullptr);
    EXPECT_EQ(changes(), QStringList{"attend"}); // attending sets no reminder

    runSync(screen->chooseReminder(60));
    EXPECT_EQ(screen->reminderMinutes(), std::optional<int>(60));
    EXPECT_EQ(screen->reminderField()->currentText(), QStringLiteral("1 hour before"));

    backend->clearRequests();
    // attend() switches between the two states, so this second call leaves the event. The
    // attendance goes out first and the reminder is cleared after it with a null, and the count
    // falls from 1 to 0.
    runSync(screen->attend());
    EXPECT_EQ(changes(), (QStringList{"attend", "reminder"}));
    EXPECT_EQ(sent("PUT", "/social/events/6f9619ff-8b86-4011-b42d-00c04fc964ff/attend"), (QList<QJsonValue>{QJsonObject{{"attending", false}}}));
    EXPECT_EQ(sent("PUT", "/provider/events/6f9619ff-8b86-4011-b42d-00c04fc964ff/reminder"), (QList<QJsonValue>{QJsonObject{{"minutes", QJsonValue::Null}}}));
    EXPECT_EQ(screen->reminderField(), nullptr);
    EXPECT_EQ(screen->reminderMinutes(), std::nullopt);
    EXPECT_EQ(screen->countLabel()->text(), QStringLiteral("0 going"));

    // Leaving with a count of 0 keeps 0.
    served = campusEvent({{"attending", true}, {"attendingCount", 0}});
    runSync(screen->load());
    runSync(screen->attend());
    EXPECT_EQ(screen->countLabel()->text(), QStringLiteral("0 going"));
}

TEST_F(CampusEventScreenTest, ReminderChoicesAreSentWithNoReminderAsNull)
{
    served = campusEvent({{"attending", true}});
    reminderReply = QJsonObject{{"minutes", 30}};
    open();
    struct Case {
        int chosen;
        QJsonValue sent;
        std::optional<int> kept;
    };
    // The choice 0 stands for no reminder; it is sent as null and kept as an empty value. The page
    // starts at 30 minutes, so each case is a real change, and the last one leaves 60 for the
    // refusal checked below.
    for (const Case &c : {Case{1440, 1440, 1440}, Case{0, QJsonValue::Null, std::nullopt}, Case{60, 60, 60}}) {
        SCOPED_TRACE(c.chosen);
        backend->clearRequests();
        const int index = screen->reminderField()->findData(c.chosen);
        ASSERT_GE(index, 0);
        screen->reminderField()->setCurrentIndex(index);
        // A combo box emits activated only for a user's choice, not for setCurrentIndex(), so the
        // test emits it itself to start the request.
        emit screen->reminderField()->activated(index);
        ASSERT_TRUE(waitUntil([this] { return !screen->isBusy() && backend->count("PUT", "/provider/events/6f9619ff-8b86-4011-b42d-00c04fc964ff/reminder") == 1; }));
        EXPECT_EQ(sent("PUT", "/provider/events/6f9619ff-8b86-4011-b42d-00c04fc964ff/reminder"), (QList<QJsonValue>{QJsonObject{{"minutes", c.sent}}}));
        EXPECT_EQ(screen->reminderMinutes(), c.kept);
    }
    // A refused change keeps the minutes.
    reminderFails = true;
    // Started detached so that the test can go on and close the error dialog. The 30 is refused,
    // and the 60 from the last case stays.
    startDetached(screen->chooseReminder(30));
    EXPECT_TRUE(closeErrorDialog());
    EXPECT_EQ(screen->reminderMinutes(), std::optional<int>(60));
    EXPECT_FALSE(screen->isBusy());
}

TEST_F(CampusEventScreenTest, EndedEventsOfferNeitherAttendanceNorReminder)
{
    struct Case {
        const char *name;
        QJsonValue endsAt;
        bool ended;
    };
    // The clock stands at 12:00 UTC on 1 March, so 27 February is over and 5 March is ahead. An
    // end that is missing or cannot be read as a date counts as not ended, which keeps the event
    // open for attendance.
    const QList<Case> cases{{"in the past", "2026-02-27T21:00:00Z", true},
                            {"ahead", "2026-03-05T21:00:00Z", false},
                            {"not a date", "soon", false},
                            {"absent", QJsonValue::Undefined, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        served = campusEvent({{"attending", true}, {"endsAt", c.endsAt}});
        // Qt drops an Undefined value when it builds the changes object, so the default end would
        // remain. The key has to be removed explicitly.
        if (c.endsAt.isUndefined())
            served.remove("endsAt");
        open();
        EXPECT_EQ(screen->hasEnded(), c.ended);
        EXPECT_EQ(screen->attendButton()->text(), c.ended ? QStringLiteral("Event ended") : QStringLiteral("Going \u2713"));
        EXPECT_EQ(screen->attendButton()->isEnabled(), !c.ended);
        // Attending alone is not enough for the reminder field; it also disappears once the event
        // has ended.
        EXPECT_EQ(screen->reminderField() != nullptr, !c.ended);
        navigator->pop();
        letRealTimePass(5ms);
    }
}

TEST_F(CampusEventScreenTest, TheOwnerEditsAndOthersMessageTheOrganiser)
{
    // The owner gets the edit action, and neither the message action nor the safety actions. The
    // second half of the test expects the reverse for everyone else.
    open(true);
    ASSERT_NE(screen->editAction(), nullptr);
    EXPECT_EQ(screen->editAction()->toolTip(), QStringLiteral("Edit event"));
    EXPECT_EQ(screen->messageAction(), nullptr);
    EXPECT_EQ(screen->safetyActions(), nullptr);
    screen->editAction()->click();
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<CampusEditor *>(navigator->topRoute()) != nullptr; }));
    auto *editor = qobject_cast<CampusEditor *>(navigator->topRoute());
    EXPECT_TRUE(editor->isEvent());
    ASSERT_TRUE(editor->existing().has_value());
    // The title was not in the object the page was opened with, so the editor must have received
    // the loaded event.
    EXPECT_EQ(editor->existing()->value("title"), QJsonValue("Robot football final"));
    // Cleared so that the single reminder request counted below can only come from the reload.
    // That request follows the event's own, so it marks the reload as having got past the event.
    backend->clearRequests();
    navigator->pop(true); // saved: the page loads again
    EXPECT_TRUE(waitUntil([this] { return backend->count("GET", "/provider/events/6f9619ff-8b86-4011-b42d-00c04fc964ff/reminder") == 1; }));
    navigator->pop();
    letRealTimePass(5ms);

    backend->on("POST", "/social/conversations", FakeReply::json(QJsonObject{{"conversation", QJsonObject{{"id", "c-9"}}}}));
    open(false);
    EXPECT_EQ(screen->editAction(), nullptr);
    ASSERT_NE(screen->messageAction(), nullptr);
    EXPECT_EQ(screen->messageAction()->toolTip(), QStringLiteral("Message organiser"));
    ASSERT_NE(screen->safetyActions(), nullptr);
    EXPECT_EQ(screen->safetyActions()->inputs().targetType, QStringLiteral("event"));
    EXPECT_EQ(screen->safetyActions()->inputs().ownerUserId, std::optional<QString>("org-1"));
    // The organiser's id comes from the loaded event and becomes the recipient of the
    // conversation, so it is checked before the tap.
    ASSERT_EQ(screen->event().value("ownerId"), QJsonValue("org-1"));
    screen->messageAction()->click();
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<ConversationScreen *>(navigator->topRoute()) != nullptr; }));
    EXPECT_EQ(backend->requestsTo("POST", "/social/conversations").first().json(),
              QJsonValue(QJsonObject{{"recipientId", "org-1"}}));
    auto *conversation = qobject_cast<ConversationScreen *>(navigator->topRoute());
    // The event travels as a pending listing next to the draft text, not inside it. The draft only
    // names the title.
    EXPECT_EQ(conversation->pendingListing(), std::optional<QString>(listingMessage("event", kEventId)));
    EXPECT_EQ(conversation->composerText(), QStringLiteral("Hi, I'd like to ask about \"Robot football final\"."));
}

TEST_F(CampusEventScreenTest, ALeaveTheServerTookStaysShownWhenClearingTheReminderFails)
{
    served = campusEvent({{"attending", true}, {"attendingCount", 5}});
    reminderReply = QJsonObject{{"minutes", 60}};
    open();
    // Leaving takes two requests and only the second one fails here. The attendance was accepted,
    // so the page must show the leave, going from 5 to 4, instead of rolling it back.
    reminderFails = true;
    startDetached(screen->attend());
    EXPECT_TRUE(closeErrorDialog());
    EXPECT_EQ(screen->event().value("attending"), QJsonValue(false));
    EXPECT_EQ(screen->countLabel()->text(), QStringLiteral("4 going"));
    EXPECT_EQ(screen->attendButton()->text(), QStringLiteral("I\u2019m going"));
    EXPECT_FALSE(screen->isBusy());

    // A refused attend changes nothing.
    reminderFails = false;
    attendFails = true;
    // The page now shows the user as not attending, so this call tries to join again. The refusal
    // must leave the count at 4, not 5.
    startDetached(screen->attend());
    EXPECT_TRUE(closeErrorDialog());
    EXPECT_EQ(screen->event().value("attending"), QJsonValue(false));
    EXPECT_EQ(screen->countLabel()->text(), QStringLiteral("4 going"));
}

TEST_F(CampusEventScreenTest, ASecondTapWhileAChangeRunsDoesNothing)
{
    open();
    // The held reply keeps the page busy for as long as the test needs to try a second tap.
    holdAttend = true;
    startDetached(screen->attend());
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(screen->isBusy());
    EXPECT_FALSE(screen->attendButton()->isEnabled());
    // Calls attend() directly because the button is already disabled. The call has to return at
    // once without a request, and the short wait after it gives a stray one time to show up.
    runSync(screen->attend());
    letRealTimePass(10ms);
    EXPECT_EQ(backend->count("PUT", "/social/events/6f9619ff-8b86-4011-b42d-00c04fc964ff/attend"), 1);
    holdAttend = false;
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([this] { return !screen->isBusy(); }));
    // One accepted change takes the count from 12 to 13. A second one would have switched it back.
    EXPECT_EQ(screen->countLabel()->text(), QStringLiteral("13 going"));
}

TEST_F(CampusEventScreenTest, ScreenshotsOfTheEventLightAndDark)
{
    // Attending with a reminder set makes the page show its reminder field in the images.
    served = campusEvent({{"attending", true}});
    reminderReply = QJsonObject{{"minutes", 60}};
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        // Two themes and two widths give four images, named after both. The page is opened again
        // for each one, so it is built under the theme just chosen.
        for (int width : {1280, 800}) {
            open();
            navigator->resize(width, 900);
            letRealTimePass(20ms);
            EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("campus_event_%1_%2").arg(QLatin1String(theme)).arg(width),
                                        navigator->size())
                             .isEmpty());
            navigator->pop();
            letRealTimePass(5ms);
        }
    }
}
