/*
 * Drives the map pin picker as a page on a Navigator, against a fake position source, a test
 * server that serves the map, and a clock the tests move by hand. A test calls the fixture's
 * open(), which stores the page in picker and returns the pending answer, then waits for
 * mapReady() where it needs a usable map. It acts through the page's buttons, drags on the map
 * view or direct calls, and reads labels, map and answer back. The plugin, the deployment settings
 * and the shared content cache are process-wide, so SetUp installs them before a page opens and
 * TearDown takes the page down before it lets the cache go.
 */
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QToolButton>

#include "app/config/deployment_settings.h"
#include "app/screens/shared/free_location_picker.h"
#include "app/services/utility/remote_content_cache.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/desktop_free_map.h"
#include "engine/app_bar.h"
#include "engine/map/map_view.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_geolocation.h"
#include "app/widgets/screen_base.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_map.h"

namespace nestova::test {
namespace {

// Shared by the two checks of the fallback case: the notice value and the label that displays it
// must carry the same sentence.
const QString kHarareNotice =
    QStringLiteral("Map opened at Harare, not your detected location. Move the pin to your property before confirming.");

class FreeLocationPickerTest : public BackendTest {
protected:
    // The base set-up runs first because the map routes and the style address below are both built
    // on its backend.
    void SetUp() override
    {
        BackendTest::SetUp();
        geolocation = std::make_shared<FakeGeolocation>();
        // Registered under the Geolocation interface before a picker opens, so the location
        // service built in open() reaches the fake and its calls land in the log.
        PluginRegistry::instance().provide<Geolocation>(geolocation);
        TestMap::serve(*backend);
        // Starts from a copy of the current settings and changes just the style address, so the
        // other settings keep their values.
        DeploymentSettings settings = DeploymentSettings::current();
        settings.mapStyleUrl = TestMap::styleUrl(*backend);
        DeploymentSettings::override(settings);
        // The fixture keeps only a weak pointer to this cache. The shared slot and running reads
        // own it, which lets TearDown see when the last of them lets go.
        auto cache = std::make_shared<RemoteContentCache>(QString());
        content = cache;
        RemoteContentCache::setShared(cache);
        navigator = std::make_unique<Navigator>();
        // Wide enough and wider than tall, so the picker starts with its panel beside the map.
        navigator->resize(1000, 700);
        // The picker opens over this page. It is also what remains, at depth 1, once the picker
        // closes.
        navigator->push(new QLabel(QStringLiteral("form")), QStringLiteral("/"));
        navigator->show();
    }
    void TearDown() override
    {
        // The pages go before the shared slot is emptied, so what can still own the cache
        // afterwards is a read that has not ended.
        navigator.reset();
        RemoteContentCache::resetShared();
        // Reads still in flight hold the cache; closing the server ends them. On a busy machine a
        // read can miss the close and then ends only at its time-out, which this test's clock
        // reaches at once.
        backend.reset();
        QCoreApplication::processEvents();
        // A default Limits object supplies the time-out, so this step follows the cache's own
        // setting instead of repeating a number.
        clock->advance(RemoteContentCache::Limits{}.timeout);
        // The weak pointer expires when the last owner is gone. A cache kept alive by anything
        // else fails the test here.
        EXPECT_TRUE(waitUntil([&] { return content.expired(); }));
        BackendTest::TearDown();
    }

    // Opens the picker over the form; the page is the navigator's top route.
    Pending<std::optional<LatLng>> open(std::optional<LatLng> initial, std::optional<QString> hint = std::nullopt)
    {
        // The navigator's current top route is the context to open over. The new page is on top as
        // soon as the call returns, so the next line needs no wait.
        Pending<std::optional<LatLng>> result(FreeLocationPicker::open(navigator->topRoute(), QStringLiteral("property"),
                                                                       hint, initial, CurrentLocationService()));
        // The cast gives null when the top route is some other page, which is why tests assert
        // picker before using it. A second open() points it at the newer page.
        picker = qobject_cast<FreeLocationPicker *>(navigator->topRoute());
        return result;
    }
    // Needs a live picker, so open() comes first. The result is false when the wait runs out,
    // hence the ASSERT_TRUE around its calls.
    bool mapReady() { return waitUntil([&] { return picker->isMapReady(); }); }
    // A drag on the map view from the centre by `by` pixels.
    void dragMap(QPointF by)
    {
        // Events go straight to the map view, not to the page, so the pin and the labels drawn
        // around it play no part in the drag.
        MapView *view = picker->map()->mapView();
        const QPointF from(view->width() / 2.0, view->height() / 2.0);
        // Sends one mouse event synchronously. The same point serves as the local position and,
        // mapped, as the global one, so the two agree.
        auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, view->mapToGlobal(at), button, buttons, Qt::NoModifier);
            QApplication::sendEvent(view, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        clock->advance(std::chrono::milliseconds(400)); // slow: no fling
        // The whole distance arrives in a single move event. In a move no button changes, so the
        // button is NoButton while the left one stays in the held set.
        send(QEvent::MouseMove, from + by, Qt::NoButton, Qt::LeftButton);
        clock->advance(std::chrono::milliseconds(400));
        send(QEvent::MouseButtonRelease, from + by, Qt::NoButton, Qt::NoButton);
    }

    std::shared_ptr<FakeGeolocation> geolocation;
    std::unique_ptr<Navigator> navigator;
    // Becomes null by itself when the page is deleted, so a closed picker is not left behind as a
    // dangling pointer.
    QPointer<FreeLocationPicker> picker;
    std::weak_ptr<RemoteContentCache> content;
};

// A given start makes a position read needless: the log must be empty right after opening and
// again once the map is ready.
TEST_F(FreeLocationPickerTest, WithAStartingPositionTheDeviceIsNotAskedAndConfirmReturnsThePin)
{
    auto result = open(LatLng{-26.2041, 28.0473});
    ASSERT_TRUE(picker);
    EXPECT_TRUE(geolocation->log.isEmpty());
    EXPECT_EQ(picker->scaffold()->appBar()->title(), QStringLiteral("Pin your property"));
    // Latitude comes first and both numbers have six decimals, so -26.2041 is shown as -26.204100.
    EXPECT_EQ(picker->positionLabel()->text(), QStringLiteral("-26.204100, 28.047300"));
    EXPECT_EQ(picker->guidanceLabel()->text(), QStringLiteral("Check the pin before using this location."));
    EXPECT_FALSE(picker->noticeLabel()->isVisible());
    EXPECT_EQ(picker->locateButton()->text(), QStringLiteral("Use my current location"));
    EXPECT_EQ(picker->confirmButton()->text(), QStringLiteral("Use this location"));
    // Disabled until the map says it is ready.
    EXPECT_FALSE(picker->confirmButton()->isEnabled());
    ASSERT_TRUE(mapReady());
    EXPECT_TRUE(picker->confirmButton()->isEnabled());
    EXPECT_TRUE(geolocation->log.isEmpty());

    dragMap(QPointF(-40, 25));
    // Copied before the click, because confirming closes the page that holds the position.
    const LatLng moved = *picker->position();
    EXPECT_NE(moved, (LatLng{-26.2041, 28.0473}));
    picker->confirmButton()->click();
    const std::optional<LatLng> chosen = result.get();
    ASSERT_TRUE(chosen);
    // Exact equality is meant: the caller gets the very position the page held, not one read back
    // from the rounded label.
    EXPECT_EQ(*chosen, moved);
    // East and north of the start: the map moved left and down under the pin.
    EXPECT_GT(chosen->longitude, 28.0473);
    EXPECT_GT(chosen->latitude, -26.2041);
}

// With neither a starting position nor a device fix the page falls back to a fixed place, and a
// ready map alone is not enough to confirm it.
TEST_F(FreeLocationPickerTest, NoDevicePositionOpensHarareAndNeedsOneRealMove)
{
    geolocation->positionFailsWith = QStringLiteral("unavailable");
    auto result = open(std::nullopt);
    ASSERT_TRUE(picker);
    // The order matters: is the location service on, is permission given, and only then the read
    // that fails.
    EXPECT_EQ(geolocation->log, (QStringList{"enabled", "check", "position"}));
    EXPECT_EQ(picker->position(), FreeLocationPicker::kFallbackPosition);
    EXPECT_EQ(picker->positionLabel()->text(), QStringLiteral("-17.825200, 31.033500"));
    EXPECT_TRUE(picker->isFallback());
    EXPECT_EQ(picker->notice(), kHarareNotice);
    EXPECT_EQ(picker->noticeLabel()->text(), kHarareNotice);
    EXPECT_EQ(picker->guidanceLabel()->text(), QStringLiteral("Move the pin to the correct place first."));
    ASSERT_TRUE(mapReady());
    EXPECT_EQ(picker->map()->centre(), FreeLocationPicker::kFallbackPosition);
    // The map is ready here, so what still blocks the button is the untouched fallback position.
    EXPECT_FALSE(picker->confirmButton()->isEnabled());

    // Tiny steps never count, however many: each report also becomes the position.
    LatLng at = FreeLocationPicker::kFallbackPosition;
    // Five steps of 0.000009 degrees add up to 0.000045, from -17.825200, 31.033500 to about
    // -17.825155, 31.033455. Each step is measured from the one before, so the sum does not count
    // as a move.
    for (int i = 0; i < 5; ++i) {
        at.latitude += 0.000009;
        at.longitude -= 0.000009;
        picker->onMapMoved(at);
    }
    EXPECT_TRUE(picker->isFallback());
    EXPECT_EQ(picker->position(), at);
    EXPECT_FALSE(picker->confirmButton()->isEnabled());

    // One drag step of a few pixels (past the tap slop) does.
    dragMap(QPointF(6, 0));
    // Leaving the fallback changes several things together: the notice empties and hides, the
    // guidance switches to the normal sentence and the confirm button opens.
    EXPECT_FALSE(picker->isFallback());
    EXPECT_TRUE(picker->notice().isEmpty());
    EXPECT_FALSE(picker->noticeLabel()->isVisible());
    EXPECT_EQ(picker->guidanceLabel()->text(), QStringLiteral("Check the pin before using this location."));
    EXPECT_TRUE(picker->confirmButton()->isEnabled());
    picker->confirmButton()->click();
    EXPECT_TRUE(result.get().has_value());
}

// Locating replaces the map widget instead of moving the old one. The generation number tells the
// maps apart, so a ready report from a replaced map can be ignored.
TEST_F(FreeLocationPickerTest, UsingTheCurrentLocationBuildsANewMapAndALateMapLoses)
{
    auto result = open(LatLng{-26.2041, 28.0473});
    ASSERT_TRUE(mapReady());
    // Moves the pin off its start, so the located position has to replace one the user chose by
    // hand.
    dragMap(QPointF(30, 0));
    // Taken before locating, to be compared with the new number and to play the old map's late
    // report.
    const quint64 generation = picker->mapGeneration();
    QPointer<DesktopFreeMap> oldMap = picker->map();
    // The next map loads through a loader the test holds: the style and tiles the first map
    // loaded are at hand already, so the new map could otherwise be ready before it is looked at.
    auto loader = std::make_shared<MemoryMapLoader>();
    loader->holdFetches = true;
    picker->setMapSource(loader, QUrl(MemoryMapLoader::styleUrl()));

    // Keeps the position read open so that the in-between state can be looked at. Without it the
    // read could end before the checks run.
    geolocation->holdPositions = true;
    geolocation->position = {-17.78, 31.05};
    picker->locateButton()->click();
    // The click only starts the work. Waiting for the held read makes sure the request has reached
    // the fake.
    ASSERT_TRUE(waitUntil([&] { return geolocation->heldCount() == 1; }));
    EXPECT_TRUE(picker->isLocating());
    EXPECT_EQ(picker->locateButton()->text(), QStringLiteral("Getting your location…"));
    EXPECT_FALSE(picker->locateButton()->isEnabled());
    EXPECT_FALSE(picker->confirmButton()->isEnabled());
    // A second press while locating asks nothing more.
    runSync(picker->locate());
    // Still one: the second call came back while the first read was held, and added no read of its
    // own.
    EXPECT_EQ(geolocation->heldCount(), 1);

    // Without an argument the fake answers with its position field, set above to -17.78, 31.05.
    geolocation->releasePosition();
    ASSERT_TRUE(waitUntil([&] { return !picker->isLocating(); }));
    EXPECT_EQ(picker->locateButton()->text(), QStringLiteral("Use my current location"));
    EXPECT_TRUE(picker->locateButton()->isEnabled());
    // One successful locate builds exactly one map, so the number rises by one.
    EXPECT_EQ(picker->mapGeneration(), generation + 1);
    EXPECT_EQ(picker->position(), (LatLng{-17.78, 31.05}));
    // Readiness belongs to a map, not to the page. The first map was ready, yet the new one starts
    // from not ready and the confirm button closes again.
    EXPECT_FALSE(picker->isMapReady());
    EXPECT_FALSE(picker->confirmButton()->isEnabled());
    EXPECT_NE(picker->map(), oldMap.data());
    EXPECT_EQ(picker->map()->centre(), (LatLng{-17.78, 31.05}));
    // The new map is loading its style.
    ASSERT_TRUE(waitUntil([&] { return loader->heldCount() > 0; }));
    // The old map's word comes too late.
    picker->onMapReady(generation);
    // The report carried the earlier generation, which no longer matches, so neither the ready
    // flag nor the button changes.
    EXPECT_FALSE(picker->isMapReady());
    EXPECT_FALSE(picker->confirmButton()->isEnabled());
    // Holding is switched off before the release, so the fetches that follow the style are not
    // held in their turn.
    loader->holdFetches = false;
    loader->releaseHeld();
    ASSERT_TRUE(mapReady());
    EXPECT_TRUE(picker->confirmButton()->isEnabled());
    // Delivers the deletions queued with deleteLater. Until they run, the old map can still exist
    // and the pointer below would not be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(oldMap.isNull());
}

// Failing to locate is handled differently once a position exists: nothing falls back to Harare,
// and the user just gets a notice.
TEST_F(FreeLocationPickerTest, ALaterFailureKeepsThePositionAndSaysSo)
{
    auto result = open(LatLng{-26.2041, 28.0473});
    ASSERT_TRUE(mapReady());
    const quint64 generation = picker->mapGeneration();
    geolocation->permission = LocationPermission::DeniedForever;
    runSync(picker->locate());
    EXPECT_EQ(picker->position(), (LatLng{-26.2041, 28.0473}));
    // An unchanged generation means the map was not rebuilt, so it is still ready and the confirm
    // button stays usable.
    EXPECT_EQ(picker->mapGeneration(), generation);
    EXPECT_FALSE(picker->isFallback());
    EXPECT_EQ(picker->notice(), QStringLiteral("Could not get an accurate device location. You can still select your "
                                               "property on the map."));
    EXPECT_TRUE(picker->confirmButton()->isEnabled());
}

TEST_F(FreeLocationPickerTest, WhileTheFirstPositionIsReadThePlaceholderShows)
{
    // Set before opening, because with no starting position the page asks the device at once.
    geolocation->holdPositions = true;
    auto result = open(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return geolocation->heldCount() == 1; }));
    // No position means no map either. The page does not put up a guessed place while the answer
    // is still open.
    EXPECT_FALSE(picker->position());
    EXPECT_EQ(picker->map(), nullptr);
    EXPECT_FALSE(picker->placeholderText()->isVisible());
    EXPECT_FALSE(picker->positionLabel()->isVisible());
    EXPECT_FALSE(picker->pin()->isVisible());
    EXPECT_EQ(picker->placeholderText()->text(),
              QStringLiteral("Get your current location to open the map. No guessed location will be used."));
    // The map's place holds the loading placeholder, over the whole map area.
    auto *waiting = picker->findChild<ScreenBase *>(QStringLiteral("pickerWaiting"));
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->state(), ScreenBase::State::loading);
    ASSERT_NE(waiting->skeleton(), nullptr);
    EXPECT_TRUE(waiting->skeleton()->isVisible());
    // The placeholder is placed in the map area's own coordinates, so covering it fully means
    // having exactly its rect.
    EXPECT_EQ(waiting->geometry(), picker->mapArea()->rect());
    // Taken before the release below, since afterwards the map replaces the state shown in the
    // picture.
    EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("free_location_picker-locating"), QSize(1000, 700)).isEmpty());
    // This overload answers with the given position and leaves the fake's own field out of it.
    geolocation->releasePosition(PlatformPosition{-26.1, 28.1});
    ASSERT_TRUE(waitUntil([&] { return picker->map() != nullptr; }));
    EXPECT_FALSE(waiting->isVisible()) << "the map takes its place";
    // A real fix is not a fallback, so there is no notice to clear and no forced move.
    EXPECT_FALSE(picker->isFallback());
    EXPECT_TRUE(picker->notice().isEmpty());
    EXPECT_TRUE(picker->pin()->isVisible());
}

TEST_F(FreeLocationPickerTest, ClosingReturnsNothing)
{
    auto result = open(LatLng{-26.2041, 28.0473});
    auto *close = picker->scaffold()->appBar()->findChild<QToolButton *>(QStringLiteral("pickerClose"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->toolTip(), QStringLiteral("Close"));
    close->click();
    // An empty optional is how the caller tells closing from confirming, even though the page held
    // a valid position.
    EXPECT_EQ(result.get(), std::nullopt);
    EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(FreeLocationPickerTest, ABodyWideEnoughAndWiderThanTallStandsSideBySide)
{
    // The body is the page without its app bar. The side-by-side rule looks at that size, not at
    // the window's.
    struct Case {
        QSize body;
        bool sideBySide;
    };
    // 600 by 599 is just wide enough and one pixel wider than tall. 600 by 600 fails because equal
    // sides are not wider, 500 by 400 is too narrow, and 800 by 900 is taller than wide.
    const Case cases[] = {{{800, 600}, true}, {{600, 599}, true}, {{500, 400}, false}, {{800, 900}, false}, {{600, 600}, false}};
    auto result = open(LatLng{-26.2041, 28.0473});
    const int bar = picker->scaffold()->appBar()->sizeHint().height();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.body.width() << "×" << c.body.height());
        // The bar's height is added on top, so what is left for the body is exactly the size of
        // the case.
        navigator->resize(c.body.width(), c.body.height() + bar);
        // Layout requests are delivered first and other events after them, so the geometry read
        // below is already settled.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        // Stops here if the body did not get its size, since the geometry checks below would then
        // measure another case.
        ASSERT_EQ(picker->mapArea()->parentWidget()->size(), c.body);
        EXPECT_EQ(picker->isSideBySide(), c.sideBySide);
        const QRect map = picker->mapArea()->geometry();
        const QRect panel = picker->panel()->geometry();
        if (c.sideBySide) {
            EXPECT_EQ(panel.width(), 300);
            EXPECT_EQ(panel.height(), c.body.height());
            // QRect::right() is left plus width minus 1. In an 800 wide body the map spans 0 to
            // 499 and the panel starts at 500.
            EXPECT_EQ(panel.left(), map.right() + 1);
            EXPECT_EQ(map.height(), c.body.height());
        } else {
            EXPECT_EQ(panel.width(), c.body.width());
            // Stacked, the panel takes at most 48 % of the body height: 288 of 600 pixels, for
            // example.
            EXPECT_LE(panel.height(), int(c.body.height() * 0.48));
            EXPECT_EQ(panel.top(), map.bottom() + 1);
            EXPECT_EQ(map.width(), c.body.width());
        }
        // The pin's tip is at the map's centre.
        EXPECT_EQ(picker->pinTip(), QPoint(map.width() / 2, map.height() / 2));
    }
}

// One bound of 25 seconds covers the whole load, the style and the tile description together. It
// does not start anew with the second read.
TEST_F(FreeLocationPickerTest, AStyleReadOverTwentyFiveSecondsOffersRetryAndRetryWorks)
{
    const QString root = backend->apiRoot() + QStringLiteral("/map");
    // Both replies are held, so the test decides on the test clock when each one arrives.
    backend->on("GET", QStringLiteral("/map/styles/liberty"), FakeReply::raw(TestMap::style(root), "application/json").held());
    backend->on("GET", QStringLiteral("/map/tiles.json"), FakeReply::raw(TestMap::tileJson(root), "application/json").held());
    auto result = open(LatLng{-26.2041, 28.0473});
    // The style comes after 15 s, its tile description never within the bound.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    clock->advance(std::chrono::seconds(15));
    backend->release();
    // The count is back at one: the style was delivered and the map now waits for the tile
    // description.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // 15 s plus 9.999 s is 24.999 s, one millisecond short of the bound, so the map must still be
    // loading.
    clock->advance(std::chrono::milliseconds(9'999));
    EXPECT_EQ(picker->map()->state(), DesktopFreeMap::State::Loading);
    clock->advance(std::chrono::milliseconds(1));
    // The clock has passed the bound, but the change of state may need the event loop to run,
    // hence a wait instead of a direct check.
    ASSERT_TRUE(waitUntil([&] { return picker->map()->state() == DesktopFreeMap::State::Failed; }));
    auto *text = picker->map()->findChild<QLabel *>(QStringLiteral("freeMapFailure"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(text->text(), QStringLiteral("Could not load the free map. Check your internet connection and try again."));
    EXPECT_EQ(picker->map()->retryButton()->text(), QStringLiteral("Retry map"));
    EXPECT_FALSE(picker->confirmButton()->isEnabled());
    // A failed map blocks confirming but not locating, so the user has another action besides the
    // retry.
    EXPECT_TRUE(picker->locateButton()->isEnabled());

    picker->map()->retryButton()->click();
    EXPECT_EQ(picker->map()->state(), DesktopFreeMap::State::Loading);
    backend->releaseAll();
    ASSERT_TRUE(mapReady());
    EXPECT_EQ(picker->map()->state(), DesktopFreeMap::State::Shown);
    EXPECT_TRUE(picker->confirmButton()->isEnabled());
}

TEST_F(FreeLocationPickerTest, TheInformationDialogShowsTheHintOrTheDefaultText)
{
    auto result = open(LatLng{-26.2041, 28.0473});
    // Opened without a hint, so the page uses its own long text.
    EXPECT_EQ(picker->informationText(),
              QStringLiteral("The map starts at your saved property location or your device’s current location. Move the map "
                             "until the pin is over the property, then confirm. Location permission and internet access are "
                             "needed. A laptop may not provide an accurate fix. If device location is unavailable, Harare is "
                             "shown only as a starting view. Move the pin to your property before confirming. Addresses are "
                             "entered manually; there is no paid address lookup. Map data: OpenFreeMap, © OpenMapTiles and © "
                             "OpenStreetMap contributors."));
    auto *info = picker->scaffold()->appBar()->findChild<QToolButton *>(QStringLiteral("pickerInformation"));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->toolTip(), QStringLiteral("Location information"));
    info->click();
    // The dialog is a route of its own. The lines below search the top route, so it must be the
    // dialog and not the picker.
    ASSERT_EQ(navigator->topRouteKind(), Navigator::RouteKind::Dialog);
    auto *dialogText = navigator->topRoute()->findChild<QLabel *>(QStringLiteral("mapInformationText"));
    ASSERT_NE(dialogText, nullptr);
    EXPECT_EQ(dialogText->text(), picker->informationText());
    for (QPushButton *b : navigator->topRoute()->findChildren<QPushButton *>())
        if (b->text() == QStringLiteral("OK"))
            b->click();
    // OK removed the dialog alone; the picker is on top again.
    EXPECT_EQ(navigator->topRouteKind(), Navigator::RouteKind::Page);
    picker->closePage();
    result.get();

    const QString hint = QStringLiteral("Move the map to your delivery location and confirm the pin.");
    auto second = open(LatLng{1, 2}, hint);
    // The hint replaces the default text entirely; nothing of the long text is added to it.
    EXPECT_EQ(picker->informationText(), hint);
}

TEST_F(FreeLocationPickerTest, Screenshots)
{
    for (const char *id : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(id));
        auto result = open(LatLng{-17.8252, 31.0335});
        ASSERT_TRUE(mapReady());
        EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("free_location_picker-%1").arg(QLatin1String(id)),
                                    QSize(1000, 700))
                         .isEmpty());
        // 480 by 800 is taller than wide, so this picture shows the stacked layout.
        EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("free_location_picker-%1-stacked").arg(QLatin1String(id)),
                                    QSize(480, 800))
                         .isEmpty());
        picker->closePage();
        result.get();
        // Puts the window back to the fixture's size, so the next page starts in the wide layout
        // again.
        navigator->resize(1000, 700);
    }
    geolocation->positionFailsWith = QStringLiteral("unavailable");
    auto result = open(std::nullopt);
    ASSERT_TRUE(mapReady());
    EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("free_location_picker-fallback"), QSize(1000, 700)).isEmpty());
    // Set only after the fallback map has loaded; earlier, that picture would have shown a failed
    // map.
    backend->on("GET", QStringLiteral("/map/styles/liberty"), FakeReply::error(503, QStringLiteral("DOWN"), QStringLiteral("down")));
    auto cache = std::make_shared<RemoteContentCache>(QString()); // forgets the style read above
    // The weak pointer has to follow the new cache, or TearDown would watch the old one and miss a
    // reader of this one.
    content = cache;
    RemoteContentCache::setShared(cache);
    picker->closePage();
    result.get();
    auto failed = open(LatLng{-17.8252, 31.0335});
    // Waits for the failed state, so the picture shows the retry view and not a map still loading.
    ASSERT_TRUE(waitUntil([&] { return picker->map()->state() == DesktopFreeMap::State::Failed; }));
    EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("free_location_picker-retry"), QSize(1000, 700)).isEmpty());
}

} // namespace
} // namespace nestova::test
