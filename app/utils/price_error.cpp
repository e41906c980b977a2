/*
 * Checks a typed price in two steps: the pattern settles its form, then the converted number
 * settles its range.
 */
#include "app/utils/price_error.h"

#include <QRegularExpression>
#include <cmath>

namespace nestova {

std::optional<QString> priceError(const std::optional<QString> &text, bool optional)
{
    const QString trimmed = text.value_or(QString()).trimmed();
    if (optional && trimmed.isEmpty())
        return std::nullopt;
    // ASCII digits only; no sign, exponent, group separator or bare leading point.
    static const QRegularExpression pattern(QStringLiteral("\\A\\d+(\\.\\d{1,2})?\\z"));
    // "12" and "12.50" match; "12.", ".5" and a blank required field do not.
    if (!pattern.match(trimmed).hasMatch())
        return kInvalidPriceText;
    bool ok = false;
    const double amount = trimmed.toDouble(&ok);
    // The pattern sets no limit on length, so large amounts are stopped here: 1000000 passes,
    // 1000000.01 does not.
    if (!ok || !std::isfinite(amount) || amount < 0 || amount > 1'000'000)
        return kInvalidPriceText;
    return std::nullopt;
}

} // namespace nestova
