/*
 * Checks the text typed into account forms: a null result means the value is acceptable, anything
 * else is the message to show. The functions keep no state besides patterns compiled once on first
 * use. Several judge a trimmed copy without handing it back, so code that goes on to use the value
 * has to trim it itself, while newPassword and confirmation judge the text exactly as typed.
 */
#include "app/screens/auth/auth_validators.h"

#include <QRegularExpression>

namespace nestova::auth_validators {

std::optional<QString> identifier(const QString &value)
{
    if (value.trimmed().isEmpty())
        return QStringLiteral("Enter your email or username");
    return std::nullopt;
}

std::optional<QString> signInPassword(const QString &value)
{
    if (value.trimmed().isEmpty())
        return QStringLiteral("Enter your password");
    return std::nullopt;
}

std::optional<QString> email(const QString &value)
{
    // Any blank counts as \s, not only the ASCII ones: a no-break or ideographic space inside
    // an address makes it invalid.
    static const QRegularExpression shape(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    const QString text = value.trimmed();
    if (text.size() > 320 || !shape.match(text).hasMatch())
        return QStringLiteral("Enter a valid email address");
    return std::nullopt;
}

std::optional<QString> otpCode(const QString &value)
{
    // ASCII digits only: \d would also take the digits of other scripts.
    static const QRegularExpression shape(QStringLiteral("^[0-9]{6}$"));
    // Trimming first also removes a trailing newline, which "$" alone would let through.
    if (!shape.match(value.trimmed()).hasMatch())
        return QStringLiteral("Enter the 6 digit code");
    return std::nullopt;
}

std::optional<QString> newPassword(const QString &value)
{
    // size() counts UTF-16 units, so an emoji outside the basic plane counts as two.
    if (value.size() < 4)
        return QStringLiteral("Password must be at least 4 characters");
    if (value.size() > 128)
        return QStringLiteral("Password must be at most 128 characters");
    return std::nullopt;
}

std::optional<QString> confirmation(const QString &value, const QString &password)
{
    // The mismatch is reported first; "abc" typed twice gets the length message instead.
    if (value != password)
        return QStringLiteral("Passwords do not match.");
    return newPassword(value);
}

std::optional<QString> username(const QString &value)
{
    // One letter plus 2 to 29 further characters gives the 3 to 30 of the message.
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z][A-Za-z0-9._]{2,29}$"));
    if (!shape.match(value.trimmed()).hasMatch())
        return QStringLiteral("Use 3–30 letters, numbers, dots or underscores; start with a letter");
    return std::nullopt;
}

std::optional<QString> atLeast(const QString &value, int min, const QString &message)
{
    if (value.trimmed().size() < min)
        return message;
    return std::nullopt;
}

} // namespace nestova::auth_validators
