/*
 * Recognises a cancellation by rethrowing the stored exception to see which handler catches it.
 */
#include "engine/async/cancelled.h"

namespace nestova {

bool isCancelled(std::exception_ptr failure)
{
    // Rethrowing a null exception_ptr is undefined behaviour.
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const Cancelled &) {
        return true;
    } catch (...) {
        return false;
    }
}

void rethrowIfCancelled(std::exception_ptr failure)
{
    if (isCancelled(failure))
        std::rethrow_exception(failure);
}

} // namespace nestova
