/*
 * Converts between UTC instants and the UTC+2 wall clock, with one offset constant behind every
 * conversion.
 */
#include "app/utils/service_time.h"

#include <QTimeZone>

#include "app/utils/iso_time.h"
#include "engine/clock.h"

namespace nestova {

namespace {

constexpr int kServiceOffsetSeconds = 2 * 3600;

} // namespace

QTimeZone serviceTimeZone()
{
    return QTimeZone(kServiceOffsetSeconds);
}

QDateTime today()
{
    const qint64 now = Clock::current().nowMs();
    // At 23:30 UTC on 1 March this reads 01:30 on 2 March. Only its date and time fields are
    // meaningful: as an instant it lies two hours ahead, so it must not be compared with a result
    // of serviceInstant.
    return QDateTime::fromMSecsSinceEpoch(now + qint64(kServiceOffsetSeconds) * 1000, Qt::UTC);
}

QString dayKey(const QDate &day)
{
    return QStringLiteral("%1-%2-%3")
        .arg(day.year())
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

QString slotLabel(const QString &isoInstant)
{
    const std::optional<QDateTime> instant = readIsoTime(isoInstant);
    if (!instant)
        return QString();
    return instant->toUTC().addSecs(kServiceOffsetSeconds).time().toString(QStringLiteral("HH:mm"));
}

QDateTime serviceInstant(const QDate &day, const QTime &time)
{
    return QDateTime(day, time, serviceTimeZone()).toUTC();
}

int minutesOfDay(const QTime &time)
{
    return time.hour() * 60 + time.minute();
}

QTime timeOfMinutes(int minutes)
{
    // 1440 becomes 1439, thus 23:59, because QTime has no 24:00; negative counts become 00:00.
    const int clamped = std::clamp(minutes, 0, 24 * 60 - 1);
    return QTime(clamped / 60, clamped % 60);
}

} // namespace nestova
