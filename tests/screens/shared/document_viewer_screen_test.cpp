/*
 * Exercises DocumentViewerScreen end to end: bytes come in through a loader coroutine, are turned
 * into a text, table, image, PDF or "no preview" view, and the tests read the result back through
 * the screen's accessors. The fixture class owns the navigator that the screens are pushed on,
 * plus the flags which steer the loader: a test sets them before opening or retrying, because they
 * are read when the loader runs. Animations and timed effects depend on a test clock that is
 * advanced by hand, while loading, parsing and PDF work are real and have to be polled for with
 * waitUntil. Builders at the top make workbooks, pictures and a save dialog that can be held open.
 */
#include <QBuffer>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "app/config/campus_palette.h"
#include "app/screens/shared/document_text_view.h"
#include "app/screens/shared/document_viewer_screen.h"
#include "app/screens/shared/pdf_scroll_indicator.h"
#include "app/utils/failures.h"
#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/campus_scroll_controller.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/pdf_page_view.h"
#include "app/widgets/pdf_text_searcher.h"
#include "app/widgets/pdf_view_controller.h"
#include "app/widgets/zoomable_image_view.h"
#include "engine/async/latch.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/snack_bar_host.h"
#include "tests/services/media/office_zip.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_file_dialogs.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_paths.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// A file that cannot be opened is reported with its name and yields empty bytes, so the calling
// test goes on and may fail a second time further down. ASSERT_TRUE cannot be used here, since it
// needs a function returning void.
QByteArray fixture(const QString &name)
{
    QFile file(sourcePath(QStringLiteral("tests/fixtures/office/") + name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// The size of 120 by 80 is repeated in the image test, which compares it with the decoded picture;
// change both together.
QByteArray imageFile(const char *format) { return encodedImage(QColor(0x33, 0x99, 0xCC), QSize(120, 80), format); }

// A workbook of its own: sheets of (name, rows of cell texts), written as inline strings.
QByteArray workbook(const QList<std::pair<QString, QList<QStringList>>> &sheets)
{
    // Each entry pairs a sheet name with its row XML. A sheet without rows gets an empty string,
    // which is how the test for a single empty sheet is built.
    QList<std::pair<QString, QString>> parts;
    for (const auto &[name, rows] : sheets) {
        QString data;
        for (int r = 0; r < rows.size(); ++r) {
            // Cell references in a workbook count from 1 while the loops count from 0, so r = 0
            // and c = 0 give row "1" and cell "A1".
            data += QStringLiteral("<row r=\"%1\">").arg(r + 1);
            for (int c = 0; c < rows.at(r).size(); ++c) {
                // Cell text goes into the XML as it is, so callers must pass text without
                // characters such as < or &. It is also filled in last: text holding something
                // like %1 would otherwise be taken for a place marker by a later arg().
                data += QStringLiteral("<c r=\"%1%2\" t=\"inlineStr\"><is><t>%3</t></is></c>")
                            .arg(DocumentViewerScreen::columnName(c + 1))
                            .arg(r + 1)
                            .arg(rows.at(r).at(c));
            }
            data += QStringLiteral("</row>");
        }
        parts.append({name, data});
    }
    return workbookPackage(parts);
}

// A save dialog that stays open until the test closes it.
class GatedDialogs final : public FileDialogs {
public:
    // Plays a user who takes their time: the coroutine stays suspended until the test sets the
    // latch, so the state of the screen can be checked in the middle of a download. The request
    // itself is ignored and not recorded.
    QCoro::Task<std::optional<QString>> saveFile(SaveFileRequest) override
    {
        co_await waitFor(latch);
        // Read after the wait, so a test may still set the path while the dialog counts as open.
        // Left empty, it answers like a cancelled dialog.
        const std::optional<QString> chosen = path;
        co_return chosen;
    }
    QCoro::Task<std::optional<QString>> openFile(OpenFileRequest) override { co_return std::nullopt; }
    Latch latch;
    std::optional<QString> path;
};

// Gives each test a shown navigator with a bare first page, a fake save dialog in the plugin
// registry, and a loader whose timing and outcome the test controls through the fields at the end.
class DocumentViewerScreenTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // The theme is shared by the whole app and some tests switch it to dark, so it is set here
        // and put back in TearDown. Without that the colours seen by one test would depend on
        // which ran before it.
        useCatalogueTheme(QStringLiteral("light"));
        dialogs = std::make_shared<FakeFileDialogs>();
        // Registered before any screen exists. The fixture keeps its own pointer as well, so that
        // a test can set the answer later and look at the recorded requests.
        PluginRegistry::instance().provide<FileDialogs>(dialogs);
        navigator = std::make_unique<Navigator>();
        navigator->resize(1024, 720);
        // The window must really be shown: isVisible() is false for any child of a hidden window,
        // and many checks below rely on it.
        navigator->show();
        // An empty page lies at the bottom of the stack, so popping a document screen leaves a
        // page beneath it.
        navigator->push(new QWidget);
    }
    void TearDown() override
    {
        // The navigator goes first, taking the screens still open with it, while the things set up
        // by the base class are still there.
        navigator.reset();
        useCatalogueTheme(QStringLiteral("light"));
        AppTest::TearDown();
    }

    // Pushes the screen and returns without waiting, so the load may still be running. The loader
    // captures the fixture and reads gate, failLoads and content on each call, which lets a test
    // change them between a first load and a retry. The navigator owns the screen from the push
    // on; popping destroys it.
    DocumentViewerScreen *open(const QString &name, const QByteArray &bytes)
    {
        content = bytes;
        auto *screen = new DocumentViewerScreen(
            [this]() -> QCoro::Task<QByteArray> {
                // Counted before the wait and before the failure, so a load that is held up or
                // throws is counted too.
                ++loads;
                if (gate)
                    co_await waitFor(*gate);
                if (failLoads)
                    throw StateException(QStringLiteral("The attachment is no longer available."));
                co_return content;
            },
            name);
        navigator->push(screen);
        return screen;
    }
    // Waits for isLoading() to turn false, which is reached after a failure as well; callers check
    // error() themselves. For a PDF it does not promise that pages are available yet, so those
    // tests call pdfReady() next.
    DocumentViewerScreen *openAndWait(const QString &name, const QByteArray &bytes)
    {
        DocumentViewerScreen *screen = open(name, bytes);
        // Loading runs on a worker: generous on a loaded machine, and over at once when it is done.
        EXPECT_TRUE(waitUntil([&] { return !screen->isLoading(); }, std::chrono::seconds(30)));
        return screen;
    }
    bool pdfReady(DocumentViewerScreen *screen)
    {
        // The page count stays at 0 until the PDF view has opened the document, so a positive
        // count is the sign that page and search functions can be used.
        return waitUntil([&] { return screen->pageCount() > 0; });
    }
    // Lets queued work and layout settle so that a screenshot shows what the user would see.
    void settlePdf(DocumentViewerScreen *screen)
    {
        // Each poll repaints first, because wasPageDrawnSharp() tells about painting that has
        // already happened. Page numbers count from 1 and that method's index from 0, hence the
        // minus one. The current page number is an optional that is read without a check, so
        // pdfReady() has to have succeeded before. A timeout ends this helper but not the calling
        // test.
        ASSERT_TRUE(waitUntil([&] {
            screen->pdfView()->viewport()->repaint();
            return screen->pdfView()->rendersInFlight() == 0
                   && screen->pdfView()->wasPageDrawnSharp(*screen->pdfView()->currentPageNumber() - 1);
        }, std::chrono::seconds(30)));
    }

    std::shared_ptr<FakeFileDialogs> dialogs;
    std::unique_ptr<Navigator> navigator;
    // Handed out by the loader at the time of the call; opening another document replaces it.
    QByteArray content;
    // Loader calls since the test began. Tests that open several documents set it back to 0 before
    // the one whose calls they count.
    int loads = 0;
    bool failLoads = false;
    // Not owned: it points at a latch local to the test. While null, the loader does not wait.
    Latch *gate = nullptr;
};

// The kind is the lower-cased part after the last dot ("a.b.docx" gives "docx"), the whole name
// when there is no dot ("notes"), and empty when the name ends in a dot. No content is involved,
// so these checks need neither a screen nor the fixture.
TEST(DocumentKinds, TheKindComesFromTheNameAlone)
{
    struct Case {
        const char *name;
        const char *kind;
        bool text, docx, sheet, pdf, image, search;
        const char *icon;
    };
    // Having an icon of its own does not mean that a kind can be previewed: "doc", "xls" and "ppt"
    // share the icons of their newer forms but have no flag set. "log" is the reverse, a text kind
    // with the general file icon.
    const Case cases[] = {
        {"Report.PDF", "pdf", false, false, false, true, false, true, "picture_as_pdf"},
        {"notes", "notes", false, false, false, false, false, false, "insert_drive_file"},
        {"txt", "txt", true, false, false, false, false, true, "text_snippet"},
        {"build.LOG", "log", true, false, false, false, false, true, "insert_drive_file"},
        {"a.b.docx", "docx", false, true, false, false, false, true, "description"},
        {"old.doc", "doc", false, false, false, false, false, false, "description"},
        {"budget.xlsx", "xlsx", false, false, true, false, false, false, "table_chart"},
        {"budget.xls", "xls", false, false, false, false, false, false, "table_chart"},
        {"deck.pptx", "pptx", false, false, false, false, false, true, "slideshow"},
        {"deck.ppt", "ppt", false, false, false, false, false, false, "slideshow"},
        {"photo.JPEG", "jpeg", false, false, false, false, true, false, "image"},
        {"anim.gif", "gif", false, false, false, false, true, false, "image"},
        {"shot.webp", "webp", false, false, false, false, false, false, "insert_drive_file"},
        {"song.m4a", "m4a", false, false, false, false, false, false, "audiotrack"},
        {"clip.mov", "mov", false, false, false, false, false, false, "video_file"},
        {"files.7z", "7z", false, false, false, false, false, false, "archive"},
        {"trailing.", "", false, false, false, false, false, false, "insert_drive_file"},
    };
    for (const Case &c : cases) {
        const QString kind = DocumentViewerScreen::kindOf(QString::fromUtf8(c.name));
        // Adds the file name to the failure messages of this round, since the checks below do not
        // name the case themselves.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kind, QString::fromUtf8(c.kind));
        EXPECT_EQ(DocumentViewerScreen::isTextFile(kind), c.text);
        EXPECT_EQ(DocumentViewerScreen::isDocxFile(kind), c.docx);
        EXPECT_EQ(DocumentViewerScreen::isSpreadsheetFile(kind), c.sheet);
        EXPECT_EQ(DocumentViewerScreen::isPdfFile(kind), c.pdf);
        EXPECT_EQ(DocumentViewerScreen::isImageFile(kind), c.image);
        EXPECT_EQ(DocumentViewerScreen::canSearchText(kind), c.search);
        EXPECT_EQ(DocumentViewerScreen::getFileIcon(kind), QString::fromUtf8(c.icon));
    }
    // Column names count in base 26 without a zero digit, so the risky values lie where a letter
    // wraps: 52 is 1 × 26 + 26 and gives "AZ", 702 is 26 × 26 + 26 and gives "ZZ", and 703 needs a
    // third letter.
    const QList<std::pair<int, QString>> columns = {{1, "A"},   {26, "Z"},   {27, "AA"},  {28, "AB"},
                                                    {52, "AZ"}, {53, "BA"},  {702, "ZZ"}, {703, "AAA"}};
    for (const auto &[n, name] : columns)
        EXPECT_EQ(DocumentViewerScreen::columnName(n), name) << n;
}

TEST_F(DocumentViewerScreenTest, TextFilesDecodeAsUtf8WithReplacementCharacters)
{
    auto *plain = openAndWait(QStringLiteral("notes.txt"), QStringLiteral("Grüße — ✓ done\nsecond line").toUtf8());
    EXPECT_EQ(plain->textContent(), QStringLiteral("Grüße — ✓ done\nsecond line"));
    ASSERT_NE(plain->textView(), nullptr);
    EXPECT_EQ(plain->textView()->toPlainText(), *plain->textContent());
    // QFontInfo describes the font actually in use after matching, whereas QFont would only repeat
    // what was asked for.
    EXPECT_TRUE(QFontInfo(plain->textView()->font()).fixedPitch());
    EXPECT_EQ(plain->subtitleLabel()->text(), QStringLiteral("TXT"));
    navigator->pop();

    // The bytes FF and FE never occur in UTF-8, and E2 82 is a three-byte character cut off before
    // its last byte. Such input must neither fail nor lose the readable text around it.
    auto *broken = openAndWait(QStringLiteral("server.log"), QByteArray("ok \xff\xfe end \xe2\x82"));
    ASSERT_FALSE(broken->error().has_value());
    EXPECT_EQ(broken->textContent()->left(3), QStringLiteral("ok "));
    // At least one replacement character is required; how many the decoder puts in for a broken
    // run is left open.
    EXPECT_TRUE(broken->textContent()->contains(QChar(0xFFFD)));
    EXPECT_TRUE(broken->textContent()->contains(QStringLiteral(" end ")));
    navigator->pop();

    // A name without a dot that is itself a text kind.
    auto *bare = openAndWait(QStringLiteral("txt"), QByteArray("bare"));
    EXPECT_EQ(bare->textContent(), QStringLiteral("bare"));
}

TEST_F(DocumentViewerScreenTest, OfficeFilesShowTheirText)
{
    auto *word = openAndWait(QStringLiteral("report.docx"), fixture(QStringLiteral("report.docx")));
    ASSERT_FALSE(word->error().has_value()) << word->error()->toStdString();
    ASSERT_TRUE(word->textContent().has_value());
    EXPECT_FALSE(word->textContent()->startsWith(QStringLiteral("Document"))); // no section title
    EXPECT_TRUE(word->textContent()->contains(QStringLiteral("\n\n")));
    // Word text is shown in a proportional font, while slides, like plain text files, get a
    // fixed-pitch one.
    EXPECT_FALSE(QFontInfo(word->textView()->font()).fixedPitch());
    navigator->pop();

    auto *deck = openAndWait(QStringLiteral("deck.pptx"), fixture(QStringLiteral("deck.pptx")));
    ASSERT_FALSE(deck->error().has_value());
    EXPECT_TRUE(deck->textContent()->startsWith(QStringLiteral("Slide 1\n"))) << deck->textContent()->toStdString();
    EXPECT_TRUE(deck->textContent()->contains(QStringLiteral("\n\nSlide 2\n")));
    EXPECT_TRUE(QFontInfo(deck->textView()->font()).fixedPitch());
    navigator->pop();

    auto *sheet = openAndWait(QStringLiteral("budget.xlsx"), fixture(QStringLiteral("budget.xlsx")));
    ASSERT_FALSE(sheet->error().has_value());
    ASSERT_FALSE(sheet->sheets().isEmpty());
    ASSERT_NE(sheet->tableView(), nullptr);
    // Model column 0 holds the row numbers under "#", so sheet columns are shifted by one: model
    // column 1 is "A".
    EXPECT_EQ(sheet->tableView()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("#"));
    EXPECT_EQ(sheet->tableView()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("A"));
    EXPECT_EQ(sheet->tableView()->model()->data(sheet->tableView()->model()->index(0, 0)).toString(), QStringLiteral("1"));
    EXPECT_EQ(sheet->searchButton(), nullptr); // a workbook offers no search
    // Calling it directly covers the way around the missing button: the call must leave the search
    // bar closed for a workbook.
    sheet->toggleSearch();
    EXPECT_FALSE(sheet->showSearch());
}

TEST_F(DocumentViewerScreenTest, ImagesAndOtherKinds)
{
    for (const auto &[name, format] : {std::pair{"photo.png", "PNG"}, std::pair{"photo.jpg", "JPG"}}) {
        auto *screen = openAndWait(QString::fromUtf8(name), imageFile(format));
        // imageView() may be the zoomable view or, for undecodable bytes, a plain tile, so the
        // cast doubles as a check that decoding worked.
        auto *image = qobject_cast<ZoomableImageView *>(screen->imageView());
        ASSERT_NE(image, nullptr) << name;
        EXPECT_EQ(image->image().size(), QSize(120, 80));
        EXPECT_EQ(image->minScale(), 0.5);
        EXPECT_EQ(image->maxScale(), 4.0);
        EXPECT_EQ(screen->searchButton(), nullptr);
        navigator->pop();
    }
    // A "GIF" that holds something else shows the broken-image tile instead of failing.
    auto *fake = openAndWait(QStringLiteral("fake.gif"), QByteArray("GIF89a? no"));
    EXPECT_FALSE(fake->error().has_value());
    ASSERT_NE(fake->imageView(), nullptr);
    EXPECT_EQ(fake->imageView()->objectName(), QStringLiteral("documentBrokenImage"));
    EXPECT_EQ(fake->imageView()->size(), QSize(200, 200));
    navigator->pop();

    // Three ways to have no preview: a name without an extension, an old Office format, and a
    // picture format that is not among the supported ones. Their content is not looked at for an
    // error.
    for (const char *name : {"notes", "old.doc", "shot.webp"}) {
        auto *screen = openAndWait(QString::fromUtf8(name), QByteArray("whatever"));
        ASSERT_NE(screen->unsupportedView(), nullptr) << name;
        EXPECT_EQ(screen->textContent(), std::nullopt);
        QStringList texts;
        for (QLabel *label : screen->unsupportedView()->findChildren<QLabel *>())
            texts << label->text();
        // A name without a dot is its own kind, so "notes" is expected to show "NOTES File".
        const QString kind = DocumentViewerScreen::kindOf(QString::fromUtf8(name)).toUpper();
        EXPECT_TRUE(texts.contains(kind + QStringLiteral(" File"))) << texts.join('|').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("Preview not available for this file type")));
        EXPECT_TRUE(texts.contains(QString::fromUtf8(name)));
        EXPECT_EQ(screen->subtitleLabel()->text(), kind);
        navigator->pop();
    }
    // A workbook whose reader finds no sheet at all never reaches the table.
}

// The filled download button of a file with no preview: its words and icon in the role that
// reads on the primary colour, drawn again when the app turns from light to dark.
TEST_F(DocumentViewerScreenTest, TheDownloadButtonTakesItsColoursFromTheThemeAndFollowsIt)
{
    auto *screen = openAndWait(QStringLiteral("notes"), QByteArray("whatever"));
    ASSERT_NE(screen->unsupportedView(), nullptr);
    auto *button = screen->unsupportedView()->findChild<QPushButton *>(QStringLiteral("documentDownloadButton"));
    ASSERT_NE(button, nullptr);
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        // Lets queued events run, so that changes following the theme switch are in place before
        // colours are read.
        QCoreApplication::processEvents();
        // Fetched again for each theme, as the scheme follows the app while the screen has no
        // brightness override.
        const ColorScheme scheme = screen->documentTheme().scheme;
        EXPECT_EQ(scheme.isDark(), QByteArray(theme) == "dark");
        EXPECT_EQ(button->palette().color(QPalette::ButtonText), QColor::fromRgba(scheme.onPrimary)) << theme;
        // The icon's solid pixels are in the same role.
        const QImage icon = button->icon().pixmap(18, 18).toImage();
        int inRole = 0;
        int solid = 0;
        for (int y = 0; y < icon.height(); ++y) {
            for (int x = 0; x < icon.width(); ++x) {
                const QColor pixel = icon.pixelColor(x, y);
                // Pixels at the edge of the shape are partly transparent, and blending can shift
                // their colour, so only nearly opaque ones are judged.
                if (pixel.alpha() < 250)
                    continue;
                ++solid;
                inRole += nearColour(pixel, QColor::fromRgba(scheme.onPrimary)) ? 1 : 0;
            }
        }
        // Guards the next check, which an empty icon would pass with 0 equal to 0.
        EXPECT_GT(solid, 0) << theme;
        EXPECT_EQ(inRole, solid) << theme;
        // Sampled in the middle of the button, three pixels below its top edge, to hit the fill
        // and not the words or the icon.
        EXPECT_TRUE(nearColour(drawnColour(navigator.get(), button, QPoint(button->width() / 2, 3)),
                               QColor::fromRgba(scheme.primary)))
            << theme;
    }
}

TEST_F(DocumentViewerScreenTest, FailuresShowTheirTextsAndRetryReusesTheBytes)
{
    // Set before opening, since the loader may run as soon as the screen is pushed.
    failLoads = true;
    auto *screen = openAndWait(QStringLiteral("notes.txt"), QByteArray("hello"));
    // The message is a fixed opening followed by the text of the exception thrown in the loader.
    EXPECT_EQ(screen->error(), QStringLiteral("Could not preview this document: The attachment is no longer available."));
    ASSERT_NE(screen->errorView(), nullptr);
    auto *retry = screen->errorView()->findChild<QPushButton *>();
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), QStringLiteral("Retry"));
    // A failed load is asked again.
    failLoads = false;
    retry->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    // The first load brought no bytes, so Retry had to call the loader again: one failed call and
    // one good one.
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(screen->textContent(), QStringLiteral("hello"));
    navigator->pop();

    const QString unreadable = QStringLiteral(
        "Could not preview this document: This document could not be read. Download the original file to open it in a document app.");
    // Not a package at all: the renderer speaks first.
    loads = 0;
    // Bytes that are no zip package and a package the renderer refuses (further down) end in the
    // same general message, without any detail from the parser.
    auto *notZip = openAndWait(QStringLiteral("letter.docx"), QByteArray("plain text, not a package"));
    EXPECT_EQ(notZip->error(), unreadable);
    navigator->pop();

    // A document the text reader could read (it matches names by their local part) but the
    // renderer refuses (it wants the usual "w:" prefix): the renderer's message shows.
    const QByteArray prefixed = zipPackage({{QStringLiteral("word/document.xml"),
                                             QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                                        "<x:document xmlns:x=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                                                        "<x:body><x:p><x:r><x:t>Readable text</x:t></x:r></x:p></x:body></x:document>")}});
    loads = 0;
    auto *refused = openAndWait(QStringLiteral("prefixed.docx"), prefixed);
    EXPECT_EQ(refused->error(), unreadable);
    // Retry parses the held bytes again without loading them.
    refused->errorView()->findChild<QPushButton *>()->click();
    ASSERT_TRUE(waitUntil([&] { return !refused->isLoading(); }));
    // Here the load itself succeeded and only the parsing failed, so the count stays at 1 after
    // Retry.
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(refused->error(), unreadable);
    navigator->pop();

    // A valid package without the workbook part: unlike the Word cases, the reader's own
    // explanation reaches the user.
    auto *workbookFailure = openAndWait(QStringLiteral("empty.xlsx"), zipPackage({{QStringLiteral("x.txt"), QByteArray("x")}}));
    EXPECT_EQ(workbookFailure->error(), QStringLiteral("Could not preview this document: The XLSX workbook information is missing."));
    navigator->pop();

    // A PDF the library cannot open: "Failed to load PDF", and Retry keeps the bytes.
    loads = 0;
    auto *pdf = openAndWait(QStringLiteral("broken.pdf"), damagedPdf());
    // Loading can be over before the PDF has been opened, so the error is waited for separately
    // and not expected at once.
    ASSERT_TRUE(waitUntil([&] { return pdf->error().has_value(); }));
    EXPECT_EQ(pdf->error(), QStringLiteral("Failed to load PDF"));
    EXPECT_EQ(pdf->pdfToolbar()->isVisible(), false);
    pdf->errorView()->findChild<QPushButton *>()->click();
    ASSERT_TRUE(waitUntil([&] { return pdf->error().has_value() && !pdf->isLoading(); }));
    // Retry opened the PDF from the bytes already held. The same error comes back because the
    // bytes are the same.
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(pdf->error(), QStringLiteral("Failed to load PDF"));
}

TEST_F(DocumentViewerScreenTest, ClosingWhileLoadingLeavesNothingBehind)
{
    Latch latch;
    gate = &latch;
    // A QPointer turns null when its object is destroyed, which makes the deletion of the screen
    // observable. A plain pointer would dangle after the pop.
    QPointer<DocumentViewerScreen> screen = open(QStringLiteral("notes.txt"), QByteArray("late"));
    ASSERT_TRUE(screen->isLoading());
    ASSERT_NE(screen->placeholder(), nullptr);
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    // The load is let go only after the screen has been destroyed, the order in which a late
    // result could reach a dead object.
    latch.set();
    // Gives a resumed loader the chance to run now, so that any effect of it shows before the
    // checks.
    QCoreApplication::processEvents();
    EXPECT_EQ(loads, 1);
    // Closing during a load is not a failure, so no message may appear on the page beneath.
    EXPECT_FALSE(navigator->snackBars()->isShowing());
}

TEST_F(DocumentViewerScreenTest, DownloadSavesTheBytesOrSaysWhyNot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid()) << dir.errorString().toStdString();
    auto *screen = openAndWait(QStringLiteral("old.doc"), QByteArray("binary word file"));
    ASSERT_NE(screen->unsupportedView(), nullptr);
    EXPECT_EQ(screen->downloadButton()->toolTip(), QStringLiteral("Download file"));

    // Cancelled: nothing written, nothing said, the buttons come back.
    runSync(screen->download());
    EXPECT_FALSE(navigator->snackBars()->isShowing());
    EXPECT_TRUE(screen->downloadButton()->isEnabled());

    // While the dialog is open the buttons are disabled and the busy mark shows.
    auto gated = std::make_shared<GatedDialogs>();
    gated->path = dir.filePath(QStringLiteral("saved.doc"));
    // Takes the place of the fixture's dialogs in the registry until they are put back after the
    // save.
    PluginRegistry::instance().provide<FileDialogs>(gated);
    // Pending starts the download and keeps it, while runSync would wait for an end that cannot
    // come before the latch is set. The checks up to the latch see the screen in mid-download.
    Pending<void> saving(screen->download());
    EXPECT_TRUE(screen->isDownloading());
    EXPECT_FALSE(screen->downloadButton()->isEnabled());
    EXPECT_FALSE(screen->unsupportedView()->findChild<QPushButton *>(QStringLiteral("documentDownloadButton"))->isEnabled());
    EXPECT_NE(screen->downloadButton()->findChild<ButtonLoadingIndicator *>(), nullptr);
    EXPECT_TRUE(screen->downloadButton()->findChild<ButtonLoadingIndicator *>()->isVisibleTo(screen->downloadButton()));
    gated->latch.set();
    // Setting the latch lets the dialog answer; the writing of the file and the message follow, so
    // the test waits for the whole coroutine.
    saving.get();
    PluginRegistry::instance().provide<FileDialogs>(dialogs);
    dialogs->chosenPath = gated->path;
    EXPECT_EQ(navigator->snackBars()->currentText(), QStringLiteral("File saved."));
    QFile saved(*dialogs->chosenPath);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("binary word file"));
    // This request was recorded by the cancelled download at the start, since the gated dialog
    // keeps no record.
    EXPECT_EQ(dialogs->saveRequests.last().suggestedName, QStringLiteral("old.doc"));
    // Both downloads so far used the bytes held by the screen, without asking the loader again.
    EXPECT_EQ(loads, 1);
    // Removes "File saved." so that the next text read can only come from the failing download.
    navigator->snackBars()->clear();

    // Makes the dialog itself fail, which must be told to the user, unlike a cancelled dialog that
    // passes in silence.
    dialogs->failWith = QStringLiteral("dialog-failed");
    runSync(screen->download());
    EXPECT_TRUE(navigator->snackBars()->currentText().startsWith(QStringLiteral("Could not download file: ")))
        << navigator->snackBars()->currentText().toStdString();
    EXPECT_TRUE(screen->downloadButton()->isEnabled());
    EXPECT_FALSE(screen->isDownloading());
}

TEST_F(DocumentViewerScreenTest, ThemeDialogChoosesTheDocumentColours)
{
    auto *screen = openAndWait(QStringLiteral("notes.txt"), QByteArray("colours"));
    // Remembered before any choice, to show later that "Follow app" really brings back the app's
    // colours.
    const QRgb appSurface = screen->documentTheme().scheme.surface;
    // Runs the selector once: starts it, waits for its dialog, presses the option with this number
    // and lets the coroutine finish. Option 0 follows the app and option 2 is dark, as the checks
    // after the calls show.
    auto choose = [&](int value) {
        Pending<void> choosing(screen->showThemeSelector());
        EXPECT_TRUE(waitUntil([&] { return navigator->topRouteKind() == Navigator::RouteKind::Dialog; }));
        QWidget *dialog = navigator->topRoute();
        auto *option = dialog->findChild<QPushButton *>(QStringLiteral("themeOption%1").arg(value));
        EXPECT_NE(option, nullptr);
        QStringList labels;
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            labels << b->text();
        EXPECT_EQ(labels, QStringList({QStringLiteral("Follow app"), QStringLiteral("Light"), QStringLiteral("Dark")}));
        option->click();
        // The override is checked by the caller, so the selector has to finish first: the click
        // only gives the answer to its dialog.
        choosing.get();
    };
    choose(2);
    EXPECT_EQ(screen->brightnessOverride(), DocumentViewerScreen::Brightness::Dark);
    EXPECT_TRUE(screen->documentTheme().isDark());
    EXPECT_EQ(screen->cardColor(), screen->documentTheme().scheme.surfaceContainerLow);
    EXPECT_EQ(screen->subtitleColor(), screen->documentTheme().scheme.onSurfaceVariant);
    choose(0);
    EXPECT_EQ(screen->brightnessOverride(), std::nullopt);
    EXPECT_EQ(screen->documentTheme().scheme.surface, appSurface);

    // Dismissing the dialog changes nothing.
    screen->setBrightnessOverride(DocumentViewerScreen::Brightness::Light);
    // Begins with an override in place. Without one, a dismissal wrongly treated as "Follow app"
    // would leave the same empty value and go unnoticed.
    Pending<void> dismissed(screen->showThemeSelector());
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteKind() == Navigator::RouteKind::Dialog; }));
    // The dialog is the top route at this point, so this closes the dialog and not the document
    // screen.
    navigator->pop();
    dismissed.get();
    EXPECT_EQ(screen->brightnessOverride(), DocumentViewerScreen::Brightness::Light);
}

TEST_F(DocumentViewerScreenTest, TextSearchCountsHighlightsAndWraps)
{
    // Chosen so that "the" occurs once with a capital at 0 and once inside a word at 4: the search
    // must ignore case and must not ask for whole words.
    auto *screen = openAndWait(QStringLiteral("theme.txt"), QByteArray("The theme"));
    EXPECT_EQ(screen->searchButton()->toolTip(), QStringLiteral("Search text"));
    screen->toggleSearch();
    ASSERT_TRUE(screen->showSearch());
    EXPECT_EQ(screen->searchButton()->toolTip(), QStringLiteral("Hide search"));
    EXPECT_TRUE(screen->searchBar()->isVisible());
    EXPECT_EQ(screen->searchField()->placeholderText(), QStringLiteral("Search document text"));

    screen->searchField()->setText(QStringLiteral("the"));
    EXPECT_EQ(screen->matchCount(), 2);
    EXPECT_EQ(screen->searchStatusText(), QStringLiteral("1/2"));
    EXPECT_EQ(screen->searchStatusLabel()->toolTip(), QStringLiteral("1/2"));
    using Span = DocumentViewerScreen::TextSpan;
    // The spans cover the text without gaps, and joined together they give "The theme" again. The
    // match at index 0 is the current one and has its own colour; stretches between matches have
    // none.
    EXPECT_EQ(screen->buildHighlightedTextSpans(*screen->textContent(), QStringLiteral("the")),
              QList<Span>({Span{QStringLiteral("The"), CampusPalette().currentSearchMatch()},
                           Span{QStringLiteral(" "), std::nullopt},
                           Span{QStringLiteral("the"), CampusPalette().searchMatch()},
                           Span{QStringLiteral("me"), std::nullopt}}));
    // The text view carries the marks: bold, near-black, orange then yellow.
    auto formatAt = [&](int position) {
        QTextCursor cursor(screen->textView()->document());
        // charFormat() describes the character before the cursor, so the cursor is put one place
        // further: position 0 is read with the cursor at 1.
        cursor.setPosition(position + 1);
        return cursor.charFormat();
    };
    EXPECT_EQ(formatAt(0).background().color().rgba(), CampusPalette().currentSearchMatch());
    EXPECT_EQ(formatAt(0).fontWeight(), 700);
    EXPECT_EQ(formatAt(4).background().color().rgba(), CampusPalette().searchMatch());
    EXPECT_EQ(formatAt(4).foreground().color().rgba(), CampusPalette().onSearchMatch());
    // Position 7 is the "m" right after the second match (4 to 6), which shows that the mark stops
    // where the match ends.
    EXPECT_EQ(formatAt(7).background().style(), Qt::NoBrush);

    screen->nextMatchButton()->click();
    EXPECT_EQ(screen->currentMatch(), 1);
    screen->goToNextSearchMatch();
    EXPECT_EQ(screen->currentMatch(), 0); // last → first
    screen->previousMatchButton()->click();
    EXPECT_EQ(screen->currentMatch(), 1); // first → last
    EXPECT_EQ(formatAt(4).background().color().rgba(), CampusPalette().currentSearchMatch());
    EXPECT_EQ(formatAt(0).background().color().rgba(), CampusPalette().searchMatch());

    // Matches do not overlap: "aa" is found in "aaaa" at 0 and 2, where an overlapping count would
    // give 3. The next line shows that blanks around the query are dropped.
    EXPECT_EQ(screen->countTextMatches(QStringLiteral("aaaa"), QStringLiteral("aa")), 2);
    EXPECT_EQ(screen->countTextMatches(QStringLiteral("aaaa"), QStringLiteral(" aa ")), 2);
    // The dotted capital İ can become two characters when lower-cased, which would shift positions
    // behind it. It must not count as a plain "i" either, so only the last word matches.
    EXPECT_EQ(screen->countTextMatches(QStringLiteral("İstanbul is"), QStringLiteral("is")), 1);

    screen->searchField()->setText(QStringLiteral("zzz"));
    EXPECT_EQ(screen->searchStatusText(), QStringLiteral("0 matches"));
    EXPECT_FALSE(screen->nextMatchButton()->isVisible());
    // Blanks alone are trimmed to an empty query, which counts as no search: the status disappears
    // and does not say "0 matches".
    screen->searchField()->setText(QStringLiteral("   "));
    EXPECT_EQ(screen->matchCount(), 0);
    EXPECT_FALSE(screen->searchStatusLabel()->isVisible());

    // Hiding the bar empties the field and forgets the matches.
    screen->searchField()->setText(QStringLiteral("the"));
    screen->toggleSearch();
    EXPECT_FALSE(screen->showSearch());
    EXPECT_TRUE(screen->searchField()->text().isEmpty());
    EXPECT_EQ(screen->matchCount(), 0);
    EXPECT_EQ(screen->currentMatch(), 0);
    EXPECT_EQ(formatAt(0).background().style(), Qt::NoBrush);
}

TEST_F(DocumentViewerScreenTest, TextSearchScrollsInProportion)
{
    QString text;
    // Enough lines to make the text far taller than the window, so that there is something to
    // scroll.
    for (int i = 0; i < 600; ++i)
        text += QStringLiteral("line %1 of a long log\n").arg(i);
    text += QStringLiteral("needle at the end\n");
    auto *screen = openAndWait(QStringLiteral("long.log"), text.toUtf8());
    screen->toggleSearch();
    // The extent is known once the text has been laid out; a search before that would scroll by a
    // wrong distance.
    ASSERT_TRUE(waitUntil([&] { return screen->textScroll()->maxExtent() > 1000; }));
    screen->searchField()->setText(QStringLiteral("needle"));
    clock->advance(300ms);
    // The target is the share of characters before the match, applied to the scroll range. The 600
    // lines have 13690 characters and the last one 18, so the fraction is 13690 / 13708, or about
    // 0.9987, close to the bottom.
    const double expected = double(text.indexOf(QStringLiteral("needle"))) / text.size() * screen->textScroll()->maxExtent();
    EXPECT_NEAR(screen->textScroll()->offset(), expected, 2);

    // A wheel turn over the text itself scrolls the view around it.
    screen->textScroll()->jumpTo(0);
    QWidget *textArea = screen->textView()->viewport();
    const QPointF at(50, 50);
    // A negative vertical angle means turning the wheel towards the user, which scrolls down. The
    // event goes to the viewport because that is the widget under the pointer in a Qt scroll area.
    QWheelEvent wheel(at, textArea->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(textArea, &wheel);
    clock->advance(300ms);
    EXPECT_GT(screen->textScroll()->offset(), 0);
}

TEST_F(DocumentViewerScreenTest, SheetsShowLettersRowNumbersAndAChooser)
{
    // Rows of 3, 7 and 5 cells: the longest one sets the width of the table and the others must be
    // padded.
    const QList<QStringList> ragged = {{"a", "b", "c"}, {"1", "2", "3", "4", "5", "6", "7"}, {"x", "y", "z", "w", "v"}};
    QStringList wide;
    for (int c = 0; c < 30; ++c)
        wide << QStringLiteral("c%1").arg(c + 1);
    auto *screen = openAndWait(QStringLiteral("book.xlsx"), workbook({{QStringLiteral("Ragged"), ragged},
                                                                      {QStringLiteral("Wide"), {wide}}}));
    ASSERT_FALSE(screen->error().has_value()) << screen->error()->toStdString();
    QAbstractItemModel *model = screen->tableView()->model();
    ASSERT_EQ(model->columnCount(), 1 + 7);
    EXPECT_EQ(model->headerData(7, Qt::Horizontal).toString(), QStringLiteral("G"));
    // Model column 4 is sheet column D, one past the last cell "c" of the first row. In the next
    // check column 5 is E, the fifth and last cell of the third row.
    EXPECT_EQ(model->data(model->index(0, 4)).toString(), QString()); // first row ends in empty cells
    EXPECT_EQ(model->data(model->index(2, 5)).toString(), QStringLiteral("v"));
    EXPECT_EQ(model->data(model->index(2, 0)).toString(), QStringLiteral("3"));
    // Starts at 1 because the limits of 90 and 260 are checked for sheet columns, not for the one
    // with the row numbers.
    for (int c = 1; c < model->columnCount(); ++c) {
        EXPECT_GE(screen->tableView()->columnWidth(c), 90);
        EXPECT_LE(screen->tableView()->columnWidth(c), 260);
    }
    ASSERT_EQ(screen->sheetChips().size(), 2);
    EXPECT_TRUE(screen->sheetChips().at(0)->isChecked());

    // Copying a selection gives its rows as lines and its cells separated by tabs.
    QTableView *table = screen->tableView();
    // Covers sheet cells A1 to B2; column 0 is left out, so no row numbers are copied.
    table->selectionModel()->select(QItemSelection(model->index(0, 1), model->index(1, 2)),
                                    QItemSelectionModel::ClearAndSelect);
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(table, &copy);
    EXPECT_EQ(clipboard->contents, QStringLiteral("a\tb\n1\t2"));

    // Scrolled right on the first sheet, the second one opens at its top-left corner.
    screen->tableView()->horizontalScrollBar()->setValue(screen->tableView()->horizontalScrollBar()->maximum());
    screen->sheetChips().at(1)->click();
    EXPECT_EQ(screen->selectedSheet(), 1);
    EXPECT_TRUE(screen->sheetChips().at(1)->isChecked());
    // The model fetched for the first sheet is still the one in use, now with 30 sheet columns and
    // the number column. Column 30 is 26 + 4, hence "AD".
    ASSERT_EQ(model->columnCount(), 31);
    EXPECT_EQ(model->headerData(26, Qt::Horizontal).toString(), QStringLiteral("Z"));
    EXPECT_EQ(model->headerData(27, Qt::Horizontal).toString(), QStringLiteral("AA"));
    EXPECT_EQ(model->headerData(30, Qt::Horizontal).toString(), QStringLiteral("AD"));
    EXPECT_EQ(screen->tableHorizontalScroll()->offset(), 0);
    EXPECT_EQ(screen->tableVerticalScroll()->offset(), 0);
    navigator->pop();

    // One sheet: no chooser. The reader gives an empty sheet one empty cell: "#" and A.
    auto *single = openAndWait(QStringLiteral("one.xlsx"), workbook({{QStringLiteral("Only"), {}}}));
    EXPECT_TRUE(single->sheetChips().isEmpty());
    EXPECT_EQ(single->tableView()->model()->columnCount(), 2);
    EXPECT_EQ(single->tableView()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("A"));
}

TEST_F(DocumentViewerScreenTest, PdfPageLineToolbarAndIndicator)
{
    QList<QStringList> pages;
    for (int p = 1; p <= 3; ++p)
        pages.append({QStringLiteral("Page %1").arg(p)});
    auto *screen = openAndWait(QStringLiteral("Three.PDF"), textPdf(pages));
    // No page line before the view is ready.
    if (screen->pageCount() == 0) {
        EXPECT_FALSE(screen->subtitleLabel()->isVisible());
    }
    ASSERT_TRUE(pdfReady(screen));
    EXPECT_EQ(screen->pageCount(), 3);
    EXPECT_EQ(screen->subtitleLabel()->text(), QStringLiteral("Page 1 of 3"));
    EXPECT_EQ(screen->pageField()->text(), QStringLiteral("1"));
    QStringList tips;
    for (QToolButton *action : screen->appBarActions())
        tips << action->toolTip();
    // Icon-only buttons show their accessible name as their tooltip.
    EXPECT_EQ(tips, QStringList({QStringLiteral("Download file"), QStringLiteral("Search document"), QStringLiteral("Page toolbar"),
                                 QStringLiteral("Document theme")}));
    ASSERT_TRUE(screen->pdfScrollIndicator()->isVisible());

    // Typing: letters never get in, numbers out of range go nowhere, a good number jumps.
    QTest::keyClicks(screen->pageField(), QStringLiteral("x"));
    EXPECT_EQ(screen->pageField()->text(), QStringLiteral("1"));
    // The field is emptied first, so that the typed 0 stands alone and is not added to the "1"
    // already there.
    screen->pageField()->setText(QString());
    QTest::keyClicks(screen->pageField(), QStringLiteral("0"));
    EXPECT_EQ(screen->currentPage(), 1);
    // Given straight to the method, as 9 lies past the last of 3 pages. It must be ignored, not
    // cut down to page 3.
    screen->goToTypedPdfPage(QStringLiteral("9"));
    EXPECT_EQ(screen->currentPage(), 1);
    screen->goToTypedPdfPage(QStringLiteral("3"));
    EXPECT_EQ(screen->currentPage(), 3);
    EXPECT_EQ(screen->pageField()->text(), QStringLiteral("3"));
    EXPECT_EQ(screen->subtitleLabel()->text(), QStringLiteral("Page 3 of 3"));

    // Toolbar buttons do nothing past the ends.
    screen->pdfToolbar()->findChild<QToolButton *>(QStringLiteral("nextPage"))->click();
    EXPECT_EQ(screen->currentPage(), 3);
    screen->pdfToolbar()->findChild<QToolButton *>(QStringLiteral("firstPage"))->click();
    // Moves the clock on so that a page change running over time has ended before the view's own
    // page number is compared.
    clock->advance(200ms);
    EXPECT_EQ(screen->currentPage(), 1);
    EXPECT_EQ(screen->pdfView()->currentPageNumber(), 1);
    screen->pdfToolbar()->findChild<QToolButton *>(QStringLiteral("previousPage"))->click();
    EXPECT_EQ(screen->currentPage(), 1);

    // Tapping the middle of the track of a 3-page PDF goes to page 2; the pressed look goes
    // 140 ms after the tap, unless pressed again.
    const double track = screen->pdfScrollIndicator()->height();
    // With the first release at 0 ms the pressed look would end at 140 ms. The second press comes
    // at 100 ms, and at 200 ms the look must still be there, so a press has to cancel the pending
    // release.
    screen->indicatorTapDown();
    EXPECT_TRUE(screen->indicatorPressed());
    screen->indicatorTapUp(track / 2);
    EXPECT_EQ(screen->currentPage(), 2);
    clock->advance(100ms);
    EXPECT_TRUE(screen->indicatorPressed());
    screen->indicatorTapDown();
    clock->advance(100ms);
    EXPECT_TRUE(screen->indicatorPressed()); // the earlier release was made void
    // A tap at the very top of the track means page 1, and with no further press the 140 ms now
    // run to their end.
    screen->indicatorTapUp(0);
    clock->advance(140ms);
    EXPECT_FALSE(screen->indicatorPressed());
    EXPECT_EQ(screen->currentPage(), 1);

    // With the toolbar hidden the indicator reaches down to 12 from the bottom.
    const int bodyBottom = screen->pdfScrollIndicator()->parentWidget()->height();
    // QRect::bottom() is the top plus the height minus one, so one more has to be taken off to get
    // the true gap. It is 112 while the toolbar shows and 12 when it is hidden.
    EXPECT_EQ(bodyBottom - screen->pdfScrollIndicator()->geometry().bottom() - 1, 112);
    screen->togglePdfToolbar();
    EXPECT_FALSE(screen->pdfToolbar()->isVisible());
    EXPECT_EQ(bodyBottom - screen->pdfScrollIndicator()->geometry().bottom() - 1, 12);
}

TEST_F(DocumentViewerScreenTest, DraggingTheThumbOfAHundredPagesEndsOnTheLastPage)
{
    QList<QStringList> pages;
    for (int p = 1; p <= 100; ++p)
        pages.append({QStringLiteral("Page %1").arg(p)});
    // Very small pages keep the hundred-page document cheap to lay out and draw.
    auto *screen = openAndWait(QStringLiteral("hundred.pdf"), textPdf(pages, QSizeF(100, 60)));
    ASSERT_TRUE(pdfReady(screen));
    const double track = screen->pdfScrollIndicator()->height();
    const double thumb = PdfScrollIndicator::thumbHeight(track, 100);
    // The thumb gets its share of the track but at least 36, and never more than the track. With
    // 100 pages a track of 500 would give a share of 5, so the thumb would be 36.
    EXPECT_DOUBLE_EQ(thumb, std::min(track, std::max(36.0, track / 100)));
    // Grabbed near its upper edge, in the middle and near its lower edge: the place of the grab
    // must not change which page the drag ends on.
    for (double grabAt : {1.0, thumb / 2, thumb - 1}) {
        screen->jumpToPdfPage(1);
        screen->indicatorDragStart(grabAt);
        EXPECT_EQ(screen->dragGrabOffset(), grabAt);
        for (double y = grabAt; y <= track + 40; y += 25)
            screen->indicatorDragUpdate(y);
        // The loop moves in steps of 25 and can stop short of its limit, so one last move goes
        // well past the end of the track, where the page must stay at the last one.
        screen->indicatorDragUpdate(track + 40);
        EXPECT_EQ(screen->currentPage(), 100) << grabAt;
        screen->indicatorDragEnd();
        EXPECT_FALSE(screen->indicatorPressed());
        // The offset exists only during a drag; one left behind would be carried into the next.
        EXPECT_FALSE(screen->dragGrabOffset().has_value());
    }
    // A grab below the thumb counts as a grab at its middle.
    screen->jumpToPdfPage(1);
    screen->indicatorDragStart(track - 5);
    EXPECT_EQ(screen->dragGrabOffset(), thumb / 2);
    screen->indicatorDragEnd();
}

TEST_F(DocumentViewerScreenTest, OnePagePdfHasNoIndicator)
{
    auto *screen = openAndWait(QStringLiteral("one.pdf"), textPdf({{QStringLiteral("single")}}));
    ASSERT_TRUE(pdfReady(screen));
    EXPECT_EQ(screen->subtitleLabel()->text(), QStringLiteral("Page 1 of 1"));
    // With a single page there is nowhere to scroll to, although the page line is still shown.
    EXPECT_FALSE(screen->pdfScrollIndicator()->isVisible());
}

TEST_F(DocumentViewerScreenTest, PdfSearchReportsProgressWrapsAndClears)
{
    QList<QStringList> pages;
    // Three matches for "marker" on pages 1 to 3, one for "finale" on page 10 and plain filler
    // between, so that the match counts and the progress can be told in advance.
    for (int p = 1; p <= 10; ++p)
        pages.append({QStringLiteral("Page %1").arg(p), p <= 3 ? QStringLiteral("the marker word")
                                                         : (p == 10 ? QStringLiteral("the finale") : QStringLiteral("filler"))});
    // The load is held until open() has returned, so the bytes cannot arrive while the screen is
    // still being pushed.
    Latch latch;
    gate = &latch;
    auto *screen = open(QStringLiteral("ten.pdf"), textPdf(pages));
    latch.set();
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    screen->toggleSearch();
    ASSERT_TRUE(screen->showSearch());
    EXPECT_EQ(screen->searchButton()->toolTip(), QStringLiteral("Hide search"));
    // Typed before the view is ready: applied once it is.
    screen->searchField()->setText(QStringLiteral("marker"));
    // The searcher is created once the PDF view is ready. Until then the status must cope with its
    // absence, but a fast machine may already have it.
    if (screen->pdfSearcher() == nullptr) {
        EXPECT_EQ(screen->searchStatusText(), QStringLiteral("0 matches"));
    }
    ASSERT_TRUE(pdfReady(screen));
    ASSERT_NE(screen->pdfSearcher(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !screen->pdfSearcher()->isSearching() && screen->matchCount() == 3; }));
    // The current match is waited for on its own, since it may be set after the last match has
    // been counted.
    ASSERT_TRUE(waitUntil([&] { return screen->pdfSearcher()->currentIndex() == 0; }));
    EXPECT_EQ(screen->searchStatusText(), QStringLiteral("1/3"));

    // Watched page by page: the progress, then the current match of all found.
    QStringList statuses;
    // Clears the first search, so that the same word typed again starts a new one whose steps can
    // be recorded.
    screen->searchBar()->findChild<QToolButton *>(QStringLiteral("documentSearchClear"))->click();
    EXPECT_EQ(screen->matchCount(), 0);
    QObject::connect(screen->pdfSearcher(), &PdfTextSearcher::changed, screen,
                     [&] { statuses << screen->searchStatusText(); });
    screen->searchField()->setText(QStringLiteral("marker"));
    clock->advance(500ms);
    ASSERT_TRUE(waitUntil([&] { return screen->pdfSearcher()->currentIndex() == 0 && !screen->pdfSearcher()->isSearching(); }));
    // The percentage is pages searched out of 10. One match after page 1 gives "1 found - 10%",
    // and three after page 3 give "3 found - 30%".
    EXPECT_TRUE(statuses.contains(QStringLiteral("3 found - 30%"))) << statuses.join('|').toStdString();
    EXPECT_TRUE(statuses.contains(QStringLiteral("1 found - 10%"))) << statuses.join('|').toStdString();
    EXPECT_EQ(statuses.last(), QStringLiteral("1/3"));

    // Next and previous wrap around.
    runSync(screen->goToNextPdfSearchMatch());
    // Matches are numbered from 0, one on each of the first three pages, so index 1 belongs to
    // page 2. Two more steps go from 1 to 2 and back to 0.
    EXPECT_EQ(screen->pdfSearcher()->currentIndex(), 1);
    EXPECT_EQ(screen->currentPage(), 2);
    runSync(screen->goToNextPdfSearchMatch());
    runSync(screen->goToNextPdfSearchMatch());
    EXPECT_EQ(screen->pdfSearcher()->currentIndex(), 0);
    runSync(screen->goToPreviousPdfSearchMatch());
    // Going back from index 0 wraps to the last match, index 2, on page 3.
    EXPECT_EQ(screen->pdfSearcher()->currentIndex(), 2);
    clock->advance(250ms);
    EXPECT_EQ(screen->currentPage(), 3);
    EXPECT_EQ(screen->searchStatusText(), QStringLiteral("3/3"));

    // A single match; clearing removes every match at once.
    screen->searchField()->setText(QStringLiteral("FINALE"));
    clock->advance(500ms);
    // The text is compared as well, because right after typing the searcher may still be idle with
    // the results of the earlier query.
    ASSERT_TRUE(waitUntil([&] { return !screen->pdfSearcher()->isSearching() && screen->pdfSearcher()->searchText() == QStringLiteral("FINALE"); }));
    ASSERT_TRUE(waitUntil([&] { return screen->pdfSearcher()->currentIndex() == 0; }));
    EXPECT_EQ(screen->searchStatusText(), QStringLiteral("1/1"));
    screen->searchBar()->findChild<QToolButton *>(QStringLiteral("documentSearchClear"))->click();
    // Checked without moving the clock or waiting: clearing has to take effect within the click
    // itself.
    EXPECT_TRUE(screen->pdfSearcher()->matches().isEmpty());
    EXPECT_EQ(screen->matchCount(), 0);
    screen->searchField()->setText(QStringLiteral("marker"));
    clock->advance(500ms);
    ASSERT_TRUE(waitUntil([&] { return screen->matchCount() == 3 && !screen->pdfSearcher()->isSearching(); }));
    // Closing the bar with matches present must clear both the searcher and the field, so that no
    // marks stay on the pages.
    screen->toggleSearch();
    EXPECT_TRUE(screen->pdfSearcher()->matches().isEmpty());
    EXPECT_TRUE(screen->searchField()->text().isEmpty());
    EXPECT_NE(screen->pdfSearcher(), nullptr); // kept for the screen's life
}

TEST_F(DocumentViewerScreenTest, Screenshots)
{
    // Long enough to scroll, with the searched word on 30 lines of each page, so the pictures show
    // many marks at once.
    QList<QStringList> pages;
    for (int p = 1; p <= 12; ++p) {
        QStringList lines{QStringLiteral("Housing report — page %1").arg(p), QString()};
        for (int l = 0; l < 30; ++l)
            lines << QStringLiteral("Residence %1 offers quiet rooms near the campus library and transport.").arg(l + 1);
        pages.append(lines);
    }
    const QByteArray pdf = textPdf(pages);
    QStringList wide;
    QList<QStringList> rows;
    for (int r = 0; r < 40; ++r) {
        QStringList row;
        // Gives varied but fixed numbers below 97, so the picture is the same on each run: the
        // first row begins with 3 × 8 = 24.
        for (int c = 0; c < 8; ++c)
            row << (c == 0 ? QStringLiteral("Hall %1").arg(r + 1) : QString::number((r + 3) * (c + 7) % 97));
        rows << row;
    }
    const QByteArray book = workbook({{QStringLiteral("Rooms"), rows}, {QStringLiteral("Totals"), {{"a", "b"}}}});
    QString text;
    for (int l = 0; l < 40; ++l)
        text += QStringLiteral("%1: The campus theme is quiet study near the library.\n").arg(l + 1);

    for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        useCatalogueTheme(theme);
        auto *pdfScreen = openAndWait(QStringLiteral("Housing report.pdf"), pdf);
        ASSERT_TRUE(pdfReady(pdfScreen));
        pdfScreen->toggleSearch();
        pdfScreen->searchField()->setText(QStringLiteral("library"));
        clock->advance(500ms);
        ASSERT_TRUE(waitUntil([&] { return !pdfScreen->pdfSearcher()->isSearching() && pdfScreen->matchCount() > 0; },
                              std::chrono::seconds(30)));
        // A match can be counted before its place on the page is known, and without that place its
        // mark could not be drawn.
        ASSERT_TRUE(waitUntil([&] { return pdfScreen->pdfSearcher()->knownMatchBounds(0).has_value(); },
                              std::chrono::seconds(30)));
        // Taken for its side effect: the screen gets drawn at the final size, which can start new
        // page rendering. The picture that counts is saved under the same name after settlePdf()
        // has waited for the page to be sharp.
        saveScreenshot(navigator.get(), QStringLiteral("document_viewer_pdf_") + theme, QSize(1024, 720));
        settlePdf(pdfScreen);
        pdfScreen->pdfView()->viewport()->repaint();
        EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("document_viewer_pdf_") + theme, QSize(1024, 720)).isEmpty());
        navigator->pop();

        auto *sheetScreen = openAndWait(QStringLiteral("Rooms.xlsx"), book);
        EXPECT_NE(sheetScreen->tableView(), nullptr);
        EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("document_viewer_sheet_") + theme, QSize(1024, 720)).isEmpty());
        navigator->pop();

        auto *textScreen = openAndWait(QStringLiteral("notes.txt"), text.toUtf8());
        textScreen->toggleSearch();
        textScreen->searchField()->setText(QStringLiteral("theme"));
        textScreen->goToSearchMatch(1);
        // Lets the scroll to the match finish, so the picture is not taken halfway.
        clock->advance(300ms);
        EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("document_viewer_text_match_") + theme, QSize(1024, 720)).isEmpty());
        // The document's own dark colours over the app's light theme.
        if (theme == QStringLiteral("light")) {
            textScreen->setBrightnessOverride(DocumentViewerScreen::Brightness::Dark);
            EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("document_viewer_text_match_document_dark"), QSize(1024, 720)).isEmpty());
        }
        navigator->pop();

        auto *unsupported = openAndWait(QStringLiteral("Quarterly figures.xls"), QByteArray("x"));
        Q_UNUSED(unsupported);
        EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("document_viewer_unsupported_") + theme, QSize(1024, 720)).isEmpty());
        navigator->pop();
    }
}

} // namespace
} // namespace nestova::test
