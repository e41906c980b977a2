/*
 * Passes its arguments to MarketEditScreen with a leading true and sets its own object name; the
 * editing itself is inherited.
 */
#include "app/screens/marketplace/service_edit_screen.h"

namespace nestova {

ServiceEditScreen::ServiceEditScreen(std::shared_ptr<MarketplaceApi> api, std::optional<MarketItem> item, std::optional<MarketStore> store,
               QWidget *parent)
    : MarketEditScreen(true, std::move(api), std::move(item), std::move(store), parent)
{
    setObjectName(QStringLiteral("serviceEditScreen"));
}

} // namespace nestova
