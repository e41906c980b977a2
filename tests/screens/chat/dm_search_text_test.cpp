/*
 * Checks that matches found without regard to case are reported as positions in the text as given,
 * even where lower-casing changes its length. A table feeds dmSearchCuts with text, query and
 * expected start and length pairs, counted in UTF-16 units. The labels at the end of the same test
 * show what such cuts become as markup.
 */
#include <gtest/gtest.h>

#include "app/screens/chat/dm_search_text.h"

namespace nestova::test {
namespace {

TEST(DmSearchCuts, MapOccurrencesBackOntoTheGivenText)
{
    struct Case {
        const char *name;
        QString text;
        QString query;
        QList<SearchCut> cuts;
    };
    const QList<Case> cases{
        {"every case of the query keeps its own letters", "The the THE", "the", {{0, 3}, {4, 3}, {8, 3}}},
        {"occurrences never overlap", "aaa", "aa", {{0, 2}}},
        {"the query is trimmed", "a flat", "  flat ", {{2, 4}}},
        {"a blank query highlights nothing", "a flat", "   ", {}},
        {"no occurrence", "a flat", "room", {}},
        // İ lower-cases to two units (i and a combining dot): the cuts stay on the given letters.
        {"a letter that grows when lower-cased, before the match", QString::fromUtf8("İstanbul flat"), "flat", {{9, 4}}},
        {"a match that starts inside a grown letter covers the letter", QString::fromUtf8("xİy"),
         QString::fromUtf8("\u0307y"), {{1, 2}}},
        {"the query itself holds the grown letter", QString::fromUtf8("go İstanbul"), QString::fromUtf8("İst"),
         {{3, 3}}},
        {"letters outside the basic plane stay whole", QString::fromUtf8("𐐀𐐀 ab"), QString::fromUtf8("𐐨"),
         {{0, 2}, {2, 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<SearchCut> cuts = dmSearchCuts(c.text, c.query);
        // The loop indexes the expected cuts by the number found, so the sizes have to agree
        // before it starts.
        ASSERT_EQ(cuts.size(), c.cuts.size());
        for (int i = 0; i < cuts.size(); ++i) {
            EXPECT_EQ(cuts.at(i).start, c.cuts.at(i).start) << i;
            EXPECT_EQ(cuts.at(i).length, c.cuts.at(i).length) << i;
            // In "İstanbul flat" the match stands at 9, but at 10 once lower-cased; an end taken
            // from the longer form could pass the end of the given text.
            EXPECT_LE(cuts.at(i).start + cuts.at(i).length, c.text.size());
        }
    }
    // The highlighted label keeps the given letters and escapes markup.
    DmSearchText label("<b>The</b> THE", "the");
    EXPECT_EQ(label.textFormat(), Qt::RichText);
    EXPECT_TRUE(label.text().contains("&lt;b&gt;")) << label.text().toStdString();
    EXPECT_TRUE(label.text().contains(">The</span>") && label.text().contains(">THE</span>"));
    // Without a query the label stays plain text, so the tags show literally and need no escaping.
    DmSearchText plain("<b>x</b>", "");
    EXPECT_EQ(plain.textFormat(), Qt::PlainText);
    EXPECT_EQ(plain.text(), "<b>x</b>");
}

} // namespace
} // namespace nestova::test
