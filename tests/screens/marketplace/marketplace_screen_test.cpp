/*
 * Drives a marketplace screen inside the fixture's navigator, through its widgets and its public
 * calls, and checks both what it shows and which requests reach the fake backend. A typical case
 * sets the rows, calls open(), clears the request log, acts, waits for the list request and then
 * compares query values or items. Overlapping loads are tested by holding replies and releasing
 * them in a chosen order, and the search pause by advancing the fixture's clock. Cases that open
 * several screens pop each one and flush its deferred deletion before opening the next.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "app/screens/marketplace/market_detail_screen.h"
#include "app/screens/marketplace/product_edit_screen.h"
#include "app/screens/marketplace/service_edit_screen.h"
#include "app/screens/marketplace/market_filter_sheet.h"
#include "app/screens/marketplace/store_directory.h"
#include "app/screens/provider/provider_dashboard_screen.h"
#include "app/screens/marketplace/market_alerts_screen.h"
#include "app/config/deployment_settings.h"
#include "app/screens/shell/campus_shell.h"
#include "app/services/business/market_vocabulary.h"
#include "app/services/business/marketplace_api.h"
#include "app/services/utility/remote_content_cache.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/card_chip.h"
#include "app/widgets/card_grid_view.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/market_empty.h"
#include "app/widgets/market_item_card.h"
#include "tests/support/icon_buttons.h"
#include "app/widgets/market_listing_row.h"
#include "app/widgets/market_map_panel.h"
#include "app/widgets/market_photo.h"
#include "app/widgets/segmented_control.h"
#include "tests/screens/marketplace/marketplace_fixture.h"
#include "tests/support/test_map.h"

using namespace std::chrono_literals;

namespace nestova::test {
namespace {

class MarketplaceScreenTest : public MarketplaceFixture {
protected:
    // Applies `filters` as the filter sheet's result.
    void applyFilters(const MarketFilters &filters)
    {
        // filters() opens the sheet and stays pending until its route is popped. Popping it with a
        // MarketFilters value takes the place of a user confirming the sheet. The ASSERT_ macros
        // leave only this helper, so the calling test goes on after a failure here.
        Pending<void> filtering(screen->filters());
        ASSERT_TRUE(waitUntil([&] { return navigator.topRoute()->findChild<MarketFilterSheet *>() != nullptr; }));
        navigator.popRoute(navigator.topRoute()->findChild<MarketFilterSheet *>(), QVariant::fromValue(filters));
        ASSERT_TRUE(filtering.waitDone());
        // The new filters start a load of their own, so callers get the screen back only when it
        // is settled.
        ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    }

    // Null when the grid has no live card for the id, so callers check it first. The cast is
    // unchecked and holds only while the grid shows product cards; a services screen fills it with
    // MarketListingRow widgets.
    MarketItemCard *card(const QString &id) const { return static_cast<MarketItemCard *>(screen->grid()->liveCard(id)); }
};

// The list's end clears the floating "Sell an item" button, and the footer's "More items" is
// never drawn over the search above the cards.
TEST_F(MarketplaceScreenTest, TheFloatingButtonLeavesRoomAndTheFooterStaysBelowTheCards)
{
    // Eight rows fit on one page with nothing left to load, while thirty leave two more pages to
    // ask for.
    for (const int count : {8, 30}) {
        SCOPED_TRACE(count);
        serveRows(count);
        open();
        CardGridView *grid = screen->grid();
        auto *search = screen->findChild<QWidget *>("marketSearch");
        auto *more = screen->findChild<QPushButton *>("marketMoreButton");
        ASSERT_NE(search, nullptr);
        ASSERT_NE(more, nullptr);
        EXPECT_EQ(unnamedIconButtons(screen), QStringList()) << "icon-only buttons need a tooltip and a name";
        // Both rectangles are taken in the navigator's coordinates, as positions relative to
        // different parents could not be compared.
        const QRect searchArea(search->mapTo(&navigator, QPoint()), search->size());
        // A button that is clipped away entirely has an empty visible region and cannot cover
        // anything, so it is passed over.
        if (more->isVisible() && !more->visibleRegion().isEmpty())
            EXPECT_FALSE(QRect(more->mapTo(&navigator, QPoint()), more->size()).intersects(searchArea))
                << "\"" << more->text().toStdString() << "\" over the search";

        // Only at the end of the scroll range does an overlap matter, because there the last card
        // cannot be scrolled clear of the button.
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        auto *fab = screen->findChild<QPushButton *>("market-create-listing");
        ASSERT_NE(fab, nullptr);
        ASSERT_TRUE(fab->isVisible());
        int lastBottom = 0;
        // Finds the lowest bottom edge among the cards that can be seen, again in the navigator's
        // coordinates.
        for (const MarketItemCard *card : screen->findChildren<MarketItemCard *>())
            if (card->isVisible() && !card->visibleRegion().isEmpty())
                lastBottom = std::max(lastBottom, card->mapTo(&navigator, QPoint(0, card->height())).y());
        // With no visible card the value would still be 0 and the comparison below would pass
        // without testing anything.
        ASSERT_GT(lastBottom, 0);
        EXPECT_LE(lastBottom, fab->mapTo(&navigator, QPoint()).y()) << "the button covers the last card";
        navigator.pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(MarketplaceScreenTest, TypingSendsOneSearchAfterTheLastKeystrokeAndDropsOlderReplies)
{
    serveRows(3);
    // The only title that contains "cal"; the others stay "Item 1" and "Item 3".
    rows[1].insert("title", "Calculator");
    open();
    backend->clearRequests();
    // Both the reload and the search are held, so the test decides when each of them ends.
    holdLists = true;
    Pending<void> older(screen->load()); // a reload already on its way
    ASSERT_TRUE(backend->waitForRequests(1));
    QTest::keyClicks(screen->searchBox(), "cal");
    // Stopping at 349 ms and then adding 1 ms pins the pause to 350 ms: a shorter one fails the
    // next check, a longer one the wait after it.
    clock->advance(349ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(listRequests().size(), 1) << "nothing before 350 ms have passed since the last keystroke";
    clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return listRequests().size() == 2; }));
    EXPECT_EQ(listed("search"), (QStringList{"", "cal"}));

    // The older reply arrives last: it neither shows nor ends the loading.
    backend->release(0);
    ASSERT_TRUE(older.waitDone());
    // The "cal" reply is still held at this point. If the older reply ended the loading, the
    // screen would look finished while the search that counts is under way.
    EXPECT_TRUE(screen->isLoading());
    EXPECT_EQ(screen->items().size(), 3);
    releaseAndSettle();
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    ASSERT_EQ(screen->items().size(), 1);
    EXPECT_EQ(screen->items().first().title, "Calculator");
}

TEST_F(MarketplaceScreenTest, SubmitAndClearSearchLoadAtOnceAndBlanksAreSentEmpty)
{
    serveRows(3);
    open();
    backend->clearRequests();
    QTest::keyClicks(screen->searchBox(), "   ");
    // The clock is not advanced before the request arrives, so it comes from the Return key and
    // not from the search pause.
    QTest::keyClick(screen->searchBox(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return listRequests().size() == 1; }));
    // Typing starts the pause again. clearSearch() has to cancel it, or the 400 ms below would run
    // past the 350 ms and send a third request.
    QTest::keyClicks(screen->searchBox(), "x");
    screen->clearSearch();
    ASSERT_TRUE(waitUntil([&] { return listRequests().size() == 2; }));
    EXPECT_TRUE(screen->searchBox()->text().isEmpty());
    clock->advance(400ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(listed("search"), (QStringList{"", ""})) << "the pending debounce was cancelled";
}

TEST_F(MarketplaceScreenTest, ScrollingAsksTheNextPageOnceAndAfterAFailureOnlyRetryDoes)
{
    serveRows(35);
    // The lower window makes sure that ten items leave something to scroll.
    navigator.resize(1280, 600);
    open();
    ASSERT_EQ(screen->items().size(), 10);
    ASSERT_TRUE(screen->hasMore());
    backend->clearRequests();
    holdLists = true;
    QScrollBar *bar = screen->grid()->verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_TRUE(waitUntil([&] { return listRequests().size() == 1; }));
    EXPECT_TRUE(screen->isLoadingMore());
    // Leaves the end and returns to it, which repeats the scroll signal while page 2 is still
    // held.
    bar->setValue(bar->maximum() - 1);
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    EXPECT_EQ(listRequests().size(), 1) << "no second request while one runs";
    // Turned off before the release so that the requests for page 3 are answered at once.
    holdLists = false;
    releaseAndSettle();
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoadingMore() && screen->items().size() == 20; }));

    // Fails page 3 once. The retry asks for the same page and succeeds, which is why "3" appears
    // twice in the list of pages at the end.
    failPage = 3;
    // A scroll bar signals only a changed value, so it goes to the top first and then back to the
    // end.
    bar->setValue(0);
    bar->setValue(bar->maximum());
    ASSERT_TRUE(waitUntil([&] { return screen->moreError().has_value(); }));
    EXPECT_EQ(screen->items().size(), 20) << "the loaded items stay";
    EXPECT_TRUE(screen->moreButton()->isVisibleTo(screen));
    EXPECT_EQ(screen->moreButton()->text(), "Retry loading more");
    bar->setValue(0);
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    EXPECT_EQ(listed("page"), (QStringList{"2", "3"})) << "scrolling alone never retries";
    screen->moreButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->items().size() == 30; }));
    EXPECT_EQ(listed("page"), (QStringList{"2", "3", "3"}));
    // Thirty of the 35 rows are loaded, so a further page remains and the button has its usual
    // text again.
    EXPECT_EQ(screen->moreButton()->text(), "More items");
}

TEST_F(MarketplaceScreenTest, APageMergesByIdKeepingThePlaceAndTakingTheNewerItem)
{
    serveRows(15);
    open();
    QJsonObject repeated = rows[2];
    repeated.insert("title", "Item 3, now cheaper");
    // Page 2 brings rows 11 to 15 and a second copy of m3. Six items arrive but only five are new,
    // so the list ends at 10 + 5 = 15.
    extraOnPage[2] = {repeated};
    runSync(screen->load(true));
    ASSERT_EQ(screen->items().size(), 15);
    // The repeated item replaces the old one at index 2 instead of being added at the end.
    EXPECT_EQ(screen->items()[2].title, "Item 3, now cheaper");
    // The first new item follows directly after the ten of page 1, so the repeated one has left no
    // gap or shift.
    EXPECT_EQ(screen->items()[10].id, "m11");
    // The grid keeps a list of its own, which has to agree with the screen's after the merge.
    EXPECT_EQ(screen->grid()->items().size(), 15);
}

TEST_F(MarketplaceScreenTest, AFailedFirstPageShowsTheErrorPanelAndRetryLoads)
{
    serveRows(2);
    // Fails the first request only, so the Retry click below gets a normal answer.
    failPage = 1;
    open();
    ASSERT_EQ(screen->contentKind(), "error");
    auto *panel = qobject_cast<FailureView *>(screen->content());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel, screen->contentBase()->failureView()) << "the screen base's failure";
    EXPECT_TRUE(panel->isVisibleTo(screen));
    // The server's text comes first, then its error code and the HTTP status in brackets.
    EXPECT_EQ(panel->message(), "The marketplace is resting. (LIST_FAILED, HTTP 400)");
    EXPECT_EQ(panel->detail(), "Pull down or try again.");
    EXPECT_EQ(panel->retryButton()->text(), "Retry");
    panel->retryButton()->click();
    // Read directly after the click with no events processed in between, so the change has to
    // happen within the click itself.
    EXPECT_EQ(screen->contentKind(), "loading") << "Retry brings the placeholder back";
    ASSERT_TRUE(waitUntil([&] { return screen->contentKind() == "grid"; }));
    EXPECT_EQ(screen->items().size(), 2);
    EXPECT_FALSE(screen->contentBase()->isVisibleTo(screen)) << "the cards show in its place";
}

// A reload asked while a next page is on its way is sent at once, and the late page never
// joins the new list.
TEST_F(MarketplaceScreenTest, AReloadDuringANextPageWinsAndTheLatePageIsDropped)
{
    serveRows(25);
    open();
    ASSERT_EQ(screen->items().size(), 10);
    backend->clearRequests();
    holdLists = true;
    Pending<void> next(screen->load(true));
    ASSERT_TRUE(backend->waitForRequests(1));
    EXPECT_TRUE(screen->isLoadingMore());
    // The new title tells the reloaded first page from the one that was already showing.
    rows[0].insert("title", "Item 1, relisted");
    Pending<void> reload(screen->load());
    ASSERT_TRUE(backend->waitForRequests(2)) << "the reload does not wait for the next page";
    EXPECT_EQ(listed("page"), (QStringList{"2", "1"}));
    EXPECT_TRUE(screen->isLoading());
    EXPECT_FALSE(screen->isLoadingMore()) << "the next page is no longer awaited";
    // Held replies are released by their order of arrival: 1 is the reload and 0 is the older
    // request for page 2.
    backend->release(1); // the reload lands first
    ASSERT_TRUE(reload.waitDone());
    backend->release(0);
    ASSERT_TRUE(next.waitDone());
    // Page 2 held ten more rows, so accepting it would have made the list 20 long. It must not
    // bring back the loading state or move the page number either.
    EXPECT_FALSE(screen->isLoading());
    ASSERT_EQ(screen->items().size(), 10) << "the late page joined the new list";
    EXPECT_EQ(screen->items().first().title, "Item 1, relisted");
    EXPECT_EQ(screen->page(), 1);
    EXPECT_EQ(screen->grid()->items().size(), 10);
}

// Sections, modes and chips, each with the list request it sends (none for "stores").
TEST_F(MarketplaceScreenTest, SectionModeAndChipChangesSendTheseQueries)
{
    serveRows(3);
    open();
    // The filters fall into two groups that the end of this test tells apart. City, minimum price,
    // sort and campus survive the visit to the stores, while category and condition are dropped.
    applyFilters([] {
        MarketFilters f;
        f.city = QStringLiteral("Gweru");
        f.minPrice = 5;
        f.sort = QStringLiteral("newest");
        f.institutionId = QStringLiteral("uz");
        f.category = QStringLiteral("clothing");
        f.condition = QStringLiteral("good");
        return f;
    }());
    backend->clearRequests();
    // Runs one action and waits for exactly one more list request and for the loading to end. That
    // keeps the recorded queries in line with the steps, so entry 0 of each list below belongs to
    // the first step.
    const auto step = [&](const std::function<void()> &action) {
        const int before = int(listRequests().size());
        action();
        EXPECT_TRUE(waitUntil([&] { return int(listRequests().size()) == before + 1 && !screen->isLoading(); }));
    };
    // The label is read from the screen instead of being written out, so the test does not depend
    // on the wording of the subcategories.
    step([&] { screen->chip("subcategories", screen->chipTexts("subcategories").at(1))->click(); });
    step([&] { screen->chip("audiences", "Women")->click(); });
    step([&] { screen->chip("audiences", "Women")->click(); }); // again: none
    step([&] { screen->chip("categories", "Electronics")->click(); });
    step([&] { screen->modeSelector()->button("saved")->click(); });
    step([&] { screen->chip("categories", "All items")->click(); });
    // Entries follow the six steps: subcategory, Women on, Women off, Electronics, Saved, All
    // items. Changing the category at the fourth step drops the condition "good", while the mode
    // "saved" chosen at the fifth is still there when the category changes at the sixth.
    EXPECT_EQ(listed("category"), (QStringList{"clothing", "clothing", "clothing", "electronics", "electronics", ""}));
    EXPECT_EQ(listed("audience"), (QStringList{"", "women", "", "", "", ""}));
    EXPECT_EQ(listed("condition"), (QStringList{"good", "good", "good", "", "", ""}));
    EXPECT_EQ(listed("mode"), (QStringList{"browse", "browse", "browse", "browse", "saved", "saved"}));
    EXPECT_EQ(listed("city"), QStringList(6, "Gweru"));

    // To the stores: nothing of the list is asked for, the catalogue is products again.
    backend->clearRequests();
    // Picks a category first, so that switching to the stores has something to clear.
    screen->chip("categories", "Books & stationery")->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    screen->chip("sections", "Stores")->click();
    QCoreApplication::processEvents();
    ASSERT_NE(screen->storeDirectory(), nullptr);
    EXPECT_EQ(screen->api()->catalogueType, "products");
    EXPECT_FALSE(screen->category().has_value());
    EXPECT_FALSE(screen->filtersButton()->isVisibleTo(screen));
    EXPECT_EQ(screen->floatingButton()->text(), "Create store");
    // The log was cleared before the category was chosen, so this single entry is that choice and
    // the stores added no request for items.
    EXPECT_EQ(listed("category"), (QStringList{"stationery"}));
    screen->chip("sections", "Products")->click();
    // The second request since the log was cleared is the one sent on returning to the products.
    ASSERT_TRUE(waitUntil([&] { return listRequests().size() == 2 && !screen->isLoading(); }));
    const RecordedRequest back = listRequests().last();
    EXPECT_EQ(back.queryValue("category"), "");
    EXPECT_EQ(back.queryValue("condition"), "");
    EXPECT_EQ(back.queryValue("city"), "Gweru");
    EXPECT_EQ(back.queryValue("minPrice"), "5.0");
    EXPECT_EQ(back.queryValue("sort"), "newest");
    EXPECT_EQ(back.queryValue("institutionId"), "uz");
    EXPECT_EQ(screen->floatingButton()->text(), "Sell an item");
}

// What counts as a filter, the badge on the filters button and the chips that sum it up.
TEST_F(MarketplaceScreenTest, TheFilterBadgeAndSummaryFollowTheFilters)
{
    struct Case {
        const char *name;
        bool services;
        MarketFilters filters;
        bool badge;
        QStringList chips;
    };
    // Starts from default filters and applies one change, so each row of the table shows only what
    // differs from the defaults.
    const auto with = [](auto change) {
        MarketFilters f;
        change(f);
        return f;
    };
    // The badge and the summary chips follow different rules. A sort or a campus alone lights the
    // badge but adds no chip. A price range with one open end still gets a chip: a missing minimum
    // reads "0.0" and a missing maximum reads "Any".
    const QList<Case> cases{
        {"nothing", false, MarketFilters(), false, {}},
        {"sort only", false, with([](MarketFilters &f) { f.sort = "price_low"; }), true, {}},
        {"campus only", false, with([](MarketFilters &f) { f.institutionId = "uz"; }), true, {}},
        {"prices", false, with([](MarketFilters &f) { f.maxPrice = 25; }), true, {"USD 0.0 \u2013 25.0"}},
        {"minimum only", false, with([](MarketFilters &f) { f.minPrice = 7.5; }), true, {"USD 7.5 \u2013 Any"}},
        {"everything", false,
         with([](MarketFilters &f) {
             f.category = "clothing";
             f.subcategory = "shoes";
             f.audience = "men";
             f.city = "Harare";
             f.condition = "like_new";
             f.minPrice = 10;
             f.maxPrice = 40;
         }),
         true, {"Harare", "Like new", "Shoes", "Men", "USD 10.0 \u2013 40.0"}},
        {"services category alone", true, with([](MarketFilters &f) { f.category = "services"; }), false, {}},
        {"a service type", true,
         with([](MarketFilters &f) {
             f.category = "services";
             // A key without a label of its own is shown as it stands. The category alone does not
             // count as a filter in services, as the row before shows, so here it is the type that
             // lights the badge.
             f.subcategory = "no_such_type";
         }),
         true, {"no_such_type"}},
    };
    serveRows(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.services);
        applyFilters(c.filters);
        EXPECT_EQ(screen->filtered(), c.badge);
        EXPECT_EQ(screen->filtersBadgeShown(), c.badge);
        EXPECT_EQ(screen->chipTexts("summary"), c.chips);
        // The last row has its badge lit and yet no clear button, because it is a services screen.
        EXPECT_EQ(screen->clearFiltersButton() != nullptr, c.badge && !c.services) << "only the marketplace clears";
        navigator.pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(MarketplaceScreenTest, ClearFiltersDropsEveryFilterAndTheCampus)
{
    serveRows(2);
    open();
    // Sets a sort and a campus besides the ordinary filters, since both have to be cleared
    // although neither has a summary chip.
    applyFilters([] {
        MarketFilters f;
        f.city = QStringLiteral("Gweru");
        f.institutionId = QStringLiteral("uz");
        f.sort = QStringLiteral("price_high");
        f.maxPrice = 3;
        return f;
    }());
    ASSERT_NE(screen->clearFiltersButton(), nullptr);
    backend->clearRequests();
    screen->clearFiltersButton()->click();
    ASSERT_TRUE(waitUntil([&] { return listRequests().size() == 1 && !screen->isLoading(); }));
    EXPECT_FALSE(screen->filtered());
    // The campus is also kept on the API object, so clearing the screen's filters alone would
    // leave it in later requests.
    EXPECT_FALSE(screen->api()->institutionId.has_value());
    const RecordedRequest request = listRequests().first();
    // "random" is the sort a new screen starts with, so clearing returns to that default and does
    // not send an empty value.
    EXPECT_EQ(request.queryValue("sort"), "random");
    EXPECT_EQ(request.queryValue("city"), "");
    EXPECT_EQ(request.queryValue("institutionId"), "");
}

TEST_F(MarketplaceScreenTest, SavingWaitsForTheServerAndReadsTheItemAgain)
{
    serveRows(3);
    open();
    holdSaves = true;
    // A copy taken before the save, so the second tap below is made with the same unsaved item as
    // the first.
    const MarketItem item = screen->items()[1];
    Pending<void> saving(screen->toggleSave(item));
    // One held reply means the server has handled the save and only its answer is missing, which
    // is the moment the next checks need.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(screen->isSaving("m2"));
    ASSERT_NE(card("m2"), nullptr);
    EXPECT_FALSE(card("m2")->heartButton()->isEnabled());
    EXPECT_FALSE(card("m2")->item().saved) << "the heart does not flip before the server answers";
    // A second tap while it runs sends nothing.
    runSync(screen->toggleSave(item));
    // Still one request: the second call finished although the first was held, so it returned
    // without waiting for it.
    EXPECT_EQ(backend->count("PUT", "/marketplace/m2/saved"), 1);
    releaseAndSettle();
    ASSERT_TRUE(saving.waitDone());
    // Once the save is confirmed the listing is read again, and the list and the card then both
    // have to show it as saved.
    EXPECT_EQ(backend->count("GET", "/marketplace/m2"), 1);
    EXPECT_FALSE(screen->isSaving("m2"));
    EXPECT_TRUE(screen->items()[1].saved);
    EXPECT_TRUE(card("m2")->item().saved);
    EXPECT_TRUE(card("m2")->heartButton()->isEnabled());
    EXPECT_EQ(card("m2")->heartButton()->toolTip(), "Unsave item");

    // A failed save leaves the item and says why.
    failSaves = true;
    holdSaves = false;
    runSync(screen->toggleSave(screen->items()[0]));
    EXPECT_FALSE(screen->items()[0].saved);
    // The dialog may open after the call has ended, so the test waits for its text before
    // comparing it.
    ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isEmpty(); }));
    EXPECT_EQ(errorDialogText(), "Saving is resting. (SAVE_FAILED, HTTP 400)");
}

TEST_F(MarketplaceScreenTest, UnsavingInSavedRemovesTheItemOnceTheServerAnswered)
{
    serveRows(3);
    rows[0].insert("saved", true);
    rows[2].insert("saved", true);
    open();
    // In this mode the fake backend sends only saved rows, here m1 and m3.
    screen->modeSelector()->button("saved")->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading() && screen->items().size() == 2; }));
    holdSaves = true;
    // The item is already saved, so the toggle sends a DELETE to the path that a save would PUT
    // to.
    Pending<void> saving(screen->toggleSave(screen->items()[0]));
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_EQ(screen->items().size(), 2) << "still listed while the server has not answered";
    // The answer is what removes m1; m3 then moves to the front.
    releaseAndSettle();
    ASSERT_TRUE(saving.waitDone());
    ASSERT_EQ(screen->items().size(), 1);
    EXPECT_EQ(screen->items().first().id, "m3");
    EXPECT_EQ(backend->count("DELETE", "/marketplace/m1/saved"), 1);
}

TEST_F(MarketplaceScreenTest, ClosingTheDetailOrTheEditorReloadsWithANewSeed)
{
    serveRows(3);
    open();
    // The seed goes out with the list request and stands for one shuffled order, so a changed
    // value shows that the reload asked for a new one.
    const QString firstSeed = listRequests().last().queryValue("shuffleSeed");
    ASSERT_FALSE(firstSeed.isEmpty());
    // This is the screen's own open(), which shows a listing, not the fixture's helper of the same
    // name. It stays pending until the detail has closed and the reload has been sent.
    Pending<void> opening(screen->open(screen->items()[0]));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<MarketDetailScreen *>(navigator.topRoute()) != nullptr; }));
    EXPECT_EQ(qobject_cast<MarketDetailScreen *>(navigator.topRoute())->item().id, "m1");
    navigator.pop();
    ASSERT_TRUE(opening.waitDone());
    const QString secondSeed = listRequests().last().queryValue("shuffleSeed");
    EXPECT_EQ(listRequests().size(), 2);
    EXPECT_EQ(listRequests().last().queryValue("page"), "1");
    EXPECT_NE(secondSeed, firstSeed);

    screen->floatingButton()->click();
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ProductEditScreen *>(navigator.topRoute()) != nullptr; }));
    navigator.pop();
    // The button click gives no pending result to wait for, so the third list request and the end
    // of loading mark the finish.
    ASSERT_TRUE(waitUntil([&] { return listRequests().size() == 3 && !screen->isLoading(); }));
    EXPECT_NE(listRequests().last().queryValue("shuffleSeed"), secondSeed);
}

TEST_F(MarketplaceScreenTest, TheMarketplaceBarAndTheServicesBarOfferTheirOwnTools)
{
    serveRows(2);
    open();
    EXPECT_EQ(screen->appBarActions(), (QStringList{"Orders", "Basket", "Marketplace options", "Filters"}));
    EXPECT_EQ(screen->menuEntries(), (QStringList{"Marketplace alerts", "Seller dashboard"}));
    EXPECT_EQ(screen->chipTexts("sections"), (QStringList{"Products", "Stores"}));
    EXPECT_EQ(screen->orderKind(), "product");
    screen->triggerMenuEntry("Seller dashboard");
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ProviderDashboardScreen *>(navigator.topRoute()) != nullptr; }));
    EXPECT_EQ(qobject_cast<ProviderDashboardScreen *>(navigator.topRoute())->kind(), ProviderDashboardKind::marketplace);
    navigator.pop();
    screen->triggerMenuEntry("Marketplace alerts");
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<MarketAlertsScreen *>(navigator.topRoute()) != nullptr; }));
    // The first pop closes the alerts and the second the marketplace screen, so the services
    // screen below starts from the blank first page.
    navigator.pop();
    navigator.pop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    serveRows(3, "s", "services");
    const char *deliveries[] = {"online", "mobile", "house call"};
    // Each row gets a different delivery value, and coordinates as well, because marketRow()
    // removes them and an item without them has no pin.
    for (int i = 0; i < 3; ++i) {
        rows[i].insert("serviceDelivery", deliveries[i]);
        rows[i].insert("latitude", -17.8 + i * 0.01);
        rows[i].insert("longitude", 31.0);
    }
    auto *header = new QLabel(QStringLiteral("Freelance header"));
    open(true, header);
    EXPECT_EQ(screen->appBarActions(), (QStringList{"Service bookings", "Service basket", "Service tools", "Filters"}));
    EXPECT_EQ(screen->menuEntries(), (QStringList{"My services", "Service availability"}));
    // A services screen has no floating button in this mode, so code that uses floatingButton()
    // has to allow for null.
    EXPECT_EQ(screen->floatingButton(), nullptr);
    EXPECT_TRUE(header->isVisibleTo(screen));
    EXPECT_EQ(screen->orderKind(), "service");
    EXPECT_EQ(screen->contentKind(), "rows");
    EXPECT_EQ(screen->chipTexts("subcategories").first(), "All services") << "the service types always show";
    EXPECT_TRUE(screen->chipTexts("categories").isEmpty());
    EXPECT_EQ(listRequests().last().queryValue("catalogueType"), "services");
    EXPECT_EQ(listRequests().last().queryValue("category"), "services");
    EXPECT_EQ(screen->modeSelector()->labels(), (QStringList{"Browse", "Saved", "Mine"}));
    QStringList subtitles;
    for (const ListingMapPin &pin : screen->mapPins())
        subtitles << pin.subtitle;
    // Pins keep the order of the rows. "online" and "mobile" have wordings of their own, and
    // "house call", which is neither, reads "Visit the provider". The city follows in each.
    EXPECT_EQ(subtitles, (QStringList{"Online service · Harare", "Comes to you · Harare", "Visit the provider · Harare"}));
}

TEST_F(MarketplaceScreenTest, EmptyPanelsOfEachMode)
{
    struct Case {
        bool services;
        QString mode;
        QString title;
        QString text;
        QString button;
    };
    const QList<Case> cases{
        {false, "browse", "No items found", "Try another category, search or location.", ""},
        {false, "saved", "Nothing saved yet", "Tap the heart on an item to keep it here.", ""},
        {false, "mine", "Your shop starts here", "Add photos, set your price and let buyers message you.", "Sell an item"},
        {true, "browse", "No services found", "Try another category, search or location.", ""},
        {true, "saved", "Nothing saved yet", "Save a service to find it here later.", ""},
        {true, "mine", "Your services appear here", "Add photos, set your price and let buyers message you.", "Offer a service"},
    };
    // With no rows at all the backend answers every mode with an empty list, so only the mode and
    // the catalogue decide which panel appears.
    rows.clear();
    for (const Case &c : cases) {
        SCOPED_TRACE((c.mode + (c.services ? " services" : "")).toStdString());
        open(c.services);
        // A screen opens in "browse", so only the other modes need a click and a second load.
        if (c.mode != "browse") {
            screen->modeSelector()->button(c.mode)->click();
            ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
        }
        // The cast gives null if the grid or the failure view is showing, which the next line
        // turns into a clear failure.
        auto *panel = qobject_cast<MarketEmpty *>(screen->content());
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->title(), c.title);
        EXPECT_EQ(panel->text(), c.text);
        // A panel without a button counts as an empty string, which is how the table marks it.
        EXPECT_EQ(panel->button() ? panel->button()->text() : QString(), c.button);
        navigator.pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(MarketplaceScreenTest, TheMapShowsThePinnedItemsAndOpensTheChosenOne)
{
    DeploymentSettings settings = DeploymentSettings::current();
    // The map style comes from the fake backend, so it must be set before the screen is built and
    // the map opened.
    settings.mapStyleUrl = TestMap::styleUrl(*backend);
    DeploymentSettings::override(settings);
    TestMap::serve(*backend);
    // Gives the test a shared cache of its own, which is reset at the end once the screens are
    // gone.
    RemoteContentCache::setShared(std::make_shared<RemoteContentCache>(QString()));
    serveRows(4);
    // Only m2 gets coordinates, so one of the four listed items has a pin, as the summary text
    // expects.
    rows[1].insert("latitude", -17.78);
    rows[1].insert("longitude", 31.05);
    open();
    screen->mapButton()->click();
    ASSERT_EQ(screen->contentKind(), "map");
    EXPECT_EQ(screen->mapButton()->text(), "List");
    auto *map = qobject_cast<MarketMapPanel *>(screen->content());
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->summaryLabel()->text(), MarketMapPanel::summaryText(1, 4, false));
    const QList<ListingMapPin> pins = screen->mapPins();
    ASSERT_EQ(pins.size(), 1);
    EXPECT_EQ(pins.first().id, "m2");
    EXPECT_EQ(pins.first().subtitle, "Harare");
    // Taken before the detail opens, so that the reload after closing it can be recognised as
    // exactly one more request.
    const qsizetype asked = listRequests().size();
    screen->selectPin(pins.first());
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<MarketDetailScreen *>(navigator.topRoute()) != nullptr; }));
    navigator.pop();
    // Closing the detail reloads the list: wait for that reload to land, not for a moment between.
    ASSERT_TRUE(waitUntil([&] { return listRequests().size() == asked + 1 && !screen->isLoading(); }));

    // No item with coordinates: the no-pins text while the list keeps its items.
    rows.removeAt(1);
    runSync(screen->load());
    // The panel is fetched again because the reload may have put another one in place of the old
    // pointer.
    map = qobject_cast<MarketMapPanel *>(screen->content());
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->emptyLabel()->isVisibleTo(map));
    EXPECT_EQ(map->emptyLabel()->text(), MarketMapPanel::kNoPinsText);
    // Items without coordinates are missing from the map only; the list still holds all three.
    EXPECT_EQ(screen->items().size(), 3);
    // A pin that is no longer listed opens nothing.
    screen->selectPin(pins.first());
    // The pin comes from the copy made before the reload. Its id m2 is no longer listed, so the
    // marketplace screen has to stay on top.
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator.topRoute(), screen);
    // The screens must be gone before the shared cache is reset, and TearDown would pop them only
    // afterwards.
    while (navigator.canPop())
        navigator.pop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    RemoteContentCache::resetShared();
}

// Grid columns and tile heights over widths and text scales, and the grid that follows them.
TEST_F(MarketplaceScreenTest, GridColumnsAndTileHeightsFollowWidthAndTextScale)
{
    struct Case {
        int width;
        double scale;
        int columns;
        int height;
    };
    // Pairs of widths sit on either side of a limit: 740 gives four columns and 739 three, while
    // 480 raises the tile from 310 to 350 and 479 does not. The expected heights fit the base plus
    // 84 times the scale above 1: 350 + 42 = 392 at 1.5, 350 + 84 = 434 at 2.0, and 310 + 25.2,
    // rounded to 335, at 1.3. Larger text also lowers the columns, from four to two at 800 wide.
    const Case cases[] = {
        {1280, 1.0, 4, 350}, {800, 1.0, 4, 350}, {740, 1.0, 4, 350},  {739, 1.0, 3, 350}, {460, 1.0, 2, 310},
        {479, 1.0, 2, 310},  {480, 1.0, 2, 350}, {199, 1.0, 1, 310},  {100, 1.0, 1, 310}, {800, 1.5, 2, 392},
        {1280, 2.0, 3, 434}, {460, 1.3, 1, 335},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MarketplaceScreen::gridColumns(c.width, c.scale), c.columns) << c.width << " " << c.scale;
        EXPECT_EQ(MarketplaceScreen::tileHeight(c.width, c.scale), c.height) << c.width << " " << c.scale;
    }
    serveRows(6);
    open();
    for (const int width : {1280, 600, 460}) {
        navigator.resize(width, 900);
        QCoreApplication::processEvents();
        // The grid lays out its cards in the viewport, so the expected values are worked out from
        // that width and not from the window's.
        const int available = screen->grid()->viewport()->width();
        EXPECT_EQ(screen->grid()->columns(), MarketplaceScreen::gridColumns(available, 1.0)) << width;
        // The layout may have replaced the cards after the resize, so the card is looked up anew
        // for each width.
        ASSERT_NE(card("m1"), nullptr);
        EXPECT_EQ(card("m1")->height(), MarketplaceScreen::tileHeight(available, 1.0)) << width;
    }
}

// In a 1280-pixel window the shell's rail takes its width and the grid has the rest: there every
// product card shows its label over the photo whole, the longest ones included.
TEST_F(MarketplaceScreenTest, EveryCategoryLabelFitsItsCardInA1280PixelWindow)
{
    rows.clear();
    // The rows are made from the app's own label table, so a label that is added or lengthened
    // there is tested without a change here. Each row uses the label as its title and "c-" with
    // the key as its id.
    for (const auto &[key, label] : marketCategoryLabels())
        if (key != QLatin1String("services") && key != QLatin1String("other"))
            rows.append(marketRow(QStringLiteral("c-") + key, label, key));
    // The backend sends ten rows a page. An eleventh category would not be loaded and its card
    // would be missing, so the count is checked before anything else.
    ASSERT_EQ(rows.size(), 10); // one page
    navigator.resize(1280 - CampusNavigationRail::kWidth, 1600); // tall enough for every card to be live
    open();
    // Four columns give the narrowest cards this window produces, so the label widths are checked
    // at that count.
    ASSERT_EQ(screen->grid()->columns(), 4);
    for (const QJsonObject &row : std::as_const(rows)) {
        const QString id = row.value("id").toString();
        MarketItemCard *shown = card(id);
        ASSERT_NE(shown, nullptr) << id.toStdString();
        CardChip *chip = shown->badgeLabel();
        EXPECT_EQ(chip->text(), MarketItemCard::badgeText(shown->item()));
        // The text is measured in the chip's own font and compared with the chip's width less the
        // padding on both sides.
        const int textWidth = QFontMetrics(chip->textFont()).horizontalAdvance(chip->text());
        EXPECT_GE(chip->width() - 2 * CardChip::kHorizontalPadding, textWidth) << chip->text().toStdString();
        // What is drawn has to equal the full text, so a shortened label fails even if the chip
        // looks wide enough.
        EXPECT_EQ(chip->shownText(), chip->text());
        // geometry() is relative to the chip's parent, so comparing it with the photo's own
        // rectangle relies on the chip being a child of the photo.
        EXPECT_TRUE(shown->photo()->rect().contains(chip->geometry())) << chip->text().toStdString();
    }
}

TEST_F(MarketplaceScreenTest, ServiceRowsAreCentredAndAtMost760Wide)
{
    serveRows(3, "s", "services");
    navigator.resize(1280, 900);
    open(true);
    QCoreApplication::processEvents();
    const auto rowsShown = screen->grid()->findChildren<MarketListingRow *>();
    // Without a single row the loop below would check nothing and still pass.
    ASSERT_FALSE(rowsShown.isEmpty());
    for (MarketListingRow *row : rowsShown) {
        // A hidden row need not have a current position or width, so it is left out.
        if (!row->isVisible())
            continue;
        EXPECT_LE(row->width(), 760);
        const int left = row->mapTo(screen->grid()->viewport(), QPoint(0, 0)).x();
        const int right = screen->grid()->viewport()->width() - left - row->width();
        // An odd remainder cannot be split evenly, hence the tolerance: a viewport of 1265 with a
        // row of 760 leaves 505, which makes 252 on one side and 253 on the other.
        EXPECT_NEAR(left, right, 2);
    }
}

} // namespace
} // namespace nestova::test
