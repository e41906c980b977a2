#pragma once

#include <QDate>
#include <QString>
#include <optional>

namespace nestova {

// The times and days of chat messages, read from their ISO 8601 "createdAt" (iso_time.h) and
// shown in the device's local time.

// "14:05": hour and minute in local time, two digits each; empty when the text does not parse.
QString chatTime(const QString &iso);
// The local calendar day of the timestamp, or none when it does not parse.
std::optional<QDate> chatDay(const QString &iso);
// Whether a message starts a new day after the previous (older) message: false when its own
// day is none; otherwise true when the days differ, a previous day of none counting as
// different.
bool startsChatDay(const QString &iso, const std::optional<QString> &previousIso);
// The label of a day divider: "Today", "Yesterday", else "Thu, Mar 5" with " 2025" appended
// when the year is not this year. `today` is the local calendar day of the app's Clock. Empty
// when the timestamp does not parse.
QString chatDayLabel(const QString &iso, const QDate &today);
// The local calendar day of the app's Clock now.
QDate chatToday();

} // namespace nestova
