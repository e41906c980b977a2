/*
 * Pins MarketEditScreen to one of its modes by passing false as its first argument; everything
 * else is passed through.
 */
#include "app/screens/marketplace/product_edit_screen.h"

namespace nestova {

ProductEditScreen::ProductEditScreen(std::shared_ptr<MarketplaceApi> api, std::optional<MarketItem> item, std::optional<MarketStore> store,
               QWidget *parent)
    : MarketEditScreen(false, std::move(api), std::move(item), std::move(store), parent)
{
    setObjectName(QStringLiteral("productEditScreen"));
}

} // namespace nestova
