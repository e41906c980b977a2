/*
 * Builds marketplace screens, sheets and dialogs one at a time, checks the state each has straight
 * after construction, then deletes it and checks that the objects it named are destroyed exactly
 * once. The table in screenCases() supplies one builder per case, and the parameterised test runs
 * the shared steps: build, watch the destroyed signals, process events, delete, flush deferred
 * deletes, then advance the fixture's clock to see that no further request is sent. A second suite
 * covers who closes the network client: a MarketplaceScreen that made its own API closes it on
 * deletion, while one that was given an API leaves it open.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QUuid>

#include "app/screens/marketplace/market_alerts_screen.h"
#include "app/screens/marketplace/market_detail_screen.h"
#include "app/screens/marketplace/market_dialogs.h"
#include "app/screens/marketplace/market_edit_screen.h"
#include "app/screens/marketplace/market_filter_sheet.h"
#include "app/screens/marketplace/product_edit_screen.h"
#include "app/screens/marketplace/service_edit_screen.h"
#include "app/screens/marketplace/seller_dashboard_screen.h"
#include "app/screens/marketplace/seller_listings_screen.h"
#include "app/services/business/marketplace_api.h"
#include "app/services/communication/social_live.h"
#include "app/widgets/campus_scroll_controller.h"
#include "app/widgets/card_grid_view.h"
#include "app/widgets/listing_map_view.h"
#include "app/widgets/market_map_panel.h"
#include "app/widgets/store_photo_gallery.h"
#include "engine/async/debouncer.h"
#include "tests/screens/marketplace/marketplace_fixture.h"

namespace nestova::test {
namespace {

// What a case built: the screen, and the objects its release must free (each exactly once).
struct BuiltScreen {
    // The test deletes this pointer itself, so a builder must not give the widget a parent or
    // another owner. Left null, it fails the test's first assertion.
    QWidget *screen = nullptr;
    // These objects are only watched, not owned. Each must be alive when the builder returns,
    // because the test connects to its destroyed signal before deleting the screen. An empty list
    // skips the counting but keeps the checks that follow the deletion.
    QList<QObject *> released;
};

struct ScreenCase {
    // Also the source of the generated test name, so it must stay unique once everything but ASCII
    // letters and digits has been removed.
    const char *name;
    // Builds the screen, checks its state at creation (before anything of its own start-up that
    // waits), and names what its release frees.
    std::function<BuiltScreen(const std::shared_ptr<MarketplaceApi> &api)> build;
};

// Parses the JSON row that the fixture's list route would send, so the item passes through the
// same conversion as one from the backend. The id "d1" gives the title "Item d1".
MarketItem stateItem(const QString &id, const QString &category = QStringLiteral("electronics"))
{
    return MarketItem::fromJson(marketRow(id, QStringLiteral("Item ") + id, category));
}

// Building the table creates no widget: each lambda runs only when a test calls build. That
// matters because a QWidget needs an application object to exist first.
const QList<ScreenCase> &screenCases()
{
    static const QList<ScreenCase> cases{
        {"MarketplaceScreen", [](const std::shared_ptr<MarketplaceApi> &api) {
             // The second argument picks the catalogue: false starts in the "products" section,
             // true in "services" as in the next case.
             auto *screen = new MarketplaceScreen(api, false);
             EXPECT_EQ(screen->api(), api);
             EXPECT_EQ(screen->section(), "products");
             EXPECT_EQ(screen->grid()->scrollController()->offset(), 0);
             EXPECT_TRUE(screen->searchBox()->text().isEmpty());
             EXPECT_TRUE(screen->items().isEmpty());
             EXPECT_EQ(screen->mode(), "browse");
             EXPECT_EQ(screen->sort(), "random");
             EXPECT_FALSE(screen->isMapShown());
             EXPECT_EQ(screen->currentFilters(), MarketFilters());
             EXPECT_FALSE(screen->error() || screen->moreError());
             EXPECT_TRUE(screen->isLoading()); // the first page is on its way
             EXPECT_FALSE(screen->isLoadingMore());
             EXPECT_FALSE(screen->hasMore());
             EXPECT_EQ(screen->page(), 1);
             // findChild returns null if the screen has no Debouncer, and the null check in the
             // test then fails, so a missing timer cannot slip through.
             return BuiltScreen{screen, {screen->searchBox(), screen->grid()->scrollController(), screen->findChild<Debouncer *>()}};
         }},
        {"MarketplaceScreen (services)", [](const std::shared_ptr<MarketplaceApi> &api) {
             auto *screen = new MarketplaceScreen(api, true);
             EXPECT_EQ(screen->section(), "services");
             // The category is preset to "services", yet filtered() stays false: the fixed
             // category of this catalogue does not count as a filter.
             EXPECT_EQ(screen->category(), "services");
             EXPECT_FALSE(screen->filtered());
             return BuiltScreen{screen, {screen->searchBox(), screen->grid()->scrollController(), screen->findChild<Debouncer *>()}};
         }},
        {"MarketDetailScreen", [](const std::shared_ptr<MarketplaceApi> &api) {
             auto *screen = new MarketDetailScreen(api, stateItem("d1"));
             EXPECT_EQ(screen->item().id, "d1");
             // The fixture has already stored a session, but right after construction the viewer's
             // id is still unset.
             EXPECT_FALSE(screen->viewerId().has_value());
             EXPECT_FALSE(screen->isAdding());
             EXPECT_FALSE(screen->isBusy());
             EXPECT_EQ(screen->photoIndex(), 0);
             return BuiltScreen{screen, {}};
         }},
        {"MarketFilterSheet", [](const std::shared_ptr<MarketplaceApi> &) {
             // None of the sheet's fields is touched, so result() must equal what was given. The
             // minimum price 5 is shown as "5.0" and still has to compare equal to 5.
             MarketFilters given;
             given.category = QStringLiteral("clothing");
             given.audience = QStringLiteral("women");
             given.city = QStringLiteral("Harare");
             given.institutionId = QStringLiteral("uz");
             given.minPrice = 5;
             given.sort = QStringLiteral("newest");
             auto *sheet = new MarketFilterSheet(false, given);
             EXPECT_EQ(sheet->minimumEdit()->text(), "5.0");
             EXPECT_TRUE(sheet->maximumEdit()->text().isEmpty());
             EXPECT_EQ(sheet->result(), given);
             return BuiltScreen{sheet, {sheet->minimumEdit(), sheet->maximumEdit()}};
         }},
        {"MarketFilterSheet (services)", [](const std::shared_ptr<MarketplaceApi> &) {
             MarketFilters given;
             // A services sheet overrides the category it is given: "electronics" goes in and
             // "services" comes out.
             given.category = QStringLiteral("electronics");
             given.maxPrice = 12.5;
             auto *sheet = new MarketFilterSheet(true, given);
             EXPECT_EQ(sheet->result().category, "services");
             EXPECT_EQ(sheet->maximumEdit()->text(), "12.5");
             return BuiltScreen{sheet, {sheet->minimumEdit(), sheet->maximumEdit()}};
         }},
        {"MarketEditScreen", [](const std::shared_ptr<MarketplaceApi> &api) {
             // MarketEditScreen is tested through its derived ProductEditScreen; the base pointer
             // below limits the checks to what the base class offers.
             auto *screen = new ProductEditScreen(api);
             MarketEditScreen *form = screen;
             const QUuid id(form->clientId());
             // QUuid yields a null id for text it cannot parse, so this checks the format of
             // clientId() as well as its presence.
             EXPECT_FALSE(id.isNull());
             EXPECT_EQ(id.version(), QUuid::Random);
             for (QLineEdit *edit : {form->titleEdit(), form->priceEdit(), form->durationEdit(), form->areaEdit(), form->contactEdit()})
                 EXPECT_TRUE(edit->text().isEmpty()) << edit->objectName().toStdString();
             EXPECT_TRUE(form->aboutEdit()->toPlainText().isEmpty());
             // Unlike the other text fields checked here, stock starts with a value.
             EXPECT_EQ(form->stockEdit()->text(), "1");
             EXPECT_TRUE(form->photos().isEmpty());
             // One assertion covers the whole group, so a failure does not tell which of the
             // values was set.
             EXPECT_FALSE(form->category() || form->subcategory() || form->audience() || form->condition() || form->city() ||
                          form->institutionId() || form->storeId());
             EXPECT_TRUE(form->stores().isEmpty());
             EXPECT_EQ(form->pricingType(), "fixed");
             EXPECT_EQ(form->serviceDelivery(), "visit");
             EXPECT_FALSE(form->address() || form->location());
             EXPECT_FALSE(form->isLoadingStores() || form->isSaving() || form->isPicking());
             EXPECT_FALSE(form->storeError() || form->photoError());
             EXPECT_EQ(form->scrollController()->offset(), 0);
             return BuiltScreen{screen,
                                {form->titleEdit(), form->aboutEdit(), form->priceEdit(), form->stockEdit(), form->durationEdit(),
                                 form->areaEdit(), form->contactEdit(), form->scrollController()}};
         }},
        {"RestockDialog (stock 0)", [](const std::shared_ptr<MarketplaceApi> &) {
             // A stock of 0 leaves the field blank instead of showing "0", while the next case has
             // 3 filled in beforehand.
             auto *dialog = new RestockDialog(0);
             EXPECT_TRUE(dialog->quantity()->text().isEmpty());
             return BuiltScreen{dialog, {dialog->quantity()}};
         }},
        {"RestockDialog (stock 3)", [](const std::shared_ptr<MarketplaceApi> &) {
             auto *dialog = new RestockDialog(3);
             EXPECT_EQ(dialog->quantity()->text(), "3");
             return BuiltScreen{dialog, {dialog->quantity()}};
         }},
        {"MarketAlertsScreen", [](const std::shared_ptr<MarketplaceApi> &api) {
             // This screen takes the inner API object, not the MarketplaceApi around it. The test
             // later asks that same object whether its client is still open.
             auto *screen = new MarketAlertsScreen(api->api());
             EXPECT_TRUE(screen->alerts().isEmpty());
             EXPECT_TRUE(screen->institutionNames().isEmpty());
             EXPECT_FALSE(screen->institutionId() || screen->type() || screen->error());
             EXPECT_TRUE(screen->isLoading());
             EXPECT_FALSE(screen->isBusy());
             // The screen already counts as loading while the counter is at 0. The two seller
             // screens below differ: their requestNumber() is 1 as soon as they are built.
             EXPECT_EQ(screen->loadCounter(), 0u);
             EXPECT_TRUE(screen->keywordsEdit()->text().isEmpty());
             EXPECT_TRUE(screen->priceEdit()->text().isEmpty());
             return BuiltScreen{screen, {screen->keywordsEdit(), screen->priceEdit()}};
         }},
        {"StorePhotoGallery", [](const std::shared_ptr<MarketplaceApi> &) {
             // Names under .invalid are reserved and never resolve, so these addresses cannot lead
             // to a real photo.
             auto *gallery = new StorePhotoGallery({QStringLiteral("https://photos.invalid/1.jpg"), QStringLiteral("https://photos.invalid/2.jpg")},
                                                   [](int) {});
             EXPECT_EQ(gallery->currentIndex(), 0);
             // The index counts from 0 and the text from 1, so index 0 of two photos reads "1 /
             // 2".
             EXPECT_EQ(gallery->counterText(), "1 / 2");
             return BuiltScreen{gallery, {}};
         }},
        {"MarketMapPanel", [](const std::shared_ptr<MarketplaceApi> &) {
             ListingMapPin pin;
             pin.id = QStringLiteral("p1");
             pin.latitude = -17.78;
             pin.longitude = 31.05;
             pin.label = QStringLiteral("USD 5.00");
             auto *panel = new MarketMapPanel({pin}, [](const ListingMapPin &) {}, 1, false);
             // ASSERT_ macros return without a value and so cannot be used in a lambda that
             // returns a BuiltScreen. The expectation records the failure and the if keeps a null
             // map from being dereferenced.
             EXPECT_NE(panel->map(), nullptr);
             if (panel->map()) {
                 EXPECT_EQ(panel->map()->clusterZoom(), 14.0);
                 EXPECT_EQ(panel->map()->state(), ListingMapView::State::Loading);
             }
             return BuiltScreen{panel, {}};
         }},
        {"SellerDashboardScreen", [](const std::shared_ptr<MarketplaceApi> &api) {
             auto *screen = new SellerDashboardScreen(api);
             EXPECT_FALSE(screen->dashboard().has_value());
             EXPECT_FALSE(screen->error().has_value());
             EXPECT_TRUE(screen->isLoading());
             EXPECT_FALSE(screen->isReloadPending());
             EXPECT_EQ(screen->requestNumber(), 1u); // its start-up load
             return BuiltScreen{screen, {screen->findChild<Debouncer *>()}};
         }},
        {"SellerListingsScreen", [](const std::shared_ptr<MarketplaceApi> &api) {
             auto *screen = new SellerListingsScreen(api, false);
             EXPECT_TRUE(screen->items().isEmpty());
             EXPECT_TRUE(screen->isLoading());
             EXPECT_FALSE(screen->hasMore());
             EXPECT_FALSE(screen->error().has_value());
             EXPECT_TRUE(screen->busyIds().isEmpty());
             // The page is 0 until the first answer here, whereas MarketplaceScreen starts at 1.
             EXPECT_EQ(screen->page(), 0);
             EXPECT_EQ(screen->requestNumber(), 1u); // its start-up load
             return BuiltScreen{screen, {}};
         }},
    };
    return cases;
}

// Joins the backend fixture with a table row. Each row runs as its own test with a fresh SetUp and
// TearDown, so cases share no backend state.
class MarketScreenStateTest : public MarketplaceFixture, public ::testing::WithParamInterface<ScreenCase> {};

// Each screen starts with the values of its table and its release frees what it owns once;
// a client handed to it stays open for its owner.
TEST_P(MarketScreenStateTest, StartsWithItsValuesAndItsReleaseFreesEachResourceOnce)
{
    // Held here as a shared pointer so that the API outlives the screen and its client can be
    // examined after the deletion.
    auto api = std::make_shared<MarketplaceApi>();
    BuiltScreen built = GetParam().build(api);
    ASSERT_NE(built.screen, nullptr);
    // Counts destroyed signals by address. After the deletion the addresses serve only as keys and
    // must not be dereferenced.
    QHash<QObject *, int> freed;
    for (QObject *resource : std::as_const(built.released)) {
        ASSERT_NE(resource, nullptr);
        // The resource is its own context object, which works because QObject emits destroyed
        // before it drops its connections. The map is captured by reference, so it has to outlive
        // the watched objects.
        QObject::connect(resource, &QObject::destroyed, resource, [&freed, resource] { ++freed[resource]; });
    }
    // Lets queued start-up work begin, so that the deletion can meet a screen with requests still
    // under way.
    QCoreApplication::processEvents();
    delete built.screen;
    // Objects handed to deleteLater() may still be alive at this point; sending the deferred
    // deletes by hand settles them before the counting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // value() gives 0 for an address that was never recorded, so an object that was not freed
    // fails here too.
    for (QObject *resource : std::as_const(built.released))
        EXPECT_EQ(freed.value(resource), 1);
    EXPECT_FALSE(api->api()->client()->isClosed());

    // Nothing it started runs after it: once what was on its way has landed, no timer fires
    // and no live event reaches it.
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Earlier requests have to finish first, otherwise they could change the count that is taken
    // next.
    EXPECT_TRUE(waitUntil([&] { return backend->openConnections() == 0; }));
    // The baseline for the last check. Two triggers follow, a live notification and two seconds on
    // the clock, which is well past the 350 ms search pause. An unchanged count means that neither
    // reached a screen that would have sent a request.
    const int before = int(backend->requests().size());
    SocialLive::shared().notifyListeners();
    clock->advance(std::chrono::seconds(2));
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(int(backend->requests().size()), before);
}

INSTANTIATE_TEST_SUITE_P(MarketScreens, MarketScreenStateTest, ::testing::ValuesIn(screenCases()),
                         [](const ::testing::TestParamInfo<ScreenCase> &info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name. "RestockDialog (stock 0)" becomes
                             // "RestockDialogstock0", which still differs from the name of the
                             // stock 3 case.
                             QString name = QString::fromLatin1(info.param.name);
                             name.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")));
                             return name.toStdString();
                         });

// A separate class because TEST_F and TEST_P cannot share a suite, and these checks take no
// parameter.
class MarketplaceClientOwnershipTest : public MarketplaceFixture {};

TEST_F(MarketplaceClientOwnershipTest, AScreenWithoutAClientClosesItsOwnAndOneGivenAClientNeverDoes)
{
    // Its own client, closed once with the screen.
    auto *own = new MarketplaceScreen(false);
    // The copy keeps the API object alive once the screen is gone, so its client can still be
    // asked whether it was closed.
    const std::shared_ptr<MarketplaceApi> built = own->api();
    ASSERT_TRUE(waitUntil([&] { return !own->isLoading(); }));
    EXPECT_FALSE(built->api()->client()->isClosed());
    delete own;
    EXPECT_TRUE(built->api()->client()->isClosed());

    // A given client outlives the screen, also with a search waiting for its pause.
    auto given = std::make_shared<MarketplaceApi>();
    auto *screen = new MarketplaceScreen(given, true);
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    // Taken after the first load has ended, so any later difference comes from the search or from
    // the owner's own call.
    const qsizetype lists = listRequests().size();
    // Starts the search pause and leaves it running. The screen is deleted before the clock moves,
    // and advancing by twice the delay would send the search if the timer had survived.
    screen->searchChanged(QStringLiteral("brai"));
    delete screen;
    clock->advance(std::chrono::milliseconds(MarketplaceScreen::kSearchDelayMs * 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(listRequests().size(), lists);
    EXPECT_FALSE(given->api()->client()->isClosed());
    runSync(given->list(1)); // still usable by its owner
    // The one extra request is the owner's own call, which also shows that a stray search would
    // have been counted.
    EXPECT_EQ(listRequests().size(), lists + 1);

}

} // namespace
} // namespace nestova::test
