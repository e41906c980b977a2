/*
 * Turns poll actions into requests below /campus-activities and checks the shape of the replies it
 * reads. The methods start a request through the shared SocialApi, await it and then work on the
 * reply alone. A reply of the wrong shape ends as a TypeException, while a failure of the request
 * itself passes through uncaught. The two free functions at the end judge and format a poll's
 * deadline without any request.
 */
#include "app/services/business/campus_activity_api.h"

#include <QJsonArray>

#include "app/utils/failures.h"
#include "app/utils/iso_time.h"
#include "app/utils/poll_time_remaining.h"
#include "app/utils/url_path.h"
#include "engine/clock.h"

namespace nestova {

namespace {

const QString kActivities = QStringLiteral("/campus-activities");
const QString kActivitySubscriptions = QStringLiteral("/campus-activities/subscriptions");
const QString kActivityKind = QStringLiteral("poll");

} // namespace

// Without a SocialApi given, one is made here, so the methods use `m_social` without checking it
// for null.
CampusActivityApi::CampusActivityApi(std::shared_ptr<SocialApi> social)
    : m_social(social ? std::move(social) : std::make_shared<SocialApi>())
{
}

QCoro::Task<QJsonObject> CampusActivityApi::list(std::optional<QString> institutionId, bool mine, int page,
                                                 QString search, QString status)
{
    QueryParams query;
    query.append({QStringLiteral("kind"), kActivityKind});
    query.append({QStringLiteral("search"), search});
    query.append({QStringLiteral("mine"), mine ? QStringLiteral("true") : QStringLiteral("false")});
    query.append({QStringLiteral("status"), status});
    query.append({QStringLiteral("page"), QString::number(page)});
    if (institutionId)
        query.append({QStringLiteral("institutionId"), *institutionId});
    // Started before the first wait, so nothing of this object is touched after it.
    auto sending = m_social->api().request(QStringLiteral("GET"), kActivities, RequestOptions().withQuery(std::move(query)));
    QJsonObject reply = co_await std::move(sending);
    // A missing key reads as undefined, which is not an array, so a reply of {} is refused, while
    // an empty list passes.
    if (!reply.value(QStringLiteral("items")).isArray())
        throw TypeException(QStringLiteral("The poll list reply has no items."));
    co_return reply;
}

QCoro::Task<QJsonObject> CampusActivityApi::detail(QString id)
{
    const QString path = idPath(kActivities, id);
    auto sending = m_social->api().request(QStringLiteral("GET"), path, RequestOptions());
    const QJsonObject reply = co_await std::move(sending);
    const QJsonValue activity = reply.value(QStringLiteral("activity"));
    if (!activity.isObject())
        throw TypeException(QStringLiteral("The poll reply has no activity."));
    co_return activity.toObject();
}

QCoro::Task<QString> CampusActivityApi::create(QJsonObject body)
{
    auto sending = m_social->api().request(QStringLiteral("POST"), kActivities, RequestOptions().withBody(std::move(body)));
    const QJsonObject reply = co_await std::move(sending);
    const QJsonValue id = reply.value(QStringLiteral("id"));
    // Only text counts as an id: a reply with the number 17 throws, though by then the request has
    // been answered, so the poll may exist all the same.
    if (!id.isString())
        throw TypeException(QStringLiteral("The created poll has no id."));
    co_return id.toString();
}

QCoro::Task<> CampusActivityApi::vote(QString id, int choice)
{
    const QString path = idPath(kActivities, id, QStringLiteral("/vote"));
    auto sending = m_social->api().request(QStringLiteral("PUT"), path,
                                           RequestOptions().withBody(QJsonObject{{QStringLiteral("choice"), choice}}));
    // Awaiting is what brings a failed request to the caller as an exception; the reply itself is
    // not used.
    co_await std::move(sending);
}

QCoro::Task<> CampusActivityApi::status(QString id, QString status)
{
    const QString path = idPath(kActivities, id, QStringLiteral("/status"));
    auto sending = m_social->api().request(QStringLiteral("PATCH"), path,
                                           RequestOptions().withBody(QJsonObject{{QStringLiteral("status"), status}}));
    co_await std::move(sending);
}

QCoro::Task<> CampusActivityApi::remove(QString id)
{
    const QString path = idPath(kActivities, id);
    auto sending = m_social->api().request(QStringLiteral("DELETE"), path, RequestOptions());
    co_await std::move(sending);
}

QCoro::Task<QList<QJsonObject>> CampusActivityApi::subscriptions()
{
    auto sending = m_social->api().request(QStringLiteral("GET"), kActivitySubscriptions, RequestOptions());
    const QJsonObject reply = co_await std::move(sending);
    const QJsonValue items = reply.value(QStringLiteral("items"));
    if (!items.isArray())
        throw TypeException(QStringLiteral("The subscriptions reply has no items."));
    QList<QJsonObject> list;
    for (const QJsonValue &item : items.toArray()) {
        // One bad entry fails the whole call, so the caller gets either the full list or an
        // exception, and not a shortened list.
        if (!item.isObject())
            throw TypeException(QStringLiteral("A subscription is not an object."));
        list.append(item.toObject());
    }
    co_return list;
}

QCoro::Task<> CampusActivityApi::subscribe(QString institutionId, bool enabled)
{
    // One PUT serves both ways: `enabled` as false switches the campus off through the same path,
    // and the kind matches the one `list` asks for.
    QJsonObject body{{QStringLiteral("institutionId"), institutionId},
                     {QStringLiteral("kind"), kActivityKind},
                     {QStringLiteral("enabled"), enabled}};
    auto sending = m_social->api().request(QStringLiteral("PUT"), kActivitySubscriptions,
                                           RequestOptions().withBody(std::move(body)));
    co_await std::move(sending);
}

bool activityOpen(const QJsonObject &poll)
{
    if (poll.value(QStringLiteral("status")).toString() != QLatin1String("open"))
        return false;
    // A poll without a textual deadline counts as closed, so an `endsAt` of null gives false even
    // when the status is "open".
    const QJsonValue ends = poll.value(QStringLiteral("endsAt"));
    if (!ends.isString())
        return false;
    const std::optional<QDateTime> moment = readIsoTime(ends.toString());
    // An unreadable date leaves `moment` empty and gives false. Both sides are milliseconds since
    // the epoch, so the device's time zone plays no part in the comparison, and a deadline equal
    // to now is already over.
    return moment && moment->toMSecsSinceEpoch() > Clock::current().nowMs();
}

QString activityDate(const QJsonValue &value, bool remaining)
{
    QString text;
    if (value.isString())
        text = value.toString();
    else if (value.isDouble())
        text = QString::number(value.toDouble());
    const std::optional<QDateTime> moment = readIsoTime(text);
    if (!moment)
        return {};
    // Converted once, so the date shown and the time left are worked out from the same local
    // moment.
    const QDateTime local = moment->toLocalTime();
    QString shown = local.toString(QStringLiteral("d/M/yyyy HH:mm"));
    if (remaining)
        shown += QStringLiteral(" \u00b7 ") + pollTimeRemaining(local);
    return shown;
}

} // namespace nestova
