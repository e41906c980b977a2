/*
 * Converts a DOCX package, a ZIP of XML parts, into one HTML string with its pictures embedded as
 * data URLs. render() first builds three tables: picture names to data URLs, relationship ids to
 * picture names or link targets, and list ids to bullet or decimal. It then goes through the
 * body's paragraphs and tables in order, which use those tables for drawings, links and lists.
 * Document text is escaped where it enters the markup, so the pieces that methods pass to each
 * other are finished HTML and must not be escaped again.
 */
#include "app/services/media/wendrix_document_renderer.h"

#include <QBuffer>
#include <QDebug>
#include <QImage>
#include <QImageWriter>
#include <cmath>
#include <cstring>

#include "app/services/media/office_texts.h"
#include "app/services/media/office_xml.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "app/utils/image_decoder.h"
#include "app/utils/json_text.h"
#include "app/utils/worker_task.h"
#include "engine/log_categories.h"

namespace nestova {

namespace {

// Pictures up to this size, 600 KiB, are embedded unchanged unless a side exceeds kImageMaxSide.
constexpr qsizetype kImageKeepBytes = 614'400;
constexpr int kImageMaxSide = 1600;
const QString kSeparator = QStringLiteral("<hr style=\"border: 1px solid #ddd; margin: 20px 0;\">");
const QString kPageBreak = QStringLiteral(
    "<div style=\"page-break-after: always; margin: 40px 0; border-top: 2px dashed #ccc; padding-top: 20px;\"></div>");

// Covers the characters that could end a text or a quoted attribute value, so the result fits
// either place. The single pass means that an ampersand written for one character is not escaped a
// second time, as could happen with chained replacements.
QString escape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        case '/': out += QLatin1String("&#x2F;"); break;
        default: out += c;
        }
    }
    return out;
}

// pugixml gives "" as the value of a null attribute, so callers may pass in the result of a failed
// lookup and get an empty string.
QString str(const pugi::xml_attribute &attribute)
{
    return QString::fromUtf8(attribute.value());
}

// The "w:val" of a direct child, or a null string when the child or the value is missing.
QString childVal(const pugi::xml_node &parent, const char *child, const char *attribute = "w:val")
{
    // A missing child gives a null string while an empty value gives an empty one; isNull tells
    // them apart, as processParagraph does for numId.
    const pugi::xml_node node = parent.child(child);
    if (!node)
        return QString();
    const pugi::xml_attribute value = node.attribute(attribute);
    return value ? str(value) : QString();
}

// Gives nothing for empty text, a fraction, a unit or an overflow: " 24 " yields 24 and "12.5"
// yields no value. Callers choose their own fallback.
std::optional<qint64> toInteger(const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// A decimal with at least one digit after the point: 12.0, 10.5, 0.75.
QString decimal(double value)
{
    // Six places are written and trailing zeros cut until ".0" is left: 10.500000 becomes 10.5 and
    // 12.000000 becomes 12.0. QString::number ignores the locale, so the decimal separator is the
    // point that CSS needs.
    QString text = QString::number(value, 'f', 6);
    while (text.endsWith(QLatin1Char('0')) && !text.endsWith(QLatin1String(".0")))
        text.chop(1);
    return text;
}

// A fill worth showing: present, not "auto", six characters.
std::optional<QString> fillColour(const pugi::xml_node &shading)
{
    // Only the length is tested, not whether the characters are hexadecimal, so callers must
    // escape the result before placing it in a style.
    const pugi::xml_attribute fill = shading.attribute("w:fill");
    if (!fill)
        return std::nullopt;
    const QString value = str(fill);
    if (value == QLatin1String("auto") || value.size() != 6)
        return std::nullopt;
    return value;
}

// The name is compared together with its prefix, as in "w:body". Without a match the result is a
// null node, which callers test before use.
pugi::xml_node firstNamed(const pugi::xml_node &root, const char *qualifiedName)
{
    pugi::xml_node found;
    OfficeXml::walk(root, [&](const pugi::xml_node &node) {
        if (node.type() == pugi::node_element && std::strcmp(node.name(), qualifiedName) == 0) {
            found = node;
            return false;
        }
        return true;
    });
    return found;
}

QString highlightColour(const QString &name)
{
    static const QHash<QString, QString> colours = {
        {QStringLiteral("yellow"), QStringLiteral("#ffff00")},      {QStringLiteral("green"), QStringLiteral("#00ff00")},
        {QStringLiteral("cyan"), QStringLiteral("#00ffff")},        {QStringLiteral("magenta"), QStringLiteral("#ff00ff")},
        {QStringLiteral("blue"), QStringLiteral("#0000ff")},        {QStringLiteral("red"), QStringLiteral("#ff0000")},
        {QStringLiteral("darkBlue"), QStringLiteral("#000080")},    {QStringLiteral("darkCyan"), QStringLiteral("#008080")},
        {QStringLiteral("darkGreen"), QStringLiteral("#008000")},   {QStringLiteral("darkMagenta"), QStringLiteral("#800080")},
        {QStringLiteral("darkRed"), QStringLiteral("#800000")},     {QStringLiteral("darkYellow"), QStringLiteral("#808000")},
        {QStringLiteral("darkGray"), QStringLiteral("#808080")},    {QStringLiteral("lightGray"), QStringLiteral("#d3d3d3")},
    };
    // A name outside the table gives yellow.
    return colours.value(name, QStringLiteral("#ffff00"));
}

QString headingFor(const QString &styleId)
{
    // The test is for containment and the first hit wins, so the order matters: "subtitle" also
    // contains "title" and has to come first to become h2 instead of h1. The entries are in lower
    // case, and the caller lowers the style id to match.
    static const std::pair<const char *, const char *> kHeadings[] = {
        {"heading1", "h1"}, {"subtitle", "h2"}, {"title", "h1"},    {"heading2", "h2"},
        {"heading3", "h3"}, {"heading4", "h4"}, {"heading5", "h5"}, {"heading6", "h6"},
    };
    for (const auto &[contains, element] : kHeadings) {
        if (styleId.contains(QLatin1String(contains)))
            return QLatin1String(element);
    }
    return QString();
}

// The leading space lets the result follow an element name directly; without styles nothing is
// added to the tag.
QString styleAttribute(const QStringList &styles)
{
    return styles.isEmpty() ? QString() : QStringLiteral(" style=\"%1\"").arg(styles.join(QStringLiteral("; ")));
}

// The returned document owns the tree. The xml_node handles taken from it are plain references, so
// it must stay alive for as long as they are used.
std::unique_ptr<pugi::xml_document> strictPart(OfficePackage &package, const OfficePackage::Entry &entry)
{
    return OfficeXml::parse(package.read(entry), OfficeXml::Utf8::Strict);
}

// Restart opens a vertical merge, Continue marks a cell covered by a merge from above, and None
// stands outside both.
enum class Merge { None, Restart, Continue };

// A cell with the grid column where it begins. That column differs from the cell's index in its
// row once an earlier cell spans several columns, and vertical merges have to be matched by
// column.
struct CellPlace {
    pugi::xml_node cell;
    qint64 gridStart = 0;
    Merge merge = Merge::None;
};

} // namespace

// The bytes move into the task, so it does not depend on the caller's buffer. Each call uses a
// renderer of its own, so the output count in m_outputBytes is not shared between documents or
// threads.
QCoro::Task<QString> renderWendrixWord(QByteArray bytes)
{
    return runOnWorker([bytes = std::move(bytes)] { return WendrixDocumentRenderer().extractDocxHtml(bytes); });
}

QString WendrixDocumentRenderer::extractDocxHtml(const QByteArray &bytes) const
{
    // Catches whatever render throws, the size limit included, so that callers see a single
    // exception type for a document that cannot be shown.
    try {
        return render(bytes);
    } catch (...) {
        // The user sees one fixed text; the cause goes to the log.
        qCInfo(lcMedia).noquote() << "rendering a document failed:" << chatFailureDetails(std::current_exception());
        throw FormatException(OfficeTexts::renderFailed());
    }
}

QString WendrixDocumentRenderer::render(const QByteArray &bytes) const
{
    OfficePackage package = OfficePackage::open(bytes);

    // Pictures are keyed by bare file name because the relationships below are reduced to the same
    // key: "word/media/image1.png" is stored as "image1.png".
    Table media;
    for (const OfficePackage::Entry &entry : package.entries()) {
        if (!entry.name.startsWith(QLatin1String("word/media/")))
            continue;
        const qsizetype dot = entry.name.lastIndexOf(QLatin1Char('.'));
        // A name without a dot yields an extension that optimizeDocxImage does not know, and the
        // picture is then labelled as PNG.
        const QString extension = (dot < 0 ? entry.name : entry.name.mid(dot + 1)).toLower();
        const Image image = optimizeDocxImage(package.read(entry), extension);
        media.insert(entry.name.section(QLatin1Char('/'), -1),
                     QStringLiteral("data:%1;base64,%2").arg(image.mimeType, toBase64(image.bytes)));
    }

    Table relationships;
    if (const auto *entry = package.find(QStringLiteral("word/_rels/document.xml.rels"))) {
        const auto doc = strictPart(package, *entry);
        OfficeXml::walk(*doc, [&](const pugi::xml_node &node) {
            if (node.type() != pugi::node_element || std::strcmp(node.name(), "Relationship") != 0)
                return true;
            const pugi::xml_attribute id = node.attribute("Id");
            const pugi::xml_attribute target = node.attribute("Target");
            if (!id || !target)
                return true;
            const QString targetText = str(target);
            // Targets are relative to the word folder, so a picture reads "media/image1.png" and
            // is cut to "image1.png", its key in media. Link targets are kept whole. Relationships
            // of other kinds, such as the one to the styles part, are passed over.
            if (targetText.startsWith(QLatin1String("media/")))
                relationships.insert(str(id), targetText.section(QLatin1Char('/'), -1));
            else if (QString::fromUtf8(node.attribute("Type").value()).contains(QLatin1String("hyperlink")))
                relationships.insert(str(id), targetText);
            return true;
        });
    }

    Table listKinds;
    if (const auto *entry = package.find(QStringLiteral("word/numbering.xml"))) {
        const auto doc = strictPart(package, *entry);
        // Numbering is indirect: a paragraph names a w:num, which points to the w:abstractNum that
        // holds the format. Both are collected before they are joined, so their order in the part
        // does not matter. If num 3 points to abstract 1, whose format is bullet, listKinds maps
        // "3" to "bullet".
        QList<pugi::xml_node> nums;
        QList<pugi::xml_node> abstracts;
        OfficeXml::walk(*doc, [&](const pugi::xml_node &node) {
            if (node.type() == pugi::node_element) {
                if (std::strcmp(node.name(), "w:num") == 0)
                    nums.append(node);
                else if (std::strcmp(node.name(), "w:abstractNum") == 0)
                    abstracts.append(node);
            }
            return true;
        });
        for (const pugi::xml_node &num : nums) {
            const pugi::xml_attribute numId = num.attribute("w:numId");
            const pugi::xml_attribute abstractId = num.child("w:abstractNumId").attribute("w:val");
            if (!numId || !abstractId)
                continue;
            const auto abstract = std::find_if(abstracts.cbegin(), abstracts.cend(), [&](const pugi::xml_node &a) {
                const pugi::xml_attribute id = a.attribute("w:abstractNumId");
                return id && std::strcmp(id.value(), abstractId.value()) == 0;
            });
            // Without an entry in listKinds, paragraphs that use this id fall back to bullets.
            if (abstract == abstracts.cend())
                continue;
            // child() returns the first w:lvl, and its format stands for all levels of the list.
            // Any format other than bullet, even a missing one, counts as decimal.
            const QString format = childVal(abstract->child("w:lvl"), "w:numFmt");
            listKinds.insert(str(numId), format == QLatin1String("bullet") ? QStringLiteral("bullet")
                                                                           : QStringLiteral("decimal"));
        }
    }

    const auto *documentEntry = package.find(QStringLiteral("word/document.xml"));
    if (!documentEntry)
        throw FormatException(OfficeTexts::renderFailed());
    // Must stay in scope until the loop below has finished, because body and its children point
    // into this tree.
    const auto document = strictPart(package, *documentEntry);

    QString html;
    const QString headers = extractHeaders(package);
    if (!headers.isEmpty())
        html += QStringLiteral("<div class=\"header\">") + headers + QStringLiteral("</div>") + kSeparator;

    const pugi::xml_node body = firstNamed(*document, "w:body");
    if (!body)
        throw FormatException(OfficeTexts::renderFailed());
    // Only direct children are visited: paragraphs inside a table come out through processTable
    // and are not repeated here. Other elements, such as w:sectPr, add nothing.
    for (pugi::xml_node child = body.first_child(); child; child = child.next_sibling()) {
        QString part;
        if (OfficeXml::hasLocalName(child, "p"))
            part = processParagraph(child, relationships, media, listKinds);
        else if (OfficeXml::hasLocalName(child, "tbl"))
            part = processTable(child, relationships, media);
        html += part;
    }

    const QString footers = extractFooters(package);
    if (!footers.isEmpty())
        html += kSeparator + QStringLiteral("<div class=\"footer\">") + footers + QStringLiteral("</div>");
    return html;
}

void WendrixDocumentRenderer::chargeOutput(qsizetype characters) const
{
    // Counts memory, two bytes for each UTF-16 unit: a data URL of 1,000,000 characters adds
    // 2,000,000. The sum runs over the whole render, since a picture stored once in the package
    // can be used many times and is copied into the output each time.
    m_outputBytes += quint64(characters) * sizeof(QChar);
    if (m_outputBytes > OfficePackage::kMaxOutputBytes)
        throw OfficePackage::LimitExceeded();
}

QString WendrixDocumentRenderer::extractHeaders(OfficePackage &package) const
{
    return extractParts(package, QStringLiteral("word/header"), "Error parsing header: ");
}

QString WendrixDocumentRenderer::extractFooters(OfficePackage &package) const
{
    return extractParts(package, QStringLiteral("word/footer"), "Error parsing footer: ");
}

QString WendrixDocumentRenderer::extractParts(OfficePackage &package, const QString &prefix, const char *logLabel) const
{
    QString out;
    // Relationship ids belong to the part that uses them, so the document's table would give wrong
    // targets in a header or footer. With empty tables their pictures and links are left out and
    // their list items become bullets.
    const Table none;
    for (const OfficePackage::Entry &entry : package.entries()) {
        // "word/header1.xml" passes, while its relationship part "word/_rels/header1.xml.rels"
        // does not.
        if (!entry.name.startsWith(prefix) || !entry.name.endsWith(QLatin1String(".xml")))
            continue;
        // A part that cannot be read is logged and costs only its own remaining text; paragraphs
        // already added to out stay.
        try {
            const auto doc = strictPart(package, entry);
            OfficeXml::walk(*doc, [&](const pugi::xml_node &node) {
                if (node.type() == pugi::node_element && std::strcmp(node.name(), "w:p") == 0)
                    out += processParagraph(node, none, none, none);
                return true;
            });
        } catch (const OfficePackage::LimitExceeded &) {
            throw; // a package over its limits stops the whole render
        } catch (const std::exception &error) {
            qDebug().noquote() << logLabel + QString::fromUtf8(error.what());
        }
    }
    return out;
}

// Builds one paragraph from two sources: w:pPr decides the element and its style, the runs and
// hyperlinks supply the content. A heading style takes precedence over a list, so a numbered
// heading becomes a heading element and keeps only the indent of its list level.
QString WendrixDocumentRenderer::processParagraph(const pugi::xml_node &paragraph, const Table &relationships,
                                                  const Table &media, const Table &listKinds) const
{
    const pugi::xml_node properties = paragraph.child("w:pPr");
    bool listItem = false;
    qint64 level = 0;
    QString numId;
    QString kind;
    QString heading;
    QString alignment;
    std::optional<QString> background;
    if (properties) {
        if (const pugi::xml_node numbering = properties.child("w:numPr")) {
            listItem = true;
            level = toInteger(childVal(numbering, "w:ilvl")).value_or(0);
            numId = childVal(numbering, "w:numId");
            kind = numId.isNull() ? QString() : listKinds.value(numId);
            // Covers ids missing from listKinds as well as the empty table passed in for headers,
            // footers and table cells.
            if (kind.isEmpty())
                kind = QStringLiteral("bullet");
        }
        heading = headingFor(childVal(properties, "w:pStyle").toLower());
        // WordprocessingML says "both" where CSS says "justify". Other values, "left" among them,
        // add no style.
        const QString jc = childVal(properties, "w:jc");
        if (jc == QLatin1String("center") || jc == QLatin1String("right"))
            alignment = jc;
        else if (jc == QLatin1String("both"))
            alignment = QStringLiteral("justify");
        background = fillColour(properties.child("w:shd"));
    }

    // Pieces joined once at the end: a paragraph may hold many large data URLs.
    QStringList content;
    for (pugi::xml_node run = paragraph.child("w:r"); run; run = run.next_sibling("w:r")) {
        for (pugi::xml_node br = run.child("w:br"); br; br = br.next_sibling("w:br")) {
            // The divider goes in ahead of the run's own content, and one is enough however many
            // page breaks the run holds.
            if (std::strcmp(br.attribute("w:type").value(), "page") == 0) {
                content.append(kPageBreak);
                break;
            }
        }
        if (const pugi::xml_node drawing = run.child("w:drawing"))
            content.append(processDrawing(drawing, relationships, media));
        else
            content.append(processRun(run));
    }
    for (pugi::xml_node link = paragraph.child("w:hyperlink"); link; link = link.next_sibling("w:hyperlink")) {
        const QString target = relationships.value(str(link.attribute("r:id")));
        QString linkContent;
        for (pugi::xml_node run = link.child("w:r"); run; run = run.next_sibling("w:r"))
            linkContent += processRun(run);
        // An anchor needs both an address and something to click; an element lacking either adds
        // nothing.
        if (target.isEmpty() || linkContent.isEmpty())
            continue;
        content.append(QStringLiteral("<a href=\"%1\" target=\"_blank\" style=\"color: #0066cc; text-decoration: underline;\">%2</a>")
                       .arg(escape(target), linkContent));
    }

    const QString text = content.join(QString()).trimmed();
    // A paragraph element without content would collapse to no height in a browser, so a
    // non-breaking space keeps the blank line.
    if (text.isEmpty())
        return QStringLiteral("<p>&nbsp;</p>");
    QStringList styles;
    if (!alignment.isEmpty())
        styles << QStringLiteral("text-align: ") + alignment;
    if (background)
        styles << QStringLiteral("background-color: #") + escape(*background) << QStringLiteral("padding: 8px");
    // Each level adds 20 px: level 0 stays at the margin and level 2 starts at 40 px.
    if (listItem)
        styles << QStringLiteral("margin-left: %1px").arg(level * 20) << QStringLiteral("list-style-position: inside");
    const QString style = styleAttribute(styles);

    // arg with several strings fills all places in one pass, so a "%1" in the document's own text
    // stays as it is. Chained calls would take it for a place to fill.
    if (!heading.isEmpty())
        return QStringLiteral("<%1%2>%3</%1>").arg(heading, style, text);
    if (!listItem)
        return QStringLiteral("<p%1>%2</p>").arg(style, text);
    if (kind != QLatin1String("decimal"))
        return QStringLiteral("<p%1>\u2022 %2</p>").arg(style, text);
    // No number is written into the text of a decimal item; it carries its list id and level as
    // data attributes instead, for example id 3 and level 1.
    return QStringLiteral("<p%1 class=\"numbered-list\" data-list-id=\"%2\" data-level=\"%3\">%4</p>")
        .arg(style, escape(numId), QString::number(level), text);
}

QString WendrixDocumentRenderer::processRun(const pugi::xml_node &run) const
{
    // For a run without w:rPr this is a null node. pugixml answers lookups on a null node with
    // further null nodes, so the properties below simply read as absent.
    const pugi::xml_node properties = run.child("w:rPr");
    const bool bold = properties.child("w:b");
    const bool italic = properties.child("w:i");
    const bool underline = properties.child("w:u");
    const bool struck = properties.child("w:strike") || properties.child("w:dstrike");
    QString colour = childVal(properties, "w:color");
    // The length test drops "auto" along with a missing colour; what passes is escaped when the
    // style is written.
    if (colour.size() != 6)
        colour.clear();
    QString size;
    // w:sz counts half points: 21 gives 10.5pt and 24 gives 12.0pt. A size that is not an integer
    // is ignored.
    if (const auto halfPoints = toInteger(childVal(properties, "w:sz")))
        size = decimal(double(*halfPoints) / 2) + QStringLiteral("pt");
    const QString vertical = childVal(properties, "w:vertAlign");
    QString border;
    if (const pugi::xml_node bdr = properties.child("w:bdr")) {
        const QString borderColour = str(bdr.attribute("w:color"));
        // A border without an explicit six-character colour, "auto" included, is not drawn.
        if (borderColour.size() == 6) {
            QString width = QStringLiteral("1px");
            if (const pugi::xml_attribute sz = bdr.attribute("w:sz")) {
                // The value is divided by eight, so 12 gives 1.5px and 8 gives 1.0px; without the
                // attribute the width stays 1px. A malformed value throws, unlike a malformed font
                // size, and for a run in the document body that ends the whole render.
                const auto eighths = toInteger(str(sz));
                if (!eighths)
                    throw FormatException(QStringLiteral("Invalid border size: ") + str(sz));
                width = decimal(double(*eighths) / 8) + QStringLiteral("px");
            }
            const bool dashed = std::strcmp(bdr.attribute("w:val").value(), "dashed") == 0;
            border = QStringLiteral("border: %1 %2 #%3; padding: 2px 4px;")
                         .arg(width, dashed ? QStringLiteral("dashed") : QStringLiteral("solid"), escape(borderColour));
        }
    }
    QString background;
    if (const pugi::xml_node highlight = properties.child("w:highlight"))
        background = highlightColour(str(highlight.attribute("w:val")));
    // Read after the highlight, so the shading wins when a run has both.
    if (const auto shading = fillColour(properties.child("w:shd")))
        background = QStringLiteral("#") + escape(*shading);

    QString text;
    // The text is escaped before markup is wrapped round it; doing so afterwards would turn the
    // tags into visible text.
    for (pugi::xml_node t = run.child("w:t"); t; t = t.next_sibling("w:t"))
        text += escape(OfficeXml::text(t));
    if (run.child("w:br"))
        text += QStringLiteral("<br>");
    if (run.child("w:tab"))
        text += QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;");
    // Returning nothing, instead of an empty styled span, lets processParagraph recognise an empty
    // paragraph or a link without content.
    if (text.isEmpty())
        return QString();

    QStringList styles;
    if (!colour.isEmpty())
        styles << QStringLiteral("color: #") + escape(colour);
    if (!size.isEmpty())
        styles << QStringLiteral("font-size: ") + size;
    if (!background.isEmpty())
        styles << QStringLiteral("background-color: ") + background << QStringLiteral("padding: 2px 4px");
    if (!border.isEmpty())
        styles << border;
    if (!styles.isEmpty())
        text = QStringLiteral("<span style=\"%1\">%2</span>").arg(styles.join(QStringLiteral("; ")), text);

    // Each step wraps the result of the one before, so the tags nest properly in any combination:
    // a bold superscript is strong around sup around the span.
    if (vertical == QLatin1String("subscript"))
        text = QStringLiteral("<sub>") + text + QStringLiteral("</sub>");
    else if (vertical == QLatin1String("superscript"))
        text = QStringLiteral("<sup>") + text + QStringLiteral("</sup>");
    if (bold)
        text = QStringLiteral("<strong>") + text + QStringLiteral("</strong>");
    if (italic)
        text = QStringLiteral("<em>") + text + QStringLiteral("</em>");
    if (underline)
        text = QStringLiteral("<u>") + text + QStringLiteral("</u>");
    if (struck)
        text = QStringLiteral("<s>") + text + QStringLiteral("</s>");
    return text;
}

QString WendrixDocumentRenderer::processDrawing(const pugi::xml_node &drawing, const Table &relationships,
                                                const Table &media) const
{
    // The picture is found in steps: r:embed of a:blip gives a relationship id, relationships
    // turns it into a file name and media turns that into the data URL, for example from rId5 to
    // image1.png to its data. A miss at any step makes the drawing disappear without an error.
    const pugi::xml_node blip = firstNamed(drawing, "a:blip");
    const QString fileName = blip ? relationships.value(str(blip.attribute("r:embed"))) : QString();
    const QString url = fileName.isEmpty() ? QString() : media.value(fileName);
    if (url.isEmpty())
        return QString();
    QString width;
    if (const pugi::xml_node extent = firstNamed(drawing, "wp:extent")) {
        if (const pugi::xml_attribute cx = extent.attribute("cx")) {
            const auto emu = toInteger(str(cx));
            if (!emu) {
                qDebug().noquote() << QStringLiteral("Error processing drawing: invalid width ") + str(cx);
                return QString();
            }
            // Drawing sizes are in EMU, 914400 to the inch, and CSS has 96 px to the inch: a cx of
            // 1828800 gives 192 px. Without an extent no width is set, and the picture keeps its
            // own size up to the width of its container.
            width = QStringLiteral("width: %1px; ").arg(std::llround(double(*emu) / 914400.0 * 96.0));
        }
    }
    // Charged before the tag is built, so that a document repeating one large picture is stopped
    // ahead of the copy that would pass the limit.
    chargeOutput(url.size());
    return QStringLiteral("<img src=\"%1\" style=\"%2max-width: 100%; height: auto; margin: 10px 0;\">").arg(url, width);
}

WendrixDocumentRenderer::Image WendrixDocumentRenderer::optimizeDocxImage(const QByteArray &bytes,
                                                                          const QString &extension) const
{
    // The extension alone decides the type; anything not listed here is labelled as PNG.
    QString mime = QStringLiteral("image/png");
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg"))
        mime = QStringLiteral("image/jpeg");
    else if (extension == QLatin1String("gif"))
        mime = QStringLiteral("image/gif");
    else if (extension == QLatin1String("bmp"))
        mime = QStringLiteral("image/bmp");
    // The page shows the picture from these bytes: one whose header claims past the pixel
    // limit is dropped (a broken picture), and a small file of huge size is shrunk like a
    // large one, so the page never decodes more than kImageMaxSide a side.
    const QSize size = ImageDecoder::sizeOf(bytes);
    if (size.isValid() && !ImageDecoder::isAccepted(size))
        return {QByteArray(), mime};
    // A size that cannot be read counts as not large, so such a file is embedded as it is when it
    // is within kImageKeepBytes.
    const bool large = size.isValid() && std::max(size.width(), size.height()) > kImageMaxSide;
    if (bytes.size() <= kImageKeepBytes && !large)
        return {bytes, mime};

    const QImage image = ImageDecoder::decode(bytes, QSize(kImageMaxSide, kImageMaxSide), ImageFit::Contain);
    // A picture that cannot be decoded keeps its bytes only if its header announced no oversized
    // side. For a large one an empty picture is returned, so the page is not left to decode it at
    // full size.
    if (image.isNull())
        return {large ? QByteArray() : bytes, mime};
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(82);
    if (!writer.write(image)) {
        qDebug().noquote() << QStringLiteral("DOCX image optimization failed: ") + writer.errorString();
        return {bytes, mime};
    }
    if (jpeg.size() < bytes.size())
        return {jpeg, QStringLiteral("image/jpeg")};
    return {bytes, mime};
}

// Works in two passes: the first records the grid column and merge role of each cell, the second
// writes the HTML and counts rowspans from that record. The empty list table makes list items
// inside cells come out as bullets.
QString WendrixDocumentRenderer::processTable(const pugi::xml_node &table, const Table &relationships,
                                              const Table &media) const
{
    // Place every cell on the grid first, so that a merge-opening cell can count the cells that
    // continue it in the same grid column of the rows below.
    QList<QList<CellPlace>> rows;
    for (pugi::xml_node row = table.child("w:tr"); row; row = row.next_sibling("w:tr")) {
        QList<CellPlace> cells;
        qint64 column = 0;
        for (pugi::xml_node cell = row.child("w:tc"); cell; cell = cell.next_sibling("w:tc")) {
            CellPlace place{cell, column, Merge::None};
            const pugi::xml_node properties = cell.child("w:tcPr");
            if (const pugi::xml_node merge = properties.child("w:vMerge")) {
                const pugi::xml_attribute val = merge.attribute("w:val");
                // Only the opening cell says "restart". The cells below it may carry w:vMerge
                // without a value, and the format's default for that is to continue.
                place.merge = val && std::strcmp(val.value(), "restart") == 0 ? Merge::Restart : Merge::Continue;
            }
            // A span that is missing, unreadable or below 1 counts as one column, so the position
            // moves on with each cell. After a first cell spanning 3 columns, the second begins at
            // column 3 although its index is 1.
            column += std::max<qint64>(1, toInteger(childVal(properties, "w:gridSpan")).value_or(1));
            cells.append(place);
        }
        rows.append(cells);
    }

    const pugi::xml_node firstProperties = table.child("w:tr").child("w:tc").child("w:tcPr");
    const pugi::xml_attribute firstFill = firstProperties.child("w:shd").attribute("w:fill");
    // The first cell speaks for its row: if it has a fill other than "auto", the whole first row
    // is written as header cells.
    const bool headerRow = firstFill && std::strcmp(firstFill.value(), "auto") != 0;

    const Table noLists;
    QString html = QStringLiteral(
        "<table border=\"1\" cellpadding=\"5\" cellspacing=\"0\" style=\"border-collapse: collapse; width: 100%; margin: 10px 0;\">");
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QString element = r == 0 && headerRow ? QStringLiteral("th") : QStringLiteral("td");
        html += QStringLiteral("<tr>");
        for (const CellPlace &place : rows[r]) {
            // The rowspan of the opening cell already covers this place; writing the cell as well
            // would push the rest of the row to the right.
            if (place.merge == Merge::Continue)
                continue;
            const pugi::xml_node properties = place.cell.child("w:tcPr");
            QString style = QStringLiteral("border: 1px solid #ddd; padding: 8px;");
            if (!properties) {
                html += QStringLiteral("<%1 style=\"%2\">").arg(element, style);
            } else {
                const qint64 span = toInteger(childVal(properties, "w:gridSpan")).value_or(1);
                if (const auto fill = fillColour(properties.child("w:shd")))
                    style += QStringLiteral(" background-color: #%1;").arg(escape(*fill));
                html += QStringLiteral("<%1 style=\"%2\" colspan=\"%3\"").arg(element, style, QString::number(span));
                if (place.merge == Merge::Restart) {
                    qsizetype covered = 1;
                    // Counting stops at the first row without a continuing cell in the same grid
                    // column. For a merge opened in row 0 and continued in rows 1 and 2 but not in
                    // row 3, covered ends at 3.
                    for (qsizetype below = r + 1; below < rows.size(); ++below) {
                        const auto match = std::find_if(rows[below].cbegin(), rows[below].cend(), [&](const CellPlace &c) {
                            return c.gridStart == place.gridStart;
                        });
                        if (match == rows[below].cend() || match->merge != Merge::Continue)
                            break;
                        ++covered;
                    }
                    html += QStringLiteral(" rowspan=\"%1\"").arg(covered);
                }
                html += QLatin1Char('>');
            }
            for (pugi::xml_node p = place.cell.child("w:p"); p; p = p.next_sibling("w:p")) {
                QString part = processParagraph(p, relationships, media, noLists);
                part.remove(QStringLiteral("<p>")).remove(QStringLiteral("</p>"));
                html += part;
            }
            html += QStringLiteral("</%1>").arg(element);
        }
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

} // namespace nestova
