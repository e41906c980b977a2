#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QException>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <type_traits>

namespace nestova {

// Awaits a worker's future. A failure on the worker reaches the awaiting coroutine as the
// exception that was thrown, not wrapped in QUnhandledException.
template<class T>
QCoro::Task<T> awaitWorker(QFuture<T> future)
{
    try {
        co_return co_await future;
    } catch (const QUnhandledException &wrapped) {
        if (wrapped.exception())
            std::rethrow_exception(wrapped.exception());
        throw;
    }
}

// Runs `work` on the global thread pool and awaits its value. Not itself a coroutine, so that
// `work` and its captures never become coroutine parameters.
template<class Work>
QCoro::Task<std::invoke_result_t<Work>> runOnWorker(Work work)
{
    return awaitWorker(QtConcurrent::run(std::move(work)));
}

} // namespace nestova
