#include "app/services/business/market_page.h"

#include "app/utils/json_fields.h"

namespace nestova {

MarketPage MarketPage::fromReply(const QJsonObject &reply)
{
    MarketPage page;
    for (const QJsonObject &item : requiredObjectList(reply, QStringLiteral("items")))
        page.items.append(MarketItem::fromJson(item));
    page.hasMore = isJsonTrue(reply, QStringLiteral("hasMore"));
    return page;
}

} // namespace nestova
