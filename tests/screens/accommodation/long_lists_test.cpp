#include <QCoreApplication>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "app/screens/accommodation/applications_screen_rows.h"
#include "app/screens/accommodation/notifications_screen_rows.h"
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

QStringList idsOf(const TimelineSource &source)
{
    QStringList ids;
    for (int row = 0; row < source.count(); ++row)
        ids << source.idAt(row);
    return ids;
}

// What a list following the source's signals holds.
struct Follower {
    QStringList ids;
    explicit Follower(TimelineSource &source)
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
template<class Source, class SetRows>
void checkSlicedHandOver(SetRows setRows)
{
    const int total = Source::kSliceRows + 2 * Source::kFirstRows;
    QList<QJsonObject> longList = applicationsNamed("a", total);
    longList[total - 1] = QJsonObject{{"id", "a5"}, {"status", "pending"}}; // a repeated id
    QStringList expected;
    for (int i = 0; i < total - 1; ++i)
        expected << QStringLiteral("a%1").arg(i);
    expected << QStringLiteral("#%1").arg(total - 1);

    Source source;
    Follower follower(source);
    setRows(source, longList);
    EXPECT_EQ(source.count(), Source::kFirstRows);
    EXPECT_EQ(follower.ids, expected.mid(0, Source::kFirstRows));
    ASSERT_TRUE(waitUntil([&] { return source.count() == total; }));
    EXPECT_EQ(idsOf(source), expected);
    EXPECT_EQ(follower.ids, expected);
    EXPECT_EQ(source.rowOf("#" + QString::number(total - 1)), total - 1);
    EXPECT_EQ(source.rowOf("a5"), 5);

    // Again from the start, and a shorter list given while the slices are under way.
    Source again;
    Follower second(again);
    setRows(again, longList);
    setRows(again, applicationsNamed("b", 10));
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(again.count(), 10);
    EXPECT_EQ(second.ids, idsOf(again));
    EXPECT_EQ(again.idAt(0), QStringLiteral("b0"));
}

TEST(ApplicationRowsTest, ALongFirstListIsHandedOverInSlicesAndALaterListStopsThem)
{
    checkSlicedHandOver<ApplicationRowSource>([](ApplicationRowSource &source, QList<QJsonObject> items) {
        source.setRows(std::move(items), true);
    });
}

TEST(NotificationRowsTest, ALongFirstListIsHandedOverInSlicesAndALaterListStopsThem)
{
    checkSlicedHandOver<NotificationRowSource>(
        [](NotificationRowSource &source, QList<QJsonObject> items) { source.setRows(std::move(items)); });
}

} // namespace
} // namespace nestova::test
