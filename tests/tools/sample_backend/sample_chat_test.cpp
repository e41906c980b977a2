/*
 * Runs a chat client against a sample backend started in the same process and checks what members,
 * admins and outsiders may read, post and vote on. The fixture starts the server first, points the
 * deployment settings at it, and then builds the client whose calls the tests run to completion
 * one at a time. Tests sign in as a seeded account, find records through ids derived from seed
 * names, and compare JSON replies or refusal status codes. Signing in again partway through a test
 * switches the account that later calls act as.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QStandardPaths>

#include <QJsonArray>

#include "app/config/deployment_settings.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/http_client.h"
#include "app/services/communication/social_api.h"
#include "app/utils/chat_markers.h"
#include "tests/support/app_test.h"
#include "tests/support/live_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/tools/sample_backend/sample_sign_in.h"
#include "tools/sample_backend/sample_backend.h"
#include "tools/sample_backend/sample_context.h"

namespace nestova::test {
namespace {

using sample::SampleAccount;
using sample::SampleBackend;
using sample::SampleBackendOptions;

// The optional must be tested before it is dereferenced, as the publishing test does with a
// message body it has just fetched.
std::optional<QString> chatPollIdOf(const QString &body)
{
    return chatPollId(body);
}

// The id the sample backend gives a seeded record.
QString seededId(const QString &name)
{
    // Tests use seed names such as "poll/house-dinner" in place of literal ids. This holds as long
    // as the backend seeds its records under the same text, so renaming a seed means changing the
    // name here too.
    return sample::stableId(name);
}

// The conversation page's requests against the sample backend, as one of its students.
class SampleChatTest : public AppTest {
protected:
    // The order matters: the server must exist before its apiRoot can go into the settings, and
    // the settings are overridden before the client is built and makes its first request. Live
    // services and recorded refreshes are cleared first so that nothing from an earlier test
    // carries over.
    void SetUp() override
    {
        AppTest::SetUp();
        LiveTest::resetLiveServices();
        AccommodationApi::refreshes().clear();
        SampleBackendOptions options;
        // The backend takes its time from the test clock, not the system clock. The lambda holds
        // its own copy of the clock handle and so does not depend on the fixture pointer.
        options.nowMs = [clock = clock] { return clock->nowMs(); };
        server = std::make_unique<SampleBackend>(options);
        DeploymentSettings settings = DeploymentSettings::defaults();
        settings.apiRoot = server->apiRoot();
        DeploymentSettings::override(settings);
        api = std::make_shared<SocialApi>(std::make_shared<AccommodationApi>());
    }
    // Undoes SetUp in reverse: the client goes before the server it talks to, and the base class
    // is torn down last.
    void TearDown() override
    {
        LiveTest::resetLiveServices();
        api.reset();
        server.reset();
        AppTest::TearDown();
    }
    // The assertion needs a function that returns void, and a failure leaves only this helper, not
    // the test that called it.
    void signInAs(const QString &username)
    {
        ASSERT_FALSE(signInToSample(http, *server, [&](const SampleAccount &a) { return a.username == username; }).isEmpty());
    }

    HttpClient http;
    std::unique_ptr<SampleBackend> server;
    std::shared_ptr<SocialApi> api;
};

TEST_F(SampleChatTest, TheAdminsOnlyGroupTellsMembersAndItsAdminTheirRoles)
{
    const QString groupId = seededId("group/study-announcements");
    signInAs("tendai");
    const QJsonObject group = runSync(api->api().request("GET", "/social/groups/" + groupId)).value("group").toObject();
    EXPECT_EQ(group.value("adminsOnlyMessages"), true);
    EXPECT_EQ(group.value("role"), "member");
    EXPECT_EQ(runSync(api->messages(groupId)).value("messages").toArray().size(), 3);
    for (const QJsonObject &conversation : runSync(api->conversations()))
        EXPECT_NE(conversation.value("id"), groupId) << "groups are not direct chats";

    // Members read it; only its admin posts.
    try {
        // Reaching the line after this call means the post was accepted, so the failure is
        // recorded there. The catch compares against an engaged optional, so an exception without
        // a status code fails as well.
        runSync(api->send(groupId, "Can I post here?", "client-member"));
        ADD_FAILURE() << "a member posted in an admins-only group";
    } catch (const AccommodationException &e) {
        EXPECT_EQ(e.statusCode(), std::optional<int>(403));
    }

    signInAs("rudo.c");
    EXPECT_EQ(runSync(api->api().request("GET", "/social/groups/" + groupId)).value("group").toObject().value("role"), "admin");
    runSync(api->send(groupId, "Revision starts at nine.", "client-admin"));
    // Three seeded messages plus the admin's one make four. A fifth would mean the member's
    // refused post had been stored after all.
    EXPECT_EQ(runSync(api->messages(groupId)).value("messages").toArray().size(), 4);

    signInAs("farai.homes");
    try {
        runSync(api->api().request("GET", "/social/groups/" + groupId));
        ADD_FAILURE() << "a stranger read the group";
    } catch (const AccommodationException &e) {
        // An outsider gets 404, as for a group that does not exist, whereas the member who may
        // read but not post got 403.
        EXPECT_EQ(e.statusCode(), std::optional<int>(404));
    }
}

TEST_F(SampleChatTest, ABlockedContactAndALongConversationPagedToItsStart)
{
    signInAs("tendai");
    // A blocked conversation can still be read; the reply carries the block as a flag and is not a
    // refusal.
    EXPECT_EQ(runSync(api->messages(seededId("conversation/tendai-kudzai"))).value("isBlocked"), true);

    const QString longId = seededId("conversation/tendai-tatenda-history");
    // Left empty for the first request, which therefore returns the newest page. Later rounds pass
    // the cursor of the page before.
    std::optional<QString> before;
    QSet<QString> seen;
    // Starts above any sequence number in the conversation so that the first page passes the
    // comparison below.
    double previousOldest = 1e12;
    int pages = 0;
    for (;;) {
        const QJsonObject page = runSync(api->messages(longId, before));
        const QJsonArray messages = page.value("messages").toArray();
        ASSERT_FALSE(messages.isEmpty());
        ++pages;
        // Messages within a page run from oldest to newest, so the last one is the newest. If one
        // page began at sequence 2951, the next would have to end at 2950 or lower.
        const double newest = messages.last().toObject().value("message_sequence").toDouble();
        EXPECT_LT(newest, previousOldest) << "pages walk backwards without overlap";
        previousOldest = messages.first().toObject().value("message_sequence").toDouble();
        for (const QJsonValue &message : messages)
            seen.insert(message.toObject().value("id").toString());
        if (!page.value("hasMore").toBool())
            break;
        before = page.value("nextCursor").toString();
        // Bounds the loop: a cursor that stopped advancing would otherwise repeat forever. The
        // check comes after the hasMore exit, so it fails only when page 500 still promises more.
        ASSERT_LT(pages, 500);
    }
    // The set counts an id once even if two pages returned it, so repeats cannot help reach the
    // total. Sequences start at 1, which shows that the walk got to the very first message.
    EXPECT_GE(seen.size(), 3000);
    EXPECT_EQ(previousOldest, 1);
    EXPECT_GT(pages, 1);
}

TEST_F(SampleChatTest, TheLongConversationEndsWithFilesALocationAndAListing)
{
    signInAs("tendai");
    const QString longId = seededId("conversation/tendai-tatenda-history");
    // No cursor is passed, so this is the newest page alone; the seeded files, location and
    // listing must all fall within it.
    const QJsonArray newest = runSync(api->messages(longId)).value("messages").toArray();
    QSet<QString> extensions;
    QString photoId;
    bool location = false, listing = false;
    for (const QJsonValue &value : newest) {
        const QJsonObject message = value.toObject();
        const QString name = message.value("fileName").toString();
        if (!name.isEmpty()) {
            // Takes the text after the last dot, so "notes.v2.pdf" would give "pdf".
            extensions.insert(name.section('.', -1));
            if (name.endsWith(".jpg"))
                photoId = message.value("attachmentId").toString();
            EXPECT_GT(message.value("fileSize").toInt(), 0) << name.toStdString();
        }
        location = location || message.value("body").toString().startsWith("Shared location\n");
        listing = listing || message.value("body").toString().startsWith("[[nestova:stay:");
    }
    for (const char *kind : {"jpg", "pdf", "txt", "wav"})
        EXPECT_TRUE(extensions.contains(kind)) << kind;
    // The video is required only where ffmpeg is on the path, since findExecutable returns an
    // empty string when it is not found.
    if (!QStandardPaths::findExecutable("ffmpeg").isEmpty())
        EXPECT_TRUE(extensions.contains("mp4"));
    EXPECT_TRUE(location);
    EXPECT_TRUE(listing);

    ASSERT_FALSE(photoId.isEmpty());
    // The file arrives as base64 text inside JSON. QImage gives a null image for bytes it cannot
    // decode, so this proves the attachment is a real picture and not just a record with a name
    // and size.
    const QJsonObject file = runSync(api->downloadFile(longId, photoId));
    EXPECT_FALSE(QImage::fromData(QByteArray::fromBase64(file.value("data").toString().toLatin1())).isNull());
}

// The option positions, labels, counts and marks of a poll record, one text per option.
QStringList pollOptions(const QJsonObject &poll)
{
    QStringList out;
    // Position 1, label Thursday, two votes and the signed-in account's own choice give "1
    // Thursday 2 *". The mark brings its own leading space, which is why %3 and %4 touch.
    for (const QJsonValue &value : poll["options"].toArray())
        out << QStringLiteral("%1 %2 %3%4")
                   .arg(value["position"].toInt())
                   .arg(value["label"].toString())
                   .arg(value["votes"].toInt())
                   .arg(value["selected"].toBool() ? QStringLiteral(" *") : QString());
    return out;
}

// Runs the task and returns the status it was refused with. Success gives nullopt, so comparing
// the result with a status fails when the call was unexpectedly accepted. The task is moved
// because it cannot be copied.
std::optional<int> refusalOf(QCoro::Task<QJsonObject> task)
{
    try {
        runSync(std::move(task));
    } catch (const AccommodationException &e) {
        return e.statusCode();
    }
    return std::nullopt;
}

TEST_F(SampleChatTest, PollsAnswerByPositionAndVotesTakePositionsAsNumbers)
{
    signInAs("tendai");
    const QString dinner = seededId("poll/house-dinner");
    QJsonObject poll = runSync(api->chatPoll(dinner))["poll"].toObject();
    EXPECT_EQ(poll["id"], dinner);
    EXPECT_EQ(poll["question"], "Which night for the house dinner?");
    EXPECT_EQ(poll["multipleAnswers"], true);
    EXPECT_EQ(poll["voters"], 3);
    // Four votes from three voters: with multiple answers allowed, one voter may count under
    // several options.
    EXPECT_EQ(pollOptions(poll), (QStringList{"1 Thursday 1", "2 Friday 2", "3 Saturday 1"}));

    // Positions are sent out of order on purpose. Thursday and Saturday each rise from 1 to 2,
    // Friday stays at 2, and the voter count rises by one, not by two.
    poll = runSync(api->chatPoll(dinner, QList<int>{3, 1}))["poll"].toObject();
    EXPECT_EQ(poll["voters"], 4);
    EXPECT_EQ(pollOptions(poll), (QStringList{"1 Thursday 2 *", "2 Friday 2", "3 Saturday 2 *"}));
    // An empty list is a vote for nothing and removes the earlier one, unlike leaving the argument
    // out, which only reads the poll.
    poll = runSync(api->chatPoll(dinner, QList<int>{}))["poll"].toObject();
    EXPECT_EQ(poll["voters"], 3) << "an empty vote withdraws it";

    struct Refused {
        const char *name;
        QJsonValue choices;
        int status;
    };
    // A body of the wrong shape gets 400: text in place of numbers, or no list. A well-formed list
    // this poll cannot take gets 422: it has three options, so 0 and 4 are out of range, and a
    // position may appear once.
    const QList<Refused> refused{
        {"positions as text", QJsonArray{"1"}, 400},
        {"a position that does not exist", QJsonArray{4}, 422},
        {"position zero", QJsonArray{0}, 422},
        {"the same position twice", QJsonArray{2, 2}, 422},
        {"no list", QJsonValue(2), 400},
    };
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.name);
        // Sent as a raw request because chatPoll takes a list of integers and could not express
        // text positions or a bare number.
        EXPECT_EQ(refusalOf(api->api().request("PUT", "/social/polls/" + dinner + "/vote",
                                               RequestOptions().withBody(QJsonObject{{"choices", r.choices}}))),
                  r.status);
    }
    // The study poll of a direct chat takes one choice.
    const QString study = seededId("poll/study-night");
    EXPECT_EQ(refusalOf(api->chatPoll(study, QList<int>{1, 2})), 422);
    // In the first entry "Library, 2nd floor" is the label and the final 1 is the count.
    EXPECT_EQ(pollOptions(runSync(api->chatPoll(study, QList<int>{2}))["poll"].toObject()),
              (QStringList{"1 Library, 2nd floor 1", "2 Common room 1 *"}));

    // Someone outside the conversation does not see its polls.
    signInAs("farai.homes");
    EXPECT_EQ(refusalOf(api->chatPoll(dinner)), 404);
}

TEST_F(SampleChatTest, VotersArePagedByUsernameForOnePosition)
{
    signInAs("tendai");
    const QString path = "/social/polls/" + seededId("poll/house-dinner") + "/voters";
    // Returns one page as its usernames and its next cursor, so a test can check both at once.
    const auto voters = [&](QueryParams query) {
        const QJsonObject page = runSync(api->api().request("GET", path, RequestOptions().withQuery(query)));
        QStringList names;
        for (const QJsonValue &user : page["users"].toArray())
            names << user["username"].toString();
        return std::make_pair(names, page["nextCursor"]);
    };
    // Position 2 is Friday, whose two votes appear in the poll test above. The cursor must be
    // present and null: a missing key would read as Undefined, which does not equal Null.
    EXPECT_EQ(voters({{"position", "2"}}), std::make_pair(QStringList{"campusmart", "rudo.c"}, QJsonValue(QJsonValue::Null)));
    // The cursor is the last username already seen, and the page continues after it in
    // alphabetical order.
    EXPECT_EQ(voters({{"position", "2"}, {"before", "campusmart"}}).first, QStringList{"rudo.c"});
    // Asking for voters of a position that does not exist gives an empty list, whereas voting for
    // one is refused.
    EXPECT_EQ(voters({{"position", "9"}}).first, QStringList{});
    EXPECT_EQ(refusalOf(api->api().request("GET", path, RequestOptions().withQuery({{"position", "first"}}))), 400);
}

TEST_F(SampleChatTest, AMemberPublishesAGroupPollOnceForItsClientId)
{
    signInAs("tendai");
    const QString house = seededId("group/fife-avenue-house");
    // Compared with the count after publishing. Both come from a single page, so the check relies
    // on the group's messages fitting in one.
    const int before = int(runSync(api->messages(house))["messages"].toArray().size());
    const QJsonObject poll{{"question", "Who takes the bins out?"}, {"options", QJsonArray{"Me", "You"}}, {"multipleAnswers", false}};
    runSync(api->publishGroupPoll(house, poll, "client-poll-0001"));
    runSync(api->publishGroupPoll(house, poll, "client-poll-0001"));
    const QJsonArray messages = runSync(api->messages(house))["messages"].toArray();
    ASSERT_EQ(messages.size(), before + 1) << "a retry with the same client id publishes nothing new";
    const QString body = messages.last()["body"].toString();
    ASSERT_TRUE(chatPollIdOf(body)) << body.toStdString();
    const QJsonObject shown = runSync(api->chatPoll(*chatPollIdOf(body)))["poll"].toObject();
    EXPECT_EQ(pollOptions(shown), (QStringList{"1 Me 0", "2 You 0"}));
    EXPECT_EQ(shown["multipleAnswers"], false);

    struct Refused {
        const char *name;
        QString group;
        QJsonObject poll;
        int status;
    };
    const QString announcements = seededId("group/study-announcements");
    // "Yes" and " yes" count as the same option because they differ only in case and outer space.
    // The last row reuses the valid poll from above, so its 403 can come only from who is posting
    // and where.
    const QList<Refused> refused{
        {"one option", house, QJsonObject{{"question", "Q?"}, {"options", QJsonArray{"Only"}}, {"multipleAnswers", true}}, 422},
        {"options alike", house, QJsonObject{{"question", "Q?"}, {"options", QJsonArray{"Yes", " yes"}}, {"multipleAnswers", true}}, 422},
        {"no question", house, QJsonObject{{"question", ""}, {"options", QJsonArray{"A", "B"}}, {"multipleAnswers", true}}, 400},
        {"a member where only admins post", announcements, poll, 403},
    };
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.name);
        try {
            // Uses a different client id from the poll already published, so that a refusal is not
            // mistaken for a retry of that one.
            runSync(api->publishGroupPoll(r.group, r.poll, "client-poll-0002"));
            ADD_FAILURE() << "published";
        } catch (const AccommodationException &e) {
            EXPECT_EQ(e.statusCode(), r.status);
        }
    }
}

} // namespace
} // namespace nestova::test
