#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <memory>

namespace nestova {

class AccommodationApi;

// Verification pages load their request views here, so that every page matches the notices of
// verification decisions to the requests it shows in the same way.

// The key under which a loaded view carries the user's verification notices.
inline const QString kVerificationNoticesKey = QStringLiteral("_verificationNotices");

// GET "/expansion" + `path` (failures propagate), with the user's verification notices added
// under kVerificationNoticesKey; notices that cannot be fetched count as none.
QCoro::Task<QJsonObject> loadVerificationView(std::shared_ptr<AccommodationApi> api, QString path);

// The ids of the view's notices that its requests answer (the view's "items", else the view
// itself as one request), in notice order. A notice counts when a request has the notice's
// `data.id`, a decided status ("approved", "rejected", "needs_info"), the notice's revision when
// it names one (compared as text) and the notice's status when it names one.
QStringList viewedVerificationNoticeIds(const QJsonObject &view);

// Marks the notices that the view answers as read, in one request, then refreshes the unread
// count; does nothing when it answers none. Failures propagate.
QCoro::Task<> acknowledgeVerificationView(std::shared_ptr<AccommodationApi> api, QJsonObject view);

} // namespace nestova
