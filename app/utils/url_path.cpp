#include "app/utils/url_path.h"

#include <QByteArray>
#include <QHostAddress>
#include <QUrl>

#include "app/config/deployment_settings.h"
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

namespace {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// The configured API root when it is plain http on this machine; an invalid URL otherwise.
QUrl plainApiRoot()
{
    const QUrl root(DeploymentSettings::current().apiRoot, QUrl::StrictMode);
    if (!root.isValid() || root.scheme().toLower() != QLatin1String("http") || !isLoopbackHost(root.host()))
        return QUrl();
    return root;
}

} // namespace

bool isPlainHttpAllowed(const QUrl &url)
{
    if (url.scheme().toLower() != QLatin1String("http") || url.host().isEmpty())
        return false;
    const QUrl root = plainApiRoot();
    return root.isValid() && url.host().compare(root.host(), Qt::CaseInsensitive) == 0 && url.port(80) == root.port(80);
}

bool isSecureFetchAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    return url.scheme().toLower() == QLatin1String("https") || isPlainHttpAllowed(url);
}

bool isSecureSocketAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("wss"))
        return true;
    const QUrl root = plainApiRoot();
    return scheme == QLatin1String("ws") && root.isValid() && url.host().compare(root.host(), Qt::CaseInsensitive) == 0;
}

QUrl requestUrl(const QByteArray &encoded)
{
    const QUrl url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw FormatException(QStringLiteral("Malformed request URL"));
    // Certificates are always checked; plain http is only for a configured local test server.
    if (!isSecureFetchAddress(url))
        throw FormatException(QStringLiteral("Refused an insecure request URL"));
    return url;
}

} // namespace nestova
