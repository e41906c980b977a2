/*
 * Carries one SQL statement from text to result: the constructor prepares it, the bind calls fill
 * the placeholders in order, next() steps through the rows, and the column readers take values
 * from the current row. Failed prepare, bind and step calls become a DatabaseException through
 * SqliteConnection::failure. Bind before the first next(), because SQLite refuses to bind on a
 * statement that is mid-run, and read columns only after next() returned true.
 */
#include "app/storage/sqlite_statement.h"

#include <sqlite3.h>

#include "app/storage/sqlite_connection.h"

namespace nestova {

SqliteStatement::SqliteStatement(sqlite3 *db, const QString &sql) : m_db(db)
{
    if (!db)
        throw DatabaseException(DatabaseException::Reason::Closed, QStringLiteral("the database is closed"));
    const QByteArray utf8 = sql.toUtf8();
    // Only the first statement in the text is compiled; with a null tail pointer, whatever follows
    // it is not reported.
    const int rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        throw SqliteConnection::failure(db, rc, QStringLiteral("prepare"));
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_stmt);
}

SqliteStatement &SqliteStatement::bind(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the text at once, which is needed because utf8 is gone
    // when this method returns.
    const int rc = sqlite3_bind_text(m_stmt, m_nextParameter++, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        throw SqliteConnection::failure(m_db, rc, QStringLiteral("bind"));
    return *this;
}

SqliteStatement &SqliteStatement::bind(const QByteArray &bytes)
{
    // A zero-length blob must stay a blob, not NULL (the columns are NOT NULL).
    static const char empty = 0;
    const char *data = bytes.isEmpty() ? &empty : bytes.constData();
    const int rc = sqlite3_bind_blob(m_stmt, m_nextParameter++, data, int(bytes.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        throw SqliteConnection::failure(m_db, rc, QStringLiteral("bind"));
    return *this;
}

SqliteStatement &SqliteStatement::bindUnowned(QByteArrayView bytes)
{
    // SQLITE_STATIC below means SQLite keeps the pointer instead of copying, so the byte standing
    // in for an empty view must outlive this call. A null pointer would bind NULL.
    static const char empty = 0;
    const char *data = bytes.isEmpty() ? &empty : bytes.data();
    const int rc = sqlite3_bind_blob64(m_stmt, m_nextParameter++, data, sqlite3_uint64(bytes.size()), SQLITE_STATIC);
    if (rc != SQLITE_OK)
        throw SqliteConnection::failure(m_db, rc, QStringLiteral("bind"));
    return *this;
}

SqliteStatement &SqliteStatement::bind(qint64 number)
{
    const int rc = sqlite3_bind_int64(m_stmt, m_nextParameter++, number);
    if (rc != SQLITE_OK)
        throw SqliteConnection::failure(m_db, rc, QStringLiteral("bind"));
    return *this;
}

bool SqliteStatement::next()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw SqliteConnection::failure(m_db, rc, QStringLiteral("step"));
}

void SqliteStatement::exec()
{
    while (next()) {
    }
}

int SqliteStatement::columnIndex(const char *name) const
{
    const int count = sqlite3_column_count(m_stmt);
    for (int i = 0; i < count; ++i) {
        // Names match without regard to ASCII case, and the first of several equal names wins.
        if (qstricmp(sqlite3_column_name(m_stmt, i), name) == 0)
            return i;
    }
    throw DatabaseException(DatabaseException::Reason::Other, QStringLiteral("no column %1").arg(QLatin1String(name)));
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

QString SqliteStatement::text(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    // The length is asked for after the text call, since that call may convert the value and
    // change its byte count.
    return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
}

QByteArray SqliteStatement::bytes(int column) const
{
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    return QByteArray(data, sqlite3_column_bytes(m_stmt, column));
}

QByteArrayView SqliteStatement::bytesView(int column) const
{
    const auto *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    return QByteArrayView(data, sqlite3_column_bytes(m_stmt, column));
}

qint64 SqliteStatement::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

} // namespace nestova
