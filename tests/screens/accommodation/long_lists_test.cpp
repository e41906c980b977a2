#include <QCoreApplication>
#include <QJsonArray>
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

// Every part of a card, for comparing two layouts.
QList<QRect> partsOf(const ApplicationCardGeometry &g)
{
    QList<QRect> parts{g.card,     g.title,       g.status,      g.hint,        g.applicantIcon, g.applicant,
                       g.placeIcon, g.place,      g.viewListing, g.location,    g.price,         g.priceCaption,
                       g.priceLine, g.feeLine,    g.contact,     QRect(0, g.dividerY, 0, g.height)};
    for (const auto &chip : g.chips)
        parts << chip.rect;
    for (const auto &button : g.actions)
        parts << button.rect;
    return parts;
}

// A card laid out at one row width and kept is given at another only when the card's own width is
// the same there, moved across to exactly where a fresh layout puts it; another record is not given.
TEST(ApplicationRowsTest, AKeptCardLayoutIsGivenAtAnotherWidthOnlyAsTheFreshOne)
{
    const ApplicationCardMetrics metrics = ApplicationCardMetrics::take();
    const QJsonObject pending{{"id", "a1"},           {"status", "pending"},        {"listingTitle", "Garden room"},
                              {"studentName", "Rudo"}, {"studentPhone", "0771234567"}, {"city", "Harare"},
                              {"address", "4 Church Road"}, {"propertyType", "room_2"}, {"studentGenders", QJsonArray{"female"}},
                              {"studentsNeeded", 2},   {"monthlyPrice", 120},         {"bookingFee", 10},
                              {"latitude", -17.8},     {"longitude", 31.05},          {"ownerId", "u1"}};
    QJsonObject rejected = pending;
    rejected.insert("status", "rejected");
    rejected.insert("listingStatus", "active");
    const struct {
        ApplicationRowData data;
        int keptAt, askedAt;
        bool given;
    } cases[] = {
        {{pending, true}, 1280, 1270, true},  // the scroll bar appearing
        {{pending, true}, 1000, 901, true},   // the card keeps its widest width
        {{rejected, false}, 1280, 1280, true},
        {{pending, true}, 600, 1280, false},  // a narrow card, then a wide one
        {{rejected, false}, 420, 400, false}, // a narrow card narrower still
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 -> %2").arg(c.keptAt).arg(c.askedAt).toStdString());
        ApplicationCardLayouts layouts;
        layouts.keep(c.data, c.keptAt, applicationCardGeometry(c.data, c.keptAt, metrics));
        const std::optional<ApplicationCardGeometry> kept = layouts.find(c.data, c.askedAt);
        ASSERT_EQ(kept.has_value(), c.given);
        if (kept)
            EXPECT_EQ(partsOf(*kept), partsOf(applicationCardGeometry(c.data, c.askedAt, metrics)));
        ApplicationRowData other = c.data;
        other.application.insert("listingTitle", "Another title that is long enough to wrap onto a second line");
        EXPECT_FALSE(layouts.find(other, c.keptAt).has_value());
        other = c.data;
        other.providerView = !other.providerView;
        EXPECT_FALSE(layouts.find(other, c.keptAt).has_value());
    }
}

TEST(NotificationRowsTest, ALongFirstListIsHandedOverInSlicesAndALaterListStopsThem)
{
    checkSlicedHandOver<NotificationRowSource>(
        [](NotificationRowSource &source, QList<QJsonObject> items) { source.setRows(std::move(items)); });
}

} // namespace
} // namespace nestova::test
