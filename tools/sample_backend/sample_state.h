#pragma once

// The sample backend's state: every record and store its routes keep, in one typed whole. Not
// part of its interface.

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

namespace nestova::sample {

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

// What a group chat keeps beside its conversation (which holds its people and messages).
struct GroupRecord {
    QString name;
    QString adminId;     // the admin it was made with
    QStringList admins;  // everyone who runs it now
    QString description;
    QString photoUrl;    // empty for none
    bool allowMemberAdd = false;
    bool adminsOnlyMessages = false;
    QString inviteToken; // of its invite link
    // The private channel that lives as this group, and that channel's owner; empty for none.
    QString privateChannelId;
    QString privateChannelOwnerId;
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

struct MarketRating {
    int stars = 0;
    QString review;
    qint64 updatedAtMs = 0;
};

struct MarketState {
    QList<QJsonObject> items;  // newest first; `saved` is filled in per viewer
    QList<QJsonObject> stores; // newest first
    QHash<QString, QSet<QString>> saved;         // user id → item ids
    QHash<QString, QString> photos;              // uploaded photo id → its address
    QHash<QString, QString> createdByClientId;   // seller id + "/" + client id → item id
    QHash<QString, QList<QPair<QString, MarketRating>>> ratings; // "item/<id>" or "store/<id>" → (rater, rating)
    QHash<QString, QJsonObject> availability;              // provider id → appointment settings
};

struct OrderState {
    QList<QJsonObject> orders; // newest first
};

struct BasketLine {
    QString listingId;
    int quantity = 1;
    QString note;
    QString preferredAt; // empty: none
};

struct BasketState {
    QHash<QString, QList<BasketLine>> lines;  // user id → lines in the order they were added
    QHash<QString, QJsonObject> ordersByClientId; // buyer id + "/" + client id → the order it made
};

struct SpillChannel {
    QString id;
    QString name;
    QString ownerId;
    QStringList adminIds;
    QStringList memberIds;      // the followers
    QList<QJsonObject> updates; // newest last
    QSet<QString> blocked;      // users who may not answer any more
    QString description;
    QString category;
    QString conversationId;     // a private channel's group conversation
    QString pictureUrl;         // empty for none
    QHash<QString, QString> readUpTo; // follower → the newest update they have seen
    QHash<QString, QByteArray> files;  // file id → bytes
    QHash<QString, QString> fileNames; // file id → the uploaded name
    // update id → user id → emoji; the users' order is kept for the counts' order
    QHash<QString, QList<QPair<QString, QString>>> reactions;
    bool freshPosted = false;   // the update posted a moment after the first reader came
};

struct SpillPromptRecord {
    QString id;
    QString channelId;
    QString question;
    QString mode; // "spillbox" or "question"
    bool accepting = true;
    QString createdAt;
    QString clientId;
};

struct SpillRecord {
    QString id;
    QString promptId;
    QString body;
    QString status = QStringLiteral("pending");
    QString responderId;
    QString createdAt;
    QString clientId;
    QHash<QString, QString> notices; // admin → notification id
};

struct SpillBoxState {
    QList<SpillChannel> channels;
    QList<SpillPromptRecord> prompts; // newest last
    QList<SpillRecord> spills;        // newest last
};

struct ActivityState {
    QList<QJsonObject> polls;                        // newest first; votes are counted per reply
    QHash<QString, QHash<QString, int>> votes;       // poll id → user id → chosen index
    QHash<QString, QString> createdByClient;         // user id + client id → poll id
    QHash<QString, QSet<QString>> subscriptions;     // user id → campuses
};

struct BoardState {
    QList<QJsonObject> posts; // newest first; the poster's names are filled in per reply
    QList<QJsonObject> events;
    QHash<QString, QSet<QString>> attendees;         // event id → user ids
    QHash<QString, QHash<QString, int>> reminders;   // event id → user id → minutes
    QHash<QString, QString> createdByClient;         // user id + client id → post id
};

struct VerificationRequest {
    QString userId;
    QJsonObject record; // as listed: id, kind, status, revision, target_id, decision_note, statement, created_at
    QList<QJsonObject> evidence;
    QList<QJsonObject> history;
};

struct ExpansionState {
    QList<VerificationRequest> requests; // newest first
};

struct FreelanceState {
    QList<QJsonObject> tasks; // newest first
    QHash<QString, QList<QJsonObject>> offers; // task id → {userId, note}, oldest first
    // task id → rater id → {id, userId (rater), rateeId, stars, review}
    QHash<QString, QHash<QString, QJsonObject>> ratings;
    QHash<QString, QJsonObject> profiles; // user id → {headline, bio, availability, skills}
};

// The alerts of one family, by user id, newest first.
using AlertLists = QHash<QString, QList<QJsonObject>>;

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
    // The channels each user pinned in the Connect directory: user id → channel ids.
    QHash<QString, QSet<QString>> channelPins;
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
    QHash<QString, GroupRecord> groups; // by conversation id

    QHash<QString, Photo> photos; // by name below /media/
    QHash<QString, QByteArray> tracks; // generated track audio (WAV) by track id, made when first fetched
    // Sample photos not drawn yet: name → label and hue.
    QHash<QString, QPair<QString, int>> pendingPhotos;

    // The stores of the route families.
    MarketState market;   // marketplace items, stores, their saves, photos and ratings
    OrderState orders;    // orders and bookings
    BasketState basket;   // each user's basket and the requests made from it
    SpillBoxState channels; // campus channels, their prompts and answers
    ActivityState activities; // campus polls
    BoardState board;     // the Lost & Found board and campus events
    ExpansionState verification; // capability and verification requests
    FreelanceState freelance; // freelance tasks, offers, ratings and profiles
    AlertLists stayAlerts;    // alerts for new places
    AlertLists marketAlerts;  // alerts for new marketplace items
    QHash<QString, QJsonObject> feedback; // by sender and client id: a repeated submission files nothing new
};

} // namespace nestova::sample
