#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>

namespace nestova::test {

// One request as the fake backend received it.
struct RecordedRequest {
    QByteArray method;
    QByteArray target;                         // as sent: path and query, percent-encoded
    QString path;                              // the path below the API root, percent-decoded
    QByteArray rawPath;                        // the path below the API root, as sent
    QByteArray rawQuery;                       // the query as sent, without "?"
    QList<QPair<QString, QString>> query;      // decoded pairs in the order sent ("+" is a blank)
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const; // case-insensitive; empty when absent
    bool hasHeader(const QByteArray &name) const;
    QJsonValue json() const;                         // the body parsed; undefined when it is not JSON
    QString queryValue(const QString &key) const;
};

// What the fake backend answers.
struct FakeReply {
    enum class Kind {
        Normal,    // status, headers and body
        Drop,      // close the connection without answering
        Stall,     // never answer
        StallBody, // send the status line and headers, then never the body
        CutBody,   // send the status line, headers and half the body, then close the connection
    };

    Kind kind = Kind::Normal;
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int delayMs = 0;    // wall-clock delay before answering (for ordering, never for time-outs)
    bool hold = false;  // keep the reply until the test releases it

    static FakeReply json(const QJsonValue &body, int status = 200);
    static FakeReply raw(QByteArray body, QByteArray contentType, int status = 200);
    static FakeReply empty(int status = 200);
    static FakeReply html(int status);
    static FakeReply error(int status, const QString &code, const QString &message,
                           const QList<QPair<QString, QString>> &fields = {});
    static FakeReply garbled(int status = 200);
    static FakeReply drop();
    static FakeReply stall();
    static FakeReply stallBody(int status = 200);
    // `reply` with its connection closed halfway through the body.
    static FakeReply cutBody(FakeReply reply);

    FakeReply &held()
    {
        hold = true;
        return *this;
    }
    FakeReply &delayed(int ms)
    {
        delayMs = ms;
        return *this;
    }
    FakeReply &withHeader(QByteArray name, QByteArray value)
    {
        headers.append({std::move(name), std::move(value)});
        return *this;
    }
};

// The in-process backend of the tests: an HTTP/1.1 server on 127.0.0.1 with an ephemeral port.
// Routes are programmed per test (the latest matching route wins); every request is logged.
// Written on QTcpServer rather than QHttpServer because its replies must be held, reordered,
// dropped and stalled at will, which QHttpServer 6.4 cannot do safely once a client aborts.
class FakeBackend : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<FakeReply(const RecordedRequest &)>;
    // Sees every request before the routes; a reply it gives is sent in place of the route's.
    using Gate = std::function<std::optional<FakeReply>(const RecordedRequest &)>;

    // Told of every request the routes answered, with the answer.
    using Observer = std::function<void(const RecordedRequest &, const FakeReply &)>;

    explicit FakeBackend(QObject *parent = nullptr);
    // On `port` of 127.0.0.1; 0 takes a free one.
    explicit FakeBackend(quint16 port, QObject *parent = nullptr);
    ~FakeBackend() override;

    // A request as it arrives: the method, the target as sent (path and query), the headers, the body.
    static RecordedRequest request(QByteArray method, QByteArray target, QList<QPair<QByteArray, QByteArray>> headers,
                                   QByteArray body);
    // Answers `request` as the gate and the routes would, without a connection (a held or
    // delayed reply is returned as it is). Not recorded in `requests()`.
    FakeReply answer(const RecordedRequest &request);
    void setObserver(Observer observer) { m_observer = std::move(observer); }

    quint16 port() const;
    QString origin() const;  // http://127.0.0.1:<port>
    QString apiRoot() const; // origin + /api/v1

    // `path` is below the API root; a segment "*" matches any one segment.
    void on(const QByteArray &method, const QString &path, Handler handler);
    void on(const QByteArray &method, const QString &path, FakeReply reply);
    // A canned typical reply (installSocialRoutes and installStayRoutes): routed like `on`, but a
    // request that such a route answers is logged, so that a stateful backend built on these
    // servers shows which endpoints it has no route of its own for.
    void onTypical(const QByteArray &method, const QString &path, Handler handler);
    void onTypical(const QByteArray &method, const QString &path, FakeReply reply);
    // A route by regular expression over the decoded path below the API root.
    void onPattern(const QByteArray &method, const QRegularExpression &pattern, Handler handler);
    void clearRoutes();
    void setGate(Gate gate) { m_gate = std::move(gate); }
    // Whether requests are kept for `requests()` (on by default). A server that runs for long
    // turns it off, so that its memory does not grow with every request.
    void setRecording(bool on) { m_recording = on; }

    QList<RecordedRequest> requests() const { return m_requests; }
    QList<RecordedRequest> requestsTo(const QByteArray &method, const QString &path) const;
    int count(const QByteArray &method, const QString &path) const { return int(requestsTo(method, path).size()); }
    void clearRequests() { m_requests.clear(); }
    // Processes events until `n` requests in all have arrived; a bounded wait that fails the
    // test at the caller's line when it runs out (run_sync.h).
    bool waitForRequests(int n, const std::source_location &where = std::source_location::current());

    // Held replies, in arrival order.
    int heldCount() const { return int(m_held.size()); }
    void release(int index = 0);
    void releaseAll();

    // Connections that a request came in on and that are open right now (stalled ones included);
    // a connection the client opened but sent nothing on does not count.
    int openConnections() const;

private:
    struct Route {
        QByteArray method;
        QRegularExpression pattern;
        Handler handler;
        bool typical = false;
    };
    struct Held {
        QPointer<QTcpSocket> socket;
        FakeReply reply;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void dispatch(QTcpSocket *socket, RecordedRequest request);
    void send(QTcpSocket *socket, const FakeReply &reply);

    QTcpServer m_server;
    QList<Route> m_routes;
    Gate m_gate;
    Observer m_observer;
    bool m_recording = true;
    QList<RecordedRequest> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<Held> m_held;
};

} // namespace nestova::test
