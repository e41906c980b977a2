#pragma once

#include <QCoroTask>
#include <QString>

#include "engine/engine_export.h"

namespace nestova {

// Hands a local file to the system, which opens it with the user's default application.
class NESTOVA_ENGINE_EXPORT FileOpener {
public:
    static constexpr const char *kInterfaceName = "FileOpener";
    virtual ~FileOpener() = default;

    // True when the system reports the file opened.
    virtual QCoro::Task<bool> openWithDefaultApp(QString path, QString mimeType) = 0;
};

} // namespace nestova
