/*
 * Turns message timestamps into local clock times, calendar days and divider labels. The day
 * functions share chatDay, so where a divider starts and what it says rest on the same local date.
 * chatDayLabel takes today as an argument and reads no clock itself; chatToday supplies that
 * value.
 */
#include "app/utils/chat_days.h"

#include <QDateTime>

#include "app/utils/local_now.h"
#include "app/utils/iso_time.h"
#include "engine/clock.h"

namespace nestova {

namespace {

// Starts on Monday because QDate::dayOfWeek() runs from 1 for Monday to 7 for Sunday, and the
// label code subtracts 1.
const char *const kWeekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

QString chatTime(const QString &iso)
{
    const std::optional<QDateTime> at = readIsoTime(iso);
    if (!at)
        return {};
    const QTime local = at->toLocalTime().time();
    return QStringLiteral("%1:%2").arg(local.hour(), 2, 10, QLatin1Char('0')).arg(local.minute(), 2, 10, QLatin1Char('0'));
}

std::optional<QDate> chatDay(const QString &iso)
{
    const std::optional<QDateTime> at = readIsoTime(iso);
    if (!at)
        return std::nullopt;
    return at->toLocalTime().date();
}

bool startsChatDay(const QString &iso, const std::optional<QString> &previousIso)
{
    const std::optional<QDate> day = chatDay(iso);
    if (!day)
        return false;
    if (!previousIso)
        return true;
    // Compares optionals: an unreadable previous timestamp is an empty one, which differs from the
    // valid day and so starts a new day.
    return chatDay(*previousIso) != day;
}

QString chatDayLabel(const QString &iso, const QDate &today)
{
    const std::optional<QDate> day = chatDay(iso);
    if (!day)
        return {};
    if (*day == today)
        return QStringLiteral("Today");
    if (*day == today.addDays(-1))
        return QStringLiteral("Yesterday");
    // The English medium date, whatever the device's locale.
    QString label = QStringLiteral("%1, %2 %3")
                        .arg(QLatin1String(kWeekdays[day->dayOfWeek() - 1]), QLatin1String(kMonths[day->month() - 1]))
                        .arg(day->day());
    // On 2 January 2026, a message of 30 December 2025 is labelled "Tue, Dec 30 2025". The year
    // counts, not the distance in days.
    if (day->year() != today.year())
        label += QStringLiteral(" %1").arg(day->year());
    return label;
}

QDate chatToday()
{
    return localNow().date();
}

} // namespace nestova
