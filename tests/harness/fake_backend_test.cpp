/*
 * Checks the fake HTTP backend by sending it requests through an AccommodationApi and looking at
 * the replies, its request log and its counters. A test first registers routes on the backend,
 * then either runs a request to its end with runSync or keeps it in a Pending while it steers the
 * backend. Held replies stay with the backend until release is called, which lets a test look at
 * the state in between. The fixture stores a session before each test, and its access token shows
 * up in the requests sent.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTcpSocket>

#include "app/services/business/accommodation_api.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_social_routes.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;

namespace {

class FakeBackendTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        // "T1" is what the request log test expects back as "Bearer T1" in the authorization
        // header.
        storeSession("T1", "R1");
    }
};

} // namespace

TEST_F(FakeBackendTest, HeldRepliesCanBeReleasedInAnotherOrder)
{
    // The reply echoes the request's path, so the test can tell which reply reached which caller.
    backend->on("GET", "/items/*", [](const RecordedRequest &request) {
        return FakeReply::json(QJsonObject{{"path", request.path}}).held();
    });
    AccommodationApi api;
    Pending<QJsonObject> first(api.request("GET", "/items/1"));
    Pending<QJsonObject> second(api.request("GET", "/items/2"));
    // Both requests must have arrived before release(1), since until then there may be no second
    // held reply to name.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 2; }));

    backend->release(1); // the second request's reply first
    ASSERT_TRUE(second.waitDone());
    // Shows that release(1) let go of one reply and left the other held.
    EXPECT_FALSE(first.isDone());
    backend->release(0);
    EXPECT_EQ(first.get().value("path"), "/items/1");
    EXPECT_EQ(second.get().value("path"), "/items/2");
}

TEST_F(FakeBackendTest, LogsEveryRequestAndAnswersUnknownRoutesWith404)
{
    AccommodationApi api;
    Pending<QJsonObject> request(api.request("DELETE", "/nowhere/x%20y", RequestOptions().withQuery({{"b", "2"}, {"a", "1"}})));
    try {
        request.get();
        // FAIL returns from the test instead of throwing, so the catch below does not hide it.
        // What get() is expected to throw is left open beyond being a std::exception.
        FAIL() << "expected a failure";
    } catch (const std::exception &) {
    }
    // An assertion that ends the test, because first() on an empty list is not allowed.
    ASSERT_EQ(backend->requests().size(), 1);
    const RecordedRequest sent = backend->requests().first();
    EXPECT_EQ(sent.method, "DELETE");
    // path is percent-decoded, while rawPath keeps the %20 as it was sent.
    EXPECT_EQ(sent.path, "/nowhere/x y");
    EXPECT_EQ(sent.rawPath, "/nowhere/x%20y");
    // A list of pairs keeps the order sent, b before a, which a sorted map would lose.
    EXPECT_EQ(sent.query, (QList<QPair<QString, QString>>{{"b", "2"}, {"a", "1"}}));
    EXPECT_EQ(sent.header("authorization"), "Bearer T1");
}

TEST_F(FakeBackendTest, LaterRoutesWinSoATestCanReprogramOne)
{
    backend->on("GET", "/thing", FakeReply::json(QJsonObject{{"v", 1}}));
    AccommodationApi api;
    EXPECT_EQ(runSync(api.request("GET", "/thing")).value("v"), 1);
    // Replaced after the first reply has arrived, so reading 1 and then 2 shows that the newer
    // route for the same path is the one used.
    backend->on("GET", "/thing", FakeReply::json(QJsonObject{{"v", 2}}));
    EXPECT_EQ(runSync(api.request("GET", "/thing")).value("v"), 2);
}

TEST_F(FakeBackendTest, ARequestThatOnlyACannedTypicalReplyAnswersIsLoggedByMethodAndPath)
{
    installSocialRoutes(*backend);
    backend->onTypical("GET", "/items/*", FakeReply::json(QJsonObject{{"canned", true}}));
    // A route of the backend's own answers in place of the canned one: nothing to report.
    backend->on("GET", "/social/music", FakeReply::json(QJsonObject{{"tracks", QJsonArray()}}));
    backend->on("GET", "/own", FakeReply::json(QJsonObject{}));
    // Created before the requests so that the messages they cause are captured.
    LogCapture logs;
    AccommodationApi api;
    EXPECT_EQ(runSync(api.request("GET", "/items/7")).value("canned"), true);
    runSync(api.request("GET", "/social/notifications/unread"));
    runSync(api.request("GET", "/social/music"));
    runSync(api.request("GET", "/own"));
    // Compares the whole list, so /social/music and /own must be absent and the two messages must
    // come in request order.
    EXPECT_EQ(logs.texts(QStringLiteral("nestova.fake.backend")),
              (QStringList{QStringLiteral("answered only by a canned typical reply: GET /items/7"),
                           QStringLiteral("answered only by a canned typical reply: GET /social/notifications/unread")}));
}

TEST_F(FakeBackendTest, OpenConnectionsCountRequestsInFlightNotIdleConnections)
{
    // A spare connection the client opened and never used is no work in flight.
    QTcpSocket idle;
    idle.connectToHost(QStringLiteral("127.0.0.1"), backend->port());
    // connectToHost returns before the connection is made, so the test waits to be sure the idle
    // socket is really open when the count is taken.
    ASSERT_TRUE(waitUntil([&] { return idle.state() == QAbstractSocket::ConnectedState; }));
    backend->on("GET", "/slow", FakeReply::json(QJsonObject{}).held());
    AccommodationApi api;
    Pending<QJsonObject> slow(api.request("GET", "/slow"));
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // Two sockets are connected at this point, but the count is 1 because just one carries a
    // request.
    EXPECT_EQ(backend->openConnections(), 1);
    backend->release();
    ASSERT_TRUE(slow.waitDone());
    // The client can see its reply before the backend has lowered its count, so this waits instead
    // of reading it once.
    EXPECT_TRUE(waitUntil([&] { return backend->openConnections() == 0; }));
    // The idle socket is still open, so the count did not reach 0 by closing it.
    EXPECT_EQ(idle.state(), QAbstractSocket::ConnectedState);
}
