#pragma once

#include <QJsonObject>
#include <QList>

#include "app/services/business/market_item.h"

namespace nestova {

// One page of marketplace items, in the server's order.
struct MarketPage {
    QList<MarketItem> items;
    bool hasMore = false;

    // The reply's "items" (one malformed entry fails the whole page with a TypeException); more
    // pages only when "hasMore" is the JSON value true.
    static MarketPage fromReply(const QJsonObject &reply);

    bool operator==(const MarketPage &other) const = default;
};

} // namespace nestova
