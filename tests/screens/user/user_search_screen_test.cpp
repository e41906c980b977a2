/*
 * Exercises the user search screen, first through its static helpers for query text, column count
 * and reel merging, then as a live widget on a navigator. A live test registers replies on the
 * fixture's backend, opens the screen and waits for its loading flags to drop before it reads any
 * state. Two kinds of time are involved: the 250 ms typing pause runs on the fixture's clock and
 * passes when a test advances it, while replies need real time, given by waitUntil and
 * letRealTimePass. Request counts run from the last clearRequests(), so a test clears them before
 * the phase it wants to count.
 */
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "app/screens/forum/full_screen_reels_view.h"
#include "app/screens/user/user_reels_screen.h"
#include "app/screens/user/user_search_screen.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "app/widgets/card_grid_view.h"
#include "app/widgets/post_view_count.h"
#include "app/widgets/skeleton_loading_bar.h"
#include "engine/navigator.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// An empty caption is replaced by one made from the id, so reel("a") carries "Reel a". Tests that
// need to recognise a newer copy of the same id pass a caption starting with "new", which idsOf
// then marks.
QJsonObject reel(const QString &id, const QString &caption = {})
{
    return QJsonObject{{"id", id}, {"caption", caption.isEmpty() ? "Reel " + id : caption}, {"username", "amara"}, {"viewCount", 3}};
}

// The id doubles as the username, and photoUrl is an explicit JSON null, not a missing key.
QJsonObject person(const QString &id, const QString &name)
{
    return QJsonObject{{"id", id}, {"username", id}, {"displayName", name}, {"photoUrl", QJsonValue::Null}};
}

// The range is half open: reelsFrom(0, 4) gives r0 to r3, and equal bounds give an empty array.
// Neighbouring pages can thus share a bound, as (0, 18) and (18, 20) do, without repeating an id.
QJsonArray reelsFrom(int from, int to)
{
    QJsonArray posts;
    for (int i = from; i < to; ++i)
        posts.append(reel(QStringLiteral("r%1").arg(i)));
    return posts;
}

// Puts order and content into one comparable list: a "*" after the id means the copy with the
// "new" caption is the one that was kept. So "a*" shows that a was replaced, while a plain "a"
// would show that the old record survived.
QStringList idsOf(const QList<PostRef> &posts)
{
    QStringList ids;
    for (const PostRef &post : posts)
        ids << post->id() + (post->value("caption").toString().startsWith("new") ? "*" : "");
    return ids;
}

// Holds what a live test needs: the API handed to the screen, the navigator the screen is pushed
// on, and the pending result of that push. SocialLive is a shared object, so it is reset both
// before and after each test to keep one test's state out of the next.
class UserSearchScreenTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        // The session is stored before any screen is opened, because opening one starts a request
        // straight away.
        storeSession(QStringLiteral("T1"), QStringLiteral("R1"));
        SocialLive::resetSharedForTesting();
        api = std::make_shared<SocialApi>();
        navigator = std::make_unique<Navigator>();
        // The window gets a fixed size and is shown because the tests send keys and clicks to real
        // widgets and measure a laid-out cell.
        navigator->resize(800, 700);
        navigator->show();
    }
    void TearDown() override
    {
        // Released in the reverse of the order they were made: first the pending push, then the
        // navigator whose route it waits on, and the shared live object after the screen is gone.
        pushed.reset();
        navigator.reset();
        SocialLive::resetSharedForTesting();
        BackendTest::TearDown();
    }
    UserSearchScreen *open()
    {
        // The screen goes to the navigator, so the tests hold a plain pointer and do not delete
        // it. The push result is stored without being waited for, since the test goes on working
        // while the screen is open.
        auto *screen = new UserSearchScreen(api);
        pushed = std::make_unique<Pending<QVariant>>(navigator->push(screen, QStringLiteral("UserSearchScreen")));
        return screen;
    }
    QList<RecordedRequest> reelRequests() const { return backend->requestsTo("GET", "/social/posts"); }
    QList<RecordedRequest> peopleRequests() const { return backend->requestsTo("GET", "/social/users"); }

    std::shared_ptr<SocialApi> api;
    std::unique_ptr<Navigator> navigator;
    std::unique_ptr<Pending<QVariant>> pushed;
};

// Trimming comes before the "@" is dropped, which " @dan" shows by becoming "dan". One leading "@"
// goes, so "@@bob" keeps its second, and an "@" inside the text, as in "e@f", stays.
TEST(UserSearchQuery, TrimsAndDropsOneAt)
{
    const std::pair<const char *, const char *> cases[] = {
        {"@alice", "alice"}, {"@@bob", "@bob"}, {"  carol  ", "carol"}, {"   ", ""}, {" @dan", "dan"}, {"e@f", "e@f"},
    };
    for (const auto &[text, query] : cases)
        EXPECT_EQ(UserSearchScreen::queryOf(QString::fromUtf8(text)), QString::fromUtf8(query)) << text;
}

// The count is the width divided by 115, rounded down and held between 3 and 6. 460 / 115 is
// exactly 4; 700 / 115 is a little over 6; 1000 / 115 would be 8 but stops at 6, and a width of 0
// still gives 3.
TEST(UserSearchColumns, OnePer115PixelsFromThreeToSix)
{
    const std::pair<int, int> cases[] = {{0, 3}, {300, 3}, {345, 3}, {460, 4}, {575, 5}, {700, 6}, {1000, 6}};
    for (const auto &[width, columns] : cases)
        EXPECT_EQ(UserSearchScreen::columnsFor(width), columns) << width;
}

TEST(UserSearchMerge, ReplacesRepeatsWhereTheyStand)
{
    // The held list fixes the positions: a stays first although the page brings it after c, and
    // the unknown c goes to the end.
    const QList<PostRef> held{PostRecord::make(reel("a")), PostRecord::make(reel("b"))};
    // The page mixes in an object without an id, one with a null id and a bare string, which are
    // skipped without spoiling the rest. It also repeats c, so the later copy must win inside a
    // single page too.
    QJsonArray page{reel("c"), reel("a", "new a"), QJsonObject{{"caption", "no id"}}, QJsonObject{{"id", QJsonValue::Null}}, "text",
                    reel("c", "new c")};
    EXPECT_EQ(idsOf(UserSearchScreen::mergeReels(held, page)), QStringList({"a*", "b", "c*"}));
    // With nothing held, the order is that of first appearance in the page: c, then a. The second
    // c changes the record but not its place.
    EXPECT_EQ(idsOf(UserSearchScreen::mergeReels({}, page)), QStringList({"c*", "a*"}));
    // Numeric ids merge by their number.
    const QList<PostRef> numeric = UserSearchScreen::mergeReels({}, QJsonArray{QJsonObject{{"id", 7}}, QJsonObject{{"id", 7}, {"caption", "new"}}});
    ASSERT_EQ(numeric.size(), 1);
    EXPECT_EQ(numeric[0]->value("caption").toString(), "new");
}

// The first explore page: `q` empty, the seed and 18 in that order, no `before`, no people search;
// the heading reads "Explore reels"; the grid fills its cells with the reels.
TEST_F(UserSearchScreenTest, OpensOnTheExplorer)
{
    // A null nextCursor says there are no further pages, so the exact request count below is not
    // disturbed by paging.
    backend->on("GET", "/social/posts", FakeReply::json(QJsonObject{{"posts", reelsFrom(0, 4)}, {"nextCursor", QJsonValue::Null}}));
    UserSearchScreen *screen = open();
    // Read before any waiting, so this shows that the load begins with opening the screen, not on
    // a later event.
    EXPECT_TRUE(screen->reelsLoading());
    EXPECT_TRUE(screen->loadingBar()->isVisibleTo(screen));
    ASSERT_TRUE(waitUntil([&] { return !screen->reelsLoading(); }));
    ASSERT_EQ(reelRequests().size(), 1);
    const RecordedRequest first = reelRequests().first();
    QStringList keys;
    // The recorded query is walked as a sequence of pairs, so the comparison covers the order of
    // the keys and would also show an extra or repeated one.
    for (const auto &[key, value] : first.query)
        keys << key;
    EXPECT_EQ(keys, QStringList({"q", "seed", "limit"}));
    EXPECT_EQ(first.queryValue("q"), "");
    EXPECT_EQ(first.queryValue("seed"), screen->seed());
    EXPECT_EQ(first.queryValue("limit"), "18");
    // QUuid::Random is version 4. Text that is no UUID parses to a null one, whose version
    // differs, so this checks the seed's form as well as its kind.
    EXPECT_EQ(QUuid::fromString(screen->seed()).version(), QUuid::Random);
    EXPECT_TRUE(peopleRequests().isEmpty());
    EXPECT_FALSE(screen->accountsHeading()->isVisibleTo(screen));
    EXPECT_EQ(screen->reelsHeading()->text(), "Explore reels");
    EXPECT_FALSE(screen->loadingBar()->isVisibleTo(screen));
    EXPECT_EQ(idsOf(screen->reels()), QStringList({"r0", "r1", "r2", "r3"}));
    EXPECT_EQ(screen->grid()->items().size(), 4);
}

// Three quick letters send one people and one reels request 250 ms after the last; a query of
// spaces sends no people request; "@" goes, and "+" reaches the server as it was typed.
TEST_F(UserSearchScreenTest, TypingSendsOneSearchAfterTheLastLetter)
{
    backend->on("GET", "/social/posts", FakeReply::json(QJsonObject{{"posts", reelsFrom(0, 2)}, {"nextCursor", QJsonValue::Null}}));
    backend->on("GET", "/social/users", FakeReply::json(QJsonObject{{"users", QJsonArray{person("amara", "Amara Obi")}}}));
    UserSearchScreen *screen = open();
    ASSERT_TRUE(waitUntil([&] { return !screen->reelsLoading(); }));
    // Drops the explorer request made on opening, so the counts below belong to the typed search
    // alone.
    backend->clearRequests();

    // Keys arrive one by one and each change restarts the pause. The field ends up holding "@ama",
    // of which "ama" is the query.
    QTest::keyClicks(screen->field(), "@am");
    QTest::keyClick(screen->field(), Qt::Key_A);
    EXPECT_EQ(screen->query(), "ama");
    EXPECT_TRUE(screen->reels().isEmpty()); // emptied at once
    EXPECT_TRUE(screen->peopleLoading());
    EXPECT_TRUE(screen->clearAction()->isVisible());
    // Checks both sides of the limit: 249 ms must send nothing, and one more millisecond must send
    // the search. The real time in between lets a request sent too early reach the backend, where
    // it would be seen.
    clock->advance(249ms);
    letRealTimePass(30ms);
    EXPECT_TRUE(backend->requests().isEmpty()) << "nothing before the field has been still for 250 ms";
    clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return !screen->reelsLoading() && !screen->peopleLoading(); }));
    ASSERT_EQ(peopleRequests().size(), 1);
    ASSERT_EQ(reelRequests().size(), 1);
    EXPECT_EQ(peopleRequests().first().queryValue("q"), "ama");
    EXPECT_EQ(reelRequests().first().queryValue("q"), "ama");
    EXPECT_EQ(screen->people().size(), 1);
    EXPECT_TRUE(screen->accountsHeading()->isVisibleTo(screen));
    EXPECT_EQ(screen->reelsHeading()->text(), "Reels");
    ASSERT_NE(screen->peopleList()->findChild<QWidget *>("searchPerson-amara"), nullptr);

    // Spaces only: an empty query, the explorer again without a people request.
    backend->clearRequests();
    // Trimming turns the spaces into an empty query, which is searched after the same pause as any
    // other text. The loading of people is not waited for, as no such request is expected.
    screen->field()->setText("   ");
    clock->advance(250ms);
    ASSERT_TRUE(waitUntil([&] { return !screen->reelsLoading(); }));
    EXPECT_TRUE(peopleRequests().isEmpty());
    EXPECT_EQ(reelRequests().size(), 1);
    EXPECT_FALSE(screen->accountsHeading()->isVisibleTo(screen));
    EXPECT_EQ(screen->reelsHeading()->text(), "Explore reels");

    // "@@c+d": one "@" goes; the plus sign is sent encoded and arrives as typed.
    backend->clearRequests();
    screen->field()->setText("@@c+d");
    clock->advance(250ms);
    ASSERT_TRUE(waitUntil([&] { return !screen->reelsLoading() && !screen->peopleLoading(); }));
    // value(0) yields a default record when no request came, so a missing request fails the
    // comparison instead of reading past the end of the list.
    EXPECT_EQ(peopleRequests().value(0).queryValue("q"), "@c+d");
    EXPECT_EQ(reelRequests().value(0).queryValue("q"), "@c+d");
    // Looks at the undecoded query, since a bare "+" would be read as a space by form decoding.
    // "@" must travel as %40 and "+" as %2B.
    EXPECT_TRUE(reelRequests().value(0).rawQuery.startsWith("q=%40c%2Bd&seed=")) << reelRequests().value(0).rawQuery.constData();

    // The clear button empties the field and shows the explorer again.
    screen->clearAction()->trigger();
    // Read without advancing the clock: field and query change with the click itself, not after
    // the pause.
    EXPECT_EQ(screen->field()->text(), "");
    EXPECT_EQ(screen->query(), "");
}

// A reply to an older request number changes nothing, not even the loading flags.
TEST_F(UserSearchScreenTest, LateRepliesChangeNothing)
{
    backend->on("GET", "/social/posts", FakeReply::json(QJsonObject{{"posts", reelsFrom(0, 1)}, {"nextCursor", QJsonValue::Null}}));
    UserSearchScreen *screen = open();
    ASSERT_TRUE(waitUntil([&] { return !screen->reelsLoading(); }));

    // Each reply is named after the query it answers and held back until released, so the result
    // shows which search it belongs to. The "old-" prefix is put on the current search's reply as
    // well, hence "old-abc" at the end.
    backend->on("GET", "/social/posts", [](const RecordedRequest &request) {
        return FakeReply::json(QJsonObject{{"posts", QJsonArray{reel("old-" + request.queryValue("q"))}}, {"nextCursor", QJsonValue::Null}}).held();
    });
    backend->on("GET", "/social/users", [](const RecordedRequest &request) {
        return FakeReply::json(QJsonObject{{"users", QJsonArray{person("p-" + request.queryValue("q"), "P")}}}).held();
    });
    screen->field()->setText("ab");
    clock->advance(250ms);
    // Two held replies mean that both the reels and the people request for "ab" are under way, so
    // releasing them later really delivers late answers.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 2; }));
    screen->field()->setText("abc"); // a new number before the replies land
    backend->releaseAll();
    // Gives the late replies real time to arrive. Without it the checks below could pass simply
    // because nothing had landed yet.
    letRealTimePass(100ms);
    EXPECT_TRUE(screen->people().isEmpty());
    EXPECT_TRUE(screen->reels().isEmpty());
    // The flags stay up because they now stand for "abc", whose requests are still waiting for the
    // pause to end.
    EXPECT_TRUE(screen->peopleLoading());
    EXPECT_TRUE(screen->reelsLoading());
    clock->advance(250ms);
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 2; }));
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !screen->reelsLoading() && !screen->peopleLoading(); }));
    EXPECT_EQ(screen->people().value(0).value("id").toString(), "p-abc");
    EXPECT_EQ(idsOf(screen->reels()), QStringList({"old-abc"}));
}

// Paging: the next page merges by id, a repeated cursor ends it; failures show their text with
// " Pull down to refresh." and stop the paging; a refresh keeps the grid and takes a new seed.
TEST_F(UserSearchScreenTest, PagesFailuresAndRefresh)
{
    // Replies are looked up by the `before` cursor, with the empty key for the first page. The
    // handler shares the map with the test, so inserting another reply changes the next answer
    // without registering the route again.
    auto pages = std::make_shared<QHash<QString, FakeReply>>();
    pages->insert("", FakeReply::json(QJsonObject{{"posts", reelsFrom(0, 18)}, {"nextCursor", "c1"}}));
    QJsonArray second = reelsFrom(18, 20);
    // Two new ids and one repeat: 18 held reels become 20, not 21, and r3 keeps its index 3 with
    // the new caption.
    second.append(reel("r3", "new r3"));
    pages->insert("c1", FakeReply::json(QJsonObject{{"posts", second}, {"nextCursor", "c1"}}));
    backend->on("GET", "/social/posts", [pages](const RecordedRequest &request) {
        return pages->value(request.queryValue("before"), FakeReply::error(404, "not_found", "No such page"));
    });
    UserSearchScreen *screen = open();
    ASSERT_TRUE(waitUntil([&] { return screen->reels().size() == 18 && !screen->reelsLoading(); }));
    screen->grid()->scrollToEnd();
    ASSERT_TRUE(waitUntil([&] { return screen->reels().size() == 20 && !screen->loadingMore(); }));
    EXPECT_EQ(idsOf(screen->reels()).value(3), "r3*");
    EXPECT_FALSE(screen->nextCursor()); // the cursor came back as sent
    EXPECT_EQ(reelRequests().last().queryValue("seed"), screen->seed());
    // With the cursor gone, reaching the end again must send nothing. The short wait lets a wrong
    // third request show up in the count.
    screen->grid()->scrollToEnd();
    letRealTimePass(50ms);
    EXPECT_EQ(reelRequests().size(), 2);

    // A failed refresh keeps the reels and shows the failure.
    const QString oldSeed = screen->seed();
    pages->insert("", FakeReply::error(500, "server_error", "Server error"));
    runSync(screen->refresh());
    // A new seed is taken even when the refresh then fails, while the 20 reels of the old one
    // remain.
    EXPECT_NE(screen->seed(), oldSeed);
    EXPECT_EQ(screen->reels().size(), 20);
    ASSERT_TRUE(screen->reelsError());
    EXPECT_EQ(screen->reelsText()->text(), *screen->reelsError() + " Pull down to refresh.");
    EXPECT_TRUE(screen->reelsError()->endsWith("(HTTP 500)")) << screen->reelsError()->toStdString();

    // A held refresh keeps the old grid until its page comes.
    pages->insert("", FakeReply::json(QJsonObject{{"posts", reelsFrom(50, 52)}, {"nextCursor", QJsonValue::Null}}).held());
    // Kept as a pending task, not run with runSync, because the reply is held and the test must
    // look at the screen while the refresh is still under way.
    auto refreshing = std::make_unique<Pending<void>>(screen->refresh());
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_EQ(screen->reels().size(), 20);
    // The earlier failure is cleared when the refresh starts, before its reply is known.
    EXPECT_FALSE(screen->reelsError());
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return refreshing->isDone(); }));
    // A refresh replaces the list where paging merges into it: 20 reels become the 2 of the new
    // page.
    EXPECT_EQ(idsOf(screen->reels()), QStringList({"r50", "r51"}));

    // A failed people search under a query.
    backend->on("GET", "/social/users", FakeReply::error(500, "server_error", "Server error"));
    // An empty but successful reels page, so the two sections can be told apart: people show their
    // failure while reels show their own text for no results.
    pages->insert("", FakeReply::json(QJsonObject{{"posts", QJsonArray{}}, {"nextCursor", QJsonValue::Null}}));
    screen->field()->setText("zz");
    clock->advance(250ms);
    ASSERT_TRUE(waitUntil([&] { return !screen->peopleLoading() && !screen->reelsLoading(); }));
    ASSERT_TRUE(screen->peopleError());
    EXPECT_EQ(screen->peopleText()->text(), *screen->peopleError() + " Pull down to refresh.");
    EXPECT_EQ(screen->reelsText()->text(), "No reels from matching accounts.");
    backend->on("GET", "/social/users", FakeReply::json(QJsonObject{{"users", QJsonArray{}}}));
    // Under a query a refresh repeats the people search as well, and without the typing pause, so
    // the failure text gives way to the one for an empty result.
    runSync(screen->refresh());
    EXPECT_EQ(screen->peopleText()->text(), "No accounts found.");
}

// A cell: its picture or caption, the collection mark, the view count read from text; a tap opens
// the viewer on the explorer's query and seed, and a person opens that person's posts.
TEST_F(UserSearchScreenTest, CellsAndTheScreensTheyOpen)
{
    QJsonObject two = reel("two");
    two.insert("imageUrls", QJsonArray{"http://127.0.0.1:1/a.jpg", "http://127.0.0.1:1/b.jpg"});
    // The count is sent as text here, and the cell must still show the number 12.
    two.insert("viewCount", "12");
    // Lacks both count and username, so its cell must fall back to 0 views and to a spoken name
    // without "by @...".
    QJsonObject bare = reel("bare", "Only words");
    bare.remove("viewCount");
    bare.remove("username");
    backend->on("GET", "/social/posts", FakeReply::json(QJsonObject{{"posts", QJsonArray{two, bare}}, {"nextCursor", "n1"}}));
    backend->on("GET", "/social/users", FakeReply::json(QJsonObject{{"users", QJsonArray{person("amara", "Amara Obi")}}}));
    backend->on("GET", "/social/users/*/profile", FakeReply::json(QJsonObject{{"profile", QJsonObject{{"id", "amara"}, {"username", "amara"}}}}));
    backend->on("GET", "/social/users/*/stats", FakeReply::json(QJsonObject{{"postCount", 1}, {"followerCount", 2}, {"followingCount", 3},
                                                                          {"canFollow", true}, {"isFollowing", false}}));
    backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "me"}}}}));
    UserSearchScreen *screen = open();
    ASSERT_TRUE(waitUntil([&] { return screen->reels().size() == 2 && !screen->reelsLoading(); }));
    // Lets the grid lay out its cells first, since liveCard is asked for cells that exist as
    // widgets at that moment.
    QCoreApplication::processEvents();
    GridCard *twoCell = screen->grid()->liveCard("two");
    GridCard *bareCell = screen->grid()->liveCard("bare");
    ASSERT_TRUE(twoCell && bareCell);
    EXPECT_EQ(twoCell->accessibleName(), "Open reel by @amara");
    EXPECT_EQ(bareCell->accessibleName(), "Open reel");
    EXPECT_EQ(twoCell->findChild<PostViewCount *>()->count(), 12);
    EXPECT_EQ(bareCell->findChild<PostViewCount *>()->count(), 0);
    // The cell's width is 0.68 of its height, so a cell 136 wide is 200 high. The tolerance leaves
    // room for rounding to whole pixels.
    EXPECT_NEAR(double(twoCell->width()) / twoCell->height(), 0.68, 0.01);

    QTest::mouseClick(twoCell, Qt::LeftButton);
    FullScreenReelsView *viewer = nullptr;
    // The predicate also stores the cast result, so `viewer` is set once the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (viewer = qobject_cast<FullScreenReelsView *>(navigator->topRoute())) != nullptr; }));
    // The query must be present and empty, which is not the same as absent. With the same seed and
    // cursor the viewer can carry on the explorer's list, and no owner is set.
    EXPECT_EQ(viewer->options().query, std::optional<QString>(""));
    EXPECT_EQ(viewer->options().seed, std::optional<QString>(screen->seed()));
    EXPECT_EQ(viewer->options().nextCursor, std::optional<QString>("n1"));
    EXPECT_FALSE(viewer->options().ownerId);
    navigator->pop();
    // The very same screen must come back on top before its field is used again.
    ASSERT_TRUE(waitUntil([&] { return navigator->topRoute() == screen; }));

    screen->field()->setText("am");
    clock->advance(250ms);
    ASSERT_TRUE(waitUntil([&] { return screen->people().size() == 1 && !screen->peopleLoading(); }));
    auto *row = screen->peopleList()->findChild<QWidget *>("searchPerson-amara");
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    UserReelsScreen *posts = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (posts = qobject_cast<UserReelsScreen *>(navigator->topRoute())) != nullptr; }));
    EXPECT_EQ(posts->userId(), "amara");
    EXPECT_EQ(posts->username(), "amara");
}

// Saves eight pictures: two themes, two widths, and for each the explorer and a search. The waits
// must succeed, but how the pictures look is not checked here.
TEST_F(UserSearchScreenTest, Screenshots)
{
    QJsonArray posts;
    for (int i = 0; i < 14; ++i) {
        // Every third post gets a long caption and no picture; the others pass an empty caption,
        // which reel() fills in, and get a picture address. This puts both kinds of cell in one
        // shot.
        QJsonObject post = reel(QStringLiteral("s%1").arg(i), i % 3 == 0 ? QStringLiteral("Exam week at the library, day %1").arg(i) : QString());
        // Runs from 0 to 16250, so the shots show counts of different lengths.
        post.insert("viewCount", 1250 * i);
        if (i % 3 != 0)
            post.insert("imageUrls", QJsonArray{"http://127.0.0.1:1/missing.jpg"});
        if (i == 1)
            post.insert("isVerified", true);
        posts.append(post);
    }
    QJsonObject verified = person("campus_radio", "Campus Radio");
    verified.insert("isVerified", true);
    backend->on("GET", "/social/posts", FakeReply::json(QJsonObject{{"posts", posts}, {"nextCursor", QJsonValue::Null}}));
    backend->on("GET", "/social/users", FakeReply::json(QJsonObject{{"users", QJsonArray{person("amara", "Amara Obi"), verified}}}));
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        for (const int width : {1280, 800}) {
            // Theme and size are set before the screen is opened, so each screen is built under
            // the look it is pictured in.
            navigator->resize(width, 800);
            UserSearchScreen *screen = open();
            ASSERT_TRUE(waitUntil([&] { return !screen->reelsLoading(); }));
            letRealTimePass(50ms);
            saveScreenshot(navigator.get(), QStringLiteral("user_search_explore_%1_%2").arg(width).arg(QLatin1String(theme)), navigator->size());
            screen->field()->setText("@a");
            clock->advance(250ms);
            ASSERT_TRUE(waitUntil([&] { return !screen->reelsLoading() && !screen->peopleLoading(); }));
            letRealTimePass(50ms);
            saveScreenshot(navigator.get(), QStringLiteral("user_search_query_%1_%2").arg(width).arg(QLatin1String(theme)), navigator->size());
            // The pending push is dropped before its screen is popped, and the next round opens a
            // fresh screen.
            pushed.reset();
            navigator->pop();
        }
    }
}

} // namespace
} // namespace nestova::test
