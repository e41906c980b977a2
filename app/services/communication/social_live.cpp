/*
 * Holds one WebSocket to the server open while started and turns its frames into listener
 * notifications, deletion syncs and delivered marks. Each attempt looks up the user, opens the
 * socket, reads the token, sends it and only then starts the ping and recycle timers. Failures
 * schedule a new attempt, except a refused address, which does not. Every attempt carries a
 * generation number: stopping, reconnecting or failing moves it on, so suspended coroutines and
 * late signals of an older attempt see that they are outdated and do nothing.
 */
#include "app/services/communication/social_live.h"

#include <QSet>
#include <QUrl>
#include <QWebSocket>

#include "app/config/deployment_settings.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/chat_deletion_events.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "app/utils/json_fields.h"
#include "app/utils/json_text.h"
#include "app/utils/secure_store.h"
#include "app/utils/session_keys.h"
#include "app/utils/app_instances.h"
#include "app/utils/url_path.h"
#include "engine/async/detached.h"
#include "engine/async/wait_for.h"
#include "engine/log_categories.h"
#include "engine/plugin_registry.h"

namespace nestova {

namespace {

using namespace std::chrono_literals;

constexpr auto kOpenBound = 15s;
constexpr auto kPingInterval = 25s;
// A healthy connection is also replaced, after ten minutes, through the same path as a broken one.
constexpr auto kRecycleAfter = 600s;
constexpr auto kReconnectDelay = 5s;
// How long `stop` waits for the server to answer the close handshake before dropping the line.
constexpr auto kCloseBound = 5s;

// The live socket address; the connection carries the access token, so only TLS leaves the
// machine (plain ws only beside a plain local test server).
QUrl liveSocketUrl()
{
    // Strict parsing leaves a malformed address invalid instead of repairing it into something
    // else.
    const QUrl url(DeploymentSettings::current().socketUrl, QUrl::StrictMode);
    if (!isSecureSocketAddress(url))
        throw FormatException(QStringLiteral("Refused an insecure live socket URL"));
    return url;
}

QString frameText(const QJsonObject &frame)
{
    return compactJsonText(frame);
}

QJsonObject authFrame(const std::optional<QString> &token)
{
    QJsonObject data;
    // A missing token is still sent, as an explicit null, so the frame keeps its shape and the
    // server gets to answer it.
    data.insert(QStringLiteral("accessToken"), token ? QJsonValue(*token) : QJsonValue(QJsonValue::Null));
    QJsonObject frame;
    frame.insert(QStringLiteral("type"), QStringLiteral("auth"));
    frame.insert(QStringLiteral("data"), data);
    return frame;
}

QCoro::Task<std::optional<QString>> readAccessToken()
{
    co_return co_await secureRead(session_keys::kAccessToken);
}

// Absent and null both mean "none"; any other non-object is a malformed field.
bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

} // namespace

// Without an api the object makes its own, so m_api is never null. Recycle and reconnect fire once
// per start; the ping timer is set to repeat when a connection is up.
SocialLive::SocialLive(std::shared_ptr<AccommodationApi> api, QObject *parent)
    : QObject(parent),
      m_api(api ? std::move(api) : std::make_shared<AccommodationApi>()),
      m_pingTimer(Clock::current().createTimer()),
      m_recycleTimer(Clock::current().createTimer()),
      m_reconnectTimer(Clock::current().createTimer())
{
    m_recycleTimer->setSingleShot(true);
    m_reconnectTimer->setSingleShot(true);
    QObject::connect(m_pingTimer.get(), &ClockTimer::timeout, this, [this] {
        // The timer may fire while the socket is closing, when a ping could not be delivered.
        if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
            QJsonObject ping;
            ping.insert(QStringLiteral("type"), QStringLiteral("ping"));
            m_socket->sendTextMessage(frameText(ping));
        }
    });
    // Both timers are stopped whenever the generation moves, so the current one is theirs.
    QObject::connect(m_recycleTimer.get(), &ClockTimer::timeout, this, [this] {
        reconnect(m_generation.current(), QStringLiteral("recycling the connection after %1 s").arg(kRecycleAfter.count()));
    });
    // reconnect has already moved the generation before it starts this timer, so the current
    // number is the one the new attempt must carry.
    QObject::connect(m_reconnectTimer.get(), &ClockTimer::timeout, this,
                     [this] { startDetached(connect(m_generation.current())); });
}

// Signals are cut before the abort, since a disconnected signal raised by it would otherwise call
// reconnect on an object that is being destroyed.
SocialLive::~SocialLive()
{
    m_started = false;
    m_generation.next();
    QObject::disconnect(m_purgeListener);
    if (m_socket) {
        QObject::disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
    }
}

SocialLive &SocialLive::shared()
{
    return *AppInstances::current().shared<SocialLive>();
}

void SocialLive::resetSharedForTesting()
{
    if (AppInstances::exists())
        AppInstances::current().reset<SocialLive>();
}

// A repeated start does nothing, which keeps the purge listener connected once and a second socket
// from being opened.
void SocialLive::start()
{
    if (m_started)
        return;
    m_started = true;
    m_purgeListener = QObject::connect(&ChatDeletionEvents::changes(), &DeletionRecordNotifier::changed, this,
                                       &SocialLive::chatPurged);
    startDetached(connect(m_generation.next()));
}

// Everything that touches members happens before the first wait. The rest works on the local
// socket alone, so a start during the wait can set up a new connection undisturbed, and this
// object may even be destroyed meanwhile.
QCoro::Task<> SocialLive::stop()
{
    m_started = false;
    QObject::disconnect(m_purgeListener);
    m_activeConversationId.clear();
    m_generation.next();
    stopTimers();
    // Stopped separately because stopTimers leaves it alone; a pending retry would otherwise
    // connect again after the stop.
    m_reconnectTimer->stop();
    onOpenActivity = nullptr;
    onNotice = nullptr;

    // The socket is a child of this object and can be deleted during the wait, so it is held by a
    // pointer that turns null.
    QPointer<QWebSocket> socket = m_socket;
    m_socket = nullptr;
    if (!socket)
        co_return;
    QObject::disconnect(socket, nullptr, this, nullptr);
    if (socket->state() == QAbstractSocket::ConnectedState) {
        Latch closed;
        QObject::connect(socket, &QWebSocket::disconnected, &closed, &Latch::set);
        // Destruction also ends the wait, so a socket that disappears does not cost the full five
        // seconds.
        QObject::connect(socket, &QObject::destroyed, &closed, &Latch::set);
        socket->close();
        // close can finish at once, hence the second look at the state before waiting.
        if (socket && socket->state() != QAbstractSocket::UnconnectedState
            && co_await waitFor(closed, kCloseBound) == WaitResult::TimedOut)
            qCInfo(lcLive) << "the server did not answer the close within" << kCloseBound.count() << "s; dropping the line";
    }
    if (socket) {
        socket->abort();
        socket->deleteLater();
    }
}

// Stops the two timers that belong to an open connection. The reconnect timer is not among them,
// as it belongs to the gap between connections.
void SocialLive::stopTimers()
{
    m_pingTimer->stop();
    m_recycleTimer->stop();
}

// Ties the socket's signals to the generation it was opened for, so a frame or failure that
// arrives after that generation ended is ignored.
void SocialLive::subscribe(QWebSocket *socket, quint64 generation)
{
    QObject::connect(socket, &QWebSocket::textMessageReceived, this, [this, generation](const QString &text) {
        if (isCurrent(generation))
            handleFrame(text);
    });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, generation, socket] {
        reconnect(generation, QStringLiteral("the connection closed (close code %1)").arg(int(socket->closeCode())));
    });
    // An error is often followed by a disconnect. Whichever comes first moves the generation, and
    // the other then has no effect.
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     [this, generation](QAbstractSocket::SocketError error) {
                         reconnect(generation, QStringLiteral("socket error %1").arg(int(error)));
                     });
}

// Clears m_socket and cuts the signals first, so closing cannot report back as a new failure. The
// deletion is deferred because this can run inside one of the socket's own signals.
void SocialLive::dropSocket()
{
    QWebSocket *socket = m_socket;
    m_socket = nullptr;
    if (!socket)
        return;
    QObject::disconnect(socket, nullptr, this, nullptr);
    if (socket->state() == QAbstractSocket::ConnectedState)
        socket->close();
    else
        socket->abort();
    socket->deleteLater();
}

// Runs one attempt from start to finish. After each wait it checks that the object still exists
// and that the generation is still its own, because a stop, a reconnect or a deletion may have
// happened meanwhile; a new wait needs the same checks.
QCoro::Task<> SocialLive::connect(quint64 generation)
{
    if (!isCurrent(generation))
        co_return;
    QPointer<SocialLive> self(this);
    // An own reference keeps the api alive across the wait even if this object is destroyed.
    auto api = m_api;

    // Stays null while the steps succeed; each step records its error here, and the outcome is
    // handled after its try block.
    QString failure;
    try {
        const QJsonObject user = co_await api->currentUser();
        // A user without a usable id counts as a failed lookup: ackLive and chatPurged compare
        // against this id.
        const QString id = requiredText(user, QStringLiteral("id"));
        if (self)
            m_userId = id;
    } catch (...) {
        failure = chatFailureDetails(std::current_exception());
    }
    if (!self)
        co_return;
    if (!failure.isNull()) {
        reconnect(generation, QStringLiteral("looking up the signed-in user failed: ") + failure);
        co_return;
    }
    if (!isCurrent(generation))
        co_return;

    QUrl url;
    try {
        url = liveSocketUrl();
    } catch (const FormatException &refused) {
        failure = refused.message(); // our own fixed text: it never quotes the address
    }
    if (!failure.isNull()) {
        // A setting that is wrong now is wrong in 5 s too: retrying would only hide it.
        failPermanently(generation, failure);
        co_return;
    }

    // The socket is the current generation's from the start, so that a stop or a failure
    // report while it opens tears it down.
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Both limits are set before opening, so they hold from the first frame on.
    socket->setMaxAllowedIncomingFrameSize(kMaxIncomingBytes);
    socket->setMaxAllowedIncomingMessageSize(kMaxIncomingBytes);
    m_socket = socket;
    QPointer<QWebSocket> guard(socket);
    subscribe(socket, generation);

    WaitResult opened = WaitResult::Done;
    {
        // The latch is wired before open is called, so an early signal is not missed. Connected,
        // disconnected and destroyed all end the wait; which of them it was is found out below
        // from the socket's state.
        Latch settled;
        QObject::connect(socket, &QWebSocket::connected, &settled, &Latch::set);
        QObject::connect(socket, &QWebSocket::disconnected, &settled, &Latch::set);
        QObject::connect(socket, &QObject::destroyed, &settled, &Latch::set);
        socket->open(url);
        opened = co_await waitFor(settled, kOpenBound);
    }
    if (!self || !isCurrent(generation))
        co_return; // whoever moved the generation tore the socket down
    if (opened == WaitResult::TimedOut) {
        reconnect(generation, QStringLiteral("the socket did not open within %1 s").arg(kOpenBound.count()));
        co_return;
    }
    // The wait also ends when opening failed or the socket was deleted, so only a connected state
    // counts as success. The reason shows -1 when there is no socket left to ask.
    if (!guard || guard->state() != QAbstractSocket::ConnectedState) {
        reconnect(generation, QStringLiteral("the socket did not open (socket error %1)")
                                  .arg(guard ? int(guard->error()) : -1));
        co_return;
    }

    std::optional<QString> token;
    try {
        // Read anew for each connection, after the socket is open, so a token renewed since the
        // last attempt is picked up.
        token = co_await readAccessToken();
    } catch (...) {
        failure = chatFailureDetails(std::current_exception());
    }
    if (!self || !isCurrent(generation))
        co_return;
    if (!failure.isNull()) {
        reconnect(generation, QStringLiteral("reading the session failed: ") + failure);
        co_return;
    }
    if (!guard) {
        reconnect(generation, QStringLiteral("the socket went away while the session was read"));
        co_return;
    }
    // Sent before the timers start, so no ping goes out ahead of the authentication.
    guard->sendTextMessage(frameText(authFrame(token)));

    m_pingTimer->setSingleShot(false);
    m_pingTimer->start(kPingInterval);
    m_recycleTimer->start(kRecycleAfter);
}

// The single way back from a failure. Moving the generation turns further reports about the same
// attempt into no-ops: if an error for generation 4 moves it to 5, the disconnect that still
// carries 4 returns at once, and the timer later connects with 5.
void SocialLive::reconnect(quint64 generation, const QString &reason)
{
    if (!isCurrent(generation))
        return;
    qCInfo(lcLive).noquote() << "reconnecting in" << kReconnectDelay.count() << "s:" << reason;
    m_generation.next();
    stopTimers();
    dropSocket();
    m_reconnectTimer->start(kReconnectDelay);
}

// Tears down like reconnect but starts no timer, so no further attempt is scheduled.
void SocialLive::failPermanently(quint64 generation, const QString &reason)
{
    if (!isCurrent(generation))
        return;
    qCWarning(lcLive).noquote() << "the live connection stays off until the next start:" << reason;
    m_generation.next();
    stopTimers();
    dropSocket();
}

// Sorts one frame by its type. Text that is not a JSON object, or has no string type, is dropped
// without affecting the connection. A type may be in both sets: "message.deleted" first requests a
// sync and then notifies the listeners.
void SocialLive::handleFrame(const QString &text)
{
    static const QSet<QString> kSyncTypes{QStringLiteral("auth.ok"), QStringLiteral("chat.deleted"),
                                          QStringLiteral("message.deleted"), QStringLiteral("channel.updated")};
    static const QSet<QString> kNotifyTypes{
        QStringLiteral("message.created"),  QStringLiteral("notification.created"),
        QStringLiteral("notification.read"), QStringLiteral("application.updated"),
        QStringLiteral("provider.rating.updated"), QStringLiteral("provider.updated"),
        QStringLiteral("group.updated"),    QStringLiteral("poll.updated"),
        QStringLiteral("message.receipt"),  QStringLiteral("message.reaction"),
        QStringLiteral("message.edited"),   QStringLiteral("message.deleted")};

    const std::optional<QJsonObject> parsed = parseObject(text.toUtf8());
    if (!parsed)
        return;
    const QJsonObject frame = *parsed;
    const QJsonValue typeValue = frame.value(QStringLiteral("type"));
    if (!typeValue.isString())
        return;
    const QString type = typeValue.toString();
    const QJsonValue data = frame.value(QStringLiteral("data"));
    QPointer<SocialLive> self(this); // a listener may drop the instance

    if (kSyncTypes.contains(type))
        ChatDeletionEvents::requestSync();
    // Checked again after each step that runs foreign code, before any member is touched.
    if (!self)
        return;
    if (type == QLatin1String("auth.ok"))
        notifyListeners(); // no device registration: the live socket is the only event channel
    if (type == QLatin1String("channel.updated")) {
        // Stays null when the frame names no channel, which still counts as an update. A field of
        // the wrong type drops the frame before the id or the revision changes.
        QString channelId;
        if (!isAbsent(data)) {
            if (!data.isObject())
                return;
            const QJsonValue id = data.toObject().value(QStringLiteral("channelId"));
            if (!isAbsent(id)) {
                if (!id.isString())
                    return;
                channelId = id.toString();
            }
        }
        m_lastUpdatedChannelId = channelId;
        // Grows with each update, so two in a row for the same channel can be told apart although
        // the id stays equal.
        ++m_channelRevision;
        notifyListeners();
    }
    if (!self)
        return;
    if (kNotifyTypes.contains(type))
        notifyListeners();
    // The mark comes after the listeners have run, and only if they left this object alive.
    if (self && type == QLatin1String("message.created") && data.isObject())
        ackLive(data.toObject());
}

// Tells the server that a message arrived here. Nothing is sent for the user's own messages or
// when either id is missing or not a string.
void SocialLive::ackLive(const QJsonObject &data)
{
    // A listener called just before may have stopped the connection.
    if (!m_started)
        return;
    const QJsonValue message = data.value(QStringLiteral("message"));
    if (!message.isObject())
        return;
    const QJsonValue sender = message.toObject().value(QStringLiteral("senderId"));
    if (sender.isString() && sender.toString() == m_userId)
        return;
    const QJsonValue conversationId = data.value(QStringLiteral("conversationId"));
    const QJsonValue messageId = message.toObject().value(QStringLiteral("id"));
    if (!conversationId.isString() || !messageId.isString())
        return;
    SocialApi social(m_api);
    // A missed mark is repaired by the next sync; it never touches the connection.
    startDetached(social.delivered(conversationId.toString(), messageId.toString()), [](std::exception_ptr failure) {
        qCInfo(lcLive).noquote() << "a delivered mark failed (the next sync repairs it):" << chatFailureDetails(failure);
    });
}

// Passes on a deletion record only if it belongs to the signed-in user. Until the first lookup has
// set m_userId no record can be matched, so all are ignored.
void SocialLive::chatPurged()
{
    if (!m_started)
        return;
    const auto &record = ChatDeletionEvents::changes().value();
    if (!record || m_userId.isNull())
        return;
    const QJsonValue recordUser = record->value(QStringLiteral("userId"));
    if (!recordUser.isString() || recordUser.toString() != m_userId)
        return;
    const QJsonValue channelId = record->value(QStringLiteral("channelId"));
    // A record without a channel id leaves the last channel and the revision as they are, but the
    // listeners are still told.
    if (channelId.isString()) {
        m_lastUpdatedChannelId = channelId.toString();
        ++m_channelRevision;
    }
    notifyListeners();
}

} // namespace nestova
