/*
 * Drives one reel page at a time or two side by side inside a live navigator, with a scripted
 * backend in place of the server. A typical test makes a post record, scripts the replies its
 * clicks will need, pushes a page with show() and clicks a widget. Checks made right after the
 * click see the page's own immediate state; those made after waitUntil() see what the finished
 * request left in the shared record or on the route stack. Page pointers belong to routes in the
 * navigator, so no test touches a page once it has popped it.
 */
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/screens/forum/post_comments_screen.h"
#include "app/screens/forum/wendrix_reel_page.h"
#include "app/screens/user/user_reels_screen.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "app/widgets/like_feedback.h"
#include "app/widgets/likes_sheet.h"
#include "app/widgets/post_image_carousel.h"
#include "app/widgets/post_sharing_settings.h"
#include "app/widgets/reshare_icon_widget.h"
#include "app/widgets/safety_actions.h"
#include "engine/async/detached.h"
#include "engine/frame_callbacks.h"
#include "engine/navigator.h"
#include "tests/screens/forum/reels_fixture.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

class ReelPageTest : public BackendTest {
protected:
    // The base set-up comes first because the later steps use the inherited backend. The session
    // is stored before the API object is made, and the navigator is up before a test pushes its
    // first page.
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("T1"), QStringLiteral("R1"));
        // The live object is shared across tests, so it is reset here and again in TearDown to
        // keep one test's state out of the next.
        SocialLive::resetSharedForTesting();
        api = std::make_shared<SocialApi>();
        // Pages are shown as active, and the wildcard accepts a view report for whatever post id a
        // test uses, so tests need not script it themselves.
        backend->on("PUT", QStringLiteral("/social/posts/*/view"), FakeReply::json(QJsonObject{}));
        navigator = std::make_unique<Navigator>();
        navigator->resize(800, 900);
        navigator->show();
    }
    // Undoes SetUp in reverse: the navigator goes while the live state and the backend still
    // exist, and the base class cleans up last.
    void TearDown() override
    {
        navigator.reset();
        SocialLive::resetSharedForTesting();
        BackendTest::TearDown();
    }
    // Pushes a page and returns a plain pointer to it without waiting for the route to finish. Set
    // the record's values before calling this, because the page copies its like state when it is
    // made.
    WendrixReelPage *show(const PostRef &post)
    {
        WendrixReelPage::Options options;
        options.active = true;
        options.makeController = stalledController;
        auto *page = new WendrixReelPage(post, api, options);
        // No test waits for the result of push(), so it is stored rather than dropped at the end
        // of the statement.
        pushed.push_back(std::make_unique<Pending<QVariant>>(navigator->push(page, QStringLiteral("reel"))));
        return page;
    }
    // Tries the top route itself, then searches its descendants, which also finds a widget that a
    // sheet or dialog route wraps. The result is null when there is no route or no match, so check
    // it before use.
    template<class T>
    T *onTop() const
    {
        if (auto *top = qobject_cast<T *>(navigator->topRoute()))
            return top;
        return navigator->topRoute() ? navigator->topRoute()->findChild<T *>() : nullptr;
    }
    // Names one exact post: id x gives /social/posts/x/like. Scripted replies and request counts
    // for one post therefore never mix with another's.
    QString likePath(const PostRef &post) const { return QStringLiteral("/social/posts/") + post->id() + QStringLiteral("/like"); }

    std::shared_ptr<SocialApi> api;
    std::unique_ptr<Navigator> navigator;
    // Holds one entry per show() call until the fixture is destroyed, which is after TearDown has
    // released the navigator.
    std::vector<std::unique_ptr<Pending<QVariant>>> pushed;
};

// Holding the reply keeps the request in flight, which separates the two stages: the page goes
// from 0 to 1 at once, while the record stays unliked until the server accepts.
TEST_F(ReelPageTest, ALikeShowsAtOnceSendsOnceAndIsWrittenToTheRecordWhenAccepted)
{
    PostRef post = PostRecord::make(reelMap("a"));
    backend->on("PUT", likePath(post), FakeReply::json(QJsonObject{}).held());
    WendrixReelPage *page = show(post);
    EXPECT_FALSE(page->likeCountButton()->isVisibleTo(page));
    page->likeButton()->click();
    EXPECT_TRUE(page->hasLiked());
    EXPECT_EQ(page->likeCountButton()->text(), QStringLiteral("1"));
    EXPECT_EQ(page->feedback()->burstKey(), QStringLiteral("likeBurst"));
    EXPECT_FALSE(post->value(QStringLiteral("liked")).toBool());
    page->likeButton()->click(); // ignored while the first runs
    // The click only starts the request, so the test waits for it to reach the backend before
    // releasing the reply.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !page->liking(); }));
    // A count of one proves that the second click neither sent a second like nor queued an unlike.
    EXPECT_EQ(backend->count("PUT", likePath(post)), 1);
    EXPECT_EQ(backend->requestsTo("PUT", likePath(post)).first().json(), QJsonValue(QJsonObject{{"liked", true}}));
    EXPECT_TRUE(post->value(QStringLiteral("liked")).toBool());
    EXPECT_EQ(post->value(QStringLiteral("likeCount")).toInt(), 1);
}

TEST_F(ReelPageTest, AFailedLikeRestoresThePageAndOpensTheErrorDialog)
{
    PostRef post = PostRecord::make(reelMap("a"));
    backend->on("PUT", likePath(post),
                FakeReply::error(403, QStringLiteral("forbidden"), QStringLiteral("You cannot like this post.")));
    WendrixReelPage *page = show(post);
    page->likeButton()->click();
    // Read after the click, so it already includes the burst for the like itself; an equal value
    // later means the rollback added none.
    const int trigger = page->feedbackTrigger();
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteKind() == Navigator::RouteKind::Dialog; }));
    EXPECT_FALSE(page->hasLiked());
    EXPECT_EQ(page->likesCount(), 0);
    EXPECT_FALSE(page->likeCountButton()->isVisibleTo(page));
    EXPECT_EQ(page->feedbackTrigger(), trigger); // the burst does not play again
    EXPECT_FALSE(page->liking());
    // Labels are gathered from the whole navigator and joined, so the check does not depend on
    // which label holds the message.
    QStringList texts;
    for (QLabel *label : navigator->findChildren<QLabel *>())
        texts << label->text();
    // The dialog lays its message out as rich text around the whole sentence.
    EXPECT_TRUE(texts.join(QLatin1Char('\n')).contains(QStringLiteral(">You cannot like this post. (forbidden, HTTP 403)<")))
        << texts.join(" | ").toStdString();
    // Checks for the key itself, since reading a missing value as a bool would also give false. A
    // failed like must leave no trace in the record.
    EXPECT_FALSE(post->map().contains(QStringLiteral("liked")));
}

// The record claims a like but a count of 0, so a plain subtraction would give -1. Both the page
// and the record must stop at 0.
TEST_F(ReelPageTest, AnUnlikeAtAStaleZeroStaysAtZero)
{
    PostRef post = PostRecord::make(reelMap("a", {{"liked", true}, {"likeCount", 0}}));
    WendrixReelPage *page = show(post);
    backend->on("PUT", likePath(post), FakeReply::json(QJsonObject{}));
    page->likeButton()->click();
    EXPECT_EQ(page->likesCount(), 0);
    EXPECT_EQ(page->feedback()->burstKey(), QStringLiteral("unlikeBurst"));
    ASSERT_TRUE(waitUntil([&] { return !page->liking(); }));
    EXPECT_EQ(post->value(QStringLiteral("likeCount")).toInt(), 0);
}

// Both pages start from a count of 5. Liking on the first moves it and the record to 6, while the
// second keeps the 5 it read earlier.
TEST_F(ReelPageTest, TwoPagesOfOnePostKeepTheirOwnStateButShareTheRecord)
{
    PostRef post = PostRecord::make(reelMap("a", {{"likeCount", 5}}));
    backend->on("PUT", likePath(post), FakeReply::json(QJsonObject{}));
    WendrixReelPage *first = show(post);
    WendrixReelPage *repeat = show(post);
    first->likeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !first->liking(); }));
    EXPECT_TRUE(first->hasLiked());
    EXPECT_EQ(first->likesCount(), 6);
    EXPECT_FALSE(repeat->hasLiked()); // a page reads the record once, when it is made
    EXPECT_EQ(repeat->likesCount(), 5);
    EXPECT_TRUE(post->value(QStringLiteral("liked")).toBool());
    EXPECT_EQ(post->value(QStringLiteral("likeCount")).toInt(), 6);
}

// Each row gives the post's extra fields and then four expectations, in the order settings, safety
// menu, share, reshare. The third row, for example, is an owner with sharing off: the settings and
// reshare controls stay and only share disappears. Rows that omit a permission expect it to be
// granted.
TEST_F(ReelPageTest, OwnerAndOthersSeeTheirControls)
{
    struct Case {
        const char *name;
        const char *id; // each case is a post of its own: the app keeps one record per post id
        QJsonObject extra;
        bool settings;
        bool safetyMenu;
        bool share;
        bool reshare;
    };
    const Case cases[] = {
        {"others", "a", {{"likeCount", 3}}, false, true, true, true},
        {"owner", "b", {{"isOwn", true}, {"likeCount", 3}}, true, false, true, true},
        {"owner without sharing", "c", {{"isOwn", true}, {"likeCount", 3}, {"allowShare", false}}, true, false, false, true},
        {"others without resharing", "d", {{"likeCount", 3}, {"allowReshare", false}}, false, true, true, false},
    };
    for (const Case &c : cases) {
        PostRef post = PostRecord::make(reelMap(c.id, c.extra));
        WendrixReelPage *page = show(post);
        // Comparing against the expected flag tests presence and absence with one line; the case
        // name tells a failing row apart.
        EXPECT_EQ(page->sharingSettings() != nullptr, c.settings) << c.name;
        EXPECT_EQ(page->safetyActions()->button() != nullptr, c.safetyMenu) << c.name;
        // isVisibleTo() asks whether the button would show if the page did, so the answer does not
        // depend on the page being on screen yet.
        EXPECT_EQ(page->shareButton()->isVisibleTo(page), c.share) << c.name;
        EXPECT_EQ(page->reshareButton()->isVisibleTo(page), c.reshare) << c.name;
        navigator->pop();
    }
}

// The same count button has two meanings: for the owner it opens the list of likes and must not
// like the post, for others it acts as the like button and takes 3 to 4.
TEST_F(ReelPageTest, TheOwnerOpensTheLikesFromTheCountAndOthersLikeWithIt)
{
    backend->on("GET", QStringLiteral("/social/posts/*/likes"), FakeReply::json(QJsonObject{{"items", QJsonArray{}}}));
    PostRef own = PostRecord::make(reelMap("a", {{"isOwn", true}, {"likeCount", 3}}));
    WendrixReelPage *page = show(own);
    page->likeCountButton()->click();
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteKind() == Navigator::RouteKind::Sheet; }));
    EXPECT_NE(onTop<LikesSheet>(), nullptr);
    EXPECT_FALSE(page->hasLiked());
    // The first pop closes the sheet and the second removes the owner's page.
    navigator->pop();
    navigator->pop();

    PostRef other = PostRecord::make(reelMap("b", {{"likeCount", 3}}));
    backend->on("PUT", likePath(other), FakeReply::json(QJsonObject{}));
    WendrixReelPage *second = show(other);
    second->likeCountButton()->click();
    EXPECT_TRUE(second->hasLiked());
    EXPECT_EQ(second->likesCount(), 4);
    ASSERT_TRUE(waitUntil([&] { return !second->liking(); }));
}

TEST_F(ReelPageTest, SharingSettingsShowAndHideTheControlsAtOnce)
{
    PostRef post = PostRecord::make(reelMap("a", {{"isOwn", true}}));
    WendrixReelPage *page = show(post);
    EXPECT_TRUE(page->shareButton()->isVisibleTo(page));
    // What the settings dialog writes once the server accepted it; its callback redraws.
    post->merge(QJsonObject{{"allowShare", false}, {"allowReshare", false}});
    backend->on("PATCH", QStringLiteral("/social/posts/*/sharing"), FakeReply::json(QJsonObject{}));
    // Started without waiting for its result, because the test itself has to press the save button
    // before the dialog can close.
    startDetached(page->sharingSettings()->open(page));
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteKind() == Navigator::RouteKind::Dialog; }));
    auto *dialog = onTop<PostSharingDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->saveButton()->click();
    // A page on top again means the dialog has closed after saving, so the buttons can be checked.
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteKind() == Navigator::RouteKind::Page; }));
    EXPECT_FALSE(page->shareButton()->isVisibleTo(page));
    EXPECT_FALSE(page->reshareButton()->isVisibleTo(page));
}

// The page starts at 2 and the server answers 7. No comment is added in between, so 7 can only
// come from reading the post again, not from local counting.
TEST_F(ReelPageTest, TheCommentCountIsReadAgainWhenTheCommentsClose)
{
    PostRef post = PostRecord::make(reelMap("a", {{"commentCount", 2}}));
    backend->on("GET", QStringLiteral("/social/posts/") + post->id(),
                FakeReply::json(QJsonObject{{"post", reelMap("a", {{"commentCount", 7}})}}));
    backend->on("GET", QStringLiteral("/social/posts/*/comments"), FakeReply::json(QJsonObject{{"comments", QJsonArray{}}}));
    WendrixReelPage *page = show(post);
    EXPECT_EQ(page->commentsButton()->text(), QStringLiteral("2"));
    page->commentsButton()->click();
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<PostCommentsScreen *>(navigator->topRoute()) != nullptr; }));
    navigator->pop(); // the user added nothing
    ASSERT_TRUE(waitUntil([&] { return page->commentsCount() == 7; }));
    EXPECT_EQ(page->commentsButton()->text(), QStringLiteral("7"));
    EXPECT_EQ(post->value(QStringLiteral("commentCount")).toInt(), 7);
}

// With three photos a loading placeholder stands in first and the carousel replaces it later. With
// a single list entry there is no waiting and no carousel.
TEST_F(ReelPageTest, SeveralPhotosShowTheCarouselAfterOneFrameAndOneShowsTheSingleImage)
{
    const QJsonArray three{"https://img.example/1.jpg", "https://img.example/2.jpg", "https://img.example/3.jpg"};
    PostRef post = PostRecord::make(reelMap("a", {{"imageUrl", "https://img.example/1.jpg"}, {"imageUrls", three}}));
    WendrixReelPage *page = show(post);
    EXPECT_TRUE(page->waitingForImages());
    EXPECT_EQ(page->carousel(), nullptr);
    EXPECT_NE(page->findChild<QWidget *>(QStringLiteral("reelImagesLoading")), nullptr);
    runSync(nextFrame());
    runSync(nextFrame());
    ASSERT_NE(page->carousel(), nullptr);
    EXPECT_EQ(page->carousel()->objectName(), QStringLiteral("carousel_") + post->id());
    // The main image is also the first list entry, yet three addresses are expected, not four: it
    // must not be added twice.
    EXPECT_EQ(page->carousel()->imageUrls(), (QStringList{"https://img.example/1.jpg", "https://img.example/2.jpg",
                                                          "https://img.example/3.jpg"}));
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("reelImagesLoading")), nullptr);

    // The main image and the one-entry list differ on purpose, which shows that the list wins when
    // both are present.
    PostRef one = PostRecord::make(reelMap("b", {{"imageUrl", "https://img.example/solo.jpg"},
                                                 {"imageUrls", QJsonArray{"https://img.example/other.jpg"}}}));
    WendrixReelPage *single = show(one);
    runSync(nextFrame());
    EXPECT_EQ(single->carousel(), nullptr);
    EXPECT_FALSE(single->waitingForImages());
    EXPECT_NE(single->findChild<QWidget *>(QStringLiteral("fullscreen_image_") + one->id()), nullptr);
    EXPECT_EQ(single->imageUrls(), QStringList{"https://img.example/other.jpg"});
}

TEST_F(ReelPageTest, ATextOnlyPostLikesOnDoubleTapAndAPostWithNothingShowsOnlyItsFrame)
{
    PostRef post = PostRecord::make(reelMap("a"));
    backend->on("PUT", likePath(post), FakeReply::json(QJsonObject{}));
    WendrixReelPage *page = show(post);
    QWidget *caption = page->captionView();
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(page->imageArea(), nullptr);
    QTest::mouseDClick(caption, Qt::LeftButton);
    EXPECT_TRUE(page->hasLiked());
    ASSERT_TRUE(waitUntil([&] { return !page->liking(); }));

    // The empty caption overrides the one reelMap() supplies, leaving neither text nor image; the
    // header must still be there.
    PostRef bare = PostRecord::make(reelMap("b", {{"caption", ""}}));
    WendrixReelPage *empty = show(bare);
    EXPECT_EQ(empty->captionView(), nullptr);
    EXPECT_EQ(empty->imageArea(), nullptr);
    EXPECT_NE(empty->header(), nullptr);
}

TEST_F(ReelPageTest, TheAuthorOpensTheirPostsOnlyWithAUserId)
{
    PostRef post = PostRecord::make(reelMap("a"));
    WendrixReelPage *page = show(post);
    EXPECT_EQ(page->avatar()->objectName(), QStringLiteral("fullscreen_author_u-a"));
    QTest::mouseClick(page->nameBlock(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteName() == QStringLiteral("UserReelsScreen"); }));
    auto *reels = qobject_cast<UserReelsScreen *>(navigator->topRoute());
    ASSERT_NE(reels, nullptr);
    EXPECT_EQ(reels->userId(), QStringLiteral("u-a"));
    EXPECT_EQ(reels->username(), QStringLiteral("user_a"));
    navigator->pop();

    // Without these two fields the page has no author to open, so a click on the avatar must do
    // nothing.
    QJsonObject anonymous = reelMap("b");
    anonymous.remove(QStringLiteral("userId"));
    anonymous.remove(QStringLiteral("username"));
    WendrixReelPage *inert = show(PostRecord::make(anonymous));
    // Taken after the page is pushed. The frame that runs after the click gives a wrongly started
    // navigation the chance to show up as a greater depth.
    const int depth = navigator->depth();
    QTest::mouseClick(inert->avatar(), Qt::LeftButton);
    runSync(nextFrame());
    EXPECT_EQ(navigator->depth(), depth);
}

} // namespace
} // namespace nestova::test
