/*
 * Checks StaysMap, the map form of a list of stays, inside a real Navigator and a scrolling page,
 * with map resources read from memory. A test builds listings with mapStay(), puts a new StaysMap
 * on the page with show(), waits in shown() for the style to be read, and then looks at the
 * camera, the markers or the panel. The helpers that reach into the map need that order: without a
 * pinned place there is no map view, and without a style there is no MapView. Timeouts and
 * animations run on the test clock, which the tests advance by hand.
 */
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/screens/accommodation/stays_map.h"
#include "app/widgets/listing_cluster_marker.h"
#include "app/widgets/listing_map_view.h"
#include "app/widgets/property_location_actions.h"
#include "engine/map/map_view.h"
#include "engine/navigator.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_map.h"

namespace nestova::test {
namespace {

// The coordinates are optional so that a test can leave out either one. The other fields are fixed
// because the expected texts are built from them: USD and 150 give the marker "USD 150", and
// address and city give "12 Second Street, Harare".
StayListing mapStay(const QString &id, std::optional<double> lat, std::optional<double> lng, double price = 150)
{
    StayListing s;
    s.id = id;
    s.title = QStringLiteral("Place ") + id;
    s.address = QStringLiteral("12 Second Street");
    s.city = QStringLiteral("Harare");
    s.currency = QStringLiteral("USD");
    s.monthlyPrice = price;
    s.studentsNeeded = 2;
    s.latitude = lat;
    s.longitude = lng;
    return s;
}

// Serves the test map, or holds every read until told (a style that never comes).
class StallingMapLoader final : public MapResourceLoader {
public:
    QCoro::Task<QByteArray> fetch(QUrl url) override
    {
        // The flag is looked at once, when a read starts. A read that is already asleep stays
        // asleep for its hour of clock time after stall is cleared; only reads started later go
        // straight to memory.
        if (stall)
            co_await Clock::current().sleepFor(std::chrono::hours(1));
        co_return co_await memory.fetch(url);
    }
    MemoryMapLoader memory;
    bool stall = false;
};

class StaysMapTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        loader = std::make_shared<StallingMapLoader>();
        navigator = std::make_unique<Navigator>();
        navigator->resize(900, 800);
        page = new QScrollArea;
        // Lets the content take the viewport's width, so the map inside gets a real width to fit
        // its camera to.
        page->setWidgetResizable(true);
        navigator->push(page, QStringLiteral("/"));
        navigator->show();
    }
    void TearDown() override
    {
        // The navigator and the widgets on it go first, while everything the base fixture set up
        // still stands.
        navigator.reset();
        AppTest::TearDown();
    }

    // A stays map in a scrolling page, as the Stays tab shows it, with room above it.
    StaysMap *show(QList<StayListing> listings, bool hasMore = false)
    {
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        auto *above = new QWidget;
        // These 300 px push the lower part of the map down the page, so that the panel test has
        // something to scroll.
        above->setFixedHeight(300);
        column->addWidget(above);
        // The callback stands for opening a stay: it only records the id, which lets a test check
        // which place was asked for and how often.
        map = new StaysMap(std::move(listings), hasMore, [this](const StayListing &l) { opened << l.id; }, nullptr, loader,
                           QUrl(MemoryMapLoader::styleUrl()));
        column->addWidget(map);
        column->addStretch(1);
        // QScrollArea owns its widget and deletes the one set before. A second show() in the same
        // test therefore destroys the earlier map, and pointers to its markers, panel or view must
        // not be used afterwards.
        page->setWidget(content);
        return map;
    }
    // The null check comes first because map() is null when no listing has a pin. In that case the
    // wait runs out and the result is false.
    bool shown() { return waitUntil([&] { return map->map() && map->map()->state() == ListingMapView::State::Shown; }); }
    // Has no null checks of its own: call it only after shown() has returned true, since the
    // MapView is missing while the style has failed to load.
    MapView *view() { return map->map()->mapView(); }
    QStringList markerTexts()
    {
        QStringList texts;
        for (ListingClusterMarker *marker : map->map()->markers())
            texts << marker->text();
        // Sorted, so the expected lists do not depend on the order in which markers are made.
        // Digits sort before letters, which is why "2 places" stands ahead of "USD 300".
        texts.sort();
        return texts;
    }
    void click(QWidget *on, QPointF at)
    {
        for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // The buttons argument is the state after the event: the left button is down after the
            // press, and none is down after the release. The position is in the widget's own
            // coordinates and is mapped to the screen for the global one.
            QMouseEvent event(type, at, on->mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(on, &event);
        }
    }
    QWidget *sheet() const
    {
        // Null unless the topmost route is a sheet, so the tests use it both to wait for a sheet
        // to open and to wait for it to be gone.
        return navigator->topRouteKind() == Navigator::RouteKind::Sheet ? navigator->topRoute() : nullptr;
    }

    // Shared with the map, so a test can switch stall or read the fetch counter while the map is
    // using the loader.
    std::shared_ptr<StallingMapLoader> loader;
    std::unique_ptr<Navigator> navigator;
    QScrollArea *page = nullptr;
    // A guarded pointer: it turns null by itself when the page or the navigator deletes the map.
    QPointer<StaysMap> map;
    QStringList opened;
};

TEST_F(StaysMapTest, APlaceIsPinnedOnlyWithBothCoordinatesOnTheGlobe)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> lat, lng;
        bool pinned;
    };
    // The limits themselves count as on the globe (90 and 180, both signs), while 91 and -180.5
    // are just past them. NaN and infinity are present values that still must not give a pin, and
    // 0,0 is a real position, not a missing one.
    const Case cases[] = {
        {0, 0, true},           {90, 180, true},   {-90, -180, true},     {91, 10, false},
        {10, -180.5, false},    {10, std::nullopt, false}, {std::nullopt, 10, false}, {NAN, 10, false},
        {10, inf, false},       {-17.83, 31.05, true},
    };
    for (const Case &c : cases) {
        const QList<StayListing> found = StaysMapState::pinned({mapStay(QStringLiteral("x"), c.lat, c.lng)});
        // The -999 appears only in the failure message, in place of a missing coordinate.
        EXPECT_EQ(found.size(), c.pinned ? 1 : 0) << c.lat.value_or(-999) << "," << c.lng.value_or(-999);
    }
    // Order is kept; the unpinned are left out.
    const QList<StayListing> some = StaysMapState::pinned(
        {mapStay("a", 1, 2), mapStay("b", std::nullopt, 2), mapStay("c", 0, 0)});
    ASSERT_EQ(some.size(), 2);
    EXPECT_EQ(some[0].id, "a");
    EXPECT_EQ(some[1].id, "c");
}

TEST_F(StaysMapTest, MarkersPositionsAndSummaries)
{
    // A whole price is written without decimals and any other with two: 150 gives "USD 150", 150.5
    // gives "USD 150.50".
    EXPECT_EQ(StaysMapState::pin(mapStay("a", 1, 2, 150)).label, QStringLiteral("USD 150"));
    EXPECT_EQ(StaysMapState::pin(mapStay("a", 1, 2, 150.5)).label, QStringLiteral("USD 150.50"));
    EXPECT_EQ(StaysMapState::pin(mapStay("a", 1, 2)).subtitle, QStringLiteral("12 Second Street, Harare"));
    EXPECT_EQ(StaysMapState::positionText(mapStay("a", -17.8, 31.05)), QStringLiteral("-17.8,31.05"));
    EXPECT_EQ(StaysMapState::positionText(mapStay("a", 0, 0)), QStringLiteral("0,0"));

    struct Case {
        int pinned, unpinned;
        bool more;
        const char *text;
    };
    // The middle part appears only when some place lacks a pin and the last only when more pages
    // exist. One place takes the singular; zero takes the plural.
    const Case cases[] = {
        {2, 1, false, "2 places on map · 1 without a pin — see list"},
        {1, 0, false, "1 place on map"},
        {0, 3, true, "0 places on map · 3 without a pin — see list · Load more below for more places"},
        {5, 0, true, "5 places on map · Load more below for more places"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StaysMapState::summaryText(c.pinned, c.unpinned, c.more), QString::fromUtf8(c.text));

    // "b" has a longitude but no latitude, so it counts among the unpinned: two on the map, one
    // without a pin.
    show({mapStay("a", -17.8, 31.05), mapStay("b", std::nullopt, 31), mapStay("c", -17.81, 31.06)});
    EXPECT_EQ(map->summaryLabel()->text(), QString::fromUtf8("2 places on map · 1 without a pin — see list"));
    EXPECT_FALSE(map->noticeLabel()->isVisible());
    ASSERT_TRUE(shown());

    // Without a pin: the notice and no map box (no style read either).
    show({mapStay("a", std::nullopt, std::nullopt)}, true);
    EXPECT_TRUE(map->noticeLabel()->isVisible());
    EXPECT_EQ(map->noticeLabel()->text(), QStringLiteral("These places do not have map pins yet. Switch to the list to view them."));
    EXPECT_EQ(map->map(), nullptr);
    EXPECT_FALSE(map->hintLabel()->isVisible());
}

TEST_F(StaysMapTest, TheStartCameraCentresOnOnePlaceOrFitsSeveral)
{
    // One place, or several at one spot: centred at 14.
    for (const QList<StayListing> &listings :
         {QList<StayListing>{mapStay("a", -17.8, 31.05)}, QList<StayListing>{mapStay("a", -17.8, 31.05), mapStay("b", -17.8, 31.05)}}) {
        show(listings);
        ASSERT_TRUE(shown());
        // The camera is read only once the view has been given a width, as the start position is
        // worked out for a real size.
        ASSERT_TRUE(waitUntil([&] { return view()->width() > 0; }));
        EXPECT_DOUBLE_EQ(view()->camera().zoom, 14);
        EXPECT_NEAR(view()->camera().center.latitude, -17.8, 1e-9);
        EXPECT_NEAR(view()->camera().center.longitude, 31.05, 1e-9);
    }
    // Far apart: fitted with 64 px to spare on the tighter side, below 14.
    show({mapStay("a", -17.8, 31.0), mapStay("b", -17.9, 31.4)});
    ASSERT_TRUE(shown());
    ASSERT_TRUE(waitUntil([&] { return view()->camera().zoom < 14; }));
    // "a" is the north-western place and "b" the south-eastern one, so a.x and a.y are the left
    // and top margins, and the distances from b to the far edges are the right and bottom ones.
    const QPointF a = view()->screenPoint({-17.8, 31.0});
    const QPointF b = view()->screenPoint({-17.9, 31.4});
    // The smallest margin is the one that limited the fit. The places lie 0.4 degrees apart east
    // to west but only 0.1 north to south, in a box about twice as wide as high, so here it is a
    // sideways one. The tolerance of 1.5 px allows for rounding.
    const double spare = std::min({a.x(), view()->width() - b.x(), a.y(), view()->height() - b.y()});
    EXPECT_NEAR(spare, 64, 1.5);
    // The fit does not regroup: markers are grouped at 14.
    EXPECT_DOUBLE_EQ(map->map()->clusterZoom(), 14);
    // Close together but apart: fitted no closer than 15.
    show({mapStay("a", -17.8, 31.05), mapStay("b", -17.8, 31.0501)});
    ASSERT_TRUE(shown());
    ASSERT_TRUE(waitUntil([&] { return view()->camera().zoom > 14; }));
    EXPECT_DOUBLE_EQ(view()->camera().zoom, 15);
}

TEST_F(StaysMapTest, MarkersRegroupOnlyWhenTheZoomMovesMoreThanFiveHundredths)
{
    // Two places 600 m apart and one far off: at 14 three markers; the fitted camera sits lower.
    show({mapStay("a", -17.80, 31.05, 100), mapStay("b", -17.805, 31.05, 200), mapStay("c", -17.95, 31.40, 300)});
    ASSERT_TRUE(shown());
    // Waits for the fit to be applied. Its zoom is more than a whole step below 14, which makes
    // the later regrouping certain.
    ASSERT_TRUE(waitUntil([&] { return view()->camera().zoom < 13; }));
    const double fitted = view()->camera().zoom;
    EXPECT_DOUBLE_EQ(map->map()->clusterZoom(), 14);
    EXPECT_EQ(markerTexts(), (QStringList{"USD 100", "USD 200", "USD 300"}));
    // Each marker is as wide as its text needs, in the font it is drawn with.
    QCoreApplication::processEvents();
    for (ListingClusterMarker *marker : map->map()->markers())
        EXPECT_EQ(marker->width(), marker->sizeHint().width()) << marker->text().toStdString();

    // The first pan after the fit regroups at the fitted zoom: the two near places merge.
    MapCamera camera = view()->camera();
    // Only the centre moves. The regrouping comes from comparing the camera's zoom with the
    // grouping zoom of 14, a gap the fit left behind, and not from a zoom change in this move.
    camera.center.longitude += 0.01;
    view()->moveCamera(camera);
    EXPECT_DOUBLE_EQ(map->map()->clusterZoom(), fitted);
    EXPECT_EQ(markerTexts(), (QStringList{"2 places", "USD 300"}));

    struct Step {
        double zoom;
        double grouping;
    };
    // Each zoom is compared with the last grouping zoom, not with the camera's previous one. 14.04
    // and 13.96 are both 0.04 from 14 and change nothing, though they lie 0.08 apart. 14.06 is
    // 0.06 away and regroups; 14.1 is then only 0.04 from 14.06 and does not.
    const Step steps[] = {{14, 14}, {14.04, 14}, {13.96, 14}, {14.06, 14.06}, {14.1, 14.06}, {12, 12}};
    for (const Step &s : steps) {
        camera.zoom = s.zoom;
        view()->moveCamera(camera);
        EXPECT_DOUBLE_EQ(map->map()->clusterZoom(), s.grouping) << s.zoom;
    }
    EXPECT_EQ(markerTexts(), (QStringList{"2 places", "USD 300"}));
    camera.zoom = 16;
    view()->moveCamera(camera);
    EXPECT_EQ(markerTexts(), (QStringList{"USD 100", "USD 200", "USD 300"}));
}

TEST_F(StaysMapTest, ANewSetOfPinsBuildsAFreshMapAndCameraWhileTheSamePinsKeepIt)
{
    show({mapStay("a", -17.8, 31.05)}, true);
    ASSERT_TRUE(shown());
    ASSERT_TRUE(waitUntil([&] { return view()->width() > 0; }));
    EXPECT_EQ(map->map()->mapsBuilt(), 1);
    MapCamera moved = view()->camera();
    moved.zoom = 11;
    view()->moveCamera(moved);
    // Going from 14 to 11 is a large step, so the markers regroup. That makes 11 the value which
    // must outlast the new set of pins below.
    EXPECT_DOUBLE_EQ(map->map()->clusterZoom(), 11);

    // A saved heart: the same positions keep the map and the user's camera.
    QList<StayListing> rows{mapStay("a", -17.8, 31.05)};
    // The heart and the title are no part of what makes a set of pins new. Rebuilding for them
    // would throw away the camera the user has moved.
    rows[0].saved = true;
    rows[0].title = QStringLiteral("Renamed");
    map->setListings(rows, true);
    EXPECT_EQ(map->map()->mapsBuilt(), 1);
    EXPECT_DOUBLE_EQ(view()->camera().zoom, 11);

    // "Load more places" brings a second place: a fresh map fitted to both; the style and the
    // grouping zoom stay.
    const int fetches = loader->memory.tileFetches;
    rows << mapStay("b", -17.9, 31.4);
    map->setListings(rows, false);
    EXPECT_EQ(map->map()->mapsBuilt(), 2);
    EXPECT_EQ(map->map()->state(), ListingMapView::State::Shown);
    // The fit to both places lands below 11, so this wait cannot be met by the camera the user
    // left at 11.
    ASSERT_TRUE(waitUntil([&] { return view()->width() > 0 && view()->camera().zoom < 11; }));
    // The fit has lowered the camera, yet grouping stays at 11 until the camera is next moved, as
    // with the first map.
    EXPECT_DOUBLE_EQ(map->map()->clusterZoom(), 11);
    EXPECT_EQ(map->summaryLabel()->text(), QStringLiteral("2 places on map"));
    EXPECT_GE(loader->memory.tileFetches, fetches);
}

TEST_F(StaysMapTest, MarkerTapsChooseAPlaceAtOnceOrThroughTheSheet)
{
    // "a" and "b" are 0.0001 degrees of latitude apart, about 11 m, and share a marker; "c" is
    // tens of kilometres away and stands alone. The loop below relies on there being exactly one
    // marker of each kind.
    show({mapStay("a", -17.80, 31.05, 100), mapStay("b", -17.8001, 31.05, 200), mapStay("c", -17.95, 31.40, 300)});
    ASSERT_TRUE(shown());
    ListingClusterMarker *group = nullptr;
    ListingClusterMarker *single = nullptr;
    for (ListingClusterMarker *marker : map->map()->markers())
        (marker->cluster().pins().size() > 1 ? group : single) = marker;
    // The two markers are kept and clicked again after a choice, so the test also relies on
    // choosing a place not rebuilding the markers.
    ASSERT_TRUE(group && single);
    EXPECT_EQ(group->text(), QStringLiteral("2 places"));

    // A lone place: its panel at once.
    single->click();
    ASSERT_TRUE(waitUntil([&] { return map->panel() != nullptr; }));
    EXPECT_EQ(map->selectedId(), QStringLiteral("c"));
    EXPECT_EQ(sheet(), nullptr);

    // A group: the sheet; closing it chooses nothing.
    group->click();
    ASSERT_TRUE(waitUntil([&] { return sheet() != nullptr; }));
    sheet()->findChild<QToolButton *>(QStringLiteral("closePlaces"))->click();
    ASSERT_TRUE(waitUntil([&] { return sheet() == nullptr; }));
    // Gives the code that was waiting for the sheet a turn to finish, so a wrong choice made after
    // closing would be seen by the next check.
    QCoreApplication::processEvents();
    EXPECT_EQ(map->selectedId(), QStringLiteral("c"));

    // Choosing the second row shows its place.
    group->click();
    ASSERT_TRUE(waitUntil([&] { return sheet() != nullptr; }));
    // The row names count from one, so the second row of the group is "b".
    sheet()->findChild<QPushButton *>(QStringLiteral("placeChoice2"))->click();
    ASSERT_TRUE(waitUntil([&] { return map->selectedId() == QStringLiteral("b"); }));
    ASSERT_TRUE(map->panel());
    EXPECT_EQ(map->panel()->findChild<QLabel *>(QStringLiteral("staysMapPanelTitle"))->text(), QStringLiteral("Place b"));
}

TEST_F(StaysMapTest, SelectShowsThePanelScrollsItIntoViewAndABareTapClearsIt)
{
    // A lower window leaves the panel partly below the visible page; otherwise there would be no
    // scrolling to check.
    navigator->resize(900, 600);
    StayListing staleOne = mapStay("a", -17.8, 31.05, 150.5);
    staleOne.stale = true;
    show({staleOne, mapStay("b", -17.9, 31.4)});
    ASSERT_TRUE(shown());
    EXPECT_TRUE(map->hintLabel()->isVisible());
    EXPECT_EQ(map->hintLabel()->text(), QStringLiteral("Tap a price to see the place. Prices are per person, per month."));
    EXPECT_EQ(page->verticalScrollBar()->value(), 0);

    map->select(map->pinned().first());
    ASSERT_TRUE(map->panel());
    EXPECT_FALSE(map->hintLabel()->isVisible());
    auto text = [&](const char *name) { return map->panel()->findChild<QLabel *>(QString::fromLatin1(name))->text(); };
    EXPECT_EQ(text("staysMapPanelTitle"), QStringLiteral("Place a"));
    EXPECT_EQ(text("staysMapPanelAddress"), QStringLiteral("12 Second Street, Harare"));
    EXPECT_EQ(text("staysMapPanelPrice"), QStringLiteral("USD 150.50 / head / month · ") + staleOne.vacanciesLabel());
    EXPECT_EQ(text("staysMapPanelStale"), QStringLiteral("Availability not recently confirmed"));
    auto *actions = map->panel()->findChild<PropertyLocationActions *>();
    ASSERT_TRUE(actions);
    EXPECT_EQ(actions->openButton()->text(), QStringLiteral("Directions in Google Maps"));
    EXPECT_EQ(actions->copyButton(), nullptr);

    // After the next frame the page glides (250 ms) until the panel's bottom meets the view's.
    ASSERT_TRUE(waitUntil([&] {
        // Every look at the condition moves the clock one 16 ms frame, so the 250 ms glide needs
        // about 16 of them. The clock does not move the animation on without this line.
        clock->advance(std::chrono::milliseconds(16));
        const QRect inView(map->panel()->mapTo(page->viewport(), QPoint()), map->panel()->size());
        // QRect::bottom() is top + height - 1, so one is added to compare it with the viewport's
        // height. Asking for a scrolled page as well rules out a panel that was in view from the
        // start.
        return page->verticalScrollBar()->value() > 0 && inView.bottom() + 1 == page->viewport()->height();
    }));
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        saveScreenshot(navigator.get(), QStringLiteral("stays_map_panel-") + QLatin1String(theme), QSize(900, 600));
    }

    map->panel()->findChild<QPushButton *>(QStringLiteral("staysMapView"))->click();
    EXPECT_EQ(opened, QStringList{"a"});
    actions->openButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !urls->opened.isEmpty(); }));
    EXPECT_EQ(urls->opened.first().path(), QStringLiteral("/maps/dir/"));

    // A tap on the bare map clears the choice.
    click(view(), QPointF(5, view()->height() / 2.0));
    EXPECT_EQ(map->selectedId(), std::nullopt);
    EXPECT_EQ(map->panel(), nullptr);
    EXPECT_TRUE(map->hintLabel()->isVisible());
}

TEST_F(StaysMapTest, AStyleNotReadWithin25SecondsShowsTheFailureUntilRetried)
{
    // Set before show(), because the style read starts with the map and looks at the flag only
    // then.
    loader->stall = true;
    show({mapStay("a", -17.8, 31.05)});
    ASSERT_TRUE(map->map());
    QCoreApplication::processEvents();
    EXPECT_EQ(map->map()->state(), ListingMapView::State::Loading);
    // 24.9 s leaves the map loading and the next 100 ms make exactly 25 s. The stalled read itself
    // sleeps for an hour, so the failure can only come from the time limit.
    clock->advance(std::chrono::milliseconds(24'900));
    QCoreApplication::processEvents();
    EXPECT_EQ(map->map()->state(), ListingMapView::State::Loading);
    clock->advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(waitUntil([&] { return map->map()->state() == ListingMapView::State::Failed; }));
    EXPECT_TRUE(map->map()->failureLabel()->isVisible());
    EXPECT_EQ(map->map()->failureLabel()->text(),
              QStringLiteral("The map could not load. Your places are still available in the list."));
    EXPECT_EQ(map->map()->retryButton()->text(), QStringLiteral("Retry map"));
    EXPECT_EQ(map->map()->mapView(), nullptr);
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        saveScreenshot(navigator.get(), QStringLiteral("stays_map_failed-") + QLatin1String(theme), QSize(900, 800));
    }

    // Cleared before the click, so that the new read which the retry starts is answered. The first
    // read is still asleep.
    loader->stall = false;
    map->map()->retryButton()->click();
    ASSERT_TRUE(shown());
    EXPECT_EQ(markerTexts(), QStringList{"USD 150"});
}

TEST_F(StaysMapTest, TheBoxFollowsTheWindowAndNamesItsSourcesOnDemand)
{
    show({mapStay("a", -17.8, 31.05)});
    ASSERT_TRUE(shown());
    struct Case {
        int window, box;
    };
    // The heights fit 55 percent of the window held between 280 and 520: 800 gives 440, 400 would
    // give 220 and is raised to 280, and 1200 would give 660 and is cut to 520.
    for (const Case &c : {Case{800, 440}, Case{400, 280}, Case{1200, 520}}) {
        navigator->resize(900, c.window);
        QCoreApplication::processEvents();
        EXPECT_EQ(map->map()->height(), c.box) << c.window;
    }
    // Rotation is off, zoom runs from 2 to 20, light grey shows until tiles arrive.
    EXPECT_FALSE(view()->gestures().rotate);
    EXPECT_TRUE(view()->gestures().drag && view()->gestures().wheelZoom && view()->gestures().doubleClickZoom);
    EXPECT_DOUBLE_EQ(view()->minZoom(), 2);
    EXPECT_DOUBLE_EQ(view()->maxZoom(), 20);
    EXPECT_EQ(view()->backgroundColor(), QColor(0xE0, 0xE0, 0xE0));

    MapAttributionControl *attribution = map->map()->attribution();
    ASSERT_TRUE(attribution);
    QStringList texts;
    for (QPushButton *entry : attribution->entryButtons())
        texts << entry->text();
    EXPECT_EQ(texts, (QStringList{"OpenFreeMap", "© OpenMapTiles", "© OpenStreetMap contributors"}));
    EXPECT_FALSE(attribution->isExpanded());
    EXPECT_EQ(attribution->entriesOpacity(), 0);
    attribution->toggleButton()->click();
    // Half of the 200 ms fade. The wide range from 0.2 to 0.8 proves that the entries are in
    // between without fixing the easing curve.
    clock->advance(std::chrono::milliseconds(100));
    EXPECT_GT(attribution->entriesOpacity(), 0.2);
    EXPECT_LT(attribution->entriesOpacity(), 0.8);
    clock->advance(std::chrono::milliseconds(100));
    EXPECT_EQ(attribution->entriesOpacity(), 1);
    attribution->entryButtons()[2]->click();
    ASSERT_TRUE(waitUntil([&] { return !urls->opened.isEmpty(); }));
    EXPECT_EQ(urls->opened.first().host(), QStringLiteral("www.openstreetmap.org"));
    attribution->toggleButton()->click();
    clock->advance(std::chrono::milliseconds(200));
    EXPECT_EQ(attribution->entriesOpacity(), 0);
}

} // namespace
} // namespace nestova::test
