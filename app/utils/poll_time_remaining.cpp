/*
 * Words the time left until a poll's deadline, measured against the current Clock, in the largest
 * unit that fits.
 */
#include "app/utils/poll_time_remaining.h"

#include <cmath>

#include "engine/clock.h"

namespace nestova {

QString pollTimeRemaining(const QDateTime &deadline)
{
    const qint64 leftMs = deadline.toMSecsSinceEpoch() - Clock::current().nowMs();
    // An invalid deadline reads as passed, and so does one that falls exactly now.
    if (!deadline.isValid() || leftMs <= 0)
        return QStringLiteral("Deadline passed");

    const double seconds = double(leftMs) / 1000.0;
    struct Unit {
        double seconds;
        const char *singular;
        const char *plural;
    };
    static constexpr Unit units[] = {{86400, "day", "days"}, {3600, "hour", "hours"}, {60, "minute", "minutes"}};
    for (const Unit &unit : units) {
        if (seconds >= unit.seconds) {
            // Rounded up within the unit: 90 minutes left is 1.5 hours and reads "2 hours
            // remaining".
            const auto n = qint64(std::ceil(seconds / unit.seconds));
            return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? unit.singular : unit.plural) +
                   QStringLiteral(" remaining");
        }
    }
    return QStringLiteral("Less than a minute remaining");
}

} // namespace nestova
