#pragma once

#include <QCoroTask>
#include <functional>

#include "app/config/deployment_settings.h"

namespace nestova {

// The backend-core service's start-up. The desktop build has no client library for it, so this
// layer only records that initialisation ran, with which project settings; a test can make it
// fail. Initialising twice is harmless.
class BackendCore {
public:
    static QCoro::Task<> initialize(const BackendCoreSettings &settings = DeploymentSettings::current().backendCore);

    static int initializationCount();
    static const BackendCoreSettings &lastSettings();
    static bool isInitialized() { return initializationCount() > 0; }

    // For tests: a hook run by every initialisation; it may throw to simulate a failure.
    static void setInitializeHook(std::function<void(const BackendCoreSettings &)> hook);
    static void resetForTesting();
};

} // namespace nestova
