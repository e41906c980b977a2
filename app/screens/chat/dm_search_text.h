#pragma once

#include <QLabel>
#include <QList>
#include <QTextCharFormat>
#include <QString>
#include <QTextLayout>

#include "app/screens/chat/group_link_text.h"

namespace nestova {

// One highlighted piece of a text: `length` UTF-16 units from `start` of the given text.
struct SearchCut {
    int start = 0;
    int length = 0;
    friend bool operator==(const SearchCut &a, const SearchCut &b)
    {
        return a.start == b.start && a.length == b.length;
    }
};

// Where the query occurs in `text`, without regard to case, left to right and never
// overlapping. The query (trimmed) and the text are compared in lower case; the positions found
// there are carried back to the given text, whose lower-case form may be longer or shorter
// (some letters fold to two), so every cut starts and ends on whole letters of `text`.
QList<SearchCut> dmSearchCuts(const QString &text, const QString &query);

// The highlight of an occurrence: bold, dark blue on amber.
QTextCharFormat dmSearchHighlightFormat();
// The cuts as formats of a text layout.
QList<QTextLayout::FormatRange> dmSearchFormats(const QString &text, const QString &query);

// A message text (or a file name) with the in-chat search query's occurrences highlighted in
// bold; a text that carries a link of the site is drawn as GroupLinkText draws it.
class DmSearchText : public GroupLinkText {
    Q_OBJECT
public:
    DmSearchText(const QString &text, const QString &query, QWidget *parent = nullptr);
    const QString &query() const { return searchQuery(); }
    const QString &plainText() const { return caption(); }
};

} // namespace nestova
