#include <QCoreApplication>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "app/screens/accommodation/applications_screen_rows.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

QList<QJsonObject> applicationsNamed(const QString &prefix, int count)
{
    QList<QJsonObject> list;
    for (int i = 0; i < count; ++i)
        list.append(QJsonObject{{"id", prefix + QString::number(i)}, {"status", "pending"}});
    return list;
}

QStringList idsOf(const ApplicationRowSource &source)
{
    QStringList ids;
    for (int row = 0; row < source.count(); ++row)
        ids << source.idAt(row);
    return ids;
}

// What a list following the source's signals holds.
struct Follower {
    QStringList ids;
    explicit Follower(ApplicationRowSource &source)
    {
        QObject::connect(&source, &TimelineSource::reset, &source, [this, &source] { ids = idsOf(source); });
        QObject::connect(&source, &TimelineSource::newerInserted, &source, [this, &source](int count) {
            for (int row = source.count() - count; row < source.count(); ++row)
                ids << source.idAt(row);
        });
    }
};

// A long first list shows its first rows at once and the rest in slices after them, in order, with
// the keys the whole list would get (a repeated id keyed by its place); a list given meanwhile
// replaces it, and no slice of the old one follows.
TEST(ApplicationRowsTest, ALongFirstListIsHandedOverInSlicesAndALaterListStopsThem)
{
    const int total = ApplicationRowSource::kSliceRows + 2 * ApplicationRowSource::kFirstRows;
    QList<QJsonObject> longList = applicationsNamed("a", total);
    longList[total - 1] = QJsonObject{{"id", "a5"}, {"status", "pending"}}; // a repeated id
    QStringList expected;
    for (int i = 0; i < total - 1; ++i)
        expected << QStringLiteral("a%1").arg(i);
    expected << QStringLiteral("#%1").arg(total - 1);

    ApplicationRowSource source;
    Follower follower(source);
    source.setRows(longList, true);
    EXPECT_EQ(source.count(), ApplicationRowSource::kFirstRows);
    EXPECT_EQ(follower.ids, expected.mid(0, ApplicationRowSource::kFirstRows));
    ASSERT_TRUE(waitUntil([&] { return source.count() == total; }));
    EXPECT_EQ(idsOf(source), expected);
    EXPECT_EQ(follower.ids, expected);
    EXPECT_EQ(source.rowOf("#" + QString::number(total - 1)), total - 1);
    EXPECT_EQ(source.rowOf("a5"), 5);

    // Again from the start, and a shorter list given while the slices are under way.
    ApplicationRowSource again;
    Follower second(again);
    again.setRows(longList, true);
    const QList<QJsonObject> shorter = applicationsNamed("b", 10);
    again.setRows(shorter, true);
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(again.count(), 10);
    EXPECT_EQ(second.ids, idsOf(again));
    EXPECT_EQ(again.idAt(0), QStringLiteral("b0"));
}

} // namespace
} // namespace nestova::test
