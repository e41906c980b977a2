#pragma once

#include "engine/file_dialogs.h"
#include "engine/plugin_registry.h"

namespace nestova {

// File dialogs over QFileDialog, shown window-modal over the active window.
class QtFileDialogs final : public FileDialogs {
public:
    QCoro::Task<std::optional<QString>> saveFile(SaveFileRequest request) override;
};

void registerFileDialogsPlugin(PluginRegistrar &registrar);

} // namespace nestova
