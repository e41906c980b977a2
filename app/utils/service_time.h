#pragma once

#include <QDate>
#include <QDateTime>
#include <QTimeZone>
#include <QString>
#include <QTime>
#include <optional>

namespace nestova {

// Services keep their times on the wall clock of UTC+2 whatever the device's zone: weekly hours,
// days off, the appointment day and slot labels.

// The zone of services (a fixed offset of two hours, no daylight saving).
QTimeZone serviceTimeZone();

// The day and time of services now: the current UTC time moved forward two hours, held as a UTC
// value whose calendar fields are the date and time in UTC+2.
QDateTime today();

// "2026-03-01": the year, then the month and day with two digits each, of a UTC+2 date.
QString dayKey(const QDate &day);

// A slot's label: its instant in UTC+2 as "HH:mm"; empty for a text that is not an instant.
QString slotLabel(const QString &isoInstant);

// A time of day chosen on the UTC+2 clock for `day`, as a UTC instant (the hour minus two).
QDateTime serviceInstant(const QDate &day, const QTime &time);

// Weekly hours are minutes after midnight: hour × 60 + minute, and back.
int minutesOfDay(const QTime &time);
QTime timeOfMinutes(int minutes);

} // namespace nestova
