/*
 * Drives SocialLive against a fake backend, a fake socket server and a clock moved by hand, so
 * that delays of up to 700 seconds pass at once. The usual path is a start, the user lookup over
 * HTTP, a socket and the auth frame on it; a test then pushes frames, breaks the line or advances
 * the clock. Results are read from two counters in the fixture, the frames the server received,
 * the log and the generation number, which goes up when an attempt or a connection is lost.
 * Network effects are awaited before the clock moves, since a timer not yet armed misses the
 * advance.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "app/services/communication/social_live.h"
#include "app/services/data/chat_deletion_events.h"
#include "app/config/deployment_settings.h"
#include "tests/support/live_test.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

// Has to equal the access token the session holds when a test starts, since the auth frame and the
// Authorization header are compared with it.
const QString kToken = QStringLiteral("access-token-0123456789-abcdefghijkl");

// The Undefined default keeps "no data" apart from null: frame("auth.ok") gives just the type,
// whereas a null passed as data stays in the object.
QJsonObject frame(const QString &type, const QJsonValue &data = QJsonValue(QJsonValue::Undefined))
{
    QJsonObject object{{"type", type}};
    if (!data.isUndefined())
        object.insert("data", data);
    return object;
}

// The sender decides the outcome: u-1 is the id the fixture's lookup returns, so such a message is
// the user's own and gets no delivered mark.
QJsonObject messageCreated(const QString &conversationId, const QString &messageId, const QString &senderId)
{
    return frame("message.created", QJsonObject{{"conversationId", conversationId},
                                                {"message", QJsonObject{{"id", messageId}, {"senderId", senderId}}}});
}

class SocialLiveTest : public LiveTest {
protected:
    void SetUp() override
    {
        LiveTest::SetUp();
        backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "u-1"}}}}));
        backend->on("PUT", "/social/conversations/*/delivered", FakeReply::json(QJsonObject{}));
        live = std::make_unique<SocialLive>();
        QObject::connect(live.get(), &SocialLive::changed, live.get(), [this] { ++notified; });
        // The notifier is not the fixture's own. With the client as context, this connection ends
        // when the client is destroyed, and a test that makes its own client gets no counts from
        // either counter.
        QObject::connect(&ChatDeletionEvents::requests(), &IntValueNotifier::changed, live.get(),
                         [this] { ++syncRequests; });
    }
    void TearDown() override
    {
        live.reset();
        LiveTest::TearDown();
    }

    // Starts and waits until connection `index` has sent its auth frame.
    void connectLive(int index = 0)
    {
        live->start();
        // Connections count from 0: index 2 needs 3 of them. A failed ASSERT leaves this helper,
        // not the calling test.
        ASSERT_TRUE(sockets->waitForConnections(index + 1));
        ASSERT_TRUE(sockets->waitForFrames(index, 1));
    }

    // Pushes `f` on connection 0, then a marker frame whose effect shows that `f` was handled.
    void pushAndSettle(const QJsonObject &f)
    {
        sockets->push(0, f);
        const int before = notified;
        // poll.updated serves as the marker because it makes one notification and no sync request:
        // the decrement below allows for the first, and syncRequests needs no correction.
        sockets->push(0, frame("poll.updated"));
        ASSERT_TRUE(waitUntil([&] { return notified > before; }));
        --notified; // the marker's own notification
    }

    std::unique_ptr<SocialLive> live;
    int notified = 0;
    int syncRequests = 0;
};

} // namespace

TEST_F(SocialLiveTest, AuthenticatesInTheFirstFrameAndPingsEvery25Seconds)
{
    connectLive();
    EXPECT_EQ(live->userId(), "u-1");
    EXPECT_EQ(sockets->jsonFrames(0).first(), frame("auth", QJsonObject{{"accessToken", kToken}}));
    // The token travels only in the frame.
    EXPECT_FALSE(sockets->requestUrl(0).toString().contains(kToken));
    EXPECT_EQ(sockets->requestUrl(0).path(), "/live");

    clock->advance(24'999ms);
    // Gives a ping sent too early the time to arrive; without the round trip its absence would
    // prove nothing.
    ASSERT_TRUE(sockets->roundTrip(0));
    EXPECT_EQ(sockets->frameTypes(0), QStringList({"auth"}));
    clock->advance(1ms);
    // The millisecond above completes 25 s and brings the first ping. These 50 s in one step must
    // bring two more, at 50 s and 75 s, hence three in the list.
    clock->advance(50s);
    ASSERT_TRUE(sockets->roundTrip(0));
    EXPECT_EQ(sockets->frameTypes(0), QStringList({"auth", "ping", "ping", "ping"}));
    EXPECT_EQ(sockets->jsonFrames(0).last(), (QJsonObject{{"type", "ping"}}));
}

TEST_F(SocialLiveTest, SendsANullTokenWhenTheSessionHasNone)
{
    // The lookup needs a token; a session that lost it after the lookup authenticates with null.
    backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "u-1"}}}}).held());
    live->start();
    ASSERT_TRUE(backend->waitForRequests(1));
    // Removed while the reply is held: the lookup request has gone out with the token, and the
    // auth frame, built later, must read the store again.
    secure->values.remove("accessToken");
    backend->releaseAll();
    ASSERT_TRUE(sockets->waitForConnections(1));
    ASSERT_TRUE(sockets->waitForFrames(0, 1));
    EXPECT_EQ(sockets->jsonFrames(0).first(), frame("auth", QJsonObject{{"accessToken", QJsonValue::Null}}));
}

TEST_F(SocialLiveTest, ReconnectsOnceFiveSecondsAfterACloseOrAnError)
{
    for (const bool abrupt : {false, true}) {
        SCOPED_TRACE(abrupt ? "dropped line" : "close handshake");
        live = std::make_unique<SocialLive>();
        // The server keeps counting across passes, so a pass works from its own base: the first
        // uses connections 0 and 1, the second 2 and 3.
        const int base = sockets->connectionCount();
        connectLive(base);
        const quint64 connected = live->generation();

        abrupt ? sockets->abort(base) : sockets->close(base);
        // The generation moves when the client has noticed the loss. Advancing earlier would let
        // the clock pass before the reconnect timer is armed, and the 5 s would count from a later
        // moment.
        ASSERT_TRUE(waitUntil([&] { return live->generation() != connected; }));
        clock->advance(4'999ms);
        EXPECT_EQ(clock->msUntilNext(), 1); // only the reconnect timer waits
        clock->advance(1ms);
        ASSERT_TRUE(sockets->waitForConnections(base + 2));
        ASSERT_TRUE(sockets->waitForFrames(base + 1, 1));
        // An error and a close of the same connection make one reconnection, not two.
        EXPECT_EQ(live->generation(), connected + 1);
        EXPECT_EQ(sockets->connectionCount(), base + 2);
        EXPECT_EQ(sockets->frameTypes(base + 1), QStringList({"auth"}));
        runSync(live->stop());
    }
}

TEST_F(SocialLiveTest, RetriesEveryFiveSecondsWhileTheLookupFails)
{
    backend->on("GET", "/auth/me", FakeReply::error(503, "unavailable", "Down"));
    live->start();
    // The first attempt runs as generation 1 and its failure makes it 2. Making the next
    // connection does not raise the number again, as the test above checks.
    ASSERT_TRUE(waitUntil([&] { return live->generation() == 2; }));
    EXPECT_EQ(sockets->attemptCount(), 0);
    backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "u-2"}}}}));
    clock->advance(5s);
    ASSERT_TRUE(sockets->waitForConnections(1));
    ASSERT_TRUE(sockets->waitForFrames(0, 1));
    EXPECT_EQ(live->userId(), "u-2");
    EXPECT_EQ(backend->count("GET", "/auth/me"), 2);
}

TEST_F(SocialLiveTest, RecyclesAHealthyConnectionEvery600Seconds)
{
    connectLive();
    clock->advance(599'999ms);
    ASSERT_TRUE(sockets->roundTrip(0));
    EXPECT_TRUE(sockets->isOpen(0));
    EXPECT_EQ(sockets->connectionCount(), 1);

    clock->advance(1ms);
    ASSERT_TRUE(sockets->waitForClosed(0));
    clock->advance(5s);
    ASSERT_TRUE(sockets->waitForConnections(2));
    ASSERT_TRUE(sockets->waitForFrames(1, 1));
    EXPECT_EQ(sockets->frameTypes(1), QStringList({"auth"}));
    EXPECT_EQ(sockets->openCount(), 1);
}

TEST_F(SocialLiveTest, DropsASocketThatDoesNotOpenWithin15Seconds)
{
    sockets->setMode(FakeSocketServer::Mode::Stall);
    live->start();
    // An attempt counts as soon as the client tries, a connection once it is open. Hence the
    // stalled try is attempt 1 but no connection, and the good one after it is attempt 2 and
    // connection 0.
    ASSERT_TRUE(sockets->waitForAttempts(1));
    const quint64 opening = live->generation();
    clock->advance(14'999ms);
    EXPECT_EQ(live->generation(), opening);
    clock->advance(1ms);
    EXPECT_EQ(live->generation(), opening + 1);
    ASSERT_TRUE(waitUntil([&] { return sockets->stalledOpenCount() == 0; }));

    sockets->setMode(FakeSocketServer::Mode::Accept);
    clock->advance(5s);
    ASSERT_TRUE(sockets->waitForConnections(1));
    ASSERT_TRUE(sockets->waitForFrames(0, 1));
    EXPECT_EQ(sockets->attemptCount(), 2);
}

TEST_F(SocialLiveTest, ARefusedConnectionIsRetried)
{
    sockets->setMode(FakeSocketServer::Mode::Refuse);
    live->start();
    ASSERT_TRUE(sockets->waitForAttempts(1));
    ASSERT_TRUE(waitUntil([&] { return live->generation() == 2; }));
    sockets->setMode(FakeSocketServer::Mode::Accept);
    clock->advance(5s);
    ASSERT_TRUE(sockets->waitForConnections(1));
    ASSERT_TRUE(sockets->waitForFrames(0, 1));
}

TEST_F(SocialLiveTest, IgnoresFramesOfAReplacedConnection)
{
    connectLive();
    clock->advance(600s); // recycle: connection 0 is replaced
    // Either frame would leave a trace if handled: the first a notification, the second a higher
    // revision and a sync request as well.
    sockets->push(0, frame("notification.created"));
    sockets->push(0, frame("channel.updated", QJsonObject{{"channelId", "old"}}));
    clock->advance(5s);
    ASSERT_TRUE(sockets->waitForConnections(2));
    ASSERT_TRUE(sockets->waitForFrames(1, 1));
    sockets->push(1, frame("group.updated"));
    // One notification, from group.updated on the new connection, is the whole allowance; a frame
    // of connection 0 taken in before it would add to the count.
    ASSERT_TRUE(waitUntil([&] { return notified == 1; }));
    EXPECT_EQ(live->channelRevision(), 0);
    EXPECT_EQ(syncRequests, 0);
}

TEST_F(SocialLiveTest, StartingTwiceOpensOneConnection)
{
    live->start();
    // connectLive calls start() again, with the first lookup still under way.
    connectLive();
    ASSERT_TRUE(sockets->roundTrip(0));
    EXPECT_EQ(backend->count("GET", "/auth/me"), 1);
    EXPECT_EQ(sockets->attemptCount(), 1);
}

TEST_F(SocialLiveTest, StopDuringTheLookupLeavesNoSocketAndNoTimer)
{
    backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "u-1"}}}}).held());
    live->start();
    ASSERT_TRUE(backend->waitForRequests(1));
    runSync(live->stop());
    backend->releaseAll();
    // The stopped client still takes in the answer, and the stored id is the sign that it did.
    // Checking the timers before that would miss one armed by the late reply.
    ASSERT_TRUE(waitUntil([&] { return live->userId() == "u-1"; }));
    EXPECT_EQ(clock->pendingCount(), 0);
    clock->advance(60s);
    EXPECT_EQ(sockets->attemptCount(), 0);
    EXPECT_EQ(backend->count("GET", "/auth/me"), 1);
}

TEST_F(SocialLiveTest, StopClosesTheSocketAndEndsEverything)
{
    connectLive();
    live->setActiveConversationId("c-1");
    live->onNotice = [](const QString &) {};
    runSync(live->stop());
    EXPECT_FALSE(live->isStarted());
    EXPECT_TRUE(live->activeConversationId().isNull());
    EXPECT_FALSE(live->onNotice);
    ASSERT_TRUE(sockets->waitForClosed(0));
    EXPECT_EQ(clock->pendingCount(), 0);
    // Long enough for the timers of a live client to have fired: the 25 s ping, the 5 s reconnect
    // and the 600 s recycle.
    clock->advance(700s);
    EXPECT_EQ(sockets->connectionCount(), 1);
    EXPECT_EQ(sockets->frameTypes(0), QStringList({"auth"}));

    // Started again, it connects afresh.
    live->start();
    ASSERT_TRUE(sockets->waitForConnections(2));
}

TEST_F(SocialLiveTest, EachEventReachesItsListeners)
{
    struct Case {
        QJsonObject frame;
        int notifications;
        int syncRequests;
    };
    // Expected effects of one frame on an open connection. An unknown type, a numeric type and no
    // type at all must do nothing; chat.deleted asks for a sync without notifying. The
    // message.created case comes from u-1, so it calls for no delivered mark.
    const QList<Case> cases = {
        {frame("auth.ok"), 1, 1},
        {frame("chat.deleted", QJsonObject{{"conversationId", "c-1"}}), 0, 1},
        {frame("message.deleted"), 1, 1},
        {frame("notification.created"), 1, 0},
        {frame("notification.read"), 1, 0},
        {frame("application.updated"), 1, 0},
        {frame("provider.rating.updated"), 1, 0},
        {frame("provider.updated"), 1, 0},
        {frame("group.updated"), 1, 0},
        {frame("poll.updated"), 1, 0},
        {frame("message.receipt"), 1, 0},
        {frame("message.reaction"), 1, 0},
        {frame("message.edited"), 1, 0},
        {messageCreated("c-1", "m-1", "u-1"), 1, 0},
        {frame("something.new"), 0, 0},
        {QJsonObject{{"type", 7}}, 0, 0},
        {QJsonObject{{"data", QJsonObject{}}}, 0, 0},
    };
    connectLive();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frame.value("type").toVariant().toString().toStdString());
        notified = 0;
        syncRequests = 0;
        pushAndSettle(c.frame);
        EXPECT_EQ(notified, c.notifications);
        EXPECT_EQ(syncRequests, c.syncRequests);
    }
    EXPECT_EQ(live->channelRevision(), 0);
}

TEST_F(SocialLiveTest, ChannelUpdatesRaiseTheRevision)
{
    connectLive();
    pushAndSettle(frame("channel.updated", QJsonObject{{"channelId", "ch-1"}}));
    EXPECT_EQ(live->lastUpdatedChannelId(), "ch-1");
    EXPECT_EQ(live->channelRevision(), 1);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(syncRequests, 1);

    // Without data the update names no channel: the id becomes null, yet the revision still goes
    // from 1 to 2.
    pushAndSettle(frame("channel.updated"));
    EXPECT_TRUE(live->lastUpdatedChannelId().isNull());
    EXPECT_EQ(live->channelRevision(), 2);

    // A malformed field ends the handling there: the sync request stands, nothing else moves.
    notified = 0;
    pushAndSettle(frame("channel.updated", QJsonObject{{"channelId", 42}}));
    pushAndSettle(frame("channel.updated", "ch-3"));
    EXPECT_EQ(live->channelRevision(), 2);
    EXPECT_EQ(notified, 0);
    // syncRequests was not reset: two good updates and two malformed ones make 4.
    EXPECT_EQ(syncRequests, 4);
}

TEST_F(SocialLiveTest, GarbageFramesAreIgnoredAndTheConnectionStays)
{
    connectLive();
    // One text is no JSON, one is JSON but no object, and one is a JSON string that spells a known
    // event type; none may be taken for an event.
    for (const QString &text : {QStringLiteral("not json"), QStringLiteral("[1,2]"), QStringLiteral("\"auth.ok\"")})
        sockets->push(0, text);
    pushAndSettle(frame("group.updated"));
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(sockets->isOpen(0));
    EXPECT_EQ(sockets->connectionCount(), 1);
}

TEST_F(SocialLiveTest, AMessageLargerThanAnyEventClosesTheConnection)
{
    connectLive();
    // A frame of exactly the largest size is an event like any other.
    const auto sized = [](qsizetype bytes) {
        const QString head = QStringLiteral(R"({"type":"poll.updated","pad":")");
        const QString tail = QStringLiteral(R"("})");
        // Padding is ASCII, so a character is one byte in UTF-8 and the text has exactly `bytes`
        // bytes. Head and tail take 30 and 2, so 100 bytes would need 68 letters.
        return head + QString(bytes - head.size() - tail.size(), u'x') + tail;
    };
    const qsizetype largest = qsizetype(SocialLive::kMaxIncomingBytes);
    sockets->push(0, sized(largest));
    ASSERT_TRUE(waitUntil([&] { return notified == 1; }));
    EXPECT_TRUE(sockets->isOpen(0));

    // One byte more is refused: the connection closes unread and is made again in 5 s.
    const quint64 connected = live->generation();
    sockets->push(0, sized(largest + 1));
    ASSERT_TRUE(sockets->waitForClosed(0));
    ASSERT_TRUE(waitUntil([&] { return live->generation() != connected; }));
    EXPECT_EQ(notified, 1);
    clock->advance(5s);
    ASSERT_TRUE(sockets->waitForConnections(2));
}

TEST_F(SocialLiveTest, MarksMessagesOfOthersDeliveredOnce)
{
    connectLive();
    sockets->push(0, messageCreated("c-1", "own", "u-1"));
    sockets->push(0, messageCreated("c 2", "m-2", "u-9"));
    sockets->push(0, frame("message.created", QJsonObject{{"conversationId", "c-3"}})); // no message
    // All three frames notify, the user's own message and the one without a message included; what
    // differs is the delivered mark.
    ASSERT_TRUE(waitUntil([&] { return notified == 3; }));
    ASSERT_TRUE(backend->waitForRequests(2)); // the lookup and one mark
    pushAndSettle(frame("poll.updated"));

    const QList<RecordedRequest> marks = backend->requestsTo("PUT", "/social/conversations/*/delivered");
    ASSERT_EQ(marks.size(), 1);
    EXPECT_EQ(marks[0].rawPath, "/social/conversations/c%202/delivered");
    EXPECT_EQ(marks[0].json(), (QJsonObject{{"messageId", "m-2"}}));
    EXPECT_EQ(marks[0].header("Authorization"), "Bearer " + kToken.toUtf8());
}

TEST_F(SocialLiveTest, AFailedDeliveredMarkLeavesTheConnectionAlone)
{
    backend->on("PUT", "/social/conversations/*/delivered", FakeReply::error(500, "boom", "Broken"));
    connectLive();
    sockets->push(0, messageCreated("c-1", "m-1", "u-9"));
    ASSERT_TRUE(backend->waitForRequests(2));
    pushAndSettle(frame("group.updated"));
    EXPECT_TRUE(sockets->isOpen(0));
    EXPECT_EQ(sockets->connectionCount(), 1);
}

TEST_F(SocialLiveTest, AppliedDeletionsOfTheUserNotifyListeners)
{
    connectLive();
    // applied() reaches the client within the call, so the counter is read without waiting. The
    // user id it is matched against comes from the lookup, which is why the test connects first.
    ChatDeletionEvents::applied("u-other", QJsonObject{{"kind", "channel"}, {"channelId", "ch-x"}});
    EXPECT_EQ(notified, 0);

    ChatDeletionEvents::applied("u-1", QJsonObject{{"kind", "message"}, {"targetId", "m-1"}});
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(live->channelRevision(), 0);

    ChatDeletionEvents::applied("u-1", QJsonObject{{"kind", "channel_update"}, {"channelId", "ch-1"}});
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(live->lastUpdatedChannelId(), "ch-1");
    EXPECT_EQ(live->channelRevision(), 1);

    runSync(live->stop());
    ChatDeletionEvents::applied("u-1", QJsonObject{{"kind", "channel"}, {"channelId", "ch-2"}});
    EXPECT_EQ(notified, 2);
}

TEST_F(SocialLiveTest, AnInsecureSocketUrlEndsTheAttemptsWithAWarning)
{
    DeploymentSettings settings = DeploymentSettings::current();
    // Plain ws leaves the machine, or reaches a host of it other than the test server's.
    const QString otherLocalHost = QStringLiteral("ws://localhost:%1/live").arg(QUrl(sockets->url()).port());
    for (const QString &url : {QStringLiteral("ws://live.example.com/socket"), otherLocalHost}) {
        SCOPED_TRACE(url.toStdString());
        settings.socketUrl = url;
        DeploymentSettings::override(settings);
        live = std::make_unique<SocialLive>();
        // The backend and its request list outlive a pass; cleared, the count of 1 below stands
        // for this client alone.
        backend->clearRequests();
        LogCapture logs;
        live->start();
        ASSERT_TRUE(waitUntil([&] { return live->generation() == 2; }));
        // A setting does not mend itself: nothing waits to try again, and nothing was opened.
        EXPECT_EQ(clock->msUntilNext(), -1);
        clock->advance(60s);
        // One lookup was made before the URL was refused, and no retry repeats it.
        EXPECT_EQ(backend->count("GET", "/auth/me"), 1);
        EXPECT_EQ(sockets->attemptCount(), 0);
        EXPECT_EQ(live->generation(), 2u);
        const QStringList lines = logs.texts("nestova.live");
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines.first().contains("Refused an insecure live socket URL")) << lines.first().toStdString();
        for (const LogCapture::Line &line : logs.lines())
            if (line.category == "nestova.live")
                EXPECT_EQ(line.type, QtWarningMsg);
    }

    // A stop and a start (a new sign-in, a new setting) try again.
    runSync(live->stop());
    settings.socketUrl = sockets->url();
    DeploymentSettings::override(settings);
    live->start();
    ASSERT_TRUE(sockets->waitForConnections(1));
}

TEST_F(SocialLiveTest, EveryRetryLeavesALogLineWithItsReasonAndNoToken)
{
    LogCapture logs;
    connectLive();
    sockets->abort(0);
    ASSERT_TRUE(waitUntil([&] { return logs.texts("nestova.live").size() == 1; }));

    // Set before the clock moves: the retry due in 5 s then fails at the lookup, which gives the
    // log a second, different reason.
    backend->on("GET", "/auth/me", FakeReply::error(503, "unavailable", "Down"));
    clock->advance(5s);
    ASSERT_TRUE(waitUntil([&] { return logs.texts("nestova.live").size() == 2; }));

    backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "u-1"}}}}));
    sockets->setMode(FakeSocketServer::Mode::Stall);
    clock->advance(5s);
    // The dropped connection was attempt 1; the failed lookup never got as far as a socket, so the
    // stalled try is attempt 2.
    ASSERT_TRUE(sockets->waitForAttempts(2));
    clock->advance(15s);
    ASSERT_TRUE(waitUntil([&] { return logs.texts("nestova.live").size() == 3; }));

    const QStringList lines = logs.texts("nestova.live");
    EXPECT_TRUE(lines[0].startsWith("reconnecting in 5 s: ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains("looking up the signed-in user failed: "
                                  "Nestova is temporarily unavailable. Please try again shortly. (HTTP 503)"))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains("the socket did not open within 15 s")) << lines[2].toStdString();
    EXPECT_FALSE(logs.anyContains(kToken));
    EXPECT_FALSE(logs.anyContains("refresh-1"));
}
