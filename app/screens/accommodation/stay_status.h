#pragma once

#include <QString>

namespace nestova {

// The user's text of a stay's status: "Rented", "Unpublished" for "archived", and "Available"
// for any other value.
QString statusLabel(const QString &status);

} // namespace nestova
