/*
 * Runs SqliteDmStore against real database files in a test folder and checks what a caller can
 * rely on. Text values and byte rows live in separate tables under the same kind of key, so the
 * tests often use one key in both. Each call goes through runSync, which makes the order of writes
 * definite, and several checks look at the file over a second SQLite connection instead of asking
 * the store.
 */
#include <QFile>
#include <sqlite3.h>

#include "app/services/data/account_dm_store.h"
#include "app/services/data/sqlite_dm_store.h"
#include "app/utils/failures.h"
#include "tests/support/run_sync.h"
#include "tests/support/storage_test.h"

namespace nestova::test {
namespace {

class SqliteDmStoreTest : public StorageTest {
protected:
    void SetUp() override
    {
        // The base set-up must come first: the store is built on folder().
        StorageTest::SetUp();
        store = std::make_unique<SqliteDmStore>(folder());
    }

    // For "g/" and 3 this writes g/0, g/1 and g/2, one after another, so a lower number is an
    // older row.
    void writeRows(const QString &prefix, int count)
    {
        for (int i = 0; i < count; ++i)
            runSync(store->writeBytes(prefix + QString::number(i), QByteArray::number(i)));
    }
    bool hasRow(const QString &key) { return runSync(store->readBytes(key)).has_value(); }
    // The pattern is pasted into the SQL text, so it must hold no quote; "g/%" counts the rows of
    // one class.
    int mediaRows(const QString &like)
    {
        return rowCount(plainPath(), QStringLiteral("SELECT count(*) FROM media WHERE cache_key LIKE '%1'").arg(like));
    }

    // The journal mode is kept in the file: a second connection reads it back.
    static QString journalMode(const QString &path)
    {
        // Results are not checked here: if the statement cannot be prepared, the pointer stays
        // null, the step yields no row and the mode comes back empty, which fails the comparison.
        sqlite3 *db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &s, nullptr);
        QString mode;
        if (sqlite3_step(s) == SQLITE_ROW)
            mode = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
        // The text was copied above because the column pointer dies with the statement. The
        // statement must go before the connection, since sqlite3_close refuses while one is open.
        sqlite3_finalize(s);
        sqlite3_close(db);
        return mode;
    }

    std::unique_ptr<SqliteDmStore> store;
};

TEST_F(SqliteDmStoreTest, ValuesAndRowsRoundTripAndReplace)
{
    EXPECT_EQ(runSync(store->read(QStringLiteral("k"))), std::nullopt);
    EXPECT_EQ(runSync(store->readBytes(QStringLiteral("k"))), std::nullopt);
    runSync(store->write(QStringLiteral("k"), QStringLiteral("one")));
    runSync(store->write(QStringLiteral("k"), QStringLiteral("{\"two\":2}")));
    // The length is given because the first byte is zero; without it the array would end up empty.
    runSync(store->writeBytes(QStringLiteral("k"), QByteArray("\0\1\2", 3)));
    // A row of zero bytes is a value: it reads back as an empty array, not as nullopt.
    runSync(store->writeBytes(QStringLiteral("e"), QByteArray()));
    EXPECT_EQ(runSync(store->read(QStringLiteral("k"))), QStringLiteral("{\"two\":2}"));
    EXPECT_EQ(runSync(store->readBytes(QStringLiteral("k"))), QByteArray("\0\1\2", 3));
    EXPECT_EQ(runSync(store->readBytes(QStringLiteral("e"))), QByteArray());
    // Only the byte row under "k" goes, the text stays. Removing an absent key is no error.
    runSync(store->removeBytes(QStringLiteral("k")));
    runSync(store->removeBytes(QStringLiteral("never")));
    EXPECT_FALSE(hasRow(QStringLiteral("k")));
    EXPECT_EQ(runSync(store->read(QStringLiteral("k"))), QStringLiteral("{\"two\":2}"));
    EXPECT_TRUE(QFile::exists(plainPath()));
}

TEST_F(SqliteDmStoreTest, BothStoresLogAheadOfTheirFiles)
{
    runSync(store->write(QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_EQ(journalMode(plainPath()), QStringLiteral("wal"));
    auto vault = AccountDmStore::forUser(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    runSync(vault->write(QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_EQ(journalMode(vaultPath()), QStringLiteral("wal"));
}

// The clock stands still: all rows share one timestamp, and the newest must still win.
TEST_F(SqliteDmStoreTest, EvictionKeepsTheNewestRowsOfEachClass)
{
    // These rows are the oldest and number more than 100, yet they stay: the limits of the other
    // classes neither count nor evict them.
    writeRows(QStringLiteral("outbox/u/"), 150);
    // g/0 to g/100 is one row over the limit of 100, so just g/0 goes.
    writeRows(QStringLiteral("g/"), 101);
    EXPECT_FALSE(hasRow(QStringLiteral("g/0")));
    EXPECT_TRUE(hasRow(QStringLiteral("g/1")));
    EXPECT_TRUE(hasRow(QStringLiteral("g/100")));
    EXPECT_EQ(mediaRows(QStringLiteral("g/%")), 100);

    writeRows(QStringLiteral("profile/"), 201);
    EXPECT_FALSE(hasRow(QStringLiteral("profile/0")));
    EXPECT_TRUE(hasRow(QStringLiteral("profile/200")));
    EXPECT_EQ(mediaRows(QStringLiteral("profile/%")), 200);
    EXPECT_EQ(mediaRows(QStringLiteral("outbox/%")), 150);
    EXPECT_EQ(mediaRows(QStringLiteral("g/%")), 100);
}

TEST_F(SqliteDmStoreTest, RewritingAnOldRowRefreshesIt)
{
    // Exactly 100 rows fill the class without evicting one.
    writeRows(QStringLiteral("g/"), 100);
    clock->advance(std::chrono::milliseconds(5));
    runSync(store->writeBytes(QStringLiteral("g/0"), QByteArray("again")));
    clock->advance(std::chrono::milliseconds(5));
    // The 101st row pushes one out; g/0 now has a later time, so g/1 is the oldest.
    runSync(store->writeBytes(QStringLiteral("g/new"), QByteArray("x")));
    EXPECT_TRUE(hasRow(QStringLiteral("g/0")));
    EXPECT_FALSE(hasRow(QStringLiteral("g/1")));
}

TEST_F(SqliteDmStoreTest, PurgeMatchesExactKeysAndLiteralPrefixesInBothTables)
{
    // The near misses matter: u10 begins like u1, and xzy would match x%y if the percent sign
    // acted as a wildcard.
    for (const char *key : {"attachment/u1/a", "attachment/u10/a", "x%y/1", "xzy/1", "exact", "keep"}) {
        runSync(store->write(QLatin1String(key), QStringLiteral("v")));
        runSync(store->writeBytes(QLatin1String(key), QByteArray("b")));
    }
    runSync(store->purgeKeys({QStringLiteral("exact")}, {QStringLiteral("attachment/u1/"), QStringLiteral("x%y/")}));
    EXPECT_EQ(runSync(store->cachedKeys()),
              (QStringList{QStringLiteral("attachment/u10/a"), QStringLiteral("keep"), QStringLiteral("xzy/1")}));
    EXPECT_EQ(rowCount(plainPath(), QStringLiteral("SELECT count(*) FROM media")), 3);

    // Two empty lists purge nothing, rather than everything.
    runSync(store->purgeKeys({}, {}));
    EXPECT_EQ(runSync(store->cachedKeys()).size(), 3);
}

TEST_F(SqliteDmStoreTest, FailedOpenIsRememberedAndDescribed)
{
    // A file where the folder should be: nothing can be made below it.
    QFile blocker(folder() + QStringLiteral("/blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Built outside the try block, so the constructor must not throw; the failure appears at the
    // first read.
    SqliteDmStore broken(folder() + QStringLiteral("/blocked"));
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            runSync(broken.read(QStringLiteral("k")));
            FAIL() << "the open should fail";
        } catch (const DatabaseException &e) {
            EXPECT_EQ(e.reason(), DatabaseException::Reason::OpenFailed);
            EXPECT_EQ(e.resultCode(), 14); // SQLITE_CANTOPEN
        }
    }
}

TEST_F(SqliteDmStoreTest, StatementFailuresCarryTheirReason)
{
    // The write opens the database and makes the table, so the drop happens under a store already
    // in use.
    runSync(store->write(QStringLiteral("k"), QStringLiteral("v")));
    execSql(plainPath(), QStringLiteral("DROP TABLE cache"));
    try {
        runSync(store->read(QStringLiteral("k")));
        FAIL() << "the read should fail";
    } catch (const DatabaseException &e) {
        EXPECT_EQ(e.reason(), DatabaseException::Reason::MissingTable);
        // The kind name differs from the C++ class name.
        EXPECT_EQ(e.kindName(), QStringLiteral("SqliteException"));
    }
}

} // namespace
} // namespace nestova::test
