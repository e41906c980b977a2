#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>
#include <memory>
#include <source_location>

namespace nestova::test {

// The live socket side of the fake backend: a WebSocket server on 127.0.0.1 with an ephemeral
// port. Connections are numbered from 0 in arrival order; every text frame they send is logged.
// New connections can be accepted, refused (closed at once) or stalled (the TCP connection is
// accepted and the WebSocket handshake never answered).
class FakeSocketServer : public QObject {
    Q_OBJECT
public:
    enum class Mode { Accept, Refuse, Stall };

    explicit FakeSocketServer(QObject *parent = nullptr);
    // On `port` of 127.0.0.1; 0 takes a free one.
    explicit FakeSocketServer(quint16 port, QObject *parent = nullptr);
    ~FakeSocketServer() override;

    QString url() const; // ws://127.0.0.1:<port>/live
    void setMode(Mode mode) { m_mode = mode; }

    // TCP connections that arrived, whatever the mode.
    int attemptCount() const { return m_attempts; }
    // WebSocket connections that completed the handshake.
    int connectionCount() const { return int(m_connections.size()); }
    int openCount() const;
    bool isOpen(int connection) const;
    QUrl requestUrl(int connection) const;
    QStringList frames(int connection) const;
    // The frames that parse as JSON objects (others are left out).
    QList<QJsonObject> jsonFrames(int connection) const;
    // The "type" of each JSON frame of the connection.
    QStringList frameTypes(int connection) const;

    void push(int connection, const QString &text);
    void push(int connection, const QJsonObject &frame);
    // A clean close handshake from the server.
    void close(int connection);
    // The TCP connection dropped without a close handshake.
    void abort(int connection);

    // Process events until the condition holds; a bounded wait that fails the test at the
    // caller's line when it runs out (run_sync.h).
    bool waitForConnections(int n, const std::source_location &where = std::source_location::current());
    bool waitForAttempts(int n, const std::source_location &where = std::source_location::current());
    bool waitForFrames(int connection, int n, const std::source_location &where = std::source_location::current());
    bool waitForClosed(int connection, const std::source_location &where = std::source_location::current());
    // Pings the client and waits for its pong: every frame the client sent before then has
    // arrived.
    bool roundTrip(int connection, const std::source_location &where = std::source_location::current());
    // Stalled TCP connections that the client has not dropped yet.
    int stalledOpenCount() const;

Q_SIGNALS:
    // A text frame arrived on `connection` (after it was logged).
    void textReceived(int connection, const QString &text);

private:
    struct Connection {
        QPointer<QWebSocket> socket;
        QUrl requestUrl;
        QStringList frames;
        bool open = true;
    };

    void onNewTcpConnection();
    void onNewWebSocket();

    Mode m_mode = Mode::Accept;
    int m_attempts = 0;
    QTcpServer m_tcp;
    QWebSocketServer m_server;
    QList<std::shared_ptr<Connection>> m_connections;
    QList<QPointer<QTcpSocket>> m_stalled;
};

} // namespace nestova::test
