#pragma once

#include <QString>
#include <optional>

namespace nestova {

// The validator of phone fields: none when valid, else "Phone number is required" or
// "Enter a valid phone number". A missing text counts as empty.
std::optional<QString> validatePhoneNumber(const std::optional<QString> &text);

} // namespace nestova
