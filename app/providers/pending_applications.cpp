#include "app/providers/pending_applications.h"

#include <QPointer>

#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "app/utils/failure_details.h"
#include "app/utils/app_instances.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"

namespace nestova {

namespace {

using namespace std::chrono_literals;

constexpr auto kApplicationsPollInterval = 30s;
constexpr auto kApplicationsDebounceDelay = 250ms;

PendingApplications::Fetch pendingCountFetch()
{
    auto social = std::make_shared<SocialApi>();
    return [social]() { return social->pendingApplicationsCount(); };
}

} // namespace

PendingApplications::PendingApplications(Fetch fetch, QObject *parent)
    : IntValueNotifier(0, parent),
      m_fetch(fetch ? std::move(fetch) : pendingCountFetch()),
      m_pollTimer(Clock::current().createTimer()),
      m_debounce(kApplicationsDebounceDelay, [this] { onDebounced(); })
{
    connect(m_pollTimer.get(), &ClockTimer::timeout, this, &PendingApplications::onTick);
}

PendingApplications::~PendingApplications() = default;

PendingApplications &PendingApplications::shared()
{
    // It listens to the live connection: made after it, so that it is destroyed before it.
    return *AppInstances::current().shared<PendingApplications>([] {
        SocialLive::shared();
        return std::make_shared<PendingApplications>();
    });
}

void PendingApplications::resetSharedForTesting()
{
    if (AppInstances::exists())
        AppInstances::current().reset<PendingApplications>();
}

void PendingApplications::attach()
{
    if (m_attachCount++ > 0)
        return;
    m_generation.next();
    m_resumed = true;
    m_lifecycleListener = connect(&AppLifecycle::shared(), &AppLifecycle::stateChanged, this,
                                  &PendingApplications::didChangeAppLifecycleState);
    m_liveListener = connect(&SocialLive::shared(), &SocialLive::changed, &m_debounce, &Debouncer::trigger);
    m_pollTimer->start(kApplicationsPollInterval);
    startDetached(refresh());
}

void PendingApplications::detach()
{
    if (m_attachCount == 0)
        return;
    if (--m_attachCount > 0)
        return;
    m_generation.next();
    m_pollTimer->stop();
    m_debounce.cancel();
    disconnect(m_liveListener);
    disconnect(m_lifecycleListener);
    setValue(0);
}

void PendingApplications::onTick()
{
    if (m_resumed)
        startDetached(refresh());
}

void PendingApplications::onDebounced()
{
    if (m_resumed)
        startDetached(refresh());
}

void PendingApplications::didChangeAppLifecycleState(AppLifecycle::State state)
{
    m_resumed = state == AppLifecycle::State::Resumed;
    if (m_resumed)
        startDetached(refresh());
}

QCoro::Task<> PendingApplications::refresh()
{
    if (m_attachCount == 0)
        co_return;
    if (m_inFlight) {
        m_again = true;
        co_return;
    }
    QPointer<PendingApplications> self(this);
    m_inFlight = true;
    const quint64 generation = m_generation.current();
    std::optional<qint64> count;
    try {
        auto fetch = m_fetch;
        count = co_await fetch();
    } catch (...) {
        // The count stays; the next poll, event or resume tries again.
        qCInfo(lcNetwork).noquote() << "fetching the pending applications count failed:"
                                    << chatFailureDetails(std::current_exception());
    }
    if (!self)
        co_return;
    if (count && m_attachCount > 0 && m_generation.isCurrent(generation))
        setValue(std::max<qint64>(*count, 0));
    m_inFlight = false;
    if (m_again) {
        m_again = false;
        startDetached(refresh());
    }
}

} // namespace nestova
