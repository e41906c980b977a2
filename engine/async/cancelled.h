#pragma once

#include <exception>

#include "engine/engine_export.h"

namespace nestova {

// Ends a coroutine whose wait can never complete: the navigator of an awaited route went away.
// It is thrown out of the wait, so that nothing after the `co_await` runs, and passes up through
// every coroutine awaiting that one, each frame ending on the way; the detached runner ends on
// it quietly. It is not a std::exception, so `catch (const std::exception &)` lets it pass; a
// `catch (...)` that goes on with the caller's own work calls rethrowIfCancelled first.
class NESTOVA_ENGINE_EXPORT Cancelled final {
public:
    Cancelled() = default;
};

NESTOVA_ENGINE_EXPORT bool isCancelled(std::exception_ptr failure);
// Throws `failure` again when it is a cancellation; does nothing otherwise.
NESTOVA_ENGINE_EXPORT void rethrowIfCancelled(std::exception_ptr failure);

} // namespace nestova
