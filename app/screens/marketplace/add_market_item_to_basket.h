#pragma once

#include <QCoroTask>
#include <memory>

#include "app/services/business/market_item.h"

class QWidget;

namespace nestova {

class MarketplaceApi;

// The confirmation's width on a screen `screenWidth` wide: 32 px less below 452 px, else 420 px.
int addedToBasketWidth(int screenWidth);

// Puts `item` into the signed-in user's basket (POST /marketplace/cart/{id}) and confirms it with
// a 2-second snack bar "Added to basket" whose action "Basket" opens the basket of the item's
// kind ("services" items: the service basket). A failure is shown in the app's error dialog while
// `context` is shown; it never reaches the caller.
QCoro::Task<> addMarketItemToBasket(const QWidget *context, std::shared_ptr<MarketplaceApi> api, MarketItem item);

} // namespace nestova
