/*
 * Passes a shell's start and stop requests on to the live connection and the outbox service,
 * neither of which it keeps alive. Calls check first that their target still exists: looking up
 * the user and opening the outbox throw a StateException when it is gone, while the sync trigger,
 * the handlers, the socket start and the stops quietly do nothing. stopAll() ends the socket
 * before the sync and runs both through stopBounded(), so a slow or failing stop ends in a log
 * line.
 */
#include "app/screens/shell/shell_live_services.h"

#include "app/services/business/accommodation_api.h"
#include "app/services/communication/social_live.h"
#include "app/services/data/background_task_service.h"
#include "app/services/data/unified_sync_service.h"
#include "app/utils/app_instances.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "engine/async/wait_for.h"
#include "engine/log_categories.h"

namespace nestova {

namespace {

// Turns a timeout or an exception into a warning, so that the caller goes on to its next step
// either way. With a bound of 5 seconds, two stuck stops hold stopAll() up for about 10.
QCoro::Task<> stopBounded(QCoro::Task<> stop, const char *what)
{
    try {
        if (co_await waitFor(std::move(stop), ShellLiveServices::kStopBound) == WaitResult::TimedOut)
            qCWarning(lcLive).noquote() << "stopping the" << what << "took too long; going on without it";
    } catch (...) {
        qCWarning(lcLive).noquote() << "stopping the" << what
                                    << "failed; going on without it:" << chatFailureDetails(std::current_exception());
    }
}

} // namespace

ShellLiveServices::ShellLiveServices() : m_live(&SocialLive::shared()), m_background(BackgroundTaskService::shared()) {}

ShellLiveServices::~ShellLiveServices() = default;

std::shared_ptr<ShellLiveServices> ShellLiveServices::shared()
{
    return AppInstances::current().shared<ShellLiveServices>();
}

void ShellLiveServices::setForTesting(std::shared_ptr<ShellLiveServices> services)
{
    AppInstances::current().set<ShellLiveServices>(std::move(services));
}

QCoro::Task<QString> ShellLiveServices::lookUpUserId()
{
    if (!m_live)
        throw StateException(QStringLiteral("The live connection is gone"));
    auto api = m_live->api();
    const QJsonObject user = co_await api->currentUser();
    const QJsonValue id = user.value(QStringLiteral("id"));
    // A missing, non-string or empty id is an error, so the caller gets either a usable id or an
    // exception.
    if (!id.isString() || id.toString().isEmpty())
        throw FormatException(QStringLiteral("The signed-in user has no id."));
    co_return id.toString();
}

QCoro::Task<> ShellLiveServices::initializeOutbox(QString userId)
{
    auto background = m_background.lock();
    if (!background)
        throw StateException(QStringLiteral("The outbox service is gone"));
    co_await background->initialize(userId);
}

void ShellLiveServices::triggerSync()
{
    if (auto background = m_background.lock())
        background->sync()->triggerSyncAfterQueue();
}

void ShellLiveServices::installHandlers(std::function<void(const QJsonObject &)> openActivity,
                                        std::function<void(const QString &)> notice)
{
    if (!m_live)
        return;
    m_live->onOpenActivity = std::move(openActivity);
    m_live->onNotice = std::move(notice);
}

void ShellLiveServices::startSocket()
{
    if (m_live)
        m_live->start();
}

QCoro::Task<> ShellLiveServices::stopSocket()
{
    // Gone with the app's instances: its destructor closed the line.
    if (!m_live)
        co_return;
    auto stop = m_live->stop();
    co_await std::move(stop);
}

QCoro::Task<> ShellLiveServices::stopSync()
{
    auto background = m_background.lock();
    if (!background)
        co_return;
    auto sync = background->sync();
    background.reset(); // the stop keeps the sync alive while it runs, not the whole service
    co_await sync->stopSync();
}

QCoro::Task<> ShellLiveServices::stopAll()
{
    // Keeps this object until both stops are done: the second reads m_background after the first
    // may have suspended, when the shell can already have dropped its pointer. The object must
    // therefore be owned by a shared_ptr.
    auto self = shared_from_this();
    auto socket = stopBounded(self->stopSocket(), "live socket");
    co_await std::move(socket);
    auto sync = stopBounded(self->stopSync(), "sync");
    co_await std::move(sync);
}

} // namespace nestova
