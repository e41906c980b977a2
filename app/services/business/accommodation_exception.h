#pragma once

#include <QString>
#include <optional>

#include "app/utils/failures.h"
#include "app/utils/field_errors.h"

namespace nestova {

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
    // "<message> (<code>, HTTP <status>)", or the message alone when there is neither.
    QString details() const override;

private:
    std::optional<QString> m_code;
    FieldErrors m_fieldErrors;
    std::optional<int> m_statusCode;
};

} // namespace nestova
