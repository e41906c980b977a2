#pragma once

#include <QDateTime>

namespace nestova {

// The device's clock reading now, from the app's Clock (so that tests set it): the local date
// and time a form, a picker or a "today" compares with.
QDateTime localNow();

} // namespace nestova
