/*
 * Exercises the prompts a channel admin puts to followers: how answers are counted and listed, how
 * they raise notices, and how they are reviewed until the prompt is closed. Requests go through
 * call(), or through refusal() when an error is expected, and both act as whoever signed in last.
 * The tests therefore switch users with signInAs() and must switch back before reading the admin's
 * inbox or notices. SetUp looks up the channel id on which the paths are built.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

#include "app/config/deployment_settings.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/http_client.h"
#include "tests/support/app_test.h"
#include "tests/support/live_test.h"
#include "tests/support/run_sync.h"
#include "tests/tools/sample_backend/sample_sign_in.h"
#include "tools/sample_backend/sample_backend.h"

namespace nestova::test {
namespace {

using sample::SampleAccount;
using sample::SampleBackend;
using sample::SampleBackendOptions;

// The SpillBox routes of the sample backend, through the client's own pipeline: Tendai runs
// Campus News, Rudo follows it.
class SampleSpillBoxTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        LiveTest::resetLiveServices();
        AccommodationApi::refreshes().clear();
        SampleBackendOptions options;
        options.nowMs = [clock = clock] { return clock->nowMs(); };
        server = std::make_unique<SampleBackend>(options);
        DeploymentSettings settings = DeploymentSettings::defaults();
        settings.apiRoot = server->apiRoot();
        DeploymentSettings::override(settings);
        // One client serves the whole test; later sign-ins change the user it acts for, not the
        // object.
        api = std::make_shared<AccommodationApi>();
        signInAs(QStringLiteral("tendai"));
        // The id is found by the channel's name among Tendai's own channels. The paths of the
        // tests are built from it, so an empty id ends the test in SetUp.
        const QJsonArray mine = call("GET", "/social/channels?mine=true").value("items").toArray();
        for (const QJsonValue &channel : mine)
            if (channel.toObject().value("name") == "Campus News")
                news = channel.toObject().value("id").toString();
        ASSERT_FALSE(news.isEmpty());
    }
    void TearDown() override
    {
        LiveTest::resetLiveServices();
        api.reset();
        server.reset();
        AppTest::TearDown();
    }
    // Stores a new session over the old one, so the calls that follow are made as `username`. A
    // failed assertion leaves this helper, not the test that called it.
    void signInAs(const QString &username)
    {
        ASSERT_FALSE(signInToSample(http, *server, [&](const SampleAccount &a) { return a.username == username; }).isEmpty());
    }
    // Sends a request as the current user and returns the reply's JSON. Without `body` none is
    // attached, and a refused request throws AccommodationException.
    QJsonObject call(const QString &method, const QString &path, std::optional<QJsonValue> body = std::nullopt)
    {
        RequestOptions options;
        if (body)
            options.withBody(*body);
        return runSync(api->request(method, path, options));
    }
    // Turns an expected error into a value, so a test can compare its status code. If the request
    // is accepted, a failure is recorded and an exception with an empty message is returned, which
    // lets the caller's comparison still run.
    AccommodationException refusal(const QString &method, const QString &path, std::optional<QJsonValue> body = std::nullopt)
    {
        try {
            call(method, path, body);
        } catch (const AccommodationException &e) {
            return e;
        }
        ADD_FAILURE() << method.toStdString() << " " << path.toStdString() << " was accepted";
        return AccommodationException(QString());
    }
    // Reads the admin's view for one mode and status. The prompt id is left out of the query when
    // empty; for id p1 in question mode the query reads status=pending&promptId=p1&mode=question.
    QJsonObject inbox(const QString &mode, const QString &status = "pending", const QString &promptId = {})
    {
        QString path = "/social/channels/" + news + "/spillbox?status=" + status;
        if (!promptId.isEmpty())
            path += "&promptId=" + promptId;
        return call("GET", path + "&mode=" + mode);
    }
    // Finds a prompt by its exact question. Without a match the object is empty, and its missing
    // values equal neither a number nor false, so the checks on it fail and don't pass by
    // accident.
    QJsonObject promptOf(const QJsonObject &reply, const QString &question)
    {
        for (const QJsonValue &prompt : reply.value("prompts").toArray())
            if (prompt.toObject().value("question") == question)
                return prompt.toObject();
        return {};
    }

    HttpClient http;
    std::unique_ptr<SampleBackend> server;
    std::shared_ptr<AccommodationApi> api;
    QString news;
};

TEST_F(SampleSpillBoxTest, SeededPromptsHoldAnswersOfBothModesAndEveryStatus)
{
    const QJsonObject spillbox = inbox("spillbox");
    // The total for the inbox equals the two pending answers of the one prompt checked next.
    EXPECT_EQ(spillbox.value("pendingCount"), 2);
    const QJsonObject cover = promptOf(spillbox, "What should Campus News cover next term?");
    EXPECT_EQ(cover.value("pendingCount"), 2);
    EXPECT_EQ(cover.value("publishedCount"), 1);
    EXPECT_EQ(cover.value("dismissedCount"), 1);
    EXPECT_EQ(promptOf(spillbox, "Should the newsletter come out weekly?").value("accepting"), false);
    // Each status must have at least one answer, or the checks in the inner loop would pass
    // without looking at anything.
    for (const char *status : {"pending", "published", "dismissed"}) {
        const QJsonArray items = inbox("spillbox", status, cover.value("id").toString()).value("items").toArray();
        ASSERT_FALSE(items.isEmpty()) << status;
        for (const QJsonValue &item : items) {
            EXPECT_EQ(item.toObject().value("status"), status);
            EXPECT_FALSE(item.toObject().contains("responder")); // anonymous
            // Only pending answers carry the admin's unread notice.
            EXPECT_EQ(item.toObject().contains("noticeId"), QString(status) == "pending");
        }
    }
    const QJsonObject question = inbox("question");
    const QJsonObject cafe = promptOf(question, QString::fromUtf8("Which campus café has the best coffee?"));
    // In question mode the answer does name its responder, the opposite of the anonymous answers
    // above.
    const QJsonArray named = inbox("question", "pending", cafe.value("id").toString()).value("items").toArray();
    ASSERT_EQ(named.size(), 1);
    EXPECT_EQ(named[0].toObject().value("mode"), "question");
    EXPECT_FALSE(named[0].toObject().value("responder").toObject().value("username").toString().isEmpty());
    // The seeded notice about new answers leads to this prompt of this channel.
    QJsonObject seeded;
    // Picks the notice by its title and keeps its data. An absent notice leaves `seeded` empty,
    // and both id checks then fail.
    for (const QJsonValue &notice : call("GET", "/social/notifications").value("notifications").toArray())
        if (notice.toObject().value("title") == "New SpillBox answers")
            seeded = notice.toObject().value("data").toObject();
    EXPECT_EQ(seeded.value("channelId"), news);
    EXPECT_EQ(seeded.value("promptId"), cafe.value("id"));

    // A member gets 403 for the inbox.
    signInAs(QStringLiteral("rudo.c"));
    EXPECT_EQ(refusal("GET", "/social/channels/" + news + "/spillbox?status=pending&mode=spillbox").statusCode(), 403);
    // The same user may still open the channel itself, so the 403 concerns the inbox and not the
    // channel.
    EXPECT_EQ(call("GET", "/social/channels/" + news).value("channel").toObject().value("isAdmin"), false);
}

// New answers to one prompt make one unread notice for the admin, not one identical row per
// answer; the answers it stands for name it, and a further answer brings it back to the top.
TEST_F(SampleSpillBoxTest, APromptsNewAnswersMakeOneUnreadNotice)
{
    // Collects the ids of the current user's unread notices for one prompt, so Tendai must be
    // signed in when it is called. Notices of other types, read ones and those for other prompts
    // are passed over.
    const auto unreadFor = [&](const QString &promptId) {
        QStringList ids;
        for (const QJsonValue &value : call("GET", "/social/notifications").value("notifications").toArray()) {
            const QJsonObject notice = value.toObject();
            if (notice.value("type") == "spillbox" && !notice.value("read").toBool()
                && notice.value("data").toObject().value("promptId") == promptId)
                ids << notice.value("id").toString();
        }
        return ids;
    };
    const QString cover = promptOf(inbox("spillbox"), "What should Campus News cover next term?").value("id").toString();
    QStringList notices = unreadFor(cover);
    // Two pending answers share a single notice, and the loop below checks that both carry its id.
    ASSERT_EQ(notices.size(), 1);
    QJsonArray pending = inbox("spillbox", "pending", cover).value("items").toArray();
    ASSERT_EQ(pending.size(), 2);
    for (const QJsonValue &answer : pending)
        EXPECT_EQ(answer.toObject().value("noticeId"), notices.first());

    // The answer has to come from a follower, and notices belong to the user who reads them, so
    // the test goes to Rudo and back to Tendai.
    signInAs(QStringLiteral("rudo.c"));
    call("POST", "/social/channels/" + news + "/spillbox/prompts/" + cover + "/spills",
         QJsonObject{{"body", "A column on cheap lunches."}, {"clientId", "client-0009"}});
    signInAs(QStringLiteral("tendai"));
    // The id is read again and not assumed to be the old one: the test accepts a renewed notice as
    // well as a new one, as long as just one is unread.
    notices = unreadFor(cover);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(call("GET", "/social/notifications").value("notifications").toArray().first().toObject().value("id"),
              notices.first());
    // The two earlier answers and the new one make 3, and the earlier ones must also name the
    // notice that is current now.
    pending = inbox("spillbox", "pending", cover).value("items").toArray();
    ASSERT_EQ(pending.size(), 3);
    for (const QJsonValue &answer : pending)
        EXPECT_EQ(answer.toObject().value("noticeId"), notices.first());
}

TEST_F(SampleSpillBoxTest, AQuestionIsAnsweredReviewedAndClosed)
{
    // The same body, client id included, is sent twice, as a client does when it doesn't know
    // whether its first try arrived.
    const QJsonObject body{{"question", "Where do you study best?"}, {"clientId", "client-0001"}, {"mode", "question"}};
    call("POST", "/social/channels/" + news + "/spillbox/prompts", body);
    call("POST", "/social/channels/" + news + "/spillbox/prompts", body); // a retry makes nothing new
    const QJsonObject asked = promptOf(inbox("question"), "Where do you study best?");
    ASSERT_FALSE(asked.isEmpty());
    const QString promptId = asked.value("id").toString();
    int found = 0;
    // Each comparison adds 0 or 1, so `found` is the number of channel updates that announce this
    // prompt.
    for (const QJsonValue &update : call("GET", "/social/channels/" + news + "/updates").value("items").toArray())
        found += update.toObject().value("spillboxPromptId") == promptId;
    EXPECT_EQ(found, 1);

    // Seeded members answer a moment later.
    ASSERT_TRUE(waitUntil([&] { return inbox("question", "pending", promptId).value("items").toArray().size() == 3; }));
    // Read again once all three answers are in. Both ids are taken before the first review,
    // because a reviewed answer leaves the pending list and the places shift.
    QJsonArray pending = inbox("question", "pending", promptId).value("items").toArray();
    const QString first = pending[0].toObject().value("id").toString();
    const QString second = pending[1].toObject().value("id").toString();
    call("POST", "/social/channels/" + news + "/spillbox/spills/" + first + "/review",
         QJsonObject{{"action", "publish"}, {"replyBody", "Come to the lab!"}});
    call("POST", "/social/channels/" + news + "/spillbox/spills/" + second + "/review", QJsonObject{{"action", "dismiss"}});
    // Reporting this answer is refused with 400, and the counts below show that it stays
    // dismissed.
    EXPECT_EQ(refusal("POST", "/social/channels/" + news + "/spillbox/spills/" + second + "/review",
                      QJsonObject{{"action", "report"}})
                  .statusCode(),
              400);
    // The three answers are now spread over the statuses: one left pending, one published and one
    // dismissed.
    const QJsonObject counts = promptOf(inbox("question"), "Where do you study best?");
    EXPECT_EQ(counts.value("pendingCount"), 1);
    EXPECT_EQ(counts.value("publishedCount"), 1);
    EXPECT_EQ(counts.value("dismissedCount"), 1);
    // The published answer is a channel update naming its question.
    const QJsonObject newest = call("GET", "/social/channels/" + news + "/updates").value("items").toArray().first().toObject();
    EXPECT_EQ(newest.value("spillboxReplyPromptId"), promptId);
    EXPECT_EQ(newest.value("spillboxReplyQuestion"), "Where do you study best?");
    EXPECT_EQ(newest.value("spillboxReplyMode"), "question");

    // Closing the prompt is the admin's act, so it comes before the switch to Rudo.
    call("PATCH", "/social/channels/" + news + "/spillbox/prompts/" + promptId, QJsonObject{{"accepting", false}});
    signInAs(QStringLiteral("rudo.c"));
    // Two different refusals for the same follower: 409 because the prompt no longer accepts
    // answers, and 403 because only an admin may ask. Each request has a client id not used
    // before, so neither can pass for a retry of an earlier one.
    EXPECT_EQ(refusal("POST", "/social/channels/" + news + "/spillbox/prompts/" + promptId + "/spills",
                      QJsonObject{{"body", "Late answer"}, {"clientId", "client-0002"}})
                  .statusCode(),
              409);
    EXPECT_EQ(refusal("POST", "/social/channels/" + news + "/spillbox/prompts",
                      QJsonObject{{"question", "Mine?"}, {"clientId", "client-0003"}})
                  .statusCode(),
              403);
}

} // namespace
} // namespace nestova::test
