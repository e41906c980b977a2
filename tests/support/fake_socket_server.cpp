/*
 * Runs a local WebSocket server that tests use to play the live endpoint. A raw TCP listener
 * counts every arrival and, by mode, hands the socket to the WebSocket server, drops it or keeps
 * it unanswered. Completed handshakes become numbered entries that collect frames and stay in the
 * list after closing, so their logs remain readable. Everything runs on Qt's event loop, so tests
 * need the wait functions before they check counts or frames.
 */
#include "tests/support/fake_socket_server.h"

#include <QJsonDocument>

#include "tests/support/run_sync.h"

namespace nestova::test {

FakeSocketServer::FakeSocketServer(QObject *parent) : FakeSocketServer(0, parent) {}

FakeSocketServer::FakeSocketServer(quint16 port, QObject *parent)
    : QObject(parent), m_server(QStringLiteral("fake-live"), QWebSocketServer::NonSecureMode)
{
    // Our own TCP listener decides per connection whether the WebSocket server ever sees it.
    connect(&m_tcp, &QTcpServer::newConnection, this, &FakeSocketServer::onNewTcpConnection);
    connect(&m_server, &QWebSocketServer::newConnection, this, &FakeSocketServer::onNewWebSocket);
    // Port 0 lets the system pick a free port, which url() then reads back from the listener.
    if (!m_tcp.listen(QHostAddress::LocalHost, port))
        qFatal("FakeSocketServer: cannot listen on 127.0.0.1:%u", unsigned(port));
}

FakeSocketServer::~FakeSocketServer()
{
    // Each socket is held through a QPointer, which turns null once the socket is deleted, hence
    // the checks.
    for (const auto &connection : m_connections)
        if (connection->socket)
            connection->socket->abort();
    for (const auto &socket : m_stalled)
        if (socket)
            socket->abort();
}

QString FakeSocketServer::url() const
{
    return QStringLiteral("ws://127.0.0.1:%1/live").arg(m_tcp.serverPort());
}

void FakeSocketServer::onNewTcpConnection()
{
    while (QTcpSocket *socket = m_tcp.nextPendingConnection()) {
        ++m_attempts;
        switch (m_mode) {
        case Mode::Accept:
            // The handshake finishes later and surfaces in onNewWebSocket(), so the attempt count
            // can run ahead of the connection count.
            m_server.handleConnection(socket);
            break;
        case Mode::Refuse:
            socket->abort();
            socket->deleteLater();
            break;
        case Mode::Stall:
            // Owned by this object from here on and never read, so the client's handshake request
            // stays unanswered.
            socket->setParent(this);
            m_stalled.append(socket);
            break;
        }
    }
}

void FakeSocketServer::onNewWebSocket()
{
    while (QWebSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        connection->requestUrl = socket->requestUrl();
        m_connections.append(connection);
        // A weak pointer keeps the handlers from extending the life of the entry.
        std::weak_ptr<Connection> weak = connection;
        // Entries are only appended, never removed, so this index stays valid for the whole life
        // of the server.
        const int index = int(m_connections.size()) - 1;
        connect(socket, &QWebSocket::textMessageReceived, this, [this, weak, index](const QString &text) {
            if (auto c = weak.lock()) {
                c->frames.append(text);
                Q_EMIT textReceived(index, text);
            }
        });
        connect(socket, &QWebSocket::disconnected, this, [weak] {
            if (auto c = weak.lock())
                c->open = false;
        });
    }
}

int FakeSocketServer::openCount() const
{
    int open = 0;
    for (const auto &connection : m_connections)
        open += connection->open ? 1 : 0;
    return open;
}

// value() gives a null pointer for an unknown index, so a connection that never arrived counts as
// not open.
bool FakeSocketServer::isOpen(int connection) const
{
    return m_connections.value(connection) && m_connections.value(connection)->open;
}

QUrl FakeSocketServer::requestUrl(int connection) const
{
    const auto c = m_connections.value(connection);
    return c ? c->requestUrl : QUrl();
}

QStringList FakeSocketServer::frames(int connection) const
{
    const auto c = m_connections.value(connection);
    return c ? c->frames : QStringList();
}

QList<QJsonObject> FakeSocketServer::jsonFrames(int connection) const
{
    QList<QJsonObject> objects;
    for (const QString &text : frames(connection)) {
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        if (document.isObject())
            objects.append(document.object());
    }
    return objects;
}

// A JSON frame without a string "type" adds an empty string, so positions match those of
// jsonFrames().
QStringList FakeSocketServer::frameTypes(int connection) const
{
    QStringList types;
    for (const QJsonObject &frame : jsonFrames(connection))
        types.append(frame.value(QStringLiteral("type")).toString());
    return types;
}

void FakeSocketServer::push(int connection, const QString &text)
{
    const auto c = m_connections.value(connection);
    if (c && c->socket)
        c->socket->sendTextMessage(text);
}

void FakeSocketServer::push(int connection, const QJsonObject &frame)
{
    push(connection, QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

// Only starts the closing; isOpen() stays true until the disconnected signal arrives, so follow it
// with waitForClosed().
void FakeSocketServer::close(int connection)
{
    const auto c = m_connections.value(connection);
    if (c && c->socket)
        c->socket->close();
}

void FakeSocketServer::abort(int connection)
{
    const auto c = m_connections.value(connection);
    if (c && c->socket)
        c->socket->abort();
}

// Counts all connections since construction, closed ones included, so n is a running total and not
// the number of new ones.
bool FakeSocketServer::waitForConnections(int n, const std::source_location &where)
{
    return waitUntil([this, n] { return connectionCount() >= n; }, kWaitBound, where);
}

bool FakeSocketServer::waitForAttempts(int n, const std::source_location &where)
{
    return waitUntil([this, n] { return m_attempts >= n; }, kWaitBound, where);
}

bool FakeSocketServer::waitForFrames(int connection, int n, const std::source_location &where)
{
    return waitUntil([this, connection, n] { return frames(connection).size() >= n; }, kWaitBound, where);
}

// Returns at once for an index that has not connected yet, so wait for the connection first.
bool FakeSocketServer::waitForClosed(int connection, const std::source_location &where)
{
    return waitUntil([this, connection] { return !isOpen(connection); }, kWaitBound, where);
}

bool FakeSocketServer::roundTrip(int connection, const std::source_location &where)
{
    const auto c = m_connections.value(connection);
    if (!c || !c->socket)
        return false;
    // Shared with the handler, so the flag lives as long as either side needs it.
    auto ponged = std::make_shared<bool>(false);
    const auto link = connect(c->socket, &QWebSocket::pong, this, [ponged] { *ponged = true; });
    c->socket->ping();
    const bool done = waitUntil([ponged] { return *ponged; }, kWaitBound, where);
    // Without this each round trip would leave one more pong handler on the socket.
    disconnect(link);
    return done;
}

int FakeSocketServer::stalledOpenCount() const
{
    int open = 0;
    // A socket the client dropped either is gone or has left ConnectedState; neither is counted.
    for (const auto &socket : m_stalled)
        open += (socket && socket->state() == QAbstractSocket::ConnectedState) ? 1 : 0;
    return open;
}

} // namespace nestova::test
