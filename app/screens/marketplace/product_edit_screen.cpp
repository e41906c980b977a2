#include "app/screens/marketplace/product_edit_screen.h"

#include "app/services/business/marketplace_api.h"

namespace nestova {

ProductEditScreen::ProductEditScreen(std::shared_ptr<MarketplaceApi> api, std::optional<MarketItem> item, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Sell an item"), QStringLiteral("The product editor will appear here."), parent),
      m_api(std::move(api)), m_item(std::move(item))
{
    setObjectName(QStringLiteral("productEditScreen"));
}

} // namespace nestova
