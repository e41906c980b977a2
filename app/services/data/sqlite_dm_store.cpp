/*
 * Keeps texts and byte blobs by key in one SQLite file and limits how many blobs stay. Each
 * operation first awaits database(), which opens the file once and shares that one attempt among
 * all callers, then hands a job to SqliteDatabase::run and awaits its result. The jobs capture
 * their arguments by value, so they do not depend on the store or on the caller's variables.
 * Writing a blob also runs the two eviction statements; texts have no such limit. Purging is the
 * one operation that covers both tables in a single transaction.
 */
#include "app/services/data/sqlite_dm_store.h"

#include <QDir>

#include "app/storage/sqlite_database.h"
#include "app/storage/sqlite_statement.h"
#include "app/storage/storage_location.h"
#include "app/utils/app_instances.h"
#include "engine/clock.h"

namespace nestova {

namespace {

// Passed to SqliteDatabase::open together with the callback that creates the tables, so the number
// and the table layout in open() belong together.
constexpr int kDmStoreSchemaVersion = 1;

// Rows of the same millisecond are ordered by insertion (INSERT OR REPLACE gives a new rowid),
// so the row just written is never the one evicted.
const QString kEvictGeneral = QStringLiteral(
    "DELETE FROM media WHERE cache_key NOT LIKE 'outbox/%' AND cache_key NOT LIKE 'profile/%' AND cache_key NOT IN "
    "(SELECT cache_key FROM media WHERE cache_key NOT LIKE 'outbox/%' AND cache_key NOT LIKE 'profile/%' "
    "ORDER BY updated_at DESC, rowid DESC LIMIT %1)")
                                  .arg(SqliteDmStore::kGeneralRowBudget);
// Ranks the profile rows among themselves only, so many general rows cannot push one out. With a
// limit of 200, a 201st profile row costs the one with the oldest updated_at. The other percent
// signs are LIKE wildcards followed by a quote, so arg() fills in only %1.
const QString kEvictProfile = QStringLiteral(
    "DELETE FROM media WHERE cache_key LIKE 'profile/%' AND cache_key NOT IN "
    "(SELECT cache_key FROM media WHERE cache_key LIKE 'profile/%' ORDER BY updated_at DESC, rowid DESC LIMIT %1)")
                                  .arg(SqliteDmStore::kProfileRowBudget);

} // namespace

// The store belongs to the current AppInstances rather than to a static variable, which is what
// lets resetShared() drop it.
std::shared_ptr<DmStore> DmStore::shared()
{
    return AppInstances::current().shared<DmStore>([] { return createDmStore(); });
}

void DmStore::resetShared()
{
    // Asks first, so that a reset with no AppInstances does nothing and does not call current().
    if (AppInstances::exists())
        AppInstances::current().reset<DmStore>();
}

std::shared_ptr<DmStore> createDmStore()
{
    return std::make_shared<SqliteDmStore>(StorageLocation::appSupportFolder());
}

// The path is built from m_folder because the parameter has already been moved from. This relies
// on m_folder being declared before m_db in the class. The file is not opened here; that waits for
// the first database() call.
SqliteDmStore::SqliteDmStore(QString folder)
    : m_folder(std::move(folder)), m_db(std::make_shared<SqliteDatabase>(m_folder + QStringLiteral("/nestova_dm.db")))
{
}

SqliteDmStore::~SqliteDmStore() = default;

// Static, with the database and folder passed by value, so the running open holds its own
// references and does not need the store to outlive it. The returned true carries no meaning;
// failure is reported by an exception.
QCoro::Task<bool> SqliteDmStore::open(std::shared_ptr<SqliteDatabase> db, QString folder)
{
    // Without this check the path would be "/nestova_dm.db", a file in the root of the file
    // system.
    if (folder.isEmpty())
        throw DatabaseException(DatabaseException::Reason::OpenFailed, QStringLiteral("no application-support folder"));
    // A fresh profile has no such folder yet; SQLite does not make it.
    QDir().mkpath(folder);
    // Write-ahead logging: readers do not wait for a writer, and a commit appends to the log
    // instead of writing the pages twice. Each commit still reaches the disk before it returns
    // (synchronous FULL): a blob of the account stores is durable before the vault records it.
    // Another process holding the file waits up to 10 s instead of failing at once.
    const auto configure = [](SqliteConnection &c) {
        // Set first, so the wait already applies to the statements that follow.
        c.exec(QStringLiteral("PRAGMA busy_timeout=10000"));
        c.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        c.exec(QStringLiteral("PRAGMA synchronous=FULL"));
    };
    // The primary key on cache_key is what makes INSERT OR REPLACE overwrite the row of a known
    // key instead of adding a second one.
    auto pending = db->open(kDmStoreSchemaVersion, configure, [](SqliteConnection &c) {
        c.exec(QStringLiteral("CREATE TABLE cache (cache_key TEXT PRIMARY KEY, value TEXT NOT NULL)"));
        c.exec(QStringLiteral(
            "CREATE TABLE media (cache_key TEXT PRIMARY KEY, bytes BLOB NOT NULL, updated_at INTEGER NOT NULL)"));
    });
    co_await std::move(pending);
    co_return true;
}

QCoro::Task<std::shared_ptr<SqliteDatabase>> SqliteDmStore::database()
{
    // There is no co_await between this check and the assignment, so a second caller finds the
    // attempt already started and waits for the same one.
    if (!m_opening.isValid())
        m_opening = SharedTask<bool>::start(open(m_db, m_folder));
    // Copies held by the coroutine itself; after the wait below no member of the store is touched.
    auto opening = m_opening;
    auto db = m_db;
    co_await opening.result();
    co_return db;
}

QCoro::Task<std::optional<QString>> SqliteDmStore::read(QString key)
{
    auto db = co_await database();
    auto pending = db->run([key](SqliteConnection &c) -> std::optional<QString> {
        SqliteStatement s(c.handle(), QStringLiteral("SELECT * FROM cache WHERE cache_key = ?"));
        s.bind(key);
        if (!s.next())
            return std::nullopt;
        return s.text(s.columnIndex("value"));
    });
    co_return co_await std::move(pending);
}

QCoro::Task<> SqliteDmStore::write(QString key, QString value)
{
    auto db = co_await database();
    auto pending = db->run([key, value](SqliteConnection &c) {
        SqliteStatement(c.handle(), QStringLiteral("INSERT OR REPLACE INTO cache (cache_key, value) VALUES (?, ?)"))
            .bind(key)
            .bind(value)
            .exec();
    });
    co_await std::move(pending);
}

// Reading does not change updated_at, so eviction goes by the time of the last write, not of the
// last use.
QCoro::Task<std::optional<QByteArray>> SqliteDmStore::readBytes(QString key)
{
    auto db = co_await database();
    auto pending = db->run([key](SqliteConnection &c) -> std::optional<QByteArray> {
        SqliteStatement s(c.handle(), QStringLiteral("SELECT * FROM media WHERE cache_key = ?"));
        s.bind(key);
        if (!s.next())
            return std::nullopt;
        return s.bytes(s.columnIndex("bytes"));
    });
    co_return co_await std::move(pending);
}

QCoro::Task<> SqliteDmStore::writeBytes(QString key, QByteArray bytes)
{
    auto db = co_await database();
    const qint64 now = Clock::current().nowMs();
    auto pending = db->run([key, bytes, now](SqliteConnection &c) {
        SqliteStatement(c.handle(),
                        QStringLiteral("INSERT OR REPLACE INTO media (cache_key, bytes, updated_at) VALUES (?, ?, ?)"))
            .bind(key)
            .bind(bytes)
            .bind(now)
            .exec();
    });
    co_await std::move(pending);
    // Both evictions run after each write, whatever the key's class, and delete nothing while a
    // class is within its limit. For example, a 101st general row removes the oldest general one.
    // They are separate jobs after the insert, so an error here reaches the caller although the
    // new row was already written.
    auto pending2 = db->run([](SqliteConnection &c) { c.exec(kEvictGeneral); });
    co_await std::move(pending2);
    auto pending3 = db->run([](SqliteConnection &c) { c.exec(kEvictProfile); });
    co_await std::move(pending3);
}

QCoro::Task<> SqliteDmStore::removeBytes(QString key)
{
    auto db = co_await database();
    auto pending = db->run([key](SqliteConnection &c) {
        SqliteStatement(c.handle(), QStringLiteral("DELETE FROM media WHERE cache_key = ?")).bind(key).exec();
    });
    co_await std::move(pending);
}

QCoro::Task<> SqliteDmStore::purgeKeys(QStringList exactKeys, QStringList prefixes)
{
    auto db = co_await database();
    exactKeys.removeDuplicates();
    prefixes.removeDuplicates();
    // With no condition the statement would end in "WHERE ()", which is not valid SQL.
    if (exactKeys.isEmpty() && prefixes.isEmpty())
        co_return;
    // One exact key "a" and one prefix "b/" give "cache_key = ? OR substr(cache_key,1,?) = ?",
    // bound to "a", 2 and "b/". Comparing with substr instead of LIKE keeps upper and lower case
    // apart and takes % and _ in a prefix literally.
    QStringList conditions;
    for (qsizetype i = 0; i < exactKeys.size(); ++i)
        conditions << QStringLiteral("cache_key = ?");
    for (qsizetype i = 0; i < prefixes.size(); ++i)
        conditions << QStringLiteral("substr(cache_key,1,?) = ?");
    const QString where = conditions.join(QStringLiteral(" OR "));
    auto pending = db->run([where, exactKeys, prefixes](SqliteConnection &c) {
        // The order has to match the conditions built above: all exact keys first, then a length
        // and a text for each prefix. It is run once per table, since each table has its own
        // statement.
        auto bindAll = [&](SqliteStatement &s) {
            for (const auto &key : exactKeys)
                s.bind(key);
            for (const auto &prefix : prefixes) {
                // substr counts characters, not UTF-16 units.
                s.bind(qint64(prefix.toUcs4().size()));
                s.bind(prefix);
            }
        };
        // Takes the write lock before the first delete, so waiting for another process happens
        // before anything has changed. Both tables are then purged together or not at all.
        c.exec(QStringLiteral("BEGIN EXCLUSIVE"));
        try {
            for (const char *table : {"cache", "media"}) {
                SqliteStatement s(c.handle(), QStringLiteral("DELETE FROM %1 WHERE (%2)").arg(QLatin1String(table), where));
                bindAll(s);
                s.exec();
            }
            c.exec(QStringLiteral("COMMIT"));
        } catch (...) {
            // SQLite ends the transaction by itself on some errors. A ROLLBACK would then fail too
            // and hide the error that is rethrown below.
            if (c.inTransaction())
                c.exec(QStringLiteral("ROLLBACK"));
            throw;
        }
    });
    co_await std::move(pending);
}

// UNION drops duplicates, so a key found in both tables is listed once; ORDER BY 1 sorts by that
// single column.
QCoro::Task<QStringList> SqliteDmStore::cachedKeys()
{
    auto db = co_await database();
    auto pending = db->run([](SqliteConnection &c) {
        QStringList keys;
        SqliteStatement s(c.handle(),
                          QStringLiteral("SELECT cache_key FROM cache UNION SELECT cache_key FROM media ORDER BY 1"));
        while (s.next())
            keys << s.text(0);
        return keys;
    });
    co_return co_await std::move(pending);
}

} // namespace nestova
