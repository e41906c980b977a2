#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <memory>

#include "engine/async/serial_chain.h"

namespace nestova {

// What the shell starts when it comes up and stops when it goes: the outbox with its sync and
// the live socket, the app's shared ones unless a test puts others in place.
//
// Starts and stops of all shells run one after another through `order`, and `owner` names the
// shell whose services run, so that a shell taken down late (after the next one came up) cannot
// stop the next shell's services, and a new shell stops whatever an old one left running before
// it starts its own.
class ShellLiveServices : public std::enable_shared_from_this<ShellLiveServices> {
public:
    // How long a stop may take before the shell goes on without it.
    static constexpr std::chrono::seconds kStopBound{5};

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
    virtual QCoro::Task<> stopSocket();
    virtual QCoro::Task<> stopSync();

    // Stops the socket, then the sync, each at most `kStopBound`; failures are logged, never
    // passed on.
    QCoro::Task<> stopAll();

    SerialChain order;
    quint64 owner = 0; // the serial of the shell whose services run; 0 for none
    quint64 nextSerial = 0;
};

} // namespace nestova
