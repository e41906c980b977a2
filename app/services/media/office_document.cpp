/*
 * Turns the bytes of an office file into preview blocks, with the shared package, relationship and
 * paragraph helpers that the Word and slide readers build on. A read opens the package, parses the
 * main part, maps its relationship ids to part names, then walks the content in document order.
 * Text is charged to the package as output before it is kept, so one package carries the running
 * total for a whole read. An unreadable main part ends the read with a FormatException, while a
 * missing relationship part or picture is simply passed over.
 */
#include "app/services/media/office_document.h"

#include <cstring>

#include "app/services/media/office_texts.h"
#include "app/services/media/office_xml.h"
#include "app/utils/failures.h"
#include "app/utils/worker_task.h"

namespace nestova {

namespace {

const QString kWordPart = QStringLiteral("word/document.xml");

// Keeps the trailing slash, so "word/document.xml" gives "word/". A name without a slash gives an
// empty string, because lastIndexOf returns -1 and left(0) remains.
QString folderOf(const QString &partName)
{
    return partName.left(partName.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isPictureName(const QString &name)
{
    static const char *const kExtensions[] = {".png", ".jpg", ".jpeg", ".gif", ".webp"};
    for (const char *extension : kExtensions) {
        if (name.endsWith(QLatin1String(extension), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

template<class Visit>
void forChildElements(const pugi::xml_node &parent, Visit &&visit)
{
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element)
            visit(child);
    }
}

// Rows and cells are taken from direct children only, so a nested table adds no rows here; its
// paragraphs are found by the deeper search and join the text of the enclosing cell. Rows and
// cells beyond the limits are dropped without failing.
DocumentBlock wordTable(OfficePackage &package, const pugi::xml_node &table)
{
    QList<QStringList> rows;
    forChildElements(table, [&](const pugi::xml_node &row) {
        if (rows.size() >= OfficeDocumentReader::kMaxTableRows || !OfficeXml::hasLocalName(row, "tr"))
            return;
        QStringList cells;
        forChildElements(row, [&](const pugi::xml_node &cell) {
            if (cells.size() >= OfficeDocumentReader::kMaxTableCells || !OfficeXml::hasLocalName(cell, "tc"))
                return;
            QStringList paragraphs;
            for (const pugi::xml_node &p : OfficeDocumentReader::elements(cell, "p"))
                paragraphs.append(OfficeXml::textOf(p, "t"));
            QString text = paragraphs.join(QLatin1Char('\n'));
            package.chargeOutput(quint64(text.size()) * 2 + sizeof(QString));
            cells.append(std::move(text));
        });
        rows.append(cells);
    });
    return DocumentBlock::table(std::move(rows));
}

} // namespace

OfficePreview OfficeDocumentReader::preview(const QString &kind, const QByteArray &bytes)
{
    OfficeDocumentReader reader;
    OfficePreview result;
    if (kind == QLatin1String("docx"))
        result.sections = reader.readWord(bytes);
    else if (kind == QLatin1String("pptx"))
        result.sections = reader.readSlides(bytes);
    else if (kind == QLatin1String("xlsx"))
        result.sheets = reader.readSpreadsheet(bytes);
    return result;
}

QCoro::Task<OfficePreview> readOfficePreview(QString kind, QByteArray bytes)
{
    // This function is no coroutine, so its parameters are gone once it returns; the lambda
    // therefore owns both values.
    return runOnWorker([kind = std::move(kind), bytes = std::move(bytes)] { return OfficeDocumentReader::preview(kind, bytes); });
}

OfficePackage OfficeDocumentReader::archive(const QByteArray &bytes) const
{
    return OfficePackage::open(bytes);
}

std::unique_ptr<pugi::xml_document> OfficeDocumentReader::xml(OfficePackage &package, const QString &partName) const
{
    const OfficePackage::Entry *entry = package.find(partName);
    if (!entry)
        return nullptr;
    // The entry's size is tested before the read, so an oversized part is refused without being
    // unpacked here.
    if (entry->size > kMaxXmlPartBytes)
        throw FormatException(OfficeTexts::sectionTooLarge());
    return OfficeXml::parse(package.read(*entry));
}

QList<pugi::xml_node> OfficeDocumentReader::elements(const pugi::xml_node &node, const char *localName)
{
    QList<pugi::xml_node> found;
    OfficeXml::walk(node, [&](const pugi::xml_node &child) {
        if (OfficeXml::hasLocalName(child, localName))
            found.append(child);
        return true;
    });
    return found;
}

// The first match wins and the prefix is ignored, so "embed" finds r:embed.
std::optional<QString> OfficeDocumentReader::attribute(const pugi::xml_node &element, const char *localName)
{
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
        if (std::strcmp(OfficeXml::localName(a.name()), localName) == 0)
            return QString::fromUtf8(a.value());
    }
    return std::nullopt;
}

QHash<QString, QString> OfficeDocumentReader::relationships(OfficePackage &package, const QString &partName) const
{
    QHash<QString, QString> map;
    const QString folder = folderOf(partName);
    // For "word/document.xml" this gives "word/_rels/document.xml.rels". A part without such a
    // file has an empty map, not an error.
    const QString relsName = folder + QStringLiteral("_rels/") + partName.mid(folder.size()) + QStringLiteral(".rels");
    const auto doc = xml(package, relsName);
    if (!doc)
        return map;
    for (const pugi::xml_node &rel : elements(*doc, "Relationship")) {
        // An absent TargetMode compares unequal, so the relationship counts as internal.
        if (attribute(rel, "TargetMode") == QStringLiteral("External"))
            continue;
        const auto id = attribute(rel, "Id");
        const auto target = attribute(rel, "Target");
        if (!id || !target)
            continue;
        map.insert(*id, resolve(partName, *target));
    }
    return map;
}

// A relative target starts from the folder of the part. From "ppt/slides/slide1.xml",
// "../media/a.png" first becomes "ppt/slides/../media/a.png" and then "ppt/media/a.png". A target
// that climbs above the package root gives an empty name, which the picture lookups treat as no
// part.
QString OfficeDocumentReader::resolve(const QString &partName, const QString &target)
{
    const QString path = target.startsWith(QLatin1Char('/')) ? target : folderOf(partName) + target;
    QStringList pieces;
    for (const QString &piece : path.split(QLatin1Char('/'))) {
        if (piece == QLatin1String("..")) {
            if (pieces.isEmpty())
                return QString();
            pieces.removeLast();
        } else if (!piece.isEmpty() && piece != QLatin1String(".")) {
            pieces.append(piece);
        }
    }
    return pieces.join(QLatin1Char('/'));
}

// Gives at most one text block, followed by one image block for each accepted picture, wherever
// the picture stood in the text. A paragraph with neither text nor list marker nor picture gives
// an empty list.
QList<DocumentBlock> OfficeDocumentReader::paragraph(OfficePackage &package, const pugi::xml_node &paragraph,
                                                     const QHash<QString, QString> &relationships) const
{
    QList<DocumentRun> runs;
    // List numbering is not worked out; every list item gets the same bullet, even one with no
    // text.
    if (OfficeXml::firstElement(paragraph, "numPr"))
        runs.append(DocumentRun{QStringLiteral("\u2022 ")});
    for (const pugi::xml_node &run : elements(paragraph, "r")) {
        QByteArray text;
        OfficeXml::walk(run, [&](const pugi::xml_node &node) {
            if (node.type() != pugi::node_element)
                return true;
            const char *name = OfficeXml::localName(node.name());
            if (std::strcmp(name, "t") == 0)
                OfficeXml::appendText(node, text);
            else if (std::strcmp(name, "tab") == 0)
                text += "    ";
            else if (std::strcmp(name, "br") == 0)
                text += '\n';
            return true;
        });
        // The size here is in UTF-8 bytes, which are never fewer than the UTF-16 units of the
        // converted string, so twice that count covers its characters.
        if (!text.isEmpty()) {
            package.chargeOutput(quint64(text.size()) * 2 + sizeof(DocumentRun));
            runs.append(DocumentRun{QString::fromUtf8(text)});
        }
    }

    QList<DocumentBlock> blocks;
    if (!runs.isEmpty())
        blocks.append(DocumentBlock::paragraph(std::move(runs)));
    for (const pugi::xml_node &blip : elements(paragraph, "blip")) {
        const auto embed = attribute(blip, "embed");
        if (!embed)
            continue;
        const QString part = relationships.value(*embed);
        const OfficePackage::Entry *entry = part.isEmpty() ? nullptr : package.find(part);
        // A picture that is missing, too large or of another file type is left out, and the rest
        // of the paragraph stays.
        if (!entry || entry->size > kMaxImageBytes || !isPictureName(entry->name))
            continue;
        package.check(*entry);
        blocks.append(DocumentBlock::image());
    }
    return blocks;
}

QList<DocumentSection> OfficeDocumentReader::readWord(const QByteArray &bytes) const
{
    OfficePackage package = archive(bytes);
    const auto doc = xml(package, kWordPart);
    // A missing part and a part without a body both end in a null node, and so in the same
    // failure.
    const pugi::xml_node body = doc ? OfficeXml::firstElement(*doc, "body") : pugi::xml_node();
    if (!body)
        throw FormatException(OfficeTexts::wordUnreadable());
    const auto rels = relationships(package, kWordPart);

    QList<DocumentBlock> blocks;
    forChildElements(body, [&](const pugi::xml_node &child) {
        // Too many blocks fail the whole read, unlike surplus table rows, which are just cut off.
        if (blocks.size() >= kMaxBlocks)
            throw FormatException(OfficeTexts::tooManyParagraphs());
        if (OfficeXml::hasLocalName(child, "p"))
            blocks.append(paragraph(package, child, rels));
        else if (OfficeXml::hasLocalName(child, "tbl"))
            blocks.append(wordTable(package, child));
    });
    return {DocumentSection{QStringLiteral("Document"), std::move(blocks)}};
}

} // namespace nestova
