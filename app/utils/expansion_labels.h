#pragma once

#include <QJsonValue>
#include <QString>

namespace nestova {

// The text of a server value for display, with every "_" replaced by a blank ("needs_info" gives
// "needs info"); empty for none.
QString labelOf(const QJsonValue &value);

// The text of a value as the server means it: a whole number without a fraction ("3", never
// "3.0"), a text as it is; empty for none. Revisions are compared this way.
QString valueText(const QJsonValue &value);

// An ISO 8601 time shown in local time as "5/3/2026 08:07" (day, month and year without leading
// zeros, 24-hour time); "—" when the value is not such a time.
QString dateOf(const QJsonValue &value);

} // namespace nestova
