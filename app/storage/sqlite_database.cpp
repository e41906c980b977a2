/*
 * Runs the work on one database file in a pool with a single thread, so that jobs execute one
 * after another. open() puts the connection into the shared state; jobs sent through run() take it
 * from there and fail with Closed while it is empty. exclusive() queues transactions in
 * m_transactions and brackets each body with BEGIN and then COMMIT or ROLLBACK, each sent as a job
 * of its own.
 */
#include "app/storage/sqlite_database.h"

namespace nestova {

SqliteConnection &SqliteDatabase::State::connection()
{
    if (!db)
        throw DatabaseException(DatabaseException::Reason::Closed, QStringLiteral("the database is closed"));
    return *db;
}

SqliteDatabase::SqliteDatabase(QString path) : m_path(std::move(path)), m_state(std::make_shared<State>())
{
    m_pool.setMaxThreadCount(1);
    // The one thread never expires, so the connection stays on the same thread.
    m_pool.setExpiryTimeout(-1);
}

SqliteDatabase::~SqliteDatabase()
{
    m_pool.waitForDone();
    m_state->db.reset();
}

QCoro::Task<> SqliteDatabase::open(int schemaVersion, Configure configure, Create create)
{
    std::shared_ptr<State> state = m_state;
    const QString path = m_path;
    return discard(awaitWorker(QtConcurrent::run(&m_pool, [state, path, schemaVersion, configure, create] {
        if (state->db)
            return true;
        auto db = std::make_unique<SqliteConnection>(path);
        if (configure)
            configure(*db);
        if (db->userVersion() == 0) {
            db->exec(QStringLiteral("BEGIN EXCLUSIVE"));
            try {
                // Checked again under the exclusive lock: another connection may have created the
                // schema since the first read.
                if (db->userVersion() == 0) {
                    if (create)
                        create(*db);
                    db->setUserVersion(schemaVersion);
                }
                db->exec(QStringLiteral("COMMIT"));
            } catch (...) {
                if (db->inTransaction())
                    db->exec(QStringLiteral("ROLLBACK"));
                throw;
            }
        }
        state->db = std::move(db);
        return true;
    })));
}

QCoro::Task<> SqliteDatabase::exclusive(std::function<QCoro::Task<>()> body)
{
    return m_transactions.run<void>([this, body = std::move(body)]() { return runExclusive(this, body); });
}

QCoro::Task<> SqliteDatabase::runExclusive(SqliteDatabase *database, std::function<QCoro::Task<>()> body)
{
    auto pending = database->run([](SqliteConnection &db) { db.exec(QStringLiteral("BEGIN EXCLUSIVE")); });
    co_await std::move(pending);
    std::exception_ptr failure;
    try {
        co_await body();
    } catch (...) {
        // A catch block cannot contain co_await, so the exception is kept and the rollback is
        // awaited further down.
        failure = std::current_exception();
    }
    if (!failure) {
        try {
            auto pending2 = database->run([](SqliteConnection &db) { db.exec(QStringLiteral("COMMIT")); });
            co_await std::move(pending2);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    auto pending3 = database->run([](SqliteConnection &db) {
        // SQLite rolls back by itself after some errors, and a ROLLBACK without an open
        // transaction would fail.
        if (db.inTransaction())
            db.exec(QStringLiteral("ROLLBACK"));
    });
    co_await std::move(pending3);
    std::rethrow_exception(failure);
}

} // namespace nestova
