#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <memory>

#include "app/services/business/market_item.h"

class QWidget;

namespace nestova {

class MarketplaceApi;

// The confirmation's width on a screen `screenWidth` wide: 32 px less below 452 px, else 420 px.
int addedToBasketWidth(int screenWidth);

// What the error dialog says when the basket already holds all `stock` of a product.
QString basketHoldsAllText(qint64 stock);
// How many of the listing `listingId` a basket reply (GET /marketplace/cart) holds.
qint64 basketQuantityOf(const QJsonObject &basket, const QString &listingId);

// Puts `item` into the signed-in user's basket (POST /marketplace/cart/{id}) and confirms it with
// a 2-second snack bar "Added to basket" whose action "Basket" opens the basket of the item's
// kind ("services" items: the service basket). A product whose stock is known is not added
// beyond it (the basket is read first; when it already holds all of them the error dialog says
// so and nothing is sent). A failure is shown in the app's error dialog while
// `context` is shown; it never reaches the caller.
QCoro::Task<> addMarketItemToBasket(const QWidget *context, std::shared_ptr<MarketplaceApi> api, MarketItem item);

} // namespace nestova
