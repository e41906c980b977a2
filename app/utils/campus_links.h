#pragma once

#include <QRegularExpression>
#include <QString>
#include <optional>

namespace nestova {

// Links to the public site (the deployment's site address) that chat texts may carry. Each
// pattern matches anywhere in a text, case-sensitively, but not inside a longer token and not
// when the id runs on into a path, query or fragment. The patterns are built once per site
// address.

// Group 1: the channel id (an 8-4-4-4-12 UUID, either case).
QRegularExpression channelLinks();
// Group 1: the invite token (64 lower-case hexadecimal digits).
QRegularExpression groupInviteLinks();
// Public listing links: group 1 the kind (stay, market or store), group 2 the UUID.
QRegularExpression listingLinks();
// Any of the three, with the groups below.
QRegularExpression campusMessageLinks();

enum CampusMessageLinkGroup {
    kInviteTokenGroup = 1,
    kChannelIdGroup = 2,
    kListingKindGroup = 3,
    kListingIdGroup = 4,
};

// The public site's address as links are written on it: the configured address, trimmed, without
// a trailing "/". Scheme, port and path prefix stay as configured.
QString publicSiteAddress();
// A link on the public site: the address above followed by `path` (which starts with "/").
QString publicSiteLink(const QString &path);

// The match of `pattern` when it covers the whole of `text` (nothing before or after it);
// no match otherwise. Callers trim what a user may have typed or pasted around a link.
QRegularExpressionMatch wholeLinkMatch(const QRegularExpression &pattern, const QString &text);

// The public link of a channel: the site address, "/channel/" and the id as given (neither
// checked nor encoded).
QString channelLink(const QString &channelId);

// The channel id (a UUID of either case) when the trimmed `text` is exactly the site address
// followed by "/channel/" and the id, nothing else.
std::optional<QString> sharedChannelId(const QString &text);

// The invite token (64 lower-case hexadecimal digits) when the trimmed `text` is exactly the
// site address followed by "/group-invite/" and the token, nothing else.
std::optional<QString> groupInviteToken(const QString &text);

// "Follow this channel on Nestova.\n<link>" or "Join this group on Nestova.\n<link>".
QString inviteShareCaption(const QString &link, bool isChannel);

} // namespace nestova
