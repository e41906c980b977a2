#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "app/services/communication/social_api.h"

namespace nestova {

// The client of campus polls (everything under /campus-activities): the paged list with its
// filters, one poll, creating, voting, the owner's status changes and deletion, and the
// per-campus notification subscriptions. Every request goes through the REST client of the
// SocialApi it wraps; it keeps no other state, so several screens may share one. Ids go into
// paths as one percent-encoded segment each.
class CampusActivityApi {
public:
    explicit CampusActivityApi(std::shared_ptr<SocialApi> social = nullptr);

    SocialApi &social() const { return *m_social; }
    const std::shared_ptr<SocialApi> &sharedSocial() const { return m_social; }

    // One page of polls: the reply with "items" (poll maps) and "hasMore". The query keys go in
    // this order: kind, search (always, possibly empty), mine, status (as given, "all" too),
    // page, and institutionId only with a campus.
    QCoro::Task<QJsonObject> list(std::optional<QString> institutionId, bool mine, int page, QString search,
                                  QString status);
    // A copy of the reply's "activity".
    QCoro::Task<QJsonObject> detail(QString id);
    // The new poll's id.
    QCoro::Task<QString> create(QJsonObject body);
    // `choice` is the chosen choice's `index`, not its position in the list.
    QCoro::Task<> vote(QString id, int choice);
    // `status` is "closed" or "cancelled".
    QCoro::Task<> status(QString id, QString status);
    QCoro::Task<> remove(QString id);
    QCoro::Task<QList<QJsonObject>> subscriptions();
    QCoro::Task<> subscribe(QString institutionId, bool enabled);

private:
    std::shared_ptr<SocialApi> m_social;
};

// True exactly when the poll's status is "open" and its `endsAt` reads as a moment strictly
// after now (the app clock): a poll still "open" on the server past its deadline counts as
// closed.
bool activityOpen(const QJsonObject &poll);

// A deadline as the device shows it: "5/3/2026 09:05" in local time (day and month without
// leading zeros, 24-hour clock), with " · " and the time left when `remaining` is set; empty when
// the value does not read as an ISO 8601 date or date-time.
QString activityDate(const QJsonValue &value, bool remaining);

} // namespace nestova
