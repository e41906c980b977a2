#include "app/storage/storage_location.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include "app/config/package_info.h"

namespace nestova {

namespace {
QString &overrideFolder()
{
    static QString folder;
    return folder;
}
} // namespace

QString StorageLocation::appSupportFolder()
{
    if (!overrideFolder().isEmpty())
        return overrideFolder();
    // The company folder, then the product folder, each named as the program declares itself and
    // made safe as a folder name.
    const QString company = QCoreApplication::organizationName();
    const QString product = QCoreApplication::applicationName();
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (company.isEmpty() || product.isEmpty() || base.isEmpty())
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return base + QLatin1Char('/') + PackageInfo::folderSafe(company) + QLatin1Char('/') + PackageInfo::folderSafe(product);
}

void StorageLocation::setOverride(const QString &folder)
{
    overrideFolder() = folder;
}

void StorageLocation::clearOverride()
{
    overrideFolder().clear();
}

} // namespace nestova
