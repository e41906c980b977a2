#include <gtest/gtest.h>

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <sys/socket.h>

#include "app/services/business/http_client.h"
#include "tests/support/app_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// A server that reads a request only when the test lets it: its receive window is small, so a
// large body stops moving on the client's side until the test drains some of it.
class SlowReader {
public:
    SlowReader()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        // Accepted sockets take the listening socket's buffer size, and with it a small window.
        const int bytes = 64 * 1024;
        ::setsockopt(int(m_server.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            m_socket = m_server.nextPendingConnection();
            m_socket->setReadBufferSize(64 * 1024); // Qt stops reading from the system there
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/social/posts").arg(m_server.serverPort())); }
    bool connected() const { return m_socket != nullptr; }

    // Reads until `bytes` more have arrived or the request is complete.
    bool drain(qint64 bytes)
    {
        const qint64 target = m_request.size() + bytes;
        return waitUntil([&] {
            if (m_socket)
                m_request += m_socket->readAll();
            return m_request.size() >= target || requestComplete();
        });
    }
    bool requestComplete() const
    {
        const qsizetype end = m_request.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const QByteArray head = m_request.left(end).toLower();
        const qsizetype at = head.indexOf("content-length:");
        const qint64 length = head.mid(at + 15).split('\r').first().trimmed().toLongLong();
        return m_request.size() - (end + 4) >= length;
    }
    void answer(const QByteArray &reply) { m_socket->write(reply); }

private:
    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_request;
};

class HttpClientUploadTest : public AppTest {
protected:
    // Larger than what the system buffers on both sides together, so that sending it takes
    // several drains.
    const QByteArray body = QByteArray(24 * 1024 * 1024, 'p');
    HttpClient http;
    SlowReader server;

    Pending<HttpReply> post()
    {
        QNetworkRequest request(server.url());
        request.setRawHeader("Content-Type", "application/json");
        return Pending<HttpReply>(http.exchange(request, "POST", body, 45s, HttpClient::TimeoutScope::PerPhase,
                                                [](int) { return true; }));
    }
};

TEST_F(HttpClientUploadTest, ABodyThatKeepsMovingIsNotCutOffAndTheAnswerGetsItsOwnBound)
{
    Pending<HttpReply> reply = post();
    ASSERT_TRUE(waitUntil([&] { return server.connected(); }));
    ASSERT_TRUE(server.drain(1));
    int rounds = 0;
    while (!server.requestComplete()) {
        // Most of the bound passes with the body stuck, then some of it moves on.
        clock->advance(44s);
        ASSERT_FALSE(reply.isDone()) << "round " << rounds;
        ASSERT_TRUE(server.drain(6 * 1024 * 1024));
        // Progress restarts the bound, whatever the time spent sending so far.
        ASSERT_TRUE(waitUntil([&] { return clock->msUntilNext() == 45'000; })) << "round " << rounds;
        ++rounds;
    }
    ASSERT_GE(rounds, 2); // the upload took longer than one bound
    // With the body sent, the server has its 45 s to answer.
    clock->advance(44s);
    EXPECT_FALSE(reply.isDone());
    server.answer("HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
    ASSERT_TRUE(reply.waitDone());
    EXPECT_EQ(reply.get().status, 201);
    EXPECT_EQ(reply.get().body, "{}");
}

TEST_F(HttpClientUploadTest, ABodyThatStopsMovingTimesOut)
{
    Pending<HttpReply> reply = post();
    ASSERT_TRUE(waitUntil([&] { return server.connected(); }));
    ASSERT_TRUE(server.drain(1 * 1024 * 1024));
    // The client goes on sending into the window the drain opened, and its progress reaches the
    // bound through the network thread: a busy machine can hand over the last of it at any point
    // of a round, even between its last two advances. Such progress counts, and the bound starts
    // again from it; the body has stopped once a whole bound passes with none.
    for (int round = 0; !reply.isDone(); ++round) {
        ASSERT_LT(round, 100) << "the body never stopped moving";
        ASSERT_TRUE(waitUntil([&] { return reply.isDone() || clock->pendingCount() > 0; })) << "round " << round;
        if (reply.isDone())
            break;
        // 45 s from the last progress: less where it came during the round before. The next round
        // waits for the reply to end or for late progress to have started the bound again.
        const qint64 left = clock->msUntilNext();
        ASSERT_GT(left, 0) << "round " << round;
        ASSERT_LE(left, 45'000) << "round " << round;
        clock->advance(std::chrono::milliseconds(left - 1));
        EXPECT_FALSE(reply.isDone()) << "round " << round;
        clock->advance(1ms);
    }
    EXPECT_THROW(reply.get(), RequestTimeout);
}

} // namespace
} // namespace nestova::test
