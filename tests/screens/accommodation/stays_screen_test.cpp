/*
 * Drives StaysScreen through its buttons and coroutines against a fake HTTP backend, and checks
 * both what it shows and which requests it sends. The fixture's route handlers read user, pages,
 * pendingCount and holdLists when a request arrives, so a test must change them before the action
 * that causes the request. A Pending keeps a coroutine running while the test works on the page it
 * opened; runSync waits for the end. Held replies make the states in between visible, and the test
 * clock decides when the delayed search goes out.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/screens/accommodation/applications_screen.h"
#include "app/screens/accommodation/stay_card.h"
#include "app/screens/accommodation/stay_create_page.h"
#include "app/screens/accommodation/stay_detail_page.h"
#include "app/screens/accommodation/stay_empty.h"
#include "app/screens/accommodation/stay_filter_sheet.h"
#include "app/screens/accommodation/stays_map.h"
#include "app/config/deployment_settings.h"
#include "app/services/utility/remote_content_cache.h"
#include "app/screens/settings/profile_setup_page.h"
#include "app/widgets/card_grid_view.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/segmented_control.h"
#include "engine/theme/theme_scope.h"
#include "tests/screens/accommodation/stays_fixture.h"
#include "tests/support/test_map.h"

using namespace std::chrono_literals;

namespace nestova::test {
namespace {

using StaysScreenTest = StaysFixture;

// What each role gets: scopes, buttons, hearts, and which list is asked for (none for a user who
// is neither student nor provider).
TEST_F(StaysScreenTest, TheRolesDecideScopesButtonsAndRequests)
{
    // One row of the role table: the profile the backend sends, then what the screen must show and
    // ask for. An empty segments list marks a user with no access to stays, and the checks below
    // branch on it.
    struct Case {
        const char *name;
        QJsonObject user;
        QStringList segments;
        QString scope;
        QStringList actions;
        bool heart;
        QStringList requested;
    };
    const Case cases[] = {
        {"student", studentUser(), {"Browse", "Saved"}, "browse", {"Accommodation alerts", "My applications"}, true,
         {"/accommodation"}},
        {"provider", providerUser(), {"My stays"}, "mine", {"Stays dashboard"}, false, {"/accommodation/mine"}},
        {"both", bothUser(), {"Browse", "Saved", "My stays"}, "browse",
         {"Accommodation alerts", "Stays dashboard", "My applications"}, true, {"/accommodation"}},
        {"neither", neitherUser(), {}, "browse", {}, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Requests are counted per role, so those of the role before must go. The user and the
        // rows are set before open(), because the first load starts there.
        backend->clearRequests();
        user = c.user;
        serveRows("browse", 3);
        serveRows("mine", 2, "m");
        open();
        const bool member = !c.segments.isEmpty();
        // isVisibleTo(screen) asks whether the widget would show if the screen did, so a hidden
        // parent further up does not change the answer.
        EXPECT_EQ(screen->scopeSelector()->isVisibleTo(screen), member);
        if (member)
            EXPECT_EQ(screen->scopeSelector()->labels(), c.segments);
        EXPECT_EQ(screen->scope(), c.scope);
        EXPECT_EQ(screen->searchField()->isVisibleTo(screen), member);
        EXPECT_EQ(screen->filtersButton()->isVisibleTo(screen), member);
        EXPECT_EQ(screen->notice()->isVisibleTo(screen), !member);
        EXPECT_EQ(screen->appBarActions(), c.actions);
        EXPECT_TRUE(screen->listPlaceButton()->isVisibleTo(screen)) << "every user may offer a place";
        QStringList requested;
        for (const RecordedRequest &request : listRequests())
            requested << request.path;
        EXPECT_EQ(requested, c.requested);
        if (member) {
            EXPECT_EQ(screen->bodyKind(), "grid");
            const QList<GridCard *> cards = screen->grid()->liveCards();
            // Must stop the test here, as first() on an empty list is not allowed.
            ASSERT_FALSE(cards.isEmpty());
            EXPECT_EQ(static_cast<StayCard *>(cards.first())->heartShown(), c.heart);
        } else {
            EXPECT_EQ(screen->bodyKind(), "");
            EXPECT_TRUE(screen->grid()->items().isEmpty());
        }
        navigator.pop();
        // deleteLater() is carried out by this event, which processEvents() alone does not deliver
        // here. It makes sure the old screen is gone before the next role opens its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(StaysScreenTest, AUserWhoLostTheProviderRoleIsOnBrowseAfterARefresh)
{
    user = bothUser();
    serveRows("browse", 2);
    serveRows("mine", 1, "m");
    open();
    screen->scopeSelector()->button("mine")->click();
    // "mine" has one row and "browse" two, so the size tells the new scope's answer from the rows
    // shown before.
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading() && screen->listings().size() == 1; }));
    EXPECT_EQ(screen->scope(), "mine");
    // The change is made on the backend alone. The screen learns of it when initialize() reads the
    // profile again, finds "My stays" no longer allowed and falls back to "browse".
    user = studentUser();
    runSync(screen->initialize());
    EXPECT_EQ(screen->scope(), "browse");
    EXPECT_EQ(screen->scopeSelector()->labels(), (QStringList{"Browse", "Saved"}));
    EXPECT_EQ(listRequests().last().path, "/accommodation");
    // A student who was on "saved" stays there.
    screen->scopeSelector()->button("saved")->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    runSync(screen->initialize());
    EXPECT_EQ(screen->scope(), "saved");
}

TEST_F(StaysScreenTest, TypingSendsOneSearchAfterTheLastKeystrokeAndDropsOlderReplies)
{
    serveRows("browse", 3);
    open();
    backend->clearRequests();
    // The clock stands still between the two keys, so both fall into one waiting period and a
    // single search for "ga" goes out.
    QTest::keyClicks(screen->searchBox(), "ga");
    EXPECT_EQ(screen->currentFilters().search, "ga");
    // The wait is tested from both sides: 349 ms send nothing and one more millisecond sends the
    // search.
    clock->advance(349ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(listRequests().isEmpty()) << "nothing before 350 ms have passed since the last keystroke";
    clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return listRequests().size() == 1; }));
    EXPECT_EQ(listRequests().first().queryValue("search"), "ga");
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));

    // A reply that was on its way when a key was pressed is not shown.
    holdLists = true;
    // The handler copies the rows into its reply when the request arrives, so the held reply
    // carries "Old answer" whatever pages holds later.
    pages["browse"] = {stayJson("old", "Old answer")};
    screen->submitSearch();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    QTest::keyClick(screen->searchBox(), 'x');
    // Affects only requests still to come. The reply already held is sent by settleStaleReply(),
    // which also gives the client time to read it, so that a wrongly accepted answer would show.
    holdLists = false;
    settleStaleReply();
    // Either no rows or the earlier ones are fine; only the stale row is not. value(0) returns a
    // default listing for an empty list, where an index would be out of range.
    EXPECT_TRUE(screen->listings().isEmpty() || screen->listings().value(0).title != "Old answer");
    pages["browse"] = {stayJson("new", "New answer")};
    clock->advance(350ms);
    ASSERT_TRUE(waitUntil([&] { return screen->listings().value(0).title == "New answer"; }));
    EXPECT_EQ(listRequests().last().queryValue("search"), "gax");
}

TEST_F(StaysScreenTest, TypingDuringTheFirstLoadKeepsThePlaceholderUntilTheSearchAnswers)
{
    holdLists = true;
    serveRows("browse", 2);
    // Must not wait for the load to end: the list reply is held, so open() would run into its time
    // limit.
    open(false);
    ASSERT_TRUE(waitUntil([&] { return listRequests().size() == 1; }));
    QTest::keyClicks(screen->searchBox(), "room");
    // The first answer arrives, but the keystroke made it stale: the placeholder stays.
    settleStaleReply();
    EXPECT_TRUE(screen->isLoading());
    EXPECT_EQ(screen->bodyKind(), "loading");
    EXPECT_TRUE(screen->listings().isEmpty());
    // Cleared before the clock moves, so that the search sent after 350 ms is answered at once.
    // The first reply was released in settleStaleReply().
    holdLists = false;
    clock->advance(350ms);
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    EXPECT_EQ(listRequests().last().queryValue("search"), "room");
    EXPECT_EQ(screen->listings().size(), 2);
    EXPECT_EQ(screen->bodyKind(), "grid");
}

TEST_F(StaysScreenTest, LoadMorePlacesAppendsAndAFailureKeepsTheRows)
{
    // 45 rows make pages of 20, 20 and 5. After the second page 45 > 40 still holds, so the button
    // stays for the failing attempt below.
    serveRows("browse", 45);
    open();
    ASSERT_EQ(screen->listings().size(), 20);
    // The button is in the footer, below the cards: the user scrolls down to it.
    screen->grid()->scrollToEnd();
    ASSERT_TRUE(screen->loadMoreButton()->isVisibleTo(screen));
    EXPECT_EQ(screen->loadMoreButton()->text(), "Load more places");
    holdLists = true;
    screen->loadMoreButton()->click();
    // The checks that follow describe the time between click and answer, so the request must have
    // reached the backend and be held there first.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(screen->isLoadingMore());
    EXPECT_EQ(screen->loadMoreButton()->text(), "Loading…");
    EXPECT_FALSE(screen->loadMoreButton()->isEnabled());
    holdLists = false;
    // Clearing holdLists does not send a reply that is already held; this does.
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return screen->listings().size() == 40; }));
    EXPECT_EQ(listRequests().last().queryValue("page"), "2");
    EXPECT_EQ(screen->page(), 2);
    EXPECT_EQ(screen->grid()->items().size(), 40);

    // Replaces the fixture's handler for this path, so the request for further rows fails while
    // the 40 rows already shown must stay.
    backend->on("GET", "/accommodation", FakeReply::error(422, "UNREADABLE", "The stays could not be read."));
    screen->loadMoreButton()->click();
    // errorDialogText() returns a null string while no error dialog is on top, so this waits for
    // the dialog itself.
    ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isNull(); }));
    EXPECT_EQ(errorDialogText(), "The stays could not be read.");
    EXPECT_EQ(screen->listings().size(), 40);
    EXPECT_FALSE(screen->isLoadingMore());
    // error() belongs to a load that leaves nothing to show. A failed further page is told in the
    // dialog instead, so the rows are not replaced by the failure view.
    EXPECT_FALSE(screen->error().has_value());
    screen->grid()->scrollToEnd();
    EXPECT_TRUE(screen->loadMoreButton()->isVisibleTo(screen));
    // Still the last page whose rows arrived; the failed one is not counted.
    EXPECT_EQ(screen->page(), 2);
}

TEST_F(StaysScreenTest, SavingFlipsTheHeartOnceAndUnsavingInSavedRemovesTheRow)
{
    serveRows("browse", 3);
    pages["browse"][1].insert("id", "s1"); // the same stay twice in the list
    serveRows("saved", 2, "v");
    for (QJsonObject &row : pages["saved"])
        row.insert("saved", true);
    // The PUT is held so that the state during saving can be checked, while the DELETE is answered
    // at once.
    backend->on("PUT", "/accommodation/*/saved", FakeReply::json(QJsonObject{}).held());
    backend->on("DELETE", "/accommodation/*/saved", FakeReply::json(QJsonObject{}));
    open();
    // A copy, taken while the stay is unsaved. The same value goes into both calls of save(), as
    // with two quick taps on one card.
    const StayListing first = screen->listings().first();
    Pending<void> saving(screen->save(first));
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(screen->isSaving("s1"));
    auto *card = static_cast<StayCard *>(screen->grid()->liveCard("s1"));
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->heartButton()->isEnabled()) << "the heart waits for its answer";
    // The PUT is still held here, so this call can only finish by returning early. The count below
    // proves that no second request was sent.
    runSync(screen->save(first)); // a second tap meanwhile does nothing
    EXPECT_EQ(backend->count("PUT", "/accommodation/s1/saved"), 1);
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !screen->isSaving("s1"); }));
    EXPECT_TRUE(screen->listings()[0].saved);
    EXPECT_TRUE(screen->listings()[1].saved) << "every row of that stay";
    EXPECT_FALSE(screen->listings()[2].saved);
    EXPECT_EQ(screen->listings().size(), 3);
    // Looked up again, because the grid may have replaced the card when its row changed.
    card = static_cast<StayCard *>(screen->grid()->liveCard("s1"));
    EXPECT_TRUE(card->heartFilled());
    EXPECT_TRUE(card->heartButton()->isEnabled());
    EXPECT_EQ(card->heartButton()->toolTip(), "Remove saved place");

    screen->scopeSelector()->button("saved")->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading() && screen->listings().size() == 2; }));
    // The row is marked as saved, so the same method now sends a DELETE. In the "saved" scope the
    // stay no longer belongs to the list, and only "v2" is left.
    runSync(screen->save(screen->listings().first()));
    EXPECT_EQ(backend->count("DELETE", "/accommodation/v1/saved"), 1);
    EXPECT_EQ(screen->listings().size(), 1);
    EXPECT_EQ(screen->grid()->items().size(), 1);
    EXPECT_EQ(screen->listings().first().id, "v2");

    // A refused save leaves the row as it was.
    backend->on("DELETE", "/accommodation/*/saved", FakeReply::error(409, "CONFLICT", "Try again in a moment."));
    runSync(screen->save(screen->listings().first()));
    ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isNull(); }));
    EXPECT_EQ(errorDialogText(), "Try again in a moment.");
    EXPECT_EQ(screen->listings().size(), 1);
    EXPECT_TRUE(screen->listings().first().saved);
}

TEST_F(StaysScreenTest, AProviderWithCampusesOpensTheEditorAndLandsOnMyStays)
{
    user = bothUser();
    serveRows("browse", 2);
    serveRows("mine", 1, "m");
    open();
    // The clock is not advanced, so this search is still waiting when the editor opens. It must
    // neither go out later nor narrow the list the provider lands on.
    QTest::keyClicks(screen->searchBox(), "garden");
    Pending<void> creating(screen->create());
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<StayCreatePage *>(navigator.topRoute()) != nullptr; }));
    backend->clearRequests();
    // The result true tells create() that the editor was finished and not just left, which leads
    // to "My stays" with search and filters emptied.
    navigator.pop(true);
    ASSERT_TRUE(waitUntil([&] { return creating.isDone(); }));
    EXPECT_EQ(screen->scope(), "mine");
    EXPECT_TRUE(screen->searchBox()->text().isEmpty());
    EXPECT_EQ(screen->currentFilters(), StayFilters());
    ASSERT_EQ(listRequests().size(), 1);
    EXPECT_EQ(listRequests().first().path, "/accommodation/mine");
    EXPECT_FALSE(listRequests().first().rawQuery.contains("search"));
    // Well past the 350 ms after which the typed search would have been sent.
    clock->advance(1s);
    EXPECT_EQ(listRequests().size(), 1) << "the debounced search was cancelled";
}

TEST_F(StaysScreenTest, AUserWhoCannotListIsAskedToSetUpTheProfile)
{
    serveRows("browse", 1);
    open();
    // Opening the screen has already read the profile, so the checks compare with this count
    // instead of with fixed numbers.
    const int profileReads = backend->count("GET", "/auth/me");
    // "Later" leaves everything as it was.
    Pending<void> later(screen->create());
    ASSERT_TRUE(waitUntil([&] { return navigator.topRoute()->findChild<QPushButton *>("offerAccommodationCancel") != nullptr; }));
    EXPECT_EQ(backend->count("GET", "/auth/me"), profileReads + 1) << "the profile is read again first";
    navigator.topRoute()->findChild<QPushButton *>("offerAccommodationCancel")->click();
    ASSERT_TRUE(waitUntil([&] { return later.isDone(); }));
    EXPECT_EQ(navigator.topRoute(), screen);

    // "Set up profile" opens the setup page; its closing starts the screen over.
    Pending<void> setUp(screen->create());
    ASSERT_TRUE(waitUntil([&] { return navigator.topRoute()->findChild<QPushButton *>("offerAccommodationConfirm") != nullptr; }));
    navigator.topRoute()->findChild<QPushButton *>("offerAccommodationConfirm")->click();
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ProfileSetupPage *>(navigator.topRoute()) != nullptr; }));
    const int beforeClose = backend->count("GET", "/auth/me");
    // Changed before the page closes, because closing it makes the screen read the profile again,
    // and that read must find the provider role.
    user = bothUser();
    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return setUp.isDone(); }));
    EXPECT_GT(backend->count("GET", "/auth/me"), beforeClose);
    EXPECT_TRUE(screen->isProvider());

    // A failing profile read shows the error and opens nothing.
    backend->on("GET", "/auth/me", FakeReply::error(400, "DOWN", "Nestova is resting."));
    runSync(screen->create());
    ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isNull(); }));
    EXPECT_EQ(errorDialogText(), "Nestova is resting.");
}

TEST_F(StaysScreenTest, ComingBackFromAStayReloadsTheFirstPage)
{
    serveRows("browse", 30);
    open();
    // Adds the second page: 20 rows and then the remaining 10. Without it the return to page 1
    // could not be told from a list left alone.
    runSync(screen->load(true));
    ASSERT_EQ(screen->listings().size(), 30);
    auto *card = static_cast<StayCard *>(screen->grid()->liveCard("s1"));
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, card->height() - 20));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<StayDetailPage *>(navigator.topRoute()) != nullptr; }));
    EXPECT_EQ(qobject_cast<StayDetailPage *>(navigator.topRoute())->listing().id, "s1");
    navigator.pop();
    // The last request before the visit was for page 2, so this cannot be met by an old request.
    // The 10 added rows are dropped with the reload.
    ASSERT_TRUE(waitUntil([&] { return listRequests().last().queryValue("page") == "1" && !screen->isLoading(); }));
    EXPECT_EQ(screen->listings().size(), 20);
    EXPECT_EQ(screen->page(), 1);
}

TEST_F(StaysScreenTest, TheFilterSheetNarrowsTheListAndClearFiltersResetsIt)
{
    serveRows("browse", 2);
    open();
    EXPECT_FALSE(screen->clearFiltersButton()->isVisibleTo(screen));
    Pending<void> filtering(screen->filters());
    ASSERT_TRUE(waitUntil([&] { return navigator.topRoute()->findChild<StayFilterSheet *>() != nullptr; }));
    auto *sheet = navigator.topRoute()->findChild<StayFilterSheet *>();
    sheet->rentEdit()->setText("150");
    sheet->showButton()->click();
    ASSERT_TRUE(waitUntil([&] { return filtering.isDone(); }));
    const RecordedRequest sent = listRequests().last();
    // The request carries the amount with a decimal, "150.0", while the summary for the user says
    // "USD 150".
    EXPECT_EQ(sent.queryValue("maxPrice"), "150.0");
    EXPECT_EQ(sent.queryValue("currency"), "USD");
    EXPECT_EQ(screen->summaryLabel()->text(), "Up to USD 150 / person / month");
    EXPECT_TRUE(screen->summaryLabel()->isVisibleTo(screen));
    EXPECT_TRUE(screen->clearFiltersButton()->isVisibleTo(screen));

    screen->clearFiltersButton()->click();
    // The filtered request had at least page, maxPrice and currency. A count of two therefore
    // shows that a new request without the filters has gone out.
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading() && listRequests().last().query.size() == 2; }));
    EXPECT_FALSE(screen->clearFiltersButton()->isVisibleTo(screen));
    EXPECT_FALSE(screen->summaryLabel()->isVisibleTo(screen));

    // The currency that every confirmed sheet sets does not count as a filter.
    Pending<void> again(screen->filters());
    ASSERT_TRUE(waitUntil([&] { return navigator.topRoute()->findChild<StayFilterSheet *>() != nullptr; }));
    navigator.topRoute()->findChild<StayFilterSheet *>()->showButton()->click();
    ASSERT_TRUE(waitUntil([&] { return again.isDone(); }));
    EXPECT_EQ(listRequests().last().queryValue("currency"), "USD");
    EXPECT_FALSE(screen->clearFiltersButton()->isVisibleTo(screen));

    // Dismissing the sheet sends nothing.
    const int before = int(listRequests().size());
    Pending<void> dismissed(screen->filters());
    ASSERT_TRUE(waitUntil([&] { return navigator.topRoute()->findChild<StayFilterSheet *>() != nullptr; }));
    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return dismissed.isDone(); }));
    EXPECT_EQ(listRequests().size(), before);
}

TEST_F(StaysScreenTest, ThePendingBannerCountsAndOpensTheProviderApplications)
{
    user = providerUser();
    pendingCount = 1;
    serveRows("mine", 1, "m");
    // The counter is shared by the whole process and may have other holders, so the test compares
    // with the number found here.
    const int holders = PendingApplications::shared().attachCount();
    open();
    EXPECT_EQ(PendingApplications::shared().attachCount(), holders + 1) << "the screen holds the counter while it lives";
    ASSERT_TRUE(waitUntil([&] { return screen->banner()->isVisibleTo(screen); }));
    EXPECT_EQ(screen->bannerTitle()->text(), "1 pending application");
    pendingCount = 3;
    // Refreshes the counter directly and not through the screen, which shows that the banner
    // follows the shared count wherever the change comes from.
    runSync(PendingApplications::shared().refresh());
    // The screen hears of the new count through the counter's notice, which may come a turn later.
    EXPECT_TRUE(waitUntil([&] { return screen->bannerTitle()->text() == "3 pending applications"; }))
        << screen->bannerTitle()->text().toStdString();

    const int counts = backend->count("GET", "/accommodation/applications/pending-count");
    const int lists = int(listRequests().size());
    Pending<void> opening(screen->openPendingApplications());
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ApplicationsScreen *>(navigator.topRoute()) != nullptr; }));
    EXPECT_TRUE(qobject_cast<ApplicationsScreen *>(navigator.topRoute())->isProviderView());
    // Set before the page closes, since coming back reads the count again. With zero the banner
    // must hide, and the list is reloaded exactly once.
    pendingCount = 0;
    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return opening.isDone(); }));
    EXPECT_GT(backend->count("GET", "/accommodation/applications/pending-count"), counts);
    EXPECT_EQ(listRequests().size(), lists + 1);
    EXPECT_FALSE(screen->banner()->isVisibleTo(screen));

    navigator.pop();
    // The screen gives up its hold on the counter when it is destroyed, and that happens only once
    // the deferred delete is carried out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(PendingApplications::shared().attachCount(), holders);
}

TEST_F(StaysScreenTest, TryAgainStartsOverWithoutAProfileAndReloadsWithOne)
{
    backend->on("GET", "/auth/me", FakeReply::error(400, "DOWN", "Profiles are resting."));
    // open() would otherwise wait for a profile that never arrives here.
    open(false);
    ASSERT_TRUE(waitUntil([&] { return screen->error().has_value(); }));
    EXPECT_EQ(screen->bodyKind(), "error");
    auto *failed = qobject_cast<FailureView *>(screen->body());
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed, screen->bodyBase()->failureView()) << "the screen base's failure";
    EXPECT_TRUE(failed->isVisibleTo(screen));
    EXPECT_EQ(failed->message(), "Could not load places");
    EXPECT_EQ(failed->detail(), "Profiles are resting.");
    EXPECT_EQ(failed->retryButton()->text(), "Try again");
    EXPECT_FALSE(screen->listPlaceButton()->isVisibleTo(screen)) << "no profile yet";

    backend->on("GET", "/auth/me", [this](const RecordedRequest &) { return FakeReply::json(QJsonObject{{"user", user}}); });
    // The profile now loads but the list connection is dropped, so the retry gets one step further
    // and fails at the second. The failure view must then show "Offline" instead of the first
    // message.
    backend->on("GET", "/accommodation", FakeReply::drop());
    failed->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->profile().has_value() && screen->error().has_value(); }));
    EXPECT_EQ(*screen->error(), "Offline");
    EXPECT_EQ(failed->detail(), "Offline");
    const int profileReads = backend->count("GET", "/auth/me");
    serveRows("browse", 2);
    // A fixed reply takes the place of the fixture's handler, so the one stay "a" is what arrives.
    backend->on("GET", "/accommodation", FakeReply::json(QJsonObject{{"listings", QJsonArray{stayJson("a")}}, {"hasMore", false}}));
    // The view is used again for the second failure, so the pointer taken earlier still leads to
    // the right retry button.
    ASSERT_EQ(qobject_cast<FailureView *>(screen->body()), failed);
    failed->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading() && !screen->error(); }));
    EXPECT_EQ(backend->count("GET", "/auth/me"), profileReads) << "with a profile, Try again only reloads";
    EXPECT_EQ(screen->listings().size(), 1);
}

TEST_F(StaysScreenTest, EmptyStatesFollowTheScope)
{
    user = bothUser();
    // No rows are served for any scope, so each one answers with an empty list.
    open();
    struct Case {
        QString scope;
        QString title;
        QString button;
    };
    const Case cases[] = {{"browse", "No places found", "Change filters"},
                          {"saved", "No saved places yet", "Change filters"},
                          {"mine", "Your first listing starts here", "List a place"}};
    for (const Case &c : cases) {
        // The screen starts on "browse", so the first case needs no click.
        if (screen->scope() != c.scope) {
            screen->scopeSelector()->button(c.scope)->click();
            ASSERT_TRUE(waitUntil([&] { return !screen->isLoading() && screen->scope() == c.scope; }));
        }
        QCoreApplication::processEvents();
        auto *empty = qobject_cast<StayEmpty *>(screen->body());
        ASSERT_NE(empty, nullptr) << c.scope.toStdString();
        EXPECT_EQ(empty->title(), c.title);
        EXPECT_EQ(empty->button()->text(), c.button);
    }
    // Relies on the table's order: "mine" comes last and is still the chosen scope.
    EXPECT_EQ(screen->scopeHint()->text(), "Manage the places you offer");
}

} // namespace
} // namespace nestova::test

namespace nestova::test {
namespace {

TEST_F(StaysScreenTest, CardsGrowWithTheUsersTextScale)
{
    serveRows("browse", 3);
    open();
    auto *card = screen->grid()->liveCard("s1");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->height(), 350) << "at the default scale";
    // The app theme is shared by the whole process, so it is kept here and put back at the end for
    // the tests that follow.
    const MaterialTheme before = ThemeScope::appTheme();
    MaterialTheme larger = before;
    larger.textScale = 1.5;
    ThemeScope::setAppTheme(larger);
    QCoreApplication::processEvents();
    // The grid may build new cards for the new height, so the earlier pointer is not used again.
    card = screen->grid()->liveCard("s1");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->height(), 350 + 70) << "140 px of text, half as large again";
    EXPECT_EQ(StayCard::heightFor(1.0), 350);
    // Only the 140 px of text grow: 140 * 0.3 = 42, and 350 + 42 = 392. The rest of the card keeps
    // its size.
    EXPECT_EQ(StayCard::heightFor(1.3), 392);
    ThemeScope::setAppTheme(before);
}

TEST_F(StaysScreenTest, TheMapKeepsItsStyleThroughFurtherPagesAndStartsAfreshAtEveryAppearance)
{
    TestMap::serve(*backend);
    DeploymentSettings settings = DeploymentSettings::current();
    settings.mapStyleUrl = TestMap::styleUrl(*backend);
    // The style address and the content cache are set before the screen opens, so its map reads
    // from the fake backend through this test's own cache.
    DeploymentSettings::override(settings);
    auto cache = std::make_shared<RemoteContentCache>(QString());
    RemoteContentCache::setShared(cache);
    serveRows("browse", 25);
    for (int i = 0; i < 25; ++i) {
        // Every stay gets its own latitude, from -17.80 down to -18.04. All of them are pinned,
        // and the second page brings new positions, which calls for a fresh map.
        pages["browse"][i].insert("latitude", -17.80 - i * 0.01);
        pages["browse"][i].insert("longitude", 31.05);
    }
    auto styleReads = [&] {
        int reads = 0;
        // Counts what reached the backend, so a style answered from the cache adds nothing. Each
        // match adds one, as true converts to 1.
        for (const RecordedRequest &request : backend->requests())
            reads += request.path.endsWith(QLatin1String("/styles/liberty"));
        return reads;
    };
    open();
    screen->mapButton()->click();
    // A guarded pointer, so the test can see later that leaving the map has really destroyed the
    // widget.
    QPointer<StaysMap> map = qobject_cast<StaysMap *>(screen->body());
    ASSERT_TRUE(map);
    ASSERT_TRUE(waitUntil([&] { return map->map() && map->map()->state() == ListingMapView::State::Shown; }));
    EXPECT_EQ(map->summaryLabel()->text(), QStringLiteral("20 places on map · Load more below for more places"));
    EXPECT_EQ(styleReads(), 1);

    // A further page: the same map view and style, a fresh map for the new set of pins.
    screen->loadMoreButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->listings().size() == 25; }));
    EXPECT_EQ(screen->body(), map.data());
    // All 25 rows are loaded, so the part about loading more is gone from the summary.
    EXPECT_EQ(map->summaryLabel()->text(), QStringLiteral("25 places on map"));
    EXPECT_EQ(map->map()->mapsBuilt(), 2);
    EXPECT_EQ(styleReads(), 1);

    // Back to the list and to the map again: a new map view that reads the style again (from
    // the app's content cache this time) and groups from 14 with nothing chosen.
    screen->mapButton()->click();
    // The first click goes back to the list and the second makes a new map. The old one is only
    // marked for deletion, so the deferred deletes must run before the null check.
    screen->mapButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(map.isNull());
    auto *again = qobject_cast<StaysMap *>(screen->body());
    ASSERT_TRUE(again);
    ASSERT_TRUE(waitUntil([&] { return again->map() && again->map()->state() == ListingMapView::State::Shown; }));
    EXPECT_EQ(again->map()->clusterZoom(), 14);
    EXPECT_EQ(again->selectedId(), std::nullopt);
    EXPECT_EQ(again->map()->mapsBuilt(), 1);

    // The screen is taken down before the shared cache is reset, so no map on it is still reading
    // through the cache at that point.
    while (navigator.canPop())
        navigator.pop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    RemoteContentCache::resetShared();
}

} // namespace
} // namespace nestova::test
