#pragma once

#include <QCoroTask>
#include <QUrl>

#include "engine/engine_export.h"

namespace nestova {

// Opens a link outside the app: web pages in the system browser, other schemes in the
// application the desktop has for them.
class NESTOVA_ENGINE_EXPORT UrlLauncher {
public:
    static constexpr const char *kInterfaceName = "UrlLauncher";
    virtual ~UrlLauncher() = default;

    // True when the system reports the link opened.
    virtual QCoro::Task<bool> openUrl(QUrl url) = 0;
};

} // namespace nestova
