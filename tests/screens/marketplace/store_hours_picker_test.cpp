/*
 * Exercises the editor for a store's weekly hours: the text it starts from, its on/off switch, the
 * mode of each day and the opening and closing times. The editor reports each change through a
 * callback as one text for the whole week, or as an empty text for no hours, and the fixture
 * gathers these in `published`. make() puts an editor on a page of its own, and popping that page
 * destroys it. Times come from scripted dialogs, and the message about refused times expires on
 * the test clock.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/screens/marketplace/store_hours_picker.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"
#include "tests/support/scripted_pickers.h"

namespace nestova::test {
namespace {

// Also the exact form the editor can read back: days joined by "; " and an en dash between the
// times. The same week written with hyphens is treated as free text.
const QString kDefaultText = QStringLiteral(
    "Mon: 08:00–17:00; Tue: 08:00–17:00; Wed: 08:00–17:00; Thu: 08:00–17:00; Fri: 08:00–17:00; Sat: Closed; Sun: Closed");

class StoreHoursPickerTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        pickers = std::make_shared<ScriptedPickers>();
        // Registered before an editor is made, so that its time dialogs are answered by the
        // script.
        instances->set<TimeDatePickers>(pickers);
        navigator.resize(480, 900);
        navigator.push(new QWidget); // the page below the editor
        navigator.show();
    }

    // A form page holding a picker made from `hours`.
    StoreHoursPicker *make(const QString &hours)
    {
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        // The callback belongs to the fixture and outlives the editor, so even a late report would
        // be recorded. The list carries over from one make() to the next unless a test clears it.
        picker = new StoreHoursPicker(hours, [this](const QString &text) { published << text; }, page);
        layout->addWidget(picker);
        navigator.push(page);
        // Lets the page become visible; the lookups below depend on isVisible(), which is false
        // while a parent is hidden.
        QCoreApplication::processEvents();
        return picker;
    }
    QCheckBox *scheduleSwitch() const { return picker->findChild<QCheckBox *>(QStringLiteral("storeHoursSwitch")); }
    // The control of that name that the picker shows now (views it replaced go once the event
    // loop turns).
    template<class T>
    T *shown(const QString &name) const
    {
        for (T *child : picker->findChildren<T *>(name)) {
            if (child->isVisible())
                return child;
        }
        return nullptr;
    }
    QComboBox *modeBox(int day) const { return shown<QComboBox>(QStringLiteral("storeHoursMode%1").arg(day)); }
    // Gives null when the day has no times to edit, as with a closed day or one open 24 hours;
    // tests rely on this to check that the buttons are gone.
    QPushButton *timeButton(int day, bool opening) const
    {
        return shown<QPushButton>(QStringLiteral("storeHours%1%2").arg(opening ? "Opens" : "Closes").arg(day));
    }
    QPushButton *removeButton() const
    {
        for (QPushButton *button : picker->findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("Remove hours") && button->isVisible())
                return button;
        }
        return nullptr;
    }
    // An empty string means that no notice is shown.
    QString noticeText() const
    {
        auto *notice = shown<QWidget>(QStringLiteral("storeHoursNotice"));
        if (!notice)
            return {};
        return notice->findChild<QLabel *>()->text();
    }
    // Chooses `mode` in a day's drop-down as the user does.
    void choose(int day, const QString &mode)
    {
        QComboBox *box = modeBox(day);
        ASSERT_NE(box, nullptr);
        const int index = box->findText(mode);
        box->setCurrentIndex(index);
        // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so it is
        // raised by hand. It also fires when the index stays the same, which the repeated choice
        // of a mode needs.
        Q_EMIT box->activated(index);
        QCoreApplication::processEvents();
    }
    void click(QAbstractButton *button)
    {
        // A failed assertion leaves only this helper; the calling test carries on after it.
        ASSERT_NE(button, nullptr);
        button->click();
        QCoreApplication::processEvents();
    }

    Navigator navigator;
    std::shared_ptr<ScriptedPickers> pickers;
    // Turns null once the page holding the editor is deleted.
    QPointer<StoreHoursPicker> picker;
    QStringList published;
};

TEST_F(StoreHoursPickerTest, WhatEachStartingTextShows)
{
    struct Case {
        const char *name;
        QString hours;
        bool scheduleOn;
        QString notice;
    };
    // Text that cannot be read as a week leaves the schedule off and is shown unchanged behind
    // "Current hours: ", so nothing the store wrote is lost from view.
    const QList<Case> cases{
        {"no hours", QString(), false, QString()},
        {"a readable week", kDefaultText, true, QString()},
        {"an older free text", QStringLiteral("Weekdays 9–5"), false, QStringLiteral("Current hours: Weekdays 9–5")},
        {"a hyphen for the dash", QString(kDefaultText).replace(QChar(0x2013), QLatin1Char('-')), false,
         QStringLiteral("Current hours: ") + QString(kDefaultText).replace(QChar(0x2013), QLatin1Char('-'))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        make(c.hours);
        EXPECT_EQ(picker->isScheduleOn(), c.scheduleOn);
        EXPECT_EQ(scheduleSwitch()->isChecked(), c.scheduleOn);
        EXPECT_EQ(noticeText(), c.notice);
        EXPECT_EQ(modeBox(0) != nullptr && modeBox(0)->isVisible(), c.scheduleOn);
        // Merely showing the hours must not report a change, or opening the form would already
        // alter its value.
        EXPECT_TRUE(published.isEmpty()) << "published while reading";
        navigator.pop();
    }
}

TEST_F(StoreHoursPickerTest, TheSwitchPublishesTheWholeWeekOrNothing)
{
    make(QString());
    click(scheduleSwitch());
    EXPECT_EQ(published, QStringList{kDefaultText});
    // Day 0 is Monday, so 5 and 6 are the weekend, closed by default.
    for (int day = 0; day < 7; ++day)
        EXPECT_EQ(modeBox(day)->currentText(), day < 5 ? QStringLiteral("Open") : QStringLiteral("Closed"));
    EXPECT_NE(timeButton(4, true), nullptr);
    EXPECT_EQ(timeButton(5, true), nullptr); // closed days have no times
    click(scheduleSwitch());
    // Switching off reports an empty text rather than staying silent, so the form learns that the
    // hours are gone.
    EXPECT_EQ(published, (QStringList{kDefaultText, QString()}));
    EXPECT_EQ(modeBox(0), nullptr);
}

TEST_F(StoreHoursPickerTest, CurrentHoursAreReplacedByTheScheduleOrRemoved)
{
    make(QStringLiteral("By appointment"));
    click(scheduleSwitch());
    EXPECT_EQ(published, QStringList{kDefaultText});
    EXPECT_EQ(noticeText(), QString());
    EXPECT_FALSE(picker->currentHours().has_value());

    // Clears the first half's report, so that the second half counts only its own.
    published.clear();
    navigator.pop();
    make(QStringLiteral("By appointment"));
    click(removeButton());
    // Removing the old text reports the same empty value as switching the schedule off.
    EXPECT_EQ(published, QStringList{QString()});
    EXPECT_EQ(noticeText(), QString());
    EXPECT_FALSE(picker->isScheduleOn()); // the switch stays as it was
    EXPECT_FALSE(scheduleSwitch()->isChecked());
}

TEST_F(StoreHoursPickerTest, DayModesKeepTheirTimesAndPublishEveryChoice)
{
    // A closing time earlier than the opening time is readable: 22:00–02:00 runs past midnight.
    make(QString(kDefaultText).replace(QStringLiteral("Mon: 08:00–17:00"), QStringLiteral("Mon: 22:00–02:00")));
    EXPECT_EQ(picker->day(0).opens, QTime(22, 0));
    EXPECT_EQ(picker->day(0).closes, QTime(2, 0));

    choose(0, QStringLiteral("24 hours"));
    EXPECT_TRUE(published.last().startsWith(QStringLiteral("Mon: 24 hours; Tue: 08:00–17:00")));
    EXPECT_EQ(timeButton(0, true), nullptr);
    // The text for 24 hours contains no times, so 22:00 and 02:00 can only return because the
    // editor kept them for the day.
    choose(0, QStringLiteral("Open"));
    EXPECT_TRUE(published.last().startsWith(QStringLiteral("Mon: 22:00–02:00; "))) << published.last().toStdString();
    EXPECT_NE(timeButton(0, true), nullptr);

    // A weekend day turned open starts from the default times.
    choose(6, QStringLiteral("Open"));
    EXPECT_TRUE(published.last().endsWith(QStringLiteral("Sat: Closed; Sun: 08:00–17:00")));
    // Choosing what a day already is publishes again, the same text.
    const int before = int(published.size());
    choose(6, QStringLiteral("Open"));
    ASSERT_EQ(published.size(), before + 1);
    // The entry at before - 1 is the last text from before the repeated choice.
    EXPECT_EQ(published.last(), published.at(before - 1));
}

TEST_F(StoreHoursPickerTest, PickingTimes)
{
    make(kDefaultText);
    // The dialog starts at the day's time and says which time it asks for.
    pickers->answerTime = [](const ScriptedPickers::TimeRequest &) { return QTime(9, 5); };
    click(timeButton(2, true));
    ASSERT_EQ(pickers->timeRequests.size(), 1);
    EXPECT_EQ(pickers->timeRequests[0].initial, QTime(8, 0));
    EXPECT_EQ(pickers->timeRequests[0].helpText, QStringLiteral("Wed · Opening time"));
    ASSERT_EQ(published.size(), 1);
    EXPECT_TRUE(published[0].contains(QStringLiteral("Wed: 09:05–17:00; Thu")));

    pickers->answerTime = [](const ScriptedPickers::TimeRequest &) { return QTime(0, 0); };
    // Midnight is accepted as a closing time although it is numerically below 09:05; only equal
    // times are refused.
    click(timeButton(2, false));
    EXPECT_EQ(pickers->timeRequests[1].initial, QTime(17, 0));
    EXPECT_EQ(pickers->timeRequests[1].helpText, QStringLiteral("Wed · Closing time"));
    EXPECT_TRUE(published.last().contains(QStringLiteral("Wed: 09:05–00:00; Thu")));

    // Dismissed: nothing changes.
    pickers->answerTime = [](const ScriptedPickers::TimeRequest &) { return std::nullopt; };
    click(timeButton(2, true));
    // Still the two reports from the accepted times; the dismissed dialog added none.
    EXPECT_EQ(published.size(), 2);
    EXPECT_EQ(picker->day(2).opens, QTime(9, 5));
}

TEST_F(StoreHoursPickerTest, EqualOpeningAndClosingTimesAreRefusedForFourSeconds)
{
    make(kDefaultText);
    // 17:00 is Monday's closing time, so choosing it as the opening time would leave a day of no
    // length.
    pickers->answerTime = [](const ScriptedPickers::TimeRequest &) { return QTime(17, 0); };
    click(timeButton(0, true));
    EXPECT_TRUE(published.isEmpty());
    EXPECT_EQ(picker->day(0).opens, QTime(8, 0));
    EXPECT_EQ(navigator.snackBars()->currentText(),
              QStringLiteral("Choose different opening and closing times, or select 24 hours."));
    // The message is still there 3.9 seconds after the refusal and gone at 4.1, either side of the
    // four-second limit.
    clock->advance(std::chrono::milliseconds(3900));
    EXPECT_TRUE(navigator.snackBars()->isShowing());
    clock->advance(std::chrono::milliseconds(200));
    EXPECT_FALSE(navigator.snackBars()->isShowing());

    // The same holds from the other end.
    pickers->answerTime = [](const ScriptedPickers::TimeRequest &) { return QTime(8, 0); };
    click(timeButton(0, false));
    EXPECT_TRUE(published.isEmpty());
    EXPECT_EQ(picker->day(0).closes, QTime(17, 0));
}

TEST_F(StoreHoursPickerTest, APickerGoneBeforeTheAnswerChangesNothing)
{
    make(kDefaultText);
    // Holds the answer back until the test clock moves, which leaves room to close the editor
    // while the dialog is still waiting.
    pickers->answerAfterTick = true;
    pickers->answerTime = [](const ScriptedPickers::TimeRequest &) { return QTime(10, 0); };
    click(timeButton(0, true));
    ASSERT_EQ(pickers->timeRequests.size(), 1);
    navigator.pop(); // the editor closed while the dialog was open
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Without a deleted editor the rest would prove nothing, so the test stops here if it is still
    // alive.
    ASSERT_TRUE(picker.isNull());
    // Delivers the waiting 10:00 after the editor has gone.
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(published.isEmpty());
}

TEST_F(StoreHoursPickerTest, ScreenshotsLightAndDark)
{
    QHash<QString, QColor> light;
    // Light has to come first: its corner colours are stored by picture name, and the dark pass
    // compares against them.
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        for (const auto &[name, hours] : {std::pair{"store_hours_week", kDefaultText},
                                          std::pair{"store_hours_current", QStringLiteral("Mon–Fri 9–5, Sat by appointment")}}) {
            make(hours);
            const QString file = saveScreenshot(&navigator, QString::fromLatin1(name) + QLatin1Char('-') + QLatin1String(theme),
                                                QSize(480, 900));
            ASSERT_FALSE(file.isEmpty());
            // A point near the bottom left of the 480 by 900 picture. In the dark theme it must
            // differ from the light one by more than the tolerance of 24, which shows that the
            // theme reached the page.
            const QColor corner = QImage(file).pixelColor(4, 890);
            if (QLatin1String(theme) == QLatin1String("light"))
                light.insert(QString::fromLatin1(name), corner);
            else
                EXPECT_FALSE(nearColour(corner, light.value(QString::fromLatin1(name)), 24)) << name;
            navigator.pop();
        }
    }
}

} // namespace
} // namespace nestova::test
