#pragma once

#include <QString>
#include <optional>

namespace nestova {

// The validators of the sign-in, password-reset and registration fields: each answers none when
// the value is valid, else the message shown under the field.
namespace auth_validators {

// "Email or username": anything but blanks.
std::optional<QString> identifier(const QString &value);
// The sign-in password: at least one character besides blanks.
std::optional<QString> signInPassword(const QString &value);
// An e-mail address of at most 320 characters once trimmed, with one "@" and a dot after it.
std::optional<QString> email(const QString &value);
// Exactly six ASCII digits once trimmed.
std::optional<QString> otpCode(const QString &value);
// A new password: 4 to 128 characters as typed (blanks count).
std::optional<QString> newPassword(const QString &value);
// The confirmation: equal to `password`, then the length rule.
std::optional<QString> confirmation(const QString &value, const QString &password);
// 3 to 30 letters, digits, dots or underscores once trimmed, a letter first.
std::optional<QString> username(const QString &value);
// At least `min` characters once trimmed, else `message` (names).
std::optional<QString> atLeast(const QString &value, int min, const QString &message);

} // namespace auth_validators

} // namespace nestova
