/*
 * Checks channels with their updates, files, polls, reactions and members, and the events beside
 * them, through the client's API classes against a sample backend built for each test. One
 * SocialApi is made in SetUp and shared by the campus client and the raw requests, so both act for
 * whichever account signed in last. A test finds a channel's id by its name, acts on the channel
 * and then fetches it again to see the effect. Calls that may be refused go through a helper that
 * turns their outcome into an optional status. Updates come newest first, which is why a fresh one
 * is looked for at index 0.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "app/config/deployment_settings.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/campus_api.h"
#include "app/services/communication/social_api.h"
#include "tests/support/app_test.h"
#include "tests/support/live_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/tools/sample_backend/sample_sign_in.h"
#include "tools/sample_backend/sample_backend.h"
#include "tools/sample_backend/sample_context.h"

using namespace nestova;
using namespace nestova::test;
using namespace nestova::sample;

namespace {

// What a channel's timeline asks of the sample backend, through the client's own API clients.
class SampleChannelTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        LiveTest::resetLiveServices();
        AccommodationApi::refreshes().clear();
        SampleBackendOptions options;
        // Server and test read the same clock through this copied handle.
        options.nowMs = [clock = clock] { return clock->nowMs(); };
        server = std::make_unique<SampleBackend>(options);
        DeploymentSettings settings = DeploymentSettings::defaults();
        settings.apiRoot = server->apiRoot();
        DeploymentSettings::override(settings);
        // Built once, after the address is overridden and before anyone signs in. Signing in later
        // does not replace it, so a test can change accounts and keep using the same clients.
        social = std::make_shared<SocialApi>(std::make_shared<AccommodationApi>());
        // Sharing the SocialApi keeps campus calls and raw requests on one API client.
        campus = CampusApi(social);
    }
    void TearDown() override
    {
        LiveTest::resetLiveServices();
        social.reset();
        server.reset();
        AppTest::TearDown();
    }
    // Only changes the session; the API clients stay. The assertion ends this helper and not the
    // calling test when no account matches.
    void signInAs(const QString &username)
    {
        ASSERT_FALSE(signInToSample(http, *server, [&](const SampleAccount &a) { return a.username == username; }).isEmpty());
    }
    // Runs a task to its end and returns nullopt when it finishes, or else the status that the
    // exception carries. It takes tasks without a result, so calls that return data need a
    // wrapper.
    std::optional<int> statusOf(QCoro::Task<> task)
    {
        try {
            // The task is moved because a coroutine task has one owner and cannot be copied.
            runSync(std::move(task));
            return std::nullopt;
        } catch (const AccommodationException &failure) {
            return failure.statusCode();
        }
    }
    // Walks the channel directory page by page until the name turns up and returns that channel's
    // id. An empty string means that the last page was reached without a match, so a caller can
    // also use it to show that a channel is not listed.
    QString channelNamed(const QString &name)
    {
        QJsonObject page = runSync(campus.channels(std::nullopt, true));
        while (true) {
            for (const QJsonValue &channel : page["items"].toArray())
                if (channel["name"] == name)
                    return channel["id"].toString();
            // A cursor that is not a string marks the last page.
            if (!page["nextCursor"].isString())
                return {};
            page = runSync(campus.channels(page["nextCursor"].toString(), true));
        }
    }

    HttpClient http;
    std::unique_ptr<SampleBackend> server;
    std::shared_ptr<SocialApi> social;
    CampusApi campus;
};

TEST_F(SampleChannelTest, AFollowedChannelsUpdatesComeInCursorPagesWithoutGapsOrRepeats)
{
    signInAs("tendai");
    const QString sports = channelNamed("Sports Desk");
    ASSERT_FALSE(sports.isEmpty());
    const QJsonObject details = runSync(campus.channelDetails(sports));
    EXPECT_EQ(details["following"], true);
    EXPECT_EQ(details["isAdmin"], false);
    EXPECT_EQ(details["isPrivate"], false);

    QStringList ids;
    QSet<QString> kinds;
    // No cursor asks for the newest page; after that, each page supplies the cursor for the next.
    std::optional<QString> cursor;
    // Sorts after a timestamp of any present-day year, so the first comparison holds. Comparing
    // text works because timestamps written year first in one format sort by time: one beginning
    // with "2030" comes before "9999".
    QString previous = QStringLiteral("9999");
    int pages = 0;
    do {
        const QJsonObject page = runSync(campus.updates(sports, cursor));
        ++pages;
        for (const QJsonValue &value : page["items"].toArray()) {
            const QJsonObject update = value.toObject();
            ids << update["id"].toString();
            // Equal times are allowed, since two updates may share one timestamp.
            EXPECT_LE(update["createdAt"].toString(), previous) << "newest first across pages";
            previous = update["createdAt"].toString();
            // The optional keys and body prefixes below sort updates into kinds. One update may
            // count for several, and the set notes each kind once.
            if (update.contains("attachmentId"))
                kinds << "file";
            if (update.contains("replyTo"))
                kinds << "reply";
            if (update.contains("reactionCounts"))
                kinds << "reactions";
            if (update["body"].toString().startsWith("[[nestova:poll:"))
                kinds << "poll";
            if (update["body"].toString().contains("/channel/"))
                kinds << "channel link";
            if (update["body"].toString().startsWith("Shared location\n"))
                kinds << "location";
        }
        // The limit of 20 pages in the loop condition ends the walk even if the server kept
        // handing out cursors.
        cursor = page["nextCursor"].isString() ? std::optional<QString>(page["nextCursor"].toString()) : std::nullopt;
    } while (cursor && pages < 20);
    // More than two pages are required, so that the walk really crosses page borders.
    EXPECT_GT(pages, 2);
    // A repeated id would make the set smaller than the list. The exact total of 65 then rules out
    // gaps.
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
    EXPECT_EQ(ids.size(), 65);
    EXPECT_EQ(kinds, (QSet<QString>{"file", "reply", "reactions", "poll", "channel link", "location"}));

    // The file of the file update can be fetched; the read marker is taken.
    EXPECT_EQ(statusOf(campus.readChannel(sports, ids.first())), std::nullopt);
    const QJsonObject firstPage = runSync(campus.updates(sports));
    for (const QJsonValue &value : firstPage["items"].toArray())
        if (value["attachmentId"].isString()) {
            // The file arrives as base64 text in the data field, so it is decoded before its first
            // bytes are compared.
            const QJsonObject file = runSync(campus.downloadFile(sports, value["attachmentId"].toString()));
            EXPECT_TRUE(QByteArray::fromBase64(file["data"].toString().toLatin1()).startsWith("Fixtures"));
        }
}

// A walk has Sports Desk post its fresh update when it creates the file it named, so that the
// update comes after the walk has seen the timeline settle, however busy the machine.
TEST_F(SampleChannelTest, AWalksFreshUpdateComesOnceItsFileExists)
{
    // A new directory guarantees that the trigger file does not exist yet.
    QTemporaryDir dir;
    const QString trigger = dir.filePath("fresh-update");
    qputenv("NESTOVA_SAMPLE_FRESH_UPDATE_FILE", trigger.toUtf8());
    // Clears the variable on every way out, including a failed ASSERT, so that later tests in the
    // same process do not see it.
    const auto unset = qScopeGuard([] { qunsetenv("NESTOVA_SAMPLE_FRESH_UPDATE_FILE"); });
    signInAs("tendai");
    const QString sports = channelNamed("Sports Desk");
    // Fetches the timeline anew on each call, which the wait at the end depends on.
    const auto newest = [&] { return runSync(campus.updates(sports))["items"].toArray().first().toObject(); };
    const QString fresh = QStringLiteral("Just in: Saturday's match kicks off an hour early, at 09:00.");
    const QJsonObject before = newest();
    ASSERT_NE(before["body"], fresh);
    EXPECT_EQ(statusOf(campus.readChannel(sports, before["id"].toString())), std::nullopt);
    // Marking the channel as read must not bring the fresh update out; only the file does that.
    EXPECT_EQ(newest()["id"], before["id"]);

    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement. The file's existence is the signal, not its content.
    QFile(trigger).open(QIODevice::WriteOnly);
    // The update may appear some time after the file, so the timeline is polled instead of being
    // checked once.
    EXPECT_TRUE(waitUntil([&] { return newest()["body"] == fresh; }));
}

TEST_F(SampleChannelTest, OnlyAdminsPostAndDeletionsReachTheDeletionFeed)
{
    signInAs("tendai");
    const QString sports = channelNamed("Sports Desk");
    const QString news = channelNamed("Campus News");
    // The student follows Sports Desk but does not administer it, and administers Campus News, so
    // the same call is refused in one and accepted in the other.
    EXPECT_EQ(statusOf(campus.publish(sports, "Not my channel")), 403);
    EXPECT_EQ(statusOf(campus.publish(news, "Exams start Monday")), std::nullopt);
    const QJsonObject page = runSync(campus.updates(news));
    // The new post is the newest, so its id is taken from the first item.
    const QString posted = page["items"][0]["id"].toString();
    EXPECT_EQ(page["items"][0]["body"], "Exams start Monday");

    EXPECT_EQ(statusOf(campus.deleteUpdate(news, posted)), std::nullopt);
    const QJsonObject feed = runSync(social->api().request("GET", "/social/deletions"));
    bool logged = false;
    for (const QJsonValue &item : feed["items"].toArray()) {
        // An entry may hold its fields directly or inside a record object; both shapes are read
        // the same way.
        const QJsonObject record = item.toObject().contains("record") ? item["record"].toObject() : item.toObject();
        // Kind, update and channel must all match in a single entry, so another deletion in the
        // feed cannot satisfy the check.
        logged = logged || (record["kind"] == "channel_update" && record["targetId"] == posted && record["channelId"] == news);
    }
    EXPECT_TRUE(logged) << QJsonDocument(feed).toJson().toStdString();

    // Only the owner deletes a channel.
    EXPECT_EQ(statusOf(campus.deleteChannel(sports)), 403);
}

TEST_F(SampleChannelTest, APrivateChannelNamesItsGroupConversation)
{
    signInAs("tendai");
    // Not in the directory, but its people can read its record.
    EXPECT_TRUE(channelNamed("Hall Committee").isEmpty());
    // The directory does not give this id, so it is derived from the seed's key in the same way as
    // the conversation id expected below.
    const QString id = stableId("channel/hall-committee");
    const QJsonObject details = runSync(campus.channelDetails(id));
    EXPECT_EQ(details["isPrivate"], true);
    EXPECT_EQ(details["conversationId"], stableId("group/study-announcements"));
}

} // namespace

TEST_F(SampleChannelTest, AFileUpdateWithARepeatedClientIdIsPostedOnceAndADiscardedFileIsGone)
{
    signInAs("tendai");
    const QString news = channelNamed("Campus News");
    // Posting a file takes two steps: the upload returns an id, and an update then carries that
    // id.
    const QJsonObject upload = runSync(social->api().request(
        "POST", "/social/channels/" + news + "/files", RequestOptions().withJsonText(channelFileUploadBody("plan.pdf", "%PDF plan"))));
    const QString fileId = upload["id"].toString();
    ASSERT_FALSE(fileId.isEmpty());
    // Both attempts send the same client id, as a client would when it retries after losing the
    // answer.
    for (int attempt = 0; attempt < 2; ++attempt)
        runSync(campus.publishFile(news, "The plan", fileId, "c0ffee00-0000-4000-8000-000000000001", std::nullopt));
    const QJsonArray items = runSync(campus.updates(news))["items"].toArray();
    int carrying = 0;
    // Each comparison adds 1 when it is true, so the sum is the number of updates that carry the
    // file.
    for (const QJsonValue &item : items)
        carrying += item["attachmentId"] == fileId;
    EXPECT_EQ(carrying, 1);
    EXPECT_EQ(items[0]["fileName"], "plan.pdf");
    EXPECT_EQ(QByteArray::fromBase64(runSync(campus.downloadFile(news, fileId))["data"].toString().toLatin1()), "%PDF plan");

    // A file that was never posted can be discarded; an update cannot carry it then.
    const QString spare = runSync(social->api().request(
        "POST", "/social/channels/" + news + "/files", RequestOptions().withJsonText(channelFileUploadBody("spare.pdf", "x"))))["id"].toString();
    runSync(campus.discardFile(news, spare));
    // This client id differs from the first one, so the call counts as a new post and is not
    // answered as a repeat of the earlier one.
    EXPECT_EQ(statusOf(campus.publishFile(news, "", spare, "c0ffee00-0000-4000-8000-000000000002", std::nullopt)), 422);
    // Members upload nothing.
    signInAs("kudzai.fixit");
    // The wrapper drops the reply of the raw request to give statusOf a task without a result. The
    // arguments are passed by value so that the coroutine's own frame holds them while it is
    // suspended.
    EXPECT_EQ(statusOf([](std::shared_ptr<SocialApi> api, QString channel) -> QCoro::Task<> {
        co_await api->api().request("POST", "/social/channels/" + channel + "/files",
                                    RequestOptions().withJsonText(channelFileUploadBody("x.pdf", "x")));
    }(social, news)), 403);
}

TEST_F(SampleChannelTest, APollUpdateGetsItsMarkerFromTheServerAndTheChannelsPollsAreReadable)
{
    // This account administers Sports Desk and may therefore post the poll there.
    signInAs("rudo.c");
    const QString sports = channelNamed("Sports Desk");
    const QJsonObject poll{{"question", "Kick-off time?"}, {"options", QJsonArray{"09:00", "10:00"}}, {"multipleAnswers", false}};
    // The poll is sent as plain fields with one client id for both attempts; the server writes the
    // marker into the body.
    for (int attempt = 0; attempt < 2; ++attempt)
        runSync(social->api().request("POST", "/social/channels/" + sports + "/updates",
                                      RequestOptions().withBody(QJsonObject{{"poll", poll}, {"clientId", "poll-client-0001"}})));
    const QJsonArray items = runSync(campus.updates(sports))["items"].toArray();
    const QString body = items[0]["body"].toString();
    ASSERT_TRUE(body.startsWith("[[nestova:poll:")) << body.toStdString();
    // Had the second attempt posted again, the poll would stand at index 1 as well as at index 0.
    EXPECT_FALSE(items[1]["body"].toString().contains("Kick-off")) << "the repeated client id posted nothing";
    // The prefix "[[nestova:poll:" is 15 characters long, so the id starts at position 15; its
    // text takes the next 36.
    const QString pollId = body.mid(15, 36);

    // A follower reads and votes in it, and in the seeded Friday poll.
    signInAs("tendai");
    const QJsonObject read = runSync(social->api().request("GET", "/social/polls/" + pollId));
    EXPECT_EQ(read["poll"].toObject()["question"], "Kick-off time?");
    QString seeded;
    // Looks through the first page for a poll marker without the new poll's id, which leaves the
    // seeded poll.
    for (const QJsonValue &item : runSync(campus.updates(sports))["items"].toArray())
        if (item["body"].toString().startsWith("[[nestova:poll:") && !item["body"].toString().contains(pollId))
            seeded = item["body"].toString().mid(15, 36);
    ASSERT_FALSE(seeded.isEmpty());
    // The answer to a vote is the poll itself with its counts, so no second fetch is needed.
    const QJsonObject voted = runSync(social->api().request("PUT", "/social/polls/" + seeded + "/vote",
                                                            RequestOptions().withBody(QJsonObject{{"choices", QJsonArray{1}}})));
    EXPECT_EQ(voted["poll"].toObject()["options"].toArray()[0].toObject()["votes"], 1);
}

TEST_F(SampleChannelTest, ReactionsAreCountedPerEmojiWithTheViewersOwn)
{
    signInAs("tendai");
    const QString sports = channelNamed("Sports Desk");
    // The update is found by the start of its body on the first page, since its id is not known
    // beforehand.
    QString answer;
    for (const QJsonValue &item : runSync(campus.updates(sports))["items"].toArray())
        if (item["body"].toString().startsWith("Update: trials"))
            answer = item["id"].toString();
    ASSERT_FALSE(answer.isEmpty());
    const QString thumb = QStringLiteral("\U0001F44D");
    const QString party = QStringLiteral("\U0001F389");
    QJsonObject update = runSync(campus.updateDetails(sports, answer));
    // The seeded counts of 7 and 2 include no reaction by this viewer, which is why myReaction is
    // missing and not null.
    EXPECT_EQ(update["reactionCounts"], (QJsonArray{QJsonObject{{"emoji", thumb}, {"count", 7}}, QJsonObject{{"emoji", party}, {"count", 2}}}));
    EXPECT_FALSE(update.contains("myReaction"));
    // Adds the viewer's reaction: the second count goes from 2 to 3.
    runSync(campus.react(sports, answer, party));
    update = runSync(campus.updateDetails(sports, answer));
    EXPECT_EQ(update["reactionCounts"][1]["count"], 3);
    EXPECT_EQ(update["myReaction"], party);
    // A viewer has one reaction per update, so choosing another moves it: the second count falls
    // from 3 to 2 and the first rises from 7 to 8.
    runSync(campus.react(sports, answer, thumb));
    update = runSync(campus.updateDetails(sports, answer));
    EXPECT_EQ(update["reactionCounts"], (QJsonArray{QJsonObject{{"emoji", thumb}, {"count", 8}}, QJsonObject{{"emoji", party}, {"count", 2}}}));
    // No emoji takes the reaction back, and the first count returns from 8 to 7.
    runSync(campus.react(sports, answer, std::nullopt));
    update = runSync(campus.updateDetails(sports, answer));
    EXPECT_EQ(update["reactionCounts"][0]["count"], 7);
    EXPECT_FALSE(update.contains("myReaction"));
}

TEST_F(SampleChannelTest, ChannelsAreCreatedChangedAndTheirAdminsAreNamedByThoseWhoAdministerThem)
{
    signInAs("tendai");
    // The space after the last escape matters: it ends the hex number, which would otherwise take
    // in the letter a that follows.
    const QByteArray picture = QByteArrayLiteral("\xff\xd8\xff\xe0 a picture");
    // Without an id the call creates a channel; with one, as further down, it changes that
    // channel. It hands back no id, so the new channel is looked up by name.
    EXPECT_EQ(statusOf(campus.saveChannel(QJsonObject{{"name", "Chess club"}, {"description", ""}, {"category", "Sports"},
                                                      {"private", false}, {"pictureData", QString::fromLatin1(picture.toBase64())}})),
              std::nullopt);
    const QString chess = channelNamed("Chess club");
    ASSERT_FALSE(chess.isEmpty());
    QJsonObject details = runSync(campus.channelDetails(chess));
    EXPECT_EQ(details["category"], "Sports");
    EXPECT_EQ(details["isAdmin"], true);
    ASSERT_TRUE(details["pictureUrl"].isString());
    // The picture is fetched from its URL by the plain HTTP client, with ten seconds for the whole
    // exchange, and must come back byte for byte.
    const HttpReply served = runSync(http.exchange(QNetworkRequest(QUrl(details["pictureUrl"].toString())), "GET", std::nullopt,
                                                   std::chrono::seconds(10), HttpClient::TimeoutScope::WholeExchange,
                                                   [](int) { return true; }));
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, picture);
    // Keys left out stay; a null picture removes it.
    EXPECT_EQ(statusOf(campus.saveChannel(QJsonObject{{"name", "Chess society"}, {"pictureData", QJsonValue()}}, chess)), std::nullopt);
    details = runSync(campus.channelDetails(chess));
    EXPECT_EQ(details["name"], "Chess society");
    EXPECT_EQ(details["category"], "Sports");
    EXPECT_TRUE(details["pictureUrl"].isNull());
    // Neither call passes an id, so both try to create a channel: one with a one-letter name, the
    // other with a category that is not accepted.
    EXPECT_EQ(statusOf(campus.saveChannel(QJsonObject{{"name", "x"}})), 400);
    EXPECT_EQ(statusOf(campus.saveChannel(QJsonObject{{"name", "Chess"}, {"category", "Gardening"}})), 400);

    // Members by offset: the creator, then the followers.
    const QString news = channelNamed("Campus News");
    const QJsonObject members = runSync(campus.channelMembers(news, 0));
    // The owner and four followers make five, which agrees with the follower count of 4 checked
    // below.
    ASSERT_EQ(members["items"].toArray().size(), 5);
    EXPECT_EQ(members["items"][0]["role"], "owner");
    EXPECT_EQ(members["items"][1]["role"], "member");
    EXPECT_EQ(members["hasMore"], false);
    // The offset counts members from 0, so 5 lies just past the last one and gives an empty page,
    // not an error.
    EXPECT_TRUE(runSync(campus.channelMembers(news, 5))["items"].toArray().isEmpty());
    const QString rudo = members["items"][1]["id"].toString();
    EXPECT_EQ(statusOf(campus.channelMember(news, rudo, "admin")), std::nullopt);
    EXPECT_EQ(runSync(campus.channelMembers(news, 0))["items"][1]["role"], "admin");
    // Changing the owner's role is forbidden with 403, while handing out the owner role below is
    // an invalid value and gets 400.
    EXPECT_EQ(statusOf(campus.channelMember(news, members["items"][0]["id"].toString(), "member")), 403)
        << "the creator keeps the role";
    EXPECT_EQ(statusOf(campus.channelMember(news, rudo, "owner")), 400);
    // Making a follower an admin leaves the count at 4, because the person still follows.
    EXPECT_EQ(runSync(campus.channelDetails(news))["followerCount"], 4);

    // A follower who does not administer the channel changes nothing.
    signInAs("kudzai.fixit");
    EXPECT_EQ(statusOf(campus.channelMember(news, rudo, "member")), 403);
    EXPECT_EQ(statusOf(campus.saveChannel(QJsonObject{{"name", "Taken over"}}, news)), 403);
    // Unfollowing is open to a plain follower. It lowers the count from 4 to 3, and the channel's
    // details can still be read afterwards.
    EXPECT_EQ(statusOf(campus.follow(news, false)), std::nullopt);
    EXPECT_EQ(runSync(campus.channelDetails(news))["followerCount"], 3);
}

TEST_F(SampleChannelTest, EventsAreCreatedAndChangedOnlyByTheirOrganiser)
{
    signInAs("tendai");
    // Institution and city are sent as explicit nulls, and the event is created without them.
    const QJsonObject body{{"title", "Open day"}, {"description", "Tours"}, {"venue", "Main hall"}, {"institutionId", QJsonValue()},
                           {"city", QJsonValue()}, {"startsAt", "2030-03-07T07:30:00.000Z"}, {"endsAt", "2030-03-07T09:00:00.000Z"}};
    EXPECT_EQ(statusOf(campus.saveEvent(body)), std::nullopt);
    QString id;
    // Saving returns no id, so the new event is found by its title in the list.
    for (const QJsonValue &event : runSync(campus.events(std::nullopt, true))["items"].toArray())
        if (event["title"] == "Open day")
            id = event["id"].toString();
    ASSERT_FALSE(id.isEmpty());
    QJsonObject backwards = body;
    // The end is set equal to the start, 07:30 for both, and is refused: an event must end later
    // than it begins.
    backwards.insert("endsAt", "2030-03-07T07:30:00.000Z");
    EXPECT_EQ(statusOf(campus.saveEvent(backwards, id)), 400);
    // Only the venue is sent; the start time checked below shows that keys left out keep their
    // values.
    EXPECT_EQ(statusOf(campus.saveEvent(QJsonObject{{"venue", "Great hall"}}, id)), std::nullopt);
    const QJsonObject event = runSync(campus.eventDetails(id));
    EXPECT_EQ(event["venue"], "Great hall");
    EXPECT_EQ(event["startsAt"], "2030-03-07T07:30:00.000Z");
    signInAs("kudzai.fixit");
    // The same kind of change that the organiser made is forbidden to another account.
    EXPECT_EQ(statusOf(campus.saveEvent(QJsonObject{{"venue", "Elsewhere"}}, id)), 403);
}
