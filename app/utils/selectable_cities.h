#pragma once

#include <QStringList>

namespace nestova {

// The towns every city picker offers, in this order. A city is stored and sent as the town's
// name.
const QStringList &selectableCities();

} // namespace nestova
