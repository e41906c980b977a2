#pragma once

#include <QCoroTask>

#include "app/services/security/vault_state.h"

namespace nestova::test {

// A vault transaction's step: adds one to the counter "n" of the state and gives its new value.
inline QCoro::Task<int> bump(VaultState &state)
{
    const int n = state.values.value(QStringLiteral("n")).toInt() + 1;
    state.values.insert(QStringLiteral("n"), n);
    state.changed = true;
    co_return n;
}

} // namespace nestova::test
