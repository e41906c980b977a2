#pragma once

// The sample backend's state and the helpers its route files share. Not part of its interface.

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "tests/support/fake_backend.h"
#include "tests/support/fake_social_routes.h"
#include "tests/support/fake_socket_server.h"
#include "tools/sample_backend/sample_backend.h"
#include "tools/sample_backend/sample_journal.h"

namespace nestova::sample {

using test::FakeBackend;
using test::FakeReply;
using test::FakeSocketServer;
using test::RecordedRequest;

struct SampleUser {
    QJsonObject account; // the record of GET /auth/me
    QString password;
    QString kind;        // what the start-up list calls it; empty for accounts made here
};

struct AccessGrant {
    QString userId;
    qint64 expiresAtMs = 0;
};

struct Conversation {
    QString id;
    QStringList members;           // the two user ids
    QList<QJsonObject> messages;   // oldest first
    QStringList deletedIds;
    qint64 nextSequence = 1;
    QHash<QString, qint64> readSequence;      // by member: the highest sequence they have read
    QHash<QString, qint64> deliveredSequence; // by member: the highest sequence they have received
    QHash<QString, QJsonObject> attachments;  // by id: {id, name, size}
    QHash<QString, QByteArray> files;         // by attachment id
    qint64 updatedAtMs = 0;
};

struct Photo {
    QByteArray bytes;
    QByteArray contentType;
};

struct ResetCode {
    QString code;
    qint64 expiresAtMs = 0;
    int attemptsLeft = 0;
};

struct SampleState {
    QHash<QString, SampleUser> users;
    QStringList userOrder;
    QHash<QString, AccessGrant> accessTokens;
    QHash<QString, QString> refreshTokens; // token → user id
    QHash<QString, ResetCode> resetCodes;  // lower-case e-mail → its one pending code
    QHash<QString, QList<qint64>> failedSignIns; // lower-case identifier → times of recent failures
    QHash<QString, QString> emailCodes;    // user id → code

    QList<QJsonObject> listings; // newest first; `saved` is filled in per viewer
    QHash<QString, QSet<QString>> savedListings; // user id → listing ids
    QHash<QString, QString> uploadedPhotos;      // listing photo id → its address
    QList<QJsonObject> applications;
    // Enquiries about listings, oldest first: ownerId, userId, listingId, listingType, conversationId.
    QList<QJsonObject> enquiries;

    QList<Conversation> conversations;
    // Every erasure the deletion feed reports, oldest first: {"sequence", "record", "members"}.
    QList<QJsonObject> deletionLog;
    // Moments, oldest first: id, user_id, text, createdAtMs, expiresAtMs and, when given, music,
    // subject_title and the clientId of the outbox task that made it.
    QList<QJsonObject> moments;
    qint64 lastMomentId = 0;
    QHash<qint64, QJsonArray> momentImages;    // moment id → its image records
    QHash<qint64, QSet<QString>> momentViews;  // moment id → the users who saw it
    QHash<qint64, QSet<QString>> momentHearts; // moment id → the users who gave it a heart
    // The same people in the order they came, for the poster's lists of viewers and hearts.
    QHash<qint64, QStringList> momentViewOrder;
    QHash<qint64, QStringList> momentHeartOrder;

    // Spotlights, oldest first: id, userId, name, coverPostId, clientId and posts (id, text,
    // music and, for a photo, url).
    QList<QJsonObject> spotlights;
    QHash<QString, QSet<QString>> spotlightLikes; // spotlight id → user ids

    QList<QJsonObject> posts; // newest first; viewer fields are filled in per viewer
    QHash<QString, QSet<QString>> postLikes;    // post id → user ids
    QHash<QString, QSet<QString>> postReshares; // post id → user ids
    // Polls by id: question, options (their labels; positions count from 1), multipleAnswers,
    // creatorId, conversationId, clientId, createdAt.
    QHash<QString, QJsonObject> polls;
    QHash<QString, QHash<QString, QStringList>> pollVotes; // poll id → user id → chosen positions (decimal)
    // Whether a user may read a channel (and so its polls); the channel routes answer it.
    std::function<bool(const QString &channelId, const QString &userId)> channelReadable;
    // The channels each user pinned in the Connect directory: user id → channel ids.
    QHash<QString, QSet<QString>> channelPins;
    // The updates a user has not read in the channels they follow; the channel routes answer it.
    std::function<int(const QString &userId)> channelUnread;
    // Comments and replies by "<kind>/<target id>", oldest first; a reply has a `parentId`.
    QHash<QString, QList<QJsonObject>> comments;
    QHash<QString, QSet<QString>> commentLikes; // comment or reply id → user ids

    QHash<QString, QList<QJsonObject>> notifications; // user id → newest first
    QHash<QString, QSet<QString>> follows;            // user id → the users they follow
    // Accounts that only follow (Rudo's crowd of followers): profiles that can be opened, kept out
    // of the people lists, listed after the seeded users in the connection lists.
    QStringList followerCrowd;
    QHash<QString, QSet<QString>> blocks;             // user id → the users they blocked
    QHash<QString, QHash<QString, QJsonObject>> ratings; // provider id → rater id → rating
    QList<QJsonObject> reports;
    // Group records by conversation id: id, name, adminId, adminsOnlyMessages.
    QHash<QString, QJsonObject> groups;

    QHash<QString, Photo> photos; // by name below /media/
    QHash<QString, QByteArray> tracks; // generated track audio (WAV) by track id, made when first fetched
    // Sample photos not drawn yet: name → label and hue.
    QHash<QString, QPair<QString, int>> pendingPhotos;
};

// A request whose fields are checked one by one; the first broken rule of each field counts.
// Malformed fields answer 400 with the schema's messages, fields naming something unknown 422.
class FieldCheck {
public:
    explicit FieldCheck(QJsonObject body) : m_body(std::move(body)) {}

    // A text of `min` to `max` characters; absent is allowed only when not `required`.
    std::optional<QString> text(const QString &key, int min, int max, bool required = true);
    std::optional<QString> email(const QString &key);
    std::optional<double> number(const QString &key, double min, double max, bool required = true);
    // A whole number from `min` to `max`.
    std::optional<qint64> wholeNumber(const QString &key, qint64 min, qint64 max, bool required = true);
    std::optional<bool> boolean(const QString &key, bool required = true);
    // A list of texts, each one of `allowed` when that is not empty.
    std::optional<QStringList> textList(const QString &key, const QStringList &allowed = {}, bool required = true);
    // Adds a schema failure (400) or a rule failure (422) of a field.
    void malformed(const QString &field, const QString &message);
    void refuse(const QString &field, const QString &message);

    bool ok() const { return m_malformed.isEmpty() && m_refused.isEmpty(); }
    FakeReply failure() const;

private:
    QJsonObject m_body;
    QList<QPair<QString, QString>> m_malformed;
    QList<QPair<QString, QString>> m_refused;
};

// What the route files share: the servers, the state and the helpers.
class SampleContext {
public:
    using AuthedHandler = std::function<FakeReply(const RecordedRequest &, const QString &userId)>;

    explicit SampleContext(SampleBackendOptions options);

    FakeBackend http;
    FakeSocketServer live;
    SampleState state;
    SampleBackendOptions options;
    QString mapStyleUrl;
    // The orders and bookings a seller received, newest first (set by the order routes).
    std::function<QList<QJsonObject>(const QString &sellerId)> ordersOfSeller;
    QHash<int, QString> liveUsers; // authenticated socket connection → user id
    QSet<QString> institutionIds;  // of the app's institution list
    // The seller of a live marketplace listing, or empty for none (set by the marketplace routes).
    std::function<QString(const QString &itemId)> marketSellerOf;
    // A marketplace listing's record with its store's `storeName`, or none (set by the marketplace routes).
    std::function<std::optional<QJsonObject>(const QString &itemId)> marketItemOf;
    // Puts a new order first among the orders (set by the order routes).
    std::function<void(const QJsonObject &order)> addMarketOrder;
    // A private channel lives as a group conversation: when its people change or it is deleted,
    // the group follows (set by the group routes). `admins` are the owner and the other admins,
    // `people` everyone who reads it.
    std::function<void(const QString &conversationId, const QStringList &admins, const QStringList &people)> privateChannelPeople;
    std::function<void(const QString &conversationId)> privateChannelDeleted;

    // The journal of a kept state; none without a state file.
    std::unique_ptr<SampleJournal> journal;
    // While the journal's changes are replayed at start: their recorded time.
    std::optional<qint64> replayNowMs;
    bool replaying = false;

    // Runs `work` after `delayMs`, as a change of its own (journalled and replayed in its place).
    void later(int delayMs, std::function<void()> work);
    // Schedules the delayed changes a replay registered but that had not happened yet.
    void scheduleUnfinishedLater();

    qint64 nowMs() const;
    QString isoAt(qint64 ms) const;
    QString isoNow() const { return isoAt(nowMs()); }

    // A route for signed-in users only (the gate has checked the token already).
    void on(const QByteArray &method, const QString &path, AuthedHandler handler);
    // The user of a live access token in the request, or none.
    std::optional<QString> bearerUser(const RecordedRequest &request) const;

    // A new session for the user: the answer of sign-in, registration and the refresh.
    QJsonObject issueSession(const QString &userId);

    // Sends a live frame to every authenticated connection of the user.
    void push(const QString &userId, const QString &type, const QJsonObject &data = {});
    void notify(const QString &userId, QJsonObject notification);

    SampleUser *user(const QString &id);
    // A user as others see them: id, names, photo and verification.
    QJsonObject publicUser(const QString &id) const;
    QString mediaUrl(const QString &name) const;
    // The address of a generated sample photo (made when first fetched).
    QString samplePhoto(const QString &name, const QString &label, int hue);
    // The track map of a sample track (id, title, artist, url, durationSeconds, attribution and,
    // for some, usageNotes); empty for an unknown id. Its audio is a generated tone melody.
    QJsonObject sampleTrack(const QString &trackId) const;
    QStringList sampleTrackIds() const;
    // Every track of the music catalogue with its genre, in catalogue order.
    QList<QPair<QJsonObject, QString>> musicCatalogue() const;
    // A soundtrack as posts carry it: the selection followed by the track map.
    QJsonObject musicMap(const QString &trackId, double startSeconds, int durationSeconds, double volume) const;

private:
    struct Later {
        int delayMs = 0;
        std::function<void()> work;
    };
    void runLater(int id, const std::function<void()> &work);

    int m_nextLater = 0;
    QHash<int, Later> m_pendingLater; // registered while replaying, by registration number

public:
    // Runs the delayed change `id` that a replayed journal entry names.
    void replayLater(int id);
};

// Replies of the real API.
FakeReply ok(const QJsonObject &body = {}, int status = 200);
FakeReply notFound(const QString &what);
FakeReply forbidden(const QString &message);
FakeReply conflict(const QString &message, const QList<QPair<QString, QString>> &fields = {});
// The JSON object body of a request; none when it has none or it is not an object.
std::optional<QJsonObject> objectBody(const RecordedRequest &request);
FakeReply badBody();
// The path segment `fromEnd` places before the last, percent-decoded.
QString segment(const RecordedRequest &request, int fromEnd);
// Ids of seeded records stay the same from run to run, so that a client's caches stay valid.
QString stableId(const QString &name);
QString newId();
QString randomToken(int bytes);
// `count` random decimal digits, and `bytes` random bytes as lower-case hexadecimal.
QString randomDigits(int count);
QString randomHex(int bytes);

// The route families, one file each.
void installAccountRoutes(SampleContext &context);
void installStayRoutes(SampleContext &context);
void installConversationRoutes(SampleContext &context);
void installCommunityRoutes(SampleContext &context);
void installPublicRoutes(SampleContext &context);
// The deletion feed and its validation.
void installSyncRoutes(SampleContext &context);
// Moments: the list, one moment, its images, views and new moments from the outbox; seeds its
// sample moments, so it is installed after the sample data and the channels.
void installMomentRoutes(SampleContext &context);
void installSpotlightRoutes(SampleContext &context);
// Adds a moment of `posterId` with pictures at `imageUrls`; its id.
qint64 addMoment(SampleContext &context, const QString &posterId, const QString &text, const QList<QString> &imageUrls,
                 qint64 createdAtMs, const QJsonObject &music, const QString &clientId, const QString &subject);
// Feedback from the settings pages.
void installSettingsRoutes(SampleContext &context);
// Notes an erasure for the deletion feed of `members`.
void logDeletion(SampleState &state, const QJsonObject &record, const QStringList &members);
void seedSampleData(SampleContext &context);
// The inbox's people and chats; after the sample data.
void seedInboxSamples(SampleContext &context);
// What the conversation list shows of the newest message: its text, else its file name.
QJsonValue inboxLastMessage(const Conversation &conversation);
// A public profile's facts: the student flag, the institution's name and the business.
void addProfileFacts(const SampleState &state, const QString &userId, QJsonObject &profile);
// Capabilities, verification requests and badges; seeds its sample requests, so it is installed
// after the sample data.
void installExpansionRoutes(SampleContext &context);
// Marketplace items, stores, their photos and ratings; seeds listings of the sample sellers, so
// it is installed after the sample data.
void installMarketRoutes(SampleContext &context);
// Group records, an admins-only group, a blocked contact and a long conversation; after the sample data.
void installChatRoutes(SampleContext &context);
// Alerts for new places and new items; after the stays and the marketplace, whose routes they
// outrank, and after the sample data, whose student keeps some.
void installAlertRoutes(SampleContext &context);
// The music catalogue (GET /social/music), the user's channels and their updates, and the
// group list; after the chat routes, whose groups it lists.
void installShareRoutes(SampleContext &context);
// SpillBox prompts, answers and reviews of channels, with the channel details and timeline they
// need; after the share routes, whose channel list they leave alone.
void installSpillBoxRoutes(SampleContext &context);
// Comments and replies of posts, moments and spotlights; seeds a long discussion under the
// newest post, so it is installed after the sample data.
void installCommentRoutes(SampleContext &context);
// The Lost & Found board and campus events with attendance and reminders; after the sample data.
void installBoardRoutes(SampleContext &context);
// Campus polls with votes, owner-only changes and subscriptions; after the sample data.
void installActivityRoutes(SampleContext &context);
// Freelance tasks with their offers and ratings, freelancer profiles and skills; after the sample data.
void installFreelanceRoutes(SampleContext &context);
// Orders and bookings with their status changes; after the marketplace, whose "/marketplace/*" routes they outrank.
void installOrderRoutes(SampleContext &context);
// The basket of each user and the order requests made from it; seeds the sample student's basket.
// After the marketplace and the orders, whose basket route it outranks and whose records it uses.
void installBasketRoutes(SampleContext &context);
// A chat sharing listings of every kind (after the routes whose records it names).
void installSharedListingSeed(SampleContext &context);
// Group details, members and roles, the two permissions, invites and joining; seeds a group that
// backs a private channel. After the chat routes, whose groups it extends and outranks.
void installGroupRoutes(SampleContext &context);
// The Connect hub: channel pins, unread counts by scope and the groups list with last messages;
// after the channel, chat and share routes, whose list and count routes it outranks.
void installHubRoutes(SampleContext &context);
// Notices of every routed kind that name existing records; after every route that seeds them.
void installRouteNotices(SampleContext &context);
// The messages of a conversation that `userId` has not read (others' messages after their mark).
int unreadMessagesFor(const Conversation &conversation, const QString &userId);

} // namespace nestova::sample
