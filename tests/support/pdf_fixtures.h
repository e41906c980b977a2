#pragma once

#include <QByteArray>
#include <QList>
#include <QSizeF>
#include <QStringList>

namespace nestova::test {

// A PDF written by Qt's PDF writer: one page per entry, each line of text drawn in 12 pt
// Helvetica-like text from the top-left margin, so that the PDF library reads the text back.
// Pages are A4 unless `pageSizeMm` says otherwise.
QByteArray textPdf(const QList<QStringList> &pages, QSizeF pageSizeMm = QSizeF(210, 297));

// A PDF whose first bytes look right but whose body is damaged.
QByteArray damagedPdf();

} // namespace nestova::test
