#include "app/screens/accommodation/stay_alerts_screen.h"

#include "app/services/business/accommodation_api.h"

namespace nestova {

StayAlertsScreen::StayAlertsScreen(std::shared_ptr<AccommodationApi> api, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Accommodation alerts"), QStringLiteral("Your alerts for new stays will appear here."),
                      parent),
      m_api(std::move(api))
{
    setObjectName(QStringLiteral("stayAlertsScreen"));
}

} // namespace nestova
