/*
 * Exercises comments, replies, likes and notices through the comment client against a sample
 * backend started in the same process. The fixture signs in one account and finds a seeded post by
 * its caption, and the comment client is bound to that post. The tests then page through its
 * seeded comments, match notices to the comments they quote, and write, edit and delete comments.
 * Several checks depend on the signed-in account owning the post, since that decides whose
 * comments it may delete.
 */
#include <gtest/gtest.h>

#include <QJsonArray>

#include "app/config/deployment_settings.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/wendrix_comment_api.h"
#include "app/services/communication/social_api.h"
#include "tests/support/app_test.h"
#include "tests/support/live_test.h"
#include "tests/support/run_sync.h"
#include "tests/tools/sample_backend/sample_sign_in.h"
#include "tools/sample_backend/sample_backend.h"

using namespace nestova;
using namespace nestova::test;

namespace {

// Gives each test a running backend, a signed-in session and the id of the seeded post. The
// comment client is built last because it needs both the social client and that id.
class SampleCommentsTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        LiveTest::resetLiveServices();
        AccommodationApi::refreshes().clear();
        sample::SampleBackendOptions options;
        options.nowMs = [clock = clock] { return clock->nowMs(); };
        server = std::make_unique<sample::SampleBackend>(options);
        DeploymentSettings settings = DeploymentSettings::defaults();
        settings.apiRoot = server->apiRoot();
        DeploymentSettings::override(settings);
        social = std::make_shared<SocialApi>(std::make_shared<AccommodationApi>());
        session = signInToSample(http, *server, [](const sample::SampleAccount &a) { return a.username == "tendai"; });
        // A fatal failure in SetUp keeps the test body from running, so tests can rely on the
        // session and post id. TearDown still runs, and resetting pointers that were never filled
        // does no harm.
        ASSERT_FALSE(session.isEmpty());
        const QJsonObject page = runSync(social->posts());
        // The post is found by the start of its caption, so changing that seeded text would stop
        // every test in this fixture at the assertion below.
        for (const QJsonValue &post : page["posts"].toArray())
            if (post["caption"].toString().startsWith("Sunset from the library"))
                postId = post["id"].toString();
        ASSERT_FALSE(postId.isEmpty());
        comments = std::make_shared<WendrixCommentApi>(social, postId, "posts");
    }
    void TearDown() override
    {
        LiveTest::resetLiveServices();
        comments.reset();
        social.reset();
        server.reset();
        AppTest::TearDown();
    }
    // Turns a call's outcome into a number: 200 stands for any call that did not throw, and 0 for
    // a failure without a status code. It takes a function, not a task, so the call itself is also
    // made inside the try.
    int status(const std::function<QCoro::Task<>()> &call)
    {
        try {
            runSync(call());
            return 200;
        } catch (const AccommodationException &failure) {
            return failure.statusCode().value_or(0);
        }
    }

    HttpClient http;
    std::unique_ptr<sample::SampleBackend> server;
    std::shared_ptr<SocialApi> social;
    std::shared_ptr<WendrixCommentApi> comments;
    QJsonObject session;
    QString postId;
};

TEST_F(SampleCommentsTest, TheNewestPostHasHundredsOfCommentsInPagesAndAThreadLongerThanAPage)
{
    int total = 0;
    QString thread;
    // Pages hold 15 comments and a shorter one ends the walk. With 200 comments, the page at
    // offset 195 would return 5 and stop; with 210, an empty page at offset 210 would.
    for (int offset = 0;; offset += 15) {
        const QList<QJsonObject> page = runSync(comments->getPostComments(postId, "newest", "all", offset));
        total += int(page.size());
        for (const QJsonObject &record : page)
            if (record["replies_count"].toInt() > 15)
                thread = record["id"].toString();
        if (page.size() < 15)
            break;
    }
    EXPECT_GE(total, 200);
    ASSERT_FALSE(thread.isEmpty());
    EXPECT_EQ(runSync(comments->getCommentReplies(thread, 0, "all")).size(), 15);
    // The second page must hold between 1 and 14 replies, which puts the whole thread at 16 to 29.
    const QList<QJsonObject> rest = runSync(comments->getCommentReplies(thread, 15, "all"));
    EXPECT_GT(rest.size(), 0);
    EXPECT_LT(rest.size(), 15);
    const QList<QJsonObject> oldest = runSync(comments->getPostComments(postId, "oldest", "all"));
    const QList<QJsonObject> newest = runSync(comments->getPostComments(postId, "newest", "all"));
    // The times are compared as text, which relies on createdAt being written so that text order
    // is time order.
    EXPECT_LT(oldest.first()["createdAt"].toString(), newest.first()["createdAt"].toString());
    // Confirms that the signed-in account owns the post, which the deletion rules tested further
    // down rely on.
    EXPECT_EQ(oldest.first().value("contentOwnerId"), session.value("user").toObject().value("id"));
}

// A notice of a comment opens the comments of the item it names: the comment it quotes is there,
// by the one it names, and the item's owner is known.
TEST_F(SampleCommentsTest, EveryCommentNoticeNamesACommentThatIsThere)
{
    // Counts the notices actually checked; without it the test would pass when the loop skipped
    // everything.
    int checked = 0;
    for (const QJsonObject &notice : runSync(social->notifications())) {
        const QString type = notice["type"].toString();
        const QJsonObject data = notice["data"].toObject();
        // A like quotes no comment, so it is skipped along with notices from outside the social
        // features.
        if (!type.startsWith("social_") || type == "social_like")
            continue;
        SCOPED_TRACE(notice["title"].toString().toStdString());
        const QString path = "/social/" + data["resource"].toString() + "/" + data["targetId"].toString() + "/comments";
        const QList<QJsonObject> found = runSync(social->list(path, "items"));
        // The notice is matched to its comment by exact body text, and the first match is used.
        const auto quoted = std::find_if(found.cbegin(), found.cend(), [&](const QJsonObject &c) { return c["body"] == notice["body"]; });
        ASSERT_NE(quoted, found.cend());
        // The added space makes the whole name match, so a comment by "Ann" would not satisfy a
        // title starting with "Anna".
        EXPECT_TRUE(notice["title"].toString().startsWith((*quoted)["displayName"].toString() + " "));
        EXPECT_FALSE((*quoted)["contentOwnerId"].toString().isEmpty());
        ++checked;
    }
    EXPECT_GE(checked, 2); // a post's and a moment's
}

// An account with the verified mark is never asked to verify itself.
TEST_F(SampleCommentsTest, AVerifiedAccountIsNotAskedToVerify)
{
    // Checked first because the absence of a verification notice means something only for an
    // account that is already verified.
    ASSERT_EQ(runSync(social->api().currentUser()).value("isVerified"), true);
    for (const QJsonObject &notice : runSync(social->notifications()))
        EXPECT_FALSE(notice["title"].toString().startsWith("Verify")) << notice["title"].toString().toStdString();
}

TEST_F(SampleCommentsTest, WritingAnsweringEditingLikingAndDeletingFollowTheRules)
{
    // Empty text is accepted when an image comes with it, and these bytes need not decode as a
    // picture for has_image to be set. Blank text without an image is refused with 400 below.
    const QString id = runSync(comments->addComment("", QByteArray("not really a jpeg"), postId));
    const QList<QJsonObject> mine = runSync(comments->getPostComments(postId, "newest", "mine"));
    ASSERT_FALSE(mine.isEmpty());
    EXPECT_EQ(mine.first()["id"].toString(), id);
    EXPECT_TRUE(mine.first()["has_image"].toBool());
    try {
        runSync(comments->addComment("   ", std::nullopt, postId));
        ADD_FAILURE() << "a blank comment was taken";
    } catch (const AccommodationException &failure) {
        EXPECT_EQ(failure.statusCode().value_or(0), 400);
    }

    // The last argument names the reply being answered; nullopt answers the comment itself. The
    // new reply's id is then read back from the thread.
    runSync(comments->addCommentReply("First", id, std::nullopt, std::nullopt));
    const QString first = runSync(comments->getCommentReplies(id, 0, "all")).first()["id"].toString();
    // Answering a reply does not open a deeper level: both entries stay in the same thread, oldest
    // first, and reply_to records which one was answered.
    runSync(comments->addCommentReply("Second", id, std::nullopt, first));
    const QList<QJsonObject> replies = runSync(comments->getCommentReplies(id, 0, "all"));
    ASSERT_EQ(replies.size(), 2);
    EXPECT_EQ(replies[1]["reply_to"].toString(), first);
    EXPECT_EQ(status([&] { return comments->addCommentReply("Lost", id, std::nullopt, QStringLiteral("nope")); }), 404);

    runSync(comments->updateComment(first, "First, edited"));
    EXPECT_EQ(runSync(comments->getCommentReplies(id, 0, "all")).first()["comment"].toString(), "First, edited");
    // The oldest comment belongs to another account, so editing it gives 403. The post's owner can
    // still delete that same comment further down.
    const QString someoneElses = runSync(comments->getPostComments(postId, "oldest", "all")).first()["id"].toString();
    EXPECT_EQ(status([&] { return comments->updateComment(someoneElses, "Not mine"); }), 403);

    // The same call likes and unlikes, so the count goes from 0 to 1 and back to 0.
    runSync(comments->toggleCommentLike(first));
    EXPECT_EQ(runSync(comments->getCommentReplies(id, 0, "all")).first()["likes_count"].toInt(), 1);
    runSync(comments->toggleCommentLike(first));
    EXPECT_EQ(runSync(comments->getCommentReplies(id, 0, "all")).first()["likes_count"].toInt(), 0);

    // The post's owner may remove anyone's comment; a comment goes with its replies.
    runSync(comments->deleteComment(someoneElses));
    runSync(comments->deleteComment(id));
    // The reply was never deleted itself; the 404 shows that it went with its parent comment.
    EXPECT_EQ(status([&] { return comments->deleteComment(first); }), 404);

    // A client bound to another kind of item, with an id that matches no moment, so the refusal is
    // also checked on the moments path.
    auto moments = std::make_shared<WendrixCommentApi>(social, "424242", "moments");
    EXPECT_EQ(status([&] { return moments->deleteComment("x"); }), 404);
}

} // namespace
