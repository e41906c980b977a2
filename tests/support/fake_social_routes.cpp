/*
 * Programs a fake backend with canned JSON replies for the social, account and stay endpoints. The
 * sample builders each make one object from an id and may nest one another, as a conversation
 * holds a user and a message; the two install functions wrap these objects in the envelope of each
 * route. Fixed replies are built once at installation, while the lambdas build theirs per request
 * from its path or body. No handler stores anything between requests, so a POST, PUT or DELETE
 * does not change what a later GET returns. Registration order matters wherever two patterns match
 * the same path.
 */
#include "tests/support/fake_social_routes.h"

#include <QJsonArray>

namespace nestova::test {

namespace {

// An object rather than null, so a reply without data still has a JSON object as its body.
const QJsonObject kEmpty;

// Wraps items in the envelope of a paged list, under the key the client looks up. It describes the
// last page, with hasMore false and a null cursor, so a client that follows pages stops after one
// request.
QJsonObject page(const QString &key, const QJsonArray &items)
{
    return QJsonObject{{key, items}, {"hasMore", false}, {"nextCursor", QJsonValue::Null}};
}

// The general, saved and own stay lists share this page, so they return the same two ids; a test
// that must tell them apart has to program its own reply.
QJsonObject stayPage()
{
    return page("listings", QJsonArray{sampleListing("stay-1"), sampleListing("stay-2")});
}

// The listing with the fields the request sent (a create or an edit).
FakeReply listingFromRequest(const RecordedRequest &request, const QString &id)
{
    // Starting from the full sample keeps plausible values for fields the request leaves out.
    // insert() replaces an existing key, so a body of {"city": "Accra"} changes only the city, and
    // a sent "id" would replace the id passed in.
    QJsonObject listing = sampleListing(id);
    // A body that is not a JSON object gives an empty object here, and the reply is then the plain
    // sample.
    const QJsonObject fields = request.json().toObject();
    for (auto it = fields.begin(); it != fields.end(); ++it)
        listing.insert(it.key(), it.value());
    return FakeReply::json(QJsonObject{{"listing", listing}});
}

// The path segment `fromEnd` places before the last, as sent ("/accommodation/s1/status" with 1
// gives "s1").
QString idBefore(const RecordedRequest &request, int fromEnd)
{
    // The leading slash makes the first segment empty, so "/social/polls/p1/vote" splits into five
    // parts, and fromEnd 1 picks index 5 - 1 - 1 = 3, which is "p1". The text is not
    // percent-decoded here.
    const QStringList segments = QString::fromLatin1(request.rawPath).split('/');
    // value() returns an empty string for an index out of range, so a path that is too short gives
    // an empty id instead of an assertion.
    return segments.value(segments.size() - 1 - fromEnd);
}

} // namespace

// Only the id varies. Users in different replies share the same name and username, so assertions
// have to tell them apart by id.
QJsonObject sampleUser(const QString &id)
{
    return QJsonObject{{"id", id},
                       {"displayName", "Ama Mensah"},
                       {"username", "ama"},
                       {"photoUrl", QJsonValue::Null},
                       {"isVerified", true}};
}

// The other user and the sender of the last message are both user-2, so the message reads as
// received rather than sent. With unreadCount 0 the conversation counts as read.
QJsonObject sampleConversation(const QString &id)
{
    return QJsonObject{{"id", id},
                       {"type", "direct"},
                       {"otherUser", sampleUser("user-2")},
                       {"lastMessage", sampleMessage("msg-1")},
                       {"unreadCount", 0},
                       {"isBlocked", false}};
}

// The sequence is 1 whatever the id, which matches the receipts of the messages route. A test with
// several messages has to set its own sequences and times if their order matters.
QJsonObject sampleMessage(const QString &id, const QString &body)
{
    return QJsonObject{{"id", id},
                       {"senderId", "user-2"},
                       {"body", body},
                       {"message_sequence", 1},
                       {"createdAt", "2024-03-01T10:00:00Z"}};
}

QJsonObject samplePost(const QString &id)
{
    return QJsonObject{{"id", id},
                       {"ownerId", "user-2"},
                       {"caption", "Campus sunset"},
                       {"images", QJsonArray{"https://cdn.example/p.jpg"}},
                       {"likeCount", 3},
                       {"liked", false},
                       {"viewCount", 10}};
}

QJsonObject sampleNotification(const QString &id)
{
    return QJsonObject{{"id", id}, {"type", "application"}, {"title", "New application"}, {"read", false}};
}

// Refers to stay-1, the first listing of stayPage(), and to user-2, the same id the sample
// conversation and post use, so the samples can be combined in one test.
QJsonObject sampleApplication(const QString &id)
{
    return QJsonObject{{"id", id},
                       {"listingId", "stay-1"},
                       {"studentId", "user-2"},
                       {"status", "pending"},
                       {"message", "I would like to apply for this place."}};
}

// With no posts there is none to name as the cover, hence the null coverPostId.
QJsonObject sampleSpotlight(const QString &id)
{
    return QJsonObject{{"id", id}, {"name", "Summer"}, {"coverPostId", QJsonValue::Null}, {"posts", QJsonArray{}}};
}

// The counts agree with each other: one voter, one vote on "Yes" and none on "No". Neither option
// is selected, so that vote belongs to someone other than the reader. Positions start at 1 and
// serve as the option's key, since the vote route compares the sent choices with them.
QJsonObject samplePoll(const QString &id)
{
    return QJsonObject{{"id", id},
                       {"question", "Lunch?"},
                       {"multipleAnswers", false},
                       {"options", QJsonArray{QJsonObject{{"position", 1}, {"label", "Yes"}, {"votes", 1}, {"selected", false}},
                                              QJsonObject{{"position", 2}, {"label", "No"}, {"votes", 0}, {"selected", false}}}},
                       {"voters", 1}};
}

// Serves list and detail replies alike and is the base that create and edit replies build on, so a
// field added here appears in all of them. The owner is owner-1, not the user-1 that GET /auth/me
// returns. bookingFee is fractional while monthlyPrice is whole, so a client has to read the fee
// as a floating-point number.
QJsonObject sampleListing(const QString &id)
{
    return QJsonObject{{"id", id},
                       {"ownerId", "owner-1"},
                       {"ownerName", "Kofi Owusu"},
                       {"title", "Bright room near campus"},
                       {"description", "Furnished, water included."},
                       {"propertyType", "room_2"},
                       {"address", "12 College Road"},
                       {"city", "Kumasi"},
                       {"institutionId", "inst-1"},
                       {"currency", "USD"},
                       {"status", "active"},
                       {"monthlyPrice", 120},
                       {"studentsNeeded", 2},
                       {"latitude", 6.67},
                       {"longitude", -1.57},
                       {"images", QJsonArray{"https://cdn.example/s1.jpg"}},
                       {"saved", false},
                       {"availableFrom", "2024-09-01"},
                       {"bookingFee", 15.5},
                       {"bookingFeeIncluded", false},
                       {"amenities", QJsonArray{"wifi", "water"}},
                       {"studentGenders", QJsonArray{"female"}},
                       {"contactPhone", "+233200000000"},
                       {"vacancyGender", "female"},
                       {"stale", false}};
}

void installSocialRoutes(FakeBackend &backend)
{
    // Routes with a literal segment come after the "*" route they would shadow.
    backend.onTypical("GET", "/social/conversations",
               FakeReply::json(QJsonObject{{"conversations", QJsonArray{sampleConversation("conv-1")}}}));
    // Returns the conv-1 that the list already holds, so starting a conversation looks like
    // finding an existing one.
    backend.onTypical("POST", "/social/conversations", FakeReply::json(QJsonObject{{"conversation", sampleConversation("conv-1")}}));
    // Takes the last path segment as the id, so a request for any conversation gets an object that
    // carries the id it asked for.
    backend.onTypical("GET", "/social/conversations/*", [](const RecordedRequest &request) {
        return FakeReply::json(QJsonObject{{"conversation", sampleConversation(idBefore(request, 0))}});
    });
    // Has the same shape as the route above, which would otherwise answer with a conversation
    // whose id is "unread-count".
    backend.onTypical("GET", "/social/conversations/unread-count", FakeReply::json(QJsonObject{{"unreadCount", 2}}));
    // The parts agree: msg-1 has sequence 1, both receipts stand at 1 and readUpToMessageId names
    // it, so the only message counts as delivered and read. The conversation id in the path is
    // ignored.
    backend.onTypical("GET", "/social/conversations/*/messages",
               FakeReply::json(QJsonObject{{"messages", QJsonArray{sampleMessage("msg-1")}},
                                           {"deletedIds", QJsonArray{}},
                                           {"receipts", QJsonObject{{"last_delivered_sequence", 1}, {"last_read_sequence", 1}}},
                                           {"readUpToMessageId", "msg-1"},
                                           {"isBlocked", false},
                                           {"hasMore", false},
                                           {"nextCursor", QJsonValue::Null}}));
    // Echoes the text and clientId, which lets a client match the reply with the message it is
    // still sending. The id is "msg-new" each time, so two sends in one test return the same id.
    backend.onTypical("POST", "/social/conversations/*/messages", [](const RecordedRequest &request) {
        QJsonObject message = sampleMessage("msg-new", request.json()["body"].toString());
        // Without a clientId in the request the lookup gives Undefined, and inserting Undefined
        // into a QJsonObject removes the key, so the reply simply has no clientId.
        message.insert("clientId", request.json()["clientId"]);
        return FakeReply::json(QJsonObject{{"message", message}}, 201);
    });
    backend.onTypical("PATCH", "/social/conversations/*/messages/*", FakeReply::json(kEmpty));
    backend.onTypical("DELETE", "/social/conversations/*/messages/*", FakeReply::json(kEmpty));
    backend.onTypical("PUT", "/social/conversations/*/messages/*/reaction", FakeReply::json(kEmpty));
    backend.onTypical("PUT", "/social/conversations/*/read", FakeReply::json(kEmpty));
    backend.onTypical("PUT", "/social/conversations/*/delivered", FakeReply::json(kEmpty));
    // Only the name is echoed. The uploaded content is not kept, and the id is att-1 for every
    // upload.
    backend.onTypical("POST", "/social/conversations/*/files", [](const RecordedRequest &request) {
        return FakeReply::json(
            QJsonObject{{"attachment", QJsonObject{{"id", "att-1"}, {"name", request.json()["name"]}}}}, 201);
    });
    // The content travels as Base64 text inside the JSON and decodes to "file bytes", whichever
    // attachment is asked for.
    backend.onTypical("GET", "/social/conversations/*/files/*",
               FakeReply::json(QJsonObject{{"data", QString::fromLatin1(QByteArray("file bytes").toBase64())}}));
    // Shared items and links are both empty last pages, so a test that needs rows has to program
    // them.
    backend.onTypical("GET", "/social/conversations/*/shared", FakeReply::json(page("items", QJsonArray{})));
    backend.onTypical("GET", "/social/conversations/*/links", FakeReply::json(page("links", QJsonArray{})));
    backend.onTypical("GET", "/social/conversations/*/profile", FakeReply::json(QJsonObject{{"profile", sampleUser("user-2")}}));

    backend.onTypical("GET", "/social/polls/*", [](const RecordedRequest &request) {
        return FakeReply::json(QJsonObject{{"poll", samplePoll(idBefore(request, 0))}});
    });
    // Returns the sample poll with the chosen options marked. For choices [2], "Yes" at position 1
    // stays unselected and "No" at position 2 becomes selected. The vote and voter counts keep
    // their sample values, and a later GET of the poll shows no selection.
    backend.onTypical("PUT", "/social/polls/*/vote", [](const RecordedRequest &request) {
        QJsonObject poll = samplePoll(idBefore(request, 1));
        QJsonArray options;
        const QJsonArray choices = request.json()["choices"].toArray();
        for (const QJsonValue &value : poll["options"].toArray()) {
            // toObject() gives a copy, so changing it leaves the poll untouched; the copies are
            // collected in a new array that replaces the old one after the loop.
            QJsonObject option = value.toObject();
            // contains() compares JSON values with their type, so a choice sent as the string "2"
            // does not select position 2.
            option.insert("selected", choices.contains(option["position"]));
            options.append(option);
        }
        poll.insert("options", options);
        return FakeReply::json(QJsonObject{{"poll", poll}});
    });
    backend.onTypical("GET", "/social/polls/*/voters", FakeReply::json(QJsonObject{{"users", QJsonArray{}}, {"nextCursor", QJsonValue::Null}}));
    // The body is empty, so a client learns nothing about the new poll from this reply.
    backend.onTypical("POST", "/social/groups/*/polls", FakeReply::json(kEmpty, 201));

    backend.onTypical("GET", "/social/notifications",
               FakeReply::json(QJsonObject{{"notifications", QJsonArray{sampleNotification("note-1")}}}));
    // Agrees with the list above, whose single note-1 is unread.
    backend.onTypical("GET", "/social/notifications/unread", FakeReply::json(QJsonObject{{"count", 1}}));
    backend.onTypical("PUT", "/social/notifications/*/read", FakeReply::json(kEmpty));
    backend.onTypical("PUT", "/social/notifications/applications/*/read", FakeReply::json(kEmpty));
    backend.onTypical("GET", "/social/notifications/verification",
               FakeReply::json(QJsonObject{{"notifications", QJsonArray{sampleNotification("note-2")}}}));
    backend.onTypical("PUT", "/social/notifications/verification/read", FakeReply::json(kEmpty));

    backend.onTypical("GET", "/social/users", FakeReply::json(QJsonObject{{"users", QJsonArray{sampleUser("user-2")}}}));
    // The id stands before "profile", hence 1: "/social/users/u7/profile" gives "u7".
    backend.onTypical("GET", "/social/users/*/profile", [](const RecordedRequest &request) {
        return FakeReply::json(QJsonObject{{"profile", sampleUser(idBefore(request, 1))}});
    });
    // Describes a user who can be followed and is not yet. The follow route below does not change
    // these numbers.
    backend.onTypical("GET", "/social/users/*/stats",
               FakeReply::json(QJsonObject{{"postCount", 4},
                                           {"followerCount", 12},
                                           {"followingCount", 7},
                                           {"canFollow", true},
                                           {"isFollowing", false}}));
    backend.onTypical("GET", "/social/users/*/connections", FakeReply::json(page("users", QJsonArray{sampleUser("user-3")})));
    backend.onTypical("PUT", "/social/users/*/follow", FakeReply::json(kEmpty));
    // The summary is independent of the list: it reports an average of 4.5 from 2 ratings while
    // the page has no rows. A null myRating means the reader has not rated this user.
    backend.onTypical("GET", "/social/users/*/ratings",
               FakeReply::json(QJsonObject{{"ratings", QJsonArray{}},
                                           {"summary", QJsonObject{{"average", 4.5}, {"count", 2}}},
                                           {"myRating", QJsonValue::Null},
                                           {"hasMore", false}}));
    backend.onTypical("PUT", "/social/users/*/rating", FakeReply::json(kEmpty));
    backend.onTypical("DELETE", "/social/users/*/rating", FakeReply::json(kEmpty));
    backend.onTypical("GET", "/social/users/*/spotlights",
               FakeReply::json(QJsonObject{{"spotlights", QJsonArray{sampleSpotlight("spot-1")}}}));

    backend.onTypical("GET", "/social/posts", FakeReply::json(page("posts", QJsonArray{samplePost("post-1")})));
    backend.onTypical("POST", "/social/posts", FakeReply::json(QJsonObject{{"post", samplePost("post-new")}}, 201));
    backend.onTypical("GET", "/social/posts/*", [](const RecordedRequest &request) {
        return FakeReply::json(QJsonObject{{"post", samplePost(idBefore(request, 0))}});
    });
    backend.onTypical("GET", "/social/posts/reshared", FakeReply::json(page("posts", QJsonArray{samplePost("post-2")})));
    backend.onTypical("DELETE", "/social/posts/*", FakeReply::json(kEmpty));
    backend.onTypical("PUT", "/social/posts/*/view", FakeReply::json(kEmpty));
    backend.onTypical("PUT", "/social/posts/*/like", FakeReply::json(kEmpty));
    backend.onTypical("PUT", "/social/posts/*/reshare", FakeReply::json(kEmpty));

    // Built by hand because this reply has no nextCursor, which page() would add.
    backend.onTypical("GET", "/social/music",
               FakeReply::json(QJsonObject{{"tracks", QJsonArray{QJsonObject{{"id", "track-1"},
                                                                             {"title", "Morning"},
                                                                             {"artist", "Campus Band"},
                                                                             {"durationSeconds", 180}}}},
                                           {"hasMore", false}}));
    backend.onTypical("GET", "/social/spotlights/*", [](const RecordedRequest &request) {
        return FakeReply::json(QJsonObject{{"spotlight", sampleSpotlight(idBefore(request, 0))}});
    });
    backend.onTypical("POST", "/social/spotlights", FakeReply::json(QJsonObject{{"spotlight", sampleSpotlight("spot-new")}}, 201));
    backend.onTypical("PATCH", "/social/spotlights/*", FakeReply::json(kEmpty));
    backend.onTypical("DELETE", "/social/spotlights/*", FakeReply::json(kEmpty));

    backend.onTypical("GET", "/accommodation", FakeReply::json(stayPage()));
    backend.onTypical("POST", "/accommodation/*/applications", FakeReply::json(kEmpty, 201));
    backend.onTypical("GET", "/accommodation/applications",
               FakeReply::json(QJsonObject{{"applications", QJsonArray{sampleApplication("app-1")}}}));
    // Differs from the one application in the list above, so a test can tell whether a count came
    // from this route or from counting rows.
    backend.onTypical("GET", "/accommodation/applications/pending-count", FakeReply::json(QJsonObject{{"count", 3}}));
    backend.onTypical("PATCH", "/accommodation/applications/*", FakeReply::json(kEmpty));
    // The two wildcards stand for two separate path segments, as in
    // "/provider/listings/a/b/enquiry"; neither is used in the reply.
    backend.onTypical("POST", "/provider/listings/*/*/enquiry",
               FakeReply::json(QJsonObject{{"conversation", sampleConversation("conv-enquiry")}}));
    backend.onTypical("DELETE", "/accommodation/applications/*", FakeReply::json(kEmpty));

    backend.onTypical("POST", "/safety/reports", FakeReply::json(kEmpty, 201));
    backend.onTypical("PUT", "/safety/blocks/*", FakeReply::json(kEmpty));
    // user-9 occurs in no other reply here, so blocked users do not overlap with the sample
    // contacts.
    backend.onTypical("GET", "/safety/blocks", FakeReply::json(QJsonObject{{"users", QJsonArray{sampleUser("user-9")}}}));
}

// Builds the account routes around one signed-in user, user-1, and then adds the stay routes.
void installStayRoutes(FakeBackend &backend)
{
    // Adds account fields that the plain sample lacks. They have to be in place before the lambda
    // below copies the object.
    QJsonObject user = sampleUser("user-1");
    user.insert("activities", QJsonArray{"accommodation"});
    user.insert("accountType", "student");
    user.insert("isStudent", true);
    user.insert("phone", "+233200000001");
    user.insert("campusIds", QJsonArray{"campus-1"});

    backend.onTypical("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", user}}));
    // Captures user by value because the handler runs after this function has returned. Each
    // request starts again from that copy, so a second edit does not contain the first one, and
    // GET /auth/me keeps returning the unedited user.
    const auto userWithFields = [user](const RecordedRequest &request) {
        QJsonObject updated = user;
        const QJsonObject fields = request.json().toObject();
        for (auto it = fields.begin(); it != fields.end(); ++it)
            updated.insert(it.key(), it.value());
        return FakeReply::json(QJsonObject{{"user", updated}});
    };
    backend.onTypical("PUT", "/auth/profile", userWithFields);
    backend.onTypical("PATCH", "/profile/details", userWithFields);
    backend.onTypical("POST", "/profile/password", FakeReply::json(kEmpty));
    backend.onTypical("POST", "/auth/verify/request", FakeReply::json(kEmpty));
    // The request body is not looked at, so any code is confirmed; a rejected code has to be
    // programmed by the test.
    backend.onTypical("POST", "/auth/verify/confirm", FakeReply::json(QJsonObject{{"verified", true}}));
    backend.onTypical("POST", "/profile/image", FakeReply::json(QJsonObject{{"imageUrl", "https://cdn.example/me.jpg"}}));
    backend.onTypical("DELETE", "/profile/image", FakeReply::json(kEmpty));

    backend.onTypical("GET", "/accommodation", FakeReply::json(stayPage()));
    backend.onTypical("GET", "/accommodation/*", [](const RecordedRequest &request) {
        return FakeReply::json(QJsonObject{{"listing", sampleListing(idBefore(request, 0))}});
    });
    backend.onTypical("GET", "/accommodation/saved", FakeReply::json(stayPage()));
    backend.onTypical("GET", "/accommodation/mine", FakeReply::json(stayPage()));
    // The id stands before "status", hence 1. A status field in the body replaces the sample's
    // "active".
    backend.onTypical("PATCH", "/accommodation/*/status",
               [](const RecordedRequest &request) { return listingFromRequest(request, idBefore(request, 1)); });
    backend.onTypical("PUT", "/accommodation/*/saved", FakeReply::json(kEmpty));
    backend.onTypical("DELETE", "/accommodation/*/saved", FakeReply::json(kEmpty));
    // Phone and name equal contactPhone and ownerName of the sample listing, so both sources show
    // the same owner.
    backend.onTypical("GET", "/accommodation/*/contact",
               FakeReply::json(QJsonObject{{"contact", QJsonObject{{"phone", "+233200000000"},
                                                                   {"displayName", "Kofi Owusu"},
                                                                   {"email", "kofi@example.com"}}}}));
    backend.onTypical("DELETE", "/accommodation/*", FakeReply::json(kEmpty));
    // The path holds no id to take, so a created stay gets a fixed one.
    backend.onTypical("POST", "/accommodation",
               [](const RecordedRequest &request) { return listingFromRequest(request, "stay-new"); });
    backend.onTypical("PUT", "/accommodation/*",
               [](const RecordedRequest &request) { return listingFromRequest(request, idBefore(request, 0)); });
    // Each upload returns photo-1, so a test that adds several photos and needs distinct ids has
    // to program its own reply.
    backend.onTypical("POST", "/accommodation/photos", FakeReply::json(QJsonObject{{"photo", QJsonObject{{"id", "photo-1"}}}}, 201));
    backend.onTypical("DELETE", "/accommodation/photos/*", FakeReply::json(kEmpty));
}

} // namespace nestova::test
