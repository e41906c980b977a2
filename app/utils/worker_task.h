#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QException>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <type_traits>

namespace nestova {

// Runs `work` on the global thread pool and awaits its value. A failure on the worker reaches
// the awaiting coroutine as the exception that was thrown, not wrapped in QUnhandledException.
template<class Work>
QCoro::Task<std::invoke_result_t<Work>> runOnWorker(Work work)
{
    auto future = QtConcurrent::run(std::move(work));
    try {
        co_return co_await future;
    } catch (const QUnhandledException &wrapped) {
        if (wrapped.exception())
            std::rethrow_exception(wrapped.exception());
        throw;
    }
}

} // namespace nestova
