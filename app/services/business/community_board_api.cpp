/*
 * Lists, creates, changes and removes board posts under /social/boards through the shared REST
 * client. Only list uses the object's own changing state, a seed and a time stamp, which the
 * constructor fills and a request for the first page replaces. The pages of one shuffled pass
 * therefore have to come from the same object, with no first page requested in between.
 */
#include "app/services/business/community_board_api.h"

#include <QDateTime>
#include <QUuid>

#include "app/utils/url_path.h"
#include "engine/clock.h"

namespace nestova {

namespace {

const QString kBoards = QStringLiteral("/social/boards");
const QString kRequestKind = QStringLiteral("request");

QString boardSeed()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The current time in UTC with fractional seconds and a "Z": 2026-03-01T09:15:02.123Z.
QString boardStamp()
{
    // The conversion has to be in UTC because the "Z" is appended as plain text below; a local
    // time would be labelled as UTC and be off by the zone's offset.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(Clock::current().nowMs(), Qt::UTC);
    return now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

} // namespace

CommunityBoardApi::CommunityBoardApi(std::shared_ptr<SocialApi> social)
    : m_social(social ? std::move(social) : std::make_shared<SocialApi>())
{
    renewShuffle();
}

void CommunityBoardApi::renewShuffle()
{
    // Seed and stamp are replaced together, so that a pass never mixes a new order with an old
    // time limit.
    m_seed = boardSeed();
    m_browseBefore = boardStamp();
}

QCoro::Task<QJsonObject> CommunityBoardApi::list(QString kind, QString search, bool mine, int page,
                                                 std::optional<QString> institutionId,
                                                 std::optional<QString> category)
{
    // Must come before the query is built, so that page 1 already carries the new values. A page
    // of 0 or less renews them too, but is sent as given.
    if (page <= 1)
        renewShuffle();
    const bool request = kind == kRequestKind;
    QueryParams query;
    query.append({QStringLiteral("kind"), kind});
    query.append({QStringLiteral("search"), search});
    // Unlike the flags of CampusApi, this one is sent as "false" too, and an empty search is sent
    // as well.
    query.append({QStringLiteral("mine"), mine ? QStringLiteral("true") : QStringLiteral("false")});
    query.append({QStringLiteral("page"), QString::number(page)});
    query.append({QStringLiteral("limit"), request ? QStringLiteral("10") : QStringLiteral("20")});
    // The viewer's own requests and the other kinds go without the shuffle values, even when page
    // 1 has just renewed them.
    if (request && !mine) {
        query.append({QStringLiteral("shuffleSeed"), m_seed});
        query.append({QStringLiteral("browseBefore"), m_browseBefore});
    }
    if (institutionId)
        query.append({QStringLiteral("institutionId"), *institutionId});
    if (category)
        query.append({QStringLiteral("category"), *category});
    // Started before the first wait, so nothing of this object is touched after it.
    auto sending = m_social->api().request(QStringLiteral("GET"), kBoards, RequestOptions().withQuery(std::move(query)));
    co_return co_await std::move(sending);
}

QCoro::Task<> CommunityBoardApi::create(QJsonObject body)
{
    auto sending = m_social->api().request(QStringLiteral("POST"), kBoards, RequestOptions().withBody(std::move(body)));
    co_await std::move(sending);
}

QCoro::Task<> CommunityBoardApi::update(QString id, QJsonObject body)
{
    const QString path = idPath(kBoards, id);
    auto sending = m_social->api().request(QStringLiteral("PATCH"), path, RequestOptions().withBody(std::move(body)));
    co_await std::move(sending);
}

QCoro::Task<> CommunityBoardApi::status(QString id, QString status)
{
    const QString path = idPath(kBoards, id, QStringLiteral("/status"));
    auto sending = m_social->api().request(QStringLiteral("PATCH"), path,
                                           RequestOptions().withBody(QJsonObject{{QStringLiteral("status"), status}}));
    co_await std::move(sending);
}

QCoro::Task<> CommunityBoardApi::remove(QString id)
{
    const QString path = idPath(kBoards, id);
    auto sending = m_social->api().request(QStringLiteral("DELETE"), path, RequestOptions());
    co_await std::move(sending);
}

} // namespace nestova
