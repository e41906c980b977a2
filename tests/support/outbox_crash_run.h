#pragma once

#include <QCoroTask>
#include <QString>

namespace nestova::test {

// One life of the outbox in a process that may be killed (SIGKILL) at any point: it queues
// numbered text messages (every fourth into a chat that the server's deletion feed erases once
// it has received six messages) and replays them against an in-process server, round after
// round, and one moment with photos a round. Everything that outlives the process is in <folder>: the account's store (data/), the
// secure store (secure/, written atomically), the server's record of received messages
// (server.log, one "clientId body" line each, written before the server answers) and the lines
// of the tasks whose enqueue returned (reported, "id body chat" or "refused body"; moments in
// reported-moments by id, and the server's record of them in moments.log, "clientId photos").
//
// The caller has registered a FileSecureStorage of <folder>/secure and the storage folder
// <folder>/data.
class OutboxCrashRun {
public:
    // Where this life is killed: right after its n-th secure-store change (a vault commit), right
    // after its n-th enqueue returned (before the caller noted it), right after its server
    // logged its n-th message (before answering), or right after the outbox dropped the erased
    // chat's tasks (before the cache erases the chat).
    struct KillPoint {
        enum class At { Never, Change, Enqueued, Receive, OutboxPurge };
        At at = At::Never;
        int n = 0;
    };

    static constexpr int kRounds = 6;
    static constexpr int kPerRound = 3;
    // Each round also queues one moment with this many photos.
    static constexpr int kMomentPhotos = 3;
    static constexpr const char *kAccount = "6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b";

    // Runs kRounds rounds unless killed first.
    static QCoro::Task<> live(QString folder, KillPoint kill);
    // Replays whatever is left, then checks that no reported task was lost and no message was
    // received under two client ids or under another id than its task's. Empty when all holds;
    // else what is wrong. Also "messages=<n> tasks=<n>" in `summary` when given.
    static QCoro::Task<QString> check(QString folder, QString *summary = nullptr);
};

} // namespace nestova::test
