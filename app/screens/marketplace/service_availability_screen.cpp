#include "app/screens/marketplace/service_availability_screen.h"

#include "app/services/business/accommodation_api.h"

namespace nestova {

ServiceAvailabilityScreen::ServiceAvailabilityScreen(std::shared_ptr<AccommodationApi> api, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Service availability"), QStringLiteral("Your service hours will appear here."), parent),
      m_api(std::move(api))
{
    setObjectName(QStringLiteral("serviceAvailabilityScreen"));
}

} // namespace nestova
