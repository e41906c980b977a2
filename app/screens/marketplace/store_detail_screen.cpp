#include "app/screens/marketplace/store_detail_screen.h"

#include "app/services/business/marketplace_api.h"

namespace nestova {

StoreDetailScreen::StoreDetailScreen(std::shared_ptr<MarketplaceApi> api, MarketStore store, bool services, QWidget *parent)
    : PlaceholderPage(store.name, QStringLiteral("The store's page will appear here."), parent), m_api(std::move(api)),
      m_store(std::move(store)), m_services(services)
{
    setObjectName(QStringLiteral("storeDetailScreen"));
}

} // namespace nestova
