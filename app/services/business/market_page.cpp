/*
 * Turns a marketplace list reply into typed items and a flag for further pages, reading each entry
 * through MarketItem::fromJson.
 */
#include "app/services/business/market_page.h"

#include "app/utils/json_fields.h"
#include "app/utils/json_records.h"

namespace nestova {

MarketPage MarketPage::fromReply(const QJsonObject &reply)
{
    MarketPage page;
    page.items = readObjectList(reply, QStringLiteral("items"), &MarketItem::fromJson);
    page.hasMore = isJsonTrue(reply, QStringLiteral("hasMore"));
    return page;
}

} // namespace nestova
