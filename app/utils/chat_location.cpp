/*
 * Writes a map point into a chat message and reads it back. Writing checks the coordinates, then
 * puts a fixed header before a map search link; reading accepts only that header followed by a
 * link of the same scheme, host and path, and runs its coordinates through the same range check.
 * The host comes from the deployment settings at each call, so a message made for another host is
 * not recognized.
 */
#include "app/utils/chat_location.h"

#include <QLocale>
#include <QUrlQuery>
#include <cmath>

#include "app/config/deployment_settings.h"
#include "app/utils/failures.h"

namespace nestova {

namespace {

QString sharedLocationHeader()
{
    return QStringLiteral("Shared location\n");
}

QString webMapHost()
{
    return DeploymentSettings::current().webMapHost;
}

// The coordinates as one query value; the comma is percent-encoded, "-" and "." are not.
QUrl webMapLink(const QString &path, const QString &key, const LatLng &point)
{
    // Fixed notation keeps exponents out of the link: 6.5 and 0.00001 become "6.500000" and
    // "0.000010".
    const QString value =
        QString::number(point.latitude, 'f', 6) + QLatin1Char(',') + QString::number(point.longitude, 'f', 6);
    // The bytes are assembled already encoded, so the comma stays "%2C" in the link. toAce turns
    // an international host name into its ASCII form.
    const QByteArray encoded = "https://" + QUrl::toAce(webMapHost()) + path.toLatin1() + "?api=1&" +
                               key.toLatin1() + '=' + QUrl::toPercentEncoding(value);
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

std::optional<double> coordinate(const QString &text, bool isLatitude)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || std::fabs(value) > (isLatitude ? 90.0 : 180.0))
        return std::nullopt;
    return value;
}

// The decoded value of a query key that occurs exactly once; empty when absent, none when
// repeated (a repeated key leaves the meaning open).
std::optional<QString> singleQueryValue(const QUrlQuery &query, const QString &key)
{
    const QStringList values = query.allQueryItemValues(key, QUrl::FullyDecoded);
    if (values.size() > 1)
        return std::nullopt;
    return values.isEmpty() ? QString() : values.first();
}

} // namespace

std::optional<QString> coordinateError(const QString &text, bool isLatitude)
{
    if (coordinate(text, isLatitude))
        return std::nullopt;
    return QStringLiteral("Capture a valid property location.");
}

QString chatLocationMessage(const LatLng &point)
{
    // The shortest exact form is checked, not the six-decimal one of the link: 90.0000001 would
    // round to 90.000000 and pass, but is refused here.
    const QString latitude = QString::number(point.latitude, 'g', QLocale::FloatingPointShortest);
    const QString longitude = QString::number(point.longitude, 'g', QLocale::FloatingPointShortest);
    if (coordinateError(latitude, true) || coordinateError(longitude, false))
        throw FormatException(QStringLiteral("Choose a valid location."));
    return sharedLocationHeader() + googleMapsPropertyUri(point).toString(QUrl::FullyEncoded);
}

std::optional<LatLng> sharedChatLocation(const QString &body)
{
    if (!body.startsWith(sharedLocationHeader()))
        return std::nullopt;
    const QUrl link(body.mid(sharedLocationHeader().size()), QUrl::StrictMode);
    if (!link.isValid() || link.scheme() != QLatin1String("https") ||
        link.host().compare(webMapHost(), Qt::CaseInsensitive) != 0 ||
        link.path() != QLatin1String("/maps/search/"))
        return std::nullopt;

    const QUrlQuery query(link);
    const auto api = singleQueryValue(query, QStringLiteral("api"));
    const auto value = singleQueryValue(query, QStringLiteral("query"));
    // An absent key arrives as empty text, not as none. For "api" it fails the comparison with
    // "1"; an absent "query" splits into one part below and is refused there.
    if (!api || *api != QLatin1String("1") || !value)
        return std::nullopt;
    const QStringList parts = value->split(QLatin1Char(','));
    if (parts.size() != 2)
        return std::nullopt;
    const auto latitude = coordinate(parts[0], true);
    const auto longitude = coordinate(parts[1], false);
    if (!latitude || !longitude)
        return std::nullopt;
    // These are the link's rounded values: a point sent with latitude 6.5243791 comes back as
    // 6.524379.
    return LatLng{*latitude, *longitude};
}

QUrl googleMapsPropertyUri(const LatLng &point)
{
    return webMapLink(QStringLiteral("/maps/search/"), QStringLiteral("query"), point);
}

QUrl googleMapsDirectionsUri(const LatLng &point)
{
    return webMapLink(QStringLiteral("/maps/dir/"), QStringLiteral("destination"), point);
}

} // namespace nestova
