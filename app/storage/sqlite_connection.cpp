/*
 * Opens one database file and wraps its raw handle; exec and the version calls run their SQL
 * through SqliteStatement. Failed statement calls come back to failure(), which sorts them into a
 * reason for DatabaseException. The handle is opened without SQLite's own connection lock, so two
 * threads must not use it at once.
 */
#include "app/storage/sqlite_connection.h"

#include <sqlite3.h>

#include "app/storage/sqlite_statement.h"

namespace nestova {

SqliteConnection::SqliteConnection(const QString &path)
{
    const QByteArray utf8 = path.toUtf8();
    const int rc = sqlite3_open_v2(utf8.constData(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. Its message must be read
        // before the close, and the close must happen here, since a throwing constructor never
        // reaches the destructor.
        DatabaseException error(DatabaseException::Reason::OpenFailed,
                                QStringLiteral("could not open %1: %2")
                                    .arg(path, QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc))),
                                rc);
        sqlite3_close(m_db);
        m_db = nullptr;
        throw error;
    }
    sqlite3_extended_result_codes(m_db, 0);
}

SqliteConnection::~SqliteConnection()
{
    sqlite3_close_v2(m_db);
}

void SqliteConnection::exec(const QString &sql)
{
    SqliteStatement(m_db, sql).exec();
}

int SqliteConnection::userVersion()
{
    SqliteStatement statement(m_db, QStringLiteral("PRAGMA user_version"));
    return statement.next() ? int(statement.integer(0)) : 0;
}

void SqliteConnection::setUserVersion(int version)
{
    // PRAGMA takes no bound parameters; the value is our own integer.
    exec(QStringLiteral("PRAGMA user_version=%1").arg(version));
}

bool SqliteConnection::inTransaction() const
{
    return m_db && !sqlite3_get_autocommit(m_db);
}

DatabaseException SqliteConnection::failure(sqlite3 *db, int resultCode, const QString &what)
{
    const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(resultCode));
    // The low byte is the primary code: 526 (SQLITE_CANTOPEN_ISDIR) & 0xff gives 14,
    // SQLITE_CANTOPEN.
    const int primary = resultCode & 0xff;
    auto reason = DatabaseException::Reason::Other;
    // A missing table has no code of its own, only the general SQLITE_ERROR, so the message text
    // decides.
    if (primary == SQLITE_CANTOPEN)
        reason = DatabaseException::Reason::OpenFailed;
    else if (primary == SQLITE_READONLY)
        reason = DatabaseException::Reason::ReadOnly;
    else if (message.startsWith(QLatin1String("no such table")))
        reason = DatabaseException::Reason::MissingTable;
    return DatabaseException(reason, QStringLiteral("%1: %2").arg(what, message), primary);
}

} // namespace nestova
