/*
 * Tests a user's page of reels, with its profile header and post grid, against a fake backend. The
 * fixture registers default replies for the viewer, profile, counts, badges and views, and each
 * test adds the posts and overrides whatever it is about before it opens the screen. Viewer,
 * profile and posts arrive separately, so tests wait for exactly the parts they check. The post
 * list and the grid are compared with each other, by id and by shared pointer, to show that they
 * stay in step. Held replies are used to fix the order in which answers land.
 */
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/screens/forum/full_screen_reels_view.h"
#include "app/screens/spotlights/spotlights_strip.h"
#include "app/screens/user/user_reels_screen.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "app/widgets/card_grid_view.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/post_view_count.h"
#include "app/widgets/segmented_control.h"
#include "engine/frame_callbacks.h"
#include "engine/navigator.h"
#include "tests/screens/forum/reels_fixture.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// The user whose page open() shows. The default viewer is "u-viewer", so the page belongs to
// somebody else unless a test changes the reply to /auth/me.
const QString kOwner = QStringLiteral("u-owner");

// Builds one reply of posts that all have a picture. Entries of extra go onto every post and
// replace fields with the same key. A null cursor marks the last page, and an empty list of names
// gives a page without posts.
QJsonObject page(const QStringList &names, const QJsonValue &cursor, QJsonObject extra = {})
{
    QJsonArray posts;
    for (const QString &name : names) {
        QJsonObject post = reelMap(name, {{"imageUrl", "https://img.example/" + name + ".jpg"}});
        for (auto it = extra.begin(); it != extra.end(); ++it)
            post.insert(it.key(), it.value());
        posts.append(post);
    }
    return QJsonObject{{"posts", posts}, {"nextCursor", cursor}};
}

class UserReelsScreenTest : public BackendTest {
protected:
    // The shared SocialLive is reset here and again in TearDown, so state kept in it cannot pass
    // from one test to another. The routes registered here are defaults, and a test that registers
    // the same route again replaces the reply.
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("T1"), QStringLiteral("R1"));
        SocialLive::resetSharedForTesting();
        api = std::make_shared<SocialApi>();
        backend->on("GET", QStringLiteral("/auth/me"), FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "u-viewer"}}}}));
        backend->on("GET", QStringLiteral("/social/users/*/profile"),
                    FakeReply::json(QJsonObject{{"profile", QJsonObject{{"id", kOwner},
                                                                        {"username", "amara"},
                                                                        {"displayName", "Amara Obi"},
                                                                        {"university", "Lakeside University"},
                                                                        {"activities", QJsonArray{"Photography", "Chess"}}}}}));
        backend->on("GET", QStringLiteral("/social/users/*/stats"),
                    FakeReply::json(QJsonObject{{"postCount", 3}, {"followerCount", 10}, {"followingCount", 4}, {"canFollow", true}, {"isFollowing", false}}));
        backend->on("GET", QStringLiteral("/expansion/badges/*"), FakeReply::json(QJsonObject{{"badges", QJsonArray{}}}));
        backend->on("PUT", QStringLiteral("/social/posts/*/view"), FakeReply::json(QJsonObject{}));
        navigator = std::make_unique<Navigator>();
        navigator->resize(800, 900);
        navigator->show();
    }
    // The navigator and its screens go first, then the shared SocialLive, and the backend fixture
    // last, so nothing is reset underneath an open screen.
    void TearDown() override
    {
        navigator.reset();
        SocialLive::resetSharedForTesting();
        BackendTest::TearDown();
    }
    // The default name differs on purpose from the "amara" in the profile reply, so the title
    // tells whether it came from the argument or from the loaded profile.
    UserReelsScreen *open(const QString &username = QStringLiteral("amara_arg"))
    {
        auto *screen = new UserReelsScreen(api, kOwner, username);
        pushed = std::make_unique<Pending<QVariant>>(navigator->push(screen, QStringLiteral("UserReelsScreen")));
        return screen;
    }
    // Serves the owner's posts (or reshares) by the cursor sent.
    void serve(const QString &path, std::shared_ptr<QHash<QString, FakeReply>> replies)
    {
        // The hash is read on each request, so replies can be swapped while a screen is open. A
        // cursor without an entry gives a 500, so a page asked for by mistake ends in an error the
        // test can see.
        backend->on("GET", path, [replies](const RecordedRequest &request) {
            return replies->value(request.queryValue(QStringLiteral("before")),
                                  FakeReply::error(500, QStringLiteral("unexpected"), QStringLiteral("No such page.")));
        });
    }
    // Runs three frames in turn, because work done in one frame may put off more to the next, and
    // the checks that follow need both finished.
    static void frames()
    {
        for (int i = 0; i < 3; ++i)
            runSync(nextFrame());
    }
    // Reads the ids from the grid's own items and not from the posts, so comparing the two shows
    // whether the grid followed the list.
    QStringList gridIds(UserReelsScreen *screen) const
    {
        QStringList ids;
        for (const GridItem &item : screen->grid()->items())
            ids << item.id;
        return ids;
    }

    std::shared_ptr<SocialApi> api;
    std::unique_ptr<Navigator> navigator;
    std::unique_ptr<Pending<QVariant>> pushed;
};

TEST_F(UserReelsScreenTest, APageThatRepeatsAPostKeepsItsPlaceAndShowsTheNewerMap)
{
    auto replies = std::make_shared<QHash<QString, FakeReply>>();
    replies->insert(QString(), FakeReply::json(page({"a", "b", "c"}, QStringLiteral("c1"))));
    // After the edits below this reply holds b with a new caption, then d, then a second d. Merged
    // into a, b, c it must give four posts: a, the new b, c and the second d.
    QJsonObject second = page({"b", "d"}, QJsonValue::Null);
    QJsonArray posts = second["posts"].toArray();
    QJsonObject newer = posts[0].toObject();
    newer.insert("caption", "Edited caption of b");
    // Qt's JSON values are copies, so the edited object has to be put back into the array, and the
    // array back into the reply, for the change to be sent.
    posts[0] = newer;
    QJsonObject newerD = posts[1].toObject();
    newerD.insert("caption", "Second copy of d");
    posts.append(newerD); // a repeat within one reply
    second.insert("posts", posts);
    replies->insert(QStringLiteral("c1"), FakeReply::json(second));
    serve(QStringLiteral("/social/posts"), replies);
    UserReelsScreen *screen = open();
    ASSERT_TRUE(waitUntil([&] { return screen->posts().size() == 4 && !screen->loadingMore(); }));
    EXPECT_EQ(reelNames(screen->posts()), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(screen->posts()[1]->value("caption").toString(), QStringLiteral("Edited caption of b"));
    EXPECT_EQ(gridIds(screen), (QStringList{reelId("a"), reelId("b"), reelId("c"), reelId("d")}));
    // Compares the pointers: the tile must hold the very record in the list. Equal ids alone would
    // also pass with the older copy of b still in the grid.
    EXPECT_EQ(screen->grid()->items()[1].data.value<PostRef>().get(), screen->posts()[1].get());
    EXPECT_EQ(screen->posts()[3]->value("caption").toString(), QStringLiteral("Second copy of d"));
    EXPECT_EQ(screen->grid()->items()[3].data.value<PostRef>().get(), screen->posts()[3].get());
    EXPECT_FALSE(screen->nextCursor().has_value());
    for (const RecordedRequest &request : backend->requestsTo("GET", QStringLiteral("/social/posts")))
        EXPECT_EQ(request.queryValue("owner"), kOwner);
}

TEST_F(UserReelsScreenTest, SwitchingToResharesEmptiesTheGridAtOnceAndDropsTheLatePostsReply)
{
    // Held back so that the reply for posts can land after the switch to reshares.
    backend->on("GET", QStringLiteral("/social/posts"), FakeReply::json(page({"a", "b"}, QJsonValue::Null)).held());
    backend->on("GET", QStringLiteral("/social/posts/reshared"), FakeReply::json(page({"r"}, QJsonValue::Null)));
    UserReelsScreen *screen = open();
    // Makes sure the request for posts is really on its way before the switch; otherwise there
    // would be no late reply to drop.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    screen->segments()->button(QStringLiteral("reshares"))->click();
    // No events run between the click and these checks, so the switch and the emptying of the grid
    // have to happen within the click itself.
    EXPECT_TRUE(screen->showReshares());
    EXPECT_TRUE(screen->grid()->items().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    EXPECT_EQ(reelNames(screen->posts()), QStringList{"r"});
    backend->releaseAll();
    // Six frames give the late reply time to do harm before the list and grid are checked to hold
    // just r.
    frames();
    frames();
    EXPECT_EQ(reelNames(screen->posts()), QStringList{"r"});
    EXPECT_EQ(gridIds(screen), QStringList{reelId("r")});
    const RecordedRequest reshares = backend->requestsTo("GET", QStringLiteral("/social/posts/reshared")).first();
    EXPECT_EQ(reshares.queryValue("owner"), kOwner);
    // A first page is asked for without an empty "before" in the query.
    EXPECT_FALSE(reshares.query.contains(QPair<QString, QString>("before", QString())));
}

TEST_F(UserReelsScreenTest, PagesFollowUntilTheGridFillsTheWindowAndARepeatedCursorEndsThem)
{
    auto replies = std::make_shared<QHash<QString, FakeReply>>();
    // Six pages of three posts are on offer, and at 800 wide the grid has three columns, so each
    // page adds one row. The last cursor, c6, has no entry, so paging that failed to stop would
    // run into the 500 reply.
    replies->insert(QString(), FakeReply::json(page({"a", "b", "c"}, QStringLiteral("c1"))));
    replies->insert(QStringLiteral("c1"), FakeReply::json(page({"d", "e", "f"}, QStringLiteral("c2"))));
    replies->insert(QStringLiteral("c2"), FakeReply::json(page({"g", "h", "i"}, QStringLiteral("c3"))));
    replies->insert(QStringLiteral("c3"), FakeReply::json(page({"j", "k", "l"}, QStringLiteral("c4"))));
    replies->insert(QStringLiteral("c4"), FakeReply::json(page({"m", "n", "o"}, QStringLiteral("c5"))));
    replies->insert(QStringLiteral("c5"), FakeReply::json(page({"p", "q", "r"}, QStringLiteral("c6"))));
    serve(QStringLiteral("/social/posts"), replies);
    UserReelsScreen *screen = open();
    // Paging goes on until the content reaches at least kLoadMoreExtent past the visible part, so
    // that distance is the sign that it has settled.
    ASSERT_TRUE(waitUntil([&] { return screen->grid()->distanceFromEnd() >= UserReelsScreen::kLoadMoreExtent && !screen->loadingMore() && !screen->loading(); }));
    frames();
    const int asked = backend->count("GET", QStringLiteral("/social/posts"));
    EXPECT_GT(asked, 1);     // the first page alone did not fill the window
    EXPECT_LT(asked, 7);     // and paging stopped once it did
    EXPECT_TRUE(screen->nextCursor().has_value());

    // A window that cannot be filled pages to the end; a cursor that repeats the one sent ends it.
    auto few = std::make_shared<QHash<QString, FakeReply>>();
    few->insert(QString(), FakeReply::json(page({"a"}, QStringLiteral("k1"))));
    // The page for k1 names k1 again. Post b is still added, but the cursor is cleared, which
    // leaves exactly two requests.
    few->insert(QStringLiteral("k1"), FakeReply::json(page({"b"}, QStringLiteral("k1"))));
    serve(QStringLiteral("/social/posts"), few);
    // Clears the record so that the count at the end covers the second screen alone.
    backend->clearRequests();
    pushed.reset();
    navigator->pop();
    UserReelsScreen *second = open();
    ASSERT_TRUE(waitUntil([&] { return second->posts().size() == 2 && !second->loadingMore(); }));
    frames();
    EXPECT_FALSE(second->nextCursor().has_value());
    EXPECT_EQ(backend->count("GET", QStringLiteral("/social/posts")), 2);
}

TEST_F(UserReelsScreenTest, AFailedPageShowsRetryAndStopsFurtherPages)
{
    auto replies = std::make_shared<QHash<QString, FakeReply>>();
    replies->insert(QString(), FakeReply::error(403, QStringLiteral("forbidden"), QStringLiteral("This profile is private.")));
    serve(QStringLiteral("/social/posts"), replies);
    UserReelsScreen *screen = open();
    ASSERT_TRUE(waitUntil([&] { return screen->loadError().has_value() && !screen->loading(); }));
    // The status line joins the server's message with the error code and the HTTP status.
    EXPECT_EQ(screen->statusText()->text(), QStringLiteral("This profile is private. (forbidden, HTTP 403)"));
    EXPECT_TRUE(screen->retryButton()->isVisibleTo(screen));
    // Looked up by object name, so a widget renamed in the screen fails the ASSERT below and
    // cannot pass as hidden.
    const QWidget *more = screen->findChild<QWidget *>(QStringLiteral("userReelsMore"));
    ASSERT_NE(more, nullptr);
    EXPECT_FALSE(more->isVisibleTo(screen)) << "no next page is on its way";
    EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("user_reels_failure_light"), navigator->size()).isEmpty());
    // The argument true asks for the next page. The call finishes without sending anything while
    // the error stands, so the count stays at one; the retry button is the way on.
    runSync(screen->load(true)); // no next page while the error shows
    EXPECT_EQ(backend->count("GET", QStringLiteral("/social/posts")), 1);
    // The retry asks for the first page again. An empty result is not an error, so the same status
    // label now carries the text for an empty page.
    replies->insert(QString(), FakeReply::json(page({}, QJsonValue::Null)));
    screen->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->loading() && !screen->loadError(); }));
    EXPECT_EQ(screen->statusText()->text(), QStringLiteral("No reels yet."));
    EXPECT_TRUE(screen->statusText()->isVisibleTo(screen));
    EXPECT_FALSE(screen->retryButton()->isVisibleTo(screen));
}

TEST_F(UserReelsScreenTest, TheOwnPageHasNoMessageButtonAndAnEditableSpotlightsStrip)
{
    backend->on("GET", QStringLiteral("/social/posts"), FakeReply::json(page({}, QJsonValue::Null)));
    struct Case {
        const char *viewer;
        bool own;
    };
    // "U-OWNER" differs from kOwner only in case and must still count as the owner, so ids are
    // compared without regard to case.
    for (const Case &c : {Case{"u-viewer", false}, Case{"U-OWNER", true}}) {
        // Set before the screen is opened, because the viewer's id is read while it loads.
        backend->on("GET", QStringLiteral("/auth/me"), FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", c.viewer}}}}));
        UserReelsScreen *screen = open();
        EXPECT_EQ(screen->titleText(), QStringLiteral("@amara_arg")); // before the profile arrives
        // Both are needed: the title changes with the profile, while ownership is settled by the
        // viewer's id.
        ASSERT_TRUE(waitUntil([&] { return screen->profile() && screen->viewerId(); }));
        frames();
        EXPECT_EQ(screen->titleText(), QStringLiteral("@amara"));
        EXPECT_EQ(screen->isOwnPage(), c.own) << c.viewer;
        // On the owner's page the message button is absent altogether, not merely hidden, so the
        // accessor returns null.
        EXPECT_EQ(screen->messageButton() != nullptr, !c.own) << c.viewer;
        ASSERT_NE(screen->spotlights(), nullptr);
        EXPECT_EQ(screen->spotlights()->editable(), c.own) << c.viewer;
        EXPECT_NE(screen->safetyActions(), nullptr);
        EXPECT_EQ(screen->safetyActions()->isSelf(), c.own);
        pushed.reset();
        navigator->pop();
        // Lets the popped screen finish its remaining work before the next case changes the
        // viewer.
        frames();
    }
}

TEST_F(UserReelsScreenTest, TilesShowViewCountsPicturesOrCaptions)
{
    // Covers the forms a view count can take: digits in a string, a number, no field at all, and
    // text that is no number. The first reads 1.3K, as 1250 / 1000 = 1.25 is rounded up to one
    // decimal; the last two read 0. Post d has no picture, so its caption is shown.
    QJsonArray posts{reelMap("a", {{"imageUrl", "https://img.example/a.jpg"}, {"viewCount", "1250"}}),
                     reelMap("b", {{"imageUrl", "https://img.example/b.jpg"}, {"viewCount", 42}}),
                     reelMap("c", {{"imageUrl", "https://img.example/c.jpg"}}),
                     reelMap("d", {{"viewCount", "many"}, {"caption", "Words only"}})};
    backend->on("GET", QStringLiteral("/social/posts"), FakeReply::json(QJsonObject{{"posts", posts}, {"nextCursor", QJsonValue::Null}}));
    UserReelsScreen *screen = open();
    ASSERT_TRUE(waitUntil([&] { return screen->posts().size() == 4 && !screen->loading(); }));
    frames();
    struct Case {
        const char *name;
        const char *count;
        const char *caption;
    };
    for (const Case &c : {Case{"a", "1.3K", ""}, Case{"b", "42", ""}, Case{"c", "0", ""}, Case{"d", "0", "Words only"}}) {
        GridCard *tile = screen->grid()->liveCard(reelId(c.name));
        ASSERT_NE(tile, nullptr) << c.name;
        auto *count = tile->findChild<PostViewCount *>();
        ASSERT_NE(count, nullptr);
        EXPECT_EQ(count->text(), QString::fromUtf8(c.count)) << c.name;
        auto *caption = tile->findChild<ElidedLabel *>();
        // A hidden label counts as no caption, whatever text it may hold, so tiles with a picture
        // are expected to give an empty string.
        EXPECT_EQ(caption->isVisibleTo(tile) ? caption->text() : QString(), QString::fromUtf8(c.caption)) << c.name;
    }
    EXPECT_EQ(screen->grid()->columns(), 3);
    GridCard *first = screen->grid()->liveCard(reelId("a"));
    // Tiles are square.
    EXPECT_EQ(first->width(), first->height());
}

TEST_F(UserReelsScreenTest, ATileOpensTheViewerOnACopyOfTheListAtThatPost)
{
    backend->on("GET", QStringLiteral("/social/posts"), FakeReply::json(page({"a", "b", "c"}, QJsonValue::Null)));
    UserReelsScreen *screen = open();
    ASSERT_TRUE(waitUntil([&] { return screen->posts().size() == 3 && !screen->loading(); }));
    frames();
    // Post b is at index 1, and the viewer must open at that index, not at the start.
    GridCard *tile = screen->grid()->liveCard(reelId("b"));
    ASSERT_NE(tile, nullptr);
    QTest::mouseClick(tile, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<FullScreenReelsView *>(navigator->topRoute()) != nullptr; }));
    auto *viewer = qobject_cast<FullScreenReelsView *>(navigator->topRoute());
    EXPECT_EQ(viewer->index(), 1);
    // The list is copied but the posts in it are shared, so both sides point to the same record.
    EXPECT_EQ(viewer->pages()[1].get(), screen->posts()[1].get());
    frames();
    // The viewer has added a second round of the three posts to its own list, 3 + 3 = 6. Had it
    // worked on the screen's list, the grid behind it would have grown as well.
    EXPECT_EQ(viewer->pages().size(), 6); // the viewer cycles on its own copy
    EXPECT_EQ(screen->posts().size(), 3);
}

TEST_F(UserReelsScreenTest, AProviderShowsPlacesAndAFailedProfileOffersRetry)
{
    backend->on("GET", QStringLiteral("/social/posts"), FakeReply::json(page({}, QJsonValue::Null)));
    // Replaces the fixture's profile reply before the screen opens, while posts still load
    // normally; the two fail and recover separately.
    backend->on("GET", QStringLiteral("/social/users/*/profile"),
                FakeReply::error(403, QStringLiteral("forbidden"), QStringLiteral("Profile hidden.")));
    UserReelsScreen *screen = open();
    ASSERT_TRUE(waitUntil([&] { return screen->profileError().has_value(); }));
    ASSERT_NE(screen->retryProfileButton(), nullptr);
    EXPECT_EQ(screen->retryProfileButton()->text(), QStringLiteral("Retry profile"));
    backend->on("GET", QStringLiteral("/social/users/*/profile"),
                FakeReply::json(QJsonObject{{"profile", QJsonObject{{"id", kOwner}, {"username", "amara"}, {"isProvider", 1},
                                                                    {"businessName", "Lakeview Rooms"}}}}));
    screen->retryProfileButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->profile().has_value(); }));
    ASSERT_NE(screen->placesButton(), nullptr);
    EXPECT_EQ(screen->placesButton()->text(), QStringLiteral("Places && ratings")); // shown as one "&"
    // The doubled "&" is needed in the button text, where Qt reads a single one as a shortcut
    // mark. The accessible name is not parsed that way and keeps one.
    EXPECT_EQ(screen->placesButton()->accessibleName(), QStringLiteral("Places & ratings"));
    // Collects the text of all labels under the screen, to find the name from the reloaded profile
    // wherever it is shown.
    QStringList texts;
    for (QLabel *label : screen->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("@amara")));
}

TEST_F(UserReelsScreenTest, AFailedConversationStartShowsTheErrorAndEnablesMessageAgain)
{
    backend->on("GET", QStringLiteral("/social/posts"), FakeReply::json(page({}, QJsonValue::Null)));
    backend->on("POST", QStringLiteral("/social/conversations"),
                FakeReply::error(403, QStringLiteral("blocked"), QStringLiteral("You cannot message this user.")));
    UserReelsScreen *screen = open();
    ASSERT_TRUE(waitUntil([&] { return screen->profile() && screen->messageButton(); }));
    screen->messageButton()->click();
    // Checked straight after the click with no events run, so the button is already disabled
    // before the server answers and a second click cannot start another conversation.
    EXPECT_TRUE(screen->messaging());
    EXPECT_FALSE(screen->messageButton()->isEnabled());
    // The error arrives as a dialog route on top of the screen, which is why popping the navigator
    // closes the dialog and not the page.
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteKind() == Navigator::RouteKind::Dialog; }));
    navigator->pop(); // the user closes the dialog
    ASSERT_TRUE(waitUntil([&] { return !screen->messaging(); }));
    EXPECT_TRUE(screen->messageButton()->isEnabled());
    // The failed request was sent once and was not repeated when the button came back.
    EXPECT_EQ(backend->count("POST", QStringLiteral("/social/conversations")), 1);
}

TEST_F(UserReelsScreenTest, PullToRefreshReadsPostsAndProfileThenTheCounts)
{
    backend->on("GET", QStringLiteral("/social/posts"), FakeReply::json(page({"a"}, QJsonValue::Null)));
    UserReelsScreen *screen = open();
    ASSERT_TRUE(waitUntil([&] { return screen->profile() && !screen->loading() && screen->summary(); }));
    // Waits for the first read of the counts, so that the refresh starts from a known total of
    // one.
    ASSERT_TRUE(waitUntil([&] { return backend->count("GET", QStringLiteral("/social/users/u-owner/stats")) == 1; }));
    // With the posts held and the profile free to answer, the refresh stays half done for as long
    // as the test needs.
    backend->on("GET", QStringLiteral("/social/posts"), FakeReply::json(page({"b", "a"}, QJsonValue::Null)).held());
    // Kept pending because the refresh cannot finish before releaseAll() further down; waiting for
    // it here would never end.
    Pending<void> refreshed(screen->refresh());
    // The second profile request is seen while the posts are still unanswered, so the two are sent
    // together and not one after the other.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1 && backend->count("GET", QStringLiteral("/social/users/u-owner/profile")) == 2; }));
    frames();
    EXPECT_EQ(backend->count("GET", QStringLiteral("/social/users/u-owner/stats")), 1); // not before both are back
    backend->releaseAll();
    ASSERT_TRUE(refreshed.waitDone());
    // The counts are read again once both replies are in, and the refresh is not done until that
    // request has gone out.
    EXPECT_EQ(backend->count("GET", QStringLiteral("/social/users/u-owner/stats")), 2);
    EXPECT_EQ(reelNames(screen->posts()), (QStringList{"b", "a"}));
}

TEST_F(UserReelsScreenTest, Screenshots)
{
    QJsonArray posts;
    for (int i = 0; i < 7; ++i) {
        const QString name = QString(QChar('a' + i));
        // The third post, c, has a caption and no picture, so both kinds of tile are in the image.
        // The others count up in steps of 1200, from 0 for a to 7200 for g.
        posts.append(reelMap(name, i == 2 ? QJsonObject{{"caption", "Study group at the library tonight"}, {"viewCount", 88}}
                                          : QJsonObject{{"imageUrl", "https://img.example/" + name + ".jpg"}, {"viewCount", 1200 * i}}));
    }
    backend->on("GET", QStringLiteral("/social/posts"), FakeReply::json(QJsonObject{{"posts", posts}, {"nextCursor", QJsonValue::Null}}));
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        for (const int width : {1280, 800}) {
            navigator->resize(width, 900);
            UserReelsScreen *screen = open();
            // Waits for posts, profile and viewer together, since each changes what the page shows
            // and an earlier image could vary from run to run.
            ASSERT_TRUE(waitUntil([&] { return screen->posts().size() == 7 && screen->profile() && screen->viewerId(); }));
            frames();
            saveScreenshot(navigator.get(), QStringLiteral("user_reels_%1_%2").arg(width).arg(QLatin1String(theme)), navigator->size());
            pushed.reset();
            navigator->pop();
            frames();
        }
    }
}

} // namespace
} // namespace nestova::test
