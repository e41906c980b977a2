/*
 * Draws lines of text into a PDF held in memory, and makes a broken document from such a PDF by
 * overwriting what follows its first 16 bytes.
 */
#include "tests/support/pdf_fixtures.h"

#include <QBuffer>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace nestova::test {

QByteArray textPdf(const QList<QStringList> &pages, QSizeF pageSizeMm)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 72 dots per inch a device pixel equals a PDF point, so the font size and the offsets
    // below are in points.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(pageSizeMm, QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    painter.setFont(font);
    for (int p = 0; p < pages.size(); ++p) {
        // The painter already starts on a first page, so an empty list still gives one blank page.
        if (p > 0)
            writer.newPage();
        int y = 60;
        for (const QString &line : pages.at(p)) {
            painter.drawText(QPointF(50, y), line);
            y += 18;
        }
    }
    painter.end();
    return bytes;
}

QByteArray damagedPdf()
{
    QByteArray bytes = textPdf({{QStringLiteral("damaged")}});
    // Keep the header, wipe the body and the cross-reference table.
    for (qsizetype i = 16; i < bytes.size(); ++i)
        bytes[i] = char(0x5A);
    return bytes;
}

} // namespace nestova::test
