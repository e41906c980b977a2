#include "engine/async/detached.h"

#include <QDebug>
#include <stdexcept>

#include "engine/async/cancelled.h"

namespace nestova {

void reportUnawaitedFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Cancelled &) {
        // Not a failure: the task was ended on purpose.
    } catch (const std::exception &e) {
        qWarning("Unawaited task failed: %s", e.what());
    } catch (...) {
        qWarning("Unawaited task failed");
    }
}

namespace {

QCoro::Task<> guarded(QCoro::Task<> task, FailureReporter onFailure)
{
    std::exception_ptr failure;
    try {
        co_await std::move(task);
    } catch (const Cancelled &) {
        // Ended on purpose (its route's navigator went away): nothing to report.
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && onFailure)
        onFailure(failure);
}

} // namespace

void startDetached(QCoro::Task<> task, FailureReporter onFailure)
{
    guarded(std::move(task), std::move(onFailure));
}

} // namespace nestova
