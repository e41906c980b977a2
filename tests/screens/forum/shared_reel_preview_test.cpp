/*
 * Drives the chat card of a shared reel against scripted replies: how it loads, fails and retries,
 * what a tap opens, and how it looks in two themes. A test registers its replies first and only
 * then makes a card, which starts out loading, and waits on the event loop until the card's state
 * changes. The cards sit on one page pushed on a navigator, so a tap has a route stack to open the
 * viewer in, and the tests read the outcome from that stack.
 */
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/screens/forum/full_screen_reels_view.h"
#include "app/screens/forum/shared_reel_preview.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "engine/frame_callbacks.h"
#include "engine/navigator.h"
#include "tests/screens/forum/reels_fixture.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

class SharedReelPreviewTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("T1"), QStringLiteral("R1"));
        // The shared instance outlives a single test, so it is reset here and again in TearDown to
        // keep one test's state out of the next.
        SocialLive::resetSharedForTesting();
        api = std::make_shared<SocialApi>();
        backend->on("PUT", QStringLiteral("/social/posts/*/view"), FakeReply::json(QJsonObject{}));
        navigator = std::make_unique<Navigator>();
        navigator->resize(600, 800);
        page = new QWidget;
        pushed = std::make_unique<Pending<QVariant>>(navigator->push(page));
        navigator->show();
    }
    void TearDown() override
    {
        // The navigator goes first, while the backend and the shared live state that its widgets
        // may use still stand.
        navigator.reset();
        SocialLive::resetSharedForTesting();
        BackendTest::TearDown();
    }
    // Register the reply for the post before calling this. The page is the card's parent and
    // deletes it unless the test does so earlier.
    SharedReelPreview *card(const QString &name)
    {
        auto *made = new SharedReelPreview(api, reelId(name), page);
        made->move(20, 20);
        // A child added to a page that is already visible stays hidden until it is shown.
        made->show();
        return made;
    }
    QString postPath(const QString &name) const { return QStringLiteral("/social/posts/") + reelId(name); }

    std::shared_ptr<SocialApi> api;
    std::unique_ptr<Navigator> navigator;
    QWidget *page = nullptr;
    std::unique_ptr<Pending<QVariant>> pushed;
};

TEST_F(SharedReelPreviewTest, ADeletedPostAFailureAndRetryShowTheirStates)
{
    // A successful reply with a null post means Missing; the 403 below means Failed, which offers
    // a retry.
    backend->on("GET", postPath("gone"), FakeReply::json(QJsonObject{{"post", QJsonValue::Null}}));
    SharedReelPreview *gone = card("gone");
    // The event loop has not run since the card was made, so no reply can have arrived yet.
    EXPECT_EQ(gone->state(), SharedReelPreview::State::Loading);
    ASSERT_TRUE(waitUntil([&] { return gone->state() != SharedReelPreview::State::Loading; }));
    EXPECT_EQ(gone->state(), SharedReelPreview::State::Missing);
    EXPECT_TRUE(gone->messageLabel()->isVisible());
    EXPECT_EQ(gone->messageLabel()->text(), QStringLiteral("This reel is no longer available."));

    backend->on("GET", postPath("b"), FakeReply::error(403, "forbidden", "Not now."));
    SharedReelPreview *failed = card("b");
    ASSERT_TRUE(waitUntil([&] { return failed->state() == SharedReelPreview::State::Failed; }));
    EXPECT_TRUE(failed->retryButton()->isVisible());
    EXPECT_EQ(failed->retryButton()->text(), QStringLiteral("Retry shared reel"));
    // Replaces the 403 for the same path, so the retry gets the post.
    backend->on("GET", postPath("b"), FakeReply::json(QJsonObject{{"post", reelMap("b", {{"caption", QJsonValue()}})}}));
    failed->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return failed->state() == SharedReelPreview::State::Loaded; }));
    EXPECT_EQ(failed->authorText(), QStringLiteral("@user_b"));
    EXPECT_EQ(failed->captionText(), QString()); // a post without a caption shows none
    // One read that failed and one from the retry.
    EXPECT_EQ(backend->count("GET", postPath("b")), 2);
    // Shown again (the chat scrolled back), it does not read the post again.
    failed->hide();
    failed->show();
    // Lets a read started by showing the card go out; without this the count could pass too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(backend->count("GET", postPath("b")), 2);
    EXPECT_EQ(failed->size(), QSize(SharedReelPreview::kWidth, SharedReelPreview::kHeight));
}

TEST_F(SharedReelPreviewTest, ATapOpensTheViewerOnTheSharedPostFollowedByTheFeedWithoutIt)
{
    backend->on("GET", postPath("s"), FakeReply::json(QJsonObject{{"post", reelMap("s")}}));
    // The shared post sits in the middle of the feed, so x, s, y must become s, x, y: moved to the
    // front and not repeated. The cursor f2 must survive that.
    backend->on("GET", QStringLiteral("/social/posts"),
                FakeReply::json(QJsonObject{{"posts", reelArray({"x", "s", "y"})}, {"nextCursor", "f2"}}));
    SharedReelPreview *shared = card("s");
    ASSERT_TRUE(waitUntil([&] { return shared->state() == SharedReelPreview::State::Loaded; }));
    QTest::mouseClick(shared, Qt::LeftButton, {}, QPoint(40, 40));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<FullScreenReelsView *>(navigator->topRoute()) != nullptr; }));
    auto *viewer = qobject_cast<FullScreenReelsView *>(navigator->topRoute());
    EXPECT_EQ(reelNames(viewer->originals()), (QStringList{"s", "x", "y"}));
    EXPECT_EQ(viewer->index(), 0);
    EXPECT_EQ(viewer->cursor(), QStringLiteral("f2"));
    EXPECT_EQ(backend->requestsTo("GET", QStringLiteral("/social/posts")).first().queryValue("limit"), QStringLiteral("3"));
}

TEST_F(SharedReelPreviewTest, AFailedFeedOpensNothing)
{
    backend->on("GET", postPath("s"), FakeReply::json(QJsonObject{{"post", reelMap("s")}}));
    backend->on("GET", QStringLiteral("/social/posts"), FakeReply::error(403, "forbidden", "No feed for you."));
    SharedReelPreview *shared = card("s");
    ASSERT_TRUE(waitUntil([&] { return shared->state() == SharedReelPreview::State::Loaded; }));
    // Calls open() directly instead of clicking, since runSync can wait for it to finish; after a
    // click there would be no change to wait for.
    runSync(shared->open());
    // The one route is the page pushed in SetUp.
    EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(SharedReelPreviewTest, Screenshots)
{
    backend->on("GET", postPath("s"),
                FakeReply::json(QJsonObject{{"post", reelMap("s", {{"caption", "Sunrise run around the campus lake with the athletics club, "
                                                                                 "five kilometres before breakfast and everyone made it"}})}}));
    for (const char *theme : {"light", "dark"}) {
        // The theme is set before the card is made, so the card is built under it.
        useCatalogueTheme(QString::fromLatin1(theme));
        SharedReelPreview *shared = card("s");
        ASSERT_TRUE(waitUntil([&] { return shared->state() == SharedReelPreview::State::Loaded; }));
        runSync(nextFrame());
        saveScreenshot(page, QStringLiteral("shared_reel_%1").arg(QLatin1String(theme)), QSize(320, 320));
        // Both cards are placed at the same spot, so the light one must go before the dark one is
        // drawn.
        delete shared;
    }
}

} // namespace
} // namespace nestova::test
