#include "app/screens/chat/share_listing_to_dm.h"

#include "engine/log_categories.h"

namespace nestova {

QCoro::Task<> shareListingToDM(const QWidget *, std::shared_ptr<SocialApi>, QString kind, QString listingId)
{
    qCInfo(lcUi, "Sharing %s %s to a conversation is not offered in this build", qPrintable(kind), qPrintable(listingId));
    co_return;
}

} // namespace nestova
