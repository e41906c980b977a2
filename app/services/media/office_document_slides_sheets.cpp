// The presentation and workbook readers of OfficeDocumentReader.
#include <cstring>
#include <limits>

#include "app/services/media/office_document.h"
#include "app/services/media/office_texts.h"
#include "app/services/media/office_xml.h"
#include "app/utils/failures.h"

namespace nestova {

namespace {

const QString kPresentationPart = QStringLiteral("ppt/presentation.xml");

// The value of the last attribute with the local name, or none.
std::optional<QString> lastAttribute(const pugi::xml_node &element, const char *localName)
{
    std::optional<QString> value;
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
        if (std::strcmp(OfficeXml::localName(a.name()), localName) == 0)
            value = QString::fromUtf8(a.value());
    }
    return value;
}

// The relationship id of a slide entry: its first (prefixed) "id" attribute.
std::optional<QString> slideRelationshipId(const pugi::xml_node &slideId, bool prefixedOnly)
{
    for (pugi::xml_attribute a = slideId.first_attribute(); a; a = a.next_attribute()) {
        const char *name = a.name();
        const char *local = OfficeXml::localName(name);
        // This compares pointers, not text: localName points past the prefix inside the same
        // string, so it differs from name only when there is a prefix.
        if (std::strcmp(local, "id") == 0 && (!prefixedOnly || local != name))
            return QString::fromUtf8(a.value());
    }
    return std::nullopt;
}

// A cell reference such as "C12" → (row, column), both from 1; none when the reference is not
// upper-case letters then digits, or lies outside the kept 500 × 50 range.
std::optional<std::pair<int, int>> cellPosition(const QString &reference)
{
    qsizetype i = 0;
    qint64 column = 0;
    while (i < reference.size() && reference[i] >= QLatin1Char('A') && reference[i] <= QLatin1Char('Z')) {
        // Letters count in base 26 with A as 1, so "AX" is 1 * 26 + 24 = 50, the last column kept,
        // and "AY" is 51. Once the value has passed the limit it stops growing, which keeps a long
        // run of letters from overflowing while the loop still moves on to the digits.
        if (column <= OfficeDocumentReader::kMaxSheetColumns)
            column = column * 26 + (reference[i].unicode() - 'A' + 1);
        ++i;
    }
    if (i == 0 || i == reference.size())
        return std::nullopt;
    qint64 row = 0;
    bool tooLong = false;
    for (qsizetype j = i; j < reference.size(); ++j) {
        const char16_t c = reference[j].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // The test runs before the multiplication, so row never overflows. The flag stays set once
        // raised, since a later, smaller digit could pass the test again.
        if (row > (std::numeric_limits<qint64>::max() - digit) / 10)
            tooLong = true;
        else if (!tooLong)
            row = row * 10 + digit;
    }
    // Digits too long for a 64-bit integer read as row 1.
    if (tooLong)
        row = 1;
    if (row < 1 || row > OfficeDocumentReader::kMaxSheetRows || column < 1
        || column > OfficeDocumentReader::kMaxSheetColumns)
        return std::nullopt;
    return std::make_pair(int(row), int(column));
}

std::unique_ptr<pugi::xml_document> wholePart(OfficePackage &package, const QString &name)
{
    const OfficePackage::Entry *entry = package.find(name);
    return entry ? OfficeXml::parse(package.read(*entry)) : nullptr;
}

// Workbook targets are relative to the xl folder, so "worksheets/sheet1.xml" becomes
// "xl/worksheets/sheet1.xml", while "/xl/worksheets/sheet1.xml" only loses its slash, as package
// names have none in front.
QString sheetPartName(const QString &target)
{
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    if (!target.startsWith(QLatin1String("xl/")))
        return QStringLiteral("xl/") + target;
    return target;
}

// Works in two passes: cells are gathered by their own reference, whatever their order in the
// file, and then laid out as a full rectangle from A1 to the furthest row and column seen. Gaps
// become empty strings, so all rows have the same length.
QList<QStringList> sheetTable(OfficePackage &package, const pugi::xml_document &sheet, const QStringList &sharedStrings)
{
    QHash<int, QString> cells;
    int lastRow = 0;
    int lastColumn = 0;
    for (const pugi::xml_node &cell : OfficeDocumentReader::elements(sheet, "c")) {
        const auto position = cellPosition(lastAttribute(cell, "r").value_or(QString()));
        if (!position)
            continue;
        const QString type = lastAttribute(cell, "t").value_or(QString());
        QString text;
        if (type == QLatin1String("inlineStr")) {
            text = OfficeXml::textOf(cell, "t");
        } else {
            const pugi::xml_node value = OfficeXml::firstElement(cell, "v");
            text = value ? OfficeXml::text(value) : QString();
            if (type == QLatin1String("s")) {
                bool ok = false;
                const qint64 index = text.trimmed().toLongLong(&ok);
                // An index that is not a number or lies outside the list leaves the raw value as
                // the cell's text.
                if (ok && index >= 0 && index < sharedStrings.size())
                    text = sharedStrings[qsizetype(index)];
            } else if (type == QLatin1String("b")) {
                text = text == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            }
        }
        const auto [row, column] = *position;
        package.chargeOutput(quint64(text.size()) * 2);
        // Columns end at 50, below the factor 64, so no two positions share a key: C2 is 2 * 64 +
        // 3 = 131. A repeated reference replaces the earlier text.
        cells.insert(row * 64 + column, text);
        lastRow = std::max(lastRow, row);
        lastColumn = std::max(lastColumn, column);
    }
    // A sheet without usable cells still gives a table of one empty cell.
    lastRow = std::max(lastRow, 1);
    // One far cell is enough to make a large table: a lone AX500 yields 500 * 50 = 25,000 strings.
    // The rectangle is therefore charged on its own, before it is built.
    lastColumn = std::max(lastColumn, 1);
    package.chargeOutput(quint64(lastRow) * quint64(lastColumn) * sizeof(QString));
    QList<QStringList> rows;
    rows.reserve(lastRow);
    for (int row = 1; row <= lastRow; ++row) {
        QStringList texts;
        texts.reserve(lastColumn);
        for (int column = 1; column <= lastColumn; ++column)
            texts.append(cells.value(row * 64 + column));
        rows.append(std::move(texts));
    }
    return rows;
}

} // namespace

// Slides follow the order of the entries in the presentation part, not the names of their files.
QList<DocumentSection> OfficeDocumentReader::readSlides(const QByteArray &bytes) const
{
    OfficePackage package = archive(bytes);
    const auto presentation = xml(package, kPresentationPart);
    if (!presentation)
        throw FormatException(OfficeTexts::presentationUnreadable());
    const auto rels = relationships(package, kPresentationPart);

    const QList<pugi::xml_node> slideIds = elements(*presentation, "sldId");
    QStringList slideParts;
    // A slide entry normally carries both a plain id, its own number, and a prefixed r:id, which
    // names the relationship. The plain one is tried only when the prefixed pass found no slide at
    // all, so the two readings never mix in one list.
    for (bool prefixedOnly : {true, false}) {
        for (const pugi::xml_node &slideId : slideIds) {
            const auto id = slideRelationshipId(slideId, prefixedOnly);
            if (id && rels.contains(*id))
                slideParts.append(rels.value(*id));
        }
        if (!slideParts.isEmpty())
            break;
    }
    // A presentation over the limit is refused with the same message as an empty one, not
    // shortened.
    if (slideParts.isEmpty() || slideParts.size() > kMaxSlides)
        throw FormatException(OfficeTexts::noSlides());

    QList<DocumentSection> sections;
    for (const QString &part : slideParts) {
        const auto slide = xml(package, part);
        if (!slide)
            continue;
        const auto slideRels = relationships(package, part);
        QList<DocumentBlock> blocks;
        const pugi::xml_node tree = OfficeXml::firstElement(*slide, "spTree");
        // Only direct children of the shape tree are looked at. Without a tree the node is null
        // and the loop does not run, so the slide stays as a section with no blocks.
        for (pugi::xml_node child = tree.first_child(); child; child = child.next_sibling()) {
            if (OfficeXml::hasLocalName(child, "sp")) {
                for (const pugi::xml_node &p : elements(child, "p"))
                    blocks.append(paragraph(package, p, slideRels));
            } else if (OfficeXml::hasLocalName(child, "pic")) {
                const pugi::xml_node blip = OfficeXml::firstElement(child, "blip");
                const auto embed = blip ? attribute(blip, "embed") : std::nullopt;
                const QString target = embed ? slideRels.value(*embed) : QString();
                const OfficePackage::Entry *entry = target.isEmpty() ? nullptr : package.find(target);
                if (!entry || entry->size > kMaxImageBytes)
                    continue;
                package.check(*entry);
                blocks.append(DocumentBlock::image());
            }
        }
        // The number counts the sections kept, so if the second of three parts is missing, the
        // third is titled "Slide 2".
        sections.append(DocumentSection{QStringLiteral("Slide %1").arg(sections.size() + 1), std::move(blocks)});
    }
    return sections;
}

QList<DocumentSheet> OfficeDocumentReader::readSpreadsheet(const QByteArray &bytes) const
{
    OfficePackage package = archive(bytes);

    // Must be filled before any sheet is read, because cells refer to these strings by position.
    // Each si adds an entry even when its text is empty, or later indexes would shift. Without the
    // part the list stays empty and such cells show their raw index.
    QStringList sharedStrings;
    if (const auto strings = wholePart(package, QStringLiteral("xl/sharedStrings.xml"))) {
        for (const pugi::xml_node &si : elements(*strings, "si")) {
            QString text = OfficeXml::textOf(si, "t");
            package.chargeOutput(quint64(text.size()) * 2 + sizeof(QString));
            sharedStrings.append(std::move(text));
        }
    }

    // Targets are stored as written; sheetPartName turns them into part names when a sheet is
    // opened.
    QHash<QString, QString> sheetTargets;
    if (const auto rels = wholePart(package, QStringLiteral("xl/_rels/workbook.xml.rels"))) {
        for (const pugi::xml_node &rel : elements(*rels, "Relationship")) {
            const auto id = lastAttribute(rel, "Id");
            const auto target = lastAttribute(rel, "Target");
            if (id && target)
                sheetTargets.insert(*id, *target);
        }
    }

    const auto workbook = wholePart(package, QStringLiteral("xl/workbook.xml"));
    if (!workbook)
        throw FormatException(OfficeTexts::workbookMissing());

    QList<DocumentSheet> sheets;
    for (const pugi::xml_node &sheetElement : elements(*workbook, "sheet")) {
        const QString name = lastAttribute(sheetElement, "name").value_or(QStringLiteral("Sheet %1").arg(sheets.size() + 1));
        const auto id = lastAttribute(sheetElement, "id");
        // A sheet that cannot be traced to a part is skipped, and the read fails only if none is
        // left.
        if (!id || !sheetTargets.contains(*id))
            continue;
        const auto sheet = wholePart(package, sheetPartName(sheetTargets.value(*id)));
        if (!sheet)
            continue;
        sheets.append(DocumentSheet{name, sheetTable(package, *sheet, sharedStrings)});
    }
    if (sheets.isEmpty())
        throw FormatException(OfficeTexts::noWorksheets());
    return sheets;
}

} // namespace nestova
