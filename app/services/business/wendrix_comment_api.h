#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "app/services/communication/social_api.h"

namespace nestova {

class Latch;

// The client of the comments and replies of one post, moment or spotlight. A reply is a comment
// with a parent: liking, editing and deleting it use the comment routes with the reply's id.
// Every request goes through the REST client of the SocialApi it was made with. It turns each
// server item into the screen's comment record (`map`), remembers each comment's like state and
// each author's photo address, and keeps the authors' pictures in memory for its own life.
//
// The kind is "posts", "moments" or "spotlights" (anything else is an ArgumentException: the
// notification routing hands in the server's resource name). Ids go into paths as one
// percent-encoded segment each.
class WendrixCommentApi : public std::enable_shared_from_this<WendrixCommentApi> {
public:
    static constexpr int kPageSize = 15;
    // Fetches the picture at an address; the default is PhotoFetch (https only, no token,
    // capped, bounded in time). Tests and benchmarks hand in their own.
    using PictureFetcher = std::function<QCoro::Task<QByteArray>(QString address)>;

    WendrixCommentApi(std::shared_ptr<SocialApi> api, QString targetId, QString resourceKind);
    ~WendrixCommentApi();

    static bool isResourceKind(const QString &kind);

    const QString &targetId() const { return m_targetId; }
    const QString &resourceKind() const { return m_kind; }
    void setPictureFetcher(PictureFetcher fetcher) { m_fetch = std::move(fetcher); }

    // A page of top-level comments; `sort` is "default", "newest" or "oldest", `view` "all" or "mine".
    QCoro::Task<QList<QJsonObject>> getPostComments(QString targetId, QString sort, QString view, int offset = 0);
    QCoro::Task<QList<QJsonObject>> getCommentReplies(QString commentId, int offset, QString view);
    // The new comment's id. `data` goes only with a picture.
    QCoro::Task<QString> addComment(QString body, std::optional<QByteArray> picture, QString targetId);
    // `replyToId` goes only for an answer to a reply.
    QCoro::Task<> addCommentReply(QString body, QString commentId, std::optional<QByteArray> picture,
                                  std::optional<QString> replyToId);
    QCoro::Task<> updateComment(QString commentId, QString body);
    QCoro::Task<> deleteComment(QString commentId);
    // Sends the negation of the stored like state and stores it once the server took it. The
    // toggles of one comment run one after another, so a second toggle sends the flipped value.
    QCoro::Task<> toggleCommentLike(QString commentId);
    // Downloads the pictures of the given authors not held yet, one at a time; failures are
    // skipped (and tried again next time). The whole picture cache.
    QCoro::Task<QHash<QString, QByteArray>> getProfilePicturesWithCache(QStringList userIds);

    // One server item as the screen's comment record.
    QJsonObject map(const QJsonObject &item);
    // The record alone, remembering nothing: safe on any thread.
    static QJsonObject record(const QJsonObject &item);

    const QHash<QString, QString> &photoAddresses() const { return m_photoAddresses; }
    const QHash<QString, QByteArray> &pictureCache() const { return m_pictures; }
    const QHash<QString, bool> &likeStates() const { return m_likeStates; }

    // The text form of a JSON value as records compare it: strings as they are, whole numbers
    // without a fraction, null and missing as "null".
    static QString textOf(const QJsonValue &value);

private:
    QString commentsPath(const QString &targetId) const;
    QString commentPath(const QString &commentId, const QString &suffix = QString()) const;
    // The reply's items as records; a long page is turned into records on a worker.
    QCoro::Task<QList<QJsonObject>> mapItems(QJsonObject reply);
    // What `map` remembers of an item: its like state and its author's photo address.
    void remember(const QJsonObject &item);

    std::shared_ptr<SocialApi> m_api;
    QString m_targetId;
    QString m_kind;
    PictureFetcher m_fetch;
    QHash<QString, QString> m_photoAddresses;
    QHash<QString, QByteArray> m_pictures;
    QHash<QString, bool> m_likeStates;
    QHash<QString, std::shared_ptr<Latch>> m_likeTails;
};

} // namespace nestova
