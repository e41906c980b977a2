/*
 * Exercises the page where a customer picks a service appointment, against a scripted backend,
 * scripted date and time dialogs and a clock the tests set. A test sets the clock and the canned
 * reply first and then calls open(), because opening already reads today's slots. The backend
 * handler looks at the fixture's fields on each request, so changing them steers later requests.
 * The outcome arrives in `chosen`, which finishes when the chooser closes, with a UTC time or with
 * no value. Every test is instantiated for two device time zones.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTimeZone>
#include <ctime>

#include "app/screens/marketplace/service_appointment_screen.h"
#include "app/screens/marketplace/service_availability_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/utils/service_time.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/time_date_pickers.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "tests/support/app_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/replaced_widgets.h"
#include "tests/support/run_sync.h"
#include "tests/support/scripted_pickers.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

// The zone is spelled out because the fixture changes the device's zone; a QDateTime in local time
// would be a different instant in each run.
QDateTime utcAt(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone::utc());
}

// A rebuilt button leaves its predecessor in the widget tree until the event loop deletes it, so
// replaced ones are filtered out here. Without that, a day just changed could appear twice.
QStringList visibleTexts(const QWidget *root, const QString &name)
{
    QStringList texts;
    for (const QPushButton *button : root->findChildren<QPushButton *>(name))
        if (!isReplaced(root, button))
            texts << button->text();
    return texts;
}

// A missing label gives an empty string, which lets a test expect "" for a line that must not be
// there.
QString labelOf(const QWidget *root, const QString &name)
{
    const auto *label = root->findChild<QLabel *>(name);
    return label ? label->text() : QString();
}

// The chooser on a device in the zone of the test's parameter: service times are UTC+2 whatever
// the device says, so a use of the device's local time shows in one zone or the other.
class AppointmentChooserTest : public BackendTest, public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override
    {
        // qgetenv returns an empty array both for an unset and for an empty TZ. The flag keeps the
        // two apart so that TearDown can restore exactly what was there.
        m_hadTz = qEnvironmentVariableIsSet("TZ");
        m_savedTz = qgetenv("TZ");
        qputenv("TZ", GetParam());
        // The C library only rereads TZ on request. This comes before the base SetUp so that
        // whatever it creates already runs in the test's zone.
        tzset();
        BackendTest::SetUp();
        storeSession(QStringLiteral("access-token-0123456789-abcdefghijkl"), QStringLiteral("refresh-1"));
        pickers = std::make_shared<ScriptedPickers>();
        // The dialogs are looked up through `instances`, so the scripted ones have to be
        // registered before a screen asks for a date or time.
        instances->set<TimeDatePickers>(pickers);
        // The lambda captures the fixture, not copies of its fields: reply, failDates and hold are
        // read as each request arrives.
        backend->on("GET", "/marketplace/availability/*/slots", [this](const RecordedRequest &request) {
            const QString date = request.queryValue("date");
            // Checked before `hold`, so a failing date is answered at once even while other
            // replies are being held.
            if (failDates.contains(date))
                return FakeReply::error(409, "BUSY", "Slots are resting.");
            QJsonObject body = reply;
            // A reply that leaves out "slots" gets one at 06:30 UTC on the date asked for, shown
            // as 08:30 in UTC+2. A test that wants no slots must pass an empty array.
            if (!body.contains("slots"))
                body.insert("slots", QJsonArray{date + "T06:30:00Z"});
            FakeReply answer = FakeReply::json(body);
            if (hold)
                answer.held();
            return answer;
        });
        navigator.resize(1000, 800);
        navigator.show();
        // A blank bottom page gives open() a route to start from and the chooser something to
        // return to.
        navigator.push(new QWidget);
    }
    void TearDown() override
    {
        while (navigator.canPop())
            navigator.pop();
        // Closed pages are deleted through posted events, and no event loop runs here to deliver
        // them. Flushing them now destroys the pages before the backend is torn down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BackendTest::TearDown();
        if (m_hadTz)
            qputenv("TZ", m_savedTz);
        else
            qunsetenv("TZ");
        // Needed again after the variable is restored, or later tests in this process would keep
        // this test's zone.
        tzset();
    }

    // Opens the chooser as the basket and the order page do, and waits for its first reply.
    ServiceAppointmentScreen *open()
    {
        // Replaces the pending result of an earlier open(), so a test that opens the chooser
        // repeatedly must read the old result first.
        chosen = std::make_unique<Pending<std::optional<QDateTime>>>(
            pickServiceAppointment(navigator.topRoute(), std::make_shared<AccommodationApi>(), "seller-1"));
        EXPECT_TRUE(waitUntil([this] { return qobject_cast<ServiceAppointmentScreen *>(navigator.topRoute()) != nullptr; }));
        screen = qobject_cast<ServiceAppointmentScreen *>(navigator.topRoute());
        // With replies held, loading cannot end until the test releases them, so waiting here
        // would only time out.
        if (!hold) {
            EXPECT_TRUE(waitUntil([this] { return screen && !screen->isLoading(); }));
        }
        return screen;
    }

    // Dates come in the order requested, with repeats and failed reads included, so the list also
    // shows how often the page asked.
    QStringList askedDates() const
    {
        QStringList dates;
        for (const RecordedRequest &request : backend->requestsTo("GET", "/marketplace/availability/seller-1/slots"))
            dates << request.queryValue("date");
        return dates;
    }

    // Has no "slots" on purpose; the handler then adds one for whichever date is asked.
    QJsonObject reply{{"enabled", true}, {"durationMinutes", 60}};
    QStringList failDates;
    // Affects only requests that arrive after it changes; replies already held stay so until
    // released through the backend.
    bool hold = false;
    std::shared_ptr<ScriptedPickers> pickers;
    std::unique_ptr<Pending<std::optional<QDateTime>>> chosen;
    // Becomes null when the page is deleted, which is how a test can tell that a closed page is
    // really gone.
    QPointer<ServiceAppointmentScreen> screen;
    Navigator navigator;

private:
    QByteArray m_savedTz;
    bool m_hadTz = false;
};

// Each instant gives the wrong date in at least one device zone if local time is used. At 22:00
// UTC on 31 March it is already 1 April in UTC+2, but 18:00 on 31 March in New York; at 21:59 UTC
// it is still 31 March in UTC+2, but 1 April in Kiritimati.
TEST_P(AppointmentChooserTest, TodayAndTheDaysOfferedFollowUtcPlusTwoAcrossMidnight)
{
    struct Case {
        QDateTime now;
        QDate today;
    };
    const Case cases[] = {
        {utcAt(2026, 3, 31, 21, 59), QDate(2026, 3, 31)}, // 23:59 in UTC+2
        {utcAt(2026, 3, 31, 22, 0), QDate(2026, 4, 1)},   // midnight in UTC+2, still March in UTC
        {utcAt(2026, 12, 31, 23, 30), QDate(2027, 1, 1)}, // the year turns first in UTC+2
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.now.toString(Qt::ISODate).toStdString());
        clock->setNowMs(c.now.toMSecsSinceEpoch());
        // The cases share one backend and one picker, and the counts below are per case, so both
        // records start empty.
        backend->clearRequests();
        pickers->dateRequests.clear();
        open();
        EXPECT_EQ(screen->day(), c.today);
        EXPECT_EQ(visibleTexts(screen, "appointmentDay"), QStringList{dayKey(c.today)});
        EXPECT_EQ(askedDates(), QStringList{dayKey(c.today)});

        // The chooser offers today and the 59 days after it; the day chosen is read.
        pickers->answerDate = [](const ScriptedPickers::DateRequest &request) { return request.last; };
        screen->findChild<QPushButton *>("appointmentDay")->click();
        // Two reads are expected: the one made on opening and the one for the day picked. The
        // request is recorded before its reply is applied, hence the second condition.
        ASSERT_TRUE(waitUntil([this] { return askedDates().size() == 2 && !screen->isLoading(); }));
        ASSERT_EQ(pickers->dateRequests.size(), 1);
        EXPECT_EQ(pickers->dateRequests.first().first, c.today);
        EXPECT_EQ(pickers->dateRequests.first().initial, c.today);
        // 59 days on makes 60 days with today included: from 1 April the last one is 30 May.
        EXPECT_EQ(pickers->dateRequests.first().last, c.today.addDays(59));
        EXPECT_EQ(askedDates().last(), dayKey(c.today.addDays(59)));
        // The day button is remade; the old one goes at the next turn of the event loop.
        EXPECT_TRUE(waitUntil([&] { return visibleTexts(screen, "appointmentDay") == QStringList{dayKey(c.today.addDays(59))}; }))
            << visibleTexts(screen, "appointmentDay").join(", ").toStdString();
        // Opened again, the picker starts on the day shown; dismissing it changes nothing.
        pickers->answerDate = nullptr;
        screen->findChild<QPushButton *>("appointmentDay")->click();
        ASSERT_TRUE(waitUntil([this] { return pickers->dateRequests.size() == 2; }));
        EXPECT_EQ(pickers->dateRequests.last().initial, c.today.addDays(59));
        // Gives a mistaken read after the dismissal a chance to happen before the requests are
        // counted.
        QCoreApplication::processEvents();
        EXPECT_EQ(askedDates().size(), 2);
        navigator.pop();
        // Closing the page finishes the pending result; waiting for it keeps this case from
        // running into the next open().
        ASSERT_TRUE(waitUntil([this] { return chosen->isDone(); }));

        // The availability editor's days off run from today (UTC+2) to a year on.
        backend->on("GET", "/marketplace/availability/mine",
                    FakeReply::json(QJsonObject{{"settings", QJsonObject{{"enabled", true}, {"daysOff", QJsonArray()}}}}));
        auto *editor = new ServiceAvailabilityScreen(std::make_shared<AccommodationApi>());
        Pending<QVariant> editing(navigator.push(editor, QStringLiteral("ServiceAvailabilityScreen")));
        // settings() has no value until the editor's first reply is in, and the day off below is
        // added to those settings.
        ASSERT_TRUE(waitUntil([&] { return editor->settings().has_value(); }));
        pickers->answerDate = [](const ScriptedPickers::DateRequest &request) { return request.first; };
        runSync(editor->dayOff());
        EXPECT_EQ(pickers->dateRequests.last().first, c.today);
        // Two hours turn the UTC clock into UTC+2 wall time, then 365 days are added: 22:00 UTC on
        // 31 March 2026 gives 1 April 2027.
        EXPECT_EQ(pickers->dateRequests.last().last, c.now.addSecs(2 * 3600 + 365LL * 24 * 3600).date());
        EXPECT_EQ(editor->settings()->value("daysOff").toArray(), QJsonArray{dayKey(c.today)});
        navigator.pop();
    }
}

// Slots appear only when "enabled" is the JSON value true. The string "true" counts as not
// offered, just like false, and any slots sent along are ignored.
TEST_P(AppointmentChooserTest, TheReplyDecidesBetweenSlotsAndAProposal)
{
    clock->setNowMs(utcAt(2026, 3, 1, 5, 0).toMSecsSinceEpoch());
    struct Case {
        const char *name;
        QJsonObject reply;
        QString length; // empty: no length line
        QStringList buttons;
        bool none;
        bool proposal;
    };
    // In the first case 22:15Z is 00:15 on the following day, yet it stays first because the
    // reply's order is kept, not sorted. The third slot already carries +02:00, so its 10:00 is
    // shown unchanged.
    const Case cases[] = {
        {"slots in reply order, in UTC+2",
         QJsonObject{{"enabled", true},
                     {"durationMinutes", 45},
                     {"slots", QJsonArray{"2026-03-01T22:15:00Z", "2026-03-01T06:30:00.000Z", "2026-03-01T10:00:00+02:00"}}},
         "45 minute appointments", {"00:15", "08:30", "10:00"}, false, false},
        {"no slots", QJsonObject{{"enabled", true}, {"durationMinutes", 30}, {"slots", QJsonArray()}}, "30 minute appointments", {},
         true, false},
        {"not offered, even with slots", QJsonObject{{"enabled", false}, {"durationMinutes", 30}, {"slots", QJsonArray{"2026-03-01T06:30:00Z"}}},
         "", {}, false, true},
        {"enabled that is not true", QJsonObject{{"enabled", "true"}, {"slots", QJsonArray{"2026-03-01T06:30:00Z"}}}, "", {}, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Has to precede open(), since the handler copies the reply when the request comes in.
        reply = c.reply;
        open();
        EXPECT_EQ(labelOf(screen, "appointmentZone"), "Zimbabwe time (UTC+2)");
        EXPECT_EQ(labelOf(screen, "appointmentNote"), "Choosing a time does not reserve it. The provider confirms your appointment.");
        EXPECT_EQ(labelOf(screen, "appointmentLength"), c.length);
        EXPECT_EQ(visibleTexts(screen, "appointmentSlot"), c.buttons);
        EXPECT_EQ(labelOf(screen, "appointmentNone"),
                  c.none ? QStringLiteral("No available times on this date. Choose another day.") : QString());
        EXPECT_EQ(labelOf(screen, "appointmentDirect"),
                  c.proposal ? QStringLiteral("This provider arranges times directly. Send your preferred time for confirmation.")
                             : QString());
        EXPECT_EQ(visibleTexts(screen, "appointmentTime"), c.proposal ? QStringList{"Choose preferred time"} : QStringList());
        navigator.pop();
    }
}

TEST_P(AppointmentChooserTest, AProposalIsTheHourMinusTwoInUtcOnTheDayShown)
{
    clock->setNowMs(utcAt(2026, 3, 1, 5, 0).toMSecsSinceEpoch()); // 07:00 on 1 March in UTC+2
    reply = QJsonObject{{"enabled", false}};
    struct Case {
        QDate day;
        QTime time;
        QDateTime expected;
    };
    // Going back two hours can also change the date: 00:30 on 2 March is 22:30 UTC on 1 March,
    // while 02:00 lands exactly on midnight UTC of the same date. 07:01 on 1 March is one minute
    // after the clock's time, the earliest whole minute accepted.
    const Case cases[] = {
        {QDate(2026, 3, 2), QTime(0, 30), utcAt(2026, 3, 1, 22, 30)},
        {QDate(2026, 3, 2), QTime(1, 0), utcAt(2026, 3, 1, 23, 0)},
        {QDate(2026, 3, 2), QTime(2, 0), utcAt(2026, 3, 2, 0, 0)},
        {QDate(2026, 4, 1), QTime(1, 59), utcAt(2026, 3, 31, 23, 59)},
        {QDate(2026, 3, 1), QTime(7, 1), utcAt(2026, 3, 1, 5, 1)},
        {QDate(2026, 3, 1), QTime(23, 59), utcAt(2026, 3, 1, 21, 59)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.day.toString(Qt::ISODate).toStdString() + " " + c.time.toString().toStdString());
        pickers->timeRequests.clear();
        // The day is captured by value because the picker keeps this callback beyond the current
        // pass of the loop.
        pickers->answerDate = [day = c.day](const ScriptedPickers::DateRequest &) { return day; };
        pickers->answerTime = [time = c.time](const ScriptedPickers::TimeRequest &) { return time; };
        open();
        runSync(screen->chooseDay());
        // The button for proposing a time depends on the reply for the day shown, so that read
        // must be over before the button is looked up.
        ASSERT_TRUE(waitUntil([this] { return !screen->isLoading(); }));
        screen->findChild<QPushButton *>("appointmentTime")->click();
        // An accepted time finishes the result by itself; no pop is needed here.
        ASSERT_TRUE(waitUntil([this] { return chosen->isDone(); }));
        ASSERT_EQ(pickers->timeRequests.size(), 1);
        // The dialog starts at 09:00 whichever day is shown.
        EXPECT_EQ(pickers->timeRequests.first().initial, QTime(9, 0));
        EXPECT_EQ(chosen->get(), c.expected);
        // QDateTime equality compares instants, so a local time for the same moment would pass the
        // check above. This one makes sure the value itself is in UTC.
        EXPECT_EQ(chosen->get()->timeSpec(), Qt::UTC);
    }
}

TEST_P(AppointmentChooserTest, ATimeThatIsNotAheadIsRefusedForFourSecondsAndThePageStays)
{
    clock->setNowMs(utcAt(2026, 3, 1, 5, 0).toMSecsSinceEpoch()); // 07:00 in UTC+2
    reply = QJsonObject{{"enabled", false}};
    open();
    // The time must be strictly later than now: 07:00 equals the clock and is refused. 01:00 on 1
    // March is 23:00 UTC on 28 February, so it is refused on the earlier UTC date as well.
    for (const QTime time : {QTime(6, 59), QTime(7, 0), QTime(1, 0)}) {
        SCOPED_TRACE(time.toString().toStdString());
        pickers->answerTime = [time](const ScriptedPickers::TimeRequest &) { return time; };
        // Removes the message of the previous pass; otherwise the wait below would be satisfied by
        // the old one.
        navigator.snackBars()->clear();
        screen->findChild<QPushButton *>("appointmentTime")->click();
        ASSERT_TRUE(waitUntil([this] { return navigator.snackBars()->isShowing(); }));
        EXPECT_EQ(navigator.snackBars()->currentText(), "Choose a future appointment.");
        EXPECT_EQ(navigator.topRoute(), screen.data());
        EXPECT_FALSE(chosen->isDone());
    }
    // The clock has stood still since the third refusal, so the four seconds run from that
    // message: it still shows at 3999 ms and goes at 4000.
    clock->advance(std::chrono::milliseconds(3999));
    QCoreApplication::processEvents();
    EXPECT_TRUE(navigator.snackBars()->isShowing());
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(waitUntil([this] { return !navigator.snackBars()->isShowing(); }));

    // Dismissing the time picker changes nothing.
    pickers->answerTime = nullptr;
    screen->findChild<QPushButton *>("appointmentTime")->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(navigator.snackBars()->isShowing());
    EXPECT_FALSE(chosen->isDone());
}

TEST_P(AppointmentChooserTest, OnlyTheNewestDaysReplyErrorAndEndOfLoadingApply)
{
    clock->setNowMs(utcAt(2026, 3, 1, 5, 0).toMSecsSinceEpoch());
    hold = true;
    open();
    // Waiting for each request to be held before making the next fixes the order: index 0 is 1
    // March and index 1 is 5 March.
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
    // A second day, then a third whose request fails at once, while the first is held.
    screen->setDay(QDate(2026, 3, 5));
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 2; }));
    failDates = {"2026-03-06"};
    screen->setDay(QDate(2026, 3, 6));
    ASSERT_TRUE(waitUntil([this] { return screen->error().has_value(); }));
    // Loading is over although two older requests are still open, so it follows the newest read
    // and not the number outstanding.
    EXPECT_FALSE(screen->isLoading());
    // The older replies land late and change nothing.
    backend->release(1);
    // The higher index went first, so index 0 still means the request for 1 March.
    backend->release(0);
    EXPECT_TRUE(waitUntil([this] { return backend->heldCount() == 0 && backend->openConnections() == 0; }));
    // Nothing is supposed to change, so there is no condition to wait for; a few turns of the
    // event loop give a late reply time to do damage.
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(screen->slotReply().has_value());
    EXPECT_EQ(screen->error(), "Slots are resting. (BUSY, HTTP 409)");
    auto *failure = screen->findChild<FailureView *>("appointmentFailure");
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->form(), FailureView::Form::line);

    // Retry reads the same day; now a newer success replaces the error.
    failDates.clear();
    hold = false;
    // Raises the signal directly in place of a click on the retry control. The fixture's fields
    // were changed first because the new request reads them on arrival.
    emit failure->retryRequested();
    ASSERT_TRUE(waitUntil([this] { return screen->slotReply().has_value() && !screen->isLoading(); }));
    EXPECT_FALSE(screen->error().has_value());
    // 6 March appears twice: the retry asks for the day shown, not for the day the page opened on.
    EXPECT_EQ(askedDates(), (QStringList{"2026-03-01", "2026-03-05", "2026-03-06", "2026-03-06"}));
    EXPECT_EQ(visibleTexts(screen, "appointmentSlot"), QStringList{"08:30"});

    // A reply that arrives after the page closed is dropped with it.
    hold = true;
    screen->setDay(QDate(2026, 3, 7));
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
    navigator.pop();
    // The page is deleted before the reply is released, so the reply arrives with no screen left
    // to receive it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    backend->releaseAll();
    EXPECT_TRUE(waitUntil([this] { return backend->openConnections() == 0; }));
    EXPECT_TRUE(screen.isNull());
    ASSERT_TRUE(waitUntil([this] { return chosen->isDone(); }));
    // Closing without a choice still finishes the result, with no value in it.
    EXPECT_FALSE(chosen->get().has_value());
}

TEST_P(AppointmentChooserTest, ScreenshotsLightAndDark)
{
    // The parameter is a C string; wrapping it in QByteArray compares the text rather than the
    // pointers.
    if (QByteArray(GetParam()) != "America/New_York")
        GTEST_SKIP() << "one zone is enough for the pictures";
    clock->setNowMs(utcAt(2026, 3, 1, 5, 0).toMSecsSinceEpoch());
    QJsonArray times;
    // Half-hour steps from 06:00 UTC give fourteen slots, 08:00 to 14:30 in UTC+2.
    for (int i = 0; i < 14; ++i)
        times.append(utcAt(2026, 3, 1, 6, 0).addSecs(i * 1800).toString(Qt::ISODate));
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        for (const auto &[name, body] : {std::pair{"slots", QJsonObject{{"enabled", true}, {"durationMinutes", 30}, {"slots", times}}},
                                         std::pair{"proposal", QJsonObject{{"enabled", false}}}}) {
            reply = body;
            open();
            // The same open page is saved at both widths. Only the writing of the file is checked,
            // not how the picture looks.
            for (const int width : {1280, 700})
                EXPECT_FALSE(saveScreenshot(&navigator,
                                            QStringLiteral("service_appointment_%1_%2-%3").arg(QLatin1String(name)).arg(width).arg(QLatin1String(theme)),
                                            QSize(width, 900))
                                 .isEmpty());
            navigator.pop();
        }
    }
}

// The zones lie on either side of UTC+2, New York behind it and Kiritimati far ahead at UTC+14.
INSTANTIATE_TEST_SUITE_P(DeviceZones, AppointmentChooserTest, ::testing::Values("America/New_York", "Pacific/Kiritimati"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             // GoogleTest does not allow a slash in these names, so the zone
                             // strings cannot be used as they are. A third zone needs its own name
                             // here, since any index but 0 yields "Kiritimati" and duplicates are
                             // rejected.
                             return std::string(info.index == 0 ? "NewYork" : "Kiritimati");
                         });

} // namespace
} // namespace nestova::test
