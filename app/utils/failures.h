#pragma once

#include <QString>
#include <optional>
#include <stdexcept>

namespace nestova {

// The first line of a failure's message: one-line details never carry the rest.
QString firstLineOf(const QString &text);

// Base of the client's own failures: a fixed kind name (shown first in one-line failure
// details) and a message.
class NestovaException : public std::runtime_error {
public:
    NestovaException(QString kindName, QString message)
        : std::runtime_error(message.toStdString()), m_kindName(std::move(kindName)), m_message(std::move(message))
    {
    }

    const QString &kindName() const { return m_kindName; }
    const QString &message() const { return m_message; }
    // The one-line technical detail of this failure: "<kind>: <first line of the message>"
    // unless a kind says more (or less) about itself.
    virtual QString details() const;

private:
    QString m_kindName;
    QString m_message;
};

// An operation called in a state that does not allow it.
class StateException : public NestovaException {
public:
    explicit StateException(QString message) : NestovaException(QStringLiteral("StateError"), std::move(message)) {}
    QString details() const override;
};

// Text that does not parse: JSON, numbers, dates, archive data, stored records.
class FormatException : public NestovaException {
public:
    explicit FormatException(QString message) : NestovaException(QStringLiteral("FormatException"), std::move(message)) {}
    // Stored data is not quoted: it may hold a message body.
    QString details() const override;
};

// An argument of the wrong shape, such as an id that is not a UUID.
class ArgumentException : public NestovaException {
public:
    explicit ArgumentException(QString message) : NestovaException(QStringLiteral("ArgumentError"), std::move(message)) {}
};

// A reply that lacks a field an operation returns, or holds it with another type.
class TypeException : public NestovaException {
public:
    explicit TypeException(QString message) : NestovaException(QStringLiteral("TypeError"), std::move(message)) {}
};

// A SQLite failure of the local stores.
class DatabaseException : public NestovaException {
public:
    enum class Reason { OpenFailed, Closed, ReadOnly, MissingTable, Other };

    DatabaseException(Reason reason, QString message, std::optional<int> resultCode = std::nullopt)
        : NestovaException(QStringLiteral("SqliteException"), std::move(message)), m_reason(reason),
          m_resultCode(resultCode)
    {
    }

    Reason reason() const { return m_reason; }
    std::optional<int> resultCode() const { return m_resultCode; }
    QString details() const override;

private:
    Reason m_reason;
    std::optional<int> m_resultCode;
};

} // namespace nestova
