#pragma once

#include <QCoroTask>
#include <exception>
#include <functional>

#include "engine/engine_export.h"

namespace nestova {

using FailureReporter = std::function<void(std::exception_ptr)>;

// Logs a failure that nobody awaited (as a warning; never a secret, only the failure's text).
NESTOVA_ENGINE_EXPORT void reportUnawaitedFailure(std::exception_ptr failure);

// Starts `task` without awaiting it. Its failure is caught and handed to `onFailure`, so that
// no exception reaches the event loop; a task ended by a cancellation (Cancelled) ends quietly.
NESTOVA_ENGINE_EXPORT void startDetached(QCoro::Task<> task, FailureReporter onFailure = reportUnawaitedFailure);

} // namespace nestova
