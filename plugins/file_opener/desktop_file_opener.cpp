#include "plugins/file_opener/desktop_file_opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace nestova {

QCoro::Task<bool> DesktopFileOpener::openWithDefaultApp(QString path, QString mimeType)
{
    // The desktop picks the application from the file itself; the type is only a hint here.
    Q_UNUSED(mimeType);
    co_return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void registerFileOpenerPlugin(PluginRegistrar &registrar)
{
    registrar.provide<FileOpener>(std::make_shared<DesktopFileOpener>());
}

} // namespace nestova
