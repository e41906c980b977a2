#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace nestova {

// The bound of a wait passed.
class RequestTimeout : public std::runtime_error {
public:
    RequestTimeout() : std::runtime_error("request timed out") {}
};

// The HTTP client itself failed: no connection, name lookup, reset, closed client and the like.
class HttpClientFailure : public std::runtime_error {
public:
    explicit HttpClientFailure(const QString &reason) : std::runtime_error(reason.toStdString()) {}
};

// The reply's body passed the exchange's size cap; reading stopped there. A failure of the client
// to those who do not tell it apart.
class ReplyTooLarge : public HttpClientFailure {
public:
    explicit ReplyTooLarge(qint64 cap) : HttpClientFailure(QStringLiteral("the reply is larger than %1 bytes").arg(cap)) {}
};

struct HttpReply {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    bool bodyRead = false;
};

// One HTTP client: the connections of one owner. Every wait is bounded on the app's Clock.
class HttpClient {
public:
    enum class TimeoutScope {
        PerPhase,      // the bound applies to each pause while the request's body is sent, then to
                       // the wait for the headers, then again to the reading of the reply's body
        WholeExchange, // one bound for the whole exchange
    };

    // The cap of a reply whose exchange names none: far above any page of records, far below
    // what would strain the client's memory.
    static constexpr qint64 kDefaultMaxBodyBytes = 16 * 1024 * 1024;

    HttpClient();
    ~HttpClient();

    // Sends `method` with `body` (when given) and waits for the reply. `wantsBody` is asked with
    // the status once the headers are in; when it says no, the body is not read. Redirects are
    // not followed (a 3xx is an answer like any other), so credentials never travel elsewhere.
    // Once a status has arrived it is the answer, whatever the status: only a failure before
    // it, or while the body is read, is an HttpClientFailure. A body longer than
    // `maxBodyBytes` (or announced so; the default for a value that is not positive) is cut off
    // with ReplyTooLarge.
    QCoro::Task<HttpReply> exchange(QNetworkRequest request, QByteArray method, std::optional<QByteArray> body,
                                    std::chrono::milliseconds timeout, TimeoutScope scope,
                                    std::function<bool(int)> wantsBody, qint64 maxBodyBytes = kDefaultMaxBodyBytes);

    // After close, every exchange fails with HttpClientFailure.
    void close();
    bool isClosed() const { return m_closed; }

private:
    QNetworkAccessManager m_manager;
    bool m_closed = false;
};

} // namespace nestova
