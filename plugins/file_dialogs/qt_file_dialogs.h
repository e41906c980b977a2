#pragma once

#include <QFileDialog>
#include <memory>

#include "engine/file_dialogs.h"
#include "engine/plugin_registry.h"

namespace nestova {

// File dialogs over QFileDialog, shown application-modal. They take the system's look, not the
// app's theme: the platform's own dialog where there is one, else Qt's, kept plain.
class QtFileDialogs final : public FileDialogs {
public:
    QCoro::Task<std::optional<QString>> saveFile(SaveFileRequest request) override;
    QCoro::Task<std::optional<QString>> openFile(OpenFileRequest request) override;

    // The dialogs as they are shown (the image picker builds its own from openDialog): an open
    // dialog starts in startFolder() with no file name and offers only the request's types.
    static std::unique_ptr<QFileDialog> saveDialog(const SaveFileRequest &request);
    static std::unique_ptr<QFileDialog> openDialog(const OpenFileRequest &request,
                                                   QFileDialog::FileMode mode = QFileDialog::ExistingFile);
    // Shows `dialog` application-modal; the chosen paths, none when it was cancelled. Fails with
    // PlatformException when there is no UI to show it in.
    static QCoro::Task<QStringList> run(std::unique_ptr<QFileDialog> dialog);
    // Where a dialog starts unless told otherwise: the user's Pictures folder, else the home folder.
    static QString startFolder();
    // The dialog's name filter for the extensions: "<label> (*.pdf *.PDF …)"; empty for every file.
    static QString nameFilter(const QStringList &extensions, const QString &label = QStringLiteral("Files"));
    // The sheet that keeps Qt's own dialog plain, in `palette`'s colours, under the app's style sheet.
    static QString plainStyleSheet(const QPalette &palette);
};

void registerFileDialogsPlugin(PluginRegistrar &registrar);

} // namespace nestova
