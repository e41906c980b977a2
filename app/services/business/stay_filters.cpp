#include "app/services/business/stay_filters.h"

#include <QLocale>
#include <cmath>

namespace nestova {

namespace {

// A price as the server reads it: the shortest decimal text that reads back to the same
// number, with ".0" after a whole number (250 is "250.0").
QString priceText(double price)
{
    // Fixed notation, never an exponent, so that the server reads it as a plain decimal.
    QString text = QString::number(price, 'f', QLocale::FloatingPointShortest);
    if (std::isfinite(price) && std::trunc(price) == price)
        text += QStringLiteral(".0");
    return text;
}

} // namespace

QList<QPair<QString, QString>> StayFilters::query() const
{
    QList<QPair<QString, QString>> pairs;
    if (!search.isEmpty())
        pairs.append({QStringLiteral("search"), search});
    if (!city.isEmpty())
        pairs.append({QStringLiteral("city"), city});
    if (institutionId)
        pairs.append({QStringLiteral("institutionId"), *institutionId});
    if (maxPrice)
        pairs.append({QStringLiteral("maxPrice"), priceText(*maxPrice)});
    if (!currency.isEmpty())
        pairs.append({QStringLiteral("currency"), currency});
    if (propertyType)
        pairs.append({QStringLiteral("propertyType"), *propertyType});
    return pairs;
}

} // namespace nestova
