/*
 * Reads Word, presentation and spreadsheet files from the fixture folder and compares the
 * extracted text with exact values. The bytes go from disk into OfficeDocumentReader::preview,
 * which gives sections for documents and slides and sheets for workbooks; Word files also go
 * through the HTML renderer. The expected strings mirror the content of the fixtures, so the two
 * must be changed together.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "tests/support/test_paths.h"
#include "app/services/media/office_document.h"
#include "app/services/media/wendrix_document_renderer.h"
#include "tests/services/media/office_zip.h"

using namespace nestova;
using nestova::test::sourcePath;

namespace {

QByteArray fixture(const QString &name)
{
    const QString path = sourcePath(QStringLiteral("tests/fixtures/office/") + name);
    QFile file(path);
    // A missing file ends the test with its path in the message, instead of handing empty bytes to
    // the reader and failing somewhere less clear.
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing fixture " + path.toStdString());
    return file.readAll();
}

// Gives one string per block, so one comparison covers both the order and the number of blocks.
QStringList blockTexts(const DocumentSection &section)
{
    QStringList out;
    for (const DocumentBlock &block : section.blocks)
        out.append(block.text());
    return out;
}

} // namespace

TEST(OfficeFixturesTest, ReportWithATableFromPandocAndLibreOffice)
{
    // Both files must give the same result, so differences in how they were written may not reach
    // the preview.
    for (const QString &name : {QStringLiteral("report.docx"), QStringLiteral("report-libreoffice.docx")}) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray bytes = fixture(name);
        // The viewer renders first and reads the text only when the render succeeds.
        const QString html = WendrixDocumentRenderer().extractDocxHtml(bytes);
        EXPECT_TRUE(html.startsWith(QStringLiteral("<h1>Quarterly report</h1>")));
        // One heading row and one row for each of the two halls.
        EXPECT_EQ(html.count(QStringLiteral("<tr>")), 3);

        const OfficePreview preview = OfficeDocumentReader::preview(QStringLiteral("docx"), bytes);
        // An assertion, because the lines below index the first section.
        ASSERT_EQ(preview.sections.size(), 1);
        const auto &blocks = preview.sections[0].blocks;
        // List items carry a bullet in front of their text. The table is one block, with cells
        // joined by two spaces and rows by a line break, so the text has six blocks with the table
        // at index 4.
        EXPECT_EQ(blockTexts(preview.sections[0]),
                  (QStringList{QStringLiteral("Quarterly report"), QStringLiteral("Occupancy rose in every residence this quarter."),
                               QStringLiteral("\u2022 North Hall"), QStringLiteral("\u2022 South Hall"),
                               QStringLiteral("Residence  Rooms  Let\nNorth Hall  120  118\nSouth Hall  80  75"),
                               QStringLiteral("Prepared by the housing office.")}));
        EXPECT_TRUE(blocks[4].isTable());
    }
}

TEST(OfficeFixturesTest, ThreeSlidePresentation)
{
    const OfficePreview preview = OfficeDocumentReader::preview(QStringLiteral("pptx"), fixture(QStringLiteral("deck.pptx")));
    ASSERT_EQ(preview.sections.size(), 3);
    // Section titles are numbered from 1, so index 2 is "Slide 3". The slide's own heading,
    // "Contact", stays the first block of its text.
    EXPECT_EQ(preview.sections[2].title, QStringLiteral("Slide 3"));
    EXPECT_EQ(blockTexts(preview.sections[0]), (QStringList{QStringLiteral("Welcome"), QStringLiteral("Campus housing overview")}));
    EXPECT_EQ(blockTexts(preview.sections[1]), (QStringList{QStringLiteral("Rooms"), QStringLiteral("Single and shared rooms")}));
    EXPECT_EQ(blockTexts(preview.sections[2]), (QStringList{QStringLiteral("Contact"), QStringLiteral("Ask the housing office")}));
}

TEST(OfficeFixturesTest, WorkbookFromLibreOffice)
{
    const OfficePreview preview = OfficeDocumentReader::preview(QStringLiteral("xlsx"), fixture(QStringLiteral("budget.xlsx")));
    ASSERT_EQ(preview.sheets.size(), 1);
    EXPECT_EQ(preview.sheets[0].name, QStringLiteral("budget"));
    // Each cell arrives as text, including numbers and truth values. The Total row has nothing
    // under Paid but still keeps an empty third cell, so the columns stay aligned.
    EXPECT_EQ(preview.sheets[0].rows,
              (QList<QStringList>{{QStringLiteral("Item"), QStringLiteral("Amount"), QStringLiteral("Paid")},
                                  {QStringLiteral("Rent"), QStringLiteral("450"), QStringLiteral("TRUE")},
                                  {QStringLiteral("Books"), QStringLiteral("120.5"), QStringLiteral("FALSE")},
                                  {QStringLiteral("Total"), QStringLiteral("570.5"), QString()}}));
}
