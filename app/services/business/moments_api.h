#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace nestova {

class SocialApi;

// A moment record as the server sends it (snake-case keys), or a queued moment that the strip
// built from an outbox task. The strip and the viewer hold the same records through this handle,
// so that what one writes (`is_viewed`, the heart, the counts) the other sees at once.
using MomentRef = std::shared_ptr<QJsonObject>;

// The moment endpoints: static operations over one shared SocialApi. None of them retries,
// caches or changes a record; failures of the REST client pass to the caller unchanged, and a
// reply that lacks the key an operation returns, or holds another type there, fails with a
// TypeException.
class MomentsApi {
public:
    // The most photos one moment holds.
    static constexpr int kMaxPhotos = 10;

    // The shared social client (made on first use with the default REST client).
    static std::shared_ptr<SocialApi> api();

    // GET /social/moments/{id}/images: the `images` list.
    static QCoro::Task<QList<QJsonObject>> getForumMomentImages(qint64 momentId);
    // PUT /social/moments/{id}/view; the reply is ignored.
    static QCoro::Task<> recordForumMomentView(qint64 momentId);
    // POST /social/moments/{id}/reaction: the heart's new state (`reacted`).
    static QCoro::Task<bool> toggleForumMomentReaction(qint64 momentId);
    // DELETE /social/moments/{id}.
    static QCoro::Task<> deleteForumMoment(qint64 momentId);
    // DELETE /social/moments/{id}/images/{imageId}: the photos the moment still has.
    static QCoro::Task<qint64> deleteForumMomentImage(qint64 momentId, qint64 imageId);
    // GET /social/moments/{id}/viewers and …/likes, paged by offset: the whole reply.
    static QCoro::Task<QJsonObject> getForumMomentViewers(qint64 momentId, int limit = 20, int offset = 0);
    static QCoro::Task<QJsonObject> getForumMomentLikes(qint64 momentId, int limit = 20, int offset = 0);
    // The direct conversation with the user (opened or created).
    static QCoro::Task<QJsonObject> getOrCreateDMConversation(QString userId);
    // Queues the reply, behind the moment-reply marker, in the signed-in user's outbox; returns
    // once it is queued. Fails before queueing anything when the user cannot be read.
    static QCoro::Task<> replyToForumMomentInDM(QString conversationId, QString text, qint64 momentId);

    // ---- Reading records ----

    // True for the boolean true, the number 1 and the text "true" in any letter case.
    static bool isTrue(const QJsonValue &value);
    // The record's `id` read through its text form as a whole number; none otherwise.
    static std::optional<qint64> momentId(const QJsonObject &moment);
    // A moment still in the outbox: `is_queued` true-like or a negative id.
    static bool isQueuedMoment(const QJsonObject &moment);
    // The frames `image_count` promises: an integer, a number cut to its whole part, or a text
    // holding an integer; 1 when it is missing, unreadable, zero or negative, and never more
    // than kMaxPhotos (the viewer draws one segment per frame).
    static int imageCount(const QJsonObject &moment);
};

} // namespace nestova
