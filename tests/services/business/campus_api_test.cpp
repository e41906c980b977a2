/*
 * Checks the campus client's channels, updates, spill boxes and events mostly through tables of
 * endpoint cases. A row names the call, the HTTP method, path, query and body it must send, and
 * where it matters the reply, the value to be returned and replies that are malformed. One test
 * joins the four tables and hands them to walkEndpoints with a single client. The remaining tests
 * cover what a table row does not show: the session token, ids refused before sending, server
 * refusals and the attachment adapter.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "app/services/business/accommodation_exception.h"
#include "app/services/business/campus_api.h"
#include "app/utils/failures.h"
#include "tests/support/app_test.h"
#include "tests/support/endpoint_table.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;

namespace {

using CampusCase = EndpointCase<CampusApi>;
// Marks a row whose request has no body. Undefined is used because null is a real JSON value.
constexpr auto kNoValue = QJsonValue::Undefined;

// Ids that would retarget an authorised request if they went into the path as they are.
const QString kChannel = QStringLiteral("ch/1");
// The slash must be escaped so that the id stays one path segment; left as it is, the request
// would address something below a channel named "ch".
const QByteArray kChannelPath = "/social/channels/ch%2F1";
const QString kUpdate = QStringLiteral("u?2");
// An unescaped question mark would start the query and cut the path short. This constant is built
// from kChannelPath, and constants in one source file are initialised in order, so it has to stay
// below it.
const QByteArray kUpdatePath = kChannelPath + "/updates/u%3F2";

// Rows for channels and their members. The lambdas run after this function has returned, so they
// capture local values such as edits by copy; a reference would dangle. kChannel is a file-level
// constant and needs no capture.
QList<CampusCase> channelCases()
{
    // List replies are passed on whole, cursor included, so this object serves both as the reply
    // and as the expected result.
    const QJsonObject page{{"items", QJsonArray{QJsonObject{{"id", "ch1"}}}}, {"nextCursor", "n2"}};
    const QJsonObject channel{{"id", "ch1"}, {"name", "Robotics"}};
    const QJsonObject edits{{"name", "Robotics"}, {"category", "Technology"}, {"isPrivate", false}};
    // Optional query keys are left out when not given, and a false flag counts as not given:
    // following=false with mine=true sends just "mine". The member offset differs, since 0 is sent
    // as "0". In saveChannel the presence of an id decides between POST on the collection and
    // PATCH on the channel, with the same body. Following and unfollowing share one PUT and differ
    // in the boolean.
    return {
        {"channels, first page without flags", [](CampusApi &c) { return resultJson(c.channels()); }, "GET",
         "/social/channels", {}, kNoValue, page, page},
        {"channels with every key, in order",
         [](CampusApi &c) { return resultJson(c.channels("cur 1", true, true, "Campus life")); }, "GET",
         "/social/channels", {{"before", "cur 1"}, {"following", "true"}, {"mine", "true"}, {"category", "Campus life"}},
         kNoValue, page, page},
        {"channels, a flag left false sends nothing",
         [](CampusApi &c) { return resultJson(c.channels(std::nullopt, false, true)); }, "GET", "/social/channels",
         {{"mine", "true"}}, kNoValue, page, page},
        {"channelDetails", [](CampusApi &c) { return resultJson(c.channelDetails(kChannel)); }, "GET", kChannelPath,
         {}, kNoValue, QJsonObject{{"channel", channel}}, channel, lackingOrWrong("channel", QJsonArray{channel})},
        {"saveChannel, new", [edits](CampusApi &c) { return resultJson(c.saveChannel(edits)); }, "POST",
         "/social/channels", {}, edits},
        {"saveChannel, existing", [edits](CampusApi &c) { return resultJson(c.saveChannel(edits, kChannel)); },
         "PATCH", kChannelPath, {}, edits},
        {"deleteChannel", [](CampusApi &c) { return resultJson(c.deleteChannel(kChannel)); }, "DELETE", kChannelPath},
        {"follow", [](CampusApi &c) { return resultJson(c.follow(kChannel, true)); }, "PUT", kChannelPath + "/follow",
         {}, QJsonObject{{"following", true}}},
        {"unfollow", [](CampusApi &c) { return resultJson(c.follow(kChannel, false)); }, "PUT",
         kChannelPath + "/follow", {}, QJsonObject{{"following", false}}},
        {"readChannel", [](CampusApi &c) { return resultJson(c.readChannel(kChannel, "up9")); }, "PUT",
         kChannelPath + "/read", {}, QJsonObject{{"updateId", "up9"}}},
        {"channelMembers from the start", [](CampusApi &c) { return resultJson(c.channelMembers(kChannel, 0)); },
         "GET", kChannelPath + "/members", {{"offset", "0"}}, kNoValue, QJsonObject{{"hasMore", false}},
         QJsonObject{{"hasMore", false}}},
        {"channelMembers further on", [](CampusApi &c) { return resultJson(c.channelMembers(kChannel, 40)); }, "GET",
         kChannelPath + "/members", {{"offset", "40"}}, kNoValue, QJsonObject{}, QJsonObject{}},
        {"channelMember", [](CampusApi &c) { return resultJson(c.channelMember(kChannel, "us#3", "admin")); },
         "PATCH", kChannelPath + "/members/us%233", {}, QJsonObject{{"role", "admin"}}},
    };
}

// Rows for the updates posted in a channel and for their files. Both the channel id and the update
// id contain reserved characters, so a path with two ids has each of them escaped separately.
QList<CampusCase> updateCases()
{
    const QJsonObject update{{"id", "u2"}, {"body", "Hello"}};
    // A downloaded file comes back as the whole object, data and name together, with nothing
    // unwrapped.
    const QJsonObject file{{"data", "aGk="}, {"name", "notes.pdf"}};
    // A reply adds replyToId, and a plain post leaves the key out. An empty text is still sent as
    // "body" when a file is attached. Clearing a reaction is different from omitting it: nullopt
    // must travel as an explicit null under "emoji".
    return {
        {"updates, newest", [](CampusApi &c) { return resultJson(c.updates(kChannel)); }, "GET",
         kChannelPath + "/updates", {}, kNoValue, QJsonObject{{"items", QJsonArray{}}}, QJsonObject{{"items", QJsonArray{}}}},
        {"updates, older", [](CampusApi &c) { return resultJson(c.updates(kChannel, "n 2")); }, "GET",
         kChannelPath + "/updates", {{"before", "n 2"}}, kNoValue, QJsonObject{}, QJsonObject{}},
        {"updateDetails", [](CampusApi &c) { return resultJson(c.updateDetails(kChannel, kUpdate)); }, "GET",
         kUpdatePath, {}, kNoValue, QJsonObject{{"update", update}}, update, lackingOrWrong("update")},
        {"publish", [](CampusApi &c) { return resultJson(c.publish(kChannel, "Hi all")); }, "POST",
         kChannelPath + "/updates", {}, QJsonObject{{"body", "Hi all"}}},
        {"publish, a reply", [](CampusApi &c) { return resultJson(c.publish(kChannel, "Yes", "u1")); }, "POST",
         kChannelPath + "/updates", {}, QJsonObject{{"body", "Yes"}, {"replyToId", "u1"}}},
        {"publishFile", [](CampusApi &c) { return resultJson(c.publishFile(kChannel, "", "att1", "task1")); }, "POST",
         kChannelPath + "/updates", {}, QJsonObject{{"body", ""}, {"attachmentId", "att1"}, {"clientId", "task1"}}},
        {"publishFile, a reply", [](CampusApi &c) { return resultJson(c.publishFile(kChannel, "See", "a", "t", "u1")); },
         "POST", kChannelPath + "/updates", {},
         QJsonObject{{"body", "See"}, {"attachmentId", "a"}, {"clientId", "t"}, {"replyToId", "u1"}}},
        {"deleteUpdate", [](CampusApi &c) { return resultJson(c.deleteUpdate(kChannel, kUpdate)); }, "DELETE",
         kUpdatePath},
        {"react", [](CampusApi &c) { return resultJson(c.react(kChannel, kUpdate, "🎉")); }, "PUT",
         kUpdatePath + "/reaction", {}, QJsonObject{{"emoji", "🎉"}}},
        {"react, clearing", [](CampusApi &c) { return resultJson(c.react(kChannel, kUpdate, std::nullopt)); }, "PUT",
         kUpdatePath + "/reaction", {}, QJsonObject{{"emoji", QJsonValue::Null}}},
        {"downloadFile", [](CampusApi &c) { return resultJson(c.downloadFile(kChannel, "f/1")); }, "GET",
         kChannelPath + "/files/f%2F1", {}, kNoValue, file, file},
        {"discardFile", [](CampusApi &c) { return resultJson(c.discardFile(kChannel, "f1")); }, "DELETE",
         kChannelPath + "/files/f1"},
    };
}

// Rows for the spill box of a channel: reading it, creating prompts, sending spills and reviewing
// them.
QList<CampusCase> spillBoxCases()
{
    const QJsonObject inbox{{"items", QJsonArray{}}, {"pendingCount", 2}};
    // When no status is given, "pending" is sent, so the key is present in both reads. The mode
    // comes last, after the optional cursors. On creation the final flag decides whether a mode is
    // sent: true adds "question", false leaves the key out instead of naming another mode. A
    // review sends replyBody just when a reply text is passed.
    return {
        {"spillBox, question inbox", [](CampusApi &c) { return resultJson(c.spillBox(kChannel, "question")); }, "GET",
         kChannelPath + "/spillbox", {{"status", "pending"}, {"mode", "question"}}, kNoValue, inbox, inbox},
        {"spillBox with every key, mode last",
         [](CampusApi &c) { return resultJson(c.spillBox(kChannel, "spillbox", "published", "b1", "p1", "pb1")); },
         "GET", kChannelPath + "/spillbox",
         {{"status", "published"}, {"before", "b1"}, {"promptId", "p1"}, {"promptsBefore", "pb1"}, {"mode", "spillbox"}},
         kNoValue, inbox, inbox},
        {"createSpillBox, anonymous",
         [](CampusApi &c) { return resultJson(c.createSpillBox(kChannel, "Ask me", "t1", false)); }, "POST",
         kChannelPath + "/spillbox/prompts", {}, QJsonObject{{"question", "Ask me"}, {"clientId", "t1"}}},
        {"createSpillBox, question mode",
         [](CampusApi &c) { return resultJson(c.createSpillBox(kChannel, "Ask me", "t2", true)); }, "POST",
         kChannelPath + "/spillbox/prompts", {},
         QJsonObject{{"question", "Ask me"}, {"clientId", "t2"}, {"mode", "question"}}},
        {"setSpillBoxAccepting", [](CampusApi &c) { return resultJson(c.setSpillBoxAccepting(kChannel, "p/1", false)); },
         "PATCH", kChannelPath + "/spillbox/prompts/p%2F1", {}, QJsonObject{{"accepting", false}}},
        {"sendSpill", [](CampusApi &c) { return resultJson(c.sendSpill(kChannel, "p1", "Psst", "t3")); }, "POST",
         kChannelPath + "/spillbox/prompts/p1/spills", {}, QJsonObject{{"body", "Psst"}, {"clientId", "t3"}}},
        {"reviewSpill", [](CampusApi &c) { return resultJson(c.reviewSpill(kChannel, "s?1", "dismiss")); }, "POST",
         kChannelPath + "/spillbox/spills/s%3F1/review", {}, QJsonObject{{"action", "dismiss"}}},
        {"reviewSpill with a reply",
         [](CampusApi &c) { return resultJson(c.reviewSpill(kChannel, "s1", "publish", "Thanks")); }, "POST",
         kChannelPath + "/spillbox/spills/s1/review", {}, QJsonObject{{"action", "publish"}, {"replyBody", "Thanks"}}},
    };
}

// Rows for events, plus the lookup of the signed-in user, which goes to /auth/me and not to a
// social route.
QList<CampusCase> eventCases()
{
    const QJsonObject event{{"id", "e1"}, {"title", "Fair"}};
    const QJsonObject edits{{"title", "Fair"}, {"startsAt", "2026-12-20T10:00:00Z"}};
    // Event details are unwrapped from "event", and the last argument there supplies a plain
    // string as a value of the wrong type. currentUserId reads the id inside "user"; its three
    // malformed replies are no user, a user without an id, and a numeric id. As with channels,
    // passing an id to saveEvent turns the POST into a PATCH.
    return {
        {"events", [](CampusApi &c) { return resultJson(c.events()); }, "GET", "/social/events", {}, kNoValue,
         QJsonObject{{"items", QJsonArray{event}}}, QJsonObject{{"items", QJsonArray{event}}}},
        {"events, mine and older", [](CampusApi &c) { return resultJson(c.events("e9", true)); }, "GET",
         "/social/events", {{"before", "e9"}, {"mine", "true"}}, kNoValue, QJsonObject{}, QJsonObject{}},
        {"eventDetails", [](CampusApi &c) { return resultJson(c.eventDetails("e/1")); }, "GET", "/social/events/e%2F1",
         {}, kNoValue, QJsonObject{{"event", event}}, event, lackingOrWrong("event", "e1")},
        {"saveEvent, new", [edits](CampusApi &c) { return resultJson(c.saveEvent(edits)); }, "POST", "/social/events",
         {}, edits},
        {"saveEvent, existing", [edits](CampusApi &c) { return resultJson(c.saveEvent(edits, "e?1")); }, "PATCH",
         "/social/events/e%3F1", {}, edits},
        {"deleteEvent", [](CampusApi &c) { return resultJson(c.deleteEvent("e1")); }, "DELETE", "/social/events/e1"},
        {"attend", [](CampusApi &c) { return resultJson(c.attend("e1", true)); }, "PUT", "/social/events/e1/attend", {},
         QJsonObject{{"attending", true}}},
        {"currentUserId", [](CampusApi &c) { return resultJson(c.currentUserId()); }, "GET", "/auth/me", {}, kNoValue,
         QJsonObject{{"user", QJsonObject{{"id", "me1"}}}}, "me1",
         {QJsonObject{}, QJsonObject{{"user", QJsonObject{}}}, QJsonObject{{"user", QJsonObject{{"id", 7}}}}}},
    };
}

// Stores a session for each test, since these calls are authorised ones; the access token T1 is
// what the header test looks for.
class CampusApiTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession("T1", "R1");
    }
};

} // namespace

TEST_F(CampusApiTest, EveryOperationSendsItsRequestAndReadsItsReply)
{
    CampusApi campus;
    // The rows share one client, so an operation that left state behind in it could affect the
    // rows after it. A new operation needs a row in one of these lists to be covered here.
    walkEndpoints(*backend, campus, channelCases() + updateCases() + spillBoxCases() + eventCases());
}

TEST_F(CampusApiTest, RequestsCarryTheSessionsToken)
{
    backend->on("DELETE", "/social/events/e1", FakeReply::json(QJsonObject{}));
    CampusApi campus;
    runSync(campus.deleteEvent("e1"));
    ASSERT_EQ(backend->requests().size(), 1);
    // Other tests in this file do not look at the header, so this one call stands for the way the
    // client attaches the stored access token.
    EXPECT_EQ(backend->requests().first().header("Authorization"), "Bearer T1");
}

// Escaping cannot protect against these ids. An empty one leaves a path segment blank, and dots
// are not changed by percent-encoding, so "/social/channels/.." could be resolved to "/social" and
// a DELETE would hit another resource.
TEST_F(CampusApiTest, EmptyAndDotIdsAreRefusedBeforeAnythingIsSent)
{
    CampusApi campus;
    EXPECT_THROW(runSync(campus.channelDetails("")), ArgumentException);
    EXPECT_THROW(runSync(campus.deleteChannel("..")), ArgumentException);
    // The second id in a path is checked as well, even though the first one is valid.
    EXPECT_THROW(runSync(campus.updateDetails("ch1", ".")), ArgumentException);
    // An id that is passed but empty must be refused. It must not be mistaken for a missing id,
    // which would quietly create a new channel.
    EXPECT_THROW(runSync(campus.saveChannel(QJsonObject{}, QString())), ArgumentException);
    EXPECT_THROW(runSync(campus.saveEvent(QJsonObject{}, QStringLiteral(".."))), ArgumentException);
    EXPECT_THROW(runSync(campus.reviewSpill("ch1", "", "block")), ArgumentException);
    // Checked once after the six calls, so a single request from any of them fails the test.
    EXPECT_TRUE(backend->requests().isEmpty());
}

TEST_F(CampusApiTest, ServerRefusalsReachTheCallerUnchanged)
{
    // The refusal has the nested error shape, with message and code inside "error". The caller
    // must receive that message and the status 404 as they were sent.
    backend->on("PUT", "/social/channels/ch1/follow",
                FakeReply::json(QJsonObject{{"error", QJsonObject{{"message", "Channel not found"}, {"code", "NOT_FOUND"}}}}, 404));
    CampusApi campus;
    try {
        runSync(campus.follow("ch1", true));
        // Reached when follow() returns normally. Without this line a swallowed refusal would skip
        // the checks in the handler and go unnoticed there.
        ADD_FAILURE() << "the refusal was swallowed";
    } catch (const AccommodationException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Channel not found"));
        EXPECT_EQ(e.statusCode(), 404);
    }
    EXPECT_EQ(backend->requests().size(), 1); // no retry of its own
}

// Covers the adapter that lets code written against SocialApi download channel files, while
// requests still go through the client it shares with the campus API.
TEST_F(CampusApiTest, ChannelAttachmentsDownloadFromTheChannelFileRoute)
{
    // Accepts GET on any path, so a wrong route shows up as a readable difference in the path
    // comparison below and not as an unanswered request.
    backend->onPattern("GET", QRegularExpression(".*"), [](const RecordedRequest &) {
        return FakeReply::json(QJsonObject{{"data", "aGk="}});
    });
    // Kept in a variable because the last check compares the address of its REST client with the
    // one the adapter uses.
    auto social = std::make_shared<SocialApi>();
    CampusApi campus(social);
    ChannelAttachmentApi attachments(campus);
    // Views written for conversation files call the SocialApi operation.
    SocialApi &asSocial = attachments;
    // Called through the base reference on purpose: this works just as long as downloadFile is
    // virtual and overridden. The first argument is then taken as a channel id.
    EXPECT_EQ(runSync(asSocial.downloadFile(kChannel, "f 1")), (QJsonObject{{"data", "aGk="}}));
    ASSERT_EQ(backend->requests().size(), 1);
    // In a path the space becomes %20, and the slash in the channel id stays escaped on this route
    // too.
    EXPECT_EQ(backend->requests().first().rawPath, kChannelPath + "/files/f%201");
    // Its other operations go through the same REST client.
    EXPECT_EQ(&attachments.api(), &social->api());
}
