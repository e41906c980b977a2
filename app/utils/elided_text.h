#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace nestova {

// The lines of `text` wrapped at word boundaries (or anywhere, for words wider than a line)
// within `maxWidth` pixels in `font`. When the text needs more than `maxLines` lines, the last
// kept line ends with "…" so that it still fits. Explicit line breaks are kept.
QStringList elidedLines(const QString &text, const QFont &font, qreal maxWidth, int maxLines);

// True when `elidedLines` had to cut the text.
bool needsElision(const QString &text, const QFont &font, qreal maxWidth, int maxLines);

} // namespace nestova
