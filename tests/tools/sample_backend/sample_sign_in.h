#pragma once

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <chrono>
#include <functional>

#include "app/services/business/http_client.h"
#include "app/services/business/session_store.h"
#include "tests/support/run_sync.h"
#include "tools/sample_backend/sample_backend.h"

namespace nestova::test {

// Signs in to the sample backend as its first account that `matches`, and keeps the session
// as the sign-in page does; the login answer (empty, and a test failure, when nothing matches
// or the login is refused).
inline QJsonObject signInToSample(HttpClient &http, const sample::SampleBackend &server,
                                  const std::function<bool(const sample::SampleAccount &)> &matches)
{
    for (const sample::SampleAccount &account : server.accounts()) {
        if (!matches(account))
            continue;
        QNetworkRequest request(QUrl(server.apiRoot() + QStringLiteral("/auth/login")));
        request.setRawHeader("Content-Type", "application/json");
        const QByteArray body = QJsonDocument(QJsonObject{{"identifier", account.username}, {"password", account.password}})
                                    .toJson(QJsonDocument::Compact);
        const HttpReply reply = runSync(http.exchange(request, "POST", body, std::chrono::seconds(10),
                                                      HttpClient::TimeoutScope::WholeExchange, [](int) { return true; }));
        EXPECT_EQ(reply.status, 200) << account.username.toStdString();
        if (reply.status != 200)
            return {};
        const QJsonObject answer = QJsonDocument::fromJson(reply.body).object();
        runSync(SessionStore::save(answer));
        return answer;
    }
    ADD_FAILURE() << "no sample account matches";
    return {};
}

} // namespace nestova::test
