/*
 * Drives the confirmation, error, time and date dialogs the way a user would, through their
 * buttons, keys and input fields. The fixture keeps one navigator with an empty screen at the
 * bottom, and each dialog opens as a route above it. A test starts a dialog, holds its unfinished
 * result in a Pending, acts on the widgets and then reads the result. Because the navigator is
 * shared within a test, a dialog has to be closed before the next one is opened.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "app/services/business/accommodation_exception.h"
#include "app/widgets/campus_error.h"
#include "app/widgets/confirm_removal.h"
#include "app/widgets/time_date_pickers.h"
#include "engine/navigator.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

// The lookups work on whichever dialog is on top, so they need one to be open; check dialog() for
// null before using them.
class CampusDialogsTest : public AppTest {
public: // the cases' closing steps reach in
    // The base set-up comes first, then the screen is pushed, which makes the depth 1 before any
    // dialog is open.
    void SetUp() override
    {
        AppTest::SetUp();
        navigator.resize(720, 640);
        screen = new QWidget;
        navigator.push(screen);
        navigator.show();
    }
    // Returns null when the top route is of another kind, so a test can tell that no dialog has
    // opened.
    QWidget *dialog() const { return navigator.topRouteKind() == Navigator::RouteKind::Dialog ? navigator.topRoute() : nullptr; }
    // Finds a label by its "role" property and not by its text. An empty result can mean an empty
    // label or no such label.
    QString textOf(const char *role) const
    {
        for (QLabel *label : dialog()->findChildren<QLabel *>()) {
            if (label->property("role").toString() == QLatin1String(role))
                return label->text();
        }
        return {};
    }
    // Matches the whole button text exactly and returns the first hit, or null if there is none.
    QPushButton *button(const QString &text) const
    {
        for (QPushButton *b : dialog()->findChildren<QPushButton *>()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }

    Navigator navigator;
    QWidget *screen = nullptr;
};

TEST_F(CampusDialogsTest, ConfirmRemovalIsTrueOnlyForDelete)
{
    struct Case {
        const char *name;
        // Takes the fixture as an argument because the lambdas in the table capture nothing.
        std::function<void(CampusDialogsTest &)> close;
        bool confirmed;
    };
    // Five ways to close, one of which confirms. Return is sent to the Cancel button and has to
    // leave the item alone, so a hasty key press deletes nothing.
    const QList<Case> cases{
        {"Delete", [](CampusDialogsTest &t) { t.button("Delete")->click(); }, true},
        {"Cancel", [](CampusDialogsTest &t) { t.button("Cancel")->click(); }, false},
        {"Escape", [](CampusDialogsTest &t) { QTest::keyClick(t.button("Cancel"), Qt::Key_Escape); }, false},
        {"a tap outside (popped without a value)", [](CampusDialogsTest &t) { t.navigator.pop(); }, false},
        {"Return keeps the item", [](CampusDialogsTest &t) { QTest::keyClick(t.button("Cancel"), Qt::Key_Return); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Pending<bool> asking(confirmRemoval(screen, QStringLiteral("channel")));
        // Checked without waiting, so the dialog has to be open by the time the call returns.
        ASSERT_NE(dialog(), nullptr);
        EXPECT_EQ(textOf("dialogTitle"), QStringLiteral("Delete channel?"));
        EXPECT_EQ(textOf("dialogContent"), QStringLiteral("This cannot be undone."));
        c.close(*this);
        ASSERT_TRUE(waitUntil([&] { return asking.isDone(); }));
        EXPECT_EQ(asking.get(), c.confirmed);
        // Carries out deletions queued with deleteLater now, so that leftovers of one case do not
        // reach the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Also covers the optional detail text, which replaces the default "This cannot be undone."
TEST_F(CampusDialogsTest, ConfirmRemovalShowsTheDetailAndItsActionsInOrder)
{
    Pending<bool> asking(confirmRemoval(screen, QStringLiteral("SpillBox"),
                                        QStringLiteral("Its questions and answers are removed too.")));
    // Delivers the pending layout requests; before that the buttons may not have their final
    // positions, and the comparison of x below would mean nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(textOf("dialogTitle"), QStringLiteral("Delete SpillBox?"));
    EXPECT_EQ(textOf("dialogContent"), QStringLiteral("Its questions and answers are removed too."));
    QPushButton *cancel = button("Cancel");
    QPushButton *remove = button("Delete");
    ASSERT_TRUE(cancel && remove);
    // Both positions are mapped to the dialog, so they stay comparable even if the buttons have
    // different direct parents.
    EXPECT_LT(cancel->mapTo(dialog(), QPoint()).x(), remove->mapTo(dialog(), QPoint()).x());
    EXPECT_EQ(remove->property("variant").toString(), QStringLiteral("filled"));
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("confirm_removal-") + QLatin1String(theme), QSize(720, 640))
                         .isEmpty());
    }
    remove->click();
    EXPECT_TRUE(asking.get());
}

TEST_F(CampusDialogsTest, CampusErrorShowsTheFailuresOneLineDetail)
{
    // Builds the exception pointer without throwing, with the message, code and status that the
    // expected line puts together: "Channel not found (NOT_FOUND, HTTP 404)".
    const auto refusal = std::make_exception_ptr(
        AccommodationException(QStringLiteral("Channel not found"), QStringLiteral("NOT_FOUND"), {}, 404));
    Pending<void> shown(campusError(screen, refusal));
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(textOf("dialogTitle"), QStringLiteral("Please check and try again"));
    EXPECT_TRUE(textOf("dialogContent").contains(QStringLiteral("Channel not found (NOT_FOUND, HTTP 404)")));
    // One error dialog at a time: a second failure meanwhile shows nothing and ends at once.
    Pending<void> second(campusError(screen, std::make_exception_ptr(std::runtime_error("late"))));
    EXPECT_TRUE(second.isDone());
    // The screen and the first dialog make 2; a second dialog would make it 3.
    EXPECT_EQ(navigator.depth(), 2);
    button("Got it")->click();
    shown.get();
}

TEST_F(CampusDialogsTest, TheTimeDialog)
{
    TimeDateDialogs dialogs;
    // An empty set function leaves the fields as the dialog filled them, so those rows check that
    // the initial time comes back unchanged.
    struct Case {
        const char *name;
        std::optional<QTime> initial;
        bool use24Hour;
        std::function<void(QWidget *)> set; // changes the fields before "OK"
        std::optional<QTime> chosen;
    };
    const auto field = [](QWidget *d, const char *name) { return d->findChild<QSpinBox *>(QLatin1String(name)); };
    // The 12-hour rows cover the two special hours. From 17:30, hour 12 with the first half gives
    // 00:30, not 12:30. From 00:15, switching to the second half alone gives 12:15, so the hour
    // field must already have shown 12.
    const QList<Case> cases{
        {"unchanged, 24-hour", QTime(8, 0), true, {}, QTime(8, 0)},
        {"changed, 24-hour", QTime(8, 0), true,
         [field](QWidget *d) {
             field(d, "pickerHour")->setValue(21);
             field(d, "pickerMinute")->setValue(5);
         },
         QTime(21, 5)},
        {"12-hour starts at the same time", QTime(17, 30), false, {}, QTime(17, 30)},
        {"12 AM is midnight", QTime(17, 30), false,
         [field](QWidget *d) {
             field(d, "pickerHour")->setValue(12);
             d->findChild<QComboBox *>(QStringLiteral("pickerHalf"))->setCurrentIndex(0);
         },
         QTime(0, 30)},
        {"12 PM is noon", QTime(0, 15), false,
         [field](QWidget *d) { d->findChild<QComboBox *>(QStringLiteral("pickerHalf"))->setCurrentIndex(1); },
         QTime(12, 15)},
    };
    // 14:20 matches none of the expected results, so a dialog that used the current time instead
    // of the initial one would fail.
    clock->setNowMs(QDateTime(QDate(2026, 12, 15), QTime(14, 20)).toMSecsSinceEpoch());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Pending<std::optional<QTime>> picking(dialogs.pickTime(screen, c.initial, QStringLiteral("Mon · Opening time"), c.use24Hour));
        ASSERT_NE(dialog(), nullptr);
        EXPECT_EQ(dialog()->findChild<QLabel *>(QStringLiteral("pickerHelpText"))->text(), QStringLiteral("Mon · Opening time"));
        // The half-day selector exists only in the 12-hour form.
        EXPECT_EQ(dialog()->findChild<QComboBox *>(QStringLiteral("pickerHalf")) != nullptr, !c.use24Hour);
        // Calling an empty std::function throws, so rows without changes skip the step.
        if (c.set)
            c.set(dialog());
        button("OK")->click();
        ASSERT_TRUE(waitUntil([&] { return picking.isDone(); }));
        EXPECT_EQ(picking.get(), c.chosen);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Cancelling gives no value at all, not the initial 08:00, so a caller can tell it from an
    // unchanged "OK".
    Pending<std::optional<QTime>> cancelled(dialogs.pickTime(screen, QTime(8, 0), QString(), true));
    button("Cancel")->click();
    EXPECT_EQ(cancelled.get(), std::nullopt);
    Pending<std::optional<QTime>> escaped(dialogs.pickTime(screen, QTime(8, 0), QString(), true));
    QTest::keyClick(button("OK"), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return escaped.isDone(); }));
    EXPECT_EQ(escaped.get(), std::nullopt);
}

// Follows one dialog from empty fields to a result, checking after each step that it has not
// finished too early.
TEST_F(CampusDialogsTest, ATimeDialogWithNothingChosenYetWaitsForBothEntries)
{
    TimeDateDialogs dialogs;
    clock->setNowMs(QDateTime(QDate(2026, 12, 15), QTime(23, 20)).toMSecsSinceEpoch());
    // A widget has keyboard focus only in the active window, so the focus checks below depend on
    // this.
    navigator.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&navigator));
    Pending<std::optional<QTime>> picking(dialogs.pickTime(screen, std::nullopt, QStringLiteral("Closing time"), true));
    ASSERT_NE(dialog(), nullptr);
    auto *hour = dialog()->findChild<QSpinBox *>(QStringLiteral("pickerHour"));
    auto *minute = dialog()->findChild<QSpinBox *>(QStringLiteral("pickerMinute"));
    // The text is empty while value() already holds a number, so code that read value() alone
    // would take the time as chosen.
    EXPECT_EQ(hour->text(), QString());
    EXPECT_EQ(minute->text(), QString());
    // Underneath the empty entries lies the current time.
    EXPECT_EQ(hour->value(), 23);
    EXPECT_EQ(minute->value(), 20);
    ASSERT_TRUE(waitUntil([&] { return hour->hasFocus(); })) << "the hour takes what is typed";

    // Neither "OK" nor Return chooses while an entry is empty, and leaving one keeps it empty.
    button("OK")->click();
    QTest::keyClick(hour, Qt::Key_Return);
    // Lets queued events run first, so that a result on its way would show up before the check
    // that there is none.
    QCoreApplication::processEvents();
    EXPECT_FALSE(picking.isDone());
    EXPECT_EQ(hour->text(), QString());
    QTest::keyClicks(hour, QStringLiteral("18"));
    // Tab leaves the hour and should put the focus on the minute, where the next keys are sent.
    QTest::keyClick(hour, Qt::Key_Tab);
    ASSERT_TRUE(waitUntil([&] { return minute->hasFocus(); }));
    EXPECT_EQ(hour->text(), QStringLiteral("18"));
    QTest::keyClick(minute, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(picking.isDone()) << "the minute is still empty";
    EXPECT_EQ(minute->text(), QString());

    QTest::keyClicks(minute, QStringLiteral("45"));
    QTest::keyClick(minute, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return picking.isDone(); }));
    // Both typed values replace the 23:20 underneath.
    EXPECT_EQ(picking.get(), QTime(18, 45));
}

TEST_F(CampusDialogsTest, TheDateDialog)
{
    TimeDateDialogs dialogs;
    const QDate first(2026, 12, 15);
    const QDate last(2027, 1, 14);
    // An initial date outside the range starts at its nearest end.
    Pending<std::optional<QDate>> early(dialogs.pickDate(screen, first, last, QDate(2026, 1, 1), QStringLiteral("Day off")));
    auto *calendar = dialog()->findChild<QCalendarWidget *>(QStringLiteral("pickerCalendar"));
    ASSERT_NE(calendar, nullptr);
    // 1 January 2026 lies before the range, so the selection starts at 15 December 2026.
    EXPECT_EQ(calendar->selectedDate(), first);
    EXPECT_EQ(calendar->minimumDate(), first);
    EXPECT_EQ(calendar->maximumDate(), last);
    EXPECT_EQ(dialog()->findChild<QLabel *>(QStringLiteral("pickerHelpText"))->text(), QStringLiteral("Day off"));
    calendar->setSelectedDate(QDate(2026, 12, 24));
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("date_picker-") + QLatin1String(theme), QSize(720, 640)).isEmpty());
    }
    button("OK")->click();
    EXPECT_EQ(early.get(), QDate(2026, 12, 24));

    // Clears away what is left of the first dialog before the second one opens.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Pending<std::optional<QDate>> dismissed(dialogs.pickDate(screen, first, last, QDate(2027, 3, 1), QString()));
    // 1 March 2027 lies after the range, so this time the selection starts at its end, 14 January
    // 2027.
    EXPECT_EQ(dialog()->findChild<QCalendarWidget *>()->selectedDate(), last);
    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return dismissed.isDone(); }));
    // A date was selected, but closing without "OK" does not return it.
    EXPECT_EQ(dismissed.get(), std::nullopt);
}

TEST_F(CampusDialogsTest, TheTimeDialogInLightAndDark)
{
    TimeDateDialogs dialogs;
    // One dialog stays open while the theme changes, so the second picture shows an existing
    // dialog in the new theme, not a newly built one.
    Pending<std::optional<QTime>> picking(dialogs.pickTime(screen, QTime(17, 0), QStringLiteral("Fri · Closing time"), false));
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("time_picker-") + QLatin1String(theme), QSize(720, 640)).isEmpty());
    }
    // Closes the dialog so that its result is complete before the test ends.
    button("Cancel")->click();
    EXPECT_EQ(picking.get(), std::nullopt);
}

} // namespace
} // namespace nestova::test
