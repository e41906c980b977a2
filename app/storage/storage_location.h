#pragma once

#include <QString>

namespace nestova {

// The application-support folder that holds the local databases. Tests point it at a
// temporary folder.
class StorageLocation {
public:
    // The folder in force: the override when one is set, else the platform's application-data
    // folder. Empty when the platform has none.
    static QString appSupportFolder();
    static void setOverride(const QString &folder);
    static void clearOverride();
};

} // namespace nestova
