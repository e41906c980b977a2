#include "app/utils/elided_text.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>

namespace nestova {

namespace {

const QString kEllipsis = QStringLiteral("…");

struct Wrapped {
    QStringList lines;
    int lastStart = 0;  // where the last kept line starts
    int nextStart = -1; // where the text continues after the last kept line; -1 when all fit
};

Wrapped wrap(const QString &text, const QFont &font, qreal maxWidth, int maxLines)
{
    Wrapped result;
    QString laid = text;
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laid, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(maxWidth);
        if (result.lines.size() == maxLines) {
            result.nextStart = line.textStart();
            break;
        }
        result.lastStart = line.textStart();
        QString part = text.mid(line.textStart(), line.textLength());
        while (part.endsWith(QLatin1Char('\n')) || part.endsWith(QChar::LineSeparator))
            part.chop(1);
        result.lines << part;
    }
    layout.endLayout();
    return result;
}

} // namespace

QStringList elidedLines(const QString &text, const QFont &font, qreal maxWidth, int maxLines)
{
    maxLines = std::max(maxLines, 1);
    Wrapped wrapped = wrap(text, font, maxWidth, maxLines);
    if (wrapped.nextStart < 0 || wrapped.lines.isEmpty())
        return wrapped.lines;
    // The last kept line holds as much of the rest of the text as fits before the ellipsis, so
    // that the cut does not depend on where a word happened to wrap.
    const QFontMetricsF metrics(font);
    QString rest = text.mid(wrapped.lastStart);
    rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QString last = metrics.elidedText(rest, Qt::ElideRight, maxWidth);
    if (!last.endsWith(kEllipsis)) {
        // Only the line break was cut: mark it all the same, within the width.
        last = rest.trimmed();
        while (!last.isEmpty() && metrics.horizontalAdvance(last + kEllipsis) > maxWidth)
            last.chop(last.size() >= 2 && last.back().isLowSurrogate() ? 2 : 1);
        last += kEllipsis;
    }
    wrapped.lines.last() = last;
    return wrapped.lines;
}

bool needsElision(const QString &text, const QFont &font, qreal maxWidth, int maxLines)
{
    return wrap(text, font, maxWidth, std::max(maxLines, 1)).nextStart >= 0;
}

} // namespace nestova
