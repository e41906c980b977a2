#pragma once

#include <QJsonValue>
#include <QString>

namespace nestova {

// The short local date and time of every campus view: "5 Mar 2026 · 20:30" in the device's
// time zone, or "Date not set" when the value (its text form) is no ISO 8601 date or time.
QString formatCampusDate(const QJsonValue &value);
QString formatCampusDate(const QString &text);

} // namespace nestova
