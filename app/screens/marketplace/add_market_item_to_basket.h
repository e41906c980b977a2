#pragma once

#include <QCoroTask>
#include <memory>

#include "app/services/business/market_item.h"

class QWidget;

namespace nestova {

class MarketplaceApi;

// Puts `item` into the signed-in user's basket (POST /marketplace/cart/{id}) and confirms it with
// a 2-second snack bar "Added to basket" whose action "Basket" opens the basket of the item's
// kind. A failure is shown in the app's error dialog while `context` is shown; it never reaches
// the caller. This build shows the plain snack bar.
QCoro::Task<> addMarketItemToBasket(const QWidget *context, std::shared_ptr<MarketplaceApi> api, MarketItem item);

} // namespace nestova
