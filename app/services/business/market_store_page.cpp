/*
 * Turns a store list reply into a page: MarketStore::fromJson reads the entries of "stores", and
 * the page keeps the server's flag for further pages.
 */
#include "app/services/business/market_store_page.h"

#include "app/utils/json_fields.h"
#include "app/utils/json_records.h"

namespace nestova {

MarketStorePage MarketStorePage::fromReply(const QJsonObject &reply)
{
    MarketStorePage page;
    page.stores = readObjectList(reply, QStringLiteral("stores"), &MarketStore::fromJson);
    page.hasMore = isJsonTrue(reply, QStringLiteral("hasMore"));
    return page;
}

} // namespace nestova
