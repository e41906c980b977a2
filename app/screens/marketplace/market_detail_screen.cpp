#include "app/screens/marketplace/market_detail_screen.h"

#include "app/services/business/marketplace_api.h"

namespace nestova {

MarketDetailScreen::MarketDetailScreen(std::shared_ptr<MarketplaceApi> api, MarketItem item, QWidget *parent)
    : PlaceholderPage(item.title, QStringLiteral("The details of this listing will appear here."), parent), m_api(std::move(api)),
      m_item(std::move(item))
{
    setObjectName(QStringLiteral("marketDetailScreen"));
}

} // namespace nestova
