#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "app/services/business/accommodation_api.h"
#include "app/services/business/stay_page.h"

namespace nestova {

// One post of a spotlight's save body: a saved post is named by its id (with its text and
// music); a photo added since the load also carries its bytes, sent as base64.
struct SpotlightPostBody {
    QString id;
    QString text;
    QJsonValue music = QJsonValue::Null; // the selection form, or null
    std::optional<QByteArray> data;
};

// The client of the social endpoints: conversations, messages, files, notifications, polls,
// users, posts, music, spotlights, ratings and stay applications. Every call goes through one
// AccommodationApi, so it inherits its token refresh, time-outs and failure texts. No state of
// its own: build one when needed.
//
// Conventions: ids are inserted into paths as one percent-encoded segment; an operation that
// returns a field of the reply fails with a TypeException when the field is missing or of
// another type; counts are read as numbers and truncated to integers.
class SocialApi {
public:
    explicit SocialApi(std::shared_ptr<AccommodationApi> api = nullptr);
    virtual ~SocialApi();

    AccommodationApi &api() const { return *m_api; }
    const std::shared_ptr<AccommodationApi> &sharedApi() const { return m_api; }

    // GET `path` with `query`; the reply's `key` as a list of objects.
    QCoro::Task<QList<QJsonObject>> list(QString path, QString key, std::optional<QueryParams> query = std::nullopt);

    // Tells the server that the message reached this client.
    QCoro::Task<> delivered(QString conversationId, QString messageId);

    // ---- Conversations and messages ----

    QCoro::Task<QList<QJsonObject>> conversations();
    // Opens the one-to-one conversation with the user, or creates it.
    QCoro::Task<QJsonObject> start(QString recipientId);
    QCoro::Task<QJsonObject> getConversation(QString conversationId);
    // One page of messages, older than `before` when given ("messages", "deletedIds",
    // "receipts", "readUpToMessageId", "isBlocked", "hasMore", "nextCursor").
    QCoro::Task<QJsonObject> messages(QString conversationId, std::optional<QString> before = std::nullopt);
    // `clientId` is the id of the outbox task that carries the message.
    QCoro::Task<QJsonObject> send(QString conversationId, QString body, QString clientId);
    QCoro::Task<QJsonObject> sendFile(QString conversationId, QString body, QString clientId, QString attachmentId);
    QCoro::Task<QJsonObject> sendReply(QString conversationId, QString body, QString clientId, QString replyToId,
                                       std::optional<QString> attachmentId = std::nullopt);
    // The uploaded "attachment"; its "id" goes with sendFile or sendReply.
    QCoro::Task<QJsonObject> uploadFile(QString conversationId, QString fileName, QByteArray bytes);
    // The reply, whose "data" is the file in base64. Channels fetch their files instead.
    virtual QCoro::Task<QJsonObject> downloadFile(QString conversationId, QString attachmentId);
    QCoro::Task<> editMessage(QString conversationId, QString messageId, QString body);
    // Deletes the message for everyone.
    QCoro::Task<> deleteMessage(QString conversationId, QString messageId);
    // No emoji removes the user's reaction.
    QCoro::Task<> react(QString conversationId, QString messageId, std::optional<QString> emoji);
    // The user has read the conversation up to the message.
    QCoro::Task<> read(QString conversationId, QString messageId);
    // Pages of the media and of the links shared in the conversation.
    QCoro::Task<QJsonObject> sharedContent(QString conversationId, std::optional<QString> before = std::nullopt);
    QCoro::Task<QJsonObject> sharedLinks(QString conversationId, std::optional<QString> before = std::nullopt);
    // The other member as the contact screen shows them.
    QCoro::Task<QJsonObject> contactProfile(QString conversationId);

    // ---- Polls in chats ----

    // The poll; with `choices` (option positions, even none) the user's vote is cast first.
    QCoro::Task<QJsonObject> chatPoll(QString pollId, std::optional<QList<int>> choices = std::nullopt);
    QCoro::Task<> publishGroupPoll(QString groupId, QJsonObject poll, QString clientId);

    // ---- Notifications ----

    QCoro::Task<QList<QJsonObject>> notifications();
    QCoro::Task<qint64> unreadNotifications();
    // Marks the application notifications of one stay as read.
    QCoro::Task<> readApplicationNotifications(QString listingId);

    // ---- Users and follows ----

    QCoro::Task<QList<QJsonObject>> search(QString query);
    QCoro::Task<QJsonObject> publicProfile(QString userId);
    // The counts and follow state of a profile.
    QCoro::Task<QJsonObject> userStats(QString userId);
    // `kind` is "followers" or "following".
    QCoro::Task<QJsonObject> userConnections(QString userId, QString kind, std::optional<QString> before = std::nullopt);
    QCoro::Task<> followUser(QString userId, bool following);

    // ---- Provider ratings ----

    // A page of ratings with the summary and the user's own rating.
    QCoro::Task<QJsonObject> providerRatings(QString providerId, std::optional<QString> before = std::nullopt);
    QCoro::Task<> rateProvider(QString providerId, int stars, QString review);
    QCoro::Task<> removeProviderRating(QString providerId);

    // ---- Posts ----

    // A page of the home feed (three posts), or of the user's own posts.
    QCoro::Task<QJsonObject> posts(std::optional<QString> before = std::nullopt, bool mine = false);
    // A page of the explorer and the reels viewer; `seed` keeps a shuffled order across pages.
    QCoro::Task<QJsonObject> explorePosts(std::optional<QString> before, QString query,
                                          std::optional<QString> seed = std::nullopt);
    QCoro::Task<QJsonObject> userPosts(QString ownerId, std::optional<QString> before = std::nullopt);
    QCoro::Task<QJsonObject> reshares(std::optional<QString> before = std::nullopt,
                                      std::optional<QString> owner = std::nullopt);
    // None when the reply holds no post.
    QCoro::Task<std::optional<QJsonObject>> post(QString postId);
    // Records one view.
    QCoro::Task<> viewPost(QString postId);
    QCoro::Task<> likePost(QString postId, bool liked);
    QCoro::Task<> resharePost(QString postId, bool reshared);
    QCoro::Task<> deletePost(QString postId);
    QCoro::Task<> publishPost(QString caption, QByteArray image);
    // One image that may be shared and reshared, without music, goes the short way of publishPost.
    QCoro::Task<> publishPhotoPost(QString caption, QList<QByteArray> images, bool allowReshare, bool allowShare,
                                   std::optional<QJsonObject> music = std::nullopt);

    // ---- Music and spotlights ----

    // Tracks of the catalogue; an empty genre means all.
    QCoro::Task<QJsonObject> musicTracks(QString genre, int offset, QString query);
    QCoro::Task<QList<QJsonObject>> spotlights(QString userId);
    QCoro::Task<QJsonObject> spotlight(QString spotlightId);
    // Creates a spotlight, or replaces the one with `spotlightId`.
    QCoro::Task<> saveSpotlight(QString name, QJsonArray slides, std::optional<QString> clientId = std::nullopt,
                                std::optional<QString> coverPostId = std::nullopt,
                                std::optional<QString> spotlightId = std::nullopt);
    // saveSpotlight from the editor's posts: the body is written straight into JSON text, so
    // photos of several megabytes are encoded once, as bytes.
    QCoro::Task<> saveSpotlightPosts(QString name, QList<SpotlightPostBody> posts, std::optional<QString> clientId,
                                std::optional<QString> coverPostId, std::optional<QString> spotlightId);
    // The JSON text of a spotlight's save body: `name`, `posts`, `coverPostId` (null when none)
    // and, when given, `clientId`.
    static QByteArray spotlightBody(const QString &name, const QList<SpotlightPostBody> &posts,
                                    const std::optional<QString> &clientId, const std::optional<QString> &coverPostId);
    QCoro::Task<> deleteSpotlight(QString spotlightId);

    // ---- Stay applications and a provider's stays ----

    QCoro::Task<QList<QJsonObject>> applications();
    QCoro::Task<qint64> pendingApplicationsCount();
    QCoro::Task<> apply(QString listingId);
    QCoro::Task<> reapply(QString listingId);
    // The enquiry conversation about a listing of `kind` ("stay", "market") with its owner.
    QCoro::Task<QJsonObject> listingEnquiry(QString kind, QString listingId);
    // `status` is "accepted" or "rejected".
    QCoro::Task<> decide(QString applicationId, QString status);
    QCoro::Task<> deleteApplication(QString applicationId);
    // Pages count from 1.
    QCoro::Task<StayPage> providerStays(QString providerId, int page);

    // Unread counts: all conversations, and the scopes the unread counters show.
    QCoro::Task<qint64> unreadCount();
    QCoro::Task<qint64> connectUnreadCount();
    QCoro::Task<qint64> groupUnreadCount();
    QCoro::Task<qint64> channelUnreadCount();

    // The verification notices of the user.
    QCoro::Task<QList<QJsonObject>> verificationNotifications();

    // Mark notifications read, then tell the listeners of the live connection so that counters
    // and lists reload.
    QCoro::Task<> readNotification(QString notificationId);
    QCoro::Task<> readVerificationNotifications(QStringList notificationIds);

    // ---- Safety ----

    // Reports content to the administrators: its kind, its id, one of the report reasons and
    // the user's details ("" for none).
    QCoro::Task<> reportContent(QString type, QString id, QString reason, QString details);
    // Blocks or unblocks a user.
    QCoro::Task<> setUserBlocked(QString userId, bool blocked);
    // The users the signed-in user has blocked.
    QCoro::Task<QList<QJsonObject>> blockedUsers();

protected:
    // Helpers of the operations.
    static QJsonObject objectField(const QJsonObject &reply, const QString &key);
    static QList<QJsonObject> objectListField(const QJsonObject &reply, const QString &key);
    static qint64 countField(const QJsonObject &reply, const QString &key);
    // Sends through the pipeline. The request starts at once and keeps what it needs alive, so
    // an operation touches nothing of this object after its first wait.
    QCoro::Task<QJsonObject> call(const char *method, QString path, RequestOptions options = {}) const;

private:
    QCoro::Task<qint64> scopedUnreadCount(QString scope);
    // GET `path` and the count under "count".
    QCoro::Task<qint64> countAt(QString path);

    std::shared_ptr<AccommodationApi> m_api;
};

// The handler of push messages that arrive while the client runs in the background: marks a
// chat message or application message delivered.
QCoro::Task<> campusPushBackground(QMap<QString, QString> data);

} // namespace nestova
