#include "app/storage/storage_location.h"

#include <QStandardPaths>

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
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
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
