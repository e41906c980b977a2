#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace nestova {

// One prepared statement. Values are always bound, never spliced into the SQL text.
// Lives on the database's worker thread only.
class SqliteStatement {
public:
    SqliteStatement(sqlite3 *db, const QString &sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    // Binds in order, starting at the first placeholder; returns *this to chain.
    SqliteStatement &bind(const QString &text);
    SqliteStatement &bind(const QByteArray &bytes);
    SqliteStatement &bind(qint64 number);
    // Binds bytes without copying them: they must stay unchanged until the statement is gone.
    SqliteStatement &bindUnowned(QByteArrayView bytes);

    // Steps once: true while a row is available.
    bool next();
    // Runs a statement that returns no rows.
    void exec();

    int columnIndex(const char *name) const;
    bool isNull(int column) const;
    QString text(int column) const;
    QByteArray bytes(int column) const;
    // The column's bytes without a copy, valid until the next step or the statement's end.
    QByteArrayView bytesView(int column) const;
    qint64 integer(int column) const;

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    int m_nextParameter = 1;
};

} // namespace nestova
