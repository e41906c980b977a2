#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace nestova {

// One piece of paragraph text.
struct DocumentRun {
    QString text;

    bool operator==(const DocumentRun &) const = default;
};

// One paragraph (runs, no rows), one table (no runs, rows) or one image (neither).
struct DocumentBlock {
    QList<DocumentRun> runs;
    std::optional<QList<QStringList>> rows;

    static DocumentBlock paragraph(QList<DocumentRun> runs) { return {std::move(runs), std::nullopt}; }
    static DocumentBlock table(QList<QStringList> rows) { return {{}, std::move(rows)}; }
    static DocumentBlock image() { return {}; }

    bool isTable() const { return rows.has_value(); }
    bool isImage() const { return runs.isEmpty() && !rows.has_value(); }

    // Cells joined with two spaces and rows with a line feed; otherwise the runs' texts.
    QString text() const;

    bool operator==(const DocumentBlock &) const = default;
};

// A titled run of blocks: the whole of a word-processing document, or one slide.
struct DocumentSection {
    QString title;
    QList<DocumentBlock> blocks;

    bool operator==(const DocumentSection &) const = default;
};

// One worksheet as a rectangular table of cell texts.
struct DocumentSheet {
    QString name;
    QList<QStringList> rows;

    bool operator==(const DocumentSheet &) const = default;
};

// The text of one office file: sections for documents and presentations, sheets for workbooks.
struct OfficePreview {
    QList<DocumentSection> sections;
    QList<DocumentSheet> sheets;

    bool operator==(const OfficePreview &) const = default;
};

} // namespace nestova
