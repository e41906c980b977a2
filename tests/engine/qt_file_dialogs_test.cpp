#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "plugins/file_dialogs/qt_file_dialogs.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;

namespace {

// Runs `answer` on the save dialog as soon as it is shown.
void whenDialogShows(std::function<void(QFileDialog *)> answer)
{
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (dialog && dialog->isVisible()) {
                poll->deleteLater();
                answer(dialog);
                return;
            }
        }
    });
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
    EXPECT_EQ(filters, QStringList{QStringLiteral("Files (*.pdf *.PDF *.jpg *.JPG)")});

    whenDialogShows([](QFileDialog *dialog) { dialog->reject(); });
    EXPECT_EQ(runSync(dialogs.openFile(request), std::chrono::seconds(10)), std::nullopt);
}

} // namespace
