/*
 * Checks that a week of opening hours is read from one line of text and written back to it.
 * withMonday() swaps the first entry of the default text, so such a case differs from a readable
 * week in one place. summary() turns the week that was read into a plain string for comparison.
 * Each readable case must also be written back character for character, so the two directions are
 * held to the same spelling.
 */
#include <gtest/gtest.h>

#include "app/utils/store_hours_text.h"

using namespace nestova;

namespace {

// The times are joined by an en dash, not a hyphen, and the entries by a semicolon and one blank.
const QString kDefaultText = QStringLiteral(
    "Mon: 08:00–17:00; Tue: 08:00–17:00; Wed: 08:00–17:00; Thu: 08:00–17:00; Fri: 08:00–17:00; Sat: Closed; Sun: Closed");

// "Open 22:00–02:00" style summary of a week, for readable comparisons.
QString summary(const StoreHoursText::Week &week)
{
    // The times are printed for closed and all-day entries too, which shows what a day holds when
    // its text names no times. The hyphen here belongs to the summary alone.
    QStringList days;
    for (const StoreHoursText::Day &day : week) {
        days << day.mode + QLatin1Char(' ') + StoreHoursText::timeText(day.opens) + QLatin1Char('-') +
                    StoreHoursText::timeText(day.closes);
    }
    return days.join(QStringLiteral(", "));
}

QString withMonday(const QString &entry)
{
    // A copy, because replace() changes the string it is called on.
    QString text = kDefaultText;
    return text.replace(QStringLiteral("Mon: 08:00–17:00"), entry);
}

} // namespace

TEST(StoreHoursText, TheDefaultWeekWritesTheKnownText)
{
    EXPECT_EQ(StoreHoursText::write(StoreHoursText::defaultWeek()), kDefaultText);
    // Five open days of 16 characters, two closed ones of 11 and six separators of 2 make 80 + 22
    // + 12 = 114.
    EXPECT_EQ(kDefaultText.size(), 114);
}

TEST(StoreHoursText, ReadingAndWritingBack)
{
    struct Case {
        const char *name;
        QString text;
        // The week read, as summary() writes it; empty when the text is not readable.
        QString week;
    };
    // Tuesday to Friday with a trailing separator: each case puts its Monday in front and the
    // weekend behind.
    const QString weekdays = QStringLiteral("Open 08:00-17:00, Open 08:00-17:00, Open 08:00-17:00, Open 08:00-17:00, ");
    // Closing before opening is readable, as hours past midnight. The last two cases catch easy
    // slips in a pattern: "$" also matches before a final line break, and a Unicode digit class
    // also accepts the digits of other scripts.
    const QList<Case> cases{
        {"the default text", kDefaultText, QStringLiteral("Open 08:00-17:00, ") + weekdays +
                                               QStringLiteral("Closed 08:00-17:00, Closed 08:00-17:00")},
        {"open overnight", withMonday(QStringLiteral("Mon: 22:00–02:00")),
         QStringLiteral("Open 22:00-02:00, ") + weekdays + QStringLiteral("Closed 08:00-17:00, Closed 08:00-17:00")},
        {"all day and closed keep the default times", withMonday(QStringLiteral("Mon: 24 hours")),
         QStringLiteral("24 hours 08:00-17:00, ") + weekdays + QStringLiteral("Closed 08:00-17:00, Closed 08:00-17:00")},
        {"equal times are read as written", withMonday(QStringLiteral("Mon: 09:05–09:05")),
         QStringLiteral("Open 09:05-09:05, ") + weekdays + QStringLiteral("Closed 08:00-17:00, Closed 08:00-17:00")},
        {"midnight and the last minute", withMonday(QStringLiteral("Mon: 00:00–23:59")),
         QStringLiteral("Open 00:00-23:59, ") + weekdays + QStringLiteral("Closed 08:00-17:00, Closed 08:00-17:00")},
        {"empty", QString(), QString()},
        {"free text", QStringLiteral("Weekdays 8–5, weekends by appointment"), QString()},
        {"Tuesday first", QString(kDefaultText).replace(QStringLiteral("Mon: "), QStringLiteral("Tue: ")), QString()},
        {"Monday twice", QString(kDefaultText).replace(QStringLiteral("Tue: "), QStringLiteral("Mon: ")), QString()},
        {"six days", kDefaultText.left(kDefaultText.lastIndexOf(QStringLiteral("; "))), QString()},
        {"a trailing separator", kDefaultText + QStringLiteral("; "), QString()},
        {"a hyphen for the dash", withMonday(QStringLiteral("Mon: 08:00-17:00")), QString()},
        {"blanks around the dash", withMonday(QStringLiteral("Mon: 08:00 – 17:00")), QString()},
        {"24:00", withMonday(QStringLiteral("Mon: 08:00–24:00")), QString()},
        {"one hour digit", withMonday(QStringLiteral("Mon: 8:00–17:00")), QString()},
        {"minute 60", withMonday(QStringLiteral("Mon: 08:60–17:00")), QString()},
        {"other capitals", withMonday(QStringLiteral("Mon: closed")), QString()},
        {"no blank after the colon", withMonday(QStringLiteral("Mon:Closed")), QString()},
        {"a separator without its blank", QString(kDefaultText).replace(QStringLiteral("; Sun"), QStringLiteral(";Sun")),
         QString()},
        {"a new line after the last entry", kDefaultText + QLatin1Char('\n'), QString()},
        {"digits of another script", withMonday(QStringLiteral("Mon: ٠٨:٠٠–17:00")), QString()},
    };
    for (const Case &c : cases) {
        const std::optional<StoreHoursText::Week> week = StoreHoursText::read(c.text);
        if (c.week.isEmpty()) {
            EXPECT_FALSE(week.has_value()) << c.name;
            continue;
        }
        // Stops the test here, since the lines below dereference the optional.
        ASSERT_TRUE(week.has_value()) << c.name;
        EXPECT_EQ(summary(*week), c.week) << c.name;
        EXPECT_EQ(StoreHoursText::write(*week), c.text) << c.name << ": written back unchanged";
    }
}

TEST(StoreHoursText, TimesHaveTwoDigitsEach)
{
    // Both parts are below ten, so each needs its leading zero.
    EXPECT_EQ(StoreHoursText::timeText(QTime(9, 5)), QStringLiteral("09:05"));
    EXPECT_EQ(StoreHoursText::timeText(QTime(0, 0)), QStringLiteral("00:00"));
    EXPECT_EQ(StoreHoursText::timeText(QTime(23, 59)), QStringLiteral("23:59"));
}
