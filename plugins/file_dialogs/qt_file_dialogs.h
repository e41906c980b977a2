#pragma once

#include "engine/file_dialogs.h"
#include "engine/plugin_registry.h"

namespace nestova {

// File dialogs over QFileDialog, shown window-modal over the active window.
class QtFileDialogs final : public FileDialogs {
public:
    QCoro::Task<std::optional<QString>> saveFile(SaveFileRequest request) override;
    QCoro::Task<std::optional<QString>> openFile(OpenFileRequest request) override;
    // The dialog's name filter for the extensions: "Files (*.pdf *.PDF …)"; empty for every file.
    static QString nameFilter(const QStringList &extensions);
};

void registerFileDialogsPlugin(PluginRegistrar &registrar);

} // namespace nestova
