/*
 * Runs the full-screen reels viewer on a navigator with a scripted backend and covers paging by
 * cursor, cycling through the posts once no cursor is left, preparing the next music and artwork,
 * the wheel, and the pager's drag and spring. open() pushes the viewer and lets frames pass; tests
 * then change pages, wait until loading stops and compare the names of the pages with the expected
 * order. Replies have to be registered before open(), because a viewer that starts near its last
 * page asks for more at once. The paging tests run once per source and the wheel test once per row
 * of a table.
 */
#include <QApplication>
#include <QLabel>
#include <QWheelEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "app/screens/forum/full_screen_reels_view.h"
#include "app/screens/forum/post_card.h"
#include "app/screens/home/campus_home_screen.h"
#include "engine/async/detached.h"
#include "app/screens/forum/reel_page_scroll_physics.h"
#include "app/screens/forum/reel_pager.h"
#include "app/screens/forum/wendrix_reel_page.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "app/services/media/music_preloader.h"
#include "engine/frame_callbacks.h"
#include "engine/motion.h"
#include "engine/navigator.h"
#include "tests/screens/forum/reels_fixture.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// One of the four ways the viewer goes on from the server.
struct ReelSource {
    const char *name;
    // A starting point: tests copy it and add the cursor they need.
    FullScreenReelsOptions options;
    QString path;
    // What every page request carries besides `before`.
    QList<QPair<QString, QString>> fixed;
};

FullScreenReelsOptions sourceOptions(std::optional<QString> owner, std::optional<QString> query, bool reshares)
{
    FullScreenReelsOptions options;
    options.ownerId = owner;
    options.query = query;
    // The seed accompanies a query and stays unset otherwise.
    if (query)
        options.seed = QStringLiteral("seed-7");
    options.showReshares = reshares;
    // The stalled controller keeps music from becoming ready unless a test reports it.
    options.makeController = stalledController;
    return options;
}

// The options alone decide the route. With no owner the viewer reads the posts, three at a time
// for the feed and 18 with a query; with an owner it reads that user's posts, or the reshared ones
// if showReshares is set. The Reshares row passes a query as well, to show that the owner takes
// precedence.
std::vector<ReelSource> reelSources()
{
    return {
        {"Feed", sourceOptions(std::nullopt, std::nullopt, true), QStringLiteral("/social/posts"),
         {{QStringLiteral("limit"), QStringLiteral("3")}}},
        {"Explorer", sourceOptions(std::nullopt, QStringLiteral("sunset"), false), QStringLiteral("/social/posts"),
         {{QStringLiteral("q"), QStringLiteral("sunset")}, {QStringLiteral("seed"), QStringLiteral("seed-7")},
          {QStringLiteral("limit"), QStringLiteral("18")}}},
        {"Reshares", sourceOptions(QStringLiteral("u-owner"), QStringLiteral("ignored"), true),
         QStringLiteral("/social/posts/reshared"), {{QStringLiteral("owner"), QStringLiteral("u-owner")}}},
        {"OwnPosts", sourceOptions(QStringLiteral("u-owner"), std::nullopt, false), QStringLiteral("/social/posts"),
         {{QStringLiteral("owner"), QStringLiteral("u-owner")}}},
    };
}

class ReelsViewerTest : public BackendTest {
protected:
    // Gives each test a signed-in session, fresh live state and a navigator with a plain page at
    // the bottom, so that closing the viewer has somewhere to return to.
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("T1"), QStringLiteral("R1"));
        // The live object is shared by the whole process, so it is reset before and after each
        // test to keep state from leaking.
        SocialLive::resetSharedForTesting();
        api = std::make_shared<SocialApi>();
        // Answers the request that marks a post as viewed, for any post id, so paging tests need
        // not deal with it.
        backend->on("PUT", QStringLiteral("/social/posts/*/view"), FakeReply::json(QJsonObject{}));
        navigator = std::make_unique<Navigator>();
        navigator->resize(800, 900);
        base = new QWidget;
        // Keeps the pending result of the push for as long as the page is open.
        basePushed = std::make_unique<Pending<QVariant>>(navigator->push(base));
        navigator->show();
    }
    void TearDown() override
    {
        // The navigator goes first, while the backend its pages talk to is still there. Reduced
        // motion is a global switch that a wheel case turns on, so it is put back here.
        navigator.reset();
        Motion::setReduced(false);
        SocialLive::resetSharedForTesting();
        BackendTest::TearDown();
    }

    // Opens the viewer as a page route and lets its first frame pass.
    FullScreenReelsView *open(QList<PostRef> posts, int index, FullScreenReelsOptions options)
    {
        // Tests that pass empty options still get the stalled controller and not a real player.
        if (!options.makeController)
            options.makeController = stalledController;
        auto *view = new FullScreenReelsView(api, std::move(posts), index, options);
        viewerPushed = std::make_unique<Pending<QVariant>>(navigator->push(view, QStringLiteral("FullScreenReelsView")));
        frame();
        return view;
    }
    static void frame()
    {
        // Waits for two frames, so that work the first one puts off to the next has run as well.
        runSync(nextFrame());
        runSync(nextFrame());
    }
    // Serves page requests by the cursor they send: `replies` maps a `before` value to a reply.
    void serve(const QString &path, std::shared_ptr<QHash<QString, FakeReply>> replies)
    {
        // The handler shares the map with the test, so a test can change a reply after serve(). A
        // cursor that is not in the map gets a 500, which makes an unexpected request visible as
        // an error.
        backend->on("GET", path, [replies](const RecordedRequest &request) {
            return replies->value(request.queryValue(QStringLiteral("before")),
                                 FakeReply::error(500, QStringLiteral("unexpected"), QStringLiteral("No such page.")));
        });
    }
    // Lists the cursors in the order they were sent, which shows both repeats and gaps.
    QStringList sentCursors(const ReelSource &source) const
    {
        QStringList cursors;
        for (const RecordedRequest &request : backend->requestsTo("GET", source.path))
            cursors << request.queryValue(QStringLiteral("before"));
        return cursors;
    }
    void goTo(FullScreenReelsView *view, int page)
    {
        // Jumps without animation, then lets the frames pass in which the neighbours are built.
        view->pager()->jumpToPage(page);
        frame();
    }

    std::shared_ptr<SocialApi> api;
    std::unique_ptr<Navigator> navigator;
    QWidget *base = nullptr;
    std::unique_ptr<Pending<QVariant>> basePushed;
    std::unique_ptr<Pending<QVariant>> viewerPushed;
};

// A page of a server reply. A null cursor says that nothing follows.
QJsonObject reelPage(const QStringList &names, const QJsonValue &cursor)
{
    return QJsonObject{{QStringLiteral("posts"), reelArray(names)}, {QStringLiteral("nextCursor"), cursor}};
}

// Runs each paging test against every source, since the rules must not depend on the route.
class ReelsPagingTest : public ReelsViewerTest, public ::testing::WithParamInterface<ReelSource> {};

// With no posts there is nothing to continue from, so even a given cursor and a direct loadMore()
// send nothing. The check covers all requests, not just those for pages.
TEST_P(ReelsPagingTest, AnEmptyListShowsItsTextAndNeverAsks)
{
    FullScreenReelsOptions options = GetParam().options;
    options.nextCursor = QStringLiteral("c1");
    FullScreenReelsView *view = open({}, 0, options);
    EXPECT_TRUE(view->emptyLabel()->isVisible());
    EXPECT_EQ(view->emptyLabel()->text(), QStringLiteral("No reels yet."));
    runSync(view->loadMore());
    frame();
    EXPECT_TRUE(view->pages().isEmpty());
    EXPECT_EQ(backend->requests().size(), 0);
}

// Pages are added three at a time once the current page is one of the last two. One post therefore
// opens with 1 + 3 = 4 pages, page 1 of four adds none, and page 2 brings the count to 7.
TEST_P(ReelsPagingTest, OnePostWithoutACursorRepeatsAtOnce)
{
    const QList<PostRef> posts = reelRecords({QStringLiteral("a")});
    FullScreenReelsView *view = open(posts, 0, GetParam().options);
    EXPECT_EQ(reelNames(view->pages()), (QStringList{"a", "a", "a", "a"}));
    for (const PostRef &page : view->pages())
        EXPECT_EQ(page.get(), posts[0].get()); // the caller's record, not a copy
    goTo(view, 1);
    goTo(view, 2);
    EXPECT_EQ(view->pages().size(), 7);
    EXPECT_EQ(backend->count("GET", GetParam().path), 0);
}

// Each addition goes on where the pages end and does not start again at the first post. After a to
// e come a, b, c; page 6 of eight then adds d, e, a.
TEST_P(ReelsPagingTest, SeveralPostsCycleFromWhereThePagesEnd)
{
    const QList<PostRef> posts = reelRecords({"a", "b", "c", "d", "e"});
    FullScreenReelsView *view = open(posts, 0, GetParam().options);
    goTo(view, 2);
    EXPECT_EQ(view->pages().size(), 5); // nothing until page 3
    goTo(view, 3);
    EXPECT_EQ(reelNames(view->pages()), (QStringList{"a", "b", "c", "d", "e", "a", "b", "c"}));
    goTo(view, 6);
    EXPECT_EQ(reelNames(view->pages()), (QStringList{"a", "b", "c", "d", "e", "a", "b", "c", "d", "e", "a"}));
    // The originals are kept apart from the pages and do not grow, since the cycle is drawn from
    // them.
    EXPECT_EQ(reelNames(view->originals()), (QStringList{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(posts.size(), 5); // the caller's list is untouched
    // The key joins the post id and the page position, so repeats of one post are told apart.
    EXPECT_EQ(view->pageKey(5), reelId("a") + QStringLiteral(":5"));
    EXPECT_EQ(backend->count("GET", GetParam().path), 0);
}

// The viewer holds a and b. The first reply brings b, c, c, d, of which c and d are new; the
// second brings a and e, of which e is new. Cycling starts after that, when the cursor is gone.
TEST_P(ReelsPagingTest, DuplicatesWithinAndAcrossRepliesAreDropped)
{
    const ReelSource &source = GetParam();
    auto replies = std::make_shared<QHash<QString, FakeReply>>();
    replies->insert(QStringLiteral("c1"), FakeReply::json(reelPage({"b", "c", "c", "d"}, QStringLiteral("c2"))));
    replies->insert(QStringLiteral("c2"), FakeReply::json(reelPage({"a", "e"}, QJsonValue::Null)));
    serve(source.path, replies);
    FullScreenReelsOptions options = source.options;
    options.nextCursor = QStringLiteral("c1");
    const QList<PostRef> posts = reelRecords({"a", "b"});
    FullScreenReelsView *view = open(posts, 0, options);
    // Waits for loading to end as well as for the pages, because the cursor is compared next.
    ASSERT_TRUE(waitUntil([&] { return view->pages().size() == 4 && !view->loading(); }));
    EXPECT_EQ(reelNames(view->pages()), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(view->cursor(), QStringLiteral("c2"));
    // Page 2 of four is one of the last two, so this jump triggers the request with c2.
    goTo(view, 2);
    ASSERT_TRUE(waitUntil([&] { return !view->cursor() && !view->loading(); }));
    EXPECT_EQ(reelNames(view->pages()), (QStringList{"a", "b", "c", "d", "e"}));
    goTo(view, 3);
    EXPECT_EQ(reelNames(view->pages()), (QStringList{"a", "b", "c", "d", "e", "a", "b", "c"}));
    // The second reply contained a again, yet the record given by the caller stays in place.
    EXPECT_EQ(view->pages()[0].get(), posts[0].get());
    EXPECT_EQ(sentCursors(source), (QStringList{"c1", "c2"}));
    for (const RecordedRequest &request : backend->requestsTo("GET", source.path))
        for (const auto &[key, value] : source.fixed)
            EXPECT_EQ(request.queryValue(key), value) << source.name << " " << key.toStdString();
}

// Two replies that would otherwise keep the viewer asking. One repeats the cursor it was asked
// with: its post is kept and the cursor dropped. The other has no posts but a new cursor e2, which
// is dropped too.
TEST_P(ReelsPagingTest, ARepeatedCursorOrAnEmptyPageEndsPaging)
{
    const ReelSource &source = GetParam();
    auto replies = std::make_shared<QHash<QString, FakeReply>>();
    replies->insert(QStringLiteral("c1"), FakeReply::json(reelPage({"c"}, QStringLiteral("c1"))));
    replies->insert(QStringLiteral("e1"), FakeReply::json(reelPage({}, QStringLiteral("e2"))));
    serve(source.path, replies);

    FullScreenReelsOptions options = source.options;
    options.nextCursor = QStringLiteral("c1");
    FullScreenReelsView *view = open(reelRecords({"a", "b"}), 0, options);
    ASSERT_TRUE(waitUntil([&] { return view->pages().size() == 3 && !view->loading(); }));
    EXPECT_FALSE(view->cursor().has_value());
    goTo(view, 1); // within two pages of the end: cycling starts
    EXPECT_EQ(reelNames(view->pages()), (QStringList{"a", "b", "c", "a", "b", "c"}));
    EXPECT_EQ(sentCursors(source), (QStringList{"c1"}));

    // Closes the first viewer before the second opens. The request log is kept, so the last check
    // sees the cursors of both.
    viewerPushed.reset();
    navigator->pop();
    options.nextCursor = QStringLiteral("e1");
    FullScreenReelsView *second = open(reelRecords({"a"}), 0, options);
    // One post and no cursor left: the viewer goes straight to cycling, hence four pages.
    ASSERT_TRUE(waitUntil([&] { return second->pages().size() == 4 && !second->loading(); }));
    EXPECT_EQ(reelNames(second->pages()), (QStringList{"a", "a", "a", "a"}));
    EXPECT_FALSE(second->cursor().has_value());
    EXPECT_EQ(sentCursors(source), (QStringList{"c1", "e1"}));
}

// A page of known posts is different from an empty one, and its cursor still counts. The user
// stays on the same page, so no page change would start the next load; the viewer has to follow up
// by itself.
TEST_P(ReelsPagingTest, AReplyThatAddsNothingIsFollowedByTheNextRequest)
{
    const ReelSource &source = GetParam();
    auto replies = std::make_shared<QHash<QString, FakeReply>>();
    replies->insert(QStringLiteral("c1"), FakeReply::json(reelPage({"a", "b"}, QStringLiteral("c2"))));
    replies->insert(QStringLiteral("c2"), FakeReply::json(reelPage({"c"}, QJsonValue::Null)));
    serve(source.path, replies);
    FullScreenReelsOptions options = source.options;
    options.nextCursor = QStringLiteral("c1");
    FullScreenReelsView *view = open(reelRecords({"a", "b"}), 0, options);
    ASSERT_TRUE(waitUntil([&] { return backend->count("GET", source.path) == 2 && !view->loading(); }));
    frame();
    EXPECT_EQ(reelNames(view->pages()), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(sentCursors(source), (QStringList{"c1", "c2"}));
}

// After an error the viewer keeps its cursor and stops asking, however the pages change, until
// Retry is pressed. Cycling has to wait as well, or the repeats would hide that there are more
// posts.
TEST_P(ReelsPagingTest, AFailureStopsLoadingUntilRetryAndDoesNotCycle)
{
    const ReelSource &source = GetParam();
    auto replies = std::make_shared<QHash<QString, FakeReply>>();
    replies->insert(QStringLiteral("c1"),
                    FakeReply::error(403, QStringLiteral("forbidden"), QStringLiteral("Posts are resting.")));
    serve(source.path, replies);
    FullScreenReelsOptions options = source.options;
    options.nextCursor = QStringLiteral("c1");
    FullScreenReelsView *view = open(reelRecords({"a", "b"}), 0, options);
    ASSERT_TRUE(waitUntil([&] { return view->error().has_value() && !view->loading(); }));
    // The server's message comes first, then its code and the HTTP status.
    EXPECT_EQ(*view->error(), QStringLiteral("Posts are resting. (forbidden, HTTP 403)"));
    EXPECT_TRUE(view->errorCard()->isVisible());
    EXPECT_EQ(view->retryButton()->text(), QStringLiteral("Retry"));
    // Page 1 of two is near the end and would start a load if there were no error.
    goTo(view, 1);
    frame();
    EXPECT_EQ(backend->count("GET", source.path), 1);
    EXPECT_EQ(reelNames(view->pages()), (QStringList{"a", "b"})); // no cycling while a cursor remains
    EXPECT_EQ(view->cursor(), QStringLiteral("c1"));

    // Replaces the reply in the shared map, so the same cursor succeeds on the second try.
    replies->insert(QStringLiteral("c1"), FakeReply::json(reelPage({"c"}, QJsonValue::Null)));
    view->retryButton()->click();
    EXPECT_FALSE(view->error().has_value()); // cleared as the retry starts
    ASSERT_TRUE(waitUntil([&] { return !view->loading() && view->pages().size() > 2; }));
    EXPECT_FALSE(view->errorCard()->isVisible());
    // c arrives without a further cursor while page 1 of three is showing, so cycling begins at
    // once.
    EXPECT_EQ(reelNames(view->pages()), (QStringList{"a", "b", "c", "a", "b", "c"}));
    // Retry sent the cursor that had failed, so no page was skipped.
    EXPECT_EQ(sentCursors(source), (QStringList{"c1", "c1"}));
}

// The names become part of the test names, where gtest accepts no spaces or punctuation; hence
// "OwnPosts" in one word.
INSTANTIATE_TEST_SUITE_P(Sources, ReelsPagingTest, ::testing::ValuesIn(reelSources()),
                         [](const ::testing::TestParamInfo<ReelSource> &info) { return std::string(info.param.name); });

// Closes the viewer while its request is held and then lets the reply arrive. The load must not
// touch the viewer any more, and the caller's list stays as it was.
TEST_F(ReelsViewerTest, ALateReplyAfterTheViewerClosedIsDropped)
{
    backend->on("GET", QStringLiteral("/social/posts"), FakeReply::json(reelPage({"c"}, QJsonValue::Null)).held());
    FullScreenReelsOptions options;
    options.nextCursor = QStringLiteral("c1");
    const QList<PostRef> posts = reelRecords({"a"});
    open(posts, 0, options);
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    navigator->pop();
    frame();
    backend->releaseAll();
    frame();
    EXPECT_EQ(reelNames(posts), (QStringList{"a"}));
}

// Covers the handover from the feed: the viewer gets the tapped position, the feed's own records
// and the cursor at which the feed stopped.
TEST_F(ReelsViewerTest, TheHomeFeedOpensTheViewerAtTheTappedPostAndGoesOnWithItsCursor)
{
    backend->on("GET", QStringLiteral("/social/posts"), FakeReply::json(reelPage({"a", "b", "c"}, QStringLiteral("f2"))));
    auto *home = new CampusHomeScreen(nullptr, {}, nullptr, api);
    Pending<QVariant> shown(navigator->push(home));
    ASSERT_TRUE(waitUntil([&] { return home->posts().size() == 3; }));
    const PostRef tapped = home->posts()[1];
    // Detached, because the test has to look at the viewer while it is open.
    startDetached(home->openPost(tapped));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<FullScreenReelsView *>(navigator->topRoute()) != nullptr; }));
    auto *viewer = qobject_cast<FullScreenReelsView *>(navigator->topRoute());
    EXPECT_EQ(viewer->index(), 1);
    EXPECT_EQ(viewer->pages()[1].get(), tapped.get()); // the feed's own record
    // Read as soon as the viewer is on top. Page 1 of three is near the end, so a load may follow,
    // and its reply repeats f2, which would end paging.
    EXPECT_EQ(viewer->cursor(), QStringLiteral("f2"));
}

// ---- Prefetching ----

TEST_F(ReelsViewerTest, TheNextSoundtrackIsPreparedOnlyOnceTheCurrentOneIsReady)
{
    // Posts a, b and e have music, c and f have none, and d has a map whose track is a number and
    // cannot be read. The walk over pages 0 to 3 meets each combination of current and next page.
    QList<PostRef> posts{PostRecord::make(reelMap("a", {{"music", reelMusic("t-a")}})),
                         PostRecord::make(reelMap("b", {{"music", reelMusic("t-b")}})),
                         PostRecord::make(reelMap("c")),
                         PostRecord::make(reelMap("d", {{"music", QJsonObject{{"track", 7}}}})),
                         PostRecord::make(reelMap("e", {{"music", reelMusic("t-e")}})),
                         PostRecord::make(reelMap("f"))};
    FullScreenReelsView *view = open(posts, 0, {});
    EXPECT_FALSE(view->preloader()->heldKey().has_value()); // page 0's music is not ready yet
    view->onMusicReady(1);                                   // not the current page: ignored
    EXPECT_FALSE(view->musicReadyIndex().has_value());
    EXPECT_FALSE(view->preloader()->heldKey().has_value());
    view->onMusicReady(0);
    EXPECT_EQ(view->musicReadyIndex(), 0);
    ASSERT_TRUE(view->preloader()->heldKey().has_value());
    // The key contains the track id, which shows that the track held is the one of page 1.
    EXPECT_TRUE(view->preloader()->heldKey()->contains(QStringLiteral("t-b")));

    goTo(view, 1);
    EXPECT_FALSE(view->musicReadyIndex().has_value()); // cleared on every page change
    EXPECT_TRUE(view->preloader()->heldKey()->contains(QStringLiteral("t-b"))); // waits for page 1
    view->onMusicReady(1);
    EXPECT_FALSE(view->preloader()->heldKey().has_value()); // page 2 has no music: released

    goTo(view, 2); // no music here: the next one is prepared at once (an unreadable map is none)
    EXPECT_FALSE(view->preloader()->heldKey().has_value());
    goTo(view, 3); // an unreadable music map counts as none
    // Page 3 has no music to wait for, so the track of page 4 is prepared without a call to
    // onMusicReady().
    ASSERT_TRUE(view->preloader()->heldKey().has_value());
    EXPECT_TRUE(view->preloader()->heldKey()->contains(QStringLiteral("t-e")));
}

// On each page the artwork of the next post is requested first, then that of the previous one, and
// addresses still remembered are left out. The list holds six, and the oldest makes room for a new
// one.
TEST_F(ReelsViewerTest, ArtworkGoesNextThenPreviousAndAtMostSixAreRemembered)
{
    QList<PostRef> posts;
    for (int i = 0; i < 12; ++i) {
        const QString name = QString(QChar('a' + i));
        QJsonObject extra{{"imageUrl", "https://img.example/" + name + ".jpg"}};
        if (i == 4) // the first of imageUrls wins over imageUrl
            extra.insert("imageUrls", QJsonArray{"https://img.example/e-first.jpg", "https://img.example/e-second.jpg"});
        if (i == 9) // no picture at all
            extra.insert("imageUrl", QJsonValue());
        posts.append(PostRecord::make(reelMap(name, extra)));
    }
    QStringList requested;
    // Built here and not through open(), because the signal has to be connected before the push
    // starts the first requests.
    FullScreenReelsView *view = new FullScreenReelsView(api, posts, 1, FullScreenReelsOptions{.makeController = stalledController});
    QObject::connect(view, &FullScreenReelsView::artworkRequested, [&](const QString &url) { requested << url; });
    viewerPushed = std::make_unique<Pending<QVariant>>(navigator->push(view));
    frame();
    const auto url = [](const char *name) { return QStringLiteral("https://img.example/") + name + QStringLiteral(".jpg"); };
    // Starts on page 1, so c is next and a is previous.
    EXPECT_EQ(requested, (QStringList{url("c"), url("a")}));
    goTo(view, 3);  // next e (its first photo), previous c is known
    goTo(view, 5);  // next g, previous e is known
    goTo(view, 8);  // next j has no picture, previous h
    goTo(view, 10); // next l, previous j has none
    goTo(view, 0);  // next b: the seventh address pushes out the oldest (c)
    goTo(view, 1);  // next c again, since it was forgotten; that pushes out a, which goes again
    EXPECT_EQ(requested, (QStringList{url("c"), url("a"), url("e-first"), url("g"), url("h"), url("l"), url("b"),
                                      url("c"), url("a")}));
    // Oldest first. On the last jump c pushed out a, then a came back and pushed out e-first.
    EXPECT_EQ(view->prefetchedUrls(), (QStringList{url("g"), url("h"), url("l"), url("b"), url("c"), url("a")}));
}

// Preparing media is left undone while the viewer is covered by another route. After the cover is
// gone the same calls do their work.
TEST_F(ReelsViewerTest, NothingIsPreparedWhileAnotherRouteIsOnTop)
{
    QList<PostRef> posts{PostRecord::make(reelMap("a")),
                         PostRecord::make(reelMap("b", {{"music", reelMusic("t-b")}, {"imageUrl", "https://img.example/b.jpg"}})),
                         PostRecord::make(reelMap("c", {{"music", reelMusic("t-c")}, {"imageUrl", "https://img.example/c.jpg"}}))};
    auto *view = new FullScreenReelsView(api, posts, 0, FullScreenReelsOptions{.makeController = stalledController});
    viewerPushed = std::make_unique<Pending<QVariant>>(navigator->push(view));
    // The order matters: a frame in between would let the viewer prepare its media before it is
    // covered.
    Pending<QVariant> over(navigator->push(new QWidget)); // pushed before the viewer's first frame
    frame();
    EXPECT_TRUE(view->prefetchedUrls().isEmpty());
    EXPECT_FALSE(view->preloader()->heldKey().has_value());
    navigator->pop();
    // Called by hand, so the test does not depend on when the viewer would do it by itself.
    view->prefetchMusic();
    view->prefetchArtwork();
    // Just b: page 0 has no previous post, and c is two pages away.
    EXPECT_EQ(view->prefetchedUrls(), QStringList{QStringLiteral("https://img.example/b.jpg")});
    ASSERT_TRUE(view->preloader()->heldKey().has_value());
    EXPECT_TRUE(view->preloader()->heldKey()->contains(QStringLiteral("t-b")));
}

// ---- The wheel ----

struct WheelStep {
    double dx;
    // Positive values lead to the next page, negative ones back.
    double dy;
    // False stands for a touchpad, whose scrolling the wheel handler leaves alone.
    bool fromMouse = true;
    // What wheel() has to return: true when the viewer takes the step for itself.
    bool claimed = true;
};

struct WheelCase {
    const char *name;
    int pages;
    int start;
    std::vector<WheelStep> steps;
    int expectedIndex;
    // What is still collected after the last step; a page turn leaves 0.
    double expectedDelta = 0;
    bool reducedMotion = false;
};

class ReelsWheelTest : public ReelsViewerTest, public ::testing::WithParamInterface<WheelCase> {};

// Sends the steps of a case with the clock standing still, so whatever follows a page turn falls
// into its animation. Then 300 ms pass, and the viewer and the pager have to agree on the page.
TEST_P(ReelsWheelTest, PagesOncePerFlick)
{
    const WheelCase &test = GetParam();
    // Set before the viewer opens, and put back in TearDown().
    Motion::setReduced(test.reducedMotion);
    QStringList names;
    for (int i = 0; i < test.pages; ++i)
        names << QString(QChar('a' + i));
    // A caller cursor keeps the viewer from cycling, so the last page stays the last.
    FullScreenReelsOptions options;
    options.nextCursor = QStringLiteral("c1");
    // The reply stays held, so the load does not finish and the cursor remains for the whole test.
    backend->on("GET", QStringLiteral("/social/posts"), FakeReply::json(QJsonObject{}).held());
    FullScreenReelsView *view = open(reelRecords(names), test.start, options);
    for (const WheelStep &step : test.steps)
        EXPECT_EQ(view->wheel(ReelWheelSignal{step.fromMouse, step.dx, step.dy}), step.claimed)
            << test.name << " step " << step.dy;
    EXPECT_EQ(view->wheelDelta(), test.expectedDelta) << test.name;
    // Checked before the clock moves: with reduced motion no animation may have started at all.
    if (test.reducedMotion)
        EXPECT_FALSE(view->wheelAnimating());
    clock->advance(300ms);
    EXPECT_FALSE(view->wheelAnimating());
    EXPECT_EQ(view->index(), test.expectedIndex) << test.name;
    EXPECT_EQ(view->pager()->page(), test.expectedIndex) << test.name;
}

// Steps of 20 and 20 add up to 40 and turn the page, while 30 does not. A reversal starts anew, so
// 30 then -30 leaves -30 and not 0. Steps during an animation are claimed but lost, even one of
// 300. A step is left to others when its horizontal part is at least as large as the vertical one,
// as with 40 and -40, when it comes from a touchpad, or when there is no page in its direction.
INSTANTIATE_TEST_SUITE_P(
    Deltas, ReelsWheelTest,
    ::testing::Values(WheelCase{"SmallStepsAddUp", 6, 0, {{0, 20}, {0, 20}}, 1},
                      WheelCase{"AReversalResets", 6, 2, {{0, 30}, {0, -30}}, 2, -30},
                      WheelCase{"ALargeStepPagesOnce", 6, 0, {{0, 120}}, 1},
                      WheelCase{"StepsDuringTheAnimationAreDropped", 6, 0, {{0, 120}, {0, 120}, {0, -120}, {0, 300}}, 1},
                      WheelCase{"AMostlyHorizontalScrollIsLeft", 6, 2, {{50, 40, true, false}, {40, -40, true, false}}, 2},
                      WheelCase{"ATouchpadIsLeft", 6, 2, {{0, 120, false, false}}, 2},
                      WheelCase{"UpOnTheFirstPageIsLeft", 6, 0, {{0, -120, true, false}}, 0},
                      WheelCase{"DownOnTheLastPageIsLeft", 2, 1, {{0, 120, true, false}}, 1},
                      WheelCase{"ReducedMotionJumps", 6, 0, {{0, 120}}, 1, 0, true},
                      WheelCase{"UpGoesBack", 6, 3, {{0, -25}, {0, -25}}, 2}),
    [](const ::testing::TestParamInfo<WheelCase> &info) { return std::string(info.param.name); });

// The caption takes the wheel as long as it can move, and the viewer gets it afterwards. Otherwise
// a long caption could not be read without turning the page.
TEST_F(ReelsViewerTest, AWheelOverACaptionThatCanStillScrollStaysWithTheCaption)
{
    QString longCaption;
    for (int i = 0; i < 80; ++i)
        longCaption += QStringLiteral("A long evening by the lake, line %1.\n").arg(i);
    QList<PostRef> posts{PostRecord::make(reelMap("a", {{"caption", longCaption}, {"imageUrl", "https://img.example/a.jpg"}})),
                         PostRecord::make(reelMap("b"))};
    FullScreenReelsOptions options;
    options.nextCursor = QStringLiteral("c1");
    backend->on("GET", QStringLiteral("/social/posts"), FakeReply::json(QJsonObject{}).held());
    FullScreenReelsView *view = open(posts, 0, options);
    WendrixReelPage *page = view->page(0);
    ASSERT_NE(page, nullptr);
    auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("reelCaptionScroll"));
    ASSERT_NE(scroll, nullptr);
    QScrollBar *bar = scroll->verticalScrollBar();
    // The test means nothing unless the caption overflows its area; 80 lines see to that.
    ASSERT_GT(bar->maximum(), 0);
    // Wheel events from the window travel from the widget under the pointer up to its parents
    // until one accepts; a test's own events do not travel, so each step is sent where it lands.
    const auto wheelDown = [&](QWidget *target) {
        // In Qt an angle delta of -120 is one notch down, which is the opposite sign to the
        // viewer's own dy.
        QWheelEvent event(QPointF(10, 10), target->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // Starts out as not accepted, so the result tells whether the target took the event.
        event.setAccepted(false);
        QApplication::sendEvent(target, &event);
        return event.isAccepted();
    };
    EXPECT_TRUE(wheelDown(scroll->viewport())); // the caption scrolls and keeps the wheel
    EXPECT_GT(bar->value(), 0);
    bar->setValue(bar->maximum());
    EXPECT_FALSE(wheelDown(scroll->viewport())); // at its end it lets the wheel go on to the viewer
    EXPECT_TRUE(wheelDown(view->pager()));
    // Lets the page animation run out before the index is read.
    clock->advance(300ms);
    EXPECT_EQ(view->index(), 1);
}

// ---- The pager's spring ----

TEST(ReelPageScrollPhysicsTest, TheSpringIsCriticallyDampedAndSettlesOnThePageSnappingChose)
{
    // Critical damping is twice the root of mass times stiffness. Changing one of the three
    // constants alone breaks this.
    EXPECT_DOUBLE_EQ(ReelPageScrollPhysics::kDamping, 2 * std::sqrt(ReelPageScrollPhysics::kMass * ReelPageScrollPhysics::kStiffness));
    // Critically damped: from a displacement at rest it never crosses the target.
    double previous = 300;
    // Samples every 10 ms: the distance must shrink at each step and stay above 0, so the page
    // neither bounces nor overshoots.
    for (double t = 0.01; t < 1.0; t += 0.01) {
        const double x = ReelPageScrollPhysics::displacement(300, 0, t);
        EXPECT_GT(x, 0);
        EXPECT_LT(x, previous);
        previous = x;
    }
    // After one second both the distance and the speed are small enough to count as settled.
    EXPECT_TRUE(ReelPageScrollPhysics::settled(ReelPageScrollPhysics::displacement(300, 0, 1.0),
                                               ReelPageScrollPhysics::velocity(300, 0, 1.0)));
    struct Case {
        double offset;
        double velocity;
        int page;
    };
    // Pages are 800 high and there are five. At rest the nearer page wins: 390 gives 0 and 410
    // gives 1. A speed of 400 decides by direction, so 100 moves on to 1 and 700 goes back to 0.
    // Results stay within 0 to 4, even for 5000.
    for (const Case &c : {Case{0, 0, 0}, Case{390, 0, 0}, Case{410, 0, 1}, Case{100, 400, 1}, Case{700, -400, 0}, Case{900, -400, 1},
                          Case{-50, 0, 0}, Case{5000, 900, 4}})
        EXPECT_EQ(ReelPageScrollPhysics::targetPage(c.offset, 800, c.velocity, 5), c.page) << c.offset << " " << c.velocity;
    EXPECT_EQ(ReelPageScrollPhysics().applyTo(ReelPageScrollPhysics()).depth(), 1);
}

// Two drags with different endings, a slow one that returns and a quick one that moves on. At rest
// the pager holds the current page and one on either side, and the current one alone is active.
TEST_F(ReelsViewerTest, ADragSettlesOnThePageAndBuildsOnlyItsNeighbours)
{
    FullScreenReelsView *view = open(reelRecords({"a", "b", "c", "d", "e", "f", "g"}), 3, {});
    ReelPager *pager = view->pager();
    EXPECT_EQ(pager->builtPages(), (QList<int>{2, 3, 4}));
    const double height = pager->height();
    pager->dragStart(500);
    clock->advance(16ms);
    pager->dragUpdate(500 - height * 0.3); // a slow drag under half a page...
    // The pause before letting go takes the speed out of the drag, so the position decides: 3.3
    // pages is nearer to 3.
    clock->advance(200ms);
    pager->dragEnd();
    clock->advance(1000ms);
    EXPECT_EQ(view->index(), 3); // ...springs back
    EXPECT_DOUBLE_EQ(pager->offset(), 3 * height);
    pager->dragStart(500);
    clock->advance(16ms);
    // 80 pixels in 16 ms is about 5000 pixels a second. That is far less than half a page, so it
    // is the speed that turns it.
    pager->dragUpdate(420); // a quick flick up
    pager->dragEnd();
    clock->advance(1000ms);
    EXPECT_EQ(view->index(), 4);
    EXPECT_EQ(pager->builtPages(), (QList<int>{3, 4, 5}));
    frame();
    EXPECT_TRUE(view->page(4)->active());
    EXPECT_FALSE(view->page(3)->active());
}

// Spreads the work of a page change: the page in view must be there at once, while a missing
// neighbour can wait for a frame. Pages that are no longer neighbours are dropped during the jump.
TEST_F(ReelsViewerTest, APageInViewIsBuiltAtOnceAndTheNeighboursAfterTheNextFrame)
{
    FullScreenReelsView *view = open(reelRecords({"a", "b", "c", "d", "e", "f", "g"}), 3, {});
    ReelPager *pager = view->pager();
    ASSERT_EQ(pager->builtPages(), (QList<int>{2, 3, 4}));
    // The new page was built as a neighbour; the one beyond it waits for the frame.
    pager->jumpToPage(4);
    EXPECT_EQ(pager->builtPages(), (QList<int>{3, 4}));
    ASSERT_NE(pager->pageWidget(4), nullptr);
    EXPECT_FALSE(pager->pageWidget(4)->isHidden());
    frame();
    EXPECT_EQ(pager->builtPages(), (QList<int>{3, 4, 5}));
    EXPECT_TRUE(view->page(4)->active());
    EXPECT_FALSE(view->page(5)->active());
    // A page in view that was not built is built at once.
    pager->jumpToPage(0);
    // Nothing near page 0 had been built, so it stands alone until the frame adds page 1; there is
    // no neighbour before it.
    EXPECT_EQ(pager->builtPages(), (QList<int>{0}));
    EXPECT_TRUE(view->page(0)->active());
    frame();
    EXPECT_EQ(pager->builtPages(), (QList<int>{0, 1}));
}

// Saves the viewer in two themes and two widths for looking at; nothing is compared.
TEST_F(ReelsViewerTest, Screenshots)
{
    QList<PostRef> posts{PostRecord::make(reelMap("a", {{"caption", "Golden hour over the quad, taken after the last lecture."},
                                                        {"subject_title", "Photography club"},
                                                        {"likeCount", 12},
                                                        {"commentCount", 3},
                                                        {"liked", true}})),
                         PostRecord::make(reelMap("b"))};
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        for (const int width : {1280, 800}) {
            // Resized before the viewer opens, so it is laid out for this width from the start.
            navigator->resize(width, 900);
            FullScreenReelsView *view = open(posts, 0, {});
            frame();
            saveScreenshot(navigator.get(), QStringLiteral("reels_viewer_%1_%2").arg(width).arg(QLatin1String(theme)),
                           navigator->size());
            // Each combination opens its own viewer, so the previous one is closed first.
            viewerPushed.reset();
            navigator->pop();
            frame();
            Q_UNUSED(view);
        }
    }
}

} // namespace
} // namespace nestova::test
