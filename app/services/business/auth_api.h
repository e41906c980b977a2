#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <chrono>
#include <memory>

#include "app/services/business/http_client.h"

namespace nestova {

inline const QString kAuthTimeoutText = QStringLiteral("The server took too long to respond. Please try again.");
inline const QString kAuthOfflineText = QStringLiteral("Offline");
inline const QString kAuthUnexpectedText =
    QStringLiteral("Nestova returned an unexpected response. Please try again shortly.");

// The members of a request body in the order they are written.
using JsonMembers = QList<QPair<QString, QJsonValue>>;

// The client of the calls made before a session exists: sign-in, registration, availability
// checks and the two steps of a password reset, all POSTed below "<API root>/auth". It sends no
// bearer token, never refreshes and never retries; every failure is an ApiException whose
// message is ready to show.
class AuthApi {
public:
    static constexpr std::chrono::seconds kTimeout{25};

    explicit AuthApi(std::shared_ptr<HttpClient> client = nullptr, QString apiRoot = QString());

    // POSTs `body` to "<API root>/auth" + `path` (which starts with "/") and returns the decoded
    // object of a 2xx answer. Failures, in the order they are judged: no whole answer within 25 s
    // → the time-out text; a transport failure → "Offline"; 5xx, 429 and 413 → the status's text
    // without reading the body; a body that is not a JSON object (empty counts as {}) → the
    // unexpected-response text, whatever the status; any other non-2xx → the error reply's text.
    QCoro::Task<QJsonObject> post(QString path, JsonMembers body);
    QCoro::Task<QJsonObject> post(QString path, QJsonObject body);

    // `post` for the calls that answer with a new session (sign-in, registration): an answer
    // without a non-empty access token, refresh token and text user id is an unexpected response.
    QCoro::Task<QJsonObject> postSession(QString path, JsonMembers body);

    // The JSON text of `body`, its members in their order.
    static QByteArray encode(const JsonMembers &body);

private:
    std::shared_ptr<HttpClient> m_client;
    QString m_apiRoot;
};

} // namespace nestova
