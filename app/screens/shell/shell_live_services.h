#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QJsonObject>
#include <chrono>
#include <functional>
#include <memory>

#include "engine/async/serial_chain.h"

namespace nestova {

class BackgroundTaskService;
class SocialLive;

// What the shell starts when it comes up and stops when it goes: the outbox with its sync and
// the live socket, the app's shared ones unless a test puts others in place.
//
// Starts and stops of all shells run one after another through `order`, and `owner` names the
// shell whose services run, so that a shell taken down late (after the next one came up) cannot
// stop the next shell's services, and a new shell stops whatever an old one left running before
// it starts its own.
//
// It takes the live connection and the outbox service when it is made (so they are made before
// it, and end after it) and never looks them up again: a stop that a shell starts as it goes
// may run on while the app's instances end, and then finds them gone and has nothing to stop.
class ShellLiveServices : public std::enable_shared_from_this<ShellLiveServices> {
public:
    // How long a stop may take before the shell goes on without it.
    static constexpr std::chrono::seconds kStopBound{5};

    // The app's shared live connection and outbox service.
    ShellLiveServices();
    virtual ~ShellLiveServices();

    static std::shared_ptr<ShellLiveServices> shared();
    static void setForTesting(std::shared_ptr<ShellLiveServices> services);

    // The signed-in user's id from GET /auth/me, through the live connection's client.
    virtual QCoro::Task<QString> lookUpUserId();
    // Opens the user's outbox and starts its sync.
    virtual QCoro::Task<> initializeOutbox(QString userId);
    // Asks for a sync pass without waiting for it.
    virtual void triggerSync();
    virtual void startSocket();
    // Installs what the live connection hands over: opening a notification's screen and showing
    // a short notice.
    virtual void installHandlers(std::function<void(const QJsonObject &)> openActivity,
                                 std::function<void(const QString &)> notice);
    virtual QCoro::Task<> stopSocket();
    virtual QCoro::Task<> stopSync();

    // Stops the socket, then the sync, each at most `kStopBound`; failures are logged, never
    // passed on.
    QCoro::Task<> stopAll();

    SerialChain order;
    quint64 owner = 0; // the serial of the shell whose services run; 0 for none
    quint64 nextSerial = 0;

private:
    // Neither is kept alive from here: the root that made them ends them.
    QPointer<SocialLive> m_live;
    std::weak_ptr<BackgroundTaskService> m_background;
};

} // namespace nestova
