/*
 * Reads a stays reply by handing its elements to StayListing::fromJson, so the key rules there
 * decide whether a page can be read.
 */
#include "app/services/business/stay_page.h"

#include "app/utils/json_fields.h"
#include "app/utils/json_records.h"

namespace nestova {

StayPage StayPage::fromReply(const QJsonObject &reply)
{
    StayPage page;
    page.listings = readObjectList(reply, QStringLiteral("listings"), &StayListing::fromJson);
    page.hasMore = isJsonTrue(reply, QStringLiteral("hasMore"));
    return page;
}

} // namespace nestova
