/*
 * Runs the outbox against a fake server inside one process that may be killed at a chosen point,
 * then checks what survived. live queues messages and moments, syncs after each round and writes
 * down what enqueue returned; run again on the same folder after a kill, it goes on from those
 * reports. check then lets the queue drain and compares three records: the client's reports, the
 * server's logs and the tasks in the outbox. Both need the same folder and a SecureStorage in the
 * plugin registry beforehand.
 */
#include "tests/support/outbox_crash_run.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QUuid>
#include <csignal>

#include "app/config/deployment_settings.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/account_dm_store.h"
#include "app/services/data/local_cache_service.h"
#include "app/services/data/offline_queue_service.h"
#include "app/services/data/unified_sync_service.h"
#include "app/utils/failures.h"
#include "app/utils/json_text.h"
#include "engine/plugin_registry.h"
#include "engine/secure_storage.h"
#include "tests/support/fake_backend.h"
#include "tests/support/file_secure_storage.h"

namespace nestova::test {

namespace {

// The one chat the server erases during the run; its messages are exempt from the loss checks.
const QString kDoomed = QStringLiteral("doomed");
// Counted in log lines, so resends count too and the total carries over from earlier lives.
constexpr int kDoomAfter = 6;

QList<QByteArray> linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A final newline leaves an empty last piece, which must not count as a record: callers number
    // the next message by the lines found.
    QList<QByteArray> lines = file.readAll().split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

void appendLine(const QString &path, const QByteArray &line)
{
    QFile file(path);
    // A record that cannot be written would make the later comparison meaningless, so the process
    // stops here.
    if (!file.open(QIODevice::Append))
        std::abort();
    file.write(line + '\n');
    // Closing hands the line to the operating system, where it outlives a SIGKILL of this process.
    file.close();
}

// The client id of the k-th message: a repeated attempt of one send carries one id.
QString clientIdOf(int k)
{
    // A version 5 UUID is a hash of the namespace and the name, so msg-4 gets the same id in each
    // process life without being stored.
    return QUuid::createUuidV5(QUuid(QStringLiteral("{8b5e8f3e-2f4a-4c55-9d0e-4b1f6e0c7a21}")),
                               QStringLiteral("msg-%1").arg(k))
        .toString(QUuid::WithoutBraces);
}

// The client id of the m-th moment.
QString momentIdOf(int m)
{
    return QUuid::createUuidV5(QUuid(QStringLiteral("{8b5e8f3e-2f4a-4c55-9d0e-4b1f6e0c7a21}")),
                               QStringLiteral("moment-%1").arg(m))
        .toString(QUuid::WithoutBraces);
}

// The photos of the m-th moment: a few base64 texts large enough that their blob takes a
// while to seal, each telling its moment and place.
QJsonArray momentPhotos(int m)
{
    QJsonArray photos;
    // 49152 bytes of one letter make 65536 base64 characters. For m = 25, place 0 gives the letter
    // z and place 1 wraps round to a.
    for (int i = 0; i < OutboxCrashRun::kMomentPhotos; ++i)
        photos.append(QString::fromLatin1(QByteArray(48 * 1024, char('a' + (m + i) % 26)).toBase64()));
    return photos;
}

// The server: it records each message before it answers, answers a resend of one client id with
// the same message, and erases the doomed chat once it has received enough messages.
struct Server {
    FakeBackend http;
    int received = 0; // in this life

    Server(const QString &folder, int killAtReceive)
    {
        const QString log = folder + QStringLiteral("/server.log");
        http.setRecording(false);
        http.on("GET", "/auth/me",
                FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", QString::fromLatin1(OutboxCrashRun::kAccount)}}}}));
        http.on("GET", "/social/deletions", [log](const RecordedRequest &request) {
            // The log is read anew for each request, so the erasure holds across restarts. It is
            // told just to a client starting from cursor 0; one that has moved on to cursor 1 gets
            // an empty page.
            const bool doomed = linesOf(log).size() >= kDoomAfter;
            if (doomed && request.queryValue("after") == QLatin1String("0")) {
                const QJsonObject record{{"kind", "conversation"}, {"targetId", kDoomed}, {"conversationId", kDoomed}};
                return FakeReply::json(QJsonObject{{"items", QJsonArray{record}}, {"nextCursor", "1"}, {"hasMore", false}});
            }
            return FakeReply::json(QJsonObject{{"items", QJsonArray()}, {"hasMore", false}});
        });
        http.on("POST", "/social/deletions/validate", FakeReply::json(QJsonObject{{"invalid", QJsonArray()}}));
        // A moment is logged with the number of photos it came with.
        const QString moments = folder + QStringLiteral("/moments.log");
        http.on("POST", "/social/moments", [moments](const RecordedRequest &request) {
            const QJsonObject body = request.json().toObject();
            const QString clientId = body.value("clientId").toString();
            appendLine(moments, (clientId + QLatin1Char(' ') + QString::number(body.value("images").toArray().size())).toUtf8());
            return FakeReply::json(QJsonObject{{"moment", QJsonObject{{"id", 1}, {"clientId", clientId}}}}, 201);
        });
        http.onPattern("POST", QRegularExpression("^/social/conversations/[^/]+/messages$"),
                       [this, log, killAtReceive](const RecordedRequest &request) {
                           const QJsonObject body = request.json().toObject();
                           const QString clientId = body.value("clientId").toString();
                           appendLine(log, (clientId + QLatin1Char(' ') + body.value("body").toString()).toUtf8());
                           // The message is already logged but gets no reply, so the next life has
                           // to send it again under the same id. Counting starts at 1, hence a
                           // limit of 0 never matches.
                           if (++received == killAtReceive)
                               std::raise(SIGKILL);
                           QJsonObject message = body;
                           // The id follows from the client id alone, so a resend is answered with
                           // the same message id.
                           message.insert("id", QStringLiteral("srv-") + clientId);
                           return FakeReply::json(QJsonObject{{"message", message}}, 201);
                       });
    }
};

struct Client {
    std::shared_ptr<SocialApi> api = std::make_shared<SocialApi>();
    std::shared_ptr<LocalCacheService> cache = std::make_shared<LocalCacheService>();
    std::shared_ptr<OfflineQueueService> queue = std::make_shared<OfflineQueueService>();
    // Members are built in order of declaration, so sync must stay last to receive the other
    // three.
    std::shared_ptr<UnifiedSyncService> sync = std::make_shared<UnifiedSyncService>(api, cache, queue);
};

void pointAt(const Server &server)
{
    // Starts from the defaults, so settings overridden earlier do not carry over.
    DeploymentSettings settings = DeploymentSettings::defaults();
    settings.apiRoot = server.http.apiRoot();
    DeploymentSettings::override(settings);
}

QCoro::Task<> signIn(std::shared_ptr<SecureStorage> secure)
{
    const QString key = QStringLiteral("accessToken");
    const QString token = QStringLiteral("token");
    auto writing = secure->write(key, token);
    co_await std::move(writing);
}

QCoro::Task<> pass(std::shared_ptr<UnifiedSyncService> sync)
{
    const SharedTask<bool> running = sync->triggerSyncAfterQueue();
    co_await running.result();
}

} // namespace

// Each kill raises SIGKILL, which runs no destructor and flushes nothing, so the disk holds just
// what was written by then. Without a hit the rounds run to their end and sync is stopped in
// order.
QCoro::Task<> OutboxCrashRun::live(QString folder, KillPoint kill)
{
    using At = KillPoint::At;
    const QString account = QString::fromLatin1(kAccount);
    auto secure = PluginRegistry::instance().find<SecureStorage>();
    auto signingIn = signIn(secure);
    co_await std::move(signingIn);
    int changes = 0;
    // With another kind of store the cast gives null and a kill at a change never happens.
    auto file = std::dynamic_pointer_cast<FileSecureStorage>(secure);
    // Installed after signing in, so writing the token does not count as a change.
    if (file && kill.at == At::Change)
        file->afterChange = [&changes, kill](const QString &) {
            if (++changes == kill.n)
                std::raise(SIGKILL);
        };
    Server server(folder, kill.at == At::Receive ? kill.n : 0);
    pointAt(server);
    Client client;
    if (kill.at == At::OutboxPurge) {
        auto queue = client.queue;
        auto doomedTasks = std::make_shared<int>(0);
        QObject::connect(queue.get(), &OfflineQueueService::changed, queue.get(), [queue, doomedTasks, account] {
            const int now = int(queue->tasksFor(account, kDoomed).size());
            // Kills at the step from some doomed tasks to none, such as 2 to 0. The earlier count
            // is kept because the chat also has no tasks before its first message.
            if (*doomedTasks > 0 && now == 0)
                std::raise(SIGKILL);
            *doomedTasks = now;
        });
    }
    const QString reported = folder + QStringLiteral("/reported");
    co_await client.sync->startSync(account); // its first pass runs beside the first round
    int enqueued = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kPerRound; ++i) {
            // The number comes from the reports, not from memory: after three lines this is msg-4.
            // If the last life died between enqueue and report, the same number and client id are
            // used again, and the outbox must not hold that message twice.
            const int k = int(linesOf(reported).size()) + 1;
            const QString body = QStringLiteral("msg-%1").arg(k);
            // Messages 4, 8, 12 and so on go to the doomed chat.
            const QString chat = k % 4 == 0 ? kDoomed : QStringLiteral("c1");
            std::optional<QString> refused;
            QueuedTask task;
            try {
                const QJsonObject payload{{QStringLiteral("body"), body}};
                auto queueing = client.queue->enqueue(chat, payload, TaskType::dmTextMessage, account, std::nullopt,
                                                      clientIdOf(k));
                task = co_await std::move(queueing);
                // At this point the task is queued but not yet reported.
                if (kill.at == At::Enqueued && ++enqueued == kill.n)
                    std::raise(SIGKILL);
            } catch (const StateException &e) {
                refused = e.message(); // the chat was erased: the send is refused, not queued
            }
            // A refusal is reported as well, or the count would stand still and the next turn
            // would repeat the same number.
            if (refused)
                appendLine(reported, ("refused " + body).toUtf8());
            else
                appendLine(reported, (task.id() + QLatin1Char(' ') + body + QLatin1Char(' ') + chat).toUtf8());
        }
        // One moment with photos a round: its blob and its task must land together or not at all.
        {
            const QString momentsReported = folder + QStringLiteral("/reported-moments");
            const int m = int(linesOf(momentsReported).size()) + 1;
            const QJsonObject payload{{QStringLiteral("text"), QStringLiteral("moment-%1").arg(m)}};
            auto queueing = client.queue->enqueue(QString(), payload, TaskType::forumMoment, account,
                                                  compactJson(momentPhotos(m)), momentIdOf(m));
            const QueuedTask moment = co_await std::move(queueing);
            appendLine(momentsReported, moment.id().toUtf8());
        }
        co_await pass(client.sync);
    }
    co_await client.sync->stopSync();
    // The hook refers to the local counter and must not outlive this coroutine.
    if (file)
        file->afterChange = nullptr;
}

// Returns an empty text when all holds, otherwise the first fault found; summary is filled in only
// on success.
QCoro::Task<QString> OutboxCrashRun::check(QString folder, QString *summary)
{
    const QString account = QString::fromLatin1(kAccount);
    auto secure = PluginRegistry::instance().find<SecureStorage>();
    auto signingIn = signIn(secure);
    co_await std::move(signingIn);
    Server server(folder, 0);
    pointAt(server);
    Client client;
    co_await client.sync->startSync(account);
    // Every moment still to send has its photos: a task without them would fail for good.
    {
        auto store = AccountDmStore::forUser(account);
        for (const QueuedTask &task : client.queue->tasksFor(account)) {
            if (task.type() != TaskType::forumMoment || task.status() == TaskStatus::completed)
                continue;
            auto reading = store->readBytes(task.blobKey());
            const std::optional<QByteArray> blob = co_await std::move(reading);
            if (!blob)
                co_return QString::fromUtf8("the moment %1 is queued without its photos").arg(task.id());
        }
    }
    // Passes until nothing is left to send (a few suffice; a bound keeps a fault from hanging).
    for (int i = 0; i < 5; ++i)
        co_await pass(client.sync);
    co_await client.sync->stopSync();

    QHash<QString, QueuedTask> byBody;
    QHash<QString, QueuedTask> momentTasks;
    for (const QueuedTask &task : client.queue->tasksFor(account)) {
        if (task.type() == TaskType::forumMoment) {
            if (task.status() != TaskStatus::completed)
                co_return QString::fromUtf8("the moment %1 is %2 after the final passes: %3")
                    .arg(task.id(), taskStatusName(task.status()), task.value("error").toString());
            momentTasks.insert(task.id(), task);
            continue;
        }
        const QString body = task.value("body").toString();
        // Each number has its own body, so a second task with the same body means that a repeated
        // enqueue was not recognised.
        if (byBody.contains(body))
            co_return QString::fromUtf8("the outbox holds %1 twice").arg(body);
        byBody.insert(body, task);
        if (task.status() != TaskStatus::completed)
            co_return QString::fromUtf8("%1 is still %2 after the final passes").arg(body, taskStatusName(task.status()));
    }
    // A set lets resends pass: two lines with one id count once, while two ids for one body fail
    // below.
    QHash<QString, QSet<QString>> clientIds; // by body
    const QList<QByteArray> received = linesOf(folder + QStringLiteral("/server.log"));
    for (const QByteArray &line : received) {
        const QString text = QString::fromUtf8(line);
        // In a line such as "id msg-3", field 0 is the id and everything from field 1 on is the
        // body.
        clientIds[text.section(QLatin1Char(' '), 1)].insert(text.section(QLatin1Char(' '), 0, 0));
    }
    for (auto it = clientIds.begin(); it != clientIds.end(); ++it)
        if (it.value().size() != 1)
            co_return QString::fromUtf8("%1 reached the server under %2 client ids").arg(it.key()).arg(it.value().size());

    int tasks = 0;
    for (const QByteArray &line : linesOf(folder + QStringLiteral("/reported"))) {
        const QStringList parts = QString::fromUtf8(line).split(QLatin1Char(' '));
        if (parts.first() == QLatin1String("refused"))
            continue;
        ++tasks;
        const QString id = parts.value(0), body = parts.value(1), chat = parts.value(2);
        if (chat == kDoomed)
            continue; // erased by the server: it may be gone from the outbox, sent or not
        if (!byBody.contains(body))
            co_return QString::fromUtf8("%1 was queued and is lost").arg(body);
        if (byBody.value(body).id() != id)
            co_return QString::fromUtf8("%1 is queued under another id than the one reported").arg(body);
        // A body the server never saw gives an empty set and fails here as well.
        if (clientIds.value(body) != QSet<QString>{id})
            co_return QString::fromUtf8("%1 did not reach the server under its task id").arg(body);
    }
    // Each reported moment was sent under its own id with all of its photos.
    QHash<QString, QSet<int>> momentPhotoCounts;
    for (const QByteArray &line : linesOf(folder + QStringLiteral("/moments.log"))) {
        const QString text = QString::fromUtf8(line);
        // Repeated sends with the full count leave one entry; a send with fewer photos adds a
        // second and fails the comparison below.
        momentPhotoCounts[text.section(QLatin1Char(' '), 0, 0)].insert(text.section(QLatin1Char(' '), 1).toInt());
    }
    int moments = 0;
    for (const QByteArray &line : linesOf(folder + QStringLiteral("/reported-moments"))) {
        ++moments;
        const QString id = QString::fromUtf8(line);
        if (!momentTasks.contains(id))
            co_return QString::fromUtf8("the moment %1 was queued and is lost").arg(id);
        if (momentPhotoCounts.value(id) != QSet<int>{kMomentPhotos})
            co_return QString::fromUtf8("the moment %1 did not reach the server with its %2 photos").arg(id).arg(kMomentPhotos);
    }
    // The messages figure counts log lines, so resends make it larger than the number of distinct
    // messages.
    if (summary)
        *summary = QStringLiteral("messages=%1 tasks=%2 moments=%3").arg(received.size()).arg(tasks).arg(moments);
    co_return QString();
}

} // namespace nestova::test
