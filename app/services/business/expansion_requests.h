#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace nestova {

class AccommodationApi;

// The requests of the /expansion path family (capabilities, verification requests and their
// evidence, badges), sent through the one REST client.
namespace expansion {

// Sends `method` to "/expansion" + `path` with `body` when given; the decoded answer. Fails as
// AccommodationApi::request does.
QCoro::Task<QJsonObject> call(std::shared_ptr<AccommodationApi> api, QString method, QString path,
                              std::optional<QJsonObject> body = std::nullopt);

// The objects listed under `key` of an answer; empty when the list is absent or null. Elements
// that are not objects are skipped.
QList<QJsonObject> itemsOf(const QJsonObject &answer, const QString &key = QStringLiteral("items"));

} // namespace expansion

} // namespace nestova
