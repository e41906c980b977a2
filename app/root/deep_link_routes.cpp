#include "app/root/deep_link_routes.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include "app/config/deployment_settings.h"
#include "app/screens/connect/channel_link_screen.h"
#include "app/screens/connect/group_join_screen.h"
#include "app/screens/marketplace/listing_link_screen.h"
#include "app/utils/campus_links.h"

namespace nestova {

namespace {

// The path's segments, decoded; none for an empty path. A trailing "/" leaves an empty last
// segment, so "/group-invite/<code>/" has three.
QStringList pathSegments(const QString &path)
{
    QString rest = path;
    if (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    if (rest.isEmpty())
        return {};
    QStringList segments = rest.split(QLatin1Char('/'));
    for (QString &segment : segments)
        segment = QUrl::fromPercentEncoding(segment.toUtf8());
    return segments;
}

} // namespace

std::optional<DeepLinkRoute> matchDeepLink(const QString &routeName)
{
    const QUrl url(routeName, QUrl::StrictMode);
    // A name that does not parse has no path, and so opens nothing.
    const QString path = url.isValid() ? url.path(QUrl::FullyEncoded) : QString();
    const QString candidate = publicSiteLink(path);

    // A listing link from its start; the pattern itself says what may follow it (".html" may,
    // another path segment or more of the id may not).
    const QRegularExpressionMatch listing = listingLinks().match(candidate);
    if (listing.hasMatch() && listing.capturedStart() == 0)
        return DeepLinkRoute{DeepLinkRoute::Kind::Listing, listing.captured(1), listing.captured(2)};

    if (const std::optional<QString> channelId = sharedChannelId(candidate))
        return DeepLinkRoute{DeepLinkRoute::Kind::Channel, QString(), *channelId};

    static const QRegularExpression inviteCode(QStringLiteral("^[a-f0-9]{64}$"));
    const QStringList segments = url.isValid() ? pathSegments(path) : QStringList();
    if (segments.size() == 2 && segments[0] == QLatin1String("group-invite") && inviteCode.match(segments[1]).hasMatch())
        return DeepLinkRoute{DeepLinkRoute::Kind::GroupInvite, QString(), segments[1]};
    return std::nullopt;
}

QWidget *buildDeepLinkPage(const DeepLinkRoute &route)
{
    switch (route.kind) {
    case DeepLinkRoute::Kind::Listing:
        return new ListingLinkScreen(route.listingKind, route.id);
    case DeepLinkRoute::Kind::Channel:
        return new ChannelLinkScreen(route.id);
    case DeepLinkRoute::Kind::GroupInvite:
        return new GroupJoinScreen(route.id);
    }
    return nullptr;
}

} // namespace nestova
