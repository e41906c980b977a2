#pragma once

#include "engine/file_opener.h"
#include "engine/plugin_registry.h"

namespace nestova {

// Opens files through QDesktopServices (the desktop's default application for the file's type).
class DesktopFileOpener final : public FileOpener {
public:
    QCoro::Task<bool> openWithDefaultApp(QString path, QString mimeType) override;
};

void registerFileOpenerPlugin(PluginRegistrar &registrar);

} // namespace nestova
