/*
 * Ties the user's verification notices to the requests a page shows, and marks the matching ones
 * read. The notices travel inside the view: loadVerificationView stores them there,
 * viewedVerificationNoticeIds reads notices and requests back out of that one object, and
 * acknowledgeVerificationView sends the ids it finds. A view without the notices key yields no
 * ids, so acknowledging it sends nothing.
 */
#include "app/providers/verification_notices.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QVariant>

#include "app/providers/verification_unread.h"
#include "app/services/business/expansion_requests.h"
#include "app/services/communication/social_api.h"
#include "app/utils/expansion_labels.h"
#include "app/utils/failure_details.h"
#include "engine/log_categories.h"

namespace nestova {

namespace {

const QStringList kDecidedStatuses{QStringLiteral("approved"), QStringLiteral("rejected"), QStringLiteral("needs_info")};

bool absent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

// Ids are compared as JSON values, so the number 7 does not match the text "7"; revisions go
// through valueText first. A notice for id 7 at revision 2 is not answered by request 7 at
// revision 3, even when both say "approved".
bool answers(const QJsonObject &request, const QJsonObject &data)
{
    const QJsonValue id = data.value(QLatin1String("id"));
    if (absent(id) || request.value(QLatin1String("id")) != id)
        return false;
    const QString status = request.value(QLatin1String("status")).toString();
    if (!kDecidedStatuses.contains(status))
        return false;
    const QJsonValue revision = data.value(QLatin1String("revision"));
    if (!absent(revision) && valueText(revision) != valueText(request.value(QLatin1String("revision"))))
        return false;
    const QJsonValue noticeStatus = data.value(QLatin1String("status"));
    return absent(noticeStatus) || noticeStatus == QJsonValue(status);
}

} // namespace

QCoro::Task<QJsonObject> loadVerificationView(std::shared_ptr<AccommodationApi> api, QString path)
{
    // Declared outside the try so that a failed fetch leaves an empty list and the view is still
    // requested.
    QList<QJsonObject> notices;
    try {
        SocialApi social(api);
        notices = co_await social.verificationNotifications();
    } catch (const std::exception &failure) {
        // The page shows without them; nothing is acknowledged then.
        qCWarning(lcNetwork) << "verification notices not loaded:" << chatFailureDetails(failure);
    }
    QJsonObject view = co_await expansion::call(api, QStringLiteral("GET"), path);
    QJsonArray list;
    for (const QJsonObject &notice : notices)
        list.append(notice);
    view.insert(kVerificationNoticesKey, list);
    co_return view;
}

QStringList viewedVerificationNoticeIds(const QJsonObject &view)
{
    // An empty "items" array gives no requests and so no ids; an "items" that is not an array
    // falls to the single-request case.
    const QJsonValue items = view.value(QLatin1String("items"));
    QList<QJsonObject> requests;
    if (items.isArray()) {
        for (const QJsonValue &item : items.toArray())
            if (item.isObject())
                requests.append(item.toObject());
    } else {
        requests.append(view);
    }
    QStringList ids;
    for (const QJsonValue &entry : view.value(kVerificationNoticesKey).toArray()) {
        const QJsonObject notice = entry.toObject();
        const QJsonObject data = notice.value(QLatin1String("data")).toObject();
        const QJsonValue id = notice.value(QLatin1String("id"));
        if (absent(id))
            continue;
        // Stopping at the first match keeps a notice's id from being listed twice when several
        // requests answer it.
        for (const QJsonObject &request : requests) {
            if (answers(request, data)) {
                ids.append(valueText(id));
                break;
            }
        }
    }
    return ids;
}

QCoro::Task<> acknowledgeVerificationView(std::shared_ptr<AccommodationApi> api, QJsonObject view)
{
    const QStringList ids = viewedVerificationNoticeIds(view);
    if (ids.isEmpty())
        co_return;
    SocialApi social(api);
    // The refresh waits for this call, so that it counts after the notices were marked; if the
    // call throws, the refresh is skipped.
    co_await social.readVerificationNotifications(ids);
    co_await VerificationUnread::shared().refresh();
}

} // namespace nestova
