#pragma once

#include <QColor>

class QIcon;

namespace nestova::test {

// The WCAG 2 contrast ratio (1 to 21) of `foreground` drawn on `background`, from the relative
// luminance of each; a translucent foreground is laid over the background first.
double contrastRatio(QColor foreground, QColor background);

// The colour a glyph icon is drawn in: that of its most opaque pixel at `size` (invalid when
// the icon draws nothing).
QColor glyphColour(const QIcon &icon, int size);

} // namespace nestova::test
