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
#include <source_location>
#include <stdexcept>

#include "tests/support/fake_backend.h"
#include "tests/support/fake_social_routes.h"
#include "tests/support/fake_socket_server.h"
#include "tools/sample_backend/sample_backend.h"
#include "tools/sample_backend/sample_journal.h"
#include "tools/sample_backend/sample_state.h"

namespace nestova::sample {

using test::FakeBackend;
using test::FakeReply;
using test::FakeSocketServer;
using test::RecordedRequest;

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

// The same method and path registered twice: the later one would shadow the earlier one.
class DuplicateRoute : public std::logic_error {
public:
    using std::logic_error::logic_error;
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
    QHash<int, QString> liveUsers; // authenticated socket connection → user id
    QSet<QString> institutionIds;  // of the app's institution list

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

    // A route for signed-in users only (the gate has checked the token already). Each method and
    // path is routed once: a second registration throws DuplicateRoute naming both places, so
    // that no route is silently shadowed by a later one.
    void on(const QByteArray &method, const QString &path, AuthedHandler handler,
            const std::source_location &where = std::source_location::current());
    // A route that needs no session (signing in, the manifest, the files), booked the same way.
    void onPublic(const QByteArray &method, const QString &path, FakeBackend::Handler handler,
                  const std::source_location &where = std::source_location::current());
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
    // Books `method` `path` as registered at `where`; throws when it is booked already.
    void book(const QByteArray &method, const QString &path, const std::source_location &where);

    QHash<QString, QString> m_routePlaces; // "METHOD path" → where it was registered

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
// The music catalogue (GET /social/music) and the group list; after the chat routes, whose
// groups it lists.
void installShareRoutes(SampleContext &context);
// Campus channels: the directory, details, timeline, pins, follows, members, files, and the
// SpillBox prompts, answers and reviews.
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
// backs a private channel. After the chat routes, whose groups it extends.
void installGroupRoutes(SampleContext &context);
// The Connect hub's unread counts by scope; after the chat and group routes, whose groups it counts.
void installHubRoutes(SampleContext &context);
// Notices of every routed kind that name existing records; after every route that seeds them.
void installRouteNotices(SampleContext &context);
// What one route family asks of another's store.
// The seller of a live marketplace listing, or empty for none.
QString marketSellerOf(const SampleState &state, const QString &itemId);
// A marketplace listing's record with its store's `storeName`, or none.
std::optional<QJsonObject> marketItemOf(const SampleState &state, const QString &itemId);
// The orders and bookings a seller received, newest first.
QList<QJsonObject> ordersOfSeller(const SampleState &state, const QString &sellerId);
// Puts a new order first among the orders.
void addMarketOrder(SampleState &state, const QJsonObject &order);
// Whether a user may read a channel (and so its polls).
bool channelReadable(const SampleState &state, const QString &channelId, const QString &userId);
// The updates a user has not read in the channels they follow.
int channelUnread(const SampleState &state, const QString &userId);
// A private channel lives as a group conversation: when its people change or it is deleted, the
// group follows. `admins` are the owner and the other admins, `people` everyone who reads it.
void privateChannelPeople(SampleState &state, const QString &conversationId, const QStringList &admins,
                          const QStringList &people);
void privateChannelDeleted(SampleState &state, const QString &conversationId);
// The messages of a conversation that `userId` has not read (others' messages after their mark).
int unreadMessagesFor(const Conversation &conversation, const QString &userId);

} // namespace nestova::sample
