#include "app/utils/number_text.h"

#include <QLocale>
#include <cmath>

namespace nestova {

QString decimalText(double number)
{
    // Fixed notation, never an exponent, so that the server reads it as a plain decimal.
    QString text = QString::number(number, 'f', QLocale::FloatingPointShortest);
    if (std::isfinite(number) && std::trunc(number) == number)
        text += QStringLiteral(".0");
    return text;
}

QString twoDecimalText(double amount)
{
    // QString::number ignores the locale: no group separators, a point for the decimals.
    return QString::number(amount, 'f', 2);
}

QString countedText(qint64 count, const QString &singular, const QString &plural)
{
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? singular : plural);
}

} // namespace nestova
