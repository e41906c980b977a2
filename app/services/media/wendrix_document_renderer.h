#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QString>
#include <pugixml.hpp>

#include "app/services/media/office_package.h"

namespace nestova {

// Renders a word-processing document (headers, body, footers) into one HTML fragment with
// headings, lists, character formatting, links, images as data URLs and merged table cells.
// Names are matched by their usual qualified names ("w:p", "a:blip"). Stateless.
class WendrixDocumentRenderer {
public:
    using Table = QHash<QString, QString>;

    struct Image {
        QByteArray bytes;
        QString mimeType;
    };

    // The whole render; every failure becomes one FormatException with the renderer's message.
    QString extractDocxHtml(const QByteArray &bytes) const;

    QString extractHeaders(OfficePackage &package) const;
    QString extractFooters(OfficePackage &package) const;
    QString processParagraph(const pugi::xml_node &paragraph, const Table &relationships, const Table &media,
                             const Table &listKinds) const;
    QString processRun(const pugi::xml_node &run) const;
    QString processTable(const pugi::xml_node &table, const Table &relationships, const Table &media) const;
    QString processDrawing(const pugi::xml_node &drawing, const Table &relationships, const Table &media) const;
    Image optimizeDocxImage(const QByteArray &bytes, const QString &extension) const;

private:
    QString render(const QByteArray &bytes) const;
    // Every drawing copies its image's data URL into the HTML; a small document can name one
    // large image thousands of times, so the copies share the package's output limit.
    void chargeOutput(qsizetype characters) const;

    mutable quint64 m_outputBytes = 0;
    QString extractParts(OfficePackage &package, const QString &prefix, const char *logLabel) const;
};

// Renders on a worker thread; fails with the renderer's one message.
QCoro::Task<QString> renderWendrixWord(QByteArray bytes);

} // namespace nestova
