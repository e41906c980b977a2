/*
 * Reads whole files as text from below one process-wide root, which setRoot replaces and each
 * later loadString puts in front of its key. An unfit key and a file that can't be opened end in
 * the same exception text.
 */
#include "app/utils/asset_bundle.h"

#include <QFile>

#include "app/utils/failures.h"

namespace nestova {

namespace {

QString &assetRoot()
{
    static QString root = QString::fromLatin1(AssetBundle::kBuiltInRoot);
    return root;
}

} // namespace

QString AssetBundle::root() { return assetRoot(); }

void AssetBundle::setRoot(const QString &root)
{
    // loadString joins root and key by plain concatenation, so the root must end in "/": "data"
    // becomes "data/", and ":/" stays as it is.
    assetRoot() = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
}

QCoro::Task<QString> AssetBundle::loadString(QString key)
{
    // Keys name files below the root and never climb out of it.
    if (key.isEmpty() || key.startsWith(QLatin1Char('/')) || key.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        throw StateException(QStringLiteral("Unable to load asset: ") + key);
    QFile file(assetRoot() + key);
    if (!file.open(QIODevice::ReadOnly))
        throw StateException(QStringLiteral("Unable to load asset: ") + key);
    co_return QString::fromUtf8(file.readAll());
}

} // namespace nestova
