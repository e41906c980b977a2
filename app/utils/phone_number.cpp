/*
 * Checks a phone text for emptiness, then shape, then number of digits, and returns the message of
 * the first check that fails.
 */
#include "app/utils/phone_number.h"

#include <QRegularExpression>
#include <algorithm>

namespace nestova {

std::optional<QString> validatePhoneNumber(const std::optional<QString> &text)
{
    static const QRegularExpression shape(QStringLiteral("\\A\\+?[0-9][0-9 ().-]*\\z"));
    const QString trimmed = text ? text->trimmed() : QString();
    if (trimmed.isEmpty())
        return QStringLiteral("Phone number is required");
    const QString invalid = QStringLiteral("Enter a valid phone number");
    if (trimmed.size() > 32 || !shape.match(trimmed).hasMatch())
        return invalid;
    const auto digits = std::count_if(trimmed.cbegin(), trimmed.cend(),
                                      [](QChar c) { return c >= u'0' && c <= u'9'; });
    // Separators do not count: "+1 555-0100" has 8 digits and passes, "12-34-56" has 6 and fails.
    if (digits < 7 || digits > 15)
        return invalid;
    return std::nullopt;
}

} // namespace nestova
