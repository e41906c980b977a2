#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>

namespace nestova::sample {

// One sign-in of the seeded data. Sample data, printed when the backend starts.
struct SampleAccount {
    QString kind; // "student", "landlord", "shop" or "service provider"
    QString username;
    QString email;
    QString password;
    QString displayName;
};

struct SampleBackendOptions {
    // How long an access token lasts.
    qint64 accessLifetimeSeconds = 15 * 60;
    // The build the update manifest offers: 0 offers the running build (58), so no update.
    qint64 offeredBuild = 0;
    bool forceUpdate = false;
    // Milliseconds since the epoch; the wall clock when empty (tests hand in their fake clock).
    std::function<qint64()> nowMs;
    // The ports of 127.0.0.1 to serve the API and the live socket on; 0 takes free ones.
    quint16 httpPort = 0;
    quint16 socketPort = 0;
    // Where the state is kept across restarts (SampleJournal); none keeps it in memory only.
    QString stateFile;
};

class SampleContext;

// A small stateful stand-in for the Nestova server, on 127.0.0.1: the REST API under /api/v1,
// the live socket, the update manifest, a map style and the photos of its sample data. Built
// from the fake backend's HTTP and socket servers; state lives in memory while it runs, and in
// the state file when one is given, so that a backend started again on it goes on from there.
//
// It checks bearer tokens like the real server: every route but sign-in, registration, the
// refresh, the manifest, the map and the photos needs a live access token, and an expired or
// unknown one is answered with 401. Requests that break a field rule get the real API's field
// errors (400 for malformed fields, 422 for fields that name something unknown, 409 for taken
// names).
class SampleBackend : public QObject {
    Q_OBJECT
public:
    explicit SampleBackend(SampleBackendOptions options = {}, QObject *parent = nullptr);
    ~SampleBackend() override;

    QString origin() const; // http://127.0.0.1:<port>
    QString apiRoot() const;
    QString socketUrl() const;
    QString updateManifestUrl() const;
    QString mapStyleUrl() const;

    // The deployment settings that point the client here, as environment variables.
    QList<QPair<QString, QString>> clientEnvironment() const;
    QList<SampleAccount> accounts() const;

    // Live socket connections that have authenticated (for tests and the start-up log).
    int liveSessions() const;

private:
    std::unique_ptr<SampleContext> m_context;
};

} // namespace nestova::sample
