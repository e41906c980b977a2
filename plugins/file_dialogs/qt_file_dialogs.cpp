/*
 * Shows Qt file dialogs for opening and saving and hands the chosen path back through coroutines.
 * saveFile and openFile check for a widgets application, build a dialog with saveDialog or
 * openDialog, and pass it to run, which shows it and suspends until it finishes. Both builders
 * start from plainDialog, which gives the dialog a neutral look. A cancelled dialog travels back
 * from run as an empty list and ends as std::nullopt, while a missing UI ends as a
 * PlatformException.
 */
#include "plugins/file_dialogs/qt_file_dialogs.h"

#include <QApplication>
#include <QCoroSignal>
#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStyle>

#include "engine/platform_exception.h"

namespace nestova {

namespace {

// Qt aborts the process when a widget is made without a QApplication, so this has to run before a
// dialog is built. The cast also fails for a plain QCoreApplication or QGuiApplication, and for no
// application at all, where instance() is null.
void requireUi()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        throw PlatformException(QStringLiteral("no-ui"), QStringLiteral("File dialogs need a running UI."));
}

// A dialog with no parent: it belongs to the frame that shows it, so no window that closes
// meanwhile can delete it under us. The platform's own dialog takes nothing of the app's style;
// Qt's dialog (where the platform has none) gets the system palette and a plain sheet over the
// app's, which Qt applies to every widget.
std::unique_ptr<QFileDialog> plainDialog(const QString &title, const QString &folder, const QString &filter)
{
    auto dialog = std::make_unique<QFileDialog>(nullptr, title, folder, filter);
    // Limits the choice to local files, so selectedFiles() can give them as paths.
    dialog->setSupportedSchemes({QStringLiteral("file")});
    // The style's own palette, not the application's, which may carry the app's theme. The sheet
    // is written from the same palette, so parts drawn with and without sheet rules match.
    const QPalette system = dialog->style()->standardPalette();
    dialog->setPalette(system);
    dialog->setStyleSheet(QtFileDialogs::plainStyleSheet(system));
    return dialog;
}

} // namespace

// Takes the first pictures folder that exists. Qt may name a folder that was never created, hence
// the check; with none left the home folder is used.
QString QtFileDialogs::startFolder()
{
    for (const QString &folder : QStandardPaths::standardLocations(QStandardPaths::PicturesLocation)) {
        if (!folder.isEmpty() && QDir(folder).exists())
            return folder;
    }
    return QDir::homePath();
}

// Builds one entry in QFileDialog's filter format. The extensions png and jpg with the label
// Images give "Images (*.png *.PNG *.jpg *.JPG)". An empty list gives a null string, which leaves
// the dialog unfiltered.
QString QtFileDialogs::nameFilter(const QStringList &extensions, const QString &label)
{
    if (extensions.isEmpty())
        return QString();
    QStringList patterns;
    for (const QString &extension : extensions) {
        // Both spellings are listed because name matching can be case-sensitive.
        patterns.append(QStringLiteral("*.") + extension.toLower());
        patterns.append(QStringLiteral("*.") + extension.toUpper());
    }
    // Doubles arise when the list holds both jpg and JPG, or an extension without letters.
    patterns.removeDuplicates();
    return label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QString QtFileDialogs::plainStyleSheet(const QPalette &palette)
{
    // A widget's own sheet wins over the application's whatever the selectors: each property the
    // app's sheet sets on the widgets of a file dialog is set back to a plain look in `palette`'s
    // colours (written out: a sheet's palette() takes the application's palette, the app theme's).
    const QFont font = QApplication::font();
    // A font set in pixels has a pointSizeF() of -1, so its pixel size is used instead. A font of
    // 10.5 points gives 10.5pt; one of 14 pixels gives 14px.
    const QString size = font.pointSizeF() > 0 ? QString::number(font.pointSizeF()) + QStringLiteral("pt")
                                               : QString::number(font.pixelSize()) + QStringLiteral("px");
    // %1 takes the font size first; the regular expression then turns palette(mid) into {mid}, and
    // the replacements put in the colour as #rrggbb. The closing brace keeps {mid} from matching
    // {midlight}, and the rules' own braces are followed by a space, so they are not taken for
    // placeholders. A role newly used in the sheet needs its own replacement, or its {name} stays
    // in the text as invalid syntax. The QMenu rules reach only the dialog's own menus, since a
    // widget's sheet covers just itself and its descendants.
    return QStringLiteral(R"(
QFileDialog { background: palette(window); }
QFileDialog QWidget { font-size: %1; font-weight: normal; }
QFileDialog QLabel, QFileDialog QCheckBox { color: palette(window-text); }
QFileDialog QPushButton { background: palette(button); color: palette(button-text); border: 1px solid palette(mid);
  border-radius: 3px; padding: 4px 14px; min-height: 0; min-width: 64px; }
QFileDialog QPushButton:hover { background: palette(light); }
QFileDialog QPushButton:pressed { background: palette(midlight); }
QFileDialog QPushButton:disabled { background: palette(button); color: palette(mid); }
QFileDialog QPushButton:default { border-color: palette(highlight); }
QFileDialog QToolButton { background: transparent; color: palette(button-text); border: 1px solid transparent;
  border-radius: 3px; min-width: 0; min-height: 0; padding: 2px; }
QFileDialog QToolButton:hover { border-color: palette(mid); background: palette(light); }
QFileDialog QToolButton:checked, QFileDialog QToolButton:pressed { background: palette(midlight); }
QFileDialog QLineEdit, QFileDialog QComboBox { background: palette(base); color: palette(text); border: 1px solid palette(mid);
  border-radius: 2px; padding: 2px 4px; selection-background-color: palette(highlight); selection-color: palette(highlighted-text); }
QFileDialog QLineEdit:focus, QFileDialog QComboBox:focus { border: 1px solid palette(highlight); }
QFileDialog QAbstractScrollArea { background: palette(base); border: 1px solid palette(mid); }
QFileDialog QAbstractScrollArea > QWidget > QWidget { background: palette(base); }
QFileDialog QListView, QFileDialog QTreeView { background: palette(base); color: palette(text); }
QFileDialog QHeaderView { color: palette(button-text); background: palette(button); }
QFileDialog QListView::item { padding: 1px 2px; border-radius: 0; margin: 0; }
QFileDialog QListView::item:hover { background: palette(alternate-base); }
QFileDialog QListView::item:selected, QFileDialog QTreeView::item:selected { background: palette(highlight); color: palette(highlighted-text); }
QFileDialog QComboBox QAbstractItemView { background: palette(base); color: palette(text); border: 1px solid palette(mid);
  border-radius: 0; padding: 0; selection-background-color: palette(highlight); selection-color: palette(highlighted-text); }
QFileDialog QScrollBar:vertical { background: palette(window); width: 14px; margin: 0; }
QFileDialog QScrollBar:horizontal { background: palette(window); height: 14px; margin: 0; }
QFileDialog QScrollBar::handle { background: palette(mid); border-radius: 0; min-height: 20px; min-width: 20px; }
QFileDialog QScrollBar::handle:hover { background: palette(dark); }
QMenu { background: palette(window); color: palette(window-text); border: 1px solid palette(mid); border-radius: 0; padding: 2px; }
QMenu::item { padding: 4px 16px; border-radius: 0; }
QMenu::item:selected { background: palette(highlight); color: palette(highlighted-text); }
)")
        .arg(size)
        .replace(QRegularExpression(QStringLiteral(R"(palette\(([a-z-]+)\))")), QStringLiteral("{\\1}"))
        .replace(QStringLiteral("{window}"), palette.color(QPalette::Window).name())
        .replace(QStringLiteral("{window-text}"), palette.color(QPalette::WindowText).name())
        .replace(QStringLiteral("{button}"), palette.color(QPalette::Button).name())
        .replace(QStringLiteral("{button-text}"), palette.color(QPalette::ButtonText).name())
        .replace(QStringLiteral("{base}"), palette.color(QPalette::Base).name())
        .replace(QStringLiteral("{alternate-base}"), palette.color(QPalette::AlternateBase).name())
        .replace(QStringLiteral("{text}"), palette.color(QPalette::Text).name())
        .replace(QStringLiteral("{light}"), palette.color(QPalette::Light).name())
        .replace(QStringLiteral("{midlight}"), palette.color(QPalette::Midlight).name())
        .replace(QStringLiteral("{mid}"), palette.color(QPalette::Mid).name())
        .replace(QStringLiteral("{dark}"), palette.color(QPalette::Dark).name())
        .replace(QStringLiteral("{highlight}"), palette.color(QPalette::Highlight).name())
        .replace(QStringLiteral("{highlighted-text}"), palette.color(QPalette::HighlightedText).name());
}

std::unique_ptr<QFileDialog> QtFileDialogs::saveDialog(const SaveFileRequest &request)
{
    auto dialog = plainDialog(request.title, request.initialFolder.isEmpty() ? startFolder() : request.initialFolder, {});
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // Lets the user type a name that does not exist yet.
    dialog->setFileMode(QFileDialog::AnyFile);
    // The dialog adds this to a typed name that has no suffix; an empty value adds nothing.
    dialog->setDefaultSuffix(request.defaultSuffix);
    // The option is a negative: with confirmOverwrite true it stays off, and the dialog asks
    // before it accepts an existing file.
    dialog->setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    if (!request.suggestedName.isEmpty())
        dialog->selectFile(request.suggestedName);
    return dialog;
}

std::unique_ptr<QFileDialog> QtFileDialogs::openDialog(const OpenFileRequest &request, QFileDialog::FileMode mode)
{
    auto dialog = plainDialog(request.title, startFolder(), nameFilter(request.extensions));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(mode);
    // The name field starts empty (the platform's dialog may otherwise bring back the last name).
    dialog->selectFile(QString());
    return dialog;
}

// Owns the dialog: the parameter moves into the coroutine frame, so it stays alive across the wait
// and is deleted with the frame.
QCoro::Task<QStringList> QtFileDialogs::run(std::unique_ptr<QFileDialog> dialog)
{
    requireUi();
    // Application-modal: the rest of the UI keeps drawing but takes no input.
    dialog->setWindowModality(Qt::ApplicationModal);
    // open() returns at once, unlike exec(), which would run a nested event loop. The coroutine
    // then suspends, and the finished signal wakes it with the result code.
    dialog->open();
    const int result = co_await qCoro(dialog.get(), &QDialog::finished);
    if (result != QDialog::Accepted)
        co_return QStringList();
    QStringList chosen = dialog->selectedFiles();
    // An accepted dialog that gave nothing but empty names then looks like a cancelled one to the
    // callers.
    chosen.removeAll(QString());
    co_return chosen;
}

QCoro::Task<std::optional<QString>> QtFileDialogs::saveFile(SaveFileRequest request)
{
    // Needed although run checks too, because saveDialog creates a widget before run starts. QCoro
    // keeps an exception thrown in a coroutine and rethrows it when the task is awaited.
    requireUi();
    // A QCoro task starts at once, so the dialog is already open when the next line awaits it.
    auto pending = run(saveDialog(request));
    const QStringList chosen = co_await std::move(pending);
    if (chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen.first();
}

QCoro::Task<std::optional<QString>> QtFileDialogs::openFile(OpenFileRequest request)
{
    requireUi();
    // The file mode is openDialog's default argument; whatever it allows, only the first chosen
    // path is returned below.
    auto pending = run(openDialog(request));
    const QStringList chosen = co_await std::move(pending);
    if (chosen.isEmpty())
        co_return std::nullopt;
    co_return chosen.first();
}

void registerFileDialogsPlugin(PluginRegistrar &registrar)
{
    registrar.provide<FileDialogs>(std::make_shared<QtFileDialogs>());
}

} // namespace nestova
