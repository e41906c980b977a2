#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/services/business/stay_listing.h"
#include "app/services/business/stay_page.h"
#include "app/services/business/stay_profile.h"
#include "app/utils/failures.h"
#include "tests/support/fake_backend.h"
#include "tests/support/run_sync.h"

namespace nestova::test {

// The outcome of an API operation as one JSON value, so that a table can hold operations of any
// result type. "Nothing" is the undefined value; no post is null; models become small objects.
QCoro::Task<QJsonValue> resultJson(QCoro::Task<> task);
QCoro::Task<QJsonValue> resultJson(QCoro::Task<QJsonObject> task);
QCoro::Task<QJsonValue> resultJson(QCoro::Task<std::optional<QJsonObject>> task);
QCoro::Task<QJsonValue> resultJson(QCoro::Task<QList<QJsonObject>> task);
QCoro::Task<QJsonValue> resultJson(QCoro::Task<qint64> task);
QCoro::Task<QJsonValue> resultJson(QCoro::Task<QString> task);
QCoro::Task<QJsonValue> resultJson(QCoro::Task<StayListing> task);
QCoro::Task<QJsonValue> resultJson(QCoro::Task<StayPage> task);
QCoro::Task<QJsonValue> resultJson(QCoro::Task<StayProfile> task);

// {"id", "title", "status", "saved"} of a listing; {"ids", "hasMore"} of a page.
QJsonObject listingSummary(const StayListing &listing);
QJsonObject pageSummary(const StayPage &page);

// A reply without `key`, and one with `key` holding `wrong`.
QList<QJsonObject> lackingOrWrong(const QString &key, const QJsonValue &wrong = QStringLiteral("x"));

// One operation of an API client: how to call it, the request the backend must see, the reply
// it gets, the outcome the caller must get, and replies that must fail with a type failure.
template<class Api>
struct EndpointCase {
    const char *name;
    std::function<QCoro::Task<QJsonValue>(Api &)> call;
    QByteArray method;
    QByteArray path; // below the API root, as sent
    QList<QPair<QString, QString>> query;
    QJsonValue body = QJsonValue(QJsonValue::Undefined); // undefined: no body
    QJsonObject reply;
    QJsonValue result = QJsonValue(QJsonValue::Undefined);
    QList<QJsonObject> malformed;
};

inline std::string jsonString(const QJsonValue &value)
{
    if (value.isUndefined())
        return "(undefined)";
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}

// "key=value&..." of decoded pairs, for readable failures.
inline std::string queryString(const QList<QPair<QString, QString>> &pairs)
{
    QStringList parts;
    for (const auto &[key, value] : pairs)
        parts << key + QLatin1Char('=') + value;
    return parts.join(QLatin1Char('&')).toStdString();
}

// Runs every case against `backend`, which answers each with the case's reply.
template<class Api>
void walkEndpoints(FakeBackend &backend, Api &api, const QList<EndpointCase<Api>> &cases)
{
    const auto answerWith = [&backend](const QByteArray &method, const QJsonObject &reply) {
        backend.clearRoutes();
        backend.clearRequests();
        backend.onPattern(method, QRegularExpression(QStringLiteral(".*")),
                          [reply](const RecordedRequest &) { return FakeReply::json(reply); });
    };
    for (const EndpointCase<Api> &c : cases) {
        SCOPED_TRACE(c.name);
        answerWith(c.method, c.reply);
        QJsonValue result;
        try {
            result = runSync(c.call(api));
        } catch (const std::exception &e) {
            ADD_FAILURE() << "failed: " << e.what();
            continue;
        }
        const QList<RecordedRequest> requests = backend.requests();
        ASSERT_EQ(requests.size(), 1);
        const RecordedRequest sent = requests.first();
        EXPECT_EQ(sent.method, c.method);
        EXPECT_EQ(sent.rawPath, c.path);
        EXPECT_EQ(queryString(sent.query), queryString(c.query));
        EXPECT_EQ(jsonString(sent.json()), jsonString(c.body));
        EXPECT_EQ(jsonString(result), jsonString(c.result));

        for (const QJsonObject &malformed : c.malformed) {
            answerWith(c.method, malformed);
            EXPECT_THROW(runSync(c.call(api)), TypeException) << jsonString(malformed);
        }
    }
}

} // namespace nestova::test
