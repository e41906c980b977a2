#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <pugixml.hpp>

#include "app/services/media/office_package.h"
#include "app/services/media/office_preview.h"

namespace nestova {

// Turns word-processing documents, presentations and workbooks (Office Open XML) into plain text
// blocks and tables for the document preview. Stateless; every read opens its own package.
// Element and attribute names are matched by local name, whatever their prefix.
class OfficeDocumentReader {
public:
    static constexpr quint64 kMaxXmlPartBytes = 8'388'608;
    static constexpr quint64 kMaxImageBytes = 6'291'456;
    static constexpr qsizetype kMaxBlocks = 3000;
    static constexpr qsizetype kMaxTableRows = 500;
    static constexpr qsizetype kMaxTableCells = 50;
    static constexpr qsizetype kMaxSlides = 150;
    static constexpr qsizetype kMaxSheetRows = 500;
    static constexpr qsizetype kMaxSheetColumns = 50;

    // "docx", "pptx" or "xlsx" (exactly, lower case); any other kind gives an empty preview.
    static OfficePreview preview(const QString &kind, const QByteArray &bytes);

    QList<DocumentSection> readWord(const QByteArray &bytes) const;
    QList<DocumentSection> readSlides(const QByteArray &bytes) const;
    QList<DocumentSheet> readSpreadsheet(const QByteArray &bytes) const;

    OfficePackage archive(const QByteArray &bytes) const;
    // The part parsed as XML, or null when the package has no such part.
    std::unique_ptr<pugi::xml_document> xml(OfficePackage &package, const QString &partName) const;
    static QList<pugi::xml_node> elements(const pugi::xml_node &node, const char *localName);
    static std::optional<QString> attribute(const pugi::xml_node &element, const char *localName);
    // Relationship id → resolved part name; external targets are left out.
    QHash<QString, QString> relationships(OfficePackage &package, const QString &partName) const;
    static QString resolve(const QString &partName, const QString &target);
    QList<DocumentBlock> paragraph(OfficePackage &package, const pugi::xml_node &paragraph,
                                   const QHash<QString, QString> &relationships) const;
};

// Reads an office file on a worker thread. The readers' failures arrive unchanged.
QCoro::Task<OfficePreview> readOfficePreview(QString kind, QByteArray bytes);

} // namespace nestova
