#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

#include "app/services/communication/social_api.h"

namespace nestova {

// The client of the Lost & Found board (everything under /social/boards). Every request goes
// through the REST client of the SocialApi it wraps, with its token handling, time-out and
// failure texts.
//
// Posts of the kind "request" are listed in a shuffled order: the client then sends its seed
// and browse-before stamp, so that the pages of one pass through the list stay in one order.
// Both are drawn when the client is made and drawn again at every request for page 1 (of any
// kind); later pages reuse them. Ids go into paths as one percent-encoded segment each.
class CommunityBoardApi {
public:
    explicit CommunityBoardApi(std::shared_ptr<SocialApi> social = nullptr);

    SocialApi &social() const { return *m_social; }
    const std::shared_ptr<SocialApi> &sharedSocial() const { return m_social; }

    // One page: the reply map with "items" and "hasMore". `page` counts from 1.
    QCoro::Task<QJsonObject> list(QString kind, QString search, bool mine, int page,
                                  std::optional<QString> institutionId = std::nullopt,
                                  std::optional<QString> category = std::nullopt);
    QCoro::Task<> create(QJsonObject body);
    QCoro::Task<> update(QString id, QJsonObject body);
    // `status` is "open" or "resolved".
    QCoro::Task<> status(QString id, QString status);
    QCoro::Task<> remove(QString id);

    const QString &shuffleSeed() const { return m_seed; }
    const QString &browseBefore() const { return m_browseBefore; }

private:
    void renewShuffle();

    std::shared_ptr<SocialApi> m_social;
    QString m_seed;
    QString m_browseBefore;
};

} // namespace nestova
