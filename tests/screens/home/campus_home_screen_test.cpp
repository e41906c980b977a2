/*
 * Drives the campus home screen against a fake backend and checks its feed, its two unread badges
 * and the ways out to other screens. The fixture pushes the screen on a navigator; the feed
 * answers by the cursor each request carries, so the list of sent cursors shows which pages were
 * asked for and in what order. Page loads follow one another through a look-ahead that runs after
 * a frame, so tests step frames and wait before they compare. Held replies keep requests in flight
 * where a test is about overlapping loads, and the shared live object is reset around each test.
 */
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/screens/accommodation/notifications_screen.h"
#include "app/screens/chat/messages_screen.h"
#include "app/screens/home/campus_home_screen.h"
#include "app/screens/home/home_feed_rows.h"
#include "app/screens/moments/moments_strip.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "app/widgets/icon_badge.h"
#include "app/widgets/timeline_view.h"
#include "engine/async/detached.h"
#include "engine/frame_callbacks.h"
#include "engine/navigator.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

using namespace std::chrono_literals;

namespace nestova::test {
namespace {

// The user id and name are derived from the post id, so posts with different ids also have
// different authors. An empty caption is replaced by one that contains the id.
QJsonObject feedPost(const QString &id, const QString &caption = {})
{
    return QJsonObject{{"id", id},
                       {"userId", "u-" + id},
                       {"username", "student_" + id},
                       {"caption", caption.isEmpty() ? "Notes from the library, post " + id : caption},
                       {"likeCount", 3},
                       {"commentCount", 1}};
}

// The cursor is what the next request sends as "before"; a JSON null ends the paging.
QJsonObject feedPage(const QStringList &ids, const QJsonValue &cursor)
{
    QJsonArray posts;
    for (const QString &id : ids)
        posts.append(feedPost(id));
    return QJsonObject{{"posts", posts}, {"nextCursor", cursor}};
}

QStringList idsOf(const QList<PostRef> &posts)
{
    QStringList ids;
    for (const PostRef &post : posts)
        ids << post->id();
    return ids;
}

class CampusHomeScreenTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("T1"), QStringLiteral("R1"));
        // The live object is shared by the whole process. It is reset here and again in TearDown
        // so that listeners or state of one test do not reach the next.
        SocialLive::resetSharedForTesting();
        api = std::make_shared<SocialApi>();
        // Both badge counts answer zero unless a test says otherwise. Registering the same method
        // and path again replaces the reply for later requests, which many tests below rely on.
        backend->on("GET", "/social/conversations/unread-count", FakeReply::json(QJsonObject{{"unreadCount", 0}}));
        backend->on("GET", "/social/notifications/unread", FakeReply::json(QJsonObject{{"count", 0}}));
        navigator = std::make_unique<Navigator>();
        navigator->resize(800, 900);
        navigator->show();
    }
    void TearDown() override
    {
        navigator.reset();
        SocialLive::resetSharedForTesting();
        BackendTest::TearDown();
    }

    // The seed feeds the generator behind the reshuffling of a refreshed feed, so a run can be
    // repeated. `home` points to the screen opened last, and the press counter starts again at
    // zero.
    CampusHomeScreen *open(quint32 seed = 7)
    {
        opened = 0;
        home = new CampusHomeScreen(new QLabel("Nestova"), [this] { ++opened; }, nullptr, api, seed);
        pushed = std::make_unique<Pending<QVariant>>(navigator->push(home, QStringLiteral("CampusHomeScreen")));
        frame();
        return home;
    }
    // Waits until no page is loading and the after-frame look-ahead has run.
    void settle()
    {
        // The first wait covers the first page. The frames then let the look-ahead start a next
        // page, and the second wait covers that one. This is a single round: a test that needs
        // several pages in a row has to step frames itself, as ATallWindowIsFilledPageByPage does.
        ASSERT_TRUE(waitUntil([&] { return !home->loading() && !home->loadingMore(); }));
        frame();
        ASSERT_TRUE(waitUntil([&] { return !home->loading() && !home->loadingMore(); }));
    }
    // Two frames, so that work which the first one puts off to the following frame has run as
    // well.
    static void frame()
    {
        runSync(nextFrame());
        runSync(nextFrame());
    }
    // Serves the feed by the cursor each request sends ("" for the first page).
    void serve(QHash<QString, FakeReply> pages)
    {
        // A request without "before" reads as an empty string and so finds the "" entry. A cursor
        // with no entry gets a 500, which makes an unexpected page show up as an error on the
        // screen. Calling serve() again changes the answers but keeps the record of earlier
        // requests.
        auto shared = std::make_shared<QHash<QString, FakeReply>>(std::move(pages));
        backend->on("GET", "/social/posts", [shared](const RecordedRequest &request) {
            return shared->value(request.queryValue("before"), FakeReply::error(500, "unexpected", "No such page."));
        });
    }
    // Lists the cursors in the order sent, with "" for each full load, since the start of the test
    // or the last clearRequests().
    QStringList sentCursors() const
    {
        QStringList cursors;
        for (const RecordedRequest &request : backend->requestsTo("GET", "/social/posts"))
            cursors << request.queryValue("before");
        return cursors;
    }

    std::shared_ptr<SocialApi> api;
    std::unique_ptr<Navigator> navigator;
    std::unique_ptr<Pending<QVariant>> pushed;
    CampusHomeScreen *home = nullptr;
    int opened = 0;
};

TEST_F(CampusHomeScreenTest, TheFirstPageAsksForThreePostsWithoutACursorAndShowsThemInOrder)
{
    serve({{"", FakeReply::json(feedPage({"a", "b", "c"}, QJsonValue::Null))}});
    open();
    settle();
    EXPECT_EQ(idsOf(home->posts()), (QStringList{"a", "b", "c"}));
    const RecordedRequest request = backend->requestsTo("GET", "/social/posts").value(0);
    EXPECT_EQ(request.queryValue("limit"), "3");
    EXPECT_FALSE(request.rawQuery.contains("before"));
    // Top bar, strip, the posts and the end gap: no state line, no footer without a cursor.
    TimelineSource *rows = home->feed()->source();
    // The sum is 1 + 1 + 3 + 1 = 6, so the posts take rows 2 to 4.
    ASSERT_EQ(rows->count(), 6);
    EXPECT_EQ(rows->idAt(2), "a");
    EXPECT_EQ(rows->idAt(4), "c");
    EXPECT_FALSE(home->nextCursor().has_value());
}

// A next page runs only with a cursor, beside no full load and no other next page; a full load
// runs beside a next page, and the next page's late answer is then dropped.
TEST_F(CampusHomeScreenTest, AdmissionOfLoads)
{
    serve({{"", FakeReply::json(feedPage({"a", "b", "c"}, "p2"))},
           {"p2", FakeReply::json(feedPage({"d", "e", "f"}, "p3")).held()}});
    navigator->resize(800, 4000); // tall enough that the look-ahead asks for page 2 at once
    open();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(home->loadingMore());

    // While page 2 is in flight: another next page is refused; a full load runs.
    runSync(home->load(true));
    EXPECT_EQ(sentCursors(), (QStringList{"", "p2"})) << "a second next page";

    // Page 2 is already in flight with its own held reply, so this new reply serves only the full
    // load that follows.
    backend->on("GET", "/social/posts", FakeReply::json(feedPage({"x", "y", "z"}, QJsonValue::Null)).held());
    // The counter goes up as soon as a full load is admitted, before its answer arrives.
    const quint64 before = home->loadCounter();
    // Started detached because its reply is held: waiting for it here with runSync() would never
    // end.
    startDetached(home->load());
    EXPECT_EQ(home->loadCounter(), before + 1);
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 2; }));
    EXPECT_TRUE(home->refreshing());
    // A second full load and a next page are both refused while the full load runs.
    runSync(home->load());
    runSync(home->load(true));
    // The three requests are the first page, page 2 and the one full load; the two refused calls
    // add none.
    EXPECT_EQ(backend->count("GET", "/social/posts"), 3);

    // Index 0 is the oldest held reply, here page 2. Once it is gone the full load moves up to
    // index 0, so the second release(0) below answers that one.
    backend->release(0); // page 2 answers late: dropped
    frame();
    EXPECT_EQ(idsOf(home->posts()), (QStringList{"a", "b", "c"}));
    backend->release(0);
    ASSERT_TRUE(waitUntil([&] { return !home->refreshing(); }));
    EXPECT_FALSE(home->loadingMore());
    // Three posts, not six: a full load replaces the posts on screen, while a next page adds to
    // them.
    EXPECT_EQ(home->posts().size(), 3);
    EXPECT_FALSE(home->nextCursor().has_value());
    // Without a cursor no next page runs.
    runSync(home->load(true));
    EXPECT_EQ(backend->count("GET", "/social/posts"), 3);
}

// With the same three posts on the server, a refresh shows them in an order other than the one
// on screen, whatever the generator draws.
TEST_F(CampusHomeScreenTest, ARefreshNeverShowsTheOrderOnScreen)
{
    serve({{"", FakeReply::json(feedPage({"a", "b", "c"}, QJsonValue::Null))}});
    // Three posts have six orders, so a plain shuffle would repeat the shown one in about one of
    // six refreshes. Over 12 seeds with 3 rounds each, 36 refreshes, it would get through by luck
    // in only about 0.14 percent of runs.
    for (quint32 seed = 1; seed <= 12; ++seed) {
        open(seed);
        settle();
        for (int round = 0; round < 3; ++round) {
            const QStringList shown = idsOf(home->posts());
            runSync(home->load());
            const QStringList now = idsOf(home->posts());
            EXPECT_NE(now, shown) << "seed " << seed << " round " << round;
            QStringList sorted = now;
            // Sorting a copy checks that the reshuffle neither loses nor doubles a post, whatever
            // order it drew.
            sorted.sort();
            EXPECT_EQ(sorted, (QStringList{"a", "b", "c"}));
        }
        // Takes the screen off before the next seed opens its own, so that the screens do not pile
        // up on the navigator.
        navigator->pop();
        frame();
    }
}

TEST_F(CampusHomeScreenTest, PullToRefreshReloadsTheFeedBothBadgesAndTheStrip)
{
    serve({{"", FakeReply::json(feedPage({"a", "b", "c"}, QJsonValue::Null))}});
    open();
    settle();
    // The strip loads on its own as the screen opens. Its count is taken only after that load, so
    // that a higher number later can come only from a further load.
    ASSERT_TRUE(waitUntil([&] { return home->momentsStrip()->completedLoads() >= 1; }));
    frame();
    const int strips = home->momentsStrip()->completedLoads();
    backend->clearRequests();
    backend->on("GET", "/social/conversations/unread-count", FakeReply::json(QJsonObject{{"unreadCount", 7}}));
    backend->on("GET", "/social/notifications/unread", FakeReply::json(QJsonObject{{"count", 8}}));
    // The checks below do not wait, so refresh() may end only when the feed, both counts and the
    // strip have all finished.
    runSync(home->refresh());
    EXPECT_EQ(backend->count("GET", "/social/posts"), 1);
    EXPECT_EQ(home->unreadMessages(), 7);
    EXPECT_EQ(home->unreadActivity(), 8);
    EXPECT_GT(home->momentsStrip()->completedLoads(), strips);
    EXPECT_FALSE(home->refreshing());
}

TEST_F(CampusHomeScreenTest, AFirstPageOfOnePostIsNotReshuffled)
{
    // A single post has only one order, so the rule that a refresh must differ from the order on
    // screen cannot apply. The reload has to end with the same list.
    serve({{"", FakeReply::json(feedPage({"a"}, QJsonValue::Null))}});
    open();
    settle();
    runSync(home->load());
    EXPECT_EQ(idsOf(home->posts()), (QStringList{"a"}));
}

TEST_F(CampusHomeScreenTest, APostRepeatedOnALaterPageReplacesTheShownOneInPlace)
{
    QJsonObject page2 = feedPage({"d"}, QJsonValue::Null);
    // toArray() returns a copy, so the changed array has to be inserted into the page again.
    QJsonArray posts = page2.value("posts").toArray();
    posts.prepend(feedPost("b", "Edited caption"));
    page2.insert("posts", posts);
    serve({{"", FakeReply::json(feedPage({"a", "b", "c"}, "p2"))}, {"p2", FakeReply::json(page2)}});
    open();
    settle();
    ASSERT_EQ(sentCursors(), (QStringList{"", "p2"}));
    // Page 2 holds b and d. The post b keeps its place and takes the new caption, and only d is
    // added, which makes four posts and not five.
    EXPECT_EQ(idsOf(home->posts()), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(home->posts()[1]->value("caption").toString(), "Edited caption");
    // The top bar and the strip take rows 0 and 1, so the post at index 1 is in row 3.
    EXPECT_EQ(home->feed()->source()->rowOf("b"), 3);
}

TEST_F(CampusHomeScreenTest, ACursorRepeatedByTheServerEndsThePaging)
{
    // Page "p2" names itself as the next page. Following that cursor would fetch the same posts
    // again and again, so the screen has to drop it.
    serve({{"", FakeReply::json(feedPage({"a", "b", "c"}, "p2"))},
           {"p2", FakeReply::json(feedPage({"d", "e", "f"}, "p2"))}});
    open();
    settle();
    EXPECT_EQ(sentCursors(), (QStringList{"", "p2"}));
    EXPECT_FALSE(home->nextCursor().has_value());
    home->feed()->scrollToEnd();
    // Calls the scroll handler directly as well, so that the check does not hang on whether
    // scrollToEnd() moved the view.
    home->onScroll();
    frame();
    EXPECT_EQ(sentCursors(), (QStringList{"", "p2"}));
}

// Pages of three short posts fill a tall window one after another, and the paging stops once the
// end is more than 200 px below the view.
TEST_F(CampusHomeScreenTest, ATallWindowIsFilledPageByPage)
{
    int served = 0;
    backend->on("GET", "/social/posts", [&served](const RecordedRequest &request) {
        ++served;
        // The cursor is the page number, and page n holds posts 3n to 3n + 2: cursor "2" gives p6,
        // p7 and p8 and names "3" as the next. The server never runs out of pages, so only the
        // look-ahead distance can stop the loading.
        const int page = request.queryValue("before").isEmpty() ? 0 : request.queryValue("before").toInt();
        QStringList ids;
        for (int i = 0; i < 3; ++i)
            ids << QStringLiteral("p%1").arg(page * 3 + i);
        return FakeReply::json(feedPage(ids, QString::number(page + 1)));
    });
    navigator->resize(800, 2400);
    open();
    // The frame is stepped inside the condition because each look-ahead runs after a frame;
    // without it the pages would not follow one another. The wait ends when nothing loads and the
    // end lies further below the view than kLookAhead.
    ASSERT_TRUE(waitUntil([&] {
        frame();
        return !home->loading() && !home->loadingMore() && home->feed()->distanceFromEnd() > CampusHomeScreen::kLookAhead;
    }));
    frame();
    const int pages = served;
    // The exact number depends on the height of the rows, so the test asks only for more than one
    // page and measures the rest against `pages`.
    EXPECT_GE(pages, 2);
    EXPECT_EQ(home->posts().size(), pages * 3);
    // Filled: no further page without scrolling.
    frame();
    EXPECT_EQ(served, pages);
    // Scrolling to the end asks for exactly one more.
    home->feed()->scrollToEnd();
    ASSERT_TRUE(waitUntil([&] { return served == pages + 1; }));
}

TEST_F(CampusHomeScreenTest, AFailedFirstPageShowsTheErrorAndRetryRunsAFullLoad)
{
    serve({{"", FakeReply::error(500, "server_error", "The feed is resting.")}});
    open();
    settle();
    EXPECT_TRUE(home->posts().isEmpty());
    ASSERT_TRUE(home->error().has_value());
    EXPECT_EQ(home->stateLine()->mode(), HomeFeedState::Mode::Failure);
    EXPECT_EQ(home->stateLine()->errorLabel()->text(), *home->error());
    EXPECT_EQ(home->stateLine()->retryButton()->text(), "Retry");

    serve({{"", FakeReply::json(feedPage({"a", "b"}, QJsonValue::Null))}});
    home->stateLine()->retryButton()->click();
    settle();
    EXPECT_FALSE(home->error().has_value());
    EXPECT_EQ(idsOf(home->posts()), (QStringList{"a", "b"}));
    // Two empty cursors show that Retry after a failed first page runs a full load.
    EXPECT_EQ(sentCursors(), (QStringList{"", ""}));
}

TEST_F(CampusHomeScreenTest, AFailedNextPageKeepsThePostsStopsTheLookAheadAndRetryAsksThatPage)
{
    serve({{"", FakeReply::json(feedPage({"a", "b", "c"}, "p2"))},
           {"p2", FakeReply::error(503, "busy", "Try again soon.")}});
    open();
    settle();
    ASSERT_EQ(sentCursors(), (QStringList{"", "p2"}));
    ASSERT_TRUE(home->error().has_value());
    EXPECT_EQ(home->posts().size(), 3);
    // The state line comes right after the top bar and the strip, so it has row 2 and the posts
    // move down to start at row 3. Once the error is gone, rowOf() gives -1 for it.
    EXPECT_EQ(home->feed()->source()->rowOf(QStringLiteral("\x01state")), 2); // above the posts
    // No automatic next page while the error stands.
    home->feed()->scrollToEnd();
    home->onScroll();
    frame();
    EXPECT_EQ(backend->count("GET", "/social/posts"), 2);

    // Only "p2" has an answer now, so a retry that started again from the first page would get a
    // 500 and fail the checks below.
    serve({{"p2", FakeReply::json(feedPage({"d"}, QJsonValue::Null))}});
    home->retry();
    settle();
    // The retry sends the failed cursor a second time and adds to the posts that were kept, where
    // Retry after a failed first page loads from the start.
    EXPECT_EQ(sentCursors(), (QStringList{"", "p2", "p2"}));
    EXPECT_EQ(idsOf(home->posts()), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(home->feed()->source()->rowOf(QStringLiteral("\x01state")), -1);
}

TEST_F(CampusHomeScreenTest, TheEmptyStateLeadsToTheProfile)
{
    serve({{"", FakeReply::json(feedPage({}, QJsonValue::Null))}});
    open();
    settle();
    // A successful page without posts is a mode of its own and not a failure; both are shown by
    // the same state line.
    HomeFeedState *state = home->stateLine();
    EXPECT_EQ(state->mode(), HomeFeedState::Mode::Empty);
    EXPECT_EQ(state->emptyTitle()->text(), "No posts yet");
    EXPECT_EQ(state->emptyText()->text(),
              "Photos from your community will appear here.\nShare your first moment from your profile.");
    EXPECT_EQ(state->profileButton()->text(), "Go to your profile");
    // The press runs the callback that open() handed to the constructor, which counts in `opened`.
    state->profileButton()->click();
    EXPECT_EQ(opened, 1);
}

TEST_F(CampusHomeScreenTest, BadgeTexts)
{
    // Zero and negative counts give no text. 99 is the last number shown as it is, and from 100 on
    // the text stays "99+".
    const struct {
        qint64 count;
        QString text;
    } cases[] = {{0, ""}, {-3, ""}, {1, "1"}, {99, "99"}, {100, "99+"}, {4500, "99+"}};
    for (const auto &c : cases)
        EXPECT_EQ(HomeTopBar::badgeText(c.count), c.text) << c.count;
}

TEST_F(CampusHomeScreenTest, BadgesShowTheCountsAndKeepThemWhenARefreshFails)
{
    serve({{"", FakeReply::json(feedPage({"a"}, QJsonValue::Null))}});
    // A fractional count is cut and not rounded: 100.7 becomes 100, which is still above 99 and so
    // shows as "99+".
    backend->on("GET", "/social/conversations/unread-count", FakeReply::json(QJsonObject{{"unreadCount", 100.7}}));
    backend->on("GET", "/social/notifications/unread", FakeReply::json(QJsonObject{{"count", 4}}));
    open();
    ASSERT_TRUE(waitUntil([&] { return home->unreadMessages() == 100 && home->unreadActivity() == 4; }));
    EXPECT_EQ(home->topBar()->messagesBadge()->badge()->text(), "99+");
    EXPECT_TRUE(home->topBar()->activityBadge()->isBadgeShown());

    backend->on("GET", "/social/conversations/unread-count", FakeReply::error(500, "down", "Down."));
    backend->on("GET", "/social/notifications/unread", FakeReply::json(QJsonObject{{"count", 0}}));
    // One request fails and the other succeeds with zero. The failed one must leave its count of
    // 100 and its badge alone, while the zero is a real answer and hides the other badge.
    runSync(home->refreshUnread());
    runSync(home->refreshActivity());
    EXPECT_EQ(home->unreadMessages(), 100);
    EXPECT_TRUE(home->topBar()->messagesBadge()->isBadgeShown());
    EXPECT_EQ(home->unreadActivity(), 0);
    EXPECT_FALSE(home->topBar()->activityBadge()->isBadgeShown());
}

TEST_F(CampusHomeScreenTest, TenLiveEventsCauseAtMostTwoRequestsOfEachCount)
{
    serve({{"", FakeReply::json(feedPage({"a"}, QJsonValue::Null))}});
    backend->on("GET", "/social/conversations/unread-count", FakeReply::json(QJsonObject{{"unreadCount", 1}}));
    backend->on("GET", "/social/notifications/unread", FakeReply::json(QJsonObject{{"count", 2}}));
    open();
    settle();
    ASSERT_TRUE(waitUntil([&] { return home->unreadMessages() == 1 && home->unreadActivity() == 2; }));
    frame();
    backend->clearRequests();
    // With both replies held, all ten events fall before the first pair of requests has been
    // answered.
    backend->on("GET", "/social/conversations/unread-count", FakeReply::json(QJsonObject{{"unreadCount", 5}}).held());
    backend->on("GET", "/social/notifications/unread", FakeReply::json(QJsonObject{{"count", 6}}).held());
    for (int i = 0; i < 10; ++i)
        SocialLive::shared().notifyListeners();
    // Two held requests mean one for each count. The check after the next frame shows that the
    // remaining events have not started more beside them.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 2; })) << backend->heldCount() << " " << home->unreadMessages() << " " << backend->requests().size();
    frame();
    EXPECT_EQ(backend->heldCount(), 2);
    backend->releaseAll();
    // Events that came during the first run are gathered into a single further run. The replies
    // are still registered as held, so this second pair has to be released too.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 2; })); // the one run after
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return home->unreadMessages() == 5 && home->unreadActivity() == 6; }));
    frame();
    // Ten events end in two requests for each count: the one in flight and the one after it. The
    // second matters because the first may have been answered before the last event.
    EXPECT_EQ(backend->count("GET", "/social/conversations/unread-count"), 2);
    EXPECT_EQ(backend->count("GET", "/social/notifications/unread"), 2);
}

TEST_F(CampusHomeScreenTest, MessagesOpensTheInboxAndItsCloseRefreshesTheBadge)
{
    serve({{"", FakeReply::json(feedPage({"a"}, QJsonValue::Null))}});
    backend->on("GET", "/social/conversations/unread-count", FakeReply::json(QJsonObject{{"unreadCount", 3}}));
    open();
    ASSERT_TRUE(waitUntil([&] { return home->unreadMessages() == 3; }));
    home->topBar()->messagesButton()->click();
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<MessagesScreen *>(navigator->topRoute()) != nullptr; }));
    // The new count has to be in place before the pop, because closing the inbox is what makes the
    // home screen ask again.
    backend->on("GET", "/social/conversations/unread-count", FakeReply::json(QJsonObject{{"unreadCount", 0}}));
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return home->unreadMessages() == 0; }));
    EXPECT_FALSE(home->topBar()->messagesBadge()->isBadgeShown());

    home->topBar()->activityButton()->click();
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<NotificationsScreen *>(navigator->topRoute()) != nullptr; }));
    // The number of earlier requests is not fixed, so it is read while the notifications screen is
    // on top, and only a rise after the pop counts.
    const int asked = backend->count("GET", "/social/notifications/unread");
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return backend->count("GET", "/social/notifications/unread") > asked; }));
}

TEST_F(CampusHomeScreenTest, Screenshots)
{
    QJsonArray posts;
    for (int i = 0; i < 6; ++i) {
        QJsonObject post = feedPost(QStringLiteral("s%1").arg(i), i % 2 ? "Sunset over the science block" : "Exam week at the library");
        // The address points to the local machine, so the pictures depend on no outside server.
        post.insert("imageUrls", QJsonArray{"http://127.0.0.1:1/missing.jpg"});
        posts.append(post);
    }
    backend->on("GET", "/social/conversations/unread-count", FakeReply::json(QJsonObject{{"unreadCount", 3}}));
    backend->on("GET", "/social/notifications/unread", FakeReply::json(QJsonObject{{"count", 120}}));
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        // Two themes, two widths and two states of the feed give eight pictures, each with its own
        // name.
        for (const int width : {1280, 800}) {
            navigator->resize(width, 800);
            backend->on("GET", "/social/posts", FakeReply::json(QJsonObject{{"posts", posts}, {"nextCursor", QJsonValue::Null}}));
            open();
            settle();
            letRealTimePass(50ms);
            saveScreenshot(navigator.get(), QStringLiteral("home_feed_%1_%2").arg(width).arg(QLatin1String(theme)), navigator->size());
            navigator->pop();
            frame();
            // Replaced before the second open(), so the new screen gets a page without posts and
            // draws the empty state.
            backend->on("GET", "/social/posts", FakeReply::json(feedPage({}, QJsonValue::Null)));
            open();
            settle();
            letRealTimePass(50ms);
            saveScreenshot(navigator.get(), QStringLiteral("home_empty_%1_%2").arg(width).arg(QLatin1String(theme)), navigator->size());
            navigator->pop();
            frame();
        }
    }
}

} // namespace
} // namespace nestova::test
