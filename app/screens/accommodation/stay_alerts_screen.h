#pragma once

#include <QJsonObject>
#include <memory>

#include "app/screens/shared/alerts_page.h"

namespace nestova {

class AccommodationApi;

// The user's alerts for new places: a campus, a room type and keywords, each optional. Opened
// from the stays screen with its client.
class StayAlertsScreen : public AlertsPage {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Accommodation alerts");

    explicit StayAlertsScreen(std::shared_ptr<AccommodationApi> api, QWidget *parent = nullptr);

    // The page's kind: its texts, path and room types.
    static AlertKind alertKind();
};

// The one-line summary of a stay alert's filters: campus, city, price, room type and keywords
// joined by " · ", or "All new places".
QString stayAlertLabel(const QJsonObject &filters, const InstitutionNames &institutionNames);

} // namespace nestova
