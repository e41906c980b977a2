#include "app/services/business/market_store_page.h"

#include "app/utils/json_fields.h"

namespace nestova {

MarketStorePage MarketStorePage::fromReply(const QJsonObject &reply)
{
    MarketStorePage page;
    for (const QJsonObject &store : requiredObjectList(reply, QStringLiteral("stores")))
        page.stores.append(MarketStore::fromJson(store));
    page.hasMore = isJsonTrue(reply, QStringLiteral("hasMore"));
    return page;
}

} // namespace nestova
