/*
 * Drives the map panel of market results and the market search field inside a shown Navigator
 * window, with map styles read from an in-memory loader. The fixture pushes one holder page;
 * show() puts a panel with the given pins on it, and shown() waits until its map has loaded.
 * Loading is asynchronous, so a test waits for the map's state before it moves the camera, hands
 * over further pins or clicks a marker. Results are read through the panel's accessors and from
 * the ids gathered in `chosen`.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "app/widgets/listing_cluster_marker.h"
#include "app/widgets/listing_map_view.h"
#include "app/widgets/market_map_panel.h"
#include "engine/map/map_view.h"
#include "engine/navigator.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_map.h"

namespace nestova::test {
namespace {

// Price and title are derived from the id, so pin "1" reads "$1" and "Item 1" and a failure shows
// which pin it concerns.
ListingMapPin marketPin(const QString &id, double lat, double lng)
{
    return ListingMapPin{id, QStringLiteral("$") + id, QStringLiteral("Item ") + id, QString(), lat, lng};
}

class MarketMapPanelTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        loader = std::make_shared<MemoryMapLoader>();
        navigator = std::make_unique<Navigator>();
        // The size matters to the tests: map width, camera fit and screenshots all follow from the
        // window.
        navigator->resize(800, 700);
        holder = new QWidget;
        new QVBoxLayout(holder);
        navigator->push(holder, QStringLiteral("/"));
        // The window is shown before a test adds its panel, because isVisible() is true only when
        // the ancestors are shown too.
        navigator->show();
    }
    void TearDown() override
    {
        // The window goes before the base fixture is torn down, so its widgets do not outlive what
        // AppTest set up for them.
        navigator.reset();
        AppTest::TearDown();
    }
    // Builds the panel without a parent; adding it to the holder's layout gives it one. A second
    // call would add another panel beside the first and move `panel` to the new one.
    MarketMapPanel *show(QList<ListingMapPin> pins, int total, bool hasMore, QUrl style = QUrl(MemoryMapLoader::styleUrl()))
    {
        panel = new MarketMapPanel(std::move(pins), [this](const ListingMapPin &p) { chosen << p.id; }, total, hasMore, nullptr,
                                   loader, style);
        holder->layout()->addWidget(panel);
        // Runs the pending layout and show events, so that the caller can check visibility at
        // once.
        QCoreApplication::processEvents();
        return panel;
    }
    bool shown()
    {
        // A panel without pins has no map, so the null check makes such a wait end in false
        // instead of a crash.
        return waitUntil([&] { return panel->map() && panel->map()->state() == ListingMapView::State::Shown; });
    }

    std::shared_ptr<MemoryMapLoader> loader;
    std::unique_ptr<Navigator> navigator;
    QWidget *holder = nullptr;
    // Clears itself when the panel is destroyed, while `holder` is a plain pointer and must not be
    // used after TearDown.
    QPointer<MarketMapPanel> panel;
    QStringList chosen;
};

TEST_F(MarketMapPanelTest, TheSummaryCountsPinsTheRestAndFurtherPages)
{
    struct Case {
        int pins, total;
        bool more;
        const char *text;
    };
    // The second part is the total less the pins, 10 − 4 = 6, and it is left out when that is 0,
    // as for 1 of 1. The noun stays plural for a single pin.
    const Case cases[] = {
        {4, 10, false, "4 locations on map · 6 without a pin — see list"},
        {4, 10, true, "4 locations on map · 6 without a pin — see list · Load more below for more results"},
        {1, 1, false, "1 locations on map"},
        {0, 3, false, "0 locations on map · 3 without a pin — see list"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MarketMapPanel::summaryText(c.pins, c.total, c.more), QString::fromUtf8(c.text));

    show({}, 3, false);
    EXPECT_TRUE(panel->emptyLabel()->isVisible());
    EXPECT_EQ(panel->emptyLabel()->text(), QStringLiteral("No map pins in these results. Switch to the list to see every listing."));
    EXPECT_EQ(panel->map(), nullptr); // no box, no style read
}

TEST_F(MarketMapPanelTest, MorePinsBuildAFreshMapWhileTheStyleAndGroupingZoomStay)
{
    show({marketPin("1", -17.8, 31.05)}, 2, true);
    ASSERT_TRUE(shown());
    // Kept to compare identity later: the same pointer means that the map was not rebuilt.
    MapView *first = panel->map()->mapView();
    // The camera is read only after the view has a width, since a fit needs a size to work with. A
    // single pin then gives zoom 14.
    ASSERT_TRUE(waitUntil([&] { return first->width() > 0; }));
    EXPECT_DOUBLE_EQ(first->camera().zoom, 14);
    MapCamera camera = first->camera();
    camera.zoom = 12;
    // Moving the camera also moves the grouping zoom, from 14 to 12. The steps below rely on this
    // 12 as the value to be kept.
    first->moveCamera(camera);
    EXPECT_DOUBLE_EQ(panel->map()->clusterZoom(), 12);

    // The same ids keep the map and its camera.
    panel->setPins({marketPin("1", -17.8, 31.05)}, 3, true);
    EXPECT_EQ(panel->map()->mapView(), first);
    EXPECT_EQ(panel->map()->mapsBuilt(), 1);

    // A further page: a new map fitted to all pins; the style is not read again.
    const QList<ListingMapPin> more{marketPin("1", -17.8, 31.05), marketPin("2", -17.9, 31.4)};
    panel->setPins(more, 4, false);
    EXPECT_EQ(panel->map()->mapsBuilt(), 2);
    // Checked without waiting: the new map is Shown at once because the style is already at hand.
    // A second read would pass through a loading state first.
    EXPECT_EQ(panel->map()->state(), ListingMapView::State::Shown);
    EXPECT_DOUBLE_EQ(panel->map()->clusterZoom(), 12);
    // The fit of the new map comes later than setPins(), and the two pins lie so far apart that it
    // ends below zoom 12. The grouping zoom was checked before this wait.
    ASSERT_TRUE(waitUntil([&] { return panel->map()->mapView()->camera().zoom < 12; }));
    MapView *second = panel->map()->mapView();
    const QPointF a = second->screenPoint({-17.8, 31.05});
    const QPointF b = second->screenPoint({-17.9, 31.4});
    // Pin 1 is the north-western one and pin 2 the south-eastern one, so the four values are the
    // left, right, top and bottom margins. The tighter direction decides the fit and leaves 60
    // pixels; the other has more room, hence the minimum.
    EXPECT_NEAR(std::min({a.x(), second->width() - b.x(), a.y(), second->height() - b.y()}), 60, 1.5);
    EXPECT_EQ(panel->summaryLabel()->text(), QString::fromUtf8("2 locations on map · 2 without a pin — see list"));
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        saveScreenshot(navigator.get(), QStringLiteral("market_map_panel-") + QLatin1String(theme), QSize(800, 700));
    }

    // Two sources, no rotation, the zoom rule as on the stays map.
    QStringList texts;
    for (QPushButton *entry : panel->map()->attribution()->entryButtons())
        texts << entry->text();
    EXPECT_EQ(texts, (QStringList{"© OpenMapTiles", "© OpenStreetMap contributors"}));
    EXPECT_FALSE(second->gestures().rotate);
    camera = second->camera();
    // Small zoom changes do not regroup: 12.04 is 0.04 away from the grouping zoom and leaves it
    // at 12, while 12.06 is 0.06 away and is taken over. The second step is measured from 12, not
    // from 12.04.
    camera.zoom = 12.04;
    second->moveCamera(camera);
    EXPECT_DOUBLE_EQ(panel->map()->clusterZoom(), 12);
    camera.zoom = 12.06;
    second->moveCamera(camera);
    EXPECT_DOUBLE_EQ(panel->map()->clusterZoom(), 12.06);

    navigator->resize(800, 1000);
    // The new window size reaches the map through layout events, so they must run before its
    // height is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->map()->height(), 540);
}

TEST_F(MarketMapPanelTest, AMarkerOfOneItemChoosesItAtOnce)
{
    show({marketPin("1", -17.8, 31.05), marketPin("2", -17.95, 31.4)}, 2, false);
    ASSERT_TRUE(shown());
    // The pins are 0.15 degrees of latitude and 0.35 of longitude apart, enough to stay two
    // markers instead of one cluster.
    ASSERT_EQ(panel->map()->markers().size(), 2);
    panel->map()->markers().first()->click();
    ASSERT_TRUE(waitUntil([&] { return !chosen.isEmpty(); }));
    EXPECT_EQ(chosen, QStringList{"1"});
}

TEST_F(MarketMapPanelTest, AFailedStyleLeavesOnlyRetryMap)
{
    show({marketPin("1", -17.8, 31.05)}, 1, false, QUrl(MemoryMapLoader::root() + QStringLiteral("/styles/missing")));
    // The map exists as soon as there is a pin, even if its style cannot be read, so it is used
    // here without a null check.
    ASSERT_TRUE(waitUntil([&] { return panel->map()->state() == ListingMapView::State::Failed; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->map()->failureLabel()->isVisible());
    EXPECT_TRUE(panel->map()->retryButton()->isVisible());
    EXPECT_TRUE(panel->summaryLabel()->isVisible());
    // Puts the good style under the address that failed, so that the retry reads the same address
    // again and now finds it.
    loader->content.insert(MemoryMapLoader::root() + QStringLiteral("/styles/missing"),
                           loader->content.value(MemoryMapLoader::styleUrl()));
    panel->map()->retryButton()->click();
    ASSERT_TRUE(shown());
}

TEST_F(MarketMapPanelTest, TheSearchFieldLimitsTextAndDropsFocusBeforeSearching)
{
    auto *edit = new QLineEdit;
    QStringList changes;
    QStringList searches;
    // Starts as true, so the check below also fails if the search callback is not run.
    bool focusedAtSearch = true;
    auto *field = new MarketSearchField(
        edit, SearchFieldDecoration{QStringLiteral("Search"), QStringLiteral("Search items"), QStringLiteral("search"), std::nullopt},
        [&](const QString &text) { changes << text; },
        [&](const QString &text) {
            focusedAtSearch = edit->hasFocus();
            searches << text;
        },
        5, holder);
    auto *other = new QPushButton(QStringLiteral("elsewhere"), holder);
    holder->layout()->addWidget(field);
    holder->layout()->addWidget(other);
    navigator->activateWindow();
    // Keyboard focus is given only within the active window; without this the waits for hasFocus()
    // could not succeed.
    QApplication::setActiveWindow(navigator.get());
    EXPECT_EQ(field->counterLabel(), nullptr);
    EXPECT_FALSE(edit->hasFocus()); // no autofocus
    edit->setFocus();
    ASSERT_TRUE(waitUntil([&] { return edit->hasFocus(); }));
    // Six characters against a limit of 5: the "!" is dropped, and as the text does not change, it
    // causes no sixth report.
    QTest::keyClicks(edit, QStringLiteral("lamps!"));
    EXPECT_EQ(edit->text(), QStringLiteral("lamps"));
    EXPECT_EQ(changes.last(), QStringLiteral("lamps"));
    EXPECT_EQ(changes.size(), 5);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(searches, QStringList{"lamps"});
    EXPECT_FALSE(focusedAtSearch);
    EXPECT_FALSE(edit->hasFocus());

    // A press outside the field drops the focus.
    edit->setFocus();
    ASSERT_TRUE(waitUntil([&] { return edit->hasFocus(); }));
    QTest::mousePress(other, Qt::LeftButton);
    QTest::mouseRelease(other, Qt::LeftButton);
    EXPECT_FALSE(edit->hasFocus());

    // A counter only when the caller asks for one.
    MarketSearchField counted(nullptr, SearchFieldDecoration{{}, {}, {}, QStringLiteral("0/100")}, {}, {}, 100);
    // This field was given no line edit and no callbacks, yet it has a controller that carries the
    // limit of 100.
    ASSERT_NE(counted.counterLabel(), nullptr);
    EXPECT_EQ(counted.counterLabel()->text(), QStringLiteral("0/100"));
    EXPECT_EQ(counted.controller()->maxLength(), 100);
}

} // namespace
} // namespace nestova::test
