#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace nestova {

// The filters of a stays list. A value: the list screens replace it as a whole.
struct StayFilters {
    QString search;
    QString city;
    QString currency;
    std::optional<QString> institutionId;
    std::optional<QString> propertyType;
    std::optional<double> maxPrice;

    // The query pairs of the filters that are set, in the order the server documents:
    // search, city, institutionId, maxPrice, currency, propertyType. (The pairs are the
    // pipeline's QueryParams.)
    QList<QPair<QString, QString>> query() const;

    bool operator==(const StayFilters &other) const = default;
};

} // namespace nestova
