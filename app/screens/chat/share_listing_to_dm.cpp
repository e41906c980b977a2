/*
 * Opens the reel share sheet with the listing's marker as its link and with the channel and group
 * tabs switched off; the task completes when the sheet's own task does.
 */
#include "app/screens/chat/share_listing_to_dm.h"

#include "app/screens/forum/reel_share_sheet.h"
#include "app/utils/listing_marker.h"

namespace nestova {

QCoro::Task<> shareListingToDM(const QWidget *context, std::shared_ptr<SocialApi> api, QString kind, QString listingId)
{
    ReelShareSheetOptions options;
    options.link = listingMessage(kind, listingId);
    options.title = QStringLiteral("Share listing");
    options.successMessage = QStringLiteral("Listing queued for sharing.");
    options.channelsTab = false;
    options.groupsTab = false;
    co_await ReelShareSheet::open(context, std::move(api), QString(), std::move(options));
}

} // namespace nestova
