/*
 * Builds links to the public site and finds them in text. The configured site address is cleaned
 * up and worked into four regular expressions, which are cached together and rebuilt when that
 * address changes. The accessors hand out copies of these patterns, and the single-link readers
 * trim their input, demand a match over all of it and return its first group.
 */
#include "app/utils/campus_links.h"

#include <mutex>
#include <optional>

#include "app/config/deployment_settings.h"

namespace nestova {

namespace {

const char *const kUuid =
    "([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})";
// Looks at the one character before the link: "(" or a space lets it match, while a letter, "/" or
// "." means it is the tail of a longer token.
const char *const kNotInsideToken = "(?<![A-Za-z0-9_/:@.-])";
// A full stop or comma may follow, so a link ending a sentence still matches. A further "/", "?"
// or letter rejects it, as does a 13th digit in the last UUID block.
const char *const kNotRunningOn = "(?![A-Za-z0-9_/?#=&%\\-])";

struct LinkPatterns {
    QString siteAddress;
    QRegularExpression channel;
    QRegularExpression groupInvite;
    QRegularExpression listing;
    QRegularExpression any;
};

LinkPatterns buildPatterns(const QString &siteAddress)
{
    // Escaping the whole address (not just the dots of the host) matches the same texts and
    // keeps any other special character of a configured address literal.
    const QString site = QLatin1String(kNotInsideToken) + QRegularExpression::escape(siteAddress);
    const QString channel =
        site + QStringLiteral("/channel/") + QLatin1String(kUuid) + QLatin1String(kNotRunningOn);
    const QString groupInvite =
        site + QStringLiteral("/group-invite/([a-f0-9]{64})") + QLatin1String(kNotRunningOn);
    const QString listing = site + QStringLiteral("/listing/(stay|market|store)/") + QLatin1String(kUuid) +
                            QLatin1String(kNotRunningOn);
    // Groups are numbered from left to right across the alternatives, so this order gives token 1,
    // channel id 2, listing kind 3 and listing id 4. CampusMessageLinkGroup depends on it; change
    // both together.
    const QString any =
        QStringLiteral("(?:") + groupInvite + QLatin1Char('|') + channel + QLatin1Char('|') + listing + QLatin1Char(')');

    LinkPatterns patterns{siteAddress, QRegularExpression(channel), QRegularExpression(groupInvite),
                          QRegularExpression(listing), QRegularExpression(any)};
    for (QRegularExpression *p : {&patterns.channel, &patterns.groupInvite, &patterns.listing, &patterns.any})
        p->optimize();
    return patterns;
}

// The patterns of the current site address. Copies of a QRegularExpression share the
// compiled pattern, so handing out copies is cheap.
LinkPatterns currentPatterns()
{
    static std::mutex mutex;
    static std::optional<LinkPatterns> cached;
    const QString siteAddress = publicSiteAddress();
    std::lock_guard lock(mutex);
    // The address is the cache key. The result is returned by value because another thread may
    // replace the cached patterns once the lock is released.
    if (!cached || cached->siteAddress != siteAddress)
        cached = buildPatterns(siteAddress);
    return *cached;
}

} // namespace

QString publicSiteAddress()
{
    QString address = DeploymentSettings::current().siteAddress.trimmed();
    // A loop, so that several trailing slashes all go: "host/app//" becomes "host/app". Paths
    // appended later bring their own leading slash.
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

QString publicSiteLink(const QString &path)
{
    return publicSiteAddress() + path;
}

QRegularExpressionMatch wholeLinkMatch(const QRegularExpression &pattern, const QString &text)
{
    QRegularExpressionMatch match = pattern.match(text);
    // Only the first match is examined. Two links in one text fail, because the first one's length
    // is shorter than the text.
    if (match.hasMatch() && match.capturedStart() == 0 && match.capturedLength() == text.size())
        return match;
    return QRegularExpressionMatch();
}

QRegularExpression channelLinks()
{
    return currentPatterns().channel;
}

QRegularExpression groupInviteLinks()
{
    return currentPatterns().groupInvite;
}

QRegularExpression listingLinks()
{
    return currentPatterns().listing;
}

QString channelLink(const QString &channelId)
{
    return publicSiteAddress() + QStringLiteral("/channel/") + channelId;
}

std::optional<QString> sharedChannelId(const QString &text)
{
    const QRegularExpressionMatch match = wholeLinkMatch(channelLinks(), text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

std::optional<QString> groupInviteToken(const QString &text)
{
    const QRegularExpressionMatch match = wholeLinkMatch(groupInviteLinks(), text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

QRegularExpression campusMessageLinks()
{
    return currentPatterns().any;
}

QString inviteShareCaption(const QString &link, bool isChannel)
{
    return (isChannel ? QStringLiteral("Follow this channel") : QStringLiteral("Join this group")) +
           QStringLiteral(" on Nestova.\n") + link;
}

} // namespace nestova
