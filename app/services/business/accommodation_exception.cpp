/*
 * Joins message, code and status into one line: "Offline" with only a status of 503 reads "Offline
 * (HTTP 503)", and field errors stay out.
 */
#include "app/services/business/accommodation_exception.h"

#include <QStringList>

namespace nestova {

QString AccommodationException::details() const
{
    QStringList parts;
    if (m_code)
        parts << *m_code;
    if (m_statusCode)
        parts << QStringLiteral("HTTP ") + QString::number(*m_statusCode);
    if (parts.isEmpty())
        return message();
    return message() + QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

} // namespace nestova
