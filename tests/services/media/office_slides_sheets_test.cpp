/*
 * Checks how OfficeDocumentReader turns PowerPoint decks into titled sections of blocks and Excel
 * workbooks into named tables of text. Each test builds a small package in memory, often changes
 * or removes single parts of it, and reads it back with readSlides or readSpreadsheet. Two rules
 * run through the cases: a missing slide, picture or cell is passed over, while malformed XML or a
 * file with nothing to read ends in an error message. The limits, 150 slides and 500 rows by 50
 * columns, are tested on both sides.
 */
#include <gtest/gtest.h>

#include "app/services/media/office_document.h"
#include "tests/services/media/office_zip.h"

using namespace nestova;
using namespace nestova::test;

namespace {

// The sections are thrown away; only the message of the failure matters to the callers.
QString slidesFailure(const QByteArray &bytes)
{
    return failureOf([&] { OfficeDocumentReader().readSlides(bytes); });
}

QString sheetsFailure(const QByteArray &bytes)
{
    return failureOf([&] { OfficeDocumentReader().readSpreadsheet(bytes); });
}

// One shape with a single paragraph and run. The text is not escaped, so it must hold no markup
// characters.
QString textShape(const QString &text)
{
    return shape(QStringLiteral("<a:p><a:r><a:t>%1</a:t></a:r></a:p>").arg(text));
}

QStringList sectionTexts(const DocumentSection &section)
{
    QStringList out;
    for (const DocumentBlock &block : section.blocks)
        out.append(block.text());
    return out;
}

// One message for no slides and for too many, so the tests below cannot tell the two causes apart
// by it.
const QString kNoSlides = QStringLiteral("This presentation has no readable slides or exceeds 150 slides.");

// Reads a workbook with one sheet whose rows are the given XML. Without shared strings, cells of
// type s have nothing to look up.
QList<QStringList> onlySheetRows(const QString &cells, const QStringList &shared = {})
{
    const auto sheets = OfficeDocumentReader().readSpreadsheet(workbookPackage({{QStringLiteral("S"), cells}}, shared));
    EXPECT_EQ(sheets.size(), 1);
    // value gives an empty sheet when the list is empty, so a failed size check above is reported
    // without an index out of range here.
    return sheets.value(0).rows;
}

} // namespace

TEST(OfficeSlidesTest, SlidesAreReadInPresentationOrder)
{
    // The second slide has two runs around a break and an empty paragraph, the third only a
    // grouped shape and a graphic frame.
    const QByteArray deck = slidesPackage(
        {textShape(QStringLiteral("Welcome")),
         shape(QStringLiteral("<a:p><a:r><a:t>two</a:t></a:r><a:br/><a:r><a:t>runs</a:t></a:r></a:p><a:p/>"))
             + textShape(QStringLiteral("second shape")),
         QStringLiteral("<p:grpSp>") + textShape(QStringLiteral("grouped")) + QStringLiteral("</p:grpSp><p:graphicFrame/>")});
    const auto sections = OfficeDocumentReader().readSlides(deck);
    ASSERT_EQ(sections.size(), 3);
    EXPECT_EQ(sections[0].title, QStringLiteral("Slide 1"));
    EXPECT_EQ(sectionTexts(sections[0]), QStringList{QStringLiteral("Welcome")});
    // A break between runs sits outside them and adds nothing.
    EXPECT_EQ(sectionTexts(sections[1]), (QStringList{QStringLiteral("tworuns"), QStringLiteral("second shape")}));
    // Grouped shapes and graphic frames give no blocks, but the slide keeps its section and its
    // number.
    EXPECT_TRUE(sections[2].blocks.isEmpty());

    // Order follows the slide list, not the part names.
    QList<ZipPart> parts = partsOf(deck);
    // Swaps the ids of the first and last slide in the slide list alone, leaving part names and
    // relationships as they were. The detour over "tmp" is needed because after a direct first
    // replacement both entries would carry the same id.
    for (ZipPart &part : parts) {
        if (part.name == QStringLiteral("ppt/presentation.xml"))
            part.data.replace("rId10", "tmp").replace("rId12", "rId10").replace("tmp", "rId12");
    }
    const auto reordered = OfficeDocumentReader().readSlides(zipPackage(parts));
    // The slide without blocks now comes first and "Welcome" last.
    EXPECT_EQ(sectionTexts(reordered[0]), QStringList());
    EXPECT_EQ(sectionTexts(reordered[2]), QStringList{QStringLiteral("Welcome")});
}

// Exactly 150 slides are read in full. With one more the whole deck is refused rather than cut
// short.
TEST(OfficeSlidesTest, SlideCountLimitIsInclusive)
{
    QStringList slides;
    for (int i = 0; i < 150; ++i)
        slides.append(textShape(QString::number(i + 1)));
    const auto sections = OfficeDocumentReader().readSlides(slidesPackage(slides));
    ASSERT_EQ(sections.size(), 150);
    EXPECT_EQ(sections.last().title, QStringLiteral("Slide 150"));
    EXPECT_EQ(sectionTexts(sections.last()), QStringList{QStringLiteral("150")});

    slides.append(textShape(QStringLiteral("151")));
    EXPECT_EQ(slidesFailure(slidesPackage(slides)), kNoSlides);
    // An empty deck gives the same message as one that is too long.
    EXPECT_EQ(slidesFailure(slidesPackage({})), kNoSlides);
}

// A listed slide whose part is gone is skipped, and titles count the slides actually read: "three"
// moves up from Slide 3 to Slide 2.
TEST(OfficeSlidesTest, MissingSlidePartsLeaveNoGapInTheNumbers)
{
    const QByteArray deck = slidesPackage({textShape(QStringLiteral("one")), textShape(QStringLiteral("two")),
                                           textShape(QStringLiteral("three"))});
    QList<ZipPart> parts = partsOf(deck);
    parts.removeIf([](const ZipPart &part) { return part.name == QStringLiteral("ppt/slides/slide2.xml"); });
    const auto sections = OfficeDocumentReader().readSlides(zipPackage(parts));
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[1].title, QStringLiteral("Slide 2"));
    EXPECT_EQ(sectionTexts(sections[1]), QStringList{QStringLiteral("three")});
}

// The slide entry carries a bare id instead of r:id and must still lead to its slide. The part is
// called only.xml, so it can be found only through the relationship and not by a numbered name.
TEST(OfficeSlidesTest, UnprefixedRelationshipIdsAreReadInTheSecondPass)
{
    const QByteArray presentation = R"(<p:presentation xmlns:p="p"><p:sldIdLst><p:sldId id="rId1"/></p:sldIdLst></p:presentation>)";
    const auto sections = OfficeDocumentReader().readSlides(zipPackage(
        {{QStringLiteral("ppt/presentation.xml"), presentation},
         {QStringLiteral("ppt/_rels/presentation.xml.rels"),
          relationshipsXml(relationship(QStringLiteral("rId1"), QStringLiteral("slides/only.xml")))},
         {QStringLiteral("ppt/slides/only.xml"),
          R"(<p:sld xmlns:p="p" xmlns:a="a"><p:cSld><p:spTree><p:sp><a:p><a:r><a:t>found</a:t></a:r></a:p></p:sp></p:spTree></p:cSld></p:sld>)"}}));
    ASSERT_EQ(sections.size(), 1);
    EXPECT_EQ(sectionTexts(sections[0]), QStringList{QStringLiteral("found")});
}

// Neither the extension nor the content is tested here: a part named .emf that holds three letters
// still becomes an image block.
TEST(OfficeSlidesTest, PicturesBecomeImageBlocksWithoutAnExtensionTest)
{
    const QString picture = QStringLiteral(R"(<p:pic><p:blipFill><a:blip r:embed="rIdP"/></p:blipFill></p:pic>)");
    // The target is relative to the slide's folder, so ../media/image1.emf leads from ppt/slides
    // to ppt/media/image1.emf.
    const QList<ZipPart> media{
        {QStringLiteral("ppt/slides/_rels/slide1.xml.rels"),
         relationshipsXml(relationship(QStringLiteral("rIdP"), QStringLiteral("../media/image1.emf")))},
        {QStringLiteral("ppt/media/image1.emf"), "emf"}};
    const auto sections = OfficeDocumentReader().readSlides(
        slidesPackage({textShape(QStringLiteral("with picture")) + picture + picture}, media));
    // One text block and two images: a picture used twice is not merged into one block.
    ASSERT_EQ(sections[0].blocks.size(), 3);
    EXPECT_TRUE(sections[0].blocks[1].isImage());

    // Without a relationship for its id the picture is dropped, and the slide stays readable.
    const auto missing = OfficeDocumentReader().readSlides(slidesPackage({picture}));
    EXPECT_TRUE(missing[0].blocks.isEmpty());
}

// Separates three causes: no presentation part, a presentation without a slide list, and a slide
// that is not well-formed.
TEST(OfficeSlidesTest, DamagedPresentationsFail)
{
    EXPECT_EQ(slidesFailure(zipPackage({{QStringLiteral("ppt/other.xml"), "<a/>"}})),
              QStringLiteral("This presentation could not be read."));
    EXPECT_EQ(slidesFailure(zipPackage({{QStringLiteral("ppt/presentation.xml"), "<p:presentation/>"}})), kNoSlides);
    // Only the start is compared, because the rest of the message depends on the parser's error.
    EXPECT_TRUE(slidesFailure(slidesPackage({QStringLiteral("<p:sp>")})).startsWith(QStringLiteral("XML parse error: ")));
}

// The table reaches from A1 to the furthest cell. A single value in C3 gives 3 rows of 3 columns,
// padded with empty strings.
TEST(OfficeSheetsTest, CellsFillARectangularTable)
{
    EXPECT_EQ(onlySheetRows(QStringLiteral(R"(<row r="3"><c r="C3"><v>9</v></c></row>)")),
              (QList<QStringList>{{QString(), QString(), QString()},
                                  {QString(), QString(), QString()},
                                  {QString(), QString(), QStringLiteral("9")}}));
    // A sheet without cells still gives one row with one empty cell, so callers find at least one
    // row.
    EXPECT_EQ(onlySheetRows(QString()), (QList<QStringList>{{QString()}}));
}

// Type s looks up a shared string by index: 1 gives "one", while 7 lies past the two entries and
// stays as the text "7". Booleans become words, numbers keep their stored text, and a formula cell
// shows its stored value, not the formula. A cell without a value is empty. When J1 comes twice,
// the later one wins.
TEST(OfficeSheetsTest, CellTextsFollowTheirTypes)
{
    const auto rows = onlySheetRows(
        QStringLiteral(R"(<row><c r="A1" t="s"><v>1</v></c><c r="B1" t="s"><v>7</v></c><c r="C1" t="b"><v>1</v></c>)"
                       R"(<c r="D1" t="b"><v>0</v></c><c r="E1"><v>3.14159</v></c><c r="F1" t="inlineStr"><is><r><t>in</t></r><r><t>line</t></r></is></c>)"
                       R"(<c r="G1" t="e"><v>#DIV/0!</v></c><c r="H1" t="str"><f>A1</f><v>formula</v></c><c r="I1" t="s"/>)"
                       R"(<c r="J1"><v>first</v></c><c r="J1"><v>second</v></c></row>)"),
        {QStringLiteral("zero"), QStringLiteral("one")});
    EXPECT_EQ(rows, (QList<QStringList>{{QStringLiteral("one"), QStringLiteral("7"), QStringLiteral("TRUE"),
                                         QStringLiteral("FALSE"), QStringLiteral("3.14159"), QStringLiteral("inline"),
                                         QStringLiteral("#DIV/0!"), QStringLiteral("formula"), QString(),
                                         QStringLiteral("second")}}));
}

TEST(OfficeSheetsTest, SharedStringsJoinTheirRuns)
{
    // All texts inside an entry are joined, the phonetic one in rPh too, which gives "Rich
    // textph". The empty second entry must keep its place, or index 2 would no longer find "last".
    const QByteArray sst = R"(<sst><si><r><t>Rich </t></r><r><t>text</t></r><rPh><t>ph</t></rPh></si><si><t/></si><si><t>last</t></si></sst>)";
    const QByteArray base = workbookPackage({{QStringLiteral("S"), QStringLiteral(
        R"(<row><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>2</v></c><c r="C1" t="s"><v>-1</v></c></row>)")}});
    // The shared strings are added by hand because the test needs entries with several runs. Index
    // -1 is out of range and stays as written.
    QList<ZipPart> parts = partsOf(base);
    parts.append({QStringLiteral("xl/sharedStrings.xml"), sst});
    const auto sheets = OfficeDocumentReader().readSpreadsheet(zipPackage(parts));
    EXPECT_EQ(sheets[0].rows, (QList<QStringList>{{QStringLiteral("Rich textph"), QStringLiteral("last"), QStringLiteral("-1")}}));
}

// A cell outside the range or with a malformed reference is ignored without harm to the others.
TEST(OfficeSheetsTest, CellsOutsideTheRangeOrWithBadReferencesArePassedOver)
{
    struct Case {
        const char *reference;
        bool kept;
    };
    // AX is column 26 + 24 = 50, so AX500 is the last cell accepted, while AY1 is column 51 and
    // A501 row 501. Lower case, row 0, a missing letter or digit and a trailing letter are
    // refused. The two long references check that big numbers do not wrap around into the range.
    const Case cases[] = {
        {"AX500", true}, {"AY1", false}, {"A501", false}, {"a1", false},  {"A0", false},
        {"A", false},    {"1", false},   {"A1B", false},  {"A9223372036854775807", false},
        {"ZZZZZZZZZZZZZZZZ1", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reference);
        const auto rows = onlySheetRows(QStringLiteral(R"(<row><c r="A1"><v>anchor</v></c><c r="%1"><v>x</v></c></row>)")
                                            .arg(QLatin1String(c.reference)));
        // If AX500 is kept, the table grows to 500 * 50 cells; otherwise the anchor in A1 remains
        // the only one.
        EXPECT_EQ(rows.size() * rows[0].size(), c.kept ? 500 * 50 : 1);
        EXPECT_EQ(rows[0][0], QStringLiteral("anchor"));
    }
    // A cell without a reference is not placed by its position in the row; the sheet reads as
    // empty.
    EXPECT_EQ(onlySheetRows(QStringLiteral(R"(<row><c><v>no reference</v></c></row>)")), (QList<QStringList>{{QString()}}));
}

// The first reference is 2^63, one above the largest signed 64-bit number, which the test before
// this one still reads as a row out of range. From there on the row counts as 1, so the cell lands
// in B1 and replaces "first". The last reference has the value 1 behind its many zeros and ends
// there as well.
TEST(OfficeSheetsTest, RowNumbersTooLongFor64BitsCountAsRowOne)
{
    for (const char *reference : {"B9223372036854775808", "B99999999999999999999999", "B000000000000000000000000001"}) {
        SCOPED_TRACE(reference);
        const auto rows = onlySheetRows(
            QStringLiteral(R"(<row><c r="A1"><v>anchor</v></c><c r="B1"><v>first</v></c><c r="%1"><v>later</v></c></row>)")
                .arg(QLatin1String(reference)));
        EXPECT_EQ(rows, (QList<QStringList>{{QStringLiteral("anchor"), QStringLiteral("later")}}));
    }
}

// Equal names are kept as they are, without a number added. An empty name is replaced by the
// sheet's position.
TEST(OfficeSheetsTest, SheetsAreNamedAndFoundByTheirTargets)
{
    const auto sheets = OfficeDocumentReader().readSpreadsheet(workbookPackage(
        {{QStringLiteral("Same"), QString()}, {QStringLiteral("Same"), QString()}, {QString(), QString()}}));
    ASSERT_EQ(sheets.size(), 3);
    EXPECT_EQ(sheets[0].name, QStringLiteral("Same"));
    EXPECT_EQ(sheets[1].name, QStringLiteral("Same"));
    EXPECT_EQ(sheets[2].name, QStringLiteral("Sheet 3"));

    // The target may be absolute, relative to the xl folder or written from the package root
    // without a slash; all three have to reach the same part.
    for (const QString &target : {QStringLiteral("/xl/worksheets/sheet1.xml"), QStringLiteral("worksheets/sheet1.xml"),
                                 QStringLiteral("xl/worksheets/sheet1.xml")}) {
        const auto found = OfficeDocumentReader().readSpreadsheet(zipPackage(
            {{QStringLiteral("xl/workbook.xml"), R"(<workbook xmlns:r="r"><sheets><sheet name="One" r:id="rId1"/></sheets></workbook>)"},
             {QStringLiteral("xl/_rels/workbook.xml.rels"),
              relationshipsXml(QStringLiteral(R"(<Relationship Id="rId1" Target="%1"/>)").arg(target))},
             {QStringLiteral("xl/worksheets/sheet1.xml"), R"(<worksheet><sheetData><row><c r="A1"><v>1</v></c></row></sheetData></worksheet>)"}}));
        EXPECT_EQ(found.value(0).rows, (QList<QStringList>{{QStringLiteral("1")}})) << target.toStdString();
    }
}

// Without a workbook part there is a message of its own. A workbook whose sheets cannot be found
// gives the general one.
TEST(OfficeSheetsTest, DamagedWorkbooksFail)
{
    const QString noSheets = QStringLiteral("No readable worksheets were found.");
    EXPECT_EQ(sheetsFailure(zipPackage({{QStringLiteral("xl/styles.xml"), "<a/>"}})),
              QStringLiteral("The XLSX workbook information is missing."));
    // Without the workbook's relationships no sheet can be found.
    EXPECT_EQ(sheetsFailure(zipPackage(
                  {{QStringLiteral("xl/workbook.xml"), R"(<workbook xmlns:r="r"><sheets><sheet name="A" r:id="rId1"/></sheets></workbook>)"},
                   {QStringLiteral("xl/worksheets/sheet1.xml"), "<worksheet/>"}})),
              noSheets);
    // Here the relationship exists but names a part that is not in the package; as this was the
    // only sheet, nothing is left to read.
    EXPECT_EQ(sheetsFailure(zipPackage(
                  {{QStringLiteral("xl/workbook.xml"), R"(<workbook xmlns:r="r"><sheets><sheet name="A" r:id="rId1"/></sheets></workbook>)"},
                   {QStringLiteral("xl/_rels/workbook.xml.rels"),
                    relationshipsXml(QStringLiteral(R"(<Relationship Id="rId1" Target="worksheets/gone.xml"/>)"))}})),
              noSheets);
    // A sheet that is present but not well-formed is not skipped like a missing one: it fails the
    // whole workbook.
    EXPECT_TRUE(sheetsFailure(workbookPackage({{QStringLiteral("S"), QStringLiteral("<row>")}}))
                    .startsWith(QStringLiteral("XML parse error: ")));
}
