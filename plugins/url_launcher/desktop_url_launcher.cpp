/*
 * Hands valid links to the desktop; an invalid URL gives false without asking it.
 */
#include "plugins/url_launcher/desktop_url_launcher.h"

#include <QDesktopServices>

namespace nestova {

QCoro::Task<bool> DesktopUrlLauncher::openUrl(QUrl url)
{
    co_return url.isValid() && QDesktopServices::openUrl(url);
}

void registerUrlLauncherPlugin(PluginRegistrar &registrar)
{
    registrar.provide<UrlLauncher>(std::make_shared<DesktopUrlLauncher>());
}

} // namespace nestova
