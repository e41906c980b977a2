/*
 * Drives a live ProfileScreen inside a Navigator and checks both what it shows and which requests
 * it sends to a fake backend. A test registers its canned replies first, pushes the screen, waits
 * for the loading flags to drop, and then clicks or calls the screen's own load methods. Replies
 * marked held stay unanswered until the test releases them, which is how late and out-of-order
 * answers are staged. Registering a path again changes what later requests receive, so the
 * position of each registration between the actions is part of the test.
 */
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/screens/forum/full_screen_reels_view.h"
#include "app/screens/user/profile_photo_screen.h"
#include "app/screens/user/profile_screen.h"
#include "app/services/communication/social_live.h"
#include "app/services/data/local_cache_service.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/card_grid_view.h"
#include "app/widgets/zoomable_image_view.h"
#include "app/widgets/segmented_control.h"
#include "engine/app_bar.h"
#include "engine/hero_flight.h"
#include "engine/motion.h"
#include "engine/navigator.h"
#include "tests/support/app_test.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// The flag is a QJsonValue rather than a bool so that a test can send values that merely look
// true, such as 1, "true" or null.
QJsonObject ownPostJson(const QString &id, const QJsonValue &isOwn = true)
{
    return QJsonObject{{"id", id}, {"userId", "me"}, {"isOwn", isOwn}, {"caption", "Caption " + id}, {"username", "tendai"}, {"viewCount", 4}};
}

// Each post gets the default flag of true, so the screen's own filter keeps the whole list.
QJsonArray ownPostsArray(const QStringList &ids)
{
    QJsonArray posts;
    for (const QString &id : ids)
        posts.append(ownPostJson(id));
    return posts;
}

// A null cursor marks the last page; a string such as "c1" tells the screen that more can be
// loaded and is sent back as "before".
QJsonObject profilePage(const QJsonArray &posts, const QJsonValue &cursor = QJsonValue::Null)
{
    return QJsonObject{{"posts", posts}, {"nextCursor", cursor}};
}

// Keeps the order of the list, so a comparison checks the sequence of posts as well as which ones
// are there.
QStringList profileIds(const QList<PostRef> &posts)
{
    QStringList ids;
    for (const PostRef &post : posts)
        ids << post->id();
    return ids;
}

// Holds the window and the replies that the tests have in common. "/social/posts" gets no reply
// here, so each test has to register one before it opens the screen.
class ProfileScreenTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("T1"), QStringLiteral("R1"));
        // The shared SocialLive object outlives a single test, so it is reset both before and
        // after each one to keep state from leaking across.
        SocialLive::resetSharedForTesting();
        // These are defaults: a test that needs another answer registers the same path again,
        // before or after the screen opens.
        backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", me}}));
        backend->on("GET", "/social/users/*/stats", FakeReply::json(QJsonObject{{"postCount", 3}, {"followerCount", 12}, {"followingCount", 4},
                                                                              {"canFollow", false}, {"isFollowing", false}}));
        backend->on("GET", "/social/users/*/spotlights", FakeReply::json(QJsonObject{{"spotlights", QJsonArray{}}}));
        backend->on("GET", "/expansion/capabilities", FakeReply::json(QJsonObject{}));
        backend->on("GET", "/expansion/badges/*", FakeReply::json(QJsonObject{{"badges", QJsonArray{}}}));
        backend->on("PUT", "/social/posts/*/view", FakeReply::json(QJsonObject{}));
        navigator = std::make_unique<Navigator>();
        navigator->resize(800, 800);
        // The window has to be shown because dialogButton() relies on isVisible(), which is false
        // for children of a hidden window.
        navigator->show();
    }
    void TearDown() override
    {
        // The pending push result goes before the navigator that produced it, and both go before
        // the base class tears down what it set up.
        pushed.reset();
        navigator.reset();
        SocialLive::resetSharedForTesting();
        BackendTest::TearDown();
    }
    // Pushes the screen and returns at once, while its first loads are still running, so callers
    // wait on the loading flags before checking anything. A second call replaces the pending
    // result kept in the fixture.
    ProfileScreen *open()
    {
        auto *screen = new ProfileScreen(QStringLiteral("Tendai Moyo"), QStringLiteral("tendai.moyo@example.com"), [] () -> QCoro::Task<> { co_return; });
        pushed = std::make_unique<Pending<QVariant>>(navigator->push(screen, QStringLiteral("ProfileScreen")));
        return screen;
    }
    // Searches the top route only and wants an exact, visible label. It returns null when there is
    // no route or no match, so tests can poll it until a dialog has appeared.
    QPushButton *dialogButton(const QString &text) const
    {
        QWidget *top = navigator->topRoute();
        if (!top)
            return nullptr;
        for (QPushButton *button : top->findChildren<QPushButton *>())
            if (button->text() == text && button->isVisible())
                return button;
        return nullptr;
    }
    // Counts only the requests with "mine" set to "true", so any other read of the same path does
    // not disturb the numbers the tests compare.
    QList<RecordedRequest> ownRequests() const
    {
        QList<RecordedRequest> own;
        for (const RecordedRequest &request : backend->requestsTo("GET", "/social/posts"))
            if (request.queryValue("mine") == "true")
                own << request;
        return own;
    }

    // The record served by "/auth/me". Tests copy it and change one field, so the id stays "me"
    // and matches the posts' userId.
    QJsonObject me{{"id", "me"}, {"username", "tendai"}, {"displayName", "Tendai Moyo"}, {"profileImageUrl", QJsonValue::Null}};
    std::unique_ptr<Navigator> navigator;
    // Keeps the result of the push alive for as long as the test works with the screen.
    std::unique_ptr<Pending<QVariant>> pushed;
};

// The title, the own-posts query, the counts reloaded after the first own page, and the own filter:
// a page without `isOwn` true shows the empty state while "Load more" stays.
TEST_F(ProfileScreenTest, OpensWithTheOwnPostsOnly)
{
    // None of the three flags is the JSON boolean true: one is a number, one a string and one
    // false. All three posts are therefore filtered out, although the page itself is not empty.
    QJsonArray mixed{ownPostJson("a", 1), ownPostJson("b", "true"), ownPostJson("c", false)};
    backend->on("GET", "/social/posts", FakeReply::json(profilePage(mixed, "c1")));
    ProfileScreen *screen = open();
    // The profile and the posts load separately, so both flags must be down before the title and
    // the list are checked.
    ASSERT_TRUE(waitUntil([&] { return !screen->profileLoading() && !screen->ownLoading(); }));
    EXPECT_EQ(screen->appBar()->title(), "@tendai");
    // value(0) gives an empty request when none was sent, so the checks below fail instead of
    // reading past the end.
    const RecordedRequest first = ownRequests().value(0);
    QStringList keys;
    for (const auto &[key, value] : first.query)
        keys << key;
    // The exact list also proves that the first page is asked for without a "before" cursor.
    EXPECT_EQ(keys, QStringList({"mine", "limit"}));
    EXPECT_EQ(first.queryValue("limit"), "3");
    EXPECT_TRUE(screen->ownPosts().isEmpty());
    EXPECT_TRUE(screen->emptyState()->isVisibleTo(screen));
    EXPECT_EQ(screen->emptyTitle()->text(), "Your posts");
    // The button depends on the cursor "c1" and not on the number of posts kept, since a later
    // page may still hold own posts.
    EXPECT_TRUE(screen->loadMoreButton()->isVisibleTo(screen));
    EXPECT_TRUE(screen->createFirstButton()->isVisibleTo(screen));
    ASSERT_TRUE(waitUntil([&] { return backend->count("GET", "/social/users/me/stats") >= 2; })); // the summary's own and the page's

    // Of these two posts only "d" passes, because a null flag is not true. The list therefore
    // grows from 0 to 1.
    backend->on("GET", "/social/posts", FakeReply::json(profilePage(QJsonArray{ownPostJson("d"), ownPostJson("e", QJsonValue::Null)})));
    screen->loadMoreButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->ownPosts().size() == 1 && !screen->ownLoading(); }));
    EXPECT_EQ(ownRequests().last().queryValue("before"), "c1");
    EXPECT_FALSE(screen->loadMoreButton()->isVisibleTo(screen)); // no cursor came back
    EXPECT_FALSE(screen->emptyState()->isVisibleTo(screen));
}

// A second load while the record loads (a pull after a settings page closed): the newer answer
// stays, and the older one landing after it is dropped.
TEST_F(ProfileScreenTest, AnOlderRecordLandingLateIsDropped)
{
    backend->on("GET", "/social/posts", FakeReply::json(profilePage(QJsonArray{})));
    ProfileScreen *screen = open();
    ASSERT_TRUE(waitUntil([&] { return !screen->profileLoading(); }));
    QJsonObject older = me;
    older.insert("username", "old_name");
    // The held reply is fixed when the request arrives, so this load will answer with "old_name"
    // whatever is registered afterwards.
    backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", older}}).held());
    Pending<void> first(screen->load());
    // The first request must have reached the backend before the reply is replaced, or both loads
    // would get the newer record.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    QJsonObject newer = me;
    newer.insert("username", "new_name");
    backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", newer}}));
    Pending<void> second(screen->load());
    // The second load finishes while the first is still held, which shows that it does not queue
    // behind it.
    ASSERT_TRUE(waitUntil([&] { return second.isDone(); }));
    EXPECT_EQ(screen->appBar()->title(), "@new_name");
    // Now the older answer lands last. Without a check for the newest load it would overwrite
    // "new_name".
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return first.isDone(); }));
    EXPECT_EQ(screen->appBar()->title(), "@new_name");
    EXPECT_EQ(screen->profile()->value("username").toString(), "new_name");
}

// Without a username the title reads "Profile"; without a photo and with a blank name the circle
// shows "?" and opens nothing; a failed profile load shows its message and "Retry".
TEST_F(ProfileScreenTest, TitleCircleAndProfileFailure)
{
    backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "me"}, {"displayName", "  "}}}}));
    backend->on("GET", "/social/posts", FakeReply::json(profilePage(QJsonArray{})));
    // Built here instead of through open(), which passes a real name and address; the blank ones
    // leave nothing to take an initial from.
    auto *screen = new ProfileScreen(QStringLiteral(" "), QString(), [] () -> QCoro::Task<> { co_return; });
    pushed = std::make_unique<Pending<QVariant>>(navigator->push(screen, QStringLiteral("ProfileScreen")));
    ASSERT_TRUE(waitUntil([&] { return !screen->profileLoading(); }));
    EXPECT_EQ(screen->appBar()->title(), "Profile");
    ASSERT_NE(screen->avatar(), nullptr);
    EXPECT_EQ(screen->avatar()->accessibleName(), "View profile photo");
    const int depth = navigator->depth();
    QTest::mouseClick(screen->avatar(), Qt::LeftButton);
    // Gives a push queued by the click a chance to happen, so the unchanged depth below means
    // something.
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator->depth(), depth);

    backend->on("GET", "/auth/me", FakeReply::error(500, "server_error", "Server error"));
    runSync(screen->load());
    ASSERT_TRUE(screen->profileError());
    // The text is chosen for the kind of failure; the "Server error" sent in the reply does not
    // appear.
    EXPECT_EQ(*screen->profileError(), "Nestova is temporarily unavailable. Please try again shortly."); // the message alone
    ASSERT_NE(screen->profileErrorLabel(), nullptr);
    EXPECT_EQ(screen->profileErrorLabel()->text(), *screen->profileError());
    EXPECT_TRUE(screen->profile().has_value()); // the record loaded before stays
    // A reply that is not the user record fails as another kind of failure: the fixed text.
    backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", "not a record"}}));
    runSync(screen->load());
    EXPECT_EQ(screen->profileError(), std::optional<QString>("Could not load your profile. Please try again."));

    // With a photo, the circle opens the photo page.
    QJsonObject withPhoto = me;
    // The test does not wait for this picture to load; it checks only that a click opens the photo
    // page once the record has an address.
    withPhoto.insert("profileImageUrl", "http://127.0.0.1:1/me.jpg");
    backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", withPhoto}}));
    runSync(screen->load());
    QTest::mouseClick(screen->avatar(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ProfilePhotoScreen *>(navigator->topRoute()) != nullptr; }));
}

// The photo grows out of the circle into the photo page and shrinks back into it on close.
TEST_F(ProfileScreenTest, ThePhotoFliesBetweenTheCircleAndThePhotoPage)
{
    // The flight between the pages is what is tested, so motion is switched on and the earlier
    // setting is kept to be put back.
    const bool reduced = Motion::reduced();
    Motion::setReduced(false);
    // An empty cache makes the circle fetch the picture from the fake backend instead of showing
    // one left by another test.
    LocalCacheService::resetShared();
    backend->on("GET", "/photos/me.png", FakeReply::raw(encodedImage(QColor(30, 120, 200), QSize(600, 400)), "image/png"));
    QJsonObject withPhoto = me;
    withPhoto.insert("profileImageUrl", backend->apiRoot() + "/photos/me.png");
    backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", withPhoto}}));
    backend->on("GET", "/social/posts", FakeReply::json(profilePage(QJsonArray(), QJsonValue::Null)));
    ProfileScreen *screen = open();
    CachedProfilePhoto *circle = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Looked up afresh on each pass, since the circle may not exist yet. The wait ends only
        // when its image has been decoded, so there is a picture to fly.
        circle = screen->avatar() ? screen->avatar()->findChild<CachedProfilePhoto *>() : nullptr;
        return circle && !circle->image().isNull();
    }));
    EXPECT_EQ(circle->property("transitionTag").toString(), ProfilePhotoScreen::kTransitionTag);
    // Taken before the click and in the navigator's coordinates, the same ones the flight reports
    // its frame in.
    const QRect from(circle->mapTo(navigator.get(), QPoint()), circle->size());

    QTest::mouseClick(screen->avatar(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return navigator->findChild<HeroFlight *>() != nullptr; }));
    HeroFlight *flight = navigator->findChild<HeroFlight *>();
    // The flight has to start exactly over the circle, otherwise the picture would visibly jump.
    EXPECT_EQ(flight->frameOf(ProfilePhotoScreen::kTransitionTag), from);
    auto *photoPage = qobject_cast<ProfilePhotoScreen *>(navigator->topRoute());
    ASSERT_NE(photoPage, nullptr);
    ASSERT_NE(photoPage->zoomView(), nullptr);
    EXPECT_EQ(HeroFlight::heroOf(photoPage, ProfilePhotoScreen::kTransitionTag), photoPage->zoomView());
    // Ends the flight at once instead of waiting for the animation.
    flight->land();
    // Deferred deletions are delivered by hand here, so that the search for the return flight
    // further down cannot find the finished one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The way back starts from the zoom view, so its frame is noted while the photo page is still
    // open.
    const QRect big(photoPage->zoomView()->mapTo(navigator.get(), QPoint()), photoPage->zoomView()->size());
    photoPage->findChild<QToolButton *>("profilePhotoClose")->click();
    ASSERT_TRUE(waitUntil([&] { return navigator->topRoute() == screen; }));
    // The guarded pointer turns null if the flight is deleted when it ends, which lets the wait
    // below accept either outcome.
    QPointer<HeroFlight> back = navigator->findChild<HeroFlight *>();
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back->frameOf(ProfilePhotoScreen::kTransitionTag), big);
    EXPECT_NE(circle->graphicsEffect(), nullptr); // the circle waits for the picture to land
    EXPECT_TRUE(waitUntil([&] { return back.isNull() || back->progress() >= 1.0; }));
    // Removing the effect makes the circle visible again; if it stayed, the profile would be left
    // without its photo.
    EXPECT_TRUE(waitUntil([&] { return circle->graphicsEffect() == nullptr; }));
    Motion::setReduced(reduced);
    LocalCacheService::resetShared();
}

// A refresh while "Load more" is on its way drops the late page and its cursor.
TEST_F(ProfileScreenTest, RefreshDuringLoadMoreDropsTheLatePage)
{
    backend->on("GET", "/social/posts", FakeReply::json(profilePage(ownPostsArray({"a", "b", "c"}), "c1")));
    ProfileScreen *screen = open();
    ASSERT_TRUE(waitUntil([&] { return screen->ownPosts().size() == 3 && !screen->ownLoading(); }));

    // One responder serves both loads and tells them apart by the cursor: "Load more" sends "c1"
    // and is held, while a refresh sends no cursor and is answered at once.
    backend->on("GET", "/social/posts", [](const RecordedRequest &request) {
        if (request.queryValue("before") == "c1")
            return FakeReply::json(profilePage(ownPostsArray({"old1", "old2"}), "old-cursor")).held();
        return FakeReply::json(profilePage(ownPostsArray({"n1", "n2", "n3"}), "c2"));
    });
    screen->loadMoreButton()->click();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // Disabled while its page is on the way, so a second click cannot ask for the same page twice.
    EXPECT_FALSE(screen->loadMoreButton()->isEnabled());
    // The refresh runs to its end even though the older page is still outstanding.
    runSync(screen->loadPosts());
    EXPECT_EQ(profileIds(screen->ownPosts()), QStringList({"n1", "n2", "n3"}));
    backend->releaseAll();
    // There is no event to wait for when a page is dropped, so the test gives it time to land and
    // then checks that nothing moved.
    letRealTimePass(100ms);
    EXPECT_EQ(profileIds(screen->ownPosts()), QStringList({"n1", "n2", "n3"}));
    // Keeping "old-cursor" would make the next "Load more" continue from a list that is no longer
    // shown.
    EXPECT_EQ(screen->ownCursor(), std::optional<QString>("c2"));
    EXPECT_FALSE(screen->ownLoading());
}

// Deleting from the post's page: "Cancel" sends nothing; a failure keeps the page and the post; a
// success closes the page and reloads; a first page asked before the delete and answered after
// the reload does not bring the post back.
TEST_F(ProfileScreenTest, DeleteFromThePostPage)
{
    backend->on("GET", "/social/posts", FakeReply::json(profilePage(ownPostsArray({"a", "b"}))));
    ProfileScreen *screen = open();
    ASSERT_TRUE(waitUntil([&] { return screen->ownPosts().size() == 2 && !screen->ownLoading() && screen->profile(); }));
    // Lets the grid handle its pending events before a live card is looked up.
    QCoreApplication::processEvents();
    GridCard *tile = screen->grid()->liveCard("a");
    ASSERT_NE(tile, nullptr);
    QTest::mouseClick(tile, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteName() == "ProfilePostPage"; }));
    // Kept so that the test can tell later whether this very page is on top again after the
    // dialogs close.
    QWidget *postPage = navigator->topRoute();
    auto deleteButton = [&] {
        for (QToolButton *button : postPage->findChildren<QToolButton *>())
            if (button->toolTip() == "Delete post")
                return button;
        // The cast is needed because both returns of a lambda must have the same type, and a bare
        // nullptr has a type of its own.
        return static_cast<QToolButton *>(nullptr);
    };
    ASSERT_NE(deleteButton(), nullptr);

    deleteButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialogButton("Cancel") != nullptr; }));
    dialogButton("Cancel")->click();
    // Allows time for a wrongly sent request to arrive before the count of zero is checked.
    letRealTimePass(50ms);
    EXPECT_EQ(backend->count("DELETE", "/social/posts/a"), 0);

    backend->on("DELETE", "/social/posts/*", FakeReply::error(403, "forbidden", "You can only delete your own posts."));
    deleteButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialogButton("Delete") != nullptr; }));
    dialogButton("Delete")->click();
    ASSERT_TRUE(waitUntil([&] { return dialogButton("Got it") != nullptr; }));
    dialogButton("Got it")->click();
    // Closing the error message leads back to the post's page and not to the profile.
    ASSERT_TRUE(waitUntil([&] { return navigator->topRoute() == postPage; }));
    EXPECT_EQ(screen->ownPosts().size(), 2);

    // A first page on its way (held) when the delete succeeds.
    backend->on("GET", "/social/posts", FakeReply::json(profilePage(ownPostsArray({"a", "b"}))).held());
    // This load captures the list that still holds "a". It has to be waiting before the replies
    // are changed, so that it is older than the reload that follows the delete.
    auto stale = std::make_unique<Pending<void>>(screen->loadPosts());
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // Requests from here on get the list without "a", as a server would answer after the delete.
    backend->on("GET", "/social/posts", FakeReply::json(profilePage(ownPostsArray({"b"}))));
    backend->on("DELETE", "/social/posts/*", FakeReply::json(QJsonObject{}));
    deleteButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialogButton("Delete") != nullptr; }));
    dialogButton("Delete")->click();
    ASSERT_TRUE(waitUntil([&] { return navigator->topRoute() == screen && profileIds(screen->ownPosts()) == QStringList({"b"}); }));
    // One refused and one accepted request; the cancelled dialog added none.
    EXPECT_EQ(backend->count("DELETE", "/social/posts/a"), 2);
    backend->releaseAll();
    // The old load must still finish when its answer is thrown away, or whoever awaits it would
    // hang.
    ASSERT_TRUE(stale->waitDone());
    letRealTimePass(50ms);
    EXPECT_EQ(profileIds(screen->ownPosts()), QStringList({"b"}));
}

// Reshares load on every choice unless a load runs; Posts and Reels load nothing and show the same
// thumbnails; Reels opens the viewer over the own list with the owner; the empty Reshares has no
// "Create your first post".
TEST_F(ProfileScreenTest, SegmentsAndTheReshareRule)
{
    backend->on("GET", "/social/posts", FakeReply::json(profilePage(ownPostsArray({"a", "b"}))));
    backend->on("GET", "/social/posts/reshared", FakeReply::json(profilePage(QJsonArray{})));
    ProfileScreen *screen = open();
    ASSERT_TRUE(waitUntil([&] { return screen->ownPosts().size() == 2 && !screen->ownLoading() && screen->profile(); }));
    // Opening the screen loads own posts only; reshares wait until they are chosen.
    EXPECT_EQ(backend->count("GET", "/social/posts/reshared"), 0);
    screen->segments()->button("reshares")->click();
    ASSERT_TRUE(waitUntil([&] { return backend->count("GET", "/social/posts/reshared") == 1 && !screen->resharesLoading(); }));
    // Unlike the own posts, reshares are asked for without any parameters.
    EXPECT_TRUE(backend->requestsTo("GET", "/social/posts/reshared").value(0).query.isEmpty());
    EXPECT_EQ(screen->emptyTitle()->text(), "Your reshares");
    EXPECT_FALSE(screen->createFirstButton()->isVisibleTo(screen));
    // The segment is already selected, yet choosing it again loads again, because no load is
    // running.
    screen->selectSegment(ProfileScreen::Reshares);
    ASSERT_TRUE(waitUntil([&] { return backend->count("GET", "/social/posts/reshared") == 2 && !screen->resharesLoading(); }));
    // While one runs, choosing it again sends nothing more.
    backend->on("GET", "/social/posts/reshared", FakeReply::json(profilePage(QJsonArray{})).held());
    screen->selectSegment(ProfileScreen::Reshares);
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    screen->selectSegment(ProfileScreen::Reshares);
    letRealTimePass(50ms);
    // The click and the two calls before the held reply landed make three; the fourth choice came
    // during a load and was ignored.
    EXPECT_EQ(backend->count("GET", "/social/posts/reshared"), 3);
    backend->releaseAll();

    const int ownBefore = int(ownRequests().size());
    screen->segments()->button("reels")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(int(ownRequests().size()), ownBefore);
    // Reels shows the same two posts from the list already in memory.
    EXPECT_EQ(screen->grid()->items().size(), 2);
    GridCard *tile = screen->grid()->liveCard("b");
    ASSERT_NE(tile, nullptr);
    QTest::mouseClick(tile, Qt::LeftButton);
    FullScreenReelsView *viewer = nullptr;
    // The condition also stores the viewer, so the pointer is set as soon as the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (viewer = qobject_cast<FullScreenReelsView *>(navigator->topRoute())) != nullptr; }));
    EXPECT_EQ(viewer->options().ownerId, std::optional<QString>("me"));
    EXPECT_FALSE(viewer->options().showReshares);
    navigator->pop();
    // Exactly one more request for own posts follows the return from the viewer.
    ASSERT_TRUE(waitUntil([&] { return int(ownRequests().size()) == ownBefore + 1 && !screen->ownLoading(); })); // reloaded on return
}

// The composer closed without publishing changes nothing; a published post brings back Posts with
// a fresh first page.
TEST_F(ProfileScreenTest, ComposerResult)
{
    backend->on("GET", "/social/posts", FakeReply::json(profilePage(ownPostsArray({"a"}))));
    backend->on("GET", "/social/posts/reshared", FakeReply::json(profilePage(QJsonArray{})));
    ProfileScreen *screen = open();
    ASSERT_TRUE(waitUntil([&] { return !screen->ownLoading() && screen->profile(); }));
    // Starts from Reshares, so that a switch back to Posts can be seen in the second half.
    screen->selectSegment(ProfileScreen::Reshares);
    ASSERT_TRUE(waitUntil([&] { return !screen->resharesLoading(); }));
    const int before = int(ownRequests().size());
    EXPECT_EQ(screen->newPostButton()->toolTip(), "Create post");

    screen->newPostButton()->click();
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteName() == "CreatePostScreen"; }));
    // Popped without a result, as when the composer is simply closed.
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return navigator->topRoute() == screen; }));
    letRealTimePass(50ms);
    EXPECT_EQ(screen->segment(), ProfileScreen::Reshares);
    EXPECT_EQ(int(ownRequests().size()), before);

    screen->newPostButton()->click();
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteName() == "CreatePostScreen"; }));
    // The result true is what tells the screen that a post was published.
    navigator->popRoute(navigator->topRoute(), true);
    ASSERT_TRUE(waitUntil([&] { return int(ownRequests().size()) == before + 1 && !screen->ownLoading(); }));
    EXPECT_EQ(screen->segment(), ProfileScreen::Posts);
}

// Saves four pictures, one for each theme and width, with names such as "profile_1280_light".
TEST_F(ProfileScreenTest, Screenshots)
{
    QJsonArray posts;
    for (int i = 0; i < 7; ++i) {
        QJsonObject post = ownPostJson(QStringLiteral("p%1").arg(i));
        // Replaces the default count of 4, giving 0, 130, 260 and so on up to 780, so the tiles
        // differ.
        post.insert("viewCount", 130 * i);
        posts.append(post);
    }
    backend->on("GET", "/social/posts", FakeReply::json(profilePage(posts, "more")));
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        for (const int width : {1280, 800}) {
            navigator->resize(width, 800);
            ProfileScreen *screen = open();
            // Waits for the summary's counts as well, so the picture shows numbers and not
            // placeholders.
            ASSERT_TRUE(waitUntil([&] { return !screen->ownLoading() && !screen->profileLoading() && screen->summary() && screen->summary()->stats(); }));
            letRealTimePass(50ms);
            saveScreenshot(navigator.get(), QStringLiteral("profile_%1_%2").arg(width).arg(QLatin1String(theme)), navigator->size());
            pushed.reset();
            navigator->pop();
        }
    }
}

} // namespace
} // namespace nestova::test
