/*
 * Tests the sample backend at three depths: how routes are registered, how lists are cut into
 * pages, and in what order the channel routes check a request. The registration and paging tests
 * call the backend's helpers directly and need no sign-in. The channel tests start a backend, sign
 * in over HTTP and send raw requests with the token from that sign-in, so a body can be malformed
 * on purpose. Larger tests are tables of cases run in a loop, with SCOPED_TRACE naming the case
 * that failed.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>

#include "app/services/business/http_client.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/tools/sample_backend/sample_sign_in.h"
#include "tools/sample_backend/sample_backend.h"
#include "tools/sample_backend/sample_context.h"
#include "tools/sample_backend/sample_paging.h"

using namespace nestova;
using namespace nestova::test;
using namespace nestova::sample;

namespace {

// A handler for on(), whose handlers take a QString after the request; those given to onPublic()
// take the request alone. The registration tests send no requests, so what it replies does not
// matter.
FakeReply answered(const RecordedRequest &, const QString &)
{
    return ok();
}

} // namespace

// ---- Route registration ----

TEST(SampleRouteBookTest, TheSameMethodAndPathTwiceIsRefusedNamingBothPlaces)
{
    SampleContext context{SampleBackendOptions{}};
    // The line after this call derives firstLine from its own __LINE__, so the two must stay
    // adjacent. Anything put between them, even a comment, makes firstLine point at the wrong line
    // and the search for it in the refusal fail.
    context.on("GET", QStringLiteral("/things/*"), answered);
    const int firstLine = __LINE__ - 1;
    // Another method, another path, and a public route of another path are routes of their own.
    context.on("PUT", QStringLiteral("/things/*"), answered);
    context.on("GET", QStringLiteral("/things/*/parts"), answered);
    context.onPublic("GET", QStringLiteral("/things"), [](const RecordedRequest &) { return ok(); });

    // Runs one registration and hands back the refusal's text. An accepted duplicate gives
    // "(accepted)", which contains none of the texts searched for, so the expectation fails
    // instead of passing unnoticed. Exceptions of other types are not caught here and fail the
    // test by themselves.
    const auto refusal = [](const std::function<void()> &registerAgain) -> std::string {
        try {
            registerAgain();
        } catch (const DuplicateRoute &e) {
            return e.what();
        }
        return "(accepted)";
    };
    // Repeats the first registration exactly. As above, secondLine is taken from the line right
    // below, so the call has to stay on one line with nothing in between.
    const std::string authed = refusal([&] { context.on("GET", QStringLiteral("/things/*"), answered); });
    const int secondLine = __LINE__ - 1;
    EXPECT_NE(authed.find("GET /things/* is registered twice"), std::string::npos) << authed;
    // The message must give file and line of the earlier registration as well as of the refused
    // one, so that a clash can be traced to both places from the text alone.
    EXPECT_NE(authed.find(__FILE__ ":" + std::to_string(firstLine)), std::string::npos) << authed;
    EXPECT_NE(authed.find(__FILE__ ":" + std::to_string(secondLine)), std::string::npos) << authed;

    // A public route may not shadow a signed-in one either, nor the other way round.
    EXPECT_NE(refusal([&] { context.onPublic("PUT", QStringLiteral("/things/*"), [](const RecordedRequest &) { return ok(); }); })
                  .find("PUT /things/* is registered twice"),
              std::string::npos);
    EXPECT_NE(refusal([&] { context.on("GET", QStringLiteral("/things"), answered); }).find("GET /things is registered twice"),
              std::string::npos);
}

// Building the backend is the whole check. If a DuplicateRoute is thrown on the way, its text
// becomes the failure message and shows which two registrations clash.
TEST(SampleRouteBookTest, EveryRouteOfTheSampleBackendIsRegisteredOnce)
{
    try {
        SampleBackend backend;
    } catch (const DuplicateRoute &e) {
        FAIL() << e.what();
    }
}

// ---- Paging ----

TEST(SamplePagingTest, PagesCutEveryListAlike)
{
    // Selects the function under test: From runs pageFrom, Number runs pageNumber and Before runs
    // pageBefore.
    enum class Cut { From, Number, Before };
    struct Case {
        const char *name;
        Cut cut;
        qsizetype total;
        qsizetype at; // the first row, the page number or the row the page ends before
        qsizetype size;
        // Begin, end and hasMore, with end exclusive: {20, 25, false} holds the five rows 20 to
        // 24. For a page cut backwards, hasMore speaks of rows before begin, not after end.
        PageSpan expected;
    };
    // Page 3 of 25 rows by ten starts at (3 - 1) * 10 = 20 and its end is held to 25, so nothing
    // follows. Backwards from row 100 by 30 gives 70 to 100 with older rows left, while backwards
    // from row 30 reaches row 0 exactly and has no more. A start past the end becomes the total, 9
    // of 5 giving the empty span 5 to 5, and a negative start becomes 0.
    const QList<Case> cases{
        {"an empty list, forwards", Cut::From, 0, 0, 10, {0, 0, false}},
        {"an empty list, by number", Cut::Number, 0, 1, 10, {0, 0, false}},
        {"an empty list, backwards", Cut::Before, 0, 0, 30, {0, 0, false}},
        {"a first page with more after it", Cut::From, 25, 0, 10, {0, 10, true}},
        {"a last page that is full", Cut::From, 20, 10, 10, {10, 20, false}},
        {"a last page that is short", Cut::From, 25, 20, 10, {20, 25, false}},
        {"a start past the end", Cut::From, 5, 9, 2, {5, 5, false}},
        {"a negative start reads from the first row", Cut::From, 5, -3, 2, {0, 2, true}},
        {"the third page of ten", Cut::Number, 25, 3, 10, {20, 25, false}},
        {"page 0 is the first page", Cut::Number, 25, 0, 10, {0, 10, true}},
        {"a page past the last", Cut::Number, 25, 4, 10, {25, 25, false}},
        {"the newest page, backwards", Cut::Before, 100, 100, 30, {70, 100, true}},
        {"the oldest page, backwards, exactly full", Cut::Before, 100, 30, 30, {0, 30, false}},
        {"the oldest page, backwards, short", Cut::Before, 100, 20, 30, {0, 20, false}},
        {"backwards before the first row", Cut::Before, 100, 0, 30, {0, 0, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The last branch takes whatever is neither From nor Number, so a new Cut value needs its
        // own branch here or it would run as pageBefore.
        const PageSpan span = c.cut == Cut::From     ? pageFrom(c.total, c.at, c.size)
                              : c.cut == Cut::Number ? pageNumber(c.total, c.at, c.size)
                                                     : pageBefore(c.total, c.at, c.size);
        EXPECT_EQ(span.begin, c.expected.begin);
        EXPECT_EQ(span.end, c.expected.end);
        EXPECT_EQ(span.hasMore, c.expected.hasMore);
    }
}

TEST(SamplePagingTest, ACursorNamesItsRowOrNothing)
{
    // The id "b" stands at rows 1 and 3, so the case that expects 3 tells a search that keeps the
    // last match from one that stops at the first.
    const QList<QJsonObject> rows{{{"id", "a"}}, {{"id", "b"}}, {{"id", "c"}}, {{"id", "b"}}};
    struct Case {
        const char *name;
        QString cursor;
        // Empty when the cursor names no row; 0 is a real answer, the one for "a", so the two must
        // not be confused.
        std::optional<qsizetype> row;
    };
    const QList<Case> cases{
        {"no cursor", QString(), std::nullopt},
        {"a cursor of the first row", "a", 0},
        {"a cursor of the last row", "c", 2},
        {"a key met twice names its last row", "b", 3},
        {"a cursor that names no row", "zz", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cursorRow(rows, c.cursor, rowId), c.row);
    }
    EXPECT_EQ(cursorRow(QList<QJsonObject>(), QStringLiteral("a"), rowId), std::nullopt);
}

// ---- The channel routes' first checks ----

namespace {

// Talks to the backend through HttpClient instead of the API clients, which leaves method, path
// and body bytes entirely to the test.
class SampleChannelChecksTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        SampleBackendOptions options;
        // Copies the fixture's clock pointer into the function, so the backend reads the test's
        // time without capturing the fixture itself.
        options.nowMs = [clock = clock] { return clock->nowMs(); };
        server = std::make_unique<SampleBackend>(options);
        // Tendai runs Campus News, follows Sports Desk and is not among the Residence Council's people.
        token = signInToSample(http, *server, [](const SampleAccount &a) { return a.username == QLatin1String("tendai"); })
                    .value("accessToken")
                    .toString()
                    .toLatin1();
        // A fatal failure in SetUp keeps the test body from running, so a failed sign-in is
        // reported once here and not as a wrong status in case after case.
        ASSERT_FALSE(token.isEmpty());
    }
    void TearDown() override
    {
        server.reset();
        AppTest::TearDown();
    }

    // Sends one request as the signed-in user and waits for the reply. Refusals such as 403 or 404
    // come back as a reply with that status, which is what the cases compare.
    HttpReply send(const QByteArray &method, const QString &path, const QByteArray &body)
    {
        QNetworkRequest request(QUrl(server->apiRoot() + path));
        request.setRawHeader("Authorization", "Bearer " + token);
        // Requests without a body go out without a content type, as in the GET, the DELETE and the
        // pin case that leaves its body out.
        if (!body.isEmpty())
            request.setRawHeader("Content-Type", "application/json");
        return runSync(http.exchange(request, method, body, std::chrono::seconds(10), HttpClient::TimeoutScope::WholeExchange,
                                     [](int) { return true; }));
    }

    HttpClient http;
    std::unique_ptr<SampleBackend> server;
    QByteArray token;
};

} // namespace

// The order shows in requests that break several rules at once. The same array body gets 404 on an
// unknown channel, 403 on a channel the user merely follows and 400 on the one they run, so the
// body is judged last.
TEST_F(SampleChannelChecksTest, AChannelRouteAnswersAMissingChannelThenMissingRightsThenABadBody)
{
    // stableId turns a seed key into the id the seeded channel has, so the paths need no lookup
    // first. The keys must match the seed, except "channel/nowhere", which must stay without a
    // channel.
    const QString news = QStringLiteral("/social/channels/") + stableId(QStringLiteral("channel/campus-news"));
    const QString sports = QStringLiteral("/social/channels/") + stableId(QStringLiteral("channel/sports-desk"));
    const QString council = QStringLiteral("/social/channels/") + stableId(QStringLiteral("channel/residence-council"));
    const QString unknown = QStringLiteral("/social/channels/") + stableId(QStringLiteral("channel/nowhere"));
    // Valid JSON of the wrong shape, so it is refused for not being an object; the "not json" case
    // covers text that does not parse.
    const QByteArray notAnObject = "[1, 2]";
    struct Case {
        const char *name;
        QByteArray method;
        QString path;
        QByteArray body;
        int status;
        QString message; // empty: not compared
    };
    // A private channel answers outsiders with the very message of an unknown one, so the reply
    // does not give away that it exists. Pinning asks for less than admin rights: on the followed
    // channel it fails for its missing body, not with 403, and passes once the body is there.
    const QList<Case> cases{
        {"an unknown channel, before its rights and body", "PATCH", unknown, notAnObject, 404, "This channel was not found."},
        {"an unknown channel's updates", "POST", unknown + "/updates", "{}", 404, "This channel was not found."},
        {"a private channel the user is not in", "GET", council, {}, 404, "This channel was not found."},
        {"a private channel's pin", "PUT", council + "/pin", R"({"pinned":true})", 404, "This channel was not found."},
        {"an unknown channel's SpillBox", "POST", unknown + "/spillbox/prompts/p1/spills", "{}", 404,
         "This SpillBox was not found."},
        {"a change by a follower, before its body", "PATCH", sports, notAnObject, 403,
         "Only channel admins can change the channel."},
        {"an update by a follower", "POST", sports + "/updates", R"({"body":"Hi"})", 403,
         "Only channel admins can post updates."},
        {"a deletion by someone but its owner", "DELETE", sports, {}, 403, "Only the channel's owner can delete it."},
        {"a change that is no object", "PATCH", news, notAnObject, 400, "The request body must be a JSON object."},
        {"an update that is no JSON", "POST", news + "/updates", "not json", 400, "The request body must be a JSON object."},
        {"a pin without a body", "PUT", sports + "/pin", {}, 400, "The request body must be a JSON object."},
        {"a read mark that is no object", "PUT", sports + "/read", "\"u1\"", 400, "The request body must be a JSON object."},
        {"a pin that passes", "PUT", sports + "/pin", R"({"pinned":true})", 200, QString()},
    };
    // The cases share one backend and run in order. The one request that is accepted comes last,
    // so the refusals before it are checked against the seeded state.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const HttpReply reply = send(c.method, c.path, c.body);
        EXPECT_EQ(reply.status, c.status) << reply.body.toStdString();
        if (!c.message.isEmpty())
            EXPECT_EQ(QJsonDocument::fromJson(reply.body)["error"]["message"].toString(), c.message);
    }
}
