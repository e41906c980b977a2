/*
 * Finds where a query occurs in a text, ignoring case, and gives the places as ranges of the
 * original text, as text-layout formats or as highlights in a label. The text is folded to lower
 * case letter by letter, with a map back to the original positions; the search runs on the folded
 * form and the map turns each hit into a cut.
 */
#include "app/screens/chat/dm_search_text.h"

#include <QVector>

namespace nestova {

namespace {

// The lower-case form of `text` and, for each of its units, the given text's range
// [start, end) of the letter it came from.
struct Folded {
    QString text;
    QVector<int> from;
    QVector<int> to;
};

Folded foldCase(const QString &text)
{
    Folded folded;
    folded.text.reserve(text.size());
    folded.from.reserve(text.size());
    folded.to.reserve(text.size());
    for (int i = 0; i < text.size();) {
        const int width = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QString lower = text.mid(i, width).toLower();
        folded.text += lower;
        for (int k = 0; k < lower.size(); ++k) {
            folded.from.append(i);
            folded.to.append(i + width);
        }
        i += width;
    }
    return folded;
}

} // namespace

QList<SearchCut> dmSearchCuts(const QString &text, const QString &query)
{
    QList<SearchCut> cuts;
    const QString needle = query.trimmed().toLower();
    if (needle.isEmpty() || text.isEmpty())
        return cuts;
    const Folded folded = foldCase(text);
    int end = 0; // in the given text: where the last cut ended
    for (qsizetype at = folded.text.indexOf(needle); at >= 0;
         at = folded.text.indexOf(needle, at + needle.size())) {
        const int start = std::max(folded.from.at(at), end);
        const int stop = folded.to.at(at + needle.size() - 1);
        if (stop <= start)
            continue;
        cuts.append(SearchCut{start, stop - start});
        end = stop;
    }
    return cuts;
}

QTextCharFormat dmSearchHighlightFormat()
{
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    format.setForeground(QColor::fromRgba(0xFF17295C));
    format.setBackground(QColor::fromRgba(0xFFFFE082));
    return format;
}

QList<QTextLayout::FormatRange> dmSearchFormats(const QString &text, const QString &query)
{
    QList<QTextLayout::FormatRange> formats;
    const QTextCharFormat highlight = dmSearchHighlightFormat();
    for (const SearchCut &cut : dmSearchCuts(text, query))
        formats.append(QTextLayout::FormatRange{cut.start, cut.length, highlight});
    return formats;
}

DmSearchText::DmSearchText(const QString &text, const QString &query, QWidget *parent)
    : GroupLinkText(text, query, {}, parent)
{
    setWordWrap(false);
    // The base constructor has already built the label, so a text without links is built again
    // once bold highlights are on.
    if (!hasLinks(text)) {
        setBoldHighlights(true);
        build();
    }
}

} // namespace nestova
