#pragma once

#include <QJsonObject>
#include <QList>

#include "app/services/business/market_store.h"

namespace nestova {

// One page of stores, in the server's order.
struct MarketStorePage {
    QList<MarketStore> stores;
    bool hasMore = false;

    // The reply's "stores" (one malformed entry fails the whole page with a TypeException); more
    // pages only when "hasMore" is the JSON value true.
    static MarketStorePage fromReply(const QJsonObject &reply);

    bool operator==(const MarketStorePage &other) const = default;
};

} // namespace nestova
