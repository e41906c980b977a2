/*
 * Checks MomentsApi in two ways. Its network operations run against a fake backend: a table pairs
 * each call with the request it must send, the reply it gets and the value the caller must read,
 * and walkEndpoints works through the rows with a session already stored. Its readers for single
 * values and moment records run without a fixture, because they need nothing but the JSON they are
 * given.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "app/services/business/accommodation_exception.h"
#include "app/services/business/moments_api.h"
#include "app/services/communication/social_api.h"
#include "app/utils/failures.h"
#include "tests/support/app_test.h"
#include "tests/support/endpoint_table.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;

namespace {

// MomentsApi holds no state: the table's "client" is a tag.
struct MomentOperations {};
using MomentCase = EndpointCase<MomentOperations>;
// Fills the body column of rows that expect no request body. The columns are positional, so it has
// to be written out whenever a reply follows.
constexpr auto kNoMomentValue = QJsonValue::Undefined;

// Turns a bool task into the JSON value that the table compares. The task is taken by value, so it
// is moved into the coroutine frame and stays alive while it is awaited.
QCoro::Task<QJsonValue> boolJson(QCoro::Task<bool> task)
{
    co_return QJsonValue(co_await std::move(task));
}

// The columns are name, call, method, path, query, request body, reply, expected value and
// unacceptable replies. Trailing columns can be left out, as the "delete" row does after its path.
QList<MomentCase> momentCases()
{
    const QJsonArray images{QJsonObject{{"id", 7}, {"image_url", "https://cdn.example/m/7.jpg"}},
                            QJsonObject{{"id", 8}, {"image_url", "https://cdn.example/m/8.jpg"}}};
    // Serves as both reply and expected value in the viewers rows: the operation hands the whole
    // object on, paging keys included, while the images row gets only what is under "images".
    const QJsonObject people{{"viewers", QJsonArray{QJsonObject{{"username", "rudo"}}}}, {"total", 1}, {"has_more", false}};
    const QJsonObject conversation{{"id", "c9"}, {"members", QJsonArray{"u1", "u/2"}}};
    // A row's last column holds replies with a key missing or of the wrong type. For "images" it
    // adds an array whose element is the number 3, so elements are checked as well as the
    // container. For "remainingCount" the real number 2.0 reads as 2, while the text "2" is among
    // the unacceptable values.
    return {
        {"images", [](MomentOperations &) { return resultJson(MomentsApi::getForumMomentImages(57)); }, "GET",
         "/social/moments/57/images", {}, kNoMomentValue, QJsonObject{{"images", images}}, images,
         lackingOrWrong("images", QJsonObject{{"0", 1}}) + QList<QJsonObject>{QJsonObject{{"images", QJsonArray{3}}}}},
        {"view", [](MomentOperations &) { return resultJson(MomentsApi::recordForumMomentView(57)); }, "PUT",
         "/social/moments/57/view", {}, kNoMomentValue, QJsonObject{{"ignored", true}}},
        {"reaction", [](MomentOperations &) { return boolJson(MomentsApi::toggleForumMomentReaction(57)); }, "POST",
         "/social/moments/57/reaction", {}, kNoMomentValue, QJsonObject{{"reacted", true}}, true,
         lackingOrWrong("reacted", 1)},
        {"delete", [](MomentOperations &) { return resultJson(MomentsApi::deleteForumMoment(57)); }, "DELETE",
         "/social/moments/57"},
        {"delete an image, a real count read as a whole one",
         [](MomentOperations &) { return resultJson(MomentsApi::deleteForumMomentImage(57, 8)); }, "DELETE",
         "/social/moments/57/images/8", {}, kNoMomentValue, QJsonObject{{"remainingCount", 2.0}}, 2,
         lackingOrWrong("remainingCount", QStringLiteral("2"))},
        {"viewers, first page by default",
         [](MomentOperations &) { return resultJson(MomentsApi::getForumMomentViewers(57)); }, "GET",
         "/social/moments/57/viewers", {{"limit", "20"}, {"offset", "0"}}, kNoMomentValue, people, people},
        {"viewers, a later page",
         [](MomentOperations &) { return resultJson(MomentsApi::getForumMomentViewers(57, 10, 40)); }, "GET",
         "/social/moments/57/viewers", {{"limit", "10"}, {"offset", "40"}}, kNoMomentValue, people, people},
        {"likes, first page by default",
         [](MomentOperations &) { return resultJson(MomentsApi::getForumMomentLikes(57)); }, "GET",
         "/social/moments/57/likes", {{"limit", "20"}, {"offset", "0"}}, kNoMomentValue, QJsonObject{{"likes", QJsonArray{}}},
         QJsonObject{{"likes", QJsonArray{}}}},
        {"the conversation with the poster, whose id stays one path segment",
         [](MomentOperations &) { return resultJson(MomentsApi::getOrCreateDMConversation("u/2")); }, "POST",
         "/social/conversations", {}, QJsonObject{{"recipientId", "u/2"}}, QJsonObject{{"conversation", conversation}},
         conversation, lackingOrWrong("conversation")},
    };
}

// Stores a session before each test. The access token "T1" is the one expected later in the
// Authorization header.
class MomentsApiTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession("T1", "R1");
    }
};

TEST_F(MomentsApiTest, EveryOperationSendsItsRequestAndReadsItsReply)
{
    MomentOperations operations;
    walkEndpoints(*backend, operations, momentCases());
}

TEST_F(MomentsApiTest, OperationsShareOneClientThatCarriesTheSession)
{
    // Two calls must give the same client. The request below then shows that this client adds the
    // stored access token by itself, since the call passes none.
    EXPECT_EQ(MomentsApi::api(), MomentsApi::api());
    backend->on("PUT", "/social/moments/5/view", FakeReply::json(QJsonObject{}));
    runSync(MomentsApi::recordForumMomentView(5));
    // This must stop the test on a mismatch, because first() below needs a non-empty list.
    ASSERT_EQ(backend->requests().size(), 1);
    EXPECT_EQ(backend->requests().first().header("Authorization"), QByteArray("Bearer T1"));
}

TEST_F(MomentsApiTest, ServerRefusalsReachTheCallerUnchanged)
{
    backend->on("DELETE", "/social/moments/57",
                FakeReply::error(403, "forbidden", "Only the poster can delete this Moment."));
    // A try block is used instead of EXPECT_THROW because both the message and the status code of
    // the caught exception are compared.
    try {
        runSync(MomentsApi::deleteForumMoment(57));
        FAIL() << "no failure";
    } catch (const AccommodationException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Only the poster can delete this Moment."));
        EXPECT_EQ(e.statusCode(), std::optional<int>(403));
    }
}

// Only true, the number 1 and the text "true" in any letter case count as true. The text "1", the
// number 2 and " true" with a leading space do not: numbers are not read from text here and text
// is not trimmed.
TEST(MomentRecordTest, TrueLikeValues)
{
    const struct {
        QJsonValue value;
        bool expected;
    } cases[] = {
        {true, true},          {1, true},          {1.0, true},         {"true", true},  {"TRUE", true},
        {"True", true},        {false, false},     {0, false},          {"0", false},    {"1", false},
        {2, false},            {"yes", false},     {QJsonValue(), false}, {QJsonValue(QJsonValue::Undefined), false},
        {QJsonObject{}, false}, {" true", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MomentsApi::isTrue(c.value), c.expected) << jsonString(c.value);
}

// An id may be a whole number or the text of one, so 57 and "57" both give 57. 5.5 gives no id
// instead of being cut to 5. A moment is queued if its id is negative or its flag is true-like, so
// id 57 with the flag "TRUE" keeps its id and is still queued. An unreadable id alone does not
// make a moment queued.
TEST(MomentRecordTest, IdsAndQueuedMoments)
{
    const struct {
        const char *name;
        QJsonObject moment;
        std::optional<qint64> id;
        bool queued;
    } cases[] = {
        {"a server id", {{"id", 57}}, 57, false},
        {"an id in text", {{"id", "57"}}, 57, false},
        {"a negative id is queued", {{"id", -3}}, -3, true},
        {"a negative id in text is queued", {{"id", "-3"}}, -3, true},
        {"the flag wins over a positive id", {{"id", 57}, {"is_queued", true}}, 57, true},
        {"the flag as text", {{"id", 57}, {"is_queued", "TRUE"}}, 57, true},
        {"a fractional id is unreadable", {{"id", 5.5}}, std::nullopt, false},
        {"a word is unreadable", {{"id", "abc"}}, std::nullopt, false},
        {"no id", {}, std::nullopt, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(MomentsApi::momentId(c.moment), c.id) << c.name;
        EXPECT_EQ(MomentsApi::isQueuedMoment(c.moment), c.queued) << c.name;
    }
}

// The count always lies between 1 and 10. The number 2.7 is cut to 2, but the text "2.7" is not a
// whole number and falls back to 1, as do null, true and a missing key. Large values such as 1e15
// must end at 10 and not overflow the int on the way.
TEST(MomentRecordTest, ImageCountReadings)
{
    const struct {
        QJsonValue value;
        int frames;
    } cases[] = {
        {3, 3},     {"3", 3},  {2.7, 2},  {"2.7", 1}, {0, 1},  {-1, 1}, {"-4", 1},
        {"x", 1},   {QJsonValue(), 1}, {QJsonValue(QJsonValue::Undefined), 1}, {true, 1}, {10, 10},
        // No moment holds more than ten photos: a larger count is cut to ten.
        {11, 10},   {2147483647, 10}, {"2147483647", 10}, {1e15, 10},
    };
    for (const auto &c : cases) {
        QJsonObject moment{{"id", 1}};
        // An undefined value leaves the key out altogether, which tests a moment without any
        // count.
        if (!c.value.isUndefined())
            moment.insert("image_count", c.value);
        EXPECT_EQ(MomentsApi::imageCount(moment), c.frames) << jsonString(c.value);
    }
}

} // namespace
