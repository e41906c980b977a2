#pragma once

#include <QString>
#include <optional>

namespace nestova {

inline const QString kInvalidPriceText = QStringLiteral("Enter a valid USD amount");

// The check of a USD amount typed into a price field: plain digits with at most two decimals,
// from 0 to 1,000,000, blanks around it ignored. None when the text is acceptable, else
// "Enter a valid USD amount". With `optional`, a missing or blank text is acceptable.
std::optional<QString> priceError(const std::optional<QString> &text, bool optional = false);

} // namespace nestova
