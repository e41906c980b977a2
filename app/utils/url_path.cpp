#include "app/utils/url_path.h"

#include <QByteArray>
#include <QHostAddress>
#include <QUrl>

#include "app/utils/failures.h"

namespace nestova {

QString pathSegment(const QString &id)
{
    // An empty id would leave an empty segment ("/social/posts/" names the collection, not a
    // post). URLs decode "%2E" back to "." and then resolve dot segments, so these cannot be
    // encoded away. No id has either form.
    if (id.isEmpty())
        throw ArgumentException(QStringLiteral("An id cannot be empty"));
    if (id == QLatin1String(".") || id == QLatin1String(".."))
        throw ArgumentException(QStringLiteral("An id cannot be a dot segment"));
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QString idPath(const QString &prefix, const QString &id, const QString &suffix)
{
    return prefix + QLatin1Char('/') + pathSegment(id) + suffix;
}

QByteArray queryComponent(const QString &text)
{
    return QUrl::toPercentEncoding(text, " ").replace(' ', '+');
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QUrl requestUrl(const QByteArray &encoded)
{
    const QUrl url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw FormatException(QStringLiteral("Malformed request URL"));
    // Certificates are always checked; plain http is only for the loopback test servers.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && isLoopbackHost(url.host())))
        throw FormatException(QStringLiteral("Refused an insecure request URL"));
    return url;
}

} // namespace nestova
