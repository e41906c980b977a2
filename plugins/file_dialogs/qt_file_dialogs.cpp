#include "plugins/file_dialogs/qt_file_dialogs.h"

#include <QApplication>
#include <QCoroSignal>
#include <QFileDialog>
#include <QPointer>
#include <memory>

#include "engine/platform_exception.h"

namespace nestova {

QCoro::Task<std::optional<QString>> QtFileDialogs::saveFile(SaveFileRequest request)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        throw PlatformException(QStringLiteral("no-ui"), QStringLiteral("File dialogs need a running UI."));

    // No parent: the dialog belongs to this frame, so no window that closes meanwhile can delete
    // it under us. Application-modal: the rest of the UI keeps drawing but takes no input.
    auto dialog = std::make_unique<QFileDialog>(nullptr, request.title, request.initialFolder);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(request.defaultSuffix);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    dialog->setSupportedSchemes({QStringLiteral("file")});
    dialog->setWindowModality(Qt::ApplicationModal);
    if (!request.suggestedName.isEmpty())
        dialog->selectFile(request.suggestedName);

    dialog->open();
    const int result = co_await qCoro(dialog.get(), &QDialog::finished);
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        co_return std::nullopt;
    co_return chosen.first();
}

void registerFileDialogsPlugin(PluginRegistrar &registrar)
{
    registrar.provide<FileDialogs>(std::make_shared<QtFileDialogs>());
}

} // namespace nestova
