#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <optional>

namespace nestova {

// Reads an ISO 8601 date or date-time as the server and the device write them:
// "2026-03-05", "2026-03-05T14:05", "2026-03-05T14:05:09", "2026-03-05T14:05:09.123" (any
// number of fraction digits, milliseconds kept), with "T" or a blank between date and time, and
// an optional zone: "Z", "+02", "+0200" or "+02:00".
//
// Without a zone the time is the device's local time; a date alone is local midnight; with "Z"
// or an offset the instant is that UTC time. The result is an absolute instant (toLocalTime()
// gives the device's clock reading of it). None for anything else, also for dates and times
// that do not exist (2026-02-30, 25:00).
std::optional<QDateTime> readIsoTime(const QString &text);

// The instant, in milliseconds since 1970 UTC, of a time in the form servers write:
// "2026-03-05T14:05:09Z" with up to three fraction digits ("T" or a blank between date and
// time), read without a pattern; the same instant readIsoTime gives. None for any other form
// (readIsoTime reads those) and for times that do not exist.
std::optional<qint64> readUtcTimeMs(QStringView text);

} // namespace nestova
