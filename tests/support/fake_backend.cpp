/*
 * Serves programmable HTTP replies on the loopback interface, so that client code can be tested
 * over real sockets. Bytes gather in a buffer per socket until a request is whole; it is then
 * recorded, answered by the gate or the latest matching route, shown to the observer, and sent at
 * once, after a delay, or when the test releases it. A reply's kind decides how the connection
 * misbehaves, if at all. Everything is driven by Qt signals and timers, so an event loop has to
 * run for requests to arrive.
 */
#include "tests/support/fake_backend.h"

#include <QJsonArray>
#include <algorithm>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTimer>

#include "tests/support/run_sync.h"

namespace nestova::test {

namespace {

Q_LOGGING_CATEGORY(lcFakeBackend, "nestova.fake.backend")

const QByteArray kApiPrefix = "/api/v1";

QString reasonPhrase(int status)
{
    switch (status) {
    case 200: return QStringLiteral("OK");
    case 201: return QStringLiteral("Created");
    case 204: return QStringLiteral("No Content");
    case 206: return QStringLiteral("Partial Content");
    case 400: return QStringLiteral("Bad Request");
    case 401: return QStringLiteral("Unauthorized");
    case 403: return QStringLiteral("Forbidden");
    case 404: return QStringLiteral("Not Found");
    case 409: return QStringLiteral("Conflict");
    case 413: return QStringLiteral("Payload Too Large");
    case 416: return QStringLiteral("Range Not Satisfiable");
    case 422: return QStringLiteral("Unprocessable Entity");
    case 429: return QStringLiteral("Too Many Requests");
    case 500: return QStringLiteral("Internal Server Error");
    case 502: return QStringLiteral("Bad Gateway");
    case 503: return QStringLiteral("Service Unavailable");
    default: return QStringLiteral("Status");
    }
}

QString decodeQueryPart(QByteArray part)
{
    // Plus signs go first, because decoding can produce new ones: "a+b%2Bc" must become "a b+c",
    // not "a b c".
    part.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
}

QRegularExpression routePattern(const QString &path)
{
    QStringList segments = path.split(QLatin1Char('/'));
    for (QString &segment : segments)
        segment = segment == QLatin1String("*") ? QStringLiteral("[^/]+") : QRegularExpression::escape(segment);
    return QRegularExpression(QStringLiteral("\\A") + segments.join(QLatin1Char('/')) + QStringLiteral("\\z"));
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    // The first of repeated headers wins. An absent header and an empty one look alike here;
    // hasHeader tells them apart.
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QJsonValue RecordedRequest::json() const
{
    QJsonParseError error;
    // Wrap so that any JSON value, not only objects and arrays, parses.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]", &error);
    // A blank body and invalid JSON both give undefined, which stays distinct from a body of
    // `null`.
    if (error.error != QJsonParseError::NoError || body.trimmed().isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    return doc.array().at(0);
}

QString RecordedRequest::queryValue(const QString &key) const
{
    for (const auto &[k, v] : query)
        if (k == key)
            return v;
    return {};
}

FakeReply FakeReply::json(const QJsonValue &body, int status)
{
    QByteArray bytes;
    if (body.isObject())
        bytes = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    else if (body.isArray())
        bytes = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    else {
        // A JSON document can hold only an object or an array at its top, so a scalar is written
        // inside an array and the two brackets are cut off: ["x"] becomes "x".
        bytes = QJsonDocument(QJsonArray{body}).toJson(QJsonDocument::Compact);
        bytes = bytes.mid(1, bytes.size() - 2);
    }
    return raw(bytes, "application/json; charset=utf-8", status);
}

FakeReply FakeReply::raw(QByteArray body, QByteArray contentType, int status)
{
    FakeReply reply;
    reply.status = status;
    reply.body = std::move(body);
    // An empty content type leaves the header out altogether, so a test can send a reply without
    // one.
    if (!contentType.isEmpty())
        reply.headers.append({"Content-Type", std::move(contentType)});
    return reply;
}

FakeReply FakeReply::empty(int status)
{
    FakeReply reply;
    reply.status = status;
    return reply;
}

FakeReply FakeReply::html(int status)
{
    return raw("<!DOCTYPE html><html><body><h1>Error</h1></body></html>", "text/html; charset=utf-8", status);
}

FakeReply FakeReply::error(int status, const QString &code, const QString &message,
                           const QList<QPair<QString, QString>> &fields)
{
    QJsonObject error{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    // The `fields` key is left out when there are none, rather than sent as an empty array.
    if (!fields.isEmpty()) {
        QJsonArray list;
        for (const auto &[field, text] : fields)
            list.append(QJsonObject{{QStringLiteral("field"), field}, {QStringLiteral("message"), text}});
        error.insert(QStringLiteral("fields"), list);
    }
    return json(QJsonObject{{QStringLiteral("error"), error}}, status);
}

FakeReply FakeReply::garbled(int status)
{
    // Not valid UTF-8, in a reply that claims to be UTF-8 JSON.
    return raw(QByteArray("{\"ok\":\"\xff\xfe\xc3\x28\"", 11), "application/json; charset=utf-8", status);
}

FakeReply FakeReply::drop()
{
    FakeReply reply;
    reply.kind = Kind::Drop;
    return reply;
}

FakeReply FakeReply::stall()
{
    FakeReply reply;
    reply.kind = Kind::Stall;
    return reply;
}

FakeReply FakeReply::stallBody(int status)
{
    // The body is never sent; it is there so that the head announces two bytes for the client to
    // wait for.
    FakeReply reply = raw("{}", "application/json", status);
    reply.kind = Kind::StallBody;
    return reply;
}

FakeReply FakeReply::cutBody(FakeReply reply)
{
    // The reply keeps its status, headers and full body; send does the cutting.
    reply.kind = Kind::CutBody;
    return reply;
}

FakeBackend::FakeBackend(QObject *parent) : FakeBackend(0, parent) {}

FakeBackend::FakeBackend(quint16 port, QObject *parent) : QObject(parent)
{
    // Port 0, which the other constructor passes, lets the system choose a free port; port() then
    // reports the real one.
    connect(&m_server, &QTcpServer::newConnection, this, &FakeBackend::onNewConnection);
    // Ends the process, since without a listening server no request could be answered.
    if (!m_server.listen(QHostAddress::LocalHost, port))
        qFatal("FakeBackend: cannot listen on 127.0.0.1:%u", unsigned(port));
}

RecordedRequest FakeBackend::request(QByteArray method, QByteArray target, QList<QPair<QByteArray, QByteArray>> headers,
                                     QByteArray body)
{
    RecordedRequest request;
    request.method = std::move(method);
    request.target = std::move(target);
    request.headers = std::move(headers);
    request.body = std::move(body);
    // For "/api/v1/x/a%2Fb?k=1", rawPath is "/x/a%2Fb", path is "/x/a/b" and query holds the pair
    // k and 1. The target itself is kept as sent.
    const qsizetype question = request.target.indexOf('?');
    QByteArray rawPath = question < 0 ? request.target : request.target.left(question);
    request.rawQuery = question < 0 ? QByteArray() : request.target.mid(question + 1);
    // A path outside the API prefix is kept whole, so it can still be matched and recorded.
    if (rawPath.startsWith(kApiPrefix))
        rawPath = rawPath.mid(kApiPrefix.size());
    request.rawPath = rawPath;
    request.path = QString::fromUtf8(QByteArray::fromPercentEncoding(rawPath));
    if (!request.rawQuery.isEmpty())
        for (const QByteArray &pair : request.rawQuery.split('&')) {
            // Only the first "=" separates: "q=a=b" gives the value "a=b", and a part without one
            // becomes a key with an empty value.
            const qsizetype eq = pair.indexOf('=');
            request.query.append({decodeQueryPart(eq < 0 ? pair : pair.left(eq)),
                                  decodeQueryPart(eq < 0 ? QByteArray() : pair.mid(eq + 1))});
        }
    return request;
}

FakeBackend::~FakeBackend()
{
    // Aborted while the members still exist, because the disconnected handler this can trigger
    // removes entries from m_buffers. The server is the parent of the sockets it accepts, so they
    // are found among its children.
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>())
        socket->abort();
}

quint16 FakeBackend::port() const
{
    return m_server.serverPort();
}

QString FakeBackend::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QString FakeBackend::apiRoot() const
{
    return origin() + QString::fromLatin1(kApiPrefix);
}

void FakeBackend::on(const QByteArray &method, const QString &path, Handler handler)
{
    // Appended, never replaced: an older route for the same path stays in the list but is shadowed
    // by this one.
    m_routes.append({method, routePattern(path), std::move(handler)});
}

void FakeBackend::on(const QByteArray &method, const QString &path, FakeReply reply)
{
    // The lambda owns a copy of the reply, so the route can give it again for each request.
    on(method, path, [reply](const RecordedRequest &) { return reply; });
}

void FakeBackend::onTypical(const QByteArray &method, const QString &path, Handler handler)
{
    // The final flag changes only what is logged when the route answers; matching is the same as
    // for other routes.
    m_routes.append({method, routePattern(path), std::move(handler), true});
}

void FakeBackend::onTypical(const QByteArray &method, const QString &path, FakeReply reply)
{
    onTypical(method, path, [reply](const RecordedRequest &) { return reply; });
}

void FakeBackend::onPattern(const QByteArray &method, const QRegularExpression &pattern, Handler handler)
{
    m_routes.append({method, pattern, std::move(handler)});
}

void FakeBackend::clearRoutes()
{
    m_routes.clear();
}

QList<RecordedRequest> FakeBackend::requestsTo(const QByteArray &method, const QString &path) const
{
    const QRegularExpression pattern = routePattern(path);
    QList<RecordedRequest> found;
    // Compared with the path as sent, under the same wildcard rules as routes, so a character that
    // the client encodes must be given here in its encoded form.
    for (const RecordedRequest &request : m_requests)
        if (request.method == method && pattern.match(QString::fromLatin1(request.rawPath)).hasMatch())
            found.append(request);
    return found;
}

bool FakeBackend::waitForRequests(int n, const std::source_location &where)
{
    // Counts the requests recorded so far, including those before the call; clear them first to
    // wait for new ones.
    return waitUntil([this, n] { return m_requests.size() >= n; }, kWaitBound, where);
}

void FakeBackend::release(int index)
{
    if (index < 0 || index >= m_held.size())
        return;
    // Taken out before sending, which moves later entries down by one: calling release(0) twice
    // sends the two oldest replies in the order they were held.
    Held held = m_held.takeAt(index);
    if (held.socket)
        send(held.socket, held.reply);
}

void FakeBackend::releaseAll()
{
    while (!m_held.isEmpty())
        release(0);
}

int FakeBackend::openConnections() const
{
    // Only connections a request has come in on: the client's network stack may open a spare
    // connection and leave it idle for minutes, which is no work in flight.
    int open = 0;
    for (QTcpSocket *socket : m_server.findChildren<QTcpSocket *>())
        if (socket->state() == QAbstractSocket::ConnectedState && m_buffers.contains(socket))
            ++open;
    return open;
}

void FakeBackend::onNewConnection()
{
    // One signal can stand for several waiting connections, so the queue is drained.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            // Deleted later because the signal comes from the socket itself, which may still be in
            // the middle of a call.
            socket->deleteLater();
        });
    }
}

void FakeBackend::onReadyRead(QTcpSocket *socket)
{
    // A request may arrive in pieces or together with the next, so bytes are collected and the
    // loop takes out as many whole requests as there are.
    m_buffers[socket] += socket->readAll();
    for (;;) {
        // Looked up again each time: a dropped reply closes the socket, which forgets its buffer.
        const auto found = m_buffers.find(socket);
        if (found == m_buffers.end())
            return;
        QByteArray &buffer = *found;
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        // The head is not complete yet; the bytes stay buffered until the next readyRead.
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        QByteArray method;
        QByteArray target;
        QList<QPair<QByteArray, QByteArray>> headers;
        // Stays 0 without a Content-Length header, so such a request is taken to have no body.
        qsizetype contentLength = 0;
        for (int i = 0; i < lines.size(); ++i) {
            // Splitting at the line feed leaves a carriage return at the end of the line, which
            // trimming removes.
            const QByteArray line = lines[i].trimmed();
            if (i == 0) {
                const QList<QByteArray> parts = line.split(' ');
                method = parts.value(0);
                target = parts.value(1);
                continue;
            }
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            headers.append({name, value});
            if (name.compare("content-length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
        }
        // The 4 is the blank line that ends the head: with the head ending at 50 and a body of 10,
        // 64 bytes are needed.
        if (buffer.size() < headerEnd + 4 + contentLength)
            return;
        QByteArray body = buffer.mid(headerEnd + 4, contentLength);
        // Removed before dispatch, which may close the socket and erase the buffer this reference
        // points into.
        buffer.remove(0, headerEnd + 4 + contentLength);
        // Qualified because the variable being declared already hides the member function of the
        // same name within its own initialiser.
        RecordedRequest request = FakeBackend::request(std::move(method), std::move(target), std::move(headers), std::move(body));
        dispatch(socket, std::move(request));
    }
}

FakeReply FakeBackend::answer(const RecordedRequest &request)
{
    // The answer that stands when neither the gate nor a route supplies one.
    FakeReply reply = FakeReply::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("No route for this request"));
    std::optional<FakeReply> gated;
    // The gate sees the request before the routes do; an empty result lets it through to them,
    // while a reply bypasses them.
    if (m_gate)
        gated = m_gate(request);
    if (gated) {
        reply = std::move(*gated);
    } else {
        // The latest matching route wins, so a test can reprogram a route. Routes match the
        // path as sent (still percent-encoded), so an encoded "/" never looks like a separator.
        const QString sentPath = QString::fromLatin1(request.rawPath);
        const auto route = std::find_if(m_routes.crbegin(), m_routes.crend(), [&](const Route &r) {
            return r.method == request.method && r.pattern.match(sentPath).hasMatch();
        });
        if (route == m_routes.crend()) {
            qCInfo(lcFakeBackend).noquote() << "no route answers" << request.method << request.rawPath;
        } else {
            if (route->typical)
                qCInfo(lcFakeBackend).noquote() << "answered only by a canned typical reply:" << request.method << request.rawPath;
            reply = route->handler(request);
        }
    }
    // Called once the reply is chosen but before it is held, delayed or sent, so the observer also
    // sees replies that never reach the client.
    if (m_observer)
        m_observer(request, reply);
    return reply;
}

void FakeBackend::dispatch(QTcpSocket *socket, RecordedRequest request)
{
    // Recorded before it is answered, so a handler already finds its own request in the list, and
    // held or stalled requests count for waitForRequests.
    if (m_recording)
        m_requests.append(request);
    const FakeReply reply = answer(request);
    // Holding takes precedence over a delay: release sends straight away, and delayMs is then
    // ignored.
    if (reply.hold) {
        m_held.append({socket, reply});
        return;
    }
    if (reply.delayMs > 0) {
        // The client may hang up during the delay and the socket be deleted; the guard then turns
        // null and nothing is sent. With `this` as context, the timer does not fire after the
        // backend is gone.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(reply.delayMs, this, [this, guard, reply] {
            if (guard)
                send(guard, reply);
        });
        return;
    }
    send(socket, reply);
}

void FakeBackend::send(QTcpSocket *socket, const FakeReply &reply)
{
    switch (reply.kind) {
    case FakeReply::Kind::Drop:
        socket->abort();
        return;
    case FakeReply::Kind::Stall:
        // Nothing is written and the connection stays open, so the client waits until it gives up
        // or the backend is destroyed.
        return;
    case FakeReply::Kind::Normal:
    case FakeReply::Kind::StallBody:
    case FakeReply::Kind::CutBody:
        break;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status).toLatin1() + "\r\n";
    for (const auto &[name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    // The full size is announced even when the body is then withheld or cut, which is how the
    // client can tell that bytes are missing.
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    if (reply.kind == FakeReply::Kind::StallBody) {
        // Pushes the head out now, so the client sees status and headers and then waits for the
        // body on an open connection.
        socket->flush();
        return;
    }
    if (reply.kind == FakeReply::Kind::CutBody) {
        // Half is rounded down: of 11 announced bytes 5 are sent before the connection closes.
        socket->write(reply.body.left(reply.body.size() / 2));
        socket->disconnectFromHost();
        return;
    }
    socket->write(reply.body);
    // Unlike abort, this lets the pending bytes go out before closing, so the client gets the
    // whole body.
    socket->disconnectFromHost();
}

} // namespace nestova::test
