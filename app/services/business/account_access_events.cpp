#include "app/services/business/account_access_events.h"

namespace nestova {

IntValueNotifier &AccountAccessEvents::changes()
{
    static IntValueNotifier notifier(0);
    return notifier;
}

void AccountAccessEvents::recheck()
{
    changes().setValue(changes().value() + 1);
}

} // namespace nestova
