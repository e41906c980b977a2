/*
 * Flattens one document block into plain text.
 */
#include "app/services/media/office_preview.h"

namespace nestova {

QString DocumentBlock::text() const
{
    // An image block has neither rows nor runs, so it falls through to an empty string.
    if (rows) {
        QStringList lines;
        lines.reserve(rows->size());
        for (const QStringList &row : *rows)
            lines.append(row.join(QStringLiteral("  ")));
        return lines.join(QLatin1Char('\n'));
    }
    QString out;
    for (const DocumentRun &run : runs)
        out += run.text;
    return out;
}

} // namespace nestova
