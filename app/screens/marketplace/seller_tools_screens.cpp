/*
 * Builds two placeholder pages, one for a seller's listings and one for service hours, passing a
 * title and a message to PlaceholderPage. The constructors store the api and set an object name,
 * and send no request.
 */
#include "app/screens/marketplace/seller_tools_screens.h"

#include "app/services/business/accommodation_api.h"
#include "app/services/business/marketplace_api.h"

namespace nestova {

// `services` picks the title and is also kept in m_services.
SellerListingsScreen::SellerListingsScreen(std::shared_ptr<MarketplaceApi> api, bool services, QWidget *parent)
    : PlaceholderPage(services ? QStringLiteral("My services") : QStringLiteral("My products"),
                      QStringLiteral("Your listings will appear here."), parent),
      m_api(std::move(api)), m_services(services)
{
    setObjectName(QStringLiteral("sellerListingsScreen"));
}

ServiceAvailabilityScreen::ServiceAvailabilityScreen(std::shared_ptr<AccommodationApi> api, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Service availability"), QStringLiteral("Your service hours will appear here."), parent),
      m_api(std::move(api))
{
    setObjectName(QStringLiteral("serviceAvailabilityScreen"));
}

} // namespace nestova
