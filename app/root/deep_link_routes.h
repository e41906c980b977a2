#pragma once

#include <QString>
#include <QWidget>
#include <optional>

namespace nestova {

// A public link that the app opens as a page of its own.
struct DeepLinkRoute {
    enum class Kind { Listing, Channel, GroupInvite };
    Kind kind;
    QString listingKind; // "stay", "market" or "store", for listings
    QString id;          // the listing's or channel's UUID as written, or the invite token

    bool operator==(const DeepLinkRoute &) const = default;
};

// What a route name other than "/" and "/login" opens. Only the path of the name counts
// (scheme, host, query and fragment are ignored): a listing link, a channel link or a group
// invite of the site; nothing for every other name.
std::optional<DeepLinkRoute> matchDeepLink(const QString &routeName);

// The page of a matched link.
QWidget *buildDeepLinkPage(const DeepLinkRoute &route);

} // namespace nestova
