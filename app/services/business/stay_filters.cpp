/*
 * Turns the filters into query pairs, one test per filter, so a filter that is not set leaves no
 * trace in the request.
 */
#include "app/services/business/stay_filters.h"

#include "app/utils/number_text.h"

namespace nestova {

QList<QPair<QString, QString>> StayFilters::query() const
{
    QList<QPair<QString, QString>> pairs;
    if (!search.isEmpty())
        pairs.append({QStringLiteral("search"), search});
    if (!city.isEmpty())
        pairs.append({QStringLiteral("city"), city});
    if (institutionId)
        pairs.append({QStringLiteral("institutionId"), *institutionId});
    // Presence decides here, not the value: a limit of 0 is still sent.
    if (maxPrice)
        pairs.append({QStringLiteral("maxPrice"), decimalText(*maxPrice)});
    if (!currency.isEmpty())
        pairs.append({QStringLiteral("currency"), currency});
    if (propertyType)
        pairs.append({QStringLiteral("propertyType"), *propertyType});
    return pairs;
}

} // namespace nestova
