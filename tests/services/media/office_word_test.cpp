/*
 * Checks how OfficeDocumentReader turns Word packages built in memory into document blocks, and
 * how it fails. Cases about content pass a body fragment to readBody, which wraps it in a package,
 * reads it and hands back the blocks of its one section. Cases about failure go through
 * wordFailure, which turns the thrown FormatException into its message, so exact user-facing texts
 * are compared. Packages that need wrong checksums are assembled entry by entry instead. The last
 * cases test path resolution, relationship maps, name matching and the choice of reader by kind
 * directly.
 */
#include <gtest/gtest.h>

#include "app/services/media/office_document.h"
#include "app/services/media/office_xml.h"
#include "tests/services/media/office_zip.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;

namespace {

// Leaving `rels` null leaves the relationships part out of the package altogether, which suits
// bodies without pictures.
QList<DocumentBlock> readBody(const QString &body, const QString &rels = QString(), const QList<ZipPart> &extra = {})
{
    const auto sections = OfficeDocumentReader().readWord(wordPackage(body, rels, extra));
    // ASSERT macros cannot be used in a function that returns a value, so the checks here go on
    // after a failure. value(0) then yields a default section where an index would run out of
    // range.
    EXPECT_EQ(sections.size(), 1);
    EXPECT_EQ(sections.value(0).title, QStringLiteral("Document"));
    return sections.value(0).blocks;
}

QStringList texts(const QList<DocumentBlock> &blocks)
{
    QStringList out;
    for (const DocumentBlock &block : blocks)
        out.append(block.text());
    return out;
}

// Only a FormatException becomes a message. A read that succeeds gives "<no failure>", so
// comparing with the expected text also catches a missing failure.
QString wordFailure(const QByteArray &bytes)
{
    return failureOf([&] { OfficeDocumentReader().readWord(bytes); });
}

// Each paragraph carries text because one without content yields no block; `count` is therefore
// also the number of blocks.
QString paragraphs(int count)
{
    QString out;
    for (int i = 0; i < count; ++i)
        out += QStringLiteral("<w:p><w:r><w:t>p</w:t></w:r></w:p>");
    return out;
}

const QString kSectionProperties = QStringLiteral("<w:sectPr/>");
const QString kTooMany = QStringLiteral("This document has too many paragraphs to preview.");
// These constants are built during static initialization, so the helpers called here must not
// depend on dynamically initialized globals in their own source file.
const QString kImageRel = relationship(QStringLiteral("rIdImg"), QStringLiteral("media/image1.png"));
const QList<ZipPart> kImagePart{{QStringLiteral("word/media/image1.png"), pngImage(4, 4)}};

} // namespace

// Text is gathered through wrappers such as hyperlinks and insertions, with a tab becoming four
// spaces and a break a newline.
TEST(OfficeWordTest, RunsTabsAndBreaksMakeParagraphText)
{
    const auto blocks = readBody(QStringLiteral(
        R"(<w:p><w:r><w:t xml:space="preserve">Hello </w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>world</w:t></w:r></w:p>)"
        R"(<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t></w:r></w:p>)"
        R"(<w:p><w:hyperlink r:id="x"><w:r><w:t>linked</w:t></w:r></w:hyperlink><w:ins><w:r><w:t> inserted</w:t></w:r></w:ins></w:p>)"
        R"(<w:p><w:pPr><w:jc w:val="center"/></w:pPr></w:p>)"
        R"(<w:p><w:r><w:t><![CDATA[1 < 2]]></w:t></w:r></w:p>)"));
    // Five paragraphs give four blocks: the one holding only alignment properties has no text and
    // is dropped.
    ASSERT_EQ(blocks.size(), 4);
    // Neighbouring runs stay separate in the block and are joined only by text(), so the trailing
    // space of "Hello " has to survive.
    EXPECT_EQ(blocks[0].runs, (QList<DocumentRun>{{QStringLiteral("Hello ")}, {QStringLiteral("world")}}));
    EXPECT_EQ(texts(blocks), (QStringList{QStringLiteral("Hello world"), QStringLiteral("a    b\nc"),
                                          QStringLiteral("linked inserted"), QStringLiteral("1 < 2")}));
}

// The bullet comes from the presence of numbering properties; the level and the list id do not
// change it.
TEST(OfficeWordTest, NumberedParagraphsGetABulletRun)
{
    const auto blocks = readBody(QStringLiteral(
        R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr><w:r><w:t>first</w:t></w:r></w:p>)"
        R"(<w:p><w:pPr><w:numPr><w:ilvl w:val="1"/><w:numId w:val="2"/></w:numPr></w:pPr></w:p>)"));
    // The second paragraph has no text, yet it yields a block because the bullet counts as
    // content. A plain empty paragraph would vanish.
    EXPECT_EQ(texts(blocks), (QStringList{QStringLiteral("\u2022 first"), QStringLiteral("\u2022 ")}));
    EXPECT_EQ(blocks[0].runs.first().text, QStringLiteral("\u2022 "));
}

TEST(OfficeWordTest, TablesKeepTheirCellsWithinTheLimits)
{
    const auto blocks = readBody(QStringLiteral(
        R"(<w:tbl><w:tblPr/><w:tr><w:tc><w:p><w:r><w:t>one</w:t></w:r></w:p><w:p><w:r><w:t>two</w:t></w:r></w:p></w:tc>)"
        R"(<w:tc><w:p><w:pPr><w:numPr><w:numId w:val="1"/></w:numPr></w:pPr><w:r><w:t>three</w:t><w:tab/></w:r></w:p></w:tc></w:tr>)"
        R"(<w:tr><w:tc><w:tbl><w:tr><w:tc><w:p><w:r><w:t>nested</w:t></w:r></w:p></w:tc></w:tr></w:tbl></w:tc><w:tc/></w:tr></w:tbl>)"));
    // The whole table is one block, with its text in `rows` and none in `runs`.
    ASSERT_EQ(blocks.size(), 1);
    ASSERT_TRUE(blocks[0].isTable());
    EXPECT_TRUE(blocks[0].runs.isEmpty());
    // Paragraphs in one cell are joined by a newline. Inside a cell the numbered paragraph gets no
    // bullet, and the tab after "three" is trimmed. A nested table is flattened into the text of
    // the outer cell, and an empty cell keeps its place so that columns stay aligned.
    EXPECT_EQ(*blocks[0].rows, (QList<QStringList>{{QStringLiteral("one\ntwo"), QStringLiteral("three")},
                                                   {QStringLiteral("nested"), QString()}}));
    // Cells are joined by two spaces and rows by a newline, so the empty last cell leaves two
    // trailing spaces.
    EXPECT_EQ(blocks[0].text(), QStringLiteral("one\ntwo  three\nnested  "));

    QString row;
    for (int c = 0; c < 60; ++c)
        row += QStringLiteral("<w:tc><w:p><w:r><w:t>c%1</w:t></w:r></w:p></w:tc>").arg(c);
    QString big = QStringLiteral("<w:tbl>");
    for (int r = 0; r < 600; ++r)
        big += QStringLiteral("<w:tr>") + row + QStringLiteral("</w:tr>");
    big += QStringLiteral("</w:tbl>");
    const auto limited = readBody(big);
    // The 600 by 60 table is cut to 500 rows of 50 cells without an error. Cells count from c0, so
    // the last one kept is c49.
    ASSERT_EQ(limited[0].rows->size(), 500);
    EXPECT_EQ(limited[0].rows->first().size(), 50);
    EXPECT_EQ(limited[0].rows->first().last(), QStringLiteral("c49"));
}

TEST(OfficeWordTest, ImagesBecomeEmptyBlocksAfterTheirParagraph)
{
    const QString body = QStringLiteral(R"(<w:p><w:r><w:t>caption</w:t></w:r>)") + pictureRun(QStringLiteral("rIdImg"))
                         + pictureRun(QStringLiteral("rIdImg")) + QStringLiteral("</w:p>") + QStringLiteral("<w:p>")
                         + pictureRun(QStringLiteral("rIdImg")) + QStringLiteral("</w:p>");
    const auto blocks = readBody(body, kImageRel, kImagePart);
    // The first paragraph gives its text block and then two images, and the second, having no
    // text, gives just its image: 1 + 2 + 1 = 4. Using one relationship three times still yields
    // three blocks.
    ASSERT_EQ(blocks.size(), 4);
    EXPECT_EQ(texts(blocks), (QStringList{QStringLiteral("caption"), QString(), QString(), QString()}));
    EXPECT_TRUE(blocks[1].isImage());
    EXPECT_TRUE(blocks[3].isImage());
}

// An unsuitable picture is left out without failing the document. The paragraph has no text, so
// the block count alone shows whether the image was taken.
TEST(OfficeWordTest, ImagesThatCannotBeShownArePassedOver)
{
    struct Case {
        const char *label;
        QString target;
        QString partName;
        QByteArray data;
        bool taken;
    };
    // The data "x" is no real image: acceptance rests on the extension, whatever its case, on the
    // part being present and on its size. In the "above the root" case a.png does exist at the
    // root, so a resolver that merely stopped there would wrongly find it.
    const Case cases[] = {
        {"png", QStringLiteral("media/a.png"), QStringLiteral("word/media/a.png"), "x", true},
        {"upper-case extension", QStringLiteral("media/a.PNG"), QStringLiteral("word/media/a.PNG"), "x", true},
        {"webp by absolute target", QStringLiteral("/word/media/a.webp"), QStringLiteral("word/media/a.webp"), "x", true},
        {"emf", QStringLiteral("media/a.emf"), QStringLiteral("word/media/a.emf"), "x", false},
        {"bmp", QStringLiteral("media/a.bmp"), QStringLiteral("word/media/a.bmp"), "x", false},
        {"missing part", QStringLiteral("media/gone.png"), QStringLiteral("word/media/a.png"), "x", false},
        {"above the root", QStringLiteral("../../a.png"), QStringLiteral("a.png"), "x", false},
        {"at the size limit", QStringLiteral("media/a.png"), QStringLiteral("word/media/a.png"),
         QByteArray(int(OfficeDocumentReader::kMaxImageBytes), 'i'), true},
        {"past the size limit", QStringLiteral("media/a.png"), QStringLiteral("word/media/a.png"),
         QByteArray(int(OfficeDocumentReader::kMaxImageBytes) + 1, 'i'), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const auto blocks = readBody(QStringLiteral("<w:p>") + pictureRun(QStringLiteral("rId1")) + QStringLiteral("</w:p>"),
                                     relationship(QStringLiteral("rId1"), c.target), {{c.partName, c.data}});
        EXPECT_EQ(blocks.size(), c.taken ? 1 : 0);
    }
    // External targets never reach the relationship map.
    EXPECT_TRUE(readBody(QStringLiteral("<w:p>") + pictureRun(QStringLiteral("rId1")) + QStringLiteral("</w:p>"),
                         relationship(QStringLiteral("rId1"), QStringLiteral("media/a.png"), true),
                         {{QStringLiteral("word/media/a.png"), "x"}})
                    .isEmpty());
}

// A corrupt image part is treated differently from an unsupported one: the error ends the whole
// read.
TEST(OfficeWordTest, DamagedImageFailsTheRead)
{
    RawEntry image = deflatedEntry("word/media/a.png", pngImage(8, 8));
    // Flipping one bit of the checksum leaves the compressed data itself intact, so inflating
    // succeeds and only the CRC comparison can fail. libzip computes checksums itself when
    // writing, hence the hand-built package.
    image.crc ^= 1;
    const QByteArray bytes = rawZip(
        {deflatedEntry("word/document.xml",
                       wordDocumentXml(QStringLiteral("<w:p>") + pictureRun(QStringLiteral("rId1")) + QStringLiteral("</w:p>"))),
         deflatedEntry("word/_rels/document.xml.rels",
                       relationshipsXml(relationship(QStringLiteral("rId1"), QStringLiteral("media/a.png")))),
         image});
    EXPECT_EQ(wordFailure(bytes), QStringLiteral("CRC error"));
}

TEST(OfficeWordTest, BlockLimitIsCheckedBeforeEveryBodyChild)
{
    EXPECT_EQ(readBody(paragraphs(3000)).size(), 3000);
    // The 3000 blocks are accepted by themselves, but one more body child trips the check, even
    // section properties that would add no block.
    EXPECT_EQ(wordFailure(wordPackage(paragraphs(3000) + kSectionProperties)), kTooMany);

    // A paragraph with text and an image takes the count from 2999 to 3001.
    const QString last = QStringLiteral("<w:p><w:r><w:t>t</w:t></w:r>") + pictureRun(QStringLiteral("rIdImg"))
                         + QStringLiteral("</w:p>");
    // The check before the last paragraph sees 2999 blocks and lets it through. Nothing follows
    // it, so the result may exceed the limit; with another child, as in the next line, 3001 is
    // refused.
    EXPECT_EQ(readBody(paragraphs(2999) + last, kImageRel, kImagePart).size(), 3001);
    EXPECT_EQ(wordFailure(wordPackage(paragraphs(2999) + last + kSectionProperties, kImageRel, kImagePart)), kTooMany);
}

// The limit applies to the uncompressed part, since the padding deflates to a small fraction of
// that size.
TEST(OfficeWordTest, XmlPartLimitIsInclusive)
{
    const QByteArray start = wordDocumentXml(textParagraph(QStringLiteral("big")));
    const auto padded = [&](qsizetype size) {
        // The 7 is the length of the comment delimiters, 4 for the opening and 3 for the closing.
        // A comment after the root element is legal XML and adds size without changing the
        // content.
        return start + "<!--" + QByteArray(size - start.size() - 7, ' ') + "-->";
    };
    const QByteArray exact = padded(qsizetype(OfficeDocumentReader::kMaxXmlPartBytes));
    ASSERT_EQ(exact.size(), qsizetype(OfficeDocumentReader::kMaxXmlPartBytes));
    const auto sections =
        OfficeDocumentReader().readWord(zipPackage({{QStringLiteral("word/document.xml"), exact}}));
    EXPECT_EQ(sections[0].blocks[0].text(), QStringLiteral("big"));
    EXPECT_EQ(wordFailure(zipPackage({{QStringLiteral("word/document.xml"), padded(exact.size() + 1)}})),
              QStringLiteral("This document section is too large to preview."));
}

TEST(OfficeWordTest, DamagedDocumentsFailWithTheirOwnMessages)
{
    const QString unreadable = QStringLiteral("This Word document could not be read.");
    // A package without the main part and a document without a body give the same general message,
    // while XML errors below keep the parser's own description and offset.
    EXPECT_EQ(wordFailure(zipPackage({{QStringLiteral("word/other.xml"), "<a/>"}})), unreadable);
    EXPECT_EQ(wordFailure(zipPackage({{QStringLiteral("word/document.xml"), "<w:document/>"}})), unreadable);
    // The two start tags take 12 and 8 characters and "</" two more, so the mismatched name begins
    // at offset 22.
    EXPECT_EQ(wordFailure(zipPackage({{QStringLiteral("word/document.xml"), "<w:document><w:body></w:document>"}})),
              QStringLiteral("XML parse error: Start-end tags mismatch at offset 22."));
    EXPECT_EQ(wordFailure(zipPackage({{QStringLiteral("word/document.xml"), ""}})),
              QStringLiteral("XML parse error: No document element found at offset 0."));
    // UTF-16 read as UTF-8 is not XML.
    const QString utf16 = QStringLiteral("<w:document><w:body/></w:document>");
    // The bytes are in host order without a byte-order mark, so half of them are zero. The check
    // below covers just the message prefix, not the parser's exact complaint.
    const QByteArray utf16Bytes(reinterpret_cast<const char *>(utf16.utf16()), utf16.size() * 2);
    EXPECT_TRUE(wordFailure(zipPackage({{QStringLiteral("word/document.xml"), utf16Bytes}})).startsWith(
        QStringLiteral("XML parse error: ")));
    // The local header signature alone is not enough: without an end record libzip does not accept
    // the data as an archive.
    EXPECT_EQ(wordFailure("PK\x03\x04 truncated"), QStringLiteral("Not a zip archive"));
}

TEST(OfficeWordTest, MalformedUtf8IsReplacedNotRejected)
{
    // A QString converted to UTF-8 cannot carry these malformed bytes, so a marker is written
    // first and replaced in the encoded XML.
    QByteArray xml = wordDocumentXml(textParagraph(QStringLiteral("caf#")));
    xml.replace("caf#", "caf\xE9 \xED\xA0\x80!"); // Latin-1 é and an encoded surrogate
    const auto sections = OfficeDocumentReader().readWord(zipPackage({{QStringLiteral("word/document.xml"), xml}}));
    // The lone byte becomes one replacement character and the space after it is kept. Each of the
    // three surrogate bytes is replaced separately, giving three more.
    EXPECT_EQ(sections[0].blocks[0].text(), QStringLiteral("caf\uFFFD \uFFFD\uFFFD\uFFFD!"));

    // A byte-order mark and a space-only run survive.
    const QByteArray marked = "\xEF\xBB\xBF" + wordDocumentXml(QStringLiteral(
        R"(<w:p><w:r><w:t>with</w:t></w:r><w:r><w:t xml:space="preserve"> </w:t></w:r><w:r><w:t>space</w:t></w:r></w:p>)"));
    EXPECT_EQ(OfficeDocumentReader().readWord(zipPackage({{QStringLiteral("word/document.xml"), marked}}))[0].blocks[0].text(),
              QStringLiteral("with space"));
}

TEST(OfficeWordTest, RelationshipsResolveAgainstTheirPart)
{
    struct Case {
        const char *part;
        const char *target;
        const char *resolved;
    };
    // Relative targets start from the directory of the part, and a leading slash starts from the
    // package root. Empty and "." segments are dropped. From word/, "../../a.png" climbs two
    // levels where there is one, so the result is empty.
    const Case cases[] = {
        {"word/document.xml", "media/a.png", "word/media/a.png"},
        {"word/document.xml", "/word/media/a.png", "word/media/a.png"},
        {"ppt/slides/slide1.xml", "../media/a.png", "ppt/media/a.png"},
        {"word/document.xml", "./media//a.png", "word/media/a.png"},
        {"word/document.xml", "../../a.png", ""},
        {"root.xml", "a.png", "a.png"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OfficeDocumentReader::resolve(QString::fromUtf8(c.part), QString::fromUtf8(c.target)),
                  QString::fromUtf8(c.resolved))
            << c.part << " + " << c.target;

    // The relationships of a part sit in a _rels directory beside it, under the part's name plus
    // ".rels". The entries cover an external link, one without a target and a repeated id.
    OfficePackage package = OfficePackage::open(zipPackage(
        {{QStringLiteral("ppt/slides/_rels/slide1.xml.rels"),
          relationshipsXml(relationship(QStringLiteral("a"), QStringLiteral("../media/1.png"))
                           + relationship(QStringLiteral("web"), QStringLiteral("https://example.org/"), true)
                           + QStringLiteral(R"(<Relationship Id="noTarget"/>)")
                           + relationship(QStringLiteral("a"), QStringLiteral("../media/2.png")))}}));
    const auto map = OfficeDocumentReader().relationships(package, QStringLiteral("ppt/slides/slide1.xml"));
    // The external and targetless entries are skipped, and the later of the two "a" entries wins,
    // already resolved to a full part name.
    EXPECT_EQ(map, (QHash<QString, QString>{{QStringLiteral("a"), QStringLiteral("ppt/media/2.png")}}));
    // A part without a relationships file has an empty map, not a failure.
    EXPECT_TRUE(OfficeDocumentReader().relationships(package, QStringLiteral("ppt/slides/slide2.xml")).isEmpty());
}

TEST(OfficeWordTest, NamesMatchByLocalName)
{
    const auto doc = OfficeXml::parse(R"(<x:root xmlns:x="u" xmlns:y="v"><x:p y:id="1" id="2"><p><y:p/></p></x:p></x:root>)");
    // Matching ignores the prefix and also descends into matches, so all three nested elements are
    // found. The start node itself is not tested, which is why the next search finds no "root".
    EXPECT_EQ(OfficeDocumentReader::elements(*doc, "p").size(), 3);
    EXPECT_EQ(OfficeDocumentReader::elements(doc->document_element(), "root").size(), 0);
    const pugi::xml_node p = OfficeDocumentReader::elements(*doc, "p").first();
    // Both y:id and id match, and the first in document order is returned. An absent attribute
    // gives nullopt, which differs from an empty value.
    EXPECT_EQ(OfficeDocumentReader::attribute(p, "id"), QStringLiteral("1"));
    EXPECT_EQ(OfficeDocumentReader::attribute(p, "name"), std::nullopt);
}

TEST(OfficeWordTest, PreviewDispatchesOnTheExactKindOnAWorker)
{
    const QByteArray docx = wordPackage(textParagraph(QStringLiteral("on a worker")));
    const OfficePreview preview = runSync(readOfficePreview(QStringLiteral("docx"), docx));
    ASSERT_EQ(preview.sections.size(), 1);
    EXPECT_TRUE(preview.sheets.isEmpty());
    EXPECT_EQ(preview.sections[0].blocks[0].text(), QStringLiteral("on a worker"));

    // The comparison is case-sensitive and the bytes are not inspected: a perfectly readable
    // document under an unknown kind gives an empty preview, not an error.
    for (const QString &kind : {QStringLiteral("doc"), QStringLiteral("DOCX"), QStringLiteral("pdf"), QString()})
        EXPECT_EQ(runSync(readOfficePreview(kind, docx)), OfficePreview()) << kind.toStdString();

    // The reader's own failure arrives as itself, not wrapped by the worker.
    try {
        // The message shows that the kind picked the presentation reader even though the bytes
        // hold a Word document. An exception of an unrelated type would bypass the handler below
        // and be reported by GoogleTest as a failure.
        runSync(readOfficePreview(QStringLiteral("pptx"), docx));
        FAIL() << "expected a failure";
    } catch (const FormatException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("This presentation could not be read."));
    }
}
