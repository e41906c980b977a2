/*
 * Sets up the shared alerts page for accommodation and words the summary of one alert. alertKind
 * fills in the texts, path and room types and names stayAlertLabel as the function that does the
 * wording; the constructor hands all this to the base page, which gets no other behaviour here.
 */
#include "app/screens/accommodation/stay_alerts_screen.h"

#include <QStringList>

#include "app/services/business/accommodation_api.h"
#include "app/services/business/stay_listing.h"

namespace nestova {

AlertKind StayAlertsScreen::alertKind()
{
    AlertKind kind;
    kind.title = kTitle;
    kind.path = QStringLiteral("/accommodation/alerts");
    kind.typeKey = QStringLiteral("propertyType");
    kind.typeLabel = QStringLiteral("Room type");
    kind.anyType = QStringLiteral("Any room type");
    kind.types = selectablePropertyTypes();
    kind.keywordsHint = QStringLiteral("e.g. furnished");
    // This switches the kind's maximum price off, yet stayAlertLabel still words a price when the
    // filters carry one.
    kind.maxPrice = false;
    kind.confirmAllTitle = QStringLiteral("Create an alert for all new places?");
    kind.label = &stayAlertLabel;
    return kind;
}

StayAlertsScreen::StayAlertsScreen(std::shared_ptr<AccommodationApi> api, QWidget *parent)
    : AlertsPage(alertKind(), std::move(api), parent)
{
    setObjectName(QStringLiteral("stayAlertsScreen"));
}

// Parts are appended in a fixed order and unset filters are skipped, so no stray separators
// appear. A city and a search alone give two parts, the city first; no filters at all give the
// fallback text.
QString stayAlertLabel(const QJsonObject &filters, const InstitutionNames &institutionNames)
{
    using namespace alert_labels;
    QStringList parts;
    if (isSet(filters.value(QStringLiteral("institutionId"))))
        parts << campus(filters.value(QStringLiteral("institutionId")), institutionNames);
    const QString city = plainText(filters.value(QStringLiteral("city")));
    if (!city.isEmpty())
        parts << city;
    if (isSet(filters.value(QStringLiteral("maxPrice"))))
        parts << upTo(filters.value(QStringLiteral("maxPrice")));
    if (isSet(filters.value(QStringLiteral("propertyType"))))
        parts << typeLabel(filters.value(QStringLiteral("propertyType")), selectablePropertyTypes());
    const QString search = plainText(filters.value(QStringLiteral("search")));
    if (!search.isEmpty())
        parts << keywords(search);
    return parts.isEmpty() ? QStringLiteral("All new places") : parts.join(kSeparator);
}

} // namespace nestova
