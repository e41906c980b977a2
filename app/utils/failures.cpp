/*
 * Builds the technical detail of the client's own failures, each led by its kind name. The base
 * class quotes the first line of the message, and the overrides quote more or replace it with a
 * fixed sentence.
 */
#include "app/utils/failures.h"

namespace nestova {

QString firstLineOf(const QString &text)
{
    return text.section(QLatin1Char('\n'), 0, 0);
}

namespace {

QString databaseDescription(DatabaseException::Reason reason)
{
    switch (reason) {
    case DatabaseException::Reason::OpenFailed:
        return QStringLiteral("could not open the local chat database");
    case DatabaseException::Reason::Closed:
        return QStringLiteral("the local chat database is closed");
    case DatabaseException::Reason::ReadOnly:
        return QStringLiteral("the local chat database is read-only");
    case DatabaseException::Reason::MissingTable:
        return QStringLiteral("a local chat database table is missing");
    case DatabaseException::Reason::Other:
        // Shares the general sentence below, which also ends the function for a value outside the
        // enumeration.
        break;
    }
    return QStringLiteral("the local chat database operation failed");
}

} // namespace

QString NestovaException::details() const
{
    return kindName() + QStringLiteral(": ") + firstLineOf(message());
}

QString StateException::details() const
{
    return kindName() + QStringLiteral(": ") + message();
}

QString FormatException::details() const
{
    return kindName() + QStringLiteral(": invalid locally stored data");
}

QString DatabaseException::details() const
{
    // The message is left out. A read-only failure with result code 8 reads "SqliteException
    // (SQLite 8): the local chat database is read-only".
    QString text = kindName();
    if (m_resultCode)
        text += QStringLiteral(" (SQLite ") + QString::number(*m_resultCode) + QLatin1Char(')');
    return text + QStringLiteral(": ") + databaseDescription(m_reason);
}

} // namespace nestova
