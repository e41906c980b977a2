/*
 * Records each initialisation in one state object held by the current app instances, so the count,
 * the last settings and the hook are shared by all callers there.
 */
#include "app/services/utility/backend_core.h"

#include "app/utils/app_instances.h"

namespace nestova {

namespace {

struct BackendCoreState {
    int count = 0;
    BackendCoreSettings settings;
    std::function<void(const BackendCoreSettings &)> hook;
};

BackendCoreState &state()
{
    return *AppInstances::current().shared<BackendCoreState>();
}

} // namespace

QCoro::Task<> BackendCore::initialize(const BackendCoreSettings &settings)
{
    const BackendCoreSettings copy = settings;
    // The hook runs before anything is recorded, so when it throws, the count and the last
    // settings stay as they were.
    if (state().hook)
        state().hook(copy);
    state().settings = copy;
    ++state().count;
    co_return;
}

int BackendCore::initializationCount()
{
    return state().count;
}

const BackendCoreSettings &BackendCore::lastSettings()
{
    return state().settings;
}

void BackendCore::setInitializeHook(std::function<void(const BackendCoreSettings &)> hook)
{
    state().hook = std::move(hook);
}

void BackendCore::resetForTesting()
{
    // Removes the hook as well as the count and settings.
    state() = BackendCoreState{};
}

} // namespace nestova
