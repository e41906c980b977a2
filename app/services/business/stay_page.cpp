#include "app/services/business/stay_page.h"

#include "app/utils/json_fields.h"

namespace nestova {

StayPage StayPage::fromReply(const QJsonObject &reply)
{
    StayPage page;
    for (const QJsonObject &listing : requiredObjectList(reply, QStringLiteral("listings")))
        page.listings.append(StayListing::fromJson(listing));
    page.hasMore = isJsonTrue(reply, QStringLiteral("hasMore"));
    return page;
}

} // namespace nestova
