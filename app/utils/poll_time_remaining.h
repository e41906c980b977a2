#pragma once

#include <QDateTime>
#include <QString>

namespace nestova {

// "Deadline passed", "Less than a minute remaining", or "<n> day(s)/hour(s)/minute(s)
// remaining" with n rounded up, measured from the app clock's now.
QString pollTimeRemaining(const QDateTime &deadline);

} // namespace nestova
