/*
 * Carries out the operations on moments through one SocialApi that they share. Most of them follow
 * one path: momentPath builds the address, send makes the request, and the operation picks the
 * field it needs from the reply. Direct messages differ: opening a conversation is a call on the
 * social client itself, and a reply to a moment is handed to the background task service.
 */
#include "app/services/business/moments_api.h"

#include <QJsonArray>
#include <cmath>

#include "app/services/communication/social_api.h"
#include "app/services/data/background_task_service.h"
#include "app/utils/app_instances.h"
#include "app/utils/chat_markers.h"
#include "app/utils/failures.h"
#include "app/utils/json_fields.h"
#include "app/utils/url_path.h"
#include "app/utils/whole_number.h"

namespace nestova {

namespace {

// The one social client of the moment operations, kept in the app's root of shared instances.
struct MomentsClient {
    std::shared_ptr<SocialApi> api = std::make_shared<SocialApi>();
};

// For moment 42 and the suffix "/images" this gives /social/moments/42/images. An id inside the
// suffix must be encoded by the caller, as deleteForumMomentImage does.
QString momentPath(qint64 momentId, const QString &suffix = QString())
{
    return idPath(QStringLiteral("/social/moments"), QString::number(momentId), suffix);
}

QCoro::Task<QJsonObject> send(const char *method, QString path, RequestOptions options = {})
{
    // The local pointer keeps the client alive across the wait, whatever happens to the shared
    // instance meanwhile. `method` is a bare pointer, but it is copied into a QString before the
    // wait.
    auto social = MomentsApi::api();
    const QJsonObject reply = co_await social->api().request(QString::fromLatin1(method), std::move(path), std::move(options));
    co_return reply;
}

// `list` becomes the last path segment. Paging is by offset, not page number: with a limit of 20,
// an offset of 40 asks for the third page.
QCoro::Task<QJsonObject> peoplePage(qint64 momentId, QString list, int limit, int offset)
{
    const QueryParams query{{QStringLiteral("limit"), QString::number(limit)}, {QStringLiteral("offset"), QString::number(offset)}};
    co_return co_await send("GET", momentPath(momentId, QLatin1Char('/') + list), RequestOptions().withQuery(query));
}

} // namespace

std::shared_ptr<SocialApi> MomentsApi::api()
{
    return AppInstances::current().shared<MomentsClient>()->api;
}

QCoro::Task<QList<QJsonObject>> MomentsApi::getForumMomentImages(qint64 momentId)
{
    const QJsonObject reply = co_await send("GET", momentPath(momentId, QStringLiteral("/images")));
    co_return requiredObjectList(reply, QStringLiteral("images"));
}

QCoro::Task<> MomentsApi::recordForumMomentView(qint64 momentId)
{
    co_await send("PUT", momentPath(momentId, QStringLiteral("/view")));
}

// The result is the server's "reacted" value rather than a local flip, and a reply without that
// bool fails.
QCoro::Task<bool> MomentsApi::toggleForumMomentReaction(qint64 momentId)
{
    const QJsonObject reply = co_await send("POST", momentPath(momentId, QStringLiteral("/reaction")));
    co_return requiredBool(reply, QStringLiteral("reacted"));
}

QCoro::Task<> MomentsApi::deleteForumMoment(qint64 momentId)
{
    co_await send("DELETE", momentPath(momentId));
}

// Returns the count the server reports after the deletion, so a caller learns that no image is
// left without fetching the list again.
QCoro::Task<qint64> MomentsApi::deleteForumMomentImage(qint64 momentId, qint64 imageId)
{
    const QString path = momentPath(momentId, QStringLiteral("/images/") + pathSegment(QString::number(imageId)));
    const QJsonObject reply = co_await send("DELETE", path);
    co_return wholeNumber<qint64>(requiredNumber(reply, QStringLiteral("remainingCount")));
}

QCoro::Task<QJsonObject> MomentsApi::getForumMomentViewers(qint64 momentId, int limit, int offset)
{
    return peoplePage(momentId, QStringLiteral("viewers"), limit, offset);
}

QCoro::Task<QJsonObject> MomentsApi::getForumMomentLikes(qint64 momentId, int limit, int offset)
{
    return peoplePage(momentId, QStringLiteral("likes"), limit, offset);
}

QCoro::Task<QJsonObject> MomentsApi::getOrCreateDMConversation(QString userId)
{
    auto social = api();
    co_return co_await social->start(std::move(userId));
}

// The order matters: the user's id is needed to initialize the task service, and that must finish
// before the message goes to it under the same id. A failure in either earlier step ends the call
// with nothing sent.
QCoro::Task<> MomentsApi::replyToForumMomentInDM(QString conversationId, QString text, qint64 momentId)
{
    auto social = api();
    const QJsonObject user = co_await social->api().currentUser();
    const QString userId = requiredText(user, QStringLiteral("id"));
    auto tasks = BackgroundTaskService::shared();
    co_await tasks->initialize(userId);
    co_await tasks->sendDMTextMessage(conversationId, momentReplyMessage(momentId, text), userId);
}

} // namespace nestova
