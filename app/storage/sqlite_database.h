#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QException>
#include <QFuture>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <functional>
#include <memory>
#include <type_traits>

#include "app/storage/sqlite_connection.h"
#include "app/utils/worker_task.h"
#include "engine/async/serial_chain.h"

namespace nestova {

// GCC 12 destroys a closure temporary twice when it sits in a co_await expression: callers
// build the task first (`auto pending = db->run(...); co_await std::move(pending);`).
//
// One database file: its connection lives on a worker thread of its own, statements run there
// in order, and results come back to the caller's thread as values.
class SqliteDatabase {
public:
    // Runs on the worker right after the file is opened, before the schema check (pragmas).
    using Configure = std::function<void(SqliteConnection &)>;
    // Runs on the worker, inside a transaction, when the file has no schema yet.
    using Create = std::function<void(SqliteConnection &)>;

    explicit SqliteDatabase(QString path);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase &) = delete;
    SqliteDatabase &operator=(const SqliteDatabase &) = delete;

    const QString &path() const { return m_path; }

    // Opens the file once (later calls return at once); a failed open leaves the database
    // closed, so that it can be tried again.
    QCoro::Task<> open(int schemaVersion, Configure configure, Create create);

    // Runs `work` with the connection on the worker thread. (Not a coroutine itself: the
    // worker's closure is built before anything is awaited.)
    template<class F>
    auto run(F work) -> QCoro::Task<std::invoke_result_t<F &, SqliteConnection &>>
    {
        using R = std::invoke_result_t<F &, SqliteConnection &>;
        std::shared_ptr<State> state = m_state;
        if constexpr (std::is_void_v<R>) {
            return discard(awaitWorker(QtConcurrent::run(&m_pool, [state, work]() mutable {
                work(state->connection());
                return true;
            })));
        } else {
            return awaitWorker(
                QtConcurrent::run(&m_pool, [state, work]() mutable -> R { return work(state->connection()); }));
        }
    }

    // Runs `body` inside one exclusive transaction: statements that `body` runs through `run`
    // belong to it; it commits when `body` succeeds and rolls back when it fails. Transactions
    // of one database run one at a time, in the order they were asked for.
    QCoro::Task<> exclusive(std::function<QCoro::Task<>()> body);

private:
    struct State {
        std::unique_ptr<SqliteConnection> db;
        SqliteConnection &connection();
    };

    static QCoro::Task<> discard(QCoro::Task<bool> task) { co_await std::move(task); }
    static QCoro::Task<> runExclusive(SqliteDatabase *database, std::function<QCoro::Task<>()> body);

    QString m_path;
    QThreadPool m_pool;
    std::shared_ptr<State> m_state;
    SerialChain m_transactions;
};

} // namespace nestova
