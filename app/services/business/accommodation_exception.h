#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

#include "app/utils/failures.h"

namespace nestova {

// Field errors of a form, keyed by field path, in the order the server gave them. Setting a
// path again replaces its text and keeps its place.
class FieldErrors {
public:
    void insert(const QString &path, const QString &text);
    QString value(const QString &path) const;
    bool contains(const QString &path) const;
    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    const QList<QPair<QString, QString>> &entries() const { return m_entries; }
    bool operator==(const FieldErrors &other) const { return m_entries == other.m_entries; }

private:
    QList<QPair<QString, QString>> m_entries;
};

// The failure of a REST call: the sentence shown to the user, the server's (or the client's)
// error code, per-field messages and the HTTP status when the failure came from a reply.
class AccommodationException : public NestovaException {
public:
    explicit AccommodationException(QString message, std::optional<QString> code = std::nullopt,
                                    FieldErrors fieldErrors = {}, std::optional<int> statusCode = std::nullopt)
        : NestovaException(QStringLiteral("AccommodationException"), std::move(message)), m_code(std::move(code)),
          m_fieldErrors(std::move(fieldErrors)), m_statusCode(statusCode)
    {
    }

    const std::optional<QString> &code() const { return m_code; }
    const FieldErrors &fieldErrors() const { return m_fieldErrors; }
    std::optional<int> statusCode() const { return m_statusCode; }

private:
    std::optional<QString> m_code;
    FieldErrors m_fieldErrors;
    std::optional<int> m_statusCode;
};

} // namespace nestova
