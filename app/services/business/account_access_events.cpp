#include "app/services/business/account_access_events.h"

#include <memory>

#include "app/utils/app_instances.h"

namespace nestova {

namespace {

struct AccessNotifier {
    IntValueNotifier changes{0};
};

} // namespace

IntValueNotifier &AccountAccessEvents::changes()
{
    return AppInstances::current().shared<AccessNotifier>()->changes;
}

void AccountAccessEvents::recheck()
{
    // A request that ends after the app's root did has nobody left to tell.
    if (!AppInstances::exists())
        return;
    changes().setValue(changes().value() + 1);
}

} // namespace nestova
