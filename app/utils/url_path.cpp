#include "app/utils/url_path.h"

#include <QByteArray>
#include <QUrl>

namespace nestova {

QString pathSegment(const QString &id)
{
    if (id == QLatin1String(".") || id == QLatin1String(".."))
        return QString::fromLatin1(QUrl::toPercentEncoding(id, QByteArray(), "."));
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QByteArray queryComponent(const QString &text)
{
    return QUrl::toPercentEncoding(text, QByteArray(), " ").replace(' ', '+');
}

} // namespace nestova
