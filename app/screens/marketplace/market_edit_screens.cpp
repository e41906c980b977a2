/*
 * Defines two marketplace pages, one for selling an item and one for offering a service, that show
 * a title and a placeholder line; each moves the shared API pointer into its own member, so the
 * page co-owns the API.
 */
#include "app/screens/marketplace/market_edit_screens.h"

#include "app/services/business/marketplace_api.h"

namespace nestova {

ProductEditScreen::ProductEditScreen(std::shared_ptr<MarketplaceApi> api, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Sell an item"), QStringLiteral("The product editor will appear here."), parent),
      m_api(std::move(api))
{
    setObjectName(QStringLiteral("productEditScreen"));
}

ServiceEditScreen::ServiceEditScreen(std::shared_ptr<MarketplaceApi> api, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Offer a service"), QStringLiteral("The service editor will appear here."), parent),
      m_api(std::move(api))
{
    setObjectName(QStringLiteral("serviceEditScreen"));
}

} // namespace nestova
