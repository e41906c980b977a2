/*
 * Checks the HTML that WendrixDocumentRenderer makes from Word content, from single elements up to
 * whole packages. Element tests wrap an XML snippet in a Fragment, hand its node to one of the
 * process methods along with small hand-made lookup tables, and look at the returned HTML. Package
 * tests build a docx in memory and go through render, which turns a FormatException into a string,
 * or through renderWendrixWord and runSync. Where whole strings are compared, a changed style,
 * attribute order or escape in the renderer has to be changed here too. The tests share constants
 * and helpers but no mutable state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>

#include "app/services/media/office_xml.h"
#include "app/services/media/wendrix_document_renderer.h"
#include "tests/services/media/office_zip.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;

namespace {

// Must match the renderer's message to the letter: the failure tests compare the whole text, so an
// added detail about the cause would break them.
const QString kFailed =
    QStringLiteral("This document could not be read. Download the original file to open it in a document app.");
const QString kTableOpen = QStringLiteral(
    R"(<table border="1" cellpadding="5" cellspacing="0" style="border-collapse: collapse; width: 100%; margin: 10px 0;">)");
// Style common to header and data cells; the table test puts it in at each %1, and a cell's
// shading is appended after it.
const QString kCell = QStringLiteral(R"(border: 1px solid #ddd; padding: 8px;)");
// Expected between the header block and the body and again between the body and the footer block.
const QString kSeparator = QStringLiteral(R"(<hr style="border: 1px solid #ddd; margin: 20px 0;">)");

using Table = WendrixDocumentRenderer::Table;

// Parses one element written with the usual prefixes.
struct Fragment {
    // pugixml does not resolve namespaces, so the short URIs only make the snippet well-formed
    // XML; elements are found by their literal prefixed names.
    explicit Fragment(const QString &xml)
        : doc(OfficeXml::parse((QStringLiteral(R"(<root xmlns:w="w" xmlns:r="r" xmlns:a="a" xmlns:wp="wp">)") + xml
                                + QStringLiteral("</root>"))
                                   .toUtf8()))
    {
    }
    // The node is a handle into doc and must not outlive the Fragment. The helpers below use a
    // temporary Fragment, which lives until the end of the full expression and so covers the whole
    // call.
    pugi::xml_node node() const { return doc->document_element().first_child(); }
    std::unique_ptr<pugi::xml_document> doc;
};

// rels maps relationship ids to targets, media maps those targets to data URIs, and kinds maps
// numbering ids to their formats. A table left out is empty, so lookups in it find nothing.
QString paragraphHtml(const QString &xml, const Table &rels = {}, const Table &media = {}, const Table &kinds = {})
{
    return WendrixDocumentRenderer().processParagraph(Fragment(xml).node(), rels, media, kinds);
}

// The two-argument arg fills both places in one pass, so a percent sign inside properties is not
// taken for a placeholder.
QString runHtml(const QString &properties, const QString &content = QStringLiteral("<w:t>x</w:t>"))
{
    return WendrixDocumentRenderer().processRun(
        Fragment(QStringLiteral("<w:r><w:rPr>%1</w:rPr>%2</w:r>").arg(properties, content)).node());
}

// Takes only the rows and passes two empty tables, so cell content here must not rely on links or
// pictures being found.
QString tableHtml(const QString &rows)
{
    return WendrixDocumentRenderer().processTable(Fragment(QStringLiteral("<w:tbl>") + rows + QStringLiteral("</w:tbl>")).node(),
                                                  {}, {});
}

// Makes success and failure comparable as one string. The prefix keeps a failure from being
// mistaken for rendered text; exceptions of another type pass through and fail the test.
QString render(const QByteArray &bytes)
{
    try {
        return WendrixDocumentRenderer().extractDocxHtml(bytes);
    } catch (const FormatException &e) {
        return QStringLiteral("failed: ") + e.message();
    }
}

// The text goes into the XML unescaped, so callers must pass plain words. The enclosing element
// has to declare the w prefix.
QString runParagraph(const QString &text)
{
    return QStringLiteral("<w:p><w:r><w:t>%1</w:t></w:r></w:p>").arg(text);
}

} // namespace

// Pins which tag and style a paragraph gets from its properties, and that a paragraph without
// visible text falls back to a plain one.
TEST(OfficeRendererTest, ParagraphStylesAndHeadings)
{
    struct Case {
        QString properties;
        QString html;
    };
    // Heading10 has to give h1, since HTML has no h10, and an unknown style name stays a plain p.
    // Left alignment adds no style. A fill counts only with six hex digits: ABCDEF is used, while
    // ABC and auto are ignored. A heading that is also a list item keeps its tag and gets the
    // indent but no bullet.
    const Case cases[] = {
        {QString(), QStringLiteral("<p>text</p>")},
        {QStringLiteral(R"(<w:pStyle w:val="Title"/>)"), QStringLiteral("<h1>text</h1>")},
        {QStringLiteral(R"(<w:pStyle w:val="Subtitle"/>)"), QStringLiteral("<h2>text</h2>")},
        {QStringLiteral(R"(<w:pStyle w:val="Heading3"/>)"), QStringLiteral("<h3>text</h3>")},
        {QStringLiteral(R"(<w:pStyle w:val="Heading10"/>)"), QStringLiteral("<h1>text</h1>")},
        {QStringLiteral(R"(<w:pStyle w:val="BodyText"/>)"), QStringLiteral("<p>text</p>")},
        {QStringLiteral(R"(<w:jc w:val="both"/>)"), QStringLiteral(R"(<p style="text-align: justify">text</p>)")},
        {QStringLiteral(R"(<w:jc w:val="left"/>)"), QStringLiteral("<p>text</p>")},
        {QStringLiteral(R"(<w:jc w:val="center"/><w:shd w:fill="ABCDEF"/>)"),
         QStringLiteral(R"(<p style="text-align: center; background-color: #ABCDEF; padding: 8px">text</p>)")},
        {QStringLiteral(R"(<w:shd w:fill="auto"/>)"), QStringLiteral("<p>text</p>")},
        {QStringLiteral(R"(<w:shd w:fill="ABC"/>)"), QStringLiteral("<p>text</p>")},
        {QStringLiteral(R"(<w:pStyle w:val="Heading2"/><w:numPr><w:numId w:val="1"/></w:numPr>)"),
         QStringLiteral(R"(<h2 style="margin-left: 0px; list-style-position: inside">text</h2>)")},
    };
    for (const Case &c : cases) {
        // The properties are printed on a mismatch because the HTML alone does not tell which row
        // of the table failed.
        EXPECT_EQ(paragraphHtml(QStringLiteral("<w:p><w:pPr>%1</w:pPr><w:r><w:t>text</w:t></w:r></w:p>").arg(c.properties)),
                  c.html)
            << c.properties.toStdString();
    }
    // The non-breaking space gives an empty paragraph a line of its own; browsers would collapse
    // an empty p.
    EXPECT_EQ(paragraphHtml(QStringLiteral("<w:p/>")), QStringLiteral("<p>&nbsp;</p>"));
    // Two blanks count as no text, and then the Title style is dropped too: the result is p, not
    // h1.
    EXPECT_EQ(paragraphHtml(QStringLiteral(R"(<w:p><w:pPr><w:pStyle w:val="Title"/></w:pPr><w:r><w:t>  </w:t></w:r></w:p>)")),
              QStringLiteral("<p>&nbsp;</p>"));
}

// Each level indents by 20px. Only a decimal list gets the class and data attributes; the other
// items carry their bullet in the text.
TEST(OfficeRendererTest, ListItemsByNumberingKind)
{
    // Number 9, used below, is left out on purpose to test an id without a known format.
    const Table kinds{{QStringLiteral("4"), QStringLiteral("decimal")}, {QStringLiteral("5"), QStringLiteral("bullet")}};
    const auto item = [&](const QString &numPr) {
        return paragraphHtml(QStringLiteral("<w:p><w:pPr><w:numPr>%1</w:numPr></w:pPr><w:r><w:t>item</w:t></w:r></w:p>").arg(numPr),
                             {}, {}, kinds);
    };
    // Level 2 gives 2 * 20 = 40px. No number is written into the text; the list id and level are
    // handed on as data attributes.
    EXPECT_EQ(item(QStringLiteral(R"(<w:ilvl w:val="2"/><w:numId w:val="4"/>)")),
              QStringLiteral(R"(<p style="margin-left: 40px; list-style-position: inside" class="numbered-list" data-list-id="4" data-level="2">item</p>)"));
    // A level that is not a number counts as level 0 and does not fail the paragraph.
    EXPECT_EQ(item(QStringLiteral(R"(<w:ilvl w:val="x"/><w:numId w:val="5"/>)")),
              QStringLiteral("<p style=\"margin-left: 0px; list-style-position: inside\">\u2022 item</p>"));
    // An id missing from kinds is shown as a bullet, still indented by its level: 1 * 20 = 20px.
    EXPECT_EQ(item(QStringLiteral(R"(<w:ilvl w:val="1"/><w:numId w:val="9"/>)")),
              QStringLiteral("<p style=\"margin-left: 20px; list-style-position: inside\">\u2022 item</p>"));
    // An empty numPr is enough to make a list item: no id and no level give a bullet at 0px.
    EXPECT_EQ(item(QString()), QStringLiteral("<p style=\"margin-left: 0px; list-style-position: inside\">\u2022 item</p>"));
}

// Direct runs are written first and links after them, so "link" ends up behind "two" although it
// stands between the runs in the XML. The two blanks in the result come from "one " and " two"
// meeting. A hyperlink without a relationship id and runs inside w:ins give no output.
TEST(OfficeRendererTest, RunsThenLinksAndNothingFromOtherWrappers)
{
    // The ampersand and slashes in the target show that the address is escaped for use in an
    // attribute.
    const Table rels{{QStringLiteral("rLink"), QStringLiteral("https://example.org/a?b=1&c=2")}};
    EXPECT_EQ(paragraphHtml(QStringLiteral(R"(<w:p><w:r><w:t>one </w:t></w:r><w:hyperlink r:id="rLink"><w:r><w:t>link</w:t></w:r></w:hyperlink>)"
                                           R"(<w:r><w:t xml:space="preserve"> two</w:t></w:r><w:hyperlink w:anchor="x"><w:r><w:t>anchor</w:t></w:r></w:hyperlink>)"
                                           R"(<w:ins><w:r><w:t>inserted</w:t></w:r></w:ins></w:p>)"),
                            rels),
              QStringLiteral(R"(<p>one  two<a href="https:&#x2F;&#x2F;example.org&#x2F;a?b=1&amp;c=2" target="_blank" style="color: #0066cc; text-decoration: underline;">link</a></p>)"));
}

// Pins the nesting of format tags, the unit conversions and which of two competing properties
// wins.
TEST(OfficeRendererTest, RunFormatting)
{
    struct Case {
        QString properties;
        QString html;
    };
    // Tags nest as s, u, em, strong, sup whatever the order in the XML. Font sizes are half
    // points: 24 gives 12.0pt and 21 gives 10.5pt. Border sizes are eighths: 6 / 8 = 0.75px and 8
    // / 8 = 1.0px, or 1px when the size is missing. Run shading wins over a highlight. Colours
    // that are not six hex digits are ignored.
    const Case cases[] = {
        {QString(), QStringLiteral("x")},
        {QStringLiteral(R"(<w:b w:val="0"/>)"), QStringLiteral("<strong>x</strong>")},
        {QStringLiteral(R"(<w:strike/><w:u/><w:i/><w:b/><w:vertAlign w:val="superscript"/>)"),
         QStringLiteral("<s><u><em><strong><sup>x</sup></strong></em></u></s>")},
        {QStringLiteral(R"(<w:dstrike/><w:vertAlign w:val="subscript"/>)"), QStringLiteral("<s><sub>x</sub></s>")},
        {QStringLiteral(R"(<w:color w:val="FF0000"/><w:sz w:val="24"/>)"),
         QStringLiteral(R"(<span style="color: #FF0000; font-size: 12.0pt">x</span>)")},
        {QStringLiteral(R"(<w:color w:val="red"/><w:sz w:val="21"/>)"), QStringLiteral(R"(<span style="font-size: 10.5pt">x</span>)")},
        {QStringLiteral(R"(<w:sz w:val="big"/>)"), QStringLiteral("x")},
        {QStringLiteral(R"(<w:highlight w:val="none"/>)"),
         QStringLiteral(R"(<span style="background-color: #ffff00; padding: 2px 4px">x</span>)")},
        {QStringLiteral(R"(<w:highlight w:val="darkMagenta"/>)"),
         QStringLiteral(R"(<span style="background-color: #800080; padding: 2px 4px">x</span>)")},
        {QStringLiteral(R"(<w:highlight w:val="green"/><w:shd w:fill="123456"/>)"),
         QStringLiteral(R"(<span style="background-color: #123456; padding: 2px 4px">x</span>)")},
        {QStringLiteral(R"(<w:bdr w:val="dashed" w:sz="6" w:color="00FF00"/>)"),
         QStringLiteral(R"(<span style="border: 0.75px dashed #00FF00; padding: 2px 4px;">x</span>)")},
        {QStringLiteral(R"(<w:bdr w:val="single" w:sz="8" w:color="00FF00"/>)"),
         QStringLiteral(R"(<span style="border: 1.0px solid #00FF00; padding: 2px 4px;">x</span>)")},
        {QStringLiteral(R"(<w:bdr w:val="single" w:color="00FF00"/>)"),
         QStringLiteral(R"(<span style="border: 1px solid #00FF00; padding: 2px 4px;">x</span>)")},
        {QStringLiteral(R"(<w:bdr w:val="single" w:sz="wide" w:color="auto"/>)"), QStringLiteral("x")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(runHtml(c.properties), c.html) << c.properties.toStdString();

    // The texts are joined first, then come the break and the tab, wherever they stood between the
    // texts. Two breaks give a single br, and a tab becomes four non-breaking spaces. The parser
    // turns the entities into "</p>", so the renderer has to escape them again to keep text from
    // becoming markup.
    EXPECT_EQ(runHtml(QString(), QStringLiteral("<w:t>a</w:t><w:br/><w:t>b&lt;/p&gt;</w:t><w:tab/><w:br/>")),
              QStringLiteral("ab&lt;&#x2F;p&gt;<br>&nbsp;&nbsp;&nbsp;&nbsp;"));
    // Without content no tags are written, so a bold but empty run leaves no empty strong element.
    EXPECT_EQ(runHtml(QStringLiteral("<w:b/>"), QString()), QString());
    // A bad border size throws once the colour is valid. In the last case above the colour is
    // auto, so the same size "wide" does no harm.
    EXPECT_THROW(runHtml(QStringLiteral(R"(<w:bdr w:sz="wide" w:color="00FF00"/>)")), FormatException);
}

// Covers page breaks and pictures inside runs, including pictures that cannot be shown.
TEST(OfficeRendererTest, PageBreaksAndDrawings)
{
    // rGone has a target but no entry in media, as when the package lacks the picture.
    const Table rels{{QStringLiteral("rImg"), QStringLiteral("a.png")}, {QStringLiteral("rGone"), QStringLiteral("b.png")}};
    const Table media{{QStringLiteral("a.png"), QStringLiteral("data:image/png;base64,AAAA")}};
    const QString drawing = QStringLiteral(R"(<w:drawing><wp:inline><wp:extent cx="%1"/><a:blip r:embed="%2"/></wp:inline></w:drawing>)");
    // Two page breaks give one div, placed before the text although the text follows them as well
    // as one plain br after it.
    EXPECT_EQ(paragraphHtml(QStringLiteral(R"(<w:p><w:r><w:br w:type="page"/><w:br w:type="page"/><w:t>after</w:t></w:r></w:p>)")),
              QStringLiteral(R"(<p><div style="page-break-after: always; margin: 40px 0; border-top: 2px dashed #ccc; padding-top: 20px;"></div>after<br></p>)"));
    // A drawing takes the place of its whole run, so "hidden" must not appear. Widths are in EMU,
    // 9525 to a pixel: 952500 / 9525 = 100px.
    EXPECT_EQ(paragraphHtml(QStringLiteral("<w:p><w:r><w:t>hidden</w:t>%1</w:r></w:p>").arg(drawing.arg(QStringLiteral("952500"), QStringLiteral("rImg"))),
                            rels, media),
              QStringLiteral(R"(<p><img src="data:image/png;base64,AAAA" style="width: 100px; max-width: 100%; height: auto; margin: 10px 0;"></p>)"));
    // One picture has no data, the other an extent that is not a number. Both drop out without an
    // error, and the text beside them stays hidden, so the paragraph counts as empty.
    for (const auto &[cx, embed] : {std::pair{QStringLiteral("952500"), QStringLiteral("rGone")},
                                    std::pair{QStringLiteral("wide"), QStringLiteral("rImg")}}) {
        EXPECT_EQ(paragraphHtml(QStringLiteral("<w:p><w:r><w:t>hidden</w:t>%1</w:r></w:p>").arg(drawing.arg(cx, embed)), rels, media),
                  QStringLiteral("<p>&nbsp;</p>"));
    }
    // 4800 EMU is 0.504 px: rounds to 1; no extent leaves the width out.
    EXPECT_EQ(WendrixDocumentRenderer().processDrawing(Fragment(drawing.arg(QStringLiteral("4800"), QStringLiteral("rImg"))).node(), rels, media),
              QStringLiteral(R"(<img src="data:image/png;base64,AAAA" style="width: 1px; max-width: 100%; height: auto; margin: 10px 0;">)"));
    EXPECT_EQ(WendrixDocumentRenderer().processDrawing(
                  Fragment(QStringLiteral(R"(<w:drawing><a:blip r:embed="rImg"/></w:drawing>)")).node(), rels, media),
              QStringLiteral(R"(<img src="data:image/png;base64,AAAA" style="max-width: 100%; height: auto; margin: 10px 0;">)"));
}

// Covers header cells, column spans and vertical merges, which Word stores as separate cells but
// HTML as one cell with a rowspan.
TEST(OfficeRendererTest, TablesWithHeadersSpansAndMerges)
{
    // The first row has a shaded cell, and both its cells become th, the unshaded one too. The
    // first row of the merged table below has no shading and gives td. A colspan is written only
    // for cells with a tcPr, even when it is 1. Paragraphs of a cell are joined without a
    // separator, giving "ab".
    EXPECT_EQ(tableHtml(QStringLiteral(R"(<w:tr><w:tc><w:tcPr><w:shd w:fill="D9D9D9"/></w:tcPr><w:p><w:r><w:t>Head</w:t></w:r></w:p></w:tc>)"
                                       R"(<w:tc><w:p><w:r><w:t>Plain</w:t></w:r></w:p></w:tc></w:tr>)"
                                       R"(<w:tr><w:tc><w:tcPr><w:gridSpan w:val="2"/></w:tcPr><w:p><w:pPr><w:numPr><w:numId w:val="1"/></w:numPr></w:pPr><w:r><w:t>a</w:t></w:r></w:p><w:p><w:r><w:t>b</w:t></w:r></w:p></w:tc></w:tr>)")),
              kTableOpen + QStringLiteral("<tr><th style=\"%1 background-color: #D9D9D9;\" colspan=\"1\">Head</th><th style=\"%1\">Plain</th></tr>"
                                          "<tr><td style=\"%1\" colspan=\"2\"><p style=\"margin-left: 0px; list-style-position: inside\">\u2022 ab</td></tr></table>")
                               .arg(kCell));

    // A restart spans the continuing cells in its grid column below; cells beyond keep their place.
    const QString merged = tableHtml(QStringLiteral(
        R"(<w:tr><w:tc><w:tcPr><w:gridSpan w:val="2"/></w:tcPr><w:p/></w:tc><w:tc><w:tcPr><w:vMerge w:val="restart"/></w:tcPr><w:p><w:r><w:t>M</w:t></w:r></w:p></w:tc></w:tr>)"
        R"(<w:tr><w:tc><w:p/></w:tc><w:tc><w:p/></w:tc><w:tc><w:tcPr><w:vMerge/></w:tcPr><w:p/></w:tc></w:tr>)"
        R"(<w:tr><w:tc><w:tcPr><w:gridSpan w:val="2"/></w:tcPr><w:p/></w:tc><w:tc><w:tcPr><w:vMerge w:val="continue"/></w:tcPr><w:p/></w:tc></w:tr>)"
        R"(<w:tr><w:tc><w:tcPr><w:gridSpan w:val="3"/></w:tcPr><w:p/></w:tc></w:tr>)"));
    // M starts in grid column 2, behind a cell of span 2. Row two reaches that column with its
    // third cell and row three with its second, so cells must be matched by grid column, not by
    // index. Row four has no vMerge, which ends the span at 3.
    EXPECT_TRUE(merged.contains(QStringLiteral(R"(colspan="1" rowspan="3">M</td>)"))) << merged.toStdString();
    // Rows give 2 + 2 + 1 + 1 = 6 cells; the two continuing cells are left out because the rowspan
    // already covers them.
    EXPECT_EQ(merged.count(QStringLiteral("<td")), 6);
}

// Tests both sides of the size limit: up to 614400 bytes an image is kept as it is, above that it
// is decoded and written anew if possible.
TEST(OfficeRendererTest, ImagesAreKeptSmallOrReencoded)
{
    WendrixDocumentRenderer renderer;
    QByteArray small = pngImage(10, 10);
    // Padded to exactly 614400 bytes to show that the limit itself still counts as small.
    small.append(QByteArray(614400 - small.size(), '\0')); // trailing bytes after IEND are ignored by decoders
    EXPECT_EQ(renderer.optimizeDocxImage(small, QStringLiteral("png")).bytes, small);
    // For a kept image the type follows the given extension, not the bytes, which are PNG
    // throughout. The unlisted tiff falls back to image/png.
    EXPECT_EQ(renderer.optimizeDocxImage(small, QStringLiteral("jpeg")).mimeType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(renderer.optimizeDocxImage(small, QStringLiteral("bmp")).mimeType, QStringLiteral("image/bmp"));
    EXPECT_EQ(renderer.optimizeDocxImage(small, QStringLiteral("tiff")).mimeType, QStringLiteral("image/png"));

    // Over the limit but not decodable: the bytes come back unchanged instead of raising an error.
    const QByteArray notAnImage(700'000, 'z');
    EXPECT_EQ(renderer.optimizeDocxImage(notAnImage, QStringLiteral("gif")).bytes, notAnImage);

    // A large photo-like PNG becomes a smaller JPEG at most 1600 pixels long.
    QImage noisy(3200, 1600, QImage::Format_RGB32);
    // The fixed seed gives the same pixels in every run, so the size check below cannot pass one
    // time and fail the next.
    QRandomGenerator random(42);
    for (int y = 0; y < noisy.height(); ++y) {
        // Format_RGB32 stores each pixel as one 32-bit QRgb, which is what makes this cast valid;
        // another format would need other code.
        auto *line = reinterpret_cast<QRgb *>(noisy.scanLine(y));
        // The gradients with noise on top compress badly as PNG, which pushes the file over the
        // limit. Red stays in range: 3199 / 16 + 15 = 214.
        for (int x = 0; x < noisy.width(); ++x)
            line[x] = qRgb(x / 16 + int(random.bounded(16)), y / 8, int(random.bounded(64)));
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    noisy.save(&buffer, "PNG");
    // Guards the test itself: a smaller PNG would be kept as it is and never reach the
    // re-encoding.
    ASSERT_GT(png.size(), 614400);
    const auto optimized = renderer.optimizeDocxImage(png, QStringLiteral("png"));
    EXPECT_EQ(optimized.mimeType, QStringLiteral("image/jpeg"));
    // The longer side shrinks from 3200 to 1600, and the same factor takes the height from 1600 to
    // 800.
    EXPECT_EQ(QImage::fromData(optimized.bytes).size(), QSize(1600, 800));
}

// Runs a package through the whole path: numbering, relationships, media, headers and footers.
// Damage in a header stays local, unlike damage in the body.
TEST(OfficeRendererTest, WholeDocumentWithHeadersFootersAndMedia)
{
    // A number leads to its format in two steps: numId 7 names abstract list 0, which is decimal,
    // and numId 8 names list 1, which is bullet.
    const QByteArray numbering = R"(<w:numbering xmlns:w="w"><w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:numFmt w:val="decimal"/></w:lvl></w:abstractNum>)"
                                 R"(<w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/></w:lvl></w:abstractNum>)"
                                 R"(<w:num w:numId="7"><w:abstractNumId w:val="0"/></w:num><w:num w:numId="8"><w:abstractNumId w:val="1"/></w:num></w:numbering>)";
    // The bookmark and section elements at the end must add nothing to the output.
    const QString body = QStringLiteral(R"(<w:p><w:pPr><w:numPr><w:numId w:val="7"/></w:numPr></w:pPr><w:r><w:t>numbered</w:t></w:r></w:p>)"
                                        R"(<w:p><w:pPr><w:numPr><w:numId w:val="8"/></w:numPr></w:pPr><w:r><w:t>bulleted</w:t></w:r></w:p>)"
                                        R"(<w:p><w:r><w:drawing><a:blip r:embed="rImg"/></w:drawing></w:r><w:r><w:drawing><a:blip r:embed="rOther"/></w:drawing></w:r></w:p>)"
                                        R"(<w:bookmarkStart/><w:sectPr/>)");
    // rOther points outside the media folder and has no part in the package, so only the first
    // drawing gives an img.
    const QString rels = relationship(QStringLiteral("rImg"), QStringLiteral("media/a.png"))
                         + relationship(QStringLiteral("rOther"), QStringLiteral("../elsewhere/b.png"));
    const QByteArray headerNs = R"(<w:hdr xmlns:w="w">)";
    // Header2 is stored before header1, and the output keeps that order. Header1 uses the decimal
    // number 7 but shows a bullet, as numbering is not applied there. Header3 fails at its bad
    // border size, yet the paragraph before it is kept. Header4 is not well-formed and is skipped.
    // Of the footer's table only the paragraph inside it appears.
    const QByteArray docx = wordPackage(
        body, rels,
        {{QStringLiteral("word/numbering.xml"), numbering},
         {QStringLiteral("word/header2.xml"), headerNs + runParagraph(QStringLiteral("second")).toUtf8() + "</w:hdr>"},
         {QStringLiteral("word/header1.xml"),
          headerNs + R"(<w:p><w:pPr><w:numPr><w:numId w:val="7"/></w:numPr></w:pPr><w:r><w:t>first</w:t></w:r></w:p></w:hdr>)"},
         {QStringLiteral("word/header3.xml"),
          headerNs + runParagraph(QStringLiteral("kept")).toUtf8() + R"(<w:p><w:r><w:rPr><w:bdr w:sz="x" w:color="000000"/></w:rPr><w:t>bad</w:t></w:r></w:p></w:hdr>)"},
         {QStringLiteral("word/header4.xml"), "<w:hdr"},
         {QStringLiteral("word/footer1.xml"), R"(<w:ftr xmlns:w="w"><w:tbl><w:tr><w:tc>)" + runParagraph(QStringLiteral("foot")).toUtf8() + "</w:tc></w:tr></w:tbl></w:ftr>"},
         {QStringLiteral("word/media/a.png"), "tiny"}});
    const QString bullet = QStringLiteral("<p style=\"margin-left: 0px; list-style-position: inside\">\u2022 %1</p>");
    // For "second" the replace cuts the list style and bullet out of the template, leaving a plain
    // <p>second</p>. The picture data is the base64 form of "tiny", which is small enough to be
    // embedded unchanged.
    EXPECT_EQ(render(docx),
              QStringLiteral(R"(<div class="header">)") + bullet.arg(QStringLiteral("second")).replace(QStringLiteral(" style=\"margin-left: 0px; list-style-position: inside\">\u2022 "), QStringLiteral(">"))
                  + bullet.arg(QStringLiteral("first")) + QStringLiteral("<p>kept</p></div>") + kSeparator
                  + QStringLiteral(R"(<p style="margin-left: 0px; list-style-position: inside" class="numbered-list" data-list-id="7" data-level="0">numbered</p>)")
                  + bullet.arg(QStringLiteral("bulleted"))
                  + QStringLiteral(R"(<p><img src="data:image/png;base64,dGlueQ==" style="max-width: 100%; height: auto; margin: 10px 0;"></p>)")
                  + kSeparator + QStringLiteral("<div class=\"footer\"><p>foot</p></div>"));
}

// Whatever breaks, in the archive, the XML or a value, the caller sees the same text.
TEST(OfficeRendererTest, FailuresAllEndAsOneMessage)
{
    QByteArray badUtf8 = wordDocumentXml(textParagraph(QStringLiteral("caf#")));
    // Patched in after encoding, because toUtf8 would have written a valid sequence. A lone 0xE9
    // announces two more bytes that do not follow.
    badUtf8.replace('#', '\xE9');
    // The namespace is the right one, but the renderer looks for the literal w prefix and so finds
    // no body.
    const QByteArray otherPrefix =
        R"(<x:document xmlns:x="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><x:body><x:p/></x:body></x:document>)";
    // Numbering and relationship parts may be absent, but once present they must be readable. The
    // last case has the kind of border error that a header survives; in the body it ends the whole
    // document, because "1.5" is not a whole number.
    const QList<QByteArray> failing{
        "plain text, not a package",
        zipPackage({{QStringLiteral("word/other.xml"), "<a/>"}}),
        zipPackage({{QStringLiteral("word/document.xml"), badUtf8}}),
        zipPackage({{QStringLiteral("word/document.xml"), otherPrefix}}),
        zipPackage({{QStringLiteral("word/document.xml"), "<w:document><w:body>"}}),
        wordPackage(textParagraph(QStringLiteral("x")), QString(), {{QStringLiteral("word/numbering.xml"), "<w:numbering"}}),
        zipPackage({{QStringLiteral("word/document.xml"), wordDocumentXml(textParagraph(QStringLiteral("x")))},
                    {QStringLiteral("word/_rels/document.xml.rels"), "\xff"}}),
        wordPackage(QStringLiteral(R"(<w:p><w:r><w:rPr><w:bdr w:sz="1.5" w:color="000000"/></w:rPr><w:t>x</w:t></w:r></w:p>)")),
    };
    for (qsizetype i = 0; i < failing.size(); ++i)
        EXPECT_EQ(render(failing[i]), QStringLiteral("failed: ") + kFailed) << "case " << i;

    // The office reader takes what the renderer refuses: malformed UTF-8 is replaced there.
    EXPECT_EQ(render(wordPackage(textParagraph(QStringLiteral("ok")))), QStringLiteral("<p>ok</p>"));
}

// Uses renderWendrixWord instead of render, so that the limit is tested through the asynchronous
// entry point.
TEST(OfficeRendererTest, InputSizeLimitIsInclusiveOnAWorker)
{
    // The package is taken apart and rebuilt from raw entries so that padToSize can bring the
    // archive to an exact length.
    QList<RawEntry> entries;
    for (const ZipPart &part : partsOf(wordPackage(textParagraph(QStringLiteral("sized")))))
        entries.append(deflatedEntry(part.name.toUtf8(), part.data));
    const QByteArray exact = padToSize(entries, OfficePackage::kMaxInputBytes);
    // Without this check a padding error would leave the test beside the limit without anyone
    // noticing.
    ASSERT_EQ(exact.size(), OfficePackage::kMaxInputBytes);
    EXPECT_EQ(runSync(renderWendrixWord(exact)), QStringLiteral("<p>sized</p>"));
    try {
        // One byte more than the limit. The exception has to come through runSync with its type
        // and message intact.
        runSync(renderWendrixWord(exact + ' '));
        // Reached only if nothing was thrown; otherwise a missing limit would let the test pass.
        FAIL() << "expected a failure";
    } catch (const FormatException &e) {
        EXPECT_EQ(e.message(), kFailed);
    }
}

// A small package can name one picture many times, and every use copies its data into the HTML, so
// a limit on the input alone does not bound the output.
TEST(OfficeRendererTest, ImageNamedOverAndOverStopsAtTheOutputLimit)
{
    // Small enough to be kept as it is: 800 kB of base64 in every use.
    QByteArray image(600'000, '\0');
    QRandomGenerator random(7);
    // fillRange counts 32-bit words, hence the division: 600000 / 4 = 150000 with no bytes left
    // over.
    random.fillRange(reinterpret_cast<quint32 *>(image.data()), image.size() / 4);
    // Only the number of picture runs changes; the image part is stored once.
    const auto document = [&](int uses) {
        return wordPackage(QStringLiteral("<w:p>") + pictureRun(QStringLiteral("rImg")).repeated(uses) + QStringLiteral("</w:p>"),
                           relationship(QStringLiteral("rImg"), QStringLiteral("media/big.png")),
                           {{QStringLiteral("word/media/big.png"), image}});
    };
    EXPECT_EQ(render(document(3)).count(QStringLiteral("<img ")), 3);
    // A thousand uses would come to about 800 MB of HTML, so rendering has to stop with the usual
    // message.
    EXPECT_EQ(render(document(1000)), QStringLiteral("failed: ") + kFailed);
}
