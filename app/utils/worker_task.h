#pragma once

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroTask>
#include <QException>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <exception>
#include <future>
#include <tuple>
#include <type_traits>
#include <vector>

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

// Lets go of `held` on the global thread pool: a page that closes with thousands of records does
// not hold the UI thread while they are freed (Qt's containers and JSON values count their
// references atomically, so the last holder may free them on any thread).
template<class... Held>
void releaseOnWorker(Held &&...held)
{
    // Past the application's end (widgets that outlive it) there is no pool: they end with
    // their owner, as without this.
    QThreadPool *pool = QCoreApplication::instance() ? QThreadPool::globalInstance() : nullptr;
    if (!pool)
        return;
    pool->start(
        [kept = std::make_tuple(std::forward<Held>(held)...)]() mutable { kept = decltype(kept)(); });
}

// Runs `work(begin, end)` over [0, count) cut in up to `parts` runs, side by side on threads of
// their own (the first on the calling thread), and returns when all are done. For pure work on
// long lists, from a worker.
template<class Work>
void forEachPart(qsizetype count, int parts, Work work)
{
    parts = int(std::clamp<qsizetype>(parts, 1, std::max<qsizetype>(1, count)));
    std::vector<std::future<void>> running;
    for (int p = 1; p < parts; ++p)
        running.push_back(std::async(std::launch::async, [&work, count, parts, p] {
            work(count * p / parts, count * (p + 1) / parts);
        }));
    work(qsizetype(0), count / parts);
    for (auto &part : running)
        part.get();
}

} // namespace nestova
