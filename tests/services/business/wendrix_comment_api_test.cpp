/*
 * Checks WendrixCommentApi, which reads and writes the comments of one target through a shared
 * SocialApi. A table covers the request and reply of each route. The other tests follow the state
 * that a client gathers: mapping an item records its like state and its author's photo address,
 * toggling a like starts from the recorded state, and fetching pictures starts from the recorded
 * addresses. That state belongs to the client object, so each test makes its own.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "app/services/business/accommodation_exception.h"
#include "app/services/business/wendrix_comment_api.h"
#include "app/utils/failures.h"
#include "tests/support/app_test.h"
#include "tests/support/endpoint_table.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;

namespace {

using CommentCase = EndpointCase<WendrixCommentApi>;
// Fills the body column of rows that expect no request body, so that the reply columns after it
// can be given.
constexpr auto kCommentNoValue = QJsonValue::Undefined;

// Runs the task to its end and keeps only the ids, in order, so that a list of records can be
// compared as one JSON value.
QJsonValue records(QCoro::Task<QList<QJsonObject>> task)
{
    QJsonArray ids;
    for (const QJsonObject &record : runSync(std::move(task)))
        ids.append(record.value(QStringLiteral("id")));
    return ids;
}

class WendrixCommentApiTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("T1"), QStringLiteral("R1"));
        social = std::make_shared<SocialApi>();
    }
    // Builds a new client with empty like and photo records on every call; only the SocialApi is
    // shared. The default target contains a slash, so each route built from it shows whether the
    // id is kept as one path segment.
    std::shared_ptr<WendrixCommentApi> client(const QString &kind = QStringLiteral("posts"),
                                              const QString &target = QStringLiteral("p/1"))
    {
        return std::make_shared<WendrixCommentApi>(social, target, kind);
    }
    std::shared_ptr<SocialApi> social;
};

TEST_F(WendrixCommentApiTest, EachRouteSendsItsMethodPathQueryAndBody)
{
    const QJsonObject page{{"items", QJsonArray{QJsonObject{{"id", "c1"}, {"userId", 7}}}}};
    // "p/1" has to appear as p%2F1. An unencoded slash would split the id into two segments and
    // address another path.
    const QByteArray base = "/social/posts/p%2F1/comments";
    // What the caller gets: every item through map.
    const QJsonArray mapped{client()->map(page.value("items").toArray().first().toObject())};
    // Pages hold 15 items, and replies are requested without a sort key. Ids are encoded as well:
    // in "c?1" and "r#1" a raw "?" or "#" would end the path. A picture travels as base64 text, so
    // the bytes "hi" become "aGk=". The "data" and "replyToId" keys are left out when there is no
    // value, whereas an empty text is still sent as "body". A comment that was never mapped counts
    // as not liked, so its first toggle sends true.
    const QList<CommentCase> cases{
        {"first page", [](WendrixCommentApi &c) { return resultJson(c.getPostComments("p/1", "default", "all")); }, "GET",
         base, {{"limit", "15"}, {"offset", "0"}, {"view", "all"}, {"sort", "default"}}, kCommentNoValue, page,
         mapped, lackingOrWrong("items", QJsonArray{1})},
        {"a later page of my comments, newest",
         [](WendrixCommentApi &c) { return resultJson(c.getPostComments("p/1", "newest", "mine", 30)); }, "GET", base,
         {{"limit", "15"}, {"offset", "30"}, {"view", "mine"}, {"sort", "newest"}}, kCommentNoValue, page, mapped},
        {"replies", [](WendrixCommentApi &c) { return resultJson(c.getCommentReplies("c?1", 15, "all")); }, "GET",
         base + "/c%3F1/replies", {{"limit", "15"}, {"offset", "15"}, {"view", "all"}}, kCommentNoValue, page,
         mapped},
        {"a comment with text only",
         [](WendrixCommentApi &c) { return resultJson(c.addComment("Nice", std::nullopt, "p/1")); }, "POST", base, {},
         QJsonObject{{"body", "Nice"}}, QJsonObject{{"id", "c9"}}, QString("c9"), lackingOrWrong("id", 9)},
        {"a comment with a picture",
         [](WendrixCommentApi &c) { return resultJson(c.addComment("", QByteArray("hi"), "p/1")); }, "POST", base, {},
         QJsonObject{{"body", ""}, {"data", "aGk="}}, QJsonObject{{"id", "c9"}}, QString("c9")},
        {"a reply to a comment",
         [](WendrixCommentApi &c) { return resultJson(c.addCommentReply("Yes", "c1", std::nullopt, std::nullopt)); },
         "POST", base + "/c1/replies", {}, QJsonObject{{"body", "Yes"}}},
        {"a reply to a reply with a picture",
         [](WendrixCommentApi &c) { return resultJson(c.addCommentReply("No", "c1", QByteArray("hi"), "r2")); }, "POST",
         base + "/c1/replies", {}, QJsonObject{{"body", "No"}, {"replyToId", "r2"}, {"data", "aGk="}}},
        {"an edit", [](WendrixCommentApi &c) { return resultJson(c.updateComment("c/1", "Better")); }, "PATCH",
         base + "/c%2F1", {}, QJsonObject{{"body", "Better"}}},
        {"a deletion", [](WendrixCommentApi &c) { return resultJson(c.deleteComment("r#1")); }, "DELETE", base + "/r%231"},
        {"a like of an unknown comment", [](WendrixCommentApi &c) { return resultJson(c.toggleCommentLike("c5")); }, "PUT",
         base + "/c5/like", {}, QJsonObject{{"liked", true}}},
    };
    // The local pointer keeps the client alive for the whole walk, since the cases receive only a
    // reference.
    auto api = client();
    walkEndpoints(*backend, *api, cases);
}

TEST_F(WendrixCommentApiTest, OnlyTheThreeCommentableKindsAreAccepted)
{
    // The kind becomes a segment of every path, so the constructor accepts just these three exact
    // words. The singular "post", an empty text and "posts/../auth" are refused before any request
    // can be built from them.
    for (const char *kind : {"posts", "moments", "spotlights"})
        EXPECT_NO_THROW(client(QString::fromLatin1(kind)));
    for (const char *kind : {"post", "users", "", "posts/../auth"})
        EXPECT_THROW(client(QString::fromLatin1(kind)), ArgumentException) << kind;
    // The accepted kind and target must both show up in the path. An empty page gives an empty
    // list and not an error.
    backend->on("GET", QStringLiteral("/social/moments/42/comments"), FakeReply::json(QJsonObject{{"items", QJsonArray{}}}));
    EXPECT_EQ(records(client(QStringLiteral("moments"), QStringLiteral("42"))->getPostComments("42", "oldest", "all")),
              QJsonValue(QJsonArray{}));
}

TEST_F(WendrixCommentApiTest, MapFillsTheRecordKeysAndRemembersLikesAndPhotos)
{
    struct Case {
        const char *name;
        QJsonObject item;
        QJsonObject expected; // keys of the record to check
        std::optional<bool> likeState;
    };
    // Mapping adds keys to the item instead of replacing it. "body" fills both "content" and
    // "comment", "user_liked" is 1 or null and never a bool, and counts that are null or missing
    // become 0. The author id is always turned into text, so 42 gives "42" and a missing id gives
    // "null". Callers must not take that text for a real author.
    const QList<Case> cases{
        {"a full item keeps its own keys",
         {{"id", "c1"}, {"userId", "u1"}, {"username", "tendai"}, {"displayName", "Tendai M"}, {"photoUrl", "https://x/a.png"},
          {"body", "Hi"}, {"parentId", "p1"}, {"replyToId", "r1"}, {"createdAt", "2026-01-01T10:00:00Z"},
          {"imageUrl", "https://x/i.png"}, {"likeCount", 3}, {"replyCount", 2}, {"liked", true}, {"isVerified", true}},
         {{"user_id", "u1"}, {"content", "Hi"}, {"comment", "Hi"}, {"comment_id", "p1"}, {"reply_to", "r1"},
          {"created_at", "2026-01-01T10:00:00Z"}, {"full_name", "Tendai M"}, {"image_url", "https://x/i.png"},
          {"has_image", true}, {"likes_count", 3}, {"replies_count", 2}, {"user_liked", 1}, {"username", "tendai"},
          {"isVerified", true}},
         true},
        {"counts missing or null become 0, no picture, not liked",
         {{"id", "c2"}, {"userId", 42}, {"likeCount", QJsonValue::Null}, {"imageUrl", QJsonValue::Null}, {"liked", "true"}},
         {{"user_id", "42"}, {"likes_count", 0}, {"replies_count", 0}, {"has_image", false},
          {"image_url", QJsonValue::Null}, {"user_liked", QJsonValue::Null}, {"content", QJsonValue::Null}},
         false},
        {"no author id reads as the text null", {{"id", 7}}, {{"user_id", "null"}, {"user_liked", QJsonValue::Null}}, false},
        {"an added key overwrites the item's own", {{"id", "c3"}, {"userId", "u3"}, {"content", "old"}, {"body", "new"}},
         {{"content", "new"}}, false},
    };
    // One client maps all the cases. Only the first item has a photo address, so exactly one
    // address may be remembered at the end.
    auto api = client();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject record = api->map(c.item);
        // Only the listed keys are compared. A key absent from the record reads as undefined,
        // which differs from null, so an expected null also proves that the key is present.
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            EXPECT_EQ(record.value(it.key()), it.value()) << it.key().toStdString();
        // Like states are kept under the id as text, so the numeric id 7 has to go through the
        // same conversion before it is looked up.
        const QString id = WendrixCommentApi::textOf(c.item.value("id"));
        ASSERT_TRUE(api->likeStates().contains(id));
        EXPECT_EQ(api->likeStates().value(id), *c.likeState);
    }
    EXPECT_EQ(api->photoAddresses(), (QHash<QString, QString>{{"u1", "https://x/a.png"}}));
    // A newer address for a known author replaces the older one.
    api->map(QJsonObject{{"id", "c4"}, {"userId", "u1"}, {"photoUrl", "https://x/b.png"}});
    EXPECT_EQ(api->photoAddresses().value("u1"), QStringLiteral("https://x/b.png"));
}

// A page far longer than one (mapped on a worker in parts) gives what mapping each item gives,
// the later of two photo addresses of one author included.
TEST_F(WendrixCommentApiTest, ALongPageMapsAndRemembersAsEachItemWould)
{
    // The items mix number and text ids, liked and not liked, with and without a photo. Authors
    // repeat every 40 items and photos come every 6, so u0 gets an address at 0, 120, 240 and so
    // on up to 600, and the one from 600 must win. Merging the parts out of order would leave an
    // earlier one.
    QJsonArray items;
    for (int i = 0; i < 700; ++i) {
        QJsonObject item{{"id", i % 3 == 0 ? QJsonValue(i) : QJsonValue("c" + QString::number(i))},
                         {"userId", "u" + QString::number(i % 40)}, {"body", "text " + QString::number(i)},
                         {"likeCount", i % 4}, {"liked", i % 5 == 0}, {"createdAt", "2026-01-01T10:00:00Z"}};
        if (i % 6 == 0)
            item.insert("photoUrl", "https://x/" + QString::number(i) + ".png");
        items.append(item);
    }
    backend->on("GET", "/social/posts/p%2F1/comments", FakeReply::json(QJsonObject{{"items", items}}));
    auto api = client();
    const QList<QJsonObject> mapped = runSync(api->getPostComments("p/1", "default", "all"));
    // A second client maps the same items one at a time, in order, and gives the reference for
    // both the records and the remembered state.
    auto oneByOne = client();
    // The sizes must agree before the loop, because it indexes the mapped list by the position in
    // the page.
    ASSERT_EQ(mapped.size(), items.size());
    for (int i = 0; i < items.size(); ++i)
        ASSERT_EQ(mapped[i], oneByOne->map(items[i].toObject())) << i;
    EXPECT_EQ(api->likeStates(), oneByOne->likeStates());
    EXPECT_EQ(api->photoAddresses(), oneByOne->photoAddresses());
}

TEST_F(WendrixCommentApiTest, AFailedLikeStoresNothingSoTheNextSendsTheSameValue)
{
    auto api = client();
    // Mapping the item is what makes the comment known as liked, so the first toggle asks for
    // false.
    api->map(QJsonObject{{"id", "c1"}, {"liked", true}});
    const QString path = QStringLiteral("/social/posts/p%2F1/comments/c1/like");
    backend->on("PUT", path, FakeReply::error(500, "server_error", "Boom"));
    EXPECT_THROW(runSync(api->toggleCommentLike("c1")), AccommodationException);
    // The stored state changes only after the server has accepted the toggle. Had it changed
    // before, the next toggle would send true and the like could not be taken back at the first
    // retry.
    EXPECT_TRUE(api->likeStates().value("c1"));
    backend->on("PUT", path, FakeReply::json(QJsonObject{}));
    runSync(api->toggleCommentLike("c1"));
    runSync(api->toggleCommentLike("c1"));
    QJsonArray sent;
    for (const RecordedRequest &request : backend->requestsTo("PUT", path))
        sent.append(request.json().toObject().value("liked"));
    // The failed attempt is recorded too. The values are false (refused), false again (accepted,
    // so the state is now not liked) and then true, which brings the state back to liked.
    EXPECT_EQ(sent, (QJsonArray{false, false, true}));
    EXPECT_TRUE(api->likeStates().value("c1"));
}

TEST_F(WendrixCommentApiTest, TwoQuickTogglesOfOneCommentGoOneAfterTheOther)
{
    auto api = client();
    const QString path = QStringLiteral("/social/posts/p%2F1/comments/c1/like");
    // Held replies keep the first request open, which gives the second toggle a chance to overtake
    // it if nothing stops it.
    backend->on("PUT", path, FakeReply::json(QJsonObject{}).held());
    Pending<void> first(api->toggleCommentLike("c1"));
    Pending<void> second(api->toggleCommentLike("c1"));
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // A wrongly sent second request would need a moment to arrive. Without this pause the count
    // below could be 1 merely because it was read too early.
    letRealTimePass(std::chrono::milliseconds(20));
    EXPECT_EQ(backend->count("PUT", path), 1); // the second waits for the first
    backend->releaseAll();
    // Releasing the first reply lets the second request go out, and it is held in its turn.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return second.isDone(); }));
    const QList<RecordedRequest> sent = backend->requestsTo("PUT", path);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].json(), QJsonValue(QJsonObject{{"liked", true}}));
    // The second toggle reads the state after the first has stored true, so it sends false. If
    // both had read the state when they were called, both would have sent true, and two taps would
    // have left the comment liked.
    EXPECT_EQ(sent[1].json(), QJsonValue(QJsonObject{{"liked", false}}));
    EXPECT_FALSE(api->likeStates().value("c1"));
}

TEST_F(WendrixCommentApiTest, PicturesComeWithoutTheTokenOnceEachAndFailuresAreTriedAgain)
{
    auto api = client();
    const QString origin = backend->origin();
    // Pictures are looked up through the addresses that mapping has remembered, so the items have
    // to be mapped before any picture is requested.
    api->map(QJsonObject{{"id", "c1"}, {"userId", "u1"}, {"photoUrl", origin + "/pics/u1.png"}});
    api->map(QJsonObject{{"id", "c2"}, {"userId", "u2"}, {"photoUrl", origin + "/pics/u2.png"}});
    api->map(QJsonObject{{"id", "c3"}, {"userId", "u3"}, {"photoUrl", "http://example.com/u3.png"}}); // plain http elsewhere
    backend->on("GET", QStringLiteral("/pics/u1.png"), FakeReply::raw("one", "image/png"));
    backend->on("GET", QStringLiteral("/pics/u2.png"), FakeReply::error(404, "not_found", "Gone"));

    // Neither an empty list nor an author without a remembered address causes a request or an
    // error; the result is simply empty.
    EXPECT_TRUE(runSync(api->getProfilePicturesWithCache({})).isEmpty());
    EXPECT_TRUE(runSync(api->getProfilePicturesWithCache({"u9"})).isEmpty());
    EXPECT_TRUE(backend->requests().isEmpty());

    // One picture that fails does not fail the whole call. u2 is answered with 404 and u3 has a
    // plain http address on a host other than the backend, so both are missing from the result and
    // only u1 is returned.
    QHash<QString, QByteArray> pictures = runSync(api->getProfilePicturesWithCache({"u1", "u2", "u3"}));
    EXPECT_EQ(pictures, (QHash<QString, QByteArray>{{"u1", "one"}}));
    const QList<RecordedRequest> first = backend->requestsTo("GET", QStringLiteral("/pics/u1.png"));
    ASSERT_EQ(first.size(), 1);
    // The session token belongs to the API, while picture addresses can point to any host, so it
    // must not be sent along.
    EXPECT_FALSE(first.first().hasHeader("Authorization"));

    backend->on("GET", QStringLiteral("/pics/u2.png"), FakeReply::raw("two", "image/png"));
    pictures = runSync(api->getProfilePicturesWithCache({"u1", "u2"}));
    EXPECT_EQ(pictures, (QHash<QString, QByteArray>{{"u1", "one"}, {"u2", "two"}}));
    // u1 is answered from the cache and still counts one request. The failure of u2 was not
    // cached, so it is fetched again and reaches two.
    EXPECT_EQ(backend->count("GET", QStringLiteral("/pics/u1.png")), 1);
    EXPECT_EQ(backend->count("GET", QStringLiteral("/pics/u2.png")), 2);
}

} // namespace
