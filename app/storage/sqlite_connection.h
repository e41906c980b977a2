#pragma once

#include <QString>

#include "app/utils/failures.h"

struct sqlite3;

namespace nestova {

// An open SQLite connection, closed when destroyed. Used on one worker thread only.
class SqliteConnection {
public:
    // Opens (and creates) the file; fails with DatabaseException (OpenFailed).
    explicit SqliteConnection(const QString &path);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    sqlite3 *handle() const { return m_db; }
    // Runs one statement without parameters (pragmas, DDL, transaction control).
    void exec(const QString &sql);
    int userVersion();
    void setUserVersion(int version);
    bool inTransaction() const;

    // The failure of the last call on `db`, described for the failure texts.
    static DatabaseException failure(sqlite3 *db, int resultCode, const QString &what);

private:
    sqlite3 *m_db = nullptr;
};

} // namespace nestova
