#pragma once

#include <QJsonObject>
#include <memory>

#include "app/screens/shared/alerts_page.h"

namespace nestova {

class AccommodationApi;

// The user's alerts for new listings: a campus, a category, keywords and a maximum price, each
// optional. Opened from the marketplace screen's menu with the marketplace's client.
class MarketAlertsScreen : public AlertsPage {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Marketplace alerts");

    explicit MarketAlertsScreen(std::shared_ptr<AccommodationApi> api, QWidget *parent = nullptr);

    // The page's kind: its texts, path and categories.
    static AlertKind alertKind();
};

// The one-line summary of a market alert's filters: campus, price, category and keywords joined
// by " · ", or "All new items".
QString marketAlertLabel(const QJsonObject &filters, const InstitutionNames &institutionNames);

} // namespace nestova
