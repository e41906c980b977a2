/*
 * Checks a row source that hands a keyed list to a timeline view in stages and completes a row
 * only when its data is asked for, and a keyed list of JSON items that merges replies and skips or
 * replaces repeats. The fixture's source shares a counter and a suffix with the tests: the counter
 * shows which reads caused work, and the suffix changes what completing yields. Long lists and
 * long replies finish on later turns of the event loop, so tests wait for isHanding() or
 * isMerging() to become false before they look at the whole.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <utility>

#include "app/widgets/keyed_row_source.h"
#include "app/widgets/timeline_view.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

struct KeyedTestRow {
    ListRowType type = ListRowType::Card;
    QString text;
    int value = 0;
    QString label; // completed

    bool operator==(const KeyedTestRow &other) const
    {
        // The label counts too, so a row completed again with another suffix is no longer equal to
        // its earlier self.
        return type == other.type && text == other.text && value == other.value && label == other.label;
    }
};

// Every row is 40 pixels high, both measured and estimated, so a list's height is its row count
// times 40.
class KeyedTestKind : public RowKind {
public:
    class Row : public TimelineRow {
    public:
        using TimelineRow::TimelineRow;
        // Left empty because the tests read the data from the source and not from the row widgets.
        void bind(const QString &, const QVariant &, RowStateStore &) override {}
    };
    // Goes by the C++ type and not by the row's own type field, so head, end and loading rows are
    // accepted along with the cards.
    bool handles(const QVariant &data) const override { return data.metaType() == QMetaType::fromType<KeyedTestRow>(); }
    int measure(const QVariant &, int) const override { return 40; }
    int estimate(const QVariant &, int) const override { return 40; }
    TimelineRow *create(QWidget *parent) const override { return new Row(parent); }
};

// Puts the cards between a head and an end row, so card r4 sits at index 5 and numbered(10) gives
// 12 rows.
KeyedRows<KeyedTestRow> numbered(int count, int valueOffset = 0)
{
    KeyedRows<KeyedTestRow> rows(count);
    rows.status(QStringLiteral("head"), ListRowType::Head);
    for (int k = 0; k < count; ++k) {
        KeyedTestRow row;
        row.value = k + valueOffset;
        rows.add(QStringLiteral("r%1").arg(k), row);
    }
    rows.status(QStringLiteral("end"), ListRowType::End);
    return rows;
}

class KeyedRowSourceTest : public AppTest {
protected:
    int completions = 0;
    QString suffix = QStringLiteral("a");
    // The suffix is read when a row is completed, not when it is set: value 4 gives "4a" now and
    // "4b" once the suffix has changed.
    KeyedRowSource<KeyedTestRow> source{nullptr, [this](KeyedTestRow &row) {
                                            ++completions;
                                            row.label = QString::number(row.value) + suffix;
                                        }};
    // No type check is made, so the variant must hold a KeyedTestRow. The reference points into
    // the variant's data; with a temporary variant, use it within the same expression.
    static const KeyedTestRow &rowOf(const QVariant &data) { return *static_cast<const KeyedTestRow *>(data.constData()); }
    // The source in a shown 400 px view that measures only what it shows.
    void show(TimelineView &view)
    {
        view.addKind(std::make_shared<KeyedTestKind>());
        // Measured in the background, rows outside the window could be completed as well, and the
        // counter would no longer tell what showing the list costs.
        view.setBackgroundMeasuring(false);
        view.resize(400, 400);
        // The source is a member of the fixture and the view a local of the test, so the view goes
        // first and does not outlive its source.
        view.setSource(&source);
        view.show();
    }
};

TEST_F(KeyedRowSourceTest, ALongListReachesTheViewInStagesAndOnlyShownRowsAreCompleted)
{
    TimelineView view;
    show(view);

    source.setRows(numbered(5000));
    // The first stage at once, the rest on later turns.
    EXPECT_EQ(source.count(), KeyedRowSource<KeyedTestRow>::kStage);
    EXPECT_TRUE(source.isHanding());
    // An id that has not been handed over yet is answered with -1, just as if it were not in the
    // list.
    EXPECT_EQ(source.rowOf(QStringLiteral("r4000")), -1);
    ASSERT_TRUE(waitUntil([&] { return !source.isHanding(); }));
    EXPECT_EQ(source.count(), 5002);
    EXPECT_EQ(source.rowOf(QStringLiteral("r4000")), 4001);
    // bottom() is the last pixel inside a rectangle, so 1 is added to get the height: 5002 rows of
    // 40 pixels make 200080.
    EXPECT_EQ(view.rowRect(QStringLiteral("end")).bottom() + 1 - view.rowRect(QStringLiteral("head")).top(), 5002 * 40);

    // Only the cards of the window (and half a window around it) were completed.
    EXPECT_GT(completions, 0);
    // 400 pixels hold 10 rows, and half a window on either side makes about 20. The limit of 40
    // leaves some room and is still far below the 5000 cards.
    EXPECT_LT(completions, 40);
    EXPECT_EQ(rowOf(source.rowData(5)).label, QStringLiteral("4a"));
    // estimateData() gives the row as it was set, without completing it, so its label is still
    // empty.
    EXPECT_TRUE(rowOf(source.estimateData(3000)).label.isEmpty());
    const int before = completions;
    // The first read completes the row and the second gets the kept result, so the counter rises
    // by one and not by two.
    source.rowData(3000);
    source.rowData(3000);
    EXPECT_EQ(completions, before + 1);
    EXPECT_EQ(rowOf(source.rowData(3000)).label, QStringLiteral("2999a"));
}

TEST_F(KeyedRowSourceTest, NewRowsKeepTheSharedStartAndRecompletingChangesOnlyCompletedRows)
{
    source.setRows(numbered(10));
    ASSERT_EQ(source.count(), 12);
    source.rowData(2); // r1, completed
    source.rowData(4); // r3, completed

    QSignalSpy changed(&source, &TimelineSource::rowChanged);
    QSignalSpy removed(&source, &TimelineSource::rowsRemoved);
    QSignalSpy added(&source, &TimelineSource::newerInserted);
    // r3 changes; r5 onward go and two new rows come in their place.
    KeyedRows<KeyedTestRow> next(7);
    // The new list has no end row. Indexes 0 to 5, the head and r0 to r4, keep their ids; r5 to r9
    // and the old end, six rows from index 6, are removed; x1 and x2 are added, which leaves 12 -
    // 6 + 2 = 8.
    next.status(QStringLiteral("head"), ListRowType::Head);
    for (int k = 0; k < 5; ++k) {
        KeyedTestRow row;
        row.value = k == 3 ? 33 : k;
        next.add(QStringLiteral("r%1").arg(k), row);
    }
    next.add(QStringLiteral("x1"), KeyedTestRow());
    next.add(QStringLiteral("x2"), KeyedTestRow());
    source.setRows(std::move(next));
    ASSERT_EQ(changed.count(), 1);
    // r3 comes after the head, hence index 4.
    EXPECT_EQ(changed.at(0).at(0).toInt(), 4);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).toInt(), 6);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 6);
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(added.at(0).at(0).toInt(), 2);
    EXPECT_EQ(source.count(), 8);
    // After this read r1 and r3 are both completed, at indexes 2 and 4, and these are the rows
    // recomplete() is expected to report.
    EXPECT_EQ(rowOf(source.rowData(4)).label, QStringLiteral("33a"));

    // What completing reads changes: the completed rows whose data changed are measured again,
    // the others wait to be asked.
    changed.clear();
    const int before = completions;
    suffix = QStringLiteral("b");
    source.recomplete();
    QList<int> rows;
    for (const QList<QVariant> &signal : changed)
        rows << signal.at(0).toInt();
    EXPECT_EQ(rows, (QList<int>{2, 4}));
    EXPECT_EQ(completions, before + 2);
    EXPECT_EQ(rowOf(source.rowData(2)).label, QStringLiteral("1b"));
    changed.clear();
    // Reports row 0 although its data is the same as before.
    source.headChanged();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 0);
}

QJsonArray itemsOf(const QList<QPair<QString, int>> &items)
{
    QJsonArray array;
    for (const auto &[id, value] : items)
        array.append(QJsonObject{{"id", id}, {"v", value}});
    return array;
}

// Writes each item as id=value in list order, so one comparison covers the order, the ids and
// which of several repeated values was kept.
QStringList describe(const KeyedItems &items)
{
    QStringList out;
    for (const QJsonObject &item : items.items())
        out << item.value("id").toString() + "=" + QString::number(item.value("v").toInt());
    return out;
}

// A handler of the signals setRows sends may set rows again (a screen asking for its next page
// when the shortened list's end comes near): the rows set last win, and the view and the source
// agree on them, every row's data in place.
TEST_F(KeyedRowSourceTest, RowsSetFromAHandlerWhileRowsAreSetWin)
{
    TimelineView view;
    show(view);
    source.setRows(numbered(6));
    // Completes all 8 rows first, so that a result kept for the old list would show up at a wrong
    // index if it did not follow its row.
    for (int row = 0; row < source.count(); ++row)
        source.rowData(row);

    bool asked = false;
    // Going from 8 rows to 4 sends this signal from inside setRows(), so the call below runs
    // before the outer one has returned.
    QObject::connect(&source, &TimelineSource::rowsRemoved, &view, [&] {
        // The inner setRows() may send the signal again; only the first call gets through, which
        // keeps the handler from calling itself over and over.
        if (std::exchange(asked, true))
            return;
        KeyedRows<KeyedTestRow> more = numbered(2);
        // numbered(2) is head, r0, r1, end, so index 3 is just before the end. Ids and rows are
        // parallel lists and need the insertion at the same index.
        more.ids.insert(3, QStringLiteral("more"));
        more.rows.insert(3, KeyedTestRow{ListRowType::LoadingMore});
        source.setRows(std::move(more));
    });
    source.setRows(numbered(2));
    ASSERT_TRUE(asked);
    EXPECT_EQ(source.ids(), (QStringList{"head", "r0", "r1", "more", "end"}));
    ASSERT_EQ(source.count(), 5);
    ASSERT_EQ(source.rows().size(), 5);
    for (int row = 0; row < source.count(); ++row) {
        EXPECT_EQ(rowOf(source.estimateData(row)).type, source.rows().at(row).type) << row;
        EXPECT_EQ(rowOf(source.rowData(row)).type, source.rows().at(row).type) << row;
    }
    EXPECT_EQ(view.rowRect(QStringLiteral("end")).bottom() + 1 - view.rowRect(QStringLiteral("head")).top(), 5 * 40);
}

TEST(KeyedItemsTest, RepeatsAreSkippedOrReplaceTheListedItemInItsPlace)
{
    struct Case {
        KeyedItems::Repeats repeats;
        QStringList expected;
    };
    const QList<Case> cases{
        {KeyedItems::Repeats::Skip, {"a=1", "b=2", "c=5"}},
        {KeyedItems::Repeats::Replace, {"a=4", "b=3", "c=5"}},
    };
    for (const Case &c : cases) {
        KeyedItems items(QStringLiteral("row:"), c.repeats);
        // Repeats count within one reply, as b here, and across replies, as a below. Skip keeps
        // a=1 and b=2; Replace takes a=4 and b=3 but leaves both in their places.
        items.merge(itemsOf({{"a", 1}, {"b", 2}, {"b", 3}}));
        items.merge(itemsOf({{"a", 4}, {"c", 5}}));
        EXPECT_EQ(describe(items), c.expected);
        EXPECT_EQ(items.keys(), (QStringList{"row:a", "row:b", "row:c"}));
        // Clearing has to forget the known ids as well; otherwise c would count as a repeat and
        // Skip would drop c=6.
        items.clear();
        items.merge(itemsOf({{"c", 6}}));
        EXPECT_EQ(describe(items), QStringList{"c=6"});
    }
}

TEST(KeyedItemsTest, ALongReplyIsMergedInTwoStagesUnlessItIsNoLongerWanted)
{
    QList<QPair<QString, int>> many;
    // 500 items with only 400 ids: p0 to p99 come back with the values 400 to 499.
    for (int k = 0; k < 500; ++k)
        many.append({QStringLiteral("p%1").arg(k % 400), k});
    QObject context;
    for (const bool wanted : {true, false}) {
        KeyedItems items(QStringLiteral("row:"), KeyedItems::Repeats::Skip);
        int done = 0;
        // The first part is merged before the call returns. If the reply is not wanted when the
        // rest is due, the list stays at kFirst items and the done callback is not called.
        items.mergeInStages(itemsOf(many), &context, [&] { return wanted; }, [&] { ++done; });
        EXPECT_EQ(items.size(), KeyedItems::kFirst);
        EXPECT_TRUE(items.isMerging());
        ASSERT_TRUE(waitUntil([&] { return !items.isMerging(); }));
        EXPECT_EQ(items.size(), wanted ? 400 : KeyedItems::kFirst);
        EXPECT_EQ(done, wanted ? 1 : 0);
        // p399 is the last new id and keeps its own value; the 100 repeats after it were skipped.
        if (wanted)
            EXPECT_EQ(items.items().last().value("v").toInt(), 399);
    }
    // A list cleared while the rest of an earlier reply waits does not get it later.
    KeyedItems items(QStringLiteral("row:"), KeyedItems::Repeats::Skip);
    // The reply is wanted throughout, so only clear() can stop the rest of it from arriving.
    items.mergeInStages(itemsOf(many), &context, [] { return true; }, [] {});
    items.clear();
    items.merge(itemsOf({{"z", 1}}));
    EXPECT_FALSE(items.isMerging());
    // Gives the waiting rest time to run, so that a late merge would show up in the check below.
    letRealTimePass(std::chrono::milliseconds(20));
    EXPECT_EQ(describe(items), QStringList{"z=1"});
}

} // namespace
} // namespace nestova::test
