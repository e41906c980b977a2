#include "app/screens/marketplace/seller_listings_screen.h"

#include "app/services/business/marketplace_api.h"

namespace nestova {

SellerListingsScreen::SellerListingsScreen(std::shared_ptr<MarketplaceApi> api, bool services, QWidget *parent)
    : PlaceholderPage(services ? QStringLiteral("My services") : QStringLiteral("My products"),
                      QStringLiteral("Your listings will appear here."), parent),
      m_api(std::move(api)), m_services(services)
{
    setObjectName(QStringLiteral("sellerListingsScreen"));
}

} // namespace nestova
