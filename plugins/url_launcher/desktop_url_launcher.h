#pragma once

#include "engine/plugin_registry.h"
#include "engine/url_launcher.h"

namespace nestova {

// Opens links through QDesktopServices (the desktop's browser or the handler of the scheme).
class DesktopUrlLauncher final : public UrlLauncher {
public:
    QCoro::Task<bool> openUrl(QUrl url) override;
};

void registerUrlLauncherPlugin(PluginRegistrar &registrar);

} // namespace nestova
