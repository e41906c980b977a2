/*
 * Fits the shared alerts page to the marketplace and writes the one-line summary of an alert's
 * filters. alertKind() gathers the texts, path and categories, and hands the page
 * marketAlertLabel() as a function pointer to call for its summaries.
 */
#include "app/screens/marketplace/market_alerts_screen.h"

#include <QStringList>

#include "app/services/business/accommodation_api.h"
#include "app/services/business/market_vocabulary.h"

namespace nestova {

AlertKind MarketAlertsScreen::alertKind()
{
    AlertKind kind;
    kind.title = kTitle;
    kind.path = QStringLiteral("/marketplace/alerts");
    kind.typeKey = QStringLiteral("category");
    kind.typeLabel = QStringLiteral("Category");
    kind.anyType = QStringLiteral("Any category");
    kind.types = marketCategoryLabels();
    kind.keywordsHint = QStringLiteral("e.g. laptop");
    kind.maxPrice = true;
    kind.confirmAllTitle = QStringLiteral("Create an alert for all new items?");
    kind.label = &marketAlertLabel;
    return kind;
}

// alertKind() runs before the base class is constructed, so it has to stay static and free of the
// object's state.
MarketAlertsScreen::MarketAlertsScreen(std::shared_ptr<AccommodationApi> api, QWidget *parent)
    : AlertsPage(alertKind(), std::move(api), parent)
{
    setObjectName(QStringLiteral("marketAlertsScreen"));
}

QString marketAlertLabel(const QJsonObject &filters, const InstitutionNames &institutionNames)
{
    using namespace alert_labels;
    // Filters that are not set add no part, so no stray separator appears: a price and a category
    // give two parts with one separator between them, and no parts at all give "All new items".
    QStringList parts;
    if (isSet(filters.value(QStringLiteral("institutionId"))))
        parts << campus(filters.value(QStringLiteral("institutionId")), institutionNames);
    if (isSet(filters.value(QStringLiteral("maxPrice"))))
        parts << upTo(filters.value(QStringLiteral("maxPrice")));
    if (isSet(filters.value(QStringLiteral("category"))))
        parts << typeLabel(filters.value(QStringLiteral("category")), marketCategoryLabels());
    const QString search = plainText(filters.value(QStringLiteral("search")));
    if (!search.isEmpty())
        parts << keywords(search);
    return parts.isEmpty() ? QStringLiteral("All new items") : parts.join(kSeparator);
}

} // namespace nestova
