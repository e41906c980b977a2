/*
 * Talks to the comment endpoints of one kind of resource and keeps what later calls need. Listing
 * comments or replies goes through mapItems, which returns display records and also remembers like
 * states and photo addresses. toggleCommentLike reads and updates those like states, and
 * getProfilePicturesWithCache can fetch only addresses remembered this way, so a list must be
 * loaded before its pictures. The coroutines hold a shared pointer to the object while they wait,
 * so it must be owned by a std::shared_ptr.
 */
#include "app/services/business/wendrix_comment_api.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <QUrl>
#include <cmath>
#include <future>

#include "app/services/media/photo_fetch.h"
#include "app/utils/failures.h"
#include "app/utils/json_fields.h"
#include "app/utils/json_text.h"
#include "app/utils/url_path.h"
#include "app/utils/worker_task.h"
#include "engine/async/latch.h"

namespace nestova {

namespace {

Q_LOGGING_CATEGORY(lcComments, "nestova.network.comments")

const QString kSocial = QStringLiteral("/social/");

// The picture travels inside the JSON as base64 text. Without a picture the `data` key is left out
// rather than sent as null.
QJsonObject commentBody(const QString &body, const std::optional<QByteArray> &picture)
{
    QJsonObject json{{QStringLiteral("body"), body}};
    if (picture)
        json.insert(QStringLiteral("data"), toBase64(*picture));
    return json;
}

// Pages from this many items on are turned into records on a worker.
constexpr qsizetype kCommentRecordsOnWorkerFrom = 500;

} // namespace

WendrixCommentApi::WendrixCommentApi(std::shared_ptr<SocialApi> api, QString targetId, QString resourceKind)
    : m_api(std::move(api)), m_targetId(std::move(targetId)), m_kind(std::move(resourceKind))
{
    // Tests the member, since the parameter has already been moved from. The kind becomes a part
    // of the request paths, so an unknown one is refused before a path can be built.
    if (!isResourceKind(m_kind))
        throw ArgumentException(QStringLiteral("Comments are kept only for posts, moments and spotlights"));
    m_fetch = [](QString address) { return PhotoFetch::get(QUrl(address)); };
}

WendrixCommentApi::~WendrixCommentApi() = default;

bool WendrixCommentApi::isResourceKind(const QString &kind)
{
    return kind == QLatin1String("posts") || kind == QLatin1String("moments") || kind == QLatin1String("spotlights");
}

QString WendrixCommentApi::commentsPath(const QString &targetId) const
{
    return idPath(kSocial + m_kind, targetId, QStringLiteral("/comments"));
}

// Paths below a comment use the target given to the constructor, whereas listing and adding
// comments take a target with each call.
QString WendrixCommentApi::commentPath(const QString &commentId, const QString &suffix) const
{
    return commentsPath(m_targetId) + QLatin1Char('/') + pathSegment(commentId) + suffix;
}

QCoro::Task<QList<QJsonObject>> WendrixCommentApi::mapItems(QJsonObject reply)
{
    // Keeps the object alive across the wait below, after which the like and photo maps are
    // written.
    auto self = shared_from_this();
    QList<QJsonObject> items = requiredObjectList(reply, QStringLiteral("items"));
    // A page of 499 items is mapped right here; one of 500 goes to the worker. Both ways must
    // yield the same records and remembered values.
    if (items.size() < kCommentRecordsOnWorkerFrom) {
        QList<QJsonObject> records;
        records.reserve(items.size());
        for (const QJsonObject &item : items)
            records.append(map(item));
        co_return records;
    }
    // A long page: the records, and what `map` remembers, made in parts side by side.
    struct Made {
        // Filled on the worker instead of the members, which are touched only after the wait and
        // so need no lock.
        QList<QJsonObject> records;
        QHash<QString, bool> likes;
        QHash<QString, QString> photos;
    };
    // The reply goes with the work, so that the worker also lets go of it.
    auto making = runOnWorker([items = std::move(items), reply = std::move(reply)]() mutable {
        // At most four parts, and one when the thread count is unknown: idealThreadCount may then
        // give less than 1.
        const int parts = std::clamp(QThread::idealThreadCount(), 1, 4);
        const QList<QJsonObject> &read = items; // read only, side by side
        Made made;
        // What `map` remembers is read on a thread of its own beside the parts.
        std::future<void> remembering = std::async(std::launch::async, [&read, &made] {
            made.likes.reserve(read.size());
            for (const QJsonObject &item : read) {
                // Follows the same rules as `remember`; a change in one must be made in the other.
                const QJsonValue photo = item.value(QStringLiteral("photoUrl"));
                if (!photo.isUndefined() && !photo.isNull())
                    made.photos.insert(textOf(item.value(QStringLiteral("userId"))), textOf(photo));
                const QJsonValue liked = item.value(QStringLiteral("liked"));
                made.likes.insert(textOf(item.value(QStringLiteral("id"))), liked.isBool() && liked.toBool());
            }
        });
        // Sized in advance so that each part writes only its own slots: no lock is needed, and the
        // records keep the order of the items.
        std::vector<QJsonObject> records(size_t(read.size()));
        forEachPart(read.size(), parts, [&](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i)
                records[size_t(i)] = record(read[i]);
        });
        made.records = QList<QJsonObject>(std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
        // Must come before `items` is moved away and `made` is returned, because the thread reads
        // the one and fills the other. It also passes on an exception thrown there.
        remembering.get();
        // The reply is let go of on another pool thread: the records need not wait for it.
        QThreadPool::globalInstance()->start([items = std::move(items), reply = std::move(reply)]() mutable {
            items = {};
            reply = {};
        });
        return made;
    });
    Made made = co_await std::move(making);
    // An empty map takes over the page's map whole. Otherwise the entries are merged, and the
    // page's newer value replaces the one held for the same id.
    if (m_likeStates.isEmpty())
        m_likeStates = std::move(made.likes);
    else
        m_likeStates.insert(made.likes);
    if (m_photoAddresses.isEmpty())
        m_photoAddresses = std::move(made.photos);
    else
        m_photoAddresses.insert(made.photos);
    co_return std::move(made.records);
}

QJsonObject WendrixCommentApi::map(const QJsonObject &item)
{
    remember(item);
    return record(item);
}

// A missing photo leaves the address known so far in place, but the like state is written each
// time: anything other than the JSON value true is stored as false.
void WendrixCommentApi::remember(const QJsonObject &item)
{
    const QJsonValue photo = item.value(QStringLiteral("photoUrl"));
    if (!photo.isUndefined() && !photo.isNull())
        m_photoAddresses.insert(textOf(item.value(QStringLiteral("userId"))), textOf(photo));
    const QJsonValue liked = item.value(QStringLiteral("liked"));
    m_likeStates.insert(textOf(item.value(QStringLiteral("id"))), liked.isBool() && liked.toBool());
}

QCoro::Task<QList<QJsonObject>> WendrixCommentApi::getPostComments(QString targetId, QString sort, QString view,
                                                                   int offset)
{
    auto self = shared_from_this();
    const QueryParams query{{QStringLiteral("limit"), QString::number(kPageSize)},
                            {QStringLiteral("offset"), QString::number(offset)},
                            {QStringLiteral("view"), view},
                            {QStringLiteral("sort"), sort}};
    auto sending = m_api->api().request(QStringLiteral("GET"), commentsPath(targetId), RequestOptions().withQuery(query));
    QJsonObject reply = co_await std::move(sending);
    // The reply is moved in, so that mapItems can release it as soon as the records are made.
    auto mapping = self->mapItems(std::move(reply));
    co_return co_await std::move(mapping);
}

QCoro::Task<QList<QJsonObject>> WendrixCommentApi::getCommentReplies(QString commentId, int offset, QString view)
{
    auto self = shared_from_this();
    const QueryParams query{{QStringLiteral("limit"), QString::number(kPageSize)},
                            {QStringLiteral("offset"), QString::number(offset)},
                            {QStringLiteral("view"), view}};
    auto sending = m_api->api().request(QStringLiteral("GET"), commentPath(commentId, QStringLiteral("/replies")),
                                        RequestOptions().withQuery(query));
    QJsonObject reply = co_await std::move(sending);
    auto mapping = self->mapItems(std::move(reply));
    co_return co_await std::move(mapping);
}

QCoro::Task<QString> WendrixCommentApi::addComment(QString body, std::optional<QByteArray> picture, QString targetId)
{
    auto self = shared_from_this();
    auto sending = m_api->api().request(QStringLiteral("POST"), commentsPath(targetId),
                                        RequestOptions().withBody(commentBody(body, picture)));
    const QJsonObject reply = co_await std::move(sending);
    // Fails when the reply has no text `id`, even though the request itself has succeeded by then.
    co_return requiredText(reply, QStringLiteral("id"));
}

QCoro::Task<> WendrixCommentApi::addCommentReply(QString body, QString commentId, std::optional<QByteArray> picture,
                                                 std::optional<QString> replyToId)
{
    auto self = shared_from_this();
    QJsonObject json = commentBody(body, picture);
    // The reply is posted under `commentId` either way; `replyToId` is an extra key in the body,
    // left out when not given.
    if (replyToId)
        json.insert(QStringLiteral("replyToId"), *replyToId);
    auto sending = m_api->api().request(QStringLiteral("POST"), commentPath(commentId, QStringLiteral("/replies")),
                                        RequestOptions().withBody(json));
    co_await std::move(sending);
}

QCoro::Task<> WendrixCommentApi::updateComment(QString commentId, QString body)
{
    auto self = shared_from_this();
    auto sending = m_api->api().request(QStringLiteral("PATCH"), commentPath(commentId),
                                        RequestOptions().withBody(QJsonObject{{QStringLiteral("body"), body}}));
    co_await std::move(sending);
}

QCoro::Task<> WendrixCommentApi::deleteComment(QString commentId)
{
    auto self = shared_from_this();
    auto sending = m_api->api().request(QStringLiteral("DELETE"), commentPath(commentId));
    co_await std::move(sending);
}

QCoro::Task<> WendrixCommentApi::toggleCommentLike(QString commentId)
{
    auto self = shared_from_this();
    const QString path = commentPath(commentId, QStringLiteral("/like")); // a bad id fails before queueing
    // The toggles of one comment run in turn: each waits for the one before it, whatever its end.
    std::shared_ptr<Latch> previous = m_likeTails.value(commentId);
    auto mine = std::make_shared<Latch>();
    // Becomes the new tail before the first wait, so a third toggle queues behind this one and not
    // behind the first.
    m_likeTails.insert(commentId, mine);
    struct Release {
        std::shared_ptr<Latch> latch;
        // Runs on success and on an exception alike; without it a failed request would leave the
        // next toggle waiting forever.
        ~Release() { latch->set(); }
    } release{mine};
    if (previous)
        co_await waitFor(*previous);
    // Read now, after the toggle before this one has stored its value.
    const bool liked = !self->m_likeStates.value(commentId, false);
    auto sending = self->m_api->api().request(QStringLiteral("PUT"), path,
                                              RequestOptions().withBody(QJsonObject{{QStringLiteral("liked"), liked}}));
    co_await std::move(sending);
    // Stored only once the request has succeeded, so a failure keeps the old state.
    self->m_likeStates.insert(commentId, liked);
}

QCoro::Task<QHash<QString, QByteArray>> WendrixCommentApi::getProfilePicturesWithCache(QStringList userIds)
{
    auto self = shared_from_this();
    for (const QString &userId : userIds) {
        // Users without a remembered address are skipped, as are those whose picture is already
        // held.
        const auto address = m_photoAddresses.constFind(userId);
        if (address == m_photoAddresses.cend() || m_pictures.contains(userId))
            continue;
        // Copied because other calls may change the address map during the wait, which would leave
        // the iterator invalid.
        const QString url = *address;
        // One failed picture does not stop the others. Nothing is stored for it, so the next call
        // tries again.
        try {
            const QByteArray bytes = co_await m_fetch(url);
            m_pictures.insert(userId, bytes);
        } catch (const std::exception &failure) {
            qCDebug(lcComments) << "author picture not fetched:" << failure.what();
        }
    }
    // A copy: this QCoro moves what co_return names, and the cache must stay.
    QHash<QString, QByteArray> pictures = m_pictures;
    co_return pictures;
}

} // namespace nestova
