/*
 * Gives storage tests a private folder and a way to read and alter database files behind the app's
 * back. Set-up and tear-down both drop the shared store instances, so none carries over from one
 * test to the next. The SQL helpers open a connection of their own for each call and close it on
 * return.
 */
#include "tests/support/storage_test.h"

#include <sqlite3.h>

#include "app/services/data/account_dm_store.h"
#include "app/services/data/dm_store.h"
#include "app/storage/storage_location.h"
#include "app/services/security/native_encryption_vault.h"

namespace nestova::test {

namespace {

struct Db {
    explicit Db(const QString &path)
    {
        if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
            throw std::runtime_error("test: cannot open database");
        // Another connection may hold a lock on the same file; this waits up to five seconds for
        // it instead of failing at once with a busy error.
        sqlite3_busy_timeout(db, 5000);
    }
    ~Db() { sqlite3_close(db); }
    // The caller must finalize the statement before this object goes, because sqlite3_close
    // refuses to close a connection that still has statements.
    sqlite3_stmt *prepare(const QString &sql)
    {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("test: ") + sqlite3_errmsg(db));
        return s;
    }
    sqlite3 *db = nullptr;
};

} // namespace

void StorageTest::SetUp()
{
    AppTest::SetUp();
    ASSERT_TRUE(m_dir.isValid());
    // The override comes before the resets, so that a store created from here on finds the
    // temporary folder.
    StorageLocation::setOverride(m_dir.path());
    DmStore::resetShared();
    AccountDmStore::resetInstances();
    NativeEncryptionVault::setRotationPoint(NativeEncryptionVault::kWriteLimit - 1);
}

void StorageTest::TearDown()
{
    // Instances go while the override still points at this test's folder.
    AccountDmStore::resetInstances();
    DmStore::resetShared();
    StorageLocation::clearOverride();
    NativeEncryptionVault::setRotationPoint(NativeEncryptionVault::kWriteLimit - 1);
    AppTest::TearDown();
}

void StorageTest::execSql(const QString &path, const QString &sql)
{
    Db d(path);
    char *error = nullptr;
    if (sqlite3_exec(d.db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        // SQLite allocates the message, so it is copied before being freed and thrown.
        std::string message = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error("test: " + message);
    }
}

std::optional<StorageTest::VaultRow> StorageTest::vaultRow(const QString &path, const QString &account)
{
    Db d(path);
    sqlite3_stmt *s = d.prepare(QStringLiteral("SELECT nonce, ciphertext, checkpoint FROM encryption_state WHERE account=?"));
    const QByteArray id = account.toUtf8();
    sqlite3_bind_text(s, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
    std::optional<VaultRow> row;
    if (sqlite3_step(s) == SQLITE_ROW) {
        // Column pointers last only until the statement is stepped or finalized, so the blobs are
        // copied into the row here.
        row = VaultRow{QByteArray(static_cast<const char *>(sqlite3_column_blob(s, 0)), sqlite3_column_bytes(s, 0)),
                       QByteArray(static_cast<const char *>(sqlite3_column_blob(s, 1)), sqlite3_column_bytes(s, 1)),
                       sqlite3_column_int64(s, 2)};
    }
    sqlite3_finalize(s);
    return row;
}

void StorageTest::setVaultRow(const QString &path, const QString &account, const VaultRow &row)
{
    Db d(path);
    sqlite3_stmt *s = d.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO encryption_state (account, nonce, ciphertext, checkpoint) VALUES (?, ?, ?, ?)"));
    const QByteArray id = account.toUtf8();
    sqlite3_bind_text(s, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(s, 2, row.nonce.constData(), int(row.nonce.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(s, 3, row.ciphertext.constData(), int(row.ciphertext.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 4, row.checkpoint);
    // The result is kept aside so that the statement is finalized on the failing path too.
    const int rc = sqlite3_step(s);
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE)
        throw std::runtime_error("test: cannot write the vault row");
}

int StorageTest::rowCount(const QString &path, const QString &sql)
{
    Db d(path);
    sqlite3_stmt *s = d.prepare(sql);
    // The query should yield a number in its first column, as a count does; -1 means that no row
    // came back, which differs from a count of 0.
    const int count = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
    sqlite3_finalize(s);
    return count;
}

} // namespace nestova::test
