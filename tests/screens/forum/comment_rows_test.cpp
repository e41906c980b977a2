#include <QJsonObject>
#include <QStringList>
#include <gtest/gtest.h>

#include "app/screens/forum/comment_cards.h"

namespace nestova::test {
namespace {

// Rows from a spec like "c1 r1 r2 c2": "c" a comment, "r" a reply, "m" a "Load more replies" row;
// a trailing "*" marks a row whose text changed.
std::vector<CommentRowData> rowsOf(const QString &spec)
{
    std::vector<CommentRowData> rows;
    int position = 0;
    for (QString token : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const bool changed = token.endsWith(QLatin1Char('*'));
        if (changed)
            token.chop(1);
        CommentRowData row;
        row.kind = token.startsWith(QLatin1Char('c'))   ? CommentRowData::Kind::Comment
                   : token.startsWith(QLatin1Char('r')) ? CommentRowData::Kind::Reply
                                                        : CommentRowData::Kind::MoreReplies;
        row.id = token;
        row.position = row.kind == CommentRowData::Kind::Comment ? position++ : 0;
        row.text = QStringLiteral("text of ") + token + (changed ? QStringLiteral(" (edited)") : QString());
        row.record = QJsonObject{{QStringLiteral("id"), token}};
        rows.push_back(row);
    }
    return rows;
}

// What a list following the source's signals holds: the ids in order, and which rows it was told
// changed since the last look.
struct Follower {
    QStringList ids;
    QStringList changed;
    int resets = 0;

    explicit Follower(CommentRowSource &source)
    {
        const auto read = [&source](int first, int count) {
            QStringList out;
            for (int row = first; row < first + count; ++row)
                out << source.idAt(row);
            return out;
        };
        QObject::connect(&source, &TimelineSource::reset, &source, [this, &source, read] {
            ids = read(0, source.count());
            ++resets;
        });
        QObject::connect(&source, &TimelineSource::rowsRemoved, &source, [this](int first, int count) { ids.remove(first, count); });
        QObject::connect(&source, &TimelineSource::rowsInserted, &source, [this, read](int first, int count) {
            const QStringList inserted = read(first, count);
            for (int k = 0; k < count; ++k)
                ids.insert(first + k, inserted[k]);
        });
        QObject::connect(&source, &TimelineSource::rowChanged, &source, [this, &source](int row) { changed << source.idAt(row); });
    }
};

// Whatever the change, the rows end as given, a list that follows the signals holds the same ids,
// every row is found by its id, and the rows told as changed in place are those whose data changed.
TEST(CommentRowsTest, EveryChangeLeavesTheRowsAndTheirFollowerAsGiven)
{
    struct Case {
        const char *name;
        const char *before;
        const char *after;
        QStringList changed; // told as changed in place
        int resets;          // lists started again
    };
    const QList<Case> cases{
        {"same rows", "c1 c2 c3", "c1 c2 c3", {}, 0},
        {"one row changed", "c1 c2 c3", "c1 c2* c3", {"comment_c2"}, 0},
        {"a thread unfolded", "c1 c2 c3", "c1 r1 r2 m1 c2 c3", {}, 0},
        {"a thread folded", "c1 r1 r2 m1 c2 c3", "c1 c2 c3", {}, 0},
        {"a page appended", "c1 c2", "c1 c2 c3 c4", {}, 0},
        {"rows before the first (the others move down)", "c3 c4", "c1 c2 c3 c4", {"comment_c3", "comment_c4"}, 0},
        {"the first replaced by others", "c1 c2 c3 c4", "c9 c8 c3 c4", {}, 0},
        {"the first replaced, one kept and changed", "c1 c2 c3 c4", "c9 c2* c3 c4", {"comment_c2"}, 0},
        {"the first reordered", "c1 c2 c3 c4", "c2 c1 c3 c4", {}, 1},
        {"everything removed", "c1 r1 c2", "", {}, 0},
        {"everything replaced", "c1 c2", "c3 c4", {}, 0},
        {"a comment deleted in the middle (the next moves up)", "c1 c2 r1 c3", "c1 c3", {"comment_c3"}, 0},
        {"an id shown twice", "c1 c2 c3", "c2 c1 c2 c3", {"comment_c1", "comment_c2", "comment_c3"}, 0},
    };
    for (const Case &c : cases) {
        CommentRowSource source;
        source.setRows(rowsOf(QString::fromLatin1(c.before)), nullptr);
        Follower follower(source);
        follower.ids = source.ids();
        // Looked up once before the change, so that the change keeps the index up to date.
        source.rowOf(QStringLiteral("comment_c1"));
        const std::vector<CommentRowData> after = rowsOf(QString::fromLatin1(c.after));
        source.setRows(after, nullptr);

        QStringList expected;
        for (const CommentRowData &row : after)
            expected << CommentRowData::rowId(row.kind, row.id);
        EXPECT_EQ(source.ids(), expected) << c.name;
        EXPECT_EQ(follower.ids, expected) << c.name;
        EXPECT_EQ(follower.resets, c.resets) << c.name;
        EXPECT_EQ(follower.changed, c.changed) << c.name;
        for (int row = 0; row < int(after.size()); ++row) {
            const CommentRowData *found = source.find(expected[row]);
            ASSERT_NE(found, nullptr) << c.name << " " << expected[row].toStdString();
            if (expected.count(expected[row]) == 1) {
                EXPECT_EQ(source.rowOf(expected[row]), row) << c.name;
                EXPECT_EQ(found->text, after[size_t(row)].text) << c.name;
            }
        }
    }
}

// A block of rows replaced in place (the second look of the first comments) leaves the rows
// after it alone and tells only what changed.
TEST(CommentRowsTest, ABlockReplacedKeepsTheRowsAfterIt)
{
    CommentRowSource source;
    source.setRows(rowsOf(QStringLiteral("c1 r1 c2 c3 c4")), nullptr);
    Follower follower(source);
    follower.ids = source.ids();
    const std::vector<CommentRowData> head = rowsOf(QStringLiteral("c1* r1 c2"));
    source.replaceRows(0, source.rowOfComment(2), head, nullptr);
    EXPECT_EQ(source.ids(), QStringList({"comment_c1", "reply_r1", "comment_c2", "comment_c3", "comment_c4"}));
    EXPECT_EQ(follower.ids, source.ids());
    EXPECT_EQ(follower.changed, QStringList({"comment_c1"}));
    EXPECT_EQ(source.find("comment_c1")->text, QStringLiteral("text of c1 (edited)"));

    source.replaceRows(0, source.rowOfComment(2), rowsOf(QStringLiteral("c7 c8")), nullptr);
    EXPECT_EQ(source.ids(), QStringList({"comment_c7", "comment_c8", "comment_c3", "comment_c4"}));
    EXPECT_EQ(follower.ids, source.ids());
    EXPECT_EQ(source.rowOf("comment_c3"), 2);
}

} // namespace
} // namespace nestova::test
