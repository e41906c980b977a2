/*
 * Drives the Qt file and image dialogs without a person at the screen. For saveFile and openFile,
 * a timer armed beforehand finds the visible dialog, inspects it and accepts or rejects it while
 * runSync waits for the result. The other tests build a dialog directly and examine its folder,
 * filters or pixels. whenDialogShows has to be called before each asynchronous request, since one
 * call answers one dialog.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QImageReader>
#include <QLineEdit>
#include <QStyle>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "engine/theme/theme_scope.h"
#include "plugins/file_dialogs/qt_file_dialogs.h"
#include "plugins/image_picker/qt_image_picker.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

using namespace nestova;
using namespace nestova::test;

namespace {

// Runs `answer` on the save dialog as soon as it is shown.
void whenDialogShows(std::function<void(QFileDialog *)> answer)
{
    // The application is the parent because the timer must outlive this function; it goes once it
    // has found a dialog.
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (dialog && dialog->isVisible()) {
                // The lambda belongs to a connection of this timer, so deleting the timer at once
                // would destroy the code that is still running.
                poll->deleteLater();
                answer(dialog);
                return;
            }
        }
    });
    // With an interval of 0 the timer fires on each turn of the event loop, so nothing happens
    // until runSync starts one.
    poll->start(0);
}

TEST(QtFileDialogsTest, ShowsTheRequestAndReturnsTheChosenPath)
{
    QTemporaryDir dir;
    SaveFileRequest request;
    request.title = QStringLiteral("Save to Downloads or Documents");
    request.initialFolder = dir.path();
    request.suggestedName = QStringLiteral("report.pdf");
    request.defaultSuffix = QStringLiteral("pdf");

    QString shownTitle, shownFolder, shownSuffix;
    QStringList shownSelection;
    // This and the mode below start at the opposite of what is expected, so the test cannot pass
    // if the answer never ran.
    bool confirmsOverwrite = false;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    whenDialogShows([&](QFileDialog *dialog) {
        shownTitle = dialog->windowTitle();
        shownFolder = dialog->directory().absolutePath();
        shownSuffix = dialog->defaultSuffix();
        shownSelection = dialog->selectedFiles();
        confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        mode = dialog->acceptMode();
        dialog->selectFile(dir.filePath(QStringLiteral("typed")));
        // accept is protected in QFileDialog but public and virtual in QDialog, so the cast makes
        // the call possible and the override still runs.
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept, as the Save button does
    });

    QtFileDialogs dialogs;
    const auto chosen = runSync(dialogs.saveFile(request), std::chrono::seconds(10));

    EXPECT_EQ(shownTitle, request.title);
    EXPECT_EQ(shownFolder, QDir(dir.path()).absolutePath());
    EXPECT_EQ(shownSuffix, QStringLiteral("pdf"));
    EXPECT_EQ(shownSelection, QStringList{dir.filePath(QStringLiteral("report.pdf"))});
    EXPECT_TRUE(confirmsOverwrite);
    EXPECT_EQ(mode, QFileDialog::AcceptSave);
    // A name typed without an extension receives the default one.
    EXPECT_EQ(chosen, dir.filePath(QStringLiteral("typed.pdf")));
}

TEST(QtFileDialogsTest, CancelGivesNothing)
{
    whenDialogShows([](QFileDialog *dialog) { dialog->reject(); });
    QtFileDialogs dialogs;
    EXPECT_EQ(runSync(dialogs.saveFile(SaveFileRequest{}), std::chrono::seconds(10)), std::nullopt);
}

TEST(QtFileDialogsTest, OpenFileOffersOneExistingFileOfTheGivenExtensions)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("lease.pdf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Both starting values differ from the expected ones, so they must come from the dialog.
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptSave;
    QStringList filters;
    whenDialogShows([&](QFileDialog *dialog) {
        fileMode = dialog->fileMode();
        mode = dialog->acceptMode();
        filters = dialog->nameFilters();
        dialog->selectFile(file.fileName());
        static_cast<QDialog *>(dialog)->accept();
    });
    QtFileDialogs dialogs;
    OpenFileRequest request;
    request.extensions = {QStringLiteral("pdf"), QStringLiteral("jpg")};
    EXPECT_EQ(runSync(dialogs.openFile(request), std::chrono::seconds(10)), file.fileName());
    EXPECT_EQ(fileMode, QFileDialog::ExistingFile);
    EXPECT_EQ(mode, QFileDialog::AcceptOpen);
    // Each extension is listed in lower and upper case, so lease.pdf and LEASE.PDF both match even
    // where the comparison heeds case.
    EXPECT_EQ(filters, QStringList{QStringLiteral("Files (*.pdf *.PDF *.jpg *.JPG)")});

    // The first timer has already served its one dialog, so the second request needs an answer of
    // its own.
    whenDialogShows([](QFileDialog *dialog) { dialog->reject(); });
    EXPECT_EQ(runSync(dialogs.openFile(request), std::chrono::seconds(10)), std::nullopt);
}

} // namespace

namespace {

// A home folder of the test's own, with or without a Pictures folder in it (the user's folders
// are looked up from the home folder unless the user's configuration names them).
class HomeFolder {
public:
    // The initialisers save the old environment before the body changes it. XDG_CONFIG_HOME is
    // unset because a user-dirs file under it could name a Pictures folder outside this home.
    explicit HomeFolder(bool withPictures)
        : m_home(qgetenv("HOME")), m_config(qgetenv("XDG_CONFIG_HOME")), m_hadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
    {
        qputenv("HOME", m_dir.path().toLocal8Bit());
        qunsetenv("XDG_CONFIG_HOME");
        if (withPictures)
            QDir(m_dir.path()).mkdir(QStringLiteral("Pictures"));
    }
    // Puts the environment back before the members, and with them the temporary folder, are
    // destroyed. XDG_CONFIG_HOME is written only if it existed, because an empty variable is not
    // the same as an unset one.
    ~HomeFolder()
    {
        qputenv("HOME", m_home);
        if (m_hadConfig)
            qputenv("XDG_CONFIG_HOME", m_config);
    }
    QString path(const QString &name = {}) const { return name.isEmpty() ? m_dir.path() : m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QByteArray m_home;
    QByteArray m_config;
    // qgetenv returns an empty array for an unset variable and for an empty one, so this flag
    // keeps the two apart.
    bool m_hadConfig;
};

// Reads the name field of Qt's own dialog by its object name. A dialog without that field gives a
// marker text, so the check for an empty name fails instead of passing by accident.
QString fileNameShown(QFileDialog *dialog)
{
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    return edit ? edit->text() : QStringLiteral("<no name field>");
}

TEST(QtFileDialogsTest, AnOpenDialogStartsInPicturesElseHomeWithNoNameAndOnlyTheAcceptedTypes)
{
    for (const bool withPictures : {true, false}) {
        SCOPED_TRACE(withPictures ? "with Pictures" : "without Pictures");
        HomeFolder home(withPictures);
        const QString start = QDir(home.path(withPictures ? QStringLiteral("Pictures") : QString())).absolutePath();
        EXPECT_EQ(QtFileDialogs::startFolder(), start);

        OpenFileRequest request;
        request.extensions = {QStringLiteral("pdf"), QStringLiteral("jpg")};
        QFile other(home.path(QStringLiteral("lease.pdf")));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.close();
        // A file picked elsewhere before does not move the next dialog or fill in its name.
        for (int round = 0; round < 2; ++round) {
            const auto dialog = QtFileDialogs::openDialog(request);
            dialog->show();
            EXPECT_EQ(dialog->directory().absolutePath(), start) << round;
            EXPECT_EQ(fileNameShown(dialog.get()), QString()) << round;
            EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Files (*.pdf *.PDF *.jpg *.JPG)")});
            // With Pictures, this file lies outside the start folder, so a dialog that remembered
            // the last folder would open in the home folder in round 1. Without Pictures, the file
            // is in the start folder and only the name field could give a memory away.
            dialog->selectFile(other.fileName());
            static_cast<QDialog *>(dialog.get())->accept();
        }
    }
}

TEST(QtFileDialogsTest, TheImageDialogOffersOnlyTheImageTypesThisSystemReads)
{
    const QList<QByteArray> readable = QImageReader::supportedImageFormats();
    const QStringList types = QtImagePicker::readableImageTypes();
    EXPECT_TRUE(types.contains(QStringLiteral("jpg")));
    EXPECT_TRUE(types.contains(QStringLiteral("png")));
    // These types depend on the installed image plugins, so each must be offered exactly when Qt
    // can read it, neither more nor less.
    for (const char *type : {"webp", "gif", "bmp", "heic", "heif"})
        EXPECT_EQ(types.contains(QString::fromLatin1(type)), readable.contains(type)) << type;
    const auto dialog = QtImagePicker::imageDialog(QFileDialog::ExistingFiles);
    EXPECT_EQ(dialog->nameFilters(), QStringList{QtFileDialogs::nameFilter(types, QStringLiteral("Images"))});
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(QtFileDialogs::startFolder()).absolutePath());
}

TEST(QtFileDialogsTest, TheDialogsKeepThePlainLookUnderTheAppsStyleSheet)
{
    // A dark app theme with pill buttons 40 high, filled in its primary colour.
    const MaterialTheme dark = MaterialTheme::fromSeed(0xFF6750A4, Brightness::Dark);
    ThemeScope::setAppTheme(dark);
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "save" : "open");
        const auto dialog = save ? QtFileDialogs::saveDialog(SaveFileRequest{}) : QtFileDialogs::openDialog(OpenFileRequest{});
        saveScreenshot(dialog.get(), save ? QStringLiteral("file-dialog-save-dark") : QStringLiteral("file-dialog-open-dark"),
                       QSize(640, 420));
        const QImage shot = dialog->grab().toImage();
        // The pixel near the corner shows the dialog's own background. It must be the window
        // colour of the style's standard palette, and not the dark theme's background.
        EXPECT_EQ(QColor(shot.pixel(2, 2)), dialog->style()->standardPalette().color(QPalette::Window));
        EXPECT_NE(QColor(shot.pixel(2, 2)).rgb(), QColor::fromRgba(dark.scaffoldBackground).rgb());
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        ASSERT_NE(buttons, nullptr);
        for (QAbstractButton *button : buttons->buttons()) {
            EXPECT_LT(button->height(), 40) << button->text().toStdString();
            const QImage face = button->grab().toImage();
            // Three rows from the top at half the width is above the label's letters, so the pixel
            // shows the button's face; for a button 80 wide it is (40, 3).
            EXPECT_NE(QColor(face.pixel(face.width() / 2, 3)).rgb(), QColor::fromRgba(dark.scheme.primary).rgb())
                << button->text().toStdString();
        }
    }
    // The app theme is shared by the whole process, so later tests would otherwise start with the
    // dark one.
    ThemeScope::setAppTheme(MaterialTheme::fromSeed(0xFF6750A4, Brightness::Light));
}

} // namespace
