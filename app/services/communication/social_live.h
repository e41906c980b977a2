#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QCoroTask>
#include <functional>
#include <memory>

#include "engine/async/generation.h"
#include "engine/clock.h"

class QWebSocket;

namespace nestova {

class AccommodationApi;

// The app-wide live connection: one WebSocket to the backend's live socket while a user is
// signed in, turned into change notifications (`changed`). It authenticates in its first frame,
// pings every 25 s, recycles the connection every 600 s and reconnects 5 s after any failure,
// for as long as it is started; a socket URL that is refused (not TLS outside a local test setup, or
// malformed) is a configuration error that ends the attempts until the next start. Every
// retry leaves a line in the "nestova.live" log. Every asynchronous step rechecks the generation, so the late
// results and frames of a replaced connection do nothing.
//
// Listeners connect to `changed`; other code calls `notifyListeners` after local changes the
// listeners should pick up.
class SocialLive : public QObject {
    Q_OBJECT
public:
    // The largest message the server sends is an event about one chat message (a body of at
    // most 4,000 characters, its reply preview and its fields). A larger frame or message is
    // refused: the connection closes (and is made again) rather than hold it in memory.
    static constexpr quint64 kMaxIncomingBytes = 256 * 1024;

    explicit SocialLive(std::shared_ptr<AccommodationApi> api = nullptr, QObject *parent = nullptr);
    ~SocialLive() override;

    static SocialLive &shared();
    // Drops the shared instance so the next use builds a fresh one (tests).
    static void resetSharedForTesting();

    // Idempotent: the first call after construction or `stop` begins connecting.
    void start();
    // Ends everything; completes once the socket is closed. Sends nothing to the server.
    QCoro::Task<> stop();
    bool isStarted() const { return m_started; }
    // The client of its user lookups and delivered reports.
    const std::shared_ptr<AccommodationApi> &api() const { return m_api; }

    void notifyListeners() { Q_EMIT changed(); }

    // The signed-in user from the lookup before each connection (null before the first).
    const QString &userId() const { return m_userId; }
    // The conversation open on screen; the conversation screen writes it.
    const QString &activeConversationId() const { return m_activeConversationId; }
    void setActiveConversationId(const QString &id) { m_activeConversationId = id; }
    // The channel named by the last channel update or channel erasure, and the count of those.
    const QString &lastUpdatedChannelId() const { return m_lastUpdatedChannelId; }
    qint64 channelRevision() const { return m_channelRevision; }
    quint64 generation() const { return m_generation.current(); }

    // Installed by the app shell; the live connection never calls them. `stop` clears them.
    std::function<void(const QJsonObject &)> onOpenActivity;
    std::function<void(const QString &)> onNotice;

Q_SIGNALS:
    void changed();

private:
    bool isCurrent(quint64 generation) const { return m_started && m_generation.isCurrent(generation); }
    QCoro::Task<> connect(quint64 generation);
    // Tries again in 5 s, logging `reason` (never a token or a frame's body).
    void reconnect(quint64 generation, const QString &reason);
    // Ends the attempts until the next start: for failures that no retry can mend, such as a
    // refused socket URL.
    void failPermanently(quint64 generation, const QString &reason);
    void subscribe(QWebSocket *socket, quint64 generation);
    void dropSocket();
    void stopTimers();
    void handleFrame(const QString &text);
    void ackLive(const QJsonObject &data);
    void chatPurged();

    std::shared_ptr<AccommodationApi> m_api;
    bool m_started = false;
    Generation m_generation;
    QString m_userId;
    QString m_activeConversationId;
    QString m_lastUpdatedChannelId;
    qint64 m_channelRevision = 0;
    QPointer<QWebSocket> m_socket; // always the socket of the current generation
    std::unique_ptr<ClockTimer> m_pingTimer;
    std::unique_ptr<ClockTimer> m_recycleTimer;
    std::unique_ptr<ClockTimer> m_reconnectTimer;
    QMetaObject::Connection m_purgeListener;
};

} // namespace nestova
