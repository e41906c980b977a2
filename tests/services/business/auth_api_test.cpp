/*
 * Drives AuthApi against a scripted local server and a clock that the test moves by hand. A test
 * usually registers a reply on backend, starts a call with post() or postSession(), and reads the
 * outcome through runSync or Pending. Failures are compared by the exact message the user would
 * see, so rewording one in the client breaks the matching case here. The fixture holds the client
 * by pointer, which lets a test destroy it while its calls are still waiting.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include "app/config/deployment_settings.h"
#include "app/services/business/api_exception.h"
#include "app/services/business/auth_api.h"
#include "tests/support/app_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

// A complete session answer, the smallest shape the session tests expect postSession() to accept.
// The broken answers further down are copies with one member removed or replaced, so this constant
// has to stay valid in itself.
const QJsonObject kSession{{"accessToken", "access-0123456789-0123456789-0123456789"},
                           {"refreshToken", "refresh-1"},
                           {"expiresIn", 900},
                           {"user", QJsonObject{{"id", "u1"}, {"email", "a@b.co"}, {"displayName", "Ann"}, {"username", "ann"}}}};

// The message of the ApiException a finished call failed with; fails the test when it succeeded
// or failed otherwise.
QString authFailureOf(const Pending<QJsonObject> &call)
{
    // Taking the result rethrows whatever the call failed with. An exception of another type is
    // not caught here, so it leaves the helper and GoogleTest reports it as a failure of the
    // running test.
    try {
        call.get();
    } catch (const ApiException &e) {
        return e.message();
    }
    // ADD_FAILURE does not stop the test, which is why a value still has to be returned below. The
    // empty text then also fails the caller's comparison with a real message.
    ADD_FAILURE() << "expected an ApiException";
    return {};
}

class AuthApiTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        api = std::make_unique<AuthApi>();
    }
    // Held by pointer and not by value so that a test can call reset() while requests are in
    // flight.
    std::unique_ptr<AuthApi> api;
};

} // namespace

TEST_F(AuthApiTest, PostsJsonBelowAuthWithoutAnyToken)
{
    // Even with a stored session, nothing but the content type goes with the request.
    storeSession("stored-access", "stored-refresh");
    backend->on("POST", "/auth/availability", FakeReply::json(QJsonObject{{"available", true}}));

    // The null member is part of the check: it has to reach the server as an explicit null and not
    // be dropped from the body.
    const QJsonObject answer =
        runSync(api->post("/availability", JsonMembers{{"field", "username"}, {"value", "ann"}, {"n", QJsonValue::Null}}));
    EXPECT_EQ(answer, (QJsonObject{{"available", true}}));

    const QList<RecordedRequest> sent = backend->requestsTo("POST", "/auth/availability");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_FALSE(sent[0].hasHeader("Authorization"));
    // The members keep the order the caller gave.
    EXPECT_EQ(sent[0].body, R"({"field":"username","value":"ann","n":null})");
}

TEST_F(AuthApiTest, AnswersAreJudgedInOrder)
{
    // Wraps field and message pairs in an error body, keeping their order. The last case below
    // passes five pairs: the phone message repeats the username one and is skipped, and the
    // displayName text is reworded to "Name must contain at least 2 characters." as the third
    // line. The password message would be a fourth, so it is left out.
    const auto fields = [](const QList<QPair<QString, QString>> &list) {
        QJsonArray array;
        for (const auto &[field, message] : list)
            array.append(QJsonObject{{"field", field}, {"message", message}});
        return QJsonObject{{"error", QJsonObject{{"code", "VALIDATION_ERROR"}, {"message", "Check the form"}, {"fields", array}}}};
    };
    const QString unexpected = "Nestova returned an unexpected response. Please try again shortly.";
    const QString unavailable = "Nestova is temporarily unavailable. Please try again shortly.";
    // A row expects either success or failure. When answer is set the call must return that
    // object, and an empty object still counts as set; otherwise message is the expected failure
    // text.
    struct Case {
        const char *name;
        FakeReply reply;
        std::optional<QJsonObject> answer; // success with this object
        QString message;                   // else this failure
    };
    // The rows pin which rule wins when several could apply. A 503 carrying "Maintenance until
    // noon" still gives the general unavailable text, so the status outranks the server's message,
    // while a 409 shows the server's own words. An HTML page gives the unexpected-response text at
    // 404 but the unavailable text at 502. A 204 without a body is a success with an empty object.
    const QList<Case> cases{
        {"2xx with an empty body", FakeReply::empty(204), QJsonObject{}, {}},
        {"2xx with an object", FakeReply::json(QJsonObject{{"ok", true}}, 201), QJsonObject{{"ok", true}}, {}},
        {"2xx with an array", FakeReply::json(QJsonArray{1, 2}), std::nullopt, unexpected},
        {"2xx with a bare string", FakeReply::raw("\"done\"", "application/json"), std::nullopt, unexpected},
        {"2xx with broken JSON", FakeReply::garbled(200), std::nullopt, unexpected},
        {"404 with an HTML page", FakeReply::html(404), std::nullopt, unexpected},
        {"502 with an HTML page", FakeReply::html(502), std::nullopt, unavailable},
        {"503 with a JSON message", FakeReply::error(503, "DOWN", "Maintenance until noon"), std::nullopt, unavailable},
        {"503 whose body never comes", FakeReply::stallBody(503), std::nullopt, unavailable},
        {"429", FakeReply::error(429, "RATE", "Slow down"), std::nullopt,
         "Too many attempts. Please wait a few minutes and try again."},
        {"413", FakeReply::html(413), std::nullopt, "This file is too large. Choose a smaller file and try again."},
        {"409 with a message", FakeReply::error(409, "TAKEN", "That account already exists."), std::nullopt,
         "That account already exists."},
        {"400 with the generic message", FakeReply::error(400, "BAD", "Something went wrong"), std::nullopt,
         "Could not complete this request. Please try again."},
        {"401 with an empty body", FakeReply::empty(401), std::nullopt, "Could not complete this request. Please try again."},
        {"302 with an empty body", FakeReply::empty(302).withHeader("Location", "https://elsewhere.example/"), std::nullopt,
         "Could not complete this request. Please try again."},
        // Up to three distinct field messages, in the reply's order.
        {"400 with field errors",
         FakeReply::json(fields({{"email", "An account with this email already exists."},
                                 {"username", "That username is already taken."},
                                 {"phone", "That username is already taken."},
                                 {"displayName", "Too small: expected string to have >=2 characters"},
                                 {"password", "Too small: expected string to have >=4 characters"}}),
                         400),
         std::nullopt,
         "An account with this email already exists.\nThat username is already taken.\nName must contain at least 2 characters."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row uses the same route, so the loop relies on this registration replacing the
        // reply of the row before.
        backend->on("POST", "/auth/login", c.reply);
        Pending<QJsonObject> call(api->post("/login", QJsonObject{{"identifier", "ann"}}));
        if (c.answer) {
            EXPECT_EQ(call.get(), *c.answer);
        } else {
            // The clock is not advanced in this test, so the 503 with a stalled body must fail on
            // its status alone. If it waited for the body, this assertion would end the test
            // before get() is tried.
            ASSERT_TRUE(call.waitDone());
            EXPECT_EQ(authFailureOf(call), c.message);
        }
    }
}

TEST_F(AuthApiTest, ASilentServerTimesOutAfterTwentyFiveSecondsInAll)
{
    const QString timeout = "The server took too long to respond. Please try again.";
    // Two kinds of silence are covered: no reply at all, and headers that arrive late followed by
    // a body that never comes.
    for (FakeReply reply : {FakeReply::stall(), FakeReply::stallBody(200).held()}) {
        // Forgets the requests of the previous round, so that waiting for one request and counting
        // one below refer to this round.
        backend->clearRequests();
        backend->on("POST", "/auth/password/forgot", reply);
        Pending<QJsonObject> call(api->post("/password/forgot", QJsonObject{{"email", "a@b.co"}}));
        // The clock must not move until the request has reached the server, or the time could pass
        // before the exchange is under way.
        ASSERT_TRUE(backend->waitForRequests(1));
        if (reply.hold) {
            // The headers arrive 10 s in; the bound covers the whole exchange, not each part.
            clock->advance(10s);
            backend->releaseAll();
            // After 10 s of the 25 s, the next timer must be due in 15 s, which is 15,000 ms. A
            // timer restarted by the arriving headers would show a different remainder, and the
            // wait would fail.
            ASSERT_TRUE(waitUntil([&] { return clock->msUntilNext() == 15'000; }));
            clock->advance(15s - 1ms);
        } else {
            clock->advance(25s - 1ms);
        }
        // Both branches have now reached 24.999 s in total, where the call must still be waiting.
        // The single millisecond that follows takes it to 25 s.
        EXPECT_FALSE(call.isDone());
        clock->advance(1ms);
        ASSERT_TRUE(call.waitDone());
        EXPECT_EQ(authFailureOf(call), timeout);
        EXPECT_EQ(backend->count("POST", "/auth/password/forgot"), 1) << "never retried";
    }
}

TEST_F(AuthApiTest, TransportFailuresAreOffline)
{
    backend->on("POST", "/auth/login", FakeReply::drop());
    EXPECT_EQ(authFailureOf(Pending<QJsonObject>(api->post("/login", QJsonObject{}))), "Offline");
    // The body would be a valid session if it came whole. Cut short, it must count as a lost
    // connection and not as an unexpected response.
    backend->on("POST", "/auth/login", FakeReply::cutBody(FakeReply::json(kSession)));
    EXPECT_EQ(authFailureOf(Pending<QJsonObject>(api->post("/login", QJsonObject{}))), "Offline");

    // Nothing listens on the port any more.
    QTcpServer closed;
    // Port 0 lets the system pick a free port. Closing the listener afterwards leaves a port
    // number that was just valid but now refuses connections.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString root = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(closed.serverPort());
    closed.close();
    DeploymentSettings settings = DeploymentSettings::current();
    settings.apiRoot = root; // the configured local server, gone
    DeploymentSettings::override(settings);
    AuthApi nowhere(nullptr, root);
    EXPECT_EQ(authFailureOf(Pending<QJsonObject>(nowhere.post("/login", QJsonObject{}))), "Offline");
}

TEST_F(AuthApiTest, PasswordsNeverTravelInClear)
{
    AuthApi plain(nullptr, "http://api.nestova.app/api/v1");
    Pending<QJsonObject> call(plain.post("/login", QJsonObject{{"password", "secret"}}));
    // The call is started without an exception from post() itself; the refusal is stored in the
    // call and appears when the result is taken.
    ASSERT_TRUE(call.waitDone());
    // This is a FormatException and not an ApiException, so authFailureOf would not catch it.
    EXPECT_THROW(call.get(), FormatException);
}

TEST_F(AuthApiTest, ASessionAnswerNeedsBothTokensAndAUserId)
{
    // Copies kSession and changes one member: without a value the key is removed, with a value it
    // is replaced. For example, without("id", 7) yields a session whose user has the number 7 as
    // its id.
    const auto without = [](const QString &key, const QJsonValue &value = QJsonValue::Undefined) {
        QJsonObject answer = kSession;
        QJsonObject user = answer["user"].toObject();
        QJsonObject &target = key == "id" ? user : answer;
        if (value.isUndefined())
            target.remove(key);
        else
            target.insert(key, value);
        // toObject() returned a copy, so the changed user has to be put back or the answer would
        // still hold the old id.
        if (key == "id")
            answer.insert("user", user);
        return answer;
    };
    const struct {
        const char *name;
        QJsonObject answer;
    } broken[] = {
        {"empty answer", {}},
        {"no access token", without("accessToken")},
        {"empty refresh token", without("refreshToken", "")},
        {"numeric access token", without("accessToken", 12345)},
        {"no user id", without("id")},
        {"numeric user id", without("id", 7)},
        {"user is not an object", without("user", "u1")},
    };
    for (const auto &c : broken) {
        SCOPED_TRACE(c.name);
        backend->on("POST", "/auth/register", FakeReply::json(c.answer, 201));
        EXPECT_EQ(authFailureOf(Pending<QJsonObject>(api->postSession("/register", JsonMembers{{"email", "a@b.co"}}))),
                  "Nestova returned an unexpected response. Please try again shortly.");
    }
    // The untouched session goes through the same route and status, which ties the failures above
    // to the altered members. It must also come back unchanged.
    backend->on("POST", "/auth/register", FakeReply::json(kSession, 201));
    EXPECT_EQ(runSync(api->postSession("/register", JsonMembers{{"email", "a@b.co"}})), kSession);
}

TEST_F(AuthApiTest, CallsRunSideBySideAndOutliveTheirClient)
{
    // The answer is computed from the request body, true for username and false for email, so that
    // swapped replies would be noticed. Both are held until the test releases them.
    backend->on("POST", "/auth/availability", [](const RecordedRequest &request) {
        const QString field = request.json()["field"].toString();
        return FakeReply::json(QJsonObject{{"available", field != "email"}}).held();
    });
    Pending<QJsonObject> username(api->post("/availability", JsonMembers{{"field", "username"}, {"value", "ann"}}));
    Pending<QJsonObject> email(api->post("/availability", JsonMembers{{"field", "email"}, {"value", "a@b.co"}}));
    // Two held replies at once prove that the second call did not wait for the first to finish.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 2; }));
    api.reset(); // the owner goes away while both wait
    // Releasing the later reply first checks that each call gets its own answer whatever the order
    // of completion.
    backend->release(1);
    backend->release(0);
    EXPECT_EQ(username.get()["available"], QJsonValue(true));
    EXPECT_EQ(email.get()["available"], QJsonValue(false));
}
