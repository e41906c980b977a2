/*
 * Checks the text that formatCampusDate makes from a JSON value while the process runs in a fixed
 * time zone, so that the results do not depend on the machine.
 */
#include <QJsonValue>
#include <gtest/gtest.h>
#include <time.h>

#include "app/utils/campus_date.h"

using namespace nestova;

namespace {

// Runs with the device two hours ahead of UTC (no summer time), and puts the old zone back.
class CampusDateZone {
public:
    CampusDateZone() : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        // POSIX TZ strings count westward, so UTC-2 means two hours ahead of UTC; tzset then makes
        // the C library read the new value.
        qputenv("TZ", "UTC-2");
        tzset();
    }
    ~CampusDateZone()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    // Records whether TZ was set at all, so that the destructor removes it again instead of
    // leaving an empty value.
    bool m_had;
    QByteArray m_old;
};

} // namespace

TEST(CampusDate, FormatsLocalDayMonthYearAndPaddedTime)
{
    // Has to be a named local: the old zone returns when it goes out of scope at the end of the
    // test.
    const CampusDateZone zone;
    struct Case {
        const char *name;
        QJsonValue value;
        QString expected;
    };
    // 18:30Z becomes 20:30 at two hours ahead, and 23:30 on 31 December becomes 01:30 on 1 January
    // 2027. Anything but the text of a real date gives the fixed fallback.
    const QList<Case> cases = {
        {"UTC time shown in the device's zone", QJsonValue("2026-03-05T18:30:00Z"), QString::fromUtf8("5 Mar 2026 · 20:30")},
        {"single-digit day without a leading zero, padded hour", QJsonValue("2026-07-05T07:05:00Z"),
         QString::fromUtf8("5 Jul 2026 · 09:05")},
        {"an offset crossing midnight moves the day", QJsonValue("2026-12-31T23:30:00+00:00"),
         QString::fromUtf8("1 Jan 2027 · 01:30")},
        {"a date alone is local midnight", QJsonValue("2026-12-01"), QString::fromUtf8("1 Dec 2026 · 00:00")},
        {"a local time without zone stays as written", QJsonValue("2026-02-14T16:45"), QString::fromUtf8("14 Feb 2026 · 16:45")},
        {"null", QJsonValue(QJsonValue::Null), QStringLiteral("Date not set")},
        {"absent", QJsonValue(QJsonValue::Undefined), QStringLiteral("Date not set")},
        {"empty text", QJsonValue(""), QStringLiteral("Date not set")},
        {"text that is no date", QJsonValue("next Tuesday"), QStringLiteral("Date not set")},
        {"a day that does not exist", QJsonValue("2026-02-30T10:00:00Z"), QStringLiteral("Date not set")},
        {"a number", QJsonValue(20260305), QStringLiteral("Date not set")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatCampusDate(c.value), c.expected);
    }
}
