#pragma once

#include <QJsonObject>

namespace nestova {

// The decoded state of a vault transaction; the callback changes it in place. The transaction
// holds the only copy of the state while the callback runs, so that a change edits it where it
// lies instead of copying it: a callback changes `values` without keeping copies of it (or of
// the objects inside it) alive across the change.
struct VaultState {
    QJsonObject values;
    // Set by a callback that changed `values`: only a changed state is sealed again (debug
    // builds check that an unmarked state did not change).
    bool changed = false;
};

} // namespace nestova
