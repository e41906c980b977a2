/*
 * Runs AccommodationApi's request pipeline against a fake backend, from the stored session through
 * sending, refreshing and time-outs to the decoded reply or the AccommodationException a caller
 * sees. Tests store a session, register routes, start requests as Pending tasks and compare the
 * outcome, using failureOf where a failure is expected. Session values, the clock and the recorded
 * requests belong to the fixture, and the table of running refreshes is shared between instances,
 * so tests with several cases reset what an earlier case could have changed. Time-outs run on the
 * fixture's clock, which a test must advance itself.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include "app/config/deployment_settings.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/account_access_events.h"
#include "tests/support/app_test.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

// The answer for tests that only need a request to succeed and do not care about its content.
const QJsonObject kOk{{"ok", true}};

// expiresIn is in seconds. Passing an undefined value leaves the key out altogether, which is how
// a server reply without an expiry is made.
QJsonObject tokens(const QString &access, const QString &refresh, QJsonValue expiresIn = 3600)
{
    QJsonObject reply{{"accessToken", access}, {"refreshToken", refresh}};
    if (!expiresIn.isUndefined())
        reply.insert("expiresIn", expiresIn);
    return reply;
}

// What a request failed with.
struct Failure {
    QString message;
    // Code and status are optional because some failures have neither: "Offline" and the missing
    // sign-in come without a status, and so does a 2xx reply that cannot be read.
    std::optional<QString> code;
    std::optional<int> status;
    FieldErrors fields;
};

// Runs the request to its end and turns the exception into plain values. A request that succeeds
// records a test failure and gives back an empty Failure, so the caller goes on. Other exception
// types are not caught here. It also works on a request that is already done, which the time-out
// tests rely on.
template<class T>
Failure failureOf(const Pending<T> &pending)
{
    try {
        pending.get();
    } catch (const AccommodationException &e) {
        return {e.message(), e.code(), e.statusCode(), e.fieldErrors()};
    }
    ADD_FAILURE() << "expected an AccommodationException";
    return {};
}

// A Task can only be moved, so it is handed over to a temporary Pending, which lives until the
// result has been read.
Failure failureOf(QCoro::Task<QJsonObject> task)
{
    return failureOf(Pending<QJsonObject>(std::move(task)));
}

// The instance reads the API root when built, so build it after the fixture set the root.
class PipelineTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        // The table is shared by every instance, so it is emptied before each test; otherwise a
        // refresh left over from an earlier test could be joined by this one.
        AccommodationApi::refreshes().clear();
        api = std::make_unique<AccommodationApi>();
    }
    std::unique_ptr<AccommodationApi> api;
};

} // namespace

TEST_F(PipelineTest, SendsBearerTokenJsonBodyAndOrderedQuery)
{
    // An hour of validity keeps the refresh out of the way, which the last check of this test
    // confirms.
    storeSession("T1", "R1", clock->nowMs() + 3'600'000);
    backend->on("POST", "/things/*/items", FakeReply::json(QJsonObject{{"id", "n1"}}, 201));

    // The keys are deliberately not in alphabetical order, so a query that was sorted on its way
    // would be noticed.
    const QJsonObject reply = runSync(api->request(
        "POST", "/things/abc/items",
        RequestOptions()
            .withQuery({{"z", "last first"}, {"a", "ä,&=/~-._"}, {"empty", ""}})
            .withBody(QJsonObject{{"title", "Room"}, {"count", 2}})));

    // The route answers 201, so this also shows that success is not limited to 200.
    EXPECT_EQ(reply, (QJsonObject{{"id", "n1"}}));
    ASSERT_EQ(backend->requests().size(), 1);
    const RecordedRequest sent = backend->requests().first();
    EXPECT_EQ(sent.header("Authorization"), "Bearer T1");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    // Form encoding: a space becomes "+", "ä" its two UTF-8 bytes, and ",&=/" are escaped while
    // "~-._" stay as they are. The key with an empty value is still sent, with its "=".
    EXPECT_EQ(sent.rawQuery, "z=last+first&a=%C3%A4%2C%26%3D%2F~-._&empty=");
    EXPECT_EQ(sent.json(), (QJsonObject{{"title", "Room"}, {"count", 2}}));
    EXPECT_EQ(backend->count("POST", "/auth/refresh"), 0);
}

// A path may bring its own query, which is sent unchanged. Once the options hold a query, that one
// takes its place entirely: the two are not merged, so drop=1 disappears.
TEST_F(PipelineTest, QueryReplacesTheQueryOfThePathOnlyWhenGiven)
{
    storeSession("T1", "R1");
    backend->on("GET", "/list", FakeReply::json(kOk));
    runSync(api->request("GET", "/list?keep=1"));
    runSync(api->request("GET", "/list?drop=1", RequestOptions().withQuery({{"page", "2"}})));
    ASSERT_EQ(backend->requests().size(), 2);
    EXPECT_EQ(backend->requests()[0].rawQuery, "keep=1");
    EXPECT_EQ(backend->requests()[1].rawQuery, "page=2");
}

// No session is stored here, so the request ends before anything goes out, and the failure has no
// status because no server answered.
TEST_F(PipelineTest, WithoutAnyTokenNothingIsSent)
{
    const Failure failure = failureOf(api->request("GET", "/things"));
    EXPECT_EQ(failure.message, "Please sign in to continue.");
    EXPECT_FALSE(failure.status);
    EXPECT_TRUE(backend->requests().isEmpty());
}

// An invite token in a request path is a capability: the 401 lines name the request without it.
TEST_F(PipelineTest, LoggedRequestPathsHoldNoInviteTokenOrQuery)
{
    const QString token = QStringLiteral("4f2a9c1e8b7d6a5f4e3d2c1b0a99887766554433221100ffeeddccbbaa998877");
    storeSession("T1", "R1", clock->nowMs() + 3'600'000);
    // Both the request and the refresh that follows are refused, so the lines written about a 401
    // come out on the way to the failure.
    backend->on("POST", "/social/groups/invites/*/join", FakeReply::error(401, "UNAUTHORIZED", "Expired"));
    backend->on("POST", "/auth/refresh", FakeReply::error(401, "UNAUTHORIZED", "Refresh expired"));
    // Must exist before the request starts, to catch the lines it writes.
    LogCapture logs;
    const Failure failure = failureOf(api->request("POST", "/social/groups/invites/" + token + "/join?ref=secret"));
    EXPECT_EQ(failure.status, 401);
    const QStringList lines = logs.texts(QStringLiteral("nestova.network"));
    // An ellipsis stands where the token was and another where the query was, while the rest of
    // the path stays readable. Finding this line first proves that something was logged, so the
    // two checks below cannot pass on an empty log.
    ASSERT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString &line) {
        return line.contains(QStringLiteral("POST /social/groups/invites/\u2026/join?\u2026"));
    })) << lines.join('\n').toStdString();
    EXPECT_FALSE(logs.anyContains(token));
    EXPECT_FALSE(logs.anyContains(QStringLiteral("secret")));
}

// An expired access token is normally renewed first, but without a refresh token there is nothing
// to renew it with, so it is sent as it is. The 401 that comes back is not retried, and the
// server's text and code give way to the client's own.
TEST_F(PipelineTest, AccessTokenWithoutRefreshTokenIsSentEvenWhenExpiredAndA401IsInvalidToken)
{
    storeSession("T1", QString(), clock->nowMs() - 1000);
    backend->on("GET", "/things", FakeReply::error(401, "UNAUTHORIZED", "Token expired"));

    const Failure failure = failureOf(api->request("GET", "/things"));
    EXPECT_EQ(failure.message, "Your session has expired. Sign out and sign in again.");
    EXPECT_EQ(failure.code, QString("INVALID_TOKEN"));
    EXPECT_EQ(failure.status, 401);
    EXPECT_EQ(backend->count("GET", "/things"), 1);
    EXPECT_EQ(backend->count("POST", "/auth/refresh"), 0);
}

// The limit is inclusive: with 30 000 ms left the token is renewed before the request, with 31 000
// ms left it is sent as it is.
TEST_F(PipelineTest, RefreshesOnlyWithinThirtySecondsOfExpiry)
{
    struct Case {
        qint64 expiresInMs;
        int refreshes;
    };
    for (const Case c : {Case{29'000, 1}, Case{30'000, 1}, Case{31'000, 0}}) {
        backend->clearRequests();
        // A case that refreshed has stored NEW and R2, so each case starts from an empty store
        // with its own session.
        secure->values.clear();
        storeSession("OLD", "R1", clock->nowMs() + c.expiresInMs);
        backend->on("POST", "/auth/refresh", FakeReply::json(tokens("NEW", "R2", 900)));
        backend->on("GET", "/things", FakeReply::json(kOk));

        runSync(api->request("GET", "/things"));
        EXPECT_EQ(backend->count("POST", "/auth/refresh"), c.refreshes) << c.expiresInMs;
        const QByteArray expected = c.refreshes ? "Bearer NEW" : "Bearer OLD";
        EXPECT_EQ(backend->requestsTo("GET", "/things").first().header("Authorization"), expected) << c.expiresInMs;
    }
}

TEST_F(PipelineTest, RefreshStoresTheNewSessionAndSendsNoBearer)
{
    // An empty access token forces a refresh before the request, whatever the expiry says.
    storeSession(QString(), "R1");
    // The fraction is dropped: 900.7 seconds are stored as 900 000 ms from now, so the token is
    // not thought to last longer than it does.
    backend->on("POST", "/auth/refresh", FakeReply::json(tokens("NEW", "R2", 900.7)));
    backend->on("GET", "/things", FakeReply::json(kOk));

    runSync(api->request("GET", "/things"));

    const RecordedRequest refresh = backend->requestsTo("POST", "/auth/refresh").first();
    // The refresh token in the body is the only credential of this call.
    EXPECT_FALSE(refresh.hasHeader("Authorization"));
    EXPECT_EQ(refresh.header("Content-Type"), "application/json");
    EXPECT_EQ(refresh.json(), (QJsonObject{{"refreshToken", "R1"}}));
    EXPECT_EQ(secure->values.value("accessToken"), "NEW");
    EXPECT_EQ(secure->values.value("refreshToken"), "R2");
    EXPECT_EQ(prefs->integer("accessTokenExpiresAt"), clock->nowMs() + 900'000);
    // Refresh token first, access token last: a crash in between never pairs a new access
    // token with a spent refresh token.
    EXPECT_EQ(secure->log.filter("write"), (QStringList{"write refreshToken", "write accessToken"}));
}

TEST_F(PipelineTest, RefreshWithoutExpiresInRemovesTheExpiry)
{
    // Expires at this very moment, which lies within the thirty seconds and so triggers the
    // refresh.
    storeSession("OLD", "R1", clock->nowMs());
    backend->on("POST", "/auth/refresh", FakeReply::json(tokens("NEW", "R2", QJsonValue(QJsonValue::Undefined))));
    backend->on("GET", "/things", FakeReply::json(kOk));
    runSync(api->request("GET", "/things"));
    // The old expiry must go along with the old token. Left in place, it would make the new token
    // look expired and every later request refresh again.
    EXPECT_FALSE(prefs->contains("accessTokenExpiresAt"));
    // With no expiry known, the next request does not refresh.
    runSync(api->request("GET", "/things"));
    EXPECT_EQ(backend->count("POST", "/auth/refresh"), 1);
}

TEST_F(PipelineTest, TenConcurrentRequestsShareOneRefresh)
{
    storeSession("OLD", "R1", clock->nowMs() - 1);
    // The delay keeps the refresh open long enough for all ten requests to find it running and
    // wait for it.
    backend->on("POST", "/auth/refresh", FakeReply::json(tokens("NEW", "R2")).delayed(20));
    backend->on("GET", "/things", FakeReply::json(kOk));

    // Each request is started before the first is waited for; waiting inside the loop would run
    // them one after another and test nothing about sharing.
    QList<Pending<QJsonObject>> requests;
    for (int i = 0; i < 10; ++i)
        requests.append(Pending<QJsonObject>(api->request("GET", "/things")));
    for (const auto &request : requests)
        EXPECT_EQ(request.get(), kOk);

    EXPECT_EQ(backend->count("POST", "/auth/refresh"), 1);
    for (const RecordedRequest &sent : backend->requestsTo("GET", "/things"))
        EXPECT_EQ(sent.header("Authorization"), "Bearer NEW");
    // The entry is removed once the refresh is done, so a later expiry starts a new one instead of
    // getting this old result.
    EXPECT_TRUE(AccommodationApi::refreshes().isEmpty());
}

// The running refresh is found by API root, not by instance. Sharing matters because a refresh
// token is replaced when used: a second refresh with R1 could be refused.
TEST_F(PipelineTest, SeparateInstancesShareTheRefreshOfTheApiRoot)
{
    storeSession(QString(), "R1");
    backend->on("POST", "/auth/refresh", FakeReply::json(tokens("NEW", "R2")).delayed(20));
    backend->on("GET", "/things", FakeReply::json(kOk));
    AccommodationApi other;
    Pending<QJsonObject> first(api->request("GET", "/things"));
    Pending<QJsonObject> second(other.request("GET", "/things"));
    first.get();
    second.get();
    EXPECT_EQ(backend->count("POST", "/auth/refresh"), 1);
}

TEST_F(PipelineTest, A401AfterAnotherRequestRefreshedResendsWithoutRefreshing)
{
    storeSession("T1", "R1");
    // Accepts T2 alone and holds its 401 back, so the stored token can change while the request
    // sent with T1 is still open.
    backend->on("GET", "/things", [](const RecordedRequest &request) {
        if (request.header("Authorization") == "Bearer T2")
            return FakeReply::json(kOk);
        return FakeReply::error(401, "UNAUTHORIZED", "Expired").held();
    });
    // Would hand out T3, which the route above rejects, so a needless refresh would show in the
    // outcome as well as in the count.
    backend->on("POST", "/auth/refresh", FakeReply::json(tokens("T3", "R3")));

    Pending<QJsonObject> request(api->request("GET", "/things"));
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    secure->values.insert("accessToken", "T2"); // another request refreshed meanwhile
    backend->releaseAll();

    // On the 401 the client sees that the stored token is no longer the one it sent, so it resends
    // with T2 and leaves the refresh token unspent.
    EXPECT_EQ(request.get(), kOk);
    EXPECT_EQ(backend->count("POST", "/auth/refresh"), 0);
    EXPECT_EQ(backend->count("GET", "/things"), 2);
}

// T1 is still the stored token when the 401 arrives, unlike in the test before, so here the client
// has to refresh and then sends the request again with T2.
TEST_F(PipelineTest, A401RefreshesOnceAndResends)
{
    storeSession("T1", "R1");
    backend->on("GET", "/things", [](const RecordedRequest &request) {
        return request.header("Authorization") == "Bearer T2" ? FakeReply::json(kOk)
                                                              : FakeReply::error(401, "UNAUTHORIZED", "Expired");
    });
    backend->on("POST", "/auth/refresh", FakeReply::json(tokens("T2", "R2")));
    EXPECT_EQ(runSync(api->request("GET", "/things")), kOk);
    EXPECT_EQ(backend->count("POST", "/auth/refresh"), 1);
}

// The route refuses the new token too. There is no second refresh, which stops an endless loop,
// and the second 401 is reported with the server's own text and code, not as an expired session.
TEST_F(PipelineTest, A401OnTheSecondAttemptIsAnOrdinaryFailure)
{
    storeSession("T1", "R1");
    backend->on("GET", "/things", FakeReply::error(401, "FORBIDDEN_THING", "You cannot see this."));
    backend->on("POST", "/auth/refresh", FakeReply::json(tokens("T2", "R2")));

    const Failure failure = failureOf(api->request("GET", "/things"));
    EXPECT_EQ(failure.message, "You cannot see this.");
    EXPECT_EQ(failure.code, QString("FORBIDDEN_THING"));
    EXPECT_EQ(failure.status, 401);
    EXPECT_EQ(backend->count("POST", "/auth/refresh"), 1);
    EXPECT_EQ(backend->count("GET", "/things"), 2);
}

// The outcomes fall into four groups: 401 and 403 mean signing in again, other error statuses mean
// trying later, a reply without two usable tokens counts as unexpected, and a dropped connection
// is "Offline".
TEST_F(PipelineTest, RefreshOutcomes)
{
    struct Case {
        const char *name;
        FakeReply refreshReply;
        QString message;
    };
    const QList<Case> cases{
        {"refused", FakeReply::error(401, "INVALID_REFRESH", "no"), "Please sign in to continue."},
        {"forbidden", FakeReply::error(403, "INVALID_REFRESH", "no"), "Please sign in to continue."},
        {"server error", FakeReply::html(500), "Could not reconnect to Nestova. Please try again shortly."},
        {"other status", FakeReply::error(400, "BAD", "no"), "Could not reconnect to Nestova. Please try again shortly."},
        {"not JSON", FakeReply::raw("<html>", "text/html"), "Nestova returned an unexpected response. Please try again."},
        {"JSON list", FakeReply::json(QJsonArray{1}), "Nestova returned an unexpected response. Please try again."},
        {"missing token", FakeReply::json(QJsonObject{{"accessToken", "A"}}),
         "Nestova returned an unexpected response. Please try again."},
        {"empty token", FakeReply::json(tokens("", "R2")), "Nestova returned an unexpected response. Please try again."},
        {"dropped", FakeReply::drop(), "Offline"},
    };
    for (const Case &c : cases) {
        backend->clearRequests();
        AccommodationApi::refreshes().clear();
        secure->values.clear();
        // Without an access token the refresh has to come first, so its outcome decides the whole
        // request and /things must not be reached.
        storeSession(QString(), "R1");
        backend->on("POST", "/auth/refresh", c.refreshReply);
        backend->on("GET", "/things", FakeReply::json(kOk));

        const Failure failure = failureOf(api->request("GET", "/things"));
        EXPECT_EQ(failure.message, c.message) << c.name;
        EXPECT_EQ(backend->count("GET", "/things"), 0) << c.name;
        // A refused or failed refresh never clears the session.
        EXPECT_EQ(secure->values.value("refreshToken"), "R1") << c.name;
    }
}

// The reply to a refresh counts only if the refresh token it was sent with is still the stored
// one. Otherwise the session has changed in the meantime, and writing the new tokens would bring
// back a session that was ended or overwrite another.
TEST_F(PipelineTest, ARefreshAnsweredAfterSignOutStoresNothing)
{
    storeSession(QString(), "R1");
    backend->on("POST", "/auth/refresh", FakeReply::json(tokens("NEW", "R2")).held());
    Pending<bool> refresh(api->refreshSession());
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    secure->values.clear(); // signed out meanwhile
    backend->releaseAll();
    // False means that no usable session is left, although the server did answer with tokens.
    EXPECT_FALSE(refresh.get());
    EXPECT_TRUE(secure->values.isEmpty());

    // Replaced by another sign-in meanwhile: keeps that session and reports it usable.
    backend->on("POST", "/auth/refresh", FakeReply::json(tokens("NEW", "R2")).held());
    secure->values.insert("refreshToken", "R1");
    Pending<bool> second(api->refreshSession());
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // The stored token is no longer the R1 this refresh was sent with, so the reply is discarded,
    // yet the result is true because another session is there to use.
    secure->values.insert("refreshToken", "OTHER");
    secure->values.insert("accessToken", "OTHER-ACCESS");
    backend->releaseAll();
    EXPECT_TRUE(second.get());
    EXPECT_EQ(secure->values.value("accessToken"), "OTHER-ACCESS");
}

TEST_F(PipelineTest, RepliesAndTheirFailures)
{
    struct Case {
        const char *name;
        FakeReply reply;
        // Decides which half of a case is checked: with a value the reply must decode to it,
        // without one the message and status must match.
        std::optional<QJsonObject> result; // nothing: the request fails
        QString message;
        std::optional<int> status;
    };
    const QString unavailable = "Nestova is temporarily unavailable. Please try again shortly.";
    const QString notCompleted = "Nestova could not complete this request. Please try again.";
    const QString unexpected = "Nestova returned an unexpected response. Please try again.";
    // Long replies are read on a worker, their longest list in parts side by side.
    QJsonArray items;
    // The texts hold quotes, brackets and braces, so splitting the list at brackets without
    // minding the strings would cut rows in the wrong place. The "ë" makes the encoding matter in
    // every row.
    for (int i = 0; i < 8000; ++i)
        items.append(QJsonObject{{"id", i}, {"text", QStringLiteral("Zo\u00eb's row %1, with \"quotes\" ] [ } {").arg(i)}});
    const QJsonObject longObject{{"items", items}, {"total", 8000}};
    const QByteArray longText = QJsonDocument(longObject).toJson(QJsonDocument::Compact);
    QByteArray longUndecodable = longText;
    // In UTF-8 the byte C3 must be followed by one from 80 to BF. 28 is not, so the text cannot be
    // decoded although its JSON structure is whole.
    longUndecodable.replace("\xc3\xab", "\xc3\x28"); // every ë broken
    // Failures of a 2xx reply and of the connection carry no status, while any other status is
    // kept even if its body is unreadable. A named charset wins, with UTF-8 as the default for
    // JSON and latin-1 for other types or unknown names. Undecodable text is "unexpected"; text
    // that decodes but is no JSON object is "not completed".
    const QList<Case> cases{
        {"long reply", FakeReply::raw(longText, "application/json"), longObject, {}, {}},
        {"long reply after a byte order mark", FakeReply::raw("\xef\xbb\xbf" + longText, "application/json"), longObject, {}, {}},
        {"long reply in latin-1", FakeReply::raw(QString::fromUtf8(longText).toLatin1(), "application/json; charset=ISO-8859-1"),
         longObject, {}, {}},
        {"long undecodable reply", FakeReply::raw(longUndecodable, "application/json"), {}, unexpected, {}},
        {"long reply cut short", FakeReply::raw(longText.chopped(1), "application/json"), {}, notCompleted, {}},
        {"long 404 keeps the status", FakeReply::raw(longText.chopped(1), "application/json", 404), {}, notCompleted, 404},
        {"empty 200", FakeReply::empty(200), QJsonObject{}, {}, {}},
        {"empty 204", FakeReply::empty(204), QJsonObject{}, {}, {}},
        {"utf-8 by default for JSON", FakeReply::raw("{\"name\":\"Zo\xc3\xab\"}", "application/json"),
         QJsonObject{{"name", QString::fromUtf8("Zo\xc3\xab")}}, {}, {}},
        {"named charset", FakeReply::raw("{\"name\":\"Zo\xeb\"}", "application/json; charset=ISO-8859-1"),
         QJsonObject{{"name", QString::fromUtf8("Zo\xc3\xab")}}, {}, {}},
        {"latin-1 when the type is not JSON", FakeReply::raw("{\"name\":\"Zo\xeb\"}", "text/plain"),
         QJsonObject{{"name", QString::fromUtf8("Zo\xc3\xab")}}, {}, {}},
        {"unknown charset reads as latin-1", FakeReply::raw("{\"name\":\"Zo\xeb\"}", "application/json; charset=x-nope"),
         QJsonObject{{"name", QString::fromUtf8("Zo\xc3\xab")}}, {}, {}},
        {"undecodable text", FakeReply::garbled(200), {}, unexpected, {}},
        {"2xx list", FakeReply::json(QJsonArray{1, 2}), {}, notCompleted, {}},
        {"2xx html", FakeReply::html(200), {}, notCompleted, {}},
        {"502 html, body not read", FakeReply::html(502), {}, unavailable, 502},
        {"503 stalled body", FakeReply::stallBody(503), {}, unavailable, 503},
        {"429", FakeReply::error(429, "RATE", "slow"), {}, "Too many attempts. Please wait a few minutes and try again.", 429},
        {"413", FakeReply::empty(413), {}, "This file is too large. Choose a smaller file and try again.", 413},
        {"404 html keeps the status", FakeReply::html(404), {}, notCompleted, 404},
        {"404 with message", FakeReply::error(404, "NOT_FOUND", "This stay is gone."), {}, "This stay is gone.", 404},
        {"302 is not followed", FakeReply::empty(302).withHeader("Location", "http://127.0.0.1:1/steal"), {},
         "Could not complete this request. Please try again.", 302},
        {"dropped connection", FakeReply::drop(), {}, "Offline", {}},
    };
    storeSession("T1", "R1");
    for (const Case &c : cases) {
        backend->on("GET", "/things", c.reply);
        // Kept as a Pending so that either branch below can read the same request: get() for a
        // result, failureOf for a failure.
        Pending<QJsonObject> request(api->request("GET", "/things"));
        if (c.result) {
            EXPECT_EQ(request.get(), *c.result) << c.name;
            continue;
        }
        const Failure failure = failureOf(request);
        EXPECT_EQ(failure.message, c.message) << c.name;
        EXPECT_EQ(failure.status, c.status) << c.name;
    }
}

TEST_F(PipelineTest, FieldErrorsAndCodeOfAnErrorReply)
{
    storeSession("T1", "R1");
    // The field errors replace the general "Validation failed" in the message, one per line and in
    // the order sent. The known length rule for the title is reworded with its limit of 5, while
    // "Required" passes through as it came.
    backend->on("POST", "/accommodation",
                FakeReply::error(422, "VALIDATION_FAILED", "Validation failed",
                                 {{"title", "Too small: expected string to have >=5 characters"}, {"city", "Required"}}));
    const Failure failure = failureOf(api->request("POST", "/accommodation", RequestOptions().withBody(QJsonObject{})));
    EXPECT_EQ(failure.message, "Listing title must contain at least 5 characters.\nRequired");
    EXPECT_EQ(failure.code, QString("VALIDATION_FAILED"));
    EXPECT_EQ(failure.status, 422);
    EXPECT_EQ(failure.fields.value("city"), "Required");
}

TEST_F(PipelineTest, AccountSetupAndVerificationCodesAskForARecheck)
{
    storeSession("T1", "R1");
    for (const char *code : {"ACCOUNT_VERIFICATION_REQUIRED", "ACCOUNT_SETUP_REQUIRED"}) {
        backend->on("GET", "/things", FakeReply::error(403, code, "Verify your account first."));
        // The counter is shared and outlives a test, so checks compare with the value read just
        // before instead of a fixed number.
        const qint64 before = AccountAccessEvents::changes().value();
        int notified = 0;
        auto connection = QObject::connect(&AccountAccessEvents::changes(), &IntValueNotifier::changed, [&] { ++notified; });
        const Failure failure = failureOf(api->request("GET", "/things"));
        // The handler refers to `notified`, a local of this round, so it has to be disconnected
        // before the round ends.
        QObject::disconnect(connection);
        EXPECT_EQ(failure.message, "Verify your account first.");
        EXPECT_EQ(failure.code, QString(code));
        EXPECT_EQ(AccountAccessEvents::changes().value(), before + 1);
        EXPECT_EQ(notified, 1);
    }
    // Also a 403, but with another code: the code decides whether a recheck is asked for, not the
    // status.
    backend->on("GET", "/things", FakeReply::error(403, "FORBIDDEN", "No."));
    const qint64 before = AccountAccessEvents::changes().value();
    failureOf(api->request("GET", "/things"));
    EXPECT_EQ(AccountAccessEvents::changes().value(), before);
}

// The long limit goes to sending a file, and to reading a single file or the file list, in a
// conversation or channel. The same paths with DELETE or PUT, a preview, a group's file, and a
// path whose id is empty keep the ordinary 45 seconds.
TEST(AccommodationApiTimeoutTest, FileRoutesWaitLonger)
{
    struct Case {
        const char *method;
        const char *path;
        int seconds;
    };
    for (const Case c : {
             Case{"POST", "/social/conversations/c1/files", 300},
             Case{"GET", "/social/channels/ch1/files/f1", 300},
             Case{"GET", "/social/conversations/c1/files", 300},
             Case{"DELETE", "/social/conversations/c1/files/f1", 45},
             Case{"PUT", "/social/channels/ch1/files/f1", 45},
             Case{"GET", "/social/channels/ch1/files/f1/preview", 45},
             Case{"GET", "/social/groups/g1/files/f1", 45},
             Case{"GET", "/social/conversations/c1/messages", 45},
             Case{"GET", "/social/conversations//files", 45},
         })
        EXPECT_EQ(AccommodationApi::timeoutFor(c.method, c.path), std::chrono::seconds(c.seconds)) << c.method << c.path;
}

TEST_F(PipelineTest, TimeOutsRunOnTheClockAndMapToOffline)
{
    struct Case {
        const char *name;
        const char *method;
        QString path;
        FakeReply reply;
        std::chrono::milliseconds bound;
    };
    // A stalled body is also held, so its headers wait until releaseAll() and the test decides
    // when the second wait begins.
    const QList<Case> cases{
        {"no headers", "GET", "/things", FakeReply::stall(), 45s},
        {"headers but no body", "GET", "/things", FakeReply::stallBody(200).held(), 45s},
        {"file upload", "POST", "/social/conversations/c1/files", FakeReply::stall(), 300s},
        {"file download body", "GET", "/social/channels/ch1/files/f1", FakeReply::stallBody(200).held(), 300s},
    };
    storeSession("T1", "R1");
    for (const Case &c : cases) {
        backend->clearRequests();
        backend->clearRoutes();
        backend->on(c.method, c.path, c.reply);
        Pending<QJsonObject> request(api->request(c.method, c.path));
        // The clock may only move once the request has arrived; the limit would otherwise be
        // measured from an unknown point.
        ASSERT_TRUE(backend->waitForRequests(1)) << c.name;
        if (c.reply.kind == FakeReply::Kind::StallBody) {
            // Once the headers are in, the bound starts again for the body.
            clock->advance(1ms);
            backend->releaseAll();
            // The clock moved by 1 ms before the headers were released, so the old timer has 44
            // 999 ms left of 45 000. Seeing the full bound proves that a new timer was set for the
            // body.
            ASSERT_TRUE(waitUntil([&] { return clock->msUntilNext() == c.bound.count(); })) << c.name;
        }
        // Checks both sides of the limit: still open one millisecond before it, done exactly on
        // it.
        clock->advance(c.bound - 1ms);
        EXPECT_FALSE(request.isDone()) << c.name;
        clock->advance(1ms);
        ASSERT_TRUE(request.waitDone()) << c.name;
        EXPECT_EQ(failureOf(request).message, "Offline") << c.name;
    }
}

TEST_F(PipelineTest, TheBodyGetsItsOwnTimeOutAfterTheHeaders)
{
    storeSession("T1", "R1");
    backend->on("GET", "/things", FakeReply::stallBody(200).held());
    Pending<QJsonObject> request(api->request("GET", "/things"));
    ASSERT_TRUE(backend->waitForRequests(1));
    clock->advance(30s); // 30 s waiting for the headers, which then arrive and restart the bound
    backend->releaseAll();
    // After 30 s the wait for the headers had 15 000 ms left, so 45 000 can only come from a fresh
    // limit. Advancing before this point could end the request on the old one.
    ASSERT_TRUE(waitUntil([&] { return clock->msUntilNext() == 45'000; }));
    clock->advance(44s); // 74 s in all, but only 44 s on the body
    EXPECT_FALSE(request.isDone());
    clock->advance(1s);
    ASSERT_TRUE(request.waitDone());
    EXPECT_EQ(failureOf(request).message, "Offline");
}

// Ordinary requests get a new limit for the body, but a refresh has a single one of 20 000 ms. It
// needs a tighter bound because other requests may be waiting for its outcome.
TEST_F(PipelineTest, TheRefreshHasTwentySecondsForTheWholeExchange)
{
    storeSession(QString(), "R1");
    backend->on("POST", "/auth/refresh", FakeReply::stall());
    Pending<QJsonObject> request(api->request("GET", "/things"));
    ASSERT_TRUE(backend->waitForRequests(1));
    clock->advance(19'999ms);
    EXPECT_FALSE(request.isDone());
    clock->advance(1ms);
    ASSERT_TRUE(request.waitDone());
    EXPECT_EQ(failureOf(request).message, "Offline");
    // A refresh that timed out leaves the table too, so the next request can try again instead of
    // joining the dead one.
    EXPECT_TRUE(AccommodationApi::refreshes().isEmpty());
}

TEST_F(PipelineTest, ConnectionFailuresAreOffline)
{
    storeSession("T1", "R1");
    // Listening on port 0 makes the system pick a free port. Closing the socket again leaves a
    // port number on which nothing is expected to listen, so the connection is refused.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    DeploymentSettings settings = DeploymentSettings::current();
    settings.apiRoot = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(port);
    // Set before the next instance is built, since an instance reads the API root in its
    // constructor.
    DeploymentSettings::override(settings);
    AccommodationApi unreachable;
    EXPECT_EQ(failureOf(unreachable.request("GET", "/things")).message, "Offline");

    AccommodationApi closedClient;
    closedClient.close();
    EXPECT_EQ(failureOf(closedClient.request("GET", "/things")).message, "Offline");
}

TEST_F(PipelineTest, PlainHttpIsRefusedOutsideTheConfiguredLocalServer)
{
    storeSession("T1", "R1");
    // Another service on this machine is no more the API than a remote host is.
    const QString otherLocalPort = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(backend->port() == 631 ? 632 : 631);
    // The other local root uses port 631, or 632 should the backend itself run on 631, so it
    // differs from the configured one in every run. Both roots are given to the constructor
    // directly and leave the settings alone.
    for (const QString &root : {QStringLiteral("http://api.example.org/api/v1"), otherLocalPort}) {
        AccommodationApi insecure(nullptr, root);
        EXPECT_EQ(failureOf(insecure.request("GET", "/things")).message,
                  "Nestova returned an unexpected response. Please try again.")
            << root.toStdString();
    }
    // The refusal comes before sending, so the stored bearer token does not leave over such a
    // connection.
    EXPECT_TRUE(backend->requests().isEmpty());
}

TEST(AccommodationApiReplyCapTest, FileDownloadsMayCarryTheLargestFileInBase64)
{
    // Base64 writes 4 characters for every 3 bytes started, hence the + 2 before dividing. For 52
    // 428 800 bytes that is 17 476 267 groups, or 69 905 068 characters.
    const qint64 file = (AccommodationApi::kMaxFileBytes + 2) / 3 * 4; // 50 MiB in base64
    const qint64 other = HttpClient::kDefaultMaxBodyBytes;
    EXPECT_LE(other, 16 * 1024 * 1024);
    struct Case {
        const char *method;
        const char *path;
        qint64 cap;
    };
    for (const Case c : {
             Case{"GET", "/social/conversations/c1/files/f1", file},
             Case{"GET", "/social/channels/ch%201/files/f1", file},
             Case{"POST", "/social/conversations/c1/files", other}, // the upload's answer is small
             Case{"GET", "/social/conversations/c1/files", other},
             Case{"GET", "/social/channels/ch1/files/f1/preview", other},
             Case{"GET", "/social/groups/g1/files/f1", other},
             Case{"GET", "/social/moments/7/images", other},
             Case{"GET", "/social/conversations/c1/messages", other},
         }) {
        const qint64 cap = AccommodationApi::replyCapFor(c.method, c.path);
        EXPECT_GE(cap, c.cap) << c.method << c.path;
        // The cap has to hold the file plus the JSON around it, but not much more: a sixteenth and
        // 2 MiB on top, which makes 76 371 286 bytes the most allowed for a download.
        EXPECT_LE(cap, c.cap + c.cap / 16 + 2 * 1024 * 1024) << c.method << c.path;
    }
}

TEST_F(PipelineTest, AReplyLargerThanItsRouteCarriesIsRefused)
{
    storeSession("T1", "R1");
    // A valid object just over the default cap, and the same as a file download.
    const qint64 over = HttpClient::kDefaultMaxBodyBytes + 1;
    const QByteArray prefix = R"({"data":")";
    // The prefix takes 9 bytes and the closing quote and brace 2, so the filler is `over` less 11
    // and the whole is a valid object of exactly `over` bytes. The size alone can be the reason
    // for refusing it.
    QByteArray body = prefix + QByteArray(over - prefix.size() - 2, 'A') + R"("})";
    ASSERT_EQ(body.size(), over);
    backend->on("GET", "/social/conversations/c1/messages", FakeReply::raw(body, "application/json"));
    backend->on("GET", "/social/conversations/c1/files/f1", FakeReply::raw(body, "application/json"));

    const Failure refused = failureOf(api->request("GET", "/social/conversations/c1/messages"));
    EXPECT_EQ(refused.message, "Nestova returned an unexpected response. Please try again.");
    // The reply was a 200, so the refusal counts as an unreadable answer and has no status.
    EXPECT_FALSE(refused.status);
    body.clear();
    // The very same bytes pass on a file route, which shows that the cap depends on the route and
    // that the content is not at fault.
    const QJsonObject file = runSync(api->request("GET", "/social/conversations/c1/files/f1"));
    EXPECT_EQ(file.value("data").toString().size(), over - prefix.size() - 2);
}

TEST_F(PipelineTest, CurrentUserIsTheUserObjectOfAuthMe)
{
    storeSession("T1", "R1");
    backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "u1"}}}}));
    EXPECT_EQ(runSync(api->currentUser()), (QJsonObject{{"id", "u1"}}));

    backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", "u1"}}));
    // A "user" that is no object raises TypeException, not AccommodationException, so failureOf
    // cannot be used here.
    EXPECT_THROW(runSync(api->currentUser()), TypeException);
}

// Every error status is the server's answer: a refusal must never read as a failed connection
// (Qt turns some statuses, such as 400, 407 and 418, into errors of its connection ranges).
TEST_F(PipelineTest, EveryErrorStatusIsAnAnswerWithItsTextCodeAndStatus)
{
    const QString serverText = "The server refused this.";
    // The order of the checks matters: from 500 on, the status decides before anything else, then
    // come the three statuses with their own texts. For those and for 5xx the server's text and
    // code are dropped; every other status passes both through.
    const auto expected = [&](int status) -> Failure {
        if (status >= 500)
            return {"Nestova is temporarily unavailable. Please try again shortly.", std::nullopt, status, {}};
        if (status == 429)
            return {"Too many attempts. Please wait a few minutes and try again.", std::nullopt, status, {}};
        if (status == 413)
            return {"This file is too large. Choose a smaller file and try again.", std::nullopt, status, {}};
        if (status == 401)
            return {"Your session has expired. Sign out and sign in again.", QString("INVALID_TOKEN"), status, {}};
        return {serverText, QString("REFUSED"), status, {}};
    };
    storeSession("T1", QString()); // no refresh token: a 401 cannot be refreshed
    // Goes through all 200 statuses from 400 to 599, so a status that the network library reports
    // in an unusual way shows up by its number.
    for (int status = 400; status <= 599; ++status) {
        backend->on("PATCH", "/things/t1", FakeReply::error(status, "REFUSED", serverText));
        const Failure failure = failureOf(api->request("PATCH", "/things/t1", RequestOptions().withBody(QJsonObject{})));
        const Failure want = expected(status);
        EXPECT_EQ(failure.message, want.message) << status;
        EXPECT_EQ(failure.code, want.code) << status;
        EXPECT_EQ(failure.status, want.status) << status;
    }
}

// The status line has arrived in these cases, but the message and code are in the body, which
// breaks off. The failure therefore counts as a lost connection and the status is dropped, even
// for a 200.
TEST_F(PipelineTest, AConnectionLostWhileReadingTheBodyIsOffline)
{
    storeSession("T1", "R1");
    for (int status : {200, 400, 404, 422}) {
        backend->on("GET", "/things", FakeReply::cutBody(FakeReply::error(status, "REFUSED", "A long enough message")));
        const Failure failure = failureOf(api->request("GET", "/things"));
        EXPECT_EQ(failure.message, "Offline") << status;
        EXPECT_FALSE(failure.status) << status;
    }
}
