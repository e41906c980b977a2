/*
 * Checks how ISO time strings are read and how the results become local chat times, days and
 * divider labels. Local results depend on the process's time zone, so a test that needs one holds
 * a ChatDaysZone for its whole body, and the guard's destructor restores the environment for the
 * tests that follow. The divider test needs a fixed "today" as well: it sets the fixture's clock
 * first and takes the date from chatToday() afterwards. The two parsers are also compared with
 * each other, and with Qt's own reader where the form allows it.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <ctime>

#include "app/utils/chat_days.h"
#include "app/utils/iso_time.h"
#include "tests/support/app_test.h"
#include "tests/support/qt_printers.h"

using namespace nestova;
using namespace nestova::test;

namespace {

// Runs with the device's time zone set to `zone`, and puts the old one back.
class ChatDaysZone {
public:
    // Both members are filled before the body overwrites TZ. The flag is kept beside the value
    // because qgetenv gives an empty array both for an unset variable and for an empty one.
    explicit ChatDaysZone(const char *zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // The C library keeps the zone it read earlier until tzset() runs, so changing the
        // variable alone may not change local conversions.
        tzset();
    }
    ~ChatDaysZone()
    {
        // An unset variable has to be removed again, not set to an empty string: an empty TZ is a
        // setting of its own and does not mean the system's zone.
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

// The text must end in Z, since Qt reads a time without a zone as local and the result would then
// shift with TZ.
qint64 utcMs(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

} // namespace

// POSIX zone strings count hours west of UTC, so the minus in "XST-2" puts local time ahead:
// 14:05:09 without a zone is 12:05:09Z, and local midnight on 5 March is 22:00Z on 4 March.
TEST(IsoTime, ReadsZonesFractionsAndDatesAlone)
{
    // Two hours east of UTC, no daylight saving.
    ChatDaysZone zone("XST-2");
    struct Case {
        const char *text;
        const char *utc; // nullptr: does not parse
    };
    // Digits past the milliseconds are cut off, so .123456 gives .123. An offset is taken away to
    // reach UTC: 14:05 at -01:30 is 15:35Z. Impossible dates and hours are refused, not rolled
    // over into the next month or day.
    const Case cases[] = {
        {"2026-03-05T14:05:09Z", "2026-03-05T14:05:09.000Z"},
        {"2026-03-05T14:05:09.5z", "2026-03-05T14:05:09.500Z"},
        {"2026-03-05T14:05:09.123456Z", "2026-03-05T14:05:09.123Z"},
        {"2026-03-05 14:05:09+02:00", "2026-03-05T12:05:09.000Z"},
        {"2026-03-05T14:05-0130", "2026-03-05T15:35:00.000Z"},
        {"2026-03-05T14:05:09+05", "2026-03-05T09:05:09.000Z"},
        // No zone: the device's local time.
        {"2026-03-05T14:05:09", "2026-03-05T12:05:09.000Z"},
        {"2026-03-05T14:05", "2026-03-05T12:05:00.000Z"},
        // A date alone: local midnight.
        {"2026-03-05", "2026-03-04T22:00:00.000Z"},
        {" 2026-03-05T14:05:09Z ", "2026-03-05T14:05:09.000Z"},
        {"2026-02-30T10:00:00Z", nullptr},
        {"2026-03-05T25:00:00Z", nullptr},
        {"2026-03-05T14:05:09+24:00", nullptr},
        {"2026-03-05Z", nullptr},
        {"2026-3-5", nullptr},
        {"05/03/2026", nullptr},
        {"yesterday", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        const std::optional<QDateTime> read = readIsoTime(QString::fromLatin1(c.text));
        if (!c.utc) {
            EXPECT_FALSE(read.has_value()) << c.text;
            continue;
        }
        // A fatal check, because the next line dereferences the optional.
        ASSERT_TRUE(read.has_value()) << c.text;
        EXPECT_EQ(read->toUTC().toString(Qt::ISODateWithMs), QString::fromLatin1(c.utc)) << c.text;
    }
}

// The server's usual form is read without the pattern, to the instant both general readers give;
// every other form is left to them.
TEST(IsoTimeReader, TheUsualUtcFormIsReadAsTheGeneralReadersReadIt)
{
    // A false `usual` does not mean unreadable: six fraction digits, an outer space or an offset
    // are refused here, yet readIsoTime accepts such forms. Others, such as 29 February 2023, are
    // no date at all.
    const struct {
        const char *text;
        bool usual;
    } cases[] = {
        {"2026-03-01T10:05:07Z", true},        {"2026-03-01T10:05:07z", true},
        {"2026-03-01T10:05:07.5Z", true},      {"2026-03-01T10:05:07.25Z", true},
        {"2026-03-01T10:05:07.123Z", true},    {"2026-03-01T10:05:07,125Z", true},
        {"2024-02-29T23:59:59Z", true},        {"1969-12-31T23:59:59.999Z", true},
        {"2026-03-01 10:05:07Z", true},        {"2026-03-01T10:05:07.123456Z", false},
        {"2023-02-29T10:00:00Z", false},       {"2026-13-01T10:00:00Z", false},
        {"2026-03-01T24:00:00Z", false},       {"2026-03-01T10:60:00Z", false},
        {"2026-03-01T10:05:07.Z", false},      {"2026-03-01T10:05:07.1x3Z", false},
        {" 2026-03-01T10:05:07Z", false},      {"2026-03-01T10:05:07+02:00", false},
        {"2026-03-01T10:05:07", false},        {"2026-03-01T10:05Z", false},
        {"2026-3-01T10:05:07Z", false},        {"yesterday", false},
        {"", false},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromLatin1(c.text);
        const std::optional<qint64> read = readUtcTimeMs(text);
        ASSERT_EQ(read.has_value(), c.usual) << c.text;
        // The forms that get past this point all end in Z, so the comparisons below do not depend
        // on the device's zone and need no ChatDaysZone.
        if (!read)
            continue;
        const std::optional<QDateTime> general = readIsoTime(text);
        ASSERT_TRUE(general.has_value()) << c.text;
        EXPECT_EQ(*read, general->toMSecsSinceEpoch()) << c.text;
        // Index 10 is the character after the ten of the date. Qt's reader is consulted only for
        // the T form; the form with a space is compared with readIsoTime alone.
        if (text.at(10) == u'T') {
            const QDateTime qt = QDateTime::fromString(text, Qt::ISODateWithMs);
            ASSERT_TRUE(qt.isValid()) << c.text;
            EXPECT_EQ(*read, qt.toMSecsSinceEpoch()) << c.text;
        }
    }
}

class ChatDaysTest : public AppTest {};

TEST_F(ChatDaysTest, TimesAndDaysAreLocal)
{
    ChatDaysZone zone("XST-2");
    // 22:30Z is 00:30 on the next day at two hours ahead, so the time and the day both move.
    EXPECT_EQ(chatTime("2026-03-05T22:30:00Z"), "00:30");
    EXPECT_EQ(chatDay("2026-03-05T22:30:00Z"), QDate(2026, 3, 6));
    EXPECT_EQ(chatTime("2026-03-05T07:05:00"), "07:05");
    EXPECT_EQ(chatTime("not a date"), "");
    EXPECT_EQ(chatDay("not a date"), std::nullopt);

    // Same UTC day, different local days.
    EXPECT_TRUE(startsChatDay("2026-03-05T22:30:00Z", QStringLiteral("2026-03-05T21:30:00Z")));
    // These are 10:00 and 23:59 local on 5 March, one minute before the day would change.
    EXPECT_FALSE(startsChatDay("2026-03-05T21:59:00Z", QStringLiteral("2026-03-05T08:00:00Z")));
    // The oldest loaded message, and one after an unparsable date, start a day.
    EXPECT_TRUE(startsChatDay("2026-03-05T08:00:00Z", std::nullopt));
    EXPECT_TRUE(startsChatDay("2026-03-05T08:00:00Z", QStringLiteral("garbled")));
    // An unparsable date starts nothing.
    EXPECT_FALSE(startsChatDay("garbled", QStringLiteral("2026-03-04T08:00:00Z")));
    EXPECT_FALSE(startsChatDay("garbled", std::nullopt));
}

TEST_F(ChatDaysTest, DividerLabelsFollowTheClock)
{
    ChatDaysZone zone("XST-2");
    // 00:30 local time on Friday 1 January 2027.
    clock->setNowMs(utcMs("2026-12-31T22:30:00Z"));
    // Read after the clock is set, since the labels below are relative to this date.
    const QDate today = chatToday();
    ASSERT_EQ(today, QDate(2027, 1, 1));
    struct Case {
        const char *iso;
        QString label;
    };
    // The year is shown when it differs from today's: 30 December 2026 carries it though it is two
    // days back, while 5 March 2027 does not. Tomorrow gets a plain date, and an unreadable time
    // gives an empty label.
    const Case cases[] = {
        {"2026-12-31T22:10:00Z", "Today"},
        {"2026-12-31T21:59:00Z", "Yesterday"}, // 23:59 local on 31 December
        {"2026-12-30T12:00:00Z", "Wed, Dec 30 2026"},
        {"2027-01-02T12:00:00Z", "Sat, Jan 2"},
        {"2027-03-05", "Fri, Mar 5"},
        {"2025-06-01T12:00:00Z", "Sun, Jun 1 2025"},
        {"soon", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(chatDayLabel(QString::fromLatin1(c.iso), today), c.label) << c.iso;
}
