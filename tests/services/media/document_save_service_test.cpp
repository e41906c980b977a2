/*
 * Checks how a document's name is made fit for a save dialog, how its MIME type follows from its
 * name, and how DocumentSaveService writes the bytes where the user chose. The name and type
 * functions are tested with tables of inputs and results. The service tests use real folders under
 * a temporary root and a fake dialog provided through PluginRegistry. A test sets the fake's
 * answer or failure, saves, then looks at the recorded requests and at the files on disk.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <stdexcept>

#include "app/services/media/document_file_names.h"
#include "app/services/media/document_save_service.h"
#include "app/utils/failures.h"
#include "engine/platform_exception.h"
#include "engine/plugin_registry.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_file_dialogs.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;

namespace {

TEST(SafeDocumentFileNameTest, Table)
{
    // Results are at most 180 UTF-16 units long. A short extension survives the cut: 196 letters
    // and ".pdf" make 200 units, so the stem shrinks to 176 and the 4 units of ".pdf" fit. The
    // rows with 13 and 14 letters "e" mark the border: 13 are kept with their dot after 166
    // letters, while with 14 the name is simply cut at 180.
    const QString a200 = QString(QLatin1Char('a')).repeated(200);
    const QString b196 = QString(QLatin1Char('b')).repeated(196);
    // With ".pdf" kept, the stem has room for 176 units. After 175 letters the pair would need
    // unit 177, so it goes entirely and the result is 179 long; after 174 letters it just fits.
    const QString emoji = QStringLiteral("\U0001F600"); // two UTF-16 units
    struct Case {
        QString name;
        QString expected;
    };
    const Case cases[] = {
        {"C:\\Users\\me\\report.pdf", "report.pdf"},
        {"docs/report.pdf", "report.pdf"},
        {"../../etc/passwd", "passwd"},
        {"..\\..\\boot.ini", "boot.ini"},
        {"  report.pdf  ", "report.pdf"},
        {"a:b?.txt", "a_b_.txt"},
        {"tab\there.txt", "tab_here.txt"},
        {"<a>|\"b\"*.txt", "_a___b__.txt"},
        {QStringLiteral("nul\u0000char\u007f.txt"), "nul_char_.txt"},
        {"line\nbreak.txt", "line_break.txt"},
        {"report. . .", "report"},
        {"report.pdf.", "report.pdf"},
        {"   ", "Attachment"},
        {"...", "Attachment"},
        {"", "Attachment"},
        {"folder/", "Attachment"},
        {"folder/..", "Attachment"},
        {".profile", ".profile"},
        {QStringLiteral("résumé 2024.docx"), QStringLiteral("résumé 2024.docx")},
        // Invisible format characters that reorder or hide what the dialog shows are dropped.
        {QStringLiteral("invoice\u202Efdp.exe"), "invoicefdp.exe"},
        {QStringLiteral("\u2067report\u2069\u200E\u200F\u061C\u202A\u202B\u202C\u202D\u2066\u2068.pdf"), "report.pdf"},
        {QStringLiteral("zero\u200Bwidth\uFEFF.txt"), "zerowidth.txt"},
        {QStringLiteral("tag") + QString::fromUcs4(U"\U000E0041") + QStringLiteral(".txt"), "tag.txt"},
        {QStringLiteral("\u202E"), "Attachment"},
        // Windows device names, whatever the case or extension, are prefixed.
        {"CON", "_CON"},
        {"con.txt", "_con.txt"},
        {"NUL .pdf", "_NUL .pdf"},
        {"Prn.tar.gz", "_Prn.tar.gz"},
        {"aux", "_aux"},
        {"COM1.log", "_COM1.log"},
        {"lpt9", "_lpt9"},
        {QStringLiteral("COM\u00B9.txt"), QStringLiteral("_COM\u00B9.txt")},
        {"CONIN$", "_CONIN$"},
        {QStringLiteral("C\u200BON.txt"), "_CON.txt"},
        {"console.txt", "console.txt"},
        {"COM10.txt", "COM10.txt"},
        {"nul_report.pdf", "nul_report.pdf"},
        {"my con.txt", "my con.txt"},
        {a200.left(196) + ".pdf", a200.left(176) + ".pdf"},
        {a200.left(170) + "." + QString(QLatin1Char('x')).repeated(29), a200.left(170) + "." + QString(QLatin1Char('x')).repeated(9)},
        // The cut never leaves a trailing dot or space.
        {a200.left(179) + "." + QString(QLatin1Char('x')).repeated(20), a200.left(179)},
        {a200.left(178) + " ." + QString(QLatin1Char('x')).repeated(20), a200.left(178)},
        {QStringLiteral(". ").repeated(95) + QString(QLatin1Char('x')).repeated(20), QStringLiteral("Attachment")},
        {"." + a200.left(199), "." + a200.left(179)},
        {a200, a200.left(180)},
        {a200.left(185) + "." + QString(QLatin1Char('e')).repeated(13), a200.left(166) + "." + QString(QLatin1Char('e')).repeated(13)},
        {a200.left(185) + "." + QString(QLatin1Char('e')).repeated(14), a200.left(180)},
        // A cut through a surrogate pair drops the whole character.
        {b196.left(175) + emoji + b196.left(21) + ".pdf", b196.left(175) + ".pdf"},
        {b196.left(174) + emoji + b196.left(21) + ".pdf", b196.left(174) + emoji + ".pdf"},
    };
    for (const Case &c : cases) {
        // Names the row in a failure message, since the rows share one expectation.
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(safeDocumentFileName(c.name), c.expected);
    }
}

// The type follows from what stands after the last dot, in either case. So "report.pdf.exe" is
// judged by "exe" and "archive.tar.gz" by "gz", and both fall back to the general binary type, as
// does an empty ending.
TEST(DocumentMimeTypeTest, Table)
{
    const std::pair<const char *, const char *> cases[] = {
        {"a.pdf", "application/pdf"},
        {"a.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"a.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"a.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"a.doc", "application/msword"},
        {"a.xls", "application/vnd.ms-excel"},
        {"a.ppt", "application/vnd.ms-powerpoint"},
        {"a.txt", "text/plain"},
        {"notes.MD", "text/plain"},
        {"server.log", "text/plain"},
        {"a.csv", "text/csv"},
        {"a.json", "application/json"},
        {"a.png", "image/png"},
        {"Photo.JPG", "image/jpeg"},
        {"a.jpeg", "image/jpeg"},
        {"a.webp", "image/webp"},
        {"clip.mp4", "video/mp4"},
        {"clip.m4v", "video/mp4"},
        {"clip.MOV", "video/quicktime"},
        {"clip.webm", "video/webm"},
        {"archive.tar.gz", "application/octet-stream"},
        {"README", "application/octet-stream"},
        {"pdf", "application/pdf"}, // a name without a dot is taken whole
        {"report.pdf.exe", "application/octet-stream"},
        {"trailing.", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const auto &[name, type] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(documentMimeType(QString::fromUtf8(name)), QString::fromUtf8(type));
    }
}

class DocumentSaveServiceTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // A fatal failure here keeps the test body from running, so no test works with paths under
        // a root that was not made.
        ASSERT_TRUE(root.isValid());
        downloads = root.filePath(QStringLiteral("Downloads"));
        documents = root.filePath(QStringLiteral("Documents"));
        // The folders must really exist, because the service passes over a location whose folder
        // is missing.
        QDir(root.path()).mkpath(QStringLiteral("Downloads"));
        QDir(root.path()).mkpath(QStringLiteral("Documents"));
        dialogs = std::make_shared<FakeFileDialogs>();
        // The fixture shares ownership of the fake, so a test can set its answers and read its
        // requests while the registry hands it to the service.
        PluginRegistry::instance().provide<FileDialogs>(dialogs);
    }

    DocumentSaveService serviceWith(QString downloadFolder, QString documentsFolder)
    {
        // Captures copies of both paths, because the service calls this after serviceWith has
        // returned. Each location other than Downloads gets the documents folder.
        return DocumentSaveService([=](QStandardPaths::StandardLocation location) {
            return location == QStandardPaths::DownloadLocation ? downloadFolder : documentsFolder;
        });
    }

    static QByteArray contentOf(const QString &path)
    {
        QFile file(path);
        // The marker tells a file that can't be opened from one that is empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir root;
    QString downloads;
    QString documents;
    std::shared_ptr<FakeFileDialogs> dialogs;
};

TEST_F(DocumentSaveServiceTest, SavesWhereTheUserChoseAndReturnsAFileUrl)
{
    const QString target = downloads + "/report.pdf";
    dialogs->chosenPath = target;
    auto service = serviceWith(downloads, documents);

    // The length is given because the data holds a zero byte: 8 bytes of "%PDF-1.7", the zero and
    // 5 of "bytes" make 14. Without it QByteArray would stop at the zero, and a save that cut the
    // data there would go unnoticed.
    const auto saved = runSync(service.save(QByteArray("%PDF-1.7\0bytes", 14), QStringLiteral("C:\\tmp\\report.pdf")));

    EXPECT_EQ(saved, QUrl::fromLocalFile(target));
    EXPECT_EQ(contentOf(target), QByteArray("%PDF-1.7\0bytes", 14));
    // Must be fatal, as first() below needs a list that is not empty.
    ASSERT_EQ(dialogs->saveRequests.size(), 1);
    const SaveFileRequest &request = dialogs->saveRequests.first();
    EXPECT_EQ(request.title, QStringLiteral("Save to Downloads or Documents"));
    EXPECT_EQ(request.initialFolder, downloads);
    EXPECT_EQ(request.suggestedName, QStringLiteral("report.pdf"));
    EXPECT_EQ(request.defaultSuffix, QStringLiteral("pdf"));
    EXPECT_TRUE(request.confirmOverwrite);
}

TEST_F(DocumentSaveServiceTest, InitialFolderFallsBackToDocumentsThenToNone)
{
    struct Case {
        QString downloadFolder;
        QString documentsFolder;
        QString expected;
    };
    const QString missing = root.filePath(QStringLiteral("nowhere"));
    // An unset path and a path to a missing folder count the same: both pass the choice on to
    // Documents, and then to an empty string.
    const Case cases[] = {
        {downloads, documents, downloads},
        {QString(), documents, documents},
        {missing, documents, documents},
        {QString(), QString(), QString()},
        {missing, missing, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.downloadFolder.toStdString() + " | " + c.documentsFolder.toStdString());
        EXPECT_EQ(serviceWith(c.downloadFolder, c.documentsFolder).initialFolder(), c.expected);
    }
    // A lookup that throws is treated as having no folder, so the failure does not reach the
    // caller.
    DocumentSaveService failing([](QStandardPaths::StandardLocation) -> QString { throw std::runtime_error("no shell"); });
    EXPECT_EQ(failing.initialFolder(), QString());
}

TEST_F(DocumentSaveServiceTest, ProposedNameAndSuffix)
{
    auto service = serviceWith(downloads, documents);
    // The suffix is the part after the last dot, but a leading dot starts a name and not a suffix,
    // so ".profile" has none. The empty name is offered as "Attachment", also without one.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral(".profile"), QString()},
        {QStringLiteral("README"), QString()},
        {QStringLiteral("archive.tar.gz"), QStringLiteral("gz")},
        {QString(), QString()},
    };
    for (const auto &[name, suffix] : cases)
        runSync(service.save(QByteArray("x"), name));
    // Requests are recorded in the order of the saves, so index i belongs to case i; the fatal
    // check guards that indexing.
    ASSERT_EQ(dialogs->saveRequests.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dialogs->saveRequests[i].suggestedName, safeDocumentFileName(cases[i].first));
        EXPECT_EQ(dialogs->saveRequests[i].defaultSuffix, cases[i].second);
    }
}

TEST_F(DocumentSaveServiceTest, CancellingWritesNothing)
{
    // No path stands for a cancelled dialog, which save reports as an empty optional and not as an
    // error.
    dialogs->chosenPath = std::nullopt;
    auto service = serviceWith(downloads, documents);
    EXPECT_EQ(runSync(service.save(QByteArray("data"), QStringLiteral("a.txt"))), std::nullopt);
    EXPECT_TRUE(QDir(downloads).isEmpty());
    EXPECT_TRUE(QDir(documents).isEmpty());
}

TEST_F(DocumentSaveServiceTest, ReplacesTheWholeContentOfAnExistingFile)
{
    const QString target = documents + "/notes.txt";
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // Longer than the new content on purpose: a write that did not truncate would leave the
        // tail of this text behind "new".
        old.write("a much longer old content that must not survive");
    }
    dialogs->chosenPath = target;
    auto service = serviceWith(downloads, documents);
    EXPECT_EQ(runSync(service.save(QByteArray("new"), QStringLiteral("notes.txt"))), QUrl::fromLocalFile(target));
    EXPECT_EQ(contentOf(target), QByteArray("new"));
}

TEST_F(DocumentSaveServiceTest, FailuresReachTheCaller)
{
    auto service = serviceWith(downloads, documents);

    dialogs->chosenPath = root.filePath(QStringLiteral("no-such-folder/a.txt"));
    EXPECT_THROW(runSync(service.save(QByteArray("data"), QStringLiteral("a.txt"))), StateException);

    dialogs->chosenPath = downloads; // a folder, not a file
    EXPECT_THROW(runSync(service.save(QByteArray("data"), QStringLiteral("a.txt"))), StateException);

    dialogs->failWith = QStringLiteral("dialog-failed");
    // Caught by hand because the code is checked too: the dialog's own exception must arrive with
    // its code intact, not turned into the StateException of a failed write.
    try {
        runSync(service.save(QByteArray("data"), QStringLiteral("a.txt")));
        ADD_FAILURE() << "expected PlatformException";
    } catch (const PlatformException &e) {
        EXPECT_EQ(e.code(), QStringLiteral("dialog-failed"));
    }
    // None of the three failed saves may leave a file behind in Downloads.
    EXPECT_TRUE(QDir(downloads).isEmpty());
}

} // namespace
