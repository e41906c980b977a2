/*
 * Drives the operations of SocialApi from tables: a row holds a call, the request it must send,
 * the reply to give and the result to expect. The five case functions group the rows by area and
 * allCases joins them. One test walks the rows with their own replies, another runs the same calls
 * against the routes of installSocialRoutes, so a new row is covered by both. The remaining tests
 * check that unusable ids are refused before anything is sent, and that a subclass can replace
 * downloadFile.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "app/services/communication/social_api.h"
#include "app/utils/failures.h"
#include "tests/support/app_test.h"
#include "tests/support/endpoint_table.h"
#include "tests/support/fake_social_routes.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;

namespace {

using Case = EndpointCase<SocialApi>;

// Ids that would retarget a request if they were not encoded as one segment.
const QString kConv = QStringLiteral("c/1");
// The slash of "c/1" has to arrive as %2F; sent raw, it would add a path segment and address
// another route.
const QByteArray kConvPath = "/social/conversations/c%2F1";
// An unencoded hash would start the URL's fragment and cut the rest of the path off the request.
const QString kMsg = QStringLiteral("m#2");
// Holds just the encoded segment, so rows can put it between "/messages/" and a suffix such as
// "/reaction".
const QByteArray kMsgSegment = "m%232";

// Gives the form in which image bytes are expected in JSON bodies: standard alphabet, padded. For
// example, "img" becomes "aW1n" and the bytes 00 FF become "AP8=". Base64 is plain ASCII, so the
// Latin-1 conversion loses nothing.
QString base64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QJsonArray array(const QList<QJsonObject> &objects)
{
    QJsonArray result;
    for (const QJsonObject &object : objects)
        result.append(object);
    return result;
}

// Rows for conversations, messages, files, polls and notifications. A row reads: name, call,
// method, encoded path, query parameters, request body, reply, expected result, and replies that
// must be rejected. Trailing columns can be left out, as in the deleteMessage row, and
// QJsonValue::Undefined fills the body column of GET rows.
QList<Case> conversationCases()
{
    // Replies that wrap one object, such as {"conversation": ...}, are expected back unwrapped, so
    // this object appears both inside the reply and alone as the result.
    const QJsonObject conv = sampleConversation("c/1");
    const QJsonObject msg = sampleMessage("m9");
    // A message page comes back whole, with hasMore and nextCursor, because the caller needs the
    // cursor to ask for older messages. That is why the page is both reply and expected result.
    const QJsonObject page{{"messages", QJsonArray{msg}}, {"hasMore", true}, {"nextCursor", "cur-2"}};
    // Optional values are left out of the request when not given: "before" without a cursor,
    // attachmentId without an attachment. Empty or null values that carry meaning are sent:
    // sendFile keeps an empty body, an empty file has "data" set to "", and removing a reaction
    // sends a null emoji. In chatPoll, no choices means a GET of the poll, while an empty list is
    // a PUT that withdraws the vote. File bytes are base64 with padding: 01 02 FF gives "AQL/",
    // and "a" gives "YQ==". The unread count 4.9 is cut to 4.
    return {
        {"conversations", [](SocialApi &s) { return resultJson(s.conversations()); }, "GET", "/social/conversations",
         {}, QJsonValue::Undefined, QJsonObject{{"conversations", QJsonArray{conv}}}, QJsonArray{conv},
         lackingOrWrong("conversations", QJsonArray{1})},
        {"start", [](SocialApi &s) { return resultJson(s.start("u 7")); }, "POST", "/social/conversations", {},
         QJsonObject{{"recipientId", "u 7"}}, QJsonObject{{"conversation", conv}}, conv, lackingOrWrong("conversation")},
        {"getConversation", [](SocialApi &s) { return resultJson(s.getConversation(kConv)); }, "GET", kConvPath, {},
         QJsonValue::Undefined, QJsonObject{{"conversation", conv}}, conv, lackingOrWrong("conversation", QJsonArray{})},
        {"messages, newest page", [](SocialApi &s) { return resultJson(s.messages(kConv)); }, "GET",
         kConvPath + "/messages", {}, QJsonValue::Undefined, page, page},
        {"messages, older page", [](SocialApi &s) { return resultJson(s.messages(kConv, "cur 1")); }, "GET",
         kConvPath + "/messages", {{"before", "cur 1"}}, QJsonValue::Undefined, page, page},
        {"send", [](SocialApi &s) { return resultJson(s.send(kConv, "Hi", "task-1")); }, "POST",
         kConvPath + "/messages", {}, QJsonObject{{"body", "Hi"}, {"clientId", "task-1"}},
         QJsonObject{{"message", msg}}, msg, lackingOrWrong("message")},
        {"sendFile", [](SocialApi &s) { return resultJson(s.sendFile(kConv, "", "task-2", "att-1")); }, "POST",
         kConvPath + "/messages", {}, QJsonObject{{"body", ""}, {"clientId", "task-2"}, {"attachmentId", "att-1"}},
         QJsonObject{{"message", msg}}, msg, lackingOrWrong("message")},
        {"sendReply without attachment",
         [](SocialApi &s) { return resultJson(s.sendReply(kConv, "Yes", "task-3", "m1")); }, "POST",
         kConvPath + "/messages", {}, QJsonObject{{"body", "Yes"}, {"clientId", "task-3"}, {"replyToId", "m1"}},
         QJsonObject{{"message", msg}}, msg, lackingOrWrong("message")},
        {"sendReply with attachment",
         [](SocialApi &s) { return resultJson(s.sendReply(kConv, "Yes", "task-4", "m1", "att-2")); }, "POST",
         kConvPath + "/messages", {},
         QJsonObject{{"body", "Yes"}, {"clientId", "task-4"}, {"replyToId", "m1"}, {"attachmentId", "att-2"}},
         QJsonObject{{"message", msg}}, msg},
        {"uploadFile", [](SocialApi &s) { return resultJson(s.uploadFile(kConv, "notes.pdf", "\x01\x02\xff")); },
         "POST", kConvPath + "/files", {}, QJsonObject{{"name", "notes.pdf"}, {"data", "AQL/"}},
         QJsonObject{{"attachment", QJsonObject{{"id", "att-1"}}}}, QJsonObject{{"id", "att-1"}},
         lackingOrWrong("attachment")},
        {"uploadFile of an empty file", [](SocialApi &s) { return resultJson(s.uploadFile(kConv, "e.txt", {})); },
         "POST", kConvPath + "/files", {}, QJsonObject{{"name", "e.txt"}, {"data", ""}},
         QJsonObject{{"attachment", QJsonObject{{"id", "att-2"}}}}, QJsonObject{{"id", "att-2"}}},
        {"uploadFile pads its base64", [](SocialApi &s) { return resultJson(s.uploadFile(kConv, "a", "a")); },
         "POST", kConvPath + "/files", {}, QJsonObject{{"name", "a"}, {"data", "YQ=="}},
         QJsonObject{{"attachment", QJsonObject{}}}, QJsonObject{}},
        {"downloadFile", [](SocialApi &s) { return resultJson(s.downloadFile(kConv, "f/1")); }, "GET",
         kConvPath + "/files/f%2F1", {}, QJsonValue::Undefined, QJsonObject{{"data", "aGk="}},
         QJsonObject{{"data", "aGk="}}},
        {"editMessage", [](SocialApi &s) { return resultJson(s.editMessage(kConv, kMsg, "Edited")); }, "PATCH",
         kConvPath + "/messages/" + kMsgSegment, {}, QJsonObject{{"body", "Edited"}}},
        {"deleteMessage", [](SocialApi &s) { return resultJson(s.deleteMessage(kConv, kMsg)); }, "DELETE",
         kConvPath + "/messages/" + kMsgSegment},
        {"react", [](SocialApi &s) { return resultJson(s.react(kConv, kMsg, "👍")); }, "PUT",
         kConvPath + "/messages/" + kMsgSegment + "/reaction", {}, QJsonObject{{"emoji", "👍"}}},
        {"react, removing", [](SocialApi &s) { return resultJson(s.react(kConv, kMsg, std::nullopt)); }, "PUT",
         kConvPath + "/messages/" + kMsgSegment + "/reaction", {}, QJsonObject{{"emoji", QJsonValue::Null}}},
        {"read", [](SocialApi &s) { return resultJson(s.read(kConv, "m5")); }, "PUT", kConvPath + "/read", {},
         QJsonObject{{"messageId", "m5"}}},
        {"sharedContent", [](SocialApi &s) { return resultJson(s.sharedContent(kConv)); }, "GET",
         kConvPath + "/shared", {}, QJsonValue::Undefined, QJsonObject{{"items", QJsonArray{}}},
         QJsonObject{{"items", QJsonArray{}}}},
        {"sharedContent, older", [](SocialApi &s) { return resultJson(s.sharedContent(kConv, "c9")); }, "GET",
         kConvPath + "/shared", {{"before", "c9"}}, QJsonValue::Undefined, QJsonObject{}, QJsonObject{}},
        {"sharedLinks, older", [](SocialApi &s) { return resultJson(s.sharedLinks(kConv, "c8")); }, "GET",
         kConvPath + "/links", {{"before", "c8"}}, QJsonValue::Undefined, QJsonObject{{"links", 1}},
         QJsonObject{{"links", 1}}},
        {"contactProfile", [](SocialApi &s) { return resultJson(s.contactProfile(kConv)); }, "GET",
         kConvPath + "/profile", {}, QJsonValue::Undefined, QJsonObject{{"profile", sampleUser("u2")}},
         sampleUser("u2"), lackingOrWrong("profile")},
        {"chatPoll", [](SocialApi &s) { return resultJson(s.chatPoll("p/1")); }, "GET", "/social/polls/p%2F1", {},
         QJsonValue::Undefined, samplePoll("p1"), samplePoll("p1")},
        // Positions go as numbers, in the order given.
        {"chatPoll, voting", [](SocialApi &s) { return resultJson(s.chatPoll("p1", QList<int>{3, 1})); },
         "PUT", "/social/polls/p1/vote", {}, QJsonObject{{"choices", QJsonArray{3, 1}}}, samplePoll("p1"),
         samplePoll("p1")},
        {"chatPoll, withdrawing the vote", [](SocialApi &s) { return resultJson(s.chatPoll("p1", QList<int>{})); },
         "PUT", "/social/polls/p1/vote", {}, QJsonObject{{"choices", QJsonArray{}}}, samplePoll("p1"),
         samplePoll("p1")},
        {"publishGroupPoll",
         [](SocialApi &s) { return resultJson(s.publishGroupPoll("g1", QJsonObject{{"question", "Q?"}}, "task-5")); },
         "POST", "/social/groups/g1/polls", {}, QJsonObject{{"clientId", "task-5"}, {"poll", QJsonObject{{"question", "Q?"}}}}},
        {"notifications", [](SocialApi &s) { return resultJson(s.notifications()); }, "GET", "/social/notifications",
         {}, QJsonValue::Undefined, QJsonObject{{"notifications", QJsonArray{sampleNotification("n1")}}},
         QJsonArray{sampleNotification("n1")}, lackingOrWrong("notifications", QJsonArray{"n1"})},
        {"unreadNotifications", [](SocialApi &s) { return resultJson(s.unreadNotifications()); }, "GET",
         "/social/notifications/unread", {}, QJsonValue::Undefined, QJsonObject{{"count", 3.0}}, 3,
         lackingOrWrong("count", "3")},
        {"unreadNotifications truncates", [](SocialApi &s) { return resultJson(s.unreadNotifications()); }, "GET",
         "/social/notifications/unread", {}, QJsonValue::Undefined, QJsonObject{{"count", 4.9}}, 4},
        {"readApplicationNotifications", [](SocialApi &s) { return resultJson(s.readApplicationNotifications("s?1")); },
         "PUT", "/social/notifications/applications/s%3F1/read"},
    };
}

// Rows for finding users, their profiles and connections, following and provider ratings. Ids in
// the path are encoded ("u/1" is sent as "u%2F1"), while text in a JSON body such as "Tidy &
// quiet" stays as written.
QList<Case> peopleCases()
{
    // Unlike search, which returns only the array under "users", userConnections hands back the
    // whole object, so nextCursor survives for the next call.
    const QJsonObject page{{"users", QJsonArray{sampleUser("u3")}}, {"nextCursor", "x"}};
    // Following and unfollowing are one PUT on the same path that states the wanted value, true or
    // false. For ratings, rateProvider uses PUT and removeProviderRating uses DELETE, both on
    // "/rating", while the list is read from "/ratings". The older-page rows send the cursor as
    // "before"; the connection rows always send "kind" next to it.
    return {
        {"search", [](SocialApi &s) { return resultJson(s.search("ama k")); }, "GET", "/social/users", {{"q", "ama k"}},
         QJsonValue::Undefined, QJsonObject{{"users", QJsonArray{sampleUser("u1")}}}, QJsonArray{sampleUser("u1")},
         lackingOrWrong("users")},
        {"publicProfile", [](SocialApi &s) { return resultJson(s.publicProfile("u/1")); }, "GET",
         "/social/users/u%2F1/profile", {}, QJsonValue::Undefined, QJsonObject{{"profile", sampleUser("u1")}},
         sampleUser("u1"), lackingOrWrong("profile")},
        {"userStats", [](SocialApi &s) { return resultJson(s.userStats("u1")); }, "GET", "/social/users/u1/stats", {},
         QJsonValue::Undefined, QJsonObject{{"postCount", 2}, {"isFollowing", true}},
         QJsonObject{{"postCount", 2}, {"isFollowing", true}}},
        {"userConnections", [](SocialApi &s) { return resultJson(s.userConnections("u1", "followers")); }, "GET",
         "/social/users/u1/connections", {{"kind", "followers"}}, QJsonValue::Undefined, page, page},
        {"userConnections, older", [](SocialApi &s) { return resultJson(s.userConnections("u1", "following", "x")); },
         "GET", "/social/users/u1/connections", {{"kind", "following"}, {"before", "x"}}, QJsonValue::Undefined, page,
         page},
        {"followUser", [](SocialApi &s) { return resultJson(s.followUser("u1", true)); }, "PUT",
         "/social/users/u1/follow", {}, QJsonObject{{"following", true}}},
        {"unfollow", [](SocialApi &s) { return resultJson(s.followUser("u1", false)); }, "PUT",
         "/social/users/u1/follow", {}, QJsonObject{{"following", false}}},
        {"providerRatings", [](SocialApi &s) { return resultJson(s.providerRatings("u1")); }, "GET",
         "/social/users/u1/ratings", {}, QJsonValue::Undefined, QJsonObject{{"ratings", QJsonArray{}}},
         QJsonObject{{"ratings", QJsonArray{}}}},
        {"providerRatings, older", [](SocialApi &s) { return resultJson(s.providerRatings("u1", "r9")); }, "GET",
         "/social/users/u1/ratings", {{"before", "r9"}}, QJsonValue::Undefined, QJsonObject{}, QJsonObject{}},
        {"rateProvider", [](SocialApi &s) { return resultJson(s.rateProvider("u1", 4, "Tidy & quiet")); }, "PUT",
         "/social/users/u1/rating", {}, QJsonObject{{"stars", 4}, {"review", "Tidy & quiet"}}},
        {"removeProviderRating", [](SocialApi &s) { return resultJson(s.removeProviderRating("u1")); }, "DELETE",
         "/social/users/u1/rating"},
    };
}

// Rows for posts, music and spotlights. These calls have the most optional arguments, so several
// operations appear more than once to pin down which fields are sent and which are left out.
QList<Case> postCases()
{
    // Feed calls return the reply unchanged, cursor included, so one object serves as reply and as
    // expected result.
    const QJsonObject feed{{"posts", QJsonArray{samplePost("p1")}}, {"nextCursor", "c2"}};
    // Describes the track attached to the second slide below; its numbers must reach the request
    // body as numbers.
    const QJsonObject music{{"trackId", "t1"}, {"startSeconds", 12}, {"durationSeconds", 30}, {"volume", 0.8}};
    // Mixes both kinds of slide: one names an existing post, the other brings its own image data
    // and music. The array must reach the request unchanged. The lambdas capture it by value
    // because they run after this function has returned, when a reference would dangle.
    const QJsonArray slides{QJsonObject{{"postId", "p1"}}, QJsonObject{{"data", "AAA="}, {"music", music}}};
    // Page sizes differ by call: posts asks for 3, explorePosts for 18, and userPosts and reshares
    // send no limit. An empty search text is still sent as "q", but an empty genre is dropped. For
    // a single post, a null or absent "post" is a valid answer meaning none, so the rejected
    // replies are listed by hand here: a string and an array. publishPhotoPost uses the short body
    // with "data" only for one image with both permissions on and no music. One image without
    // reshares, or two images, needs "images" and both flags.
    return {
        {"posts", [](SocialApi &s) { return resultJson(s.posts()); }, "GET", "/social/posts", {{"limit", "3"}},
         QJsonValue::Undefined, feed, feed},
        {"posts, mine and older", [](SocialApi &s) { return resultJson(s.posts("c2", true)); }, "GET", "/social/posts",
         {{"mine", "true"}, {"before", "c2"}, {"limit", "3"}}, QJsonValue::Undefined, feed, feed},
        {"explorePosts, empty search", [](SocialApi &s) { return resultJson(s.explorePosts(std::nullopt, "")); },
         "GET", "/social/posts", {{"q", ""}, {"limit", "18"}}, QJsonValue::Undefined, feed, feed},
        {"explorePosts, seeded", [](SocialApi &s) { return resultJson(s.explorePosts("c3", "sun set", "s42")); },
         "GET", "/social/posts", {{"q", "sun set"}, {"before", "c3"}, {"seed", "s42"}, {"limit", "18"}},
         QJsonValue::Undefined, feed, feed},
        {"userPosts", [](SocialApi &s) { return resultJson(s.userPosts("u1", "c4")); }, "GET", "/social/posts",
         {{"owner", "u1"}, {"before", "c4"}}, QJsonValue::Undefined, feed, feed},
        {"reshares", [](SocialApi &s) { return resultJson(s.reshares()); }, "GET", "/social/posts/reshared", {},
         QJsonValue::Undefined, feed, feed},
        {"reshares of an owner", [](SocialApi &s) { return resultJson(s.reshares("c5", "u1")); }, "GET",
         "/social/posts/reshared", {{"owner", "u1"}, {"before", "c5"}}, QJsonValue::Undefined, feed, feed},
        {"post", [](SocialApi &s) { return resultJson(s.post("p/1")); }, "GET", "/social/posts/p%2F1", {},
         QJsonValue::Undefined, QJsonObject{{"post", samplePost("p1")}}, samplePost("p1"),
         {QJsonObject{{"post", "p1"}}, QJsonObject{{"post", QJsonArray{}}}}},
        {"post, none", [](SocialApi &s) { return resultJson(s.post("p1")); }, "GET", "/social/posts/p1", {},
         QJsonValue::Undefined, QJsonObject{{"post", QJsonValue::Null}}, QJsonValue::Null},
        {"post, absent", [](SocialApi &s) { return resultJson(s.post("p1")); }, "GET", "/social/posts/p1", {},
         QJsonValue::Undefined, QJsonObject{}, QJsonValue::Null},
        {"viewPost", [](SocialApi &s) { return resultJson(s.viewPost("p1")); }, "PUT", "/social/posts/p1/view"},
        {"likePost", [](SocialApi &s) { return resultJson(s.likePost("p1", true)); }, "PUT", "/social/posts/p1/like", {},
         QJsonObject{{"liked", true}}},
        {"resharePost", [](SocialApi &s) { return resultJson(s.resharePost("p1", false)); }, "PUT",
         "/social/posts/p1/reshare", {}, QJsonObject{{"reshared", false}}},
        {"deletePost", [](SocialApi &s) { return resultJson(s.deletePost("p1")); }, "DELETE", "/social/posts/p1"},
        {"publishPost", [](SocialApi &s) { return resultJson(s.publishPost("Hi", "img")); }, "POST", "/social/posts",
         {}, QJsonObject{{"caption", "Hi"}, {"data", base64("img")}}},
        {"publishPhotoPost, short form",
         [](SocialApi &s) { return resultJson(s.publishPhotoPost("Hi", {"img"}, true, true)); }, "POST",
         "/social/posts", {}, QJsonObject{{"caption", "Hi"}, {"data", base64("img")}}},
        {"publishPhotoPost, one image without reshares",
         [](SocialApi &s) { return resultJson(s.publishPhotoPost("Hi", {"img"}, false, true)); }, "POST",
         "/social/posts", {},
         QJsonObject{{"caption", "Hi"}, {"images", QJsonArray{base64("img")}}, {"allowShare", true}, {"allowReshare", false}}},
        {"publishPhotoPost, a caption that JSON must escape",
         [](SocialApi &s) { return resultJson(s.publishPhotoPost("Say \"hi\"\n\\ café ✓", {"a", QByteArray("\0\xff", 2)}, true, true)); },
         "POST", "/social/posts", {},
         QJsonObject{{"caption", "Say \"hi\"\n\\ café ✓"},
                     {"images", QJsonArray{base64("a"), base64(QByteArray("\0\xff", 2))}},
                     {"allowShare", true},
                     {"allowReshare", true}}},
        {"publishPhotoPost, with music",
         [](SocialApi &s) {
             // A track adds a "music" object to the long body; the other photo rows pass none and
             // expect no such key.
             const QJsonObject track{{"trackId", "t1"}};
             // The flags go in as reshare first, then share, so true, false must give allowReshare
             // true and allowShare false. Swapping them would still compile.
             return resultJson(s.publishPhotoPost("Hi", {"a", "b"}, true, false, track));
         },
         "POST", "/social/posts", {},
         QJsonObject{{"caption", "Hi"},
                     {"images", QJsonArray{base64("a"), base64("b")}},
                     {"allowShare", false},
                     {"allowReshare", true},
                     {"music", QJsonObject{{"trackId", "t1"}}}}},
        {"musicTracks, all genres", [](SocialApi &s) { return resultJson(s.musicTracks("", 40, "")); }, "GET",
         "/social/music", {{"q", ""}, {"offset", "40"}}, QJsonValue::Undefined, QJsonObject{{"tracks", QJsonArray{}}},
         QJsonObject{{"tracks", QJsonArray{}}}},
        {"musicTracks of a genre", [](SocialApi &s) { return resultJson(s.musicTracks("hip hop", 0, "love")); }, "GET",
         "/social/music", {{"q", "love"}, {"offset", "0"}, {"genre", "hip hop"}}, QJsonValue::Undefined, QJsonObject{},
         QJsonObject{}},
        {"spotlights", [](SocialApi &s) { return resultJson(s.spotlights("u1")); }, "GET", "/social/users/u1/spotlights",
         {}, QJsonValue::Undefined, QJsonObject{{"spotlights", QJsonArray{sampleSpotlight("s1")}}},
         QJsonArray{sampleSpotlight("s1")}, lackingOrWrong("spotlights")},
        {"spotlight", [](SocialApi &s) { return resultJson(s.spotlight("s1")); }, "GET", "/social/spotlights/s1", {},
         QJsonValue::Undefined, QJsonObject{{"spotlight", sampleSpotlight("s1")}}, sampleSpotlight("s1"),
         lackingOrWrong("spotlight")},
        {"saveSpotlight, new",
         [slides](SocialApi &s) { return resultJson(s.saveSpotlight("Summer", slides, "task-6")); }, "POST",
         "/social/spotlights", {},
         QJsonObject{{"name", "Summer"}, {"posts", slides}, {"coverPostId", QJsonValue::Null}, {"clientId", "task-6"}}},
        {"saveSpotlight, existing",
         [slides](SocialApi &s) {
             // The last argument decides between creating and changing. With the id "s/1" the call
             // is a PATCH on that spotlight, with cover "p1" and no clientId. The row above gives
             // no id, so it is a POST that carries clientId and a null coverPostId.
             return resultJson(s.saveSpotlight("Summer", slides, std::nullopt, "p1", "s/1"));
         },
         "PATCH", "/social/spotlights/s%2F1", {}, QJsonObject{{"name", "Summer"}, {"posts", slides}, {"coverPostId", "p1"}}},
        {"deleteSpotlight", [](SocialApi &s) { return resultJson(s.deleteSpotlight("s1")); }, "DELETE",
         "/social/spotlights/s1"},
    };
}

// Rows for accommodation applications and a provider's listings. They send to "/accommodation"
// paths although the calls are made on the same client.
QList<Case> stayCases()
{
    // Its id "st1" is what the providerStays rows expect back, since that result is compared as a
    // list of ids plus hasMore.
    const QJsonObject listing = sampleListing("st1");
    QJsonObject undescribed = listing;
    // Removing the key changes only this copy; listing keeps its description and stays valid.
    undescribed.remove("description");
    // Both apply and reapply send the same fixed message to the same path, and reapply adds
    // "reapply": true. In providerStays, one listing without a description fails the whole call
    // even when a valid one precedes it. The flag hasMore counts only as a JSON boolean: the
    // string "true" gives false and is not an error. A pending count of null, in contrast, is
    // rejected.
    return {
        {"applications", [](SocialApi &s) { return resultJson(s.applications()); }, "GET",
         "/accommodation/applications", {}, QJsonValue::Undefined,
         QJsonObject{{"applications", QJsonArray{sampleApplication("a1")}}}, QJsonArray{sampleApplication("a1")},
         lackingOrWrong("applications")},
        {"pendingApplicationsCount", [](SocialApi &s) { return resultJson(s.pendingApplicationsCount()); }, "GET",
         "/accommodation/applications/pending-count", {}, QJsonValue::Undefined, QJsonObject{{"count", 2}}, 2,
         lackingOrWrong("count", QJsonValue::Null)},
        {"apply", [](SocialApi &s) { return resultJson(s.apply("st/1")); }, "POST", "/accommodation/st%2F1/applications",
         {}, QJsonObject{{"message", "I would like to apply for this place."}}},
        {"reapply", [](SocialApi &s) { return resultJson(s.reapply("st1")); }, "POST", "/accommodation/st1/applications",
         {}, QJsonObject{{"message", "I would like to apply for this place."}, {"reapply", true}}},
        {"decide", [](SocialApi &s) { return resultJson(s.decide("a1", "accepted")); }, "PATCH",
         "/accommodation/applications/a1", {}, QJsonObject{{"status", "accepted"}}},
        {"deleteApplication", [](SocialApi &s) { return resultJson(s.deleteApplication("a1")); }, "DELETE",
         "/accommodation/applications/a1"},
        {"providerStays", [](SocialApi &s) { return resultJson(s.providerStays("u 1", 2)); }, "GET", "/accommodation",
         {{"providerId", "u 1"}, {"page", "2"}, {"limit", "20"}}, QJsonValue::Undefined,
         QJsonObject{{"listings", QJsonArray{listing}}, {"hasMore", true}},
         QJsonObject{{"ids", QJsonArray{"st1"}}, {"hasMore", true}},
         {QJsonObject{}, QJsonObject{{"listings", QJsonArray{listing, undescribed}}}}},
        {"providerStays, more only when true", [](SocialApi &s) { return resultJson(s.providerStays("u1", 1)); },
         "GET", "/accommodation", {{"providerId", "u1"}, {"page", "1"}, {"limit", "20"}}, QJsonValue::Undefined,
         QJsonObject{{"listings", QJsonArray{}}, {"hasMore", "true"}}, QJsonObject{{"ids", QJsonArray{}}, {"hasMore", false}}},
    };
}

// Rows for reports and blocked users. The id of reported content travels in the JSON body and
// stays "c/7", while the id of a blocked user is part of the path, so "a/b" becomes "a%2Fb".
QList<Case> safetyCases()
{
    const QJsonObject user{{"id", "u1"}, {"username", "ama"}};
    // Empty details are still sent as "". Blocking and unblocking share one PUT and differ only in
    // the boolean.
    return {
        {"reportContent", [](SocialApi &s) { return resultJson(s.reportContent("comment", "c/7", "Spam", "")); },
         "POST", "/safety/reports", {},
         QJsonObject{{"type", "comment"}, {"id", "c/7"}, {"reason", "Spam"}, {"details", ""}}},
        {"setUserBlocked, block", [](SocialApi &s) { return resultJson(s.setUserBlocked("a/b", true)); }, "PUT",
         "/safety/blocks/a%2Fb", {}, QJsonObject{{"blocked", true}}},
        {"setUserBlocked, unblock", [](SocialApi &s) { return resultJson(s.setUserBlocked("u?1", false)); }, "PUT",
         "/safety/blocks/u%3F1", {}, QJsonObject{{"blocked", false}}},
        {"blockedUsers", [](SocialApi &s) { return resultJson(s.blockedUsers()); }, "GET", "/safety/blocks", {},
         QJsonValue::Undefined, QJsonObject{{"users", QJsonArray{user}}}, QJsonArray{user},
         lackingOrWrong("users", QJsonObject{})},
    };
}

// Both table tests loop over this list, so an operation without a row in one of the five groups is
// checked by neither.
QList<Case> allCases()
{
    return conversationCases() + peopleCases() + postCases() + stayCases() + safetyCases();
}

class SocialApiOperationsTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession("T1", "R1");
    }
};

} // namespace

TEST_F(SocialApiOperationsTest, EveryOperationSendsItsRequestAndReadsItsReply)
{
    SocialApi social;
    // One client serves all rows in turn, so state that a call left behind in it could show up in
    // a later row.
    walkEndpoints(*backend, social, allCases());
}

// The replies in the table are not used here; the installed routes answer instead. Results are
// therefore not compared, only that the call succeeds and a request was recorded.
TEST_F(SocialApiOperationsTest, EveryOperationFindsItsRouteOnTheFakeBackend)
{
    installSocialRoutes(*backend);
    SocialApi social;
    for (const Case &c : allCases()) {
        // Cleared per row, or the check below would be satisfied by a request from an earlier row.
        backend->clearRequests();
        EXPECT_NO_THROW(runSync(c.call(social))) << c.name;
        // It reached the fake backend, whose routes answered it (an unrouted request fails).
        EXPECT_FALSE(backend->requests().isEmpty()) << c.name;
    }
}

TEST_F(SocialApiOperationsTest, EmptyAndDotIdsAreRefusedInEveryPosition)
{
    // With the routes in place, a request that slipped out would be answered and recorded instead
    // of failing for want of a route.
    installSocialRoutes(*backend);
    SocialApi social;
    // An empty id would send "DELETE /social/posts/", a request on the collection.
    EXPECT_THROW(runSync(social.deletePost("")), ArgumentException);
    // The two ids of one path are tested separately, because checking only one of them would let
    // the other through.
    EXPECT_THROW(runSync(social.deleteMessage("", "m1")), ArgumentException);
    EXPECT_THROW(runSync(social.deleteMessage("c1", "")), ArgumentException);
    // An empty spotlight id is not the same as none: it must be refused, not treated as a new
    // spotlight and posted.
    EXPECT_THROW(runSync(social.saveSpotlight("n", {}, std::nullopt, std::nullopt, "")), ArgumentException);
    // Dot segments would be resolved away from the path, so "/social/conversations/../messages"
    // would end up as "/social/messages".
    EXPECT_THROW(runSync(social.messages("..")), ArgumentException);
    EXPECT_THROW(runSync(social.deleteMessage("c1", ".")), ArgumentException);
    EXPECT_THROW(runSync(social.downloadFile("c1", "..")), ArgumentException);
    EXPECT_THROW(runSync(social.saveSpotlight("n", {}, std::nullopt, std::nullopt, "..")), ArgumentException);
    EXPECT_THROW(runSync(social.spotlights(".")), ArgumentException);
    // One check covers all the calls above: the ids are refused before sending, not after a failed
    // reply.
    EXPECT_TRUE(backend->requests().isEmpty());
}

TEST_F(SocialApiOperationsTest, ChannelAdaptersReplaceTheFileDownload)
{
    // The chat attachment view calls downloadFile on whichever client it was given.
    struct ChannelFiles : SocialApi {
        // The parameters are taken by value so that the coroutine frame owns them while the task
        // is suspended. The override keyword makes the build fail if the base signature changes,
        // where the method would otherwise just stop replacing it.
        QCoro::Task<QJsonObject> downloadFile(QString channelId, QString fileId) override
        {
            const QString path = "/social/channels/" + channelId + "/files/" + fileId;
            // Uses the call function inherited from SocialApi, so only the path differs from a
            // conversation download.
            co_return co_await call("GET", path);
        }
    };
    backend->on("GET", "/social/channels/*/files/*", FakeReply::json(QJsonObject{{"data", "aGk="}}));
    ChannelFiles channel;
    // Calling through the base type is the point: a non-virtual downloadFile would run the base
    // version and ask for a conversation path.
    SocialApi &client = channel;
    EXPECT_EQ(runSync(client.downloadFile("ch1", "f1")), (QJsonObject{{"data", "aGk="}}));
    EXPECT_EQ(backend->requests().first().rawPath, "/social/channels/ch1/files/f1");
}
