#include "plugins/file_dialogs/qt_file_dialogs.h"

#include <QApplication>
#include <QCoroSignal>
#include <QFileDialog>
#include <QPointer>
#include <memory>

#include "engine/platform_exception.h"

namespace nestova {

namespace {

void requireUi()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        throw PlatformException(QStringLiteral("no-ui"), QStringLiteral("File dialogs need a running UI."));
}

// Shows the dialog application-modal and answers the one chosen path, or nothing.
QCoro::Task<std::optional<QString>> chosenPath(std::unique_ptr<QFileDialog> dialog)
{
    dialog->setSupportedSchemes({QStringLiteral("file")});
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->open();
    const int result = co_await qCoro(dialog.get(), &QDialog::finished);
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        co_return std::nullopt;
    co_return chosen.first();
}

} // namespace

QCoro::Task<std::optional<QString>> QtFileDialogs::saveFile(SaveFileRequest request)
{
    requireUi();

    // No parent: the dialog belongs to this frame, so no window that closes meanwhile can delete
    // it under us. Application-modal: the rest of the UI keeps drawing but takes no input.
    auto dialog = std::make_unique<QFileDialog>(nullptr, request.title, request.initialFolder);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(request.defaultSuffix);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    if (!request.suggestedName.isEmpty())
        dialog->selectFile(request.suggestedName);
    co_return co_await chosenPath(std::move(dialog));
}

QString QtFileDialogs::nameFilter(const QStringList &extensions)
{
    if (extensions.isEmpty())
        return QString();
    QStringList patterns;
    for (const QString &extension : extensions) {
        patterns.append(QStringLiteral("*.") + extension.toLower());
        patterns.append(QStringLiteral("*.") + extension.toUpper());
    }
    patterns.removeDuplicates();
    return QStringLiteral("Files (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QCoro::Task<std::optional<QString>> QtFileDialogs::openFile(OpenFileRequest request)
{
    requireUi();
    auto dialog = std::make_unique<QFileDialog>(nullptr, request.title, QString(), nameFilter(request.extensions));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    co_return co_await chosenPath(std::move(dialog));
}

void registerFileDialogsPlugin(PluginRegistrar &registrar)
{
    registrar.provide<FileDialogs>(std::make_shared<QtFileDialogs>());
}

} // namespace nestova
