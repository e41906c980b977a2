#include "app/providers/connect_unread.h"

#include <QPointer>
#include <algorithm>

#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "app/utils/failure_details.h"
#include "app/utils/app_instances.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"

namespace nestova {

namespace {

using namespace std::chrono_literals;

constexpr auto kUnreadPollInterval = 30s;
constexpr auto kUnreadDebounceDelay = 200ms;

ConnectUnread::Fetch connectScopeFetch()
{
    auto social = std::make_shared<SocialApi>();
    return [social]() { return social->connectUnreadCount(); };
}

} // namespace

ConnectUnread::ConnectUnread(Fetch fetch, QObject *parent)
    : IntValueNotifier(0, parent),
      m_fetch(fetch ? std::move(fetch) : connectScopeFetch()),
      m_pollTimer(Clock::current().createTimer()),
      m_debounce(kUnreadDebounceDelay, [this] { startDetached(refresh()); })
{
    connect(m_pollTimer.get(), &ClockTimer::timeout, this, &ConnectUnread::onTick);
}

ConnectUnread::~ConnectUnread() = default;

ConnectUnread &ConnectUnread::shared()
{
    // It follows the live connection: made after it, so that it is destroyed before it.
    return *AppInstances::current().shared<ConnectUnread>([] {
        SocialLive::shared();
        return std::make_shared<ConnectUnread>();
    });
}

void ConnectUnread::resetSharedForTesting()
{
    if (AppInstances::exists())
        AppInstances::current().reset<ConnectUnread>();
}

void ConnectUnread::attach()
{
    if (m_attachments++ > 0)
        return;
    m_generation.next();
    // The actual state rather than "in front": a view may attach while the window is hidden.
    m_inFront = AppLifecycle::shared().isResumed();
    m_lifecycleListener = connect(&AppLifecycle::shared(), &AppLifecycle::stateChanged, this,
                                  &ConnectUnread::didChangeAppLifecycleState);
    m_liveListener = connect(&SocialLive::shared(), &SocialLive::changed, &m_debounce, &Debouncer::trigger);
    m_pollTimer->start(kUnreadPollInterval);
    startDetached(refresh());
}

void ConnectUnread::detach()
{
    if (m_attachments == 0)
        return;
    if (--m_attachments > 0)
        return;
    m_generation.next();
    m_pollTimer->stop();
    m_debounce.cancel();
    disconnect(m_lifecycleListener);
    disconnect(m_liveListener);
    setValue(0);
}

void ConnectUnread::onTick()
{
    if (m_inFront)
        startDetached(refresh());
}

void ConnectUnread::didChangeAppLifecycleState(AppLifecycle::State state)
{
    m_inFront = state == AppLifecycle::State::Resumed;
    if (m_inFront)
        startDetached(refresh());
}

QCoro::Task<> ConnectUnread::refresh()
{
    if (m_attachments == 0)
        co_return;
    if (m_fetching) {
        m_fetchAgain = true;
        co_return;
    }
    QPointer<ConnectUnread> self(this);
    m_fetching = true;
    const quint64 generation = m_generation.current();
    std::optional<qint64> answer;
    QString failure;
    try {
        auto fetch = m_fetch;
        answer = co_await fetch();
    } catch (...) {
        failure = chatFailureDetails(std::current_exception());
    }
    // The counter may have gone while the fetch ran: nothing of it is touched before this check.
    if (!self)
        co_return;
    if (!answer) // the count stays as it was; the next tick or event tries again
        qCInfo(lcNetwork).noquote() << "fetching the unread count failed, kept" << value() << "until the next try:"
                                    << failure;
    if (answer && m_attachments > 0 && m_generation.isCurrent(generation))
        setValue(std::clamp<qint64>(*answer, 0, kMaxValue));
    m_fetching = false;
    if (m_fetchAgain) {
        m_fetchAgain = false;
        co_await refresh();
    }
}

} // namespace nestova
