#pragma once

#include <QJsonObject>
#include <QList>

#include "app/services/business/stay_listing.h"

namespace nestova {

// One page of stays, in the server's order.
struct StayPage {
    QList<StayListing> listings;
    bool hasMore = false;

    // The reply's "listings" (every element must read as a StayListing, else the whole page
    // fails with a TypeException); more pages only when "hasMore" is the JSON value true.
    static StayPage fromReply(const QJsonObject &reply);

    bool operator==(const StayPage &other) const = default;
};

} // namespace nestova
