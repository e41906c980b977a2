#include "app/config/package_info.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include "app/utils/failures.h"

namespace nestova {

PackageInfo PackageInfo::fromPlatform()
{
    const QString productVersion = QCoreApplication::applicationVersion();
    if (productVersion.isEmpty())
        throw StateException(QStringLiteral("The running program declares no version"));
    PackageInfo info;
    const qsizetype plus = productVersion.indexOf(QLatin1Char('+'));
    info.version = plus < 0 ? productVersion : productVersion.left(plus);
    info.buildNumber = plus < 0 ? QString() : productVersion.mid(plus + 1);
    info.appName = QCoreApplication::applicationName();
    info.packageName = QGuiApplication::desktopFileName();
    return info;
}

QString PackageInfo::folderSafe(const QString &name)
{
    QString safe;
    safe.reserve(name.size());
    for (const QChar c : name) {
        const bool refused = c.unicode() < 0x20 || c.unicode() == 0x7F ||
                             QStringLiteral("<>:\"/\\|?*").contains(c);
        safe += refused ? QLatin1Char('_') : c;
    }
    while (!safe.isEmpty() && (safe.endsWith(QLatin1Char('.')) || safe.endsWith(QLatin1Char(' '))))
        safe.chop(1);
    // "." and ".." name no folder of their own.
    return safe.isEmpty() ? QStringLiteral("_") : safe;
}

} // namespace nestova
