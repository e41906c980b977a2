/*
 * Turns a JSON value or a text into one short local date line. The JSON overload only reduces its
 * value to text and hands it to the text overload, which does the parsing and formatting.
 */
#include "app/utils/campus_date.h"

#include <array>

#include "app/utils/iso_time.h"

namespace nestova {

QString formatCampusDate(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return formatCampusDate(value.toString());
    case QJsonValue::Double:
        // Six significant digits survive here: 2026 gives "2026", but 20260305 gives
        // "2.02603e+07".
        return formatCampusDate(QString::number(value.toDouble()));
    case QJsonValue::Bool:
        return formatCampusDate(value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    default:
        return formatCampusDate(QString());
    }
}

QString formatCampusDate(const QString &text)
{
    static constexpr std::array<const char *, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::optional<QDateTime> time = readIsoTime(text);
    if (!time)
        return QStringLiteral("Date not set");
    // Convert before taking date and time apart, since the day can change: 23:30 UTC on 5 March is
    // 00:30 on 6 March at UTC+1.
    const QDateTime local = time->toLocalTime();
    const QDate date = local.date();
    const QTime clock = local.time();
    return QStringLiteral("%1 %2 %3 \u00B7 %4:%5")
        .arg(date.day())
        .arg(QLatin1String(kMonths[size_t(date.month() - 1)]))
        .arg(date.year())
        .arg(clock.hour(), 2, 10, QLatin1Char('0'))
        .arg(clock.minute(), 2, 10, QLatin1Char('0'));
}

} // namespace nestova
