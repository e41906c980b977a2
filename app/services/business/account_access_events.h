#pragma once

#include "engine/value_notifier.h"

namespace nestova {

// Tells the account access gate to check the account again. Raised by the request pipeline
// when the server asks for account setup or verification, and by the setup and verification
// screens once they are done.
class AccountAccessEvents {
public:
    // The app's, in the root in force; its value means nothing beyond the fact that it changed.
    static IntValueNotifier &changes();
    static void recheck();
};

} // namespace nestova
