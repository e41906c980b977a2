/*
 * Converts a week of opening hours between its text form and an array of days with Monday at index
 * 0. read() accepts all seven entries or nothing, so a caller never gets a half-filled week. It
 * takes the text apart with the same separator and day names that write() puts in.
 */
#include "app/utils/store_hours_text.h"

#include <QRegularExpression>

namespace nestova {

namespace {

const QString kSeparator = QStringLiteral("; ");
const QChar kEnDash(0x2013);

// Group 1 is the day, 2 and 3 the fixed words, 4 to 7 the hours and minutes; read() relies on
// these numbers. Compiled once, on first use.
const QRegularExpression &entryPattern()
{
    // The whole piece is one entry, with ASCII digits only.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("(Mon|Tue|Wed|Thu|Fri|Sat|Sun): (?:(Closed)|(24 hours)|"
                       "([01][0-9]|2[0-3]):([0-5][0-9])\u2013([01][0-9]|2[0-3]):([0-5][0-9]))")));
    return pattern;
}

} // namespace

// These two serve both as modes and as written text. The pattern above spells them out again, so a
// change here must be made there too, or read() refuses what write() produced.
const QString StoreHoursText::kClosed = QStringLiteral("Closed");
const QString StoreHoursText::kAllDay = QStringLiteral("24 hours");
const QString StoreHoursText::kOpen = QStringLiteral("Open");

const QStringList &StoreHoursText::dayAbbreviations()
{
    static const QStringList days{QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
                                  QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat"),
                                  QStringLiteral("Sun")};
    return days;
}

StoreHoursText::Week StoreHoursText::defaultWeek()
{
    Week week;
    for (int i = 0; i < kDays; ++i)
        week[size_t(i)].mode = i < 5 ? kOpen : kClosed;
    return week;
}

std::optional<StoreHoursText::Week> StoreHoursText::read(const QString &text)
{
    // An empty text splits into one empty piece, so it fails the count below and yields none.
    const QStringList pieces = text.split(kSeparator);
    if (pieces.size() != kDays)
        return std::nullopt;
    Week week = defaultWeek();
    for (int i = 0; i < kDays; ++i) {
        const QRegularExpressionMatch match = entryPattern().match(pieces.at(i));
        // Comparing the day with its position refuses repeated or reordered days, which the
        // pattern alone would let through.
        if (!match.hasMatch() || match.captured(1) != dayAbbreviations().at(i))
            return std::nullopt;
        Day &day = week[size_t(i)];
        if (match.hasCaptured(2)) {
            day.mode = kClosed;
        } else if (match.hasCaptured(3)) {
            day.mode = kAllDay;
        } else {
            day.mode = kOpen;
            // The pattern has already limited hours to 00–23 and minutes to 00–59, so both times
            // are valid. Their order is not checked: 18:00–02:00 is kept as it stands.
            day.opens = QTime(match.captured(4).toInt(), match.captured(5).toInt());
            day.closes = QTime(match.captured(6).toInt(), match.captured(7).toInt());
        }
    }
    return week;
}

QString StoreHoursText::write(const Week &week)
{
    QStringList entries;
    for (int i = 0; i < kDays; ++i) {
        const Day &day = week[size_t(i)];
        // An open day is written as its times, such as "Mon: 08:00–17:00". Any other mode goes out
        // word for word, so it must be kClosed or kAllDay for read() to accept the text again.
        const QString value = day.mode == kOpen ? timeText(day.opens) + kEnDash + timeText(day.closes) : day.mode;
        entries << dayAbbreviations().at(i) + QStringLiteral(": ") + value;
    }
    return entries.join(kSeparator);
}

QString StoreHoursText::timeText(QTime time)
{
    // Padding to two digits is needed for reading back: 8:05 is written "08:05", as the pattern
    // refuses a single-digit hour.
    return QStringLiteral("%1:%2").arg(time.hour(), 2, 10, QLatin1Char('0')).arg(time.minute(), 2, 10, QLatin1Char('0'));
}

} // namespace nestova
