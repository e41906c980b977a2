#include "app/screens/marketplace/service_edit_screen.h"

#include "app/services/business/marketplace_api.h"

namespace nestova {

ServiceEditScreen::ServiceEditScreen(std::shared_ptr<MarketplaceApi> api, std::optional<MarketItem> item, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Offer a service"), QStringLiteral("The service editor will appear here."), parent),
      m_api(std::move(api)), m_item(std::move(item))
{
    setObjectName(QStringLiteral("serviceEditScreen"));
}

} // namespace nestova
