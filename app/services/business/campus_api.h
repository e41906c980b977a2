#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

#include "app/services/communication/social_api.h"

namespace nestova {

// The client of the campus channels, their updates and files, SpillBox prompts and spills, and
// campus events. Each operation is one request through the REST client of the SocialApi it was
// built with, so it shares that client's token, time-outs, single retry and failure texts. It
// keeps nothing between calls and retries nothing; paging, caching and showing failures belong
// to the screens. Cheap to copy.
//
// Ids go into paths as one percent-encoded segment each; an empty or dot id fails with an
// ArgumentException before anything is sent. Optional query keys are left out when not given,
// and a flag key is sent only when the flag is set. The operations that unwrap one key of the
// reply fail with a TypeException when it does not hold an object.
class CampusApi {
public:
    explicit CampusApi(std::shared_ptr<SocialApi> social = nullptr);

    SocialApi &social() const { return *m_social; }
    const std::shared_ptr<SocialApi> &sharedSocial() const { return m_social; }
    AccommodationApi &api() const { return m_social->api(); }

    // ---- Channels ----

    // A page of the directory ("items", "nextCursor").
    QCoro::Task<QJsonObject> channels(std::optional<QString> before = std::nullopt, bool following = false,
                                      bool mine = false, std::optional<QString> category = std::nullopt);
    QCoro::Task<QJsonObject> channelDetails(QString channelId);
    // Creates a channel (no id) or changes the one with `channelId`; `body` goes unchanged.
    QCoro::Task<> saveChannel(QJsonObject body, std::optional<QString> channelId = std::nullopt);
    QCoro::Task<> deleteChannel(QString channelId);
    QCoro::Task<> follow(QString channelId, bool following);
    // The viewer has seen the channel up to `updateId`.
    QCoro::Task<> readChannel(QString channelId, QString updateId);
    // A page of members ("items", "hasMore") from `offset`.
    QCoro::Task<QJsonObject> channelMembers(QString channelId, int offset);
    QCoro::Task<> channelMember(QString channelId, QString userId, QString role);

    // ---- Channel updates and files ----

    // A page of updates ("items", "nextCursor"), older than `before` when given.
    QCoro::Task<QJsonObject> updates(QString channelId, std::optional<QString> before = std::nullopt);
    QCoro::Task<QJsonObject> updateDetails(QString channelId, QString updateId);
    QCoro::Task<> publish(QString channelId, QString text, std::optional<QString> replyToId = std::nullopt);
    QCoro::Task<> publishFile(QString channelId, QString text, QString attachmentId, QString clientId,
                              std::optional<QString> replyToId = std::nullopt);
    QCoro::Task<> deleteUpdate(QString channelId, QString updateId);
    // No emoji clears the viewer's reaction (sent as JSON null).
    QCoro::Task<> react(QString channelId, QString updateId, std::optional<QString> emoji);
    // The reply, whose "data" is the file in base64.
    QCoro::Task<QJsonObject> downloadFile(QString channelId, QString fileId);
    // Drops an upload that was never posted.
    QCoro::Task<> discardFile(QString channelId, QString fileId);

    // ---- SpillBox ----

    // `mode` is "spillbox" or "question"; the reply holds "items", "prompts",
    // "nextPromptCursor", "pendingCount" and "nextCursor".
    QCoro::Task<QJsonObject> spillBox(QString channelId, QString mode, QString status = QStringLiteral("pending"),
                                      std::optional<QString> before = std::nullopt,
                                      std::optional<QString> promptId = std::nullopt,
                                      std::optional<QString> promptsBefore = std::nullopt);
    // An anonymous SpillBox unless `questionMode` is set.
    QCoro::Task<> createSpillBox(QString channelId, QString question, QString clientId, bool questionMode);
    QCoro::Task<> setSpillBoxAccepting(QString channelId, QString promptId, bool accepting);
    QCoro::Task<> sendSpill(QString channelId, QString promptId, QString text, QString clientId);
    // `action` is "publish", "dismiss" or "block".
    QCoro::Task<> reviewSpill(QString channelId, QString spillId, QString action,
                              std::optional<QString> replyBody = std::nullopt);

    // ---- Campus events and the viewer ----

    QCoro::Task<QJsonObject> events(std::optional<QString> before = std::nullopt, bool mine = false);
    QCoro::Task<QJsonObject> eventDetails(QString eventId);
    // Creates an event (no id) or changes the one with `eventId`; `body` goes unchanged.
    QCoro::Task<> saveEvent(QJsonObject body, std::optional<QString> eventId = std::nullopt);
    QCoro::Task<> deleteEvent(QString eventId);
    QCoro::Task<> attend(QString eventId, bool attending);
    // The signed-in user's id, asked of the server on every call.
    QCoro::Task<QString> currentUserId();

private:
    // Starts the request at once, so that an operation touches nothing of this object after
    // its first wait.
    QCoro::Task<QJsonObject> call(const char *method, QString path, RequestOptions options = {}) const;

    std::shared_ptr<SocialApi> m_social;
};

// The JSON text of a channel file upload, {"name": name, "data": the bytes in base64}, written
// straight into one byte buffer: a 50 MiB file becomes one body of about 67 MiB and never a tree
// of UTF-16 strings.
QByteArray channelFileUploadBody(const QString &name, const QByteArray &bytes);

// A SocialApi whose file download reads a channel's files: views written for conversation
// files (the attachment view, the share sheet) are handed one for a channel's updates, and take
// the first argument of downloadFile as the channel's id. Every other operation goes to the
// same REST client as the CampusApi it was built from.
class ChannelAttachmentApi : public SocialApi {
public:
    explicit ChannelAttachmentApi(CampusApi campus);

    const CampusApi &campus() const { return m_campus; }

    QCoro::Task<QJsonObject> downloadFile(QString channelId, QString fileId) override;

private:
    CampusApi m_campus;
};

} // namespace nestova
