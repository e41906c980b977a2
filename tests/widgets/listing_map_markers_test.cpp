/*
 * Tests the price and group markers of the listing map and what follows a tap on one: a lone pin
 * is chosen at once, while several open a sheet with a row per place. The fixture pushes a bare
 * widget as the navigator's one route, so an open sheet shows up as the top route. Callbacks
 * append pin ids to `chosen`. Cases with a sheet hold the running task in `Pending`, act on the
 * sheet, wait until the task is done and then check `chosen`.
 */
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/widgets/listing_cluster_marker.h"
#include "app/widgets/listing_map_choices.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

// The pins share one position, since these cases tell them apart by id and text. Without a
// subtitle the pin gets a null string.
ListingMapPin pin(const QString &id, const QString &label, const QString &title, const QString &subtitle = QString())
{
    return ListingMapPin{id, label, title, subtitle, -17.8, 31.05};
}

// The three pins cover the forms of a row's second line: label and subtitle, a label equal to the
// title, and a label alone.
const ListingMapCluster kThree({pin("a", "$120", "Garden cottage", "Avondale"), pin("b", "Shop", "Shop"),
                                pin("c", "$80", "Room near campus")},
                               -17.8, 31.05);
const ListingMapCluster kOne({pin("s", "$95", "Studio flat")}, -17.8, 31.05);

class ListingMapMarkersTest : public AppTest {
public: // the cases' closing steps reach in
    void SetUp() override
    {
        AppTest::SetUp();
        navigator.resize(480, 800);
        map = new QWidget;
        navigator.push(map);
        navigator.show();
    }
    // Looks at the navigator anew on each call and gives null unless the top route is a sheet, so
    // a non-null result also proves that one opened.
    QWidget *sheet() const
    {
        return navigator.topRouteKind() == Navigator::RouteKind::Sheet ? navigator.topRoute() : nullptr;
    }

    Navigator navigator;
    QWidget *map = nullptr;
    // Ids in the order the callback ran; a callback that fired twice would leave two entries.
    QStringList chosen;
};

TEST_F(ListingMapMarkersTest, MarkersShowTheirLabelAndTellTheirTap)
{
    int taps = 0;
    ListingClusterMarker group(kThree, [&taps] { ++taps; });
    ListingClusterMarker single(kOne, {});
    EXPECT_EQ(group.text(), QStringLiteral("3 places"));
    EXPECT_EQ(single.text(), QStringLiteral("$95"));
    EXPECT_GE(group.sizeHint().width(), ListingClusterMarker::kMinWidth);
    EXPECT_GE(single.sizeHint().height(), ListingClusterMarker::kHeight);
    group.click();
    // Space must activate the marker as a click does, so one click and one key press make two
    // taps.
    QTest::keyClick(&group, Qt::Key_Space);
    EXPECT_EQ(taps, 2);
    single.click(); // no handler: nothing happens, nothing fails
}

TEST_F(ListingMapMarkersTest, MarkersInLightAndDark)
{
    auto *row = new QHBoxLayout(map);
    // The alignment keeps the row at its size hint in the corner instead of spreading the markers
    // over the map.
    row->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *group = new ListingClusterMarker(kThree, {});
    auto *single = new ListingClusterMarker(kOne, {});
    // A label long enough to test the upper width limit; the hint may pass kMaxWidth by at most 4.
    auto *longLabel = new ListingClusterMarker(
        ListingMapCluster({pin("l", "Corner Bookshop and Stationers", "Corner Bookshop")}, 0, 0), {});
    for (QWidget *marker : {static_cast<QWidget *>(group), static_cast<QWidget *>(single), static_cast<QWidget *>(longLabel)})
        row->addWidget(marker);
    EXPECT_LE(longLabel->sizeHint().width(), ListingClusterMarker::kMaxWidth + 4);
    QColor lightGroup;
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        saveScreenshot(&navigator, QStringLiteral("listing_markers-") + QLatin1String(theme), QSize(480, 120));
        // Read after the theme switch, so the expected colours belong to the theme just applied.
        const MaterialTheme scheme = ThemeScope::of(group);
        // A group is filled with the primary colour, a single place with the surface colour.
        const QColor groupFill = drawnColour(&navigator, group, QPoint(8, group->height() / 2));
        EXPECT_TRUE(nearColour(groupFill, QColor::fromRgba(scheme.scheme.primary))) << theme;
        EXPECT_TRUE(nearColour(drawnColour(&navigator, single, QPoint(8, single->height() / 2)),
                               QColor::fromRgba(scheme.scheme.surface)))
            << theme;
        // The light pass runs first and stores its fill for the dark pass. The two must differ by
        // more than the tolerance of 12; a switch without effect would satisfy the checks above,
        // as marker and scheme would both stay light.
        if (QLatin1String(theme) == QLatin1String("light"))
            lightGroup = groupFill;
        else
            EXPECT_FALSE(nearColour(groupFill, lightGroup, 12));
    }
}

TEST_F(ListingMapMarkersTest, ASinglePlaceIsChosenWithoutASheet)
{
    // Runs the task to its end, so `chosen` can be read straight away. A depth of 1 means that
    // only the map's route is there.
    runSync(selectListingMapCluster(map, kOne, [this](const ListingMapPin &p) { chosen << p.id; }));
    EXPECT_EQ(chosen, QStringList{"s"});
    EXPECT_EQ(navigator.depth(), 1);
}

TEST_F(ListingMapMarkersTest, TheSheetListsThePlacesAndChoosesTheTappedOne)
{
    // The task cannot finish before a place is tapped, so it is held here while the test works on
    // the sheet.
    Pending<void> choosing(selectListingMapCluster(map, kThree, [this](const ListingMapPin &p) { chosen << p.id; }));
    ASSERT_NE(sheet(), nullptr);
    EXPECT_EQ(sheet()->findChild<QLabel *>(QStringLiteral("placesTitle"))->text(), QStringLiteral("3 places in this area"));
    // Rows in cluster order; the second line shows the label unless it is the title, and the subtitle.
    struct Row {
        const char *title;
        const char *detail; // nullptr: no second line
    };
    // The "Shop" pin has its title as label and no subtitle, so its row must have no detail label
    // at all, not an empty one.
    const QList<Row> rows{{"Garden cottage", "$120 · Avondale"}, {"Shop", nullptr}, {"Room near campus", "$80"}};
    for (int i = 0; i < rows.size(); ++i) {
        // Row names count from 1: index 0 looks for placeChoice1.
        auto *row = sheet()->findChild<QPushButton *>(QStringLiteral("placeChoice%1").arg(i + 1));
        ASSERT_NE(row, nullptr) << i;
        EXPECT_EQ(row->findChild<QLabel *>(QStringLiteral("placeTitle"))->text(), QString::fromUtf8(rows[i].title));
        auto *detail = row->findChild<QLabel *>(QStringLiteral("placeDetail"));
        // A missing label is read as an empty text here, so the comparison fails instead of a null
        // pointer being used.
        if (rows[i].detail)
            EXPECT_EQ(detail ? detail->text() : QString(), QString::fromUtf8(rows[i].detail));
        else
            EXPECT_EQ(detail, nullptr) << rows[i].title;
    }
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("listing_cluster_sheet-") + QLatin1String(theme), QSize(480, 800))
                         .isEmpty());
    }
    // The third row stands for the third pin, "c".
    sheet()->findChild<QPushButton *>(QStringLiteral("placeChoice3"))->click();
    ASSERT_TRUE(waitUntil([&] { return choosing.isDone(); }));
    choosing.get();
    EXPECT_EQ(chosen, QStringList{"c"});
}

TEST_F(ListingMapMarkersTest, ClosingTheSheetChoosesNothing)
{
    // The lambdas capture nothing and get the fixture as an argument. The tap outside is played by
    // popping the route.
    const QList<std::pair<const char *, std::function<void(ListingMapMarkersTest &)>>> closings{
        {"the close button", [](ListingMapMarkersTest &t) { t.sheet()->findChild<QToolButton *>(QStringLiteral("closePlaces"))->click(); }},
        {"Escape", [](ListingMapMarkersTest &t) { QTest::keyClick(t.sheet(), Qt::Key_Escape); }},
        {"a tap outside", [](ListingMapMarkersTest &t) { t.navigator.pop(); }},
    };
    for (const auto &[name, close] : closings) {
        SCOPED_TRACE(name);
        // `chosen` is not cleared between passes, so a wrong choice in one pass also fails the
        // later ones.
        Pending<void> choosing(selectListingMapCluster(map, kThree, [this](const ListingMapPin &p) { chosen << p.id; }));
        ASSERT_NE(sheet(), nullptr);
        EXPECT_EQ(sheet()->findChild<QToolButton *>(QStringLiteral("closePlaces"))->toolTip(), QStringLiteral("Close places"));
        close(*this);
        ASSERT_TRUE(waitUntil([&] { return choosing.isDone(); }));
        choosing.get();
        EXPECT_TRUE(chosen.isEmpty());
        // Carries out pending deleteLater() calls now, so that widgets of the closed sheet are
        // gone before the next pass opens its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ListingMapMarkersTest, APlaceChosenAfterTheMapWentIsDropped)
{
    // A child of the map stands in as the asking view, so it can be deleted while the map's route
    // stays.
    auto *view = new QWidget(map);
    Pending<void> choosing(selectListingMapCluster(view, kThree, [this](const ListingMapPin &p) { chosen << p.id; }));
    // Fetched before the view goes. The row belongs to the sheet, not to the view, and can still
    // be clicked afterwards.
    QPushButton *row = sheet()->findChild<QPushButton *>(QStringLiteral("placeChoice1"));
    delete view; // the map view went while its sheet was open
    row->click();
    // The task must still end; it is the callback that is left out.
    ASSERT_TRUE(waitUntil([&] { return choosing.isDone(); }));
    choosing.get();
    EXPECT_TRUE(chosen.isEmpty());
}

} // namespace
} // namespace nestova::test
