/*
 * Turns the typed result of an API call into plain JSON, so that walkEndpoints can compare
 * operations of different types in one way. Overload resolution picks the conversion from the
 * task's type, and the models pass through small summaries holding just the fields the tables
 * check.
 */
#include "tests/support/endpoint_table.h"

#include <QJsonArray>

namespace nestova::test {

QCoro::Task<QJsonValue> resultJson(QCoro::Task<> task)
{
    // A failure of the awaited task passes through to the caller, which the checks of malformed
    // replies rely on.
    co_await std::move(task);
    co_return QJsonValue(QJsonValue::Undefined);
}

QCoro::Task<QJsonValue> resultJson(QCoro::Task<QJsonObject> task)
{
    co_return QJsonValue(co_await std::move(task));
}

QCoro::Task<QJsonValue> resultJson(QCoro::Task<std::optional<QJsonObject>> task)
{
    const std::optional<QJsonObject> value = co_await std::move(task);
    // Null differs from the undefined value of a task without a result: jsonString prints "[null]"
    // for one and "(undefined)" for the other.
    co_return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QCoro::Task<QJsonValue> resultJson(QCoro::Task<QList<QJsonObject>> task)
{
    QJsonArray array;
    for (const QJsonObject &object : co_await std::move(task))
        array.append(object);
    co_return array;
}

QCoro::Task<QJsonValue> resultJson(QCoro::Task<qint64> task)
{
    co_return QJsonValue(co_await std::move(task));
}

QCoro::Task<QJsonValue> resultJson(QCoro::Task<QString> task)
{
    co_return QJsonValue(co_await std::move(task));
}

QCoro::Task<QJsonValue> resultJson(QCoro::Task<StayListing> task)
{
    co_return listingSummary(co_await std::move(task));
}

QCoro::Task<QJsonValue> resultJson(QCoro::Task<StayPage> task)
{
    co_return pageSummary(co_await std::move(task));
}

QCoro::Task<QJsonValue> resultJson(QCoro::Task<StayProfile> task)
{
    const StayProfile profile = co_await std::move(task);
    // A missing phone becomes null instead of dropping the key, so the expected object must name
    // it.
    co_return QJsonObject{{"id", profile.id},
                          {"isProvider", profile.isProvider},
                          {"isStudent", profile.isStudent},
                          {"phone", profile.phone ? QJsonValue(*profile.phone) : QJsonValue(QJsonValue::Null)},
                          {"campusIds", QJsonArray::fromStringList(profile.campusIds)}};
}

QJsonObject listingSummary(const StayListing &listing)
{
    return QJsonObject{{"id", listing.id}, {"title", listing.title}, {"status", listing.status}, {"saved", listing.saved}};
}

QJsonObject pageSummary(const StayPage &page)
{
    QJsonArray ids;
    for (const StayListing &listing : page.listings)
        ids.append(listing.id);
    return QJsonObject{{"ids", ids}, {"hasMore", page.hasMore}};
}

QList<QJsonObject> lackingOrWrong(const QString &key, const QJsonValue &wrong)
{
    // With the default `wrong`, key "n" gives {} and {"n":"x"}; a field that is itself a string
    // needs another value.
    return {QJsonObject{}, QJsonObject{{key, wrong}}};
}

} // namespace nestova::test
