#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/storage/sqlite_database.h"
#include "app/storage/sqlite_statement.h"
#include "engine/async/latch.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

int countRows(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &s, nullptr);
    const int count = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
    sqlite3_finalize(s);
    sqlite3_close(db);
    return count;
}

// A transaction body that holds no reference of its own to the database it runs in.
QCoro::Task<> insertOnceOpened(SqliteDatabase *db, Latch *gate)
{
    co_await waitFor(*gate);
    auto pending = db->run([](SqliteConnection &c) { c.exec(QStringLiteral("INSERT INTO t VALUES (1)")); });
    co_await std::move(pending);
}

TEST(SqliteDatabaseTest, ATransactionKeepsItsDatabaseWhenTheCallerLetsGo)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/t.db");
    auto db = std::make_shared<SqliteDatabase>(path);
    runSync(db->open(1, nullptr, [](SqliteConnection &c) { c.exec(QStringLiteral("CREATE TABLE t (x)")); }));

    Latch gate;
    SqliteDatabase *raw = db.get();
    Pending<void> transaction(db->exclusive([raw, &gate]() { return insertOnceOpened(raw, &gate); }));
    std::weak_ptr<SqliteDatabase> watch = db;
    db.reset(); // the caller's last reference, while the transaction waits
    EXPECT_FALSE(watch.expired());

    gate.set();
    transaction.get();
    EXPECT_TRUE(watch.expired()); // released once the transaction ended, and committed
    EXPECT_EQ(countRows(path), 1);
}

} // namespace
} // namespace nestova::test
