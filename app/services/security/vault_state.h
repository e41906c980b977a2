#pragma once

#include <QJsonObject>

namespace nestova {

// The decoded state of a vault transaction; the callback changes it in place.
struct VaultState {
    QJsonObject values;
};

} // namespace nestova
