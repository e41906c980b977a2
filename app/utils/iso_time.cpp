/*
 * Reads date and time text in two ways. readIsoTime matches a pattern, checks the calendar and
 * clock values and then lets the zone decide between local time and UTC. readUtcTimeMs checks
 * fixed character positions and computes the milliseconds with integers, without building a
 * QDateTime. It takes a narrower form, so a caller that gets nothing from it can still try
 * readIsoTime.
 */
#include "app/utils/iso_time.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace nestova {

std::optional<QDateTime> readIsoTime(const QString &text)
{
    // Compiled once and kept. Groups 1 to 3 are the date, 4 to 6 the time, 7 the fraction and 8
    // the zone, which can only follow a time.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?(Z|z|[+-]\d{2}(?::?\d{2})?)?)?$)"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (!date.isValid())
        return std::nullopt;
    if (match.captured(4).isEmpty())
        return QDateTime(date, QTime(0, 0), Qt::LocalTime);

    int ms = 0;
    const QString fraction = match.captured(7);
    // Padded on the right and cut, not rounded: ".5" becomes 500 ms and ".1239" becomes 123 ms.
    if (!fraction.isEmpty())
        ms = fraction.left(3).leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(),
                     match.captured(6).isEmpty() ? 0 : match.captured(6).toInt(), ms);
    if (!time.isValid())
        return std::nullopt;

    const QString zone = match.captured(8);
    if (zone.isEmpty()) {
        const QDateTime local(date, time, Qt::LocalTime);
        // A wall time skipped by a daylight-saving change does not exist on this device.
        if (!local.isValid())
            return std::nullopt;
        return local;
    }
    if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) == 0)
        return QDateTime(date, time, Qt::UTC);
    // Without sign and colon, "+02:00" and "+0200" both leave "0200", while "+02" leaves "02" and
    // zero minutes.
    const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
    const int hours = digits.left(2).toInt();
    const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
    if (hours > 23 || minutes > 59)
        return std::nullopt;
    const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
    // The sign covers hours and minutes together: "+05:30" is 19800 seconds, so 14:05 there is
    // 08:35 UTC.
    return QDateTime(date, time, Qt::OffsetFromUTC, sign * (hours * 3600 + minutes * 60)).toUTC();
}

std::optional<qint64> readUtcTimeMs(QStringView text)
{
    const qsizetype size = text.size();
    // The length is tested first, so back() is not reached on empty text and the fixed positions
    // below exist.
    if (size < 20 || size > 24 || (text.back() != u'Z' && text.back() != u'z'))
        return std::nullopt;
    // Takes ASCII digits alone, so signs, blanks and digits of other scripts are refused.
    const auto number = [&text](int from, int count, int &out) {
        out = 0;
        for (int k = from; k < from + count; ++k) {
            const char16_t c = text.at(k).unicode();
            if (c < u'0' || c > u'9')
                return false;
            out = out * 10 + int(c - u'0');
        }
        return true;
    };
    int year, month, day, hour, minute, second, fraction = 0;
    if (!number(0, 4, year) || text.at(4) != u'-' || !number(5, 2, month) || text.at(7) != u'-' || !number(8, 2, day)
        || (text.at(10) != u'T' && text.at(10) != u' ') || !number(11, 2, hour) || text.at(13) != u':'
        || !number(14, 2, minute) || text.at(16) != u':' || !number(17, 2, second))
        return std::nullopt;
    if (size > 20) {
        // Nineteen characters precede the separator and "Z" ends the text, so length 22 means one
        // digit; length 21 means none and is refused.
        const int digits = int(size) - 21;
        if ((text.at(19) != u'.' && text.at(19) != u',') || digits < 1 || !number(20, digits, fraction))
            return std::nullopt;
        // Scales to milliseconds: ".5" goes from 5 to 500, ".05" from 5 to 50.
        for (int k = digits; k < 3; ++k)
            fraction *= 10;
    }
    if (!QDate::isValid(year, month, day) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // Days before 1970 are negative and the time still adds forwards: 1969-12-31T23:59:59Z gives
    // -60000 + 59000 = -1000.
    const qint64 days = QDate(year, month, day).toJulianDay() - QDate(1970, 1, 1).toJulianDay();
    return ((days * 24 + hour) * 60 + minute) * 60'000LL + second * 1000LL + fraction;
}

} // namespace nestova
