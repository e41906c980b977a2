#pragma once

#include <QCoroTask>
#include <functional>
#include <memory>

#include "engine/app_lifecycle.h"
#include "engine/async/debouncer.h"
#include "engine/async/generation.h"
#include "engine/clock.h"
#include "engine/value_notifier.h"

namespace nestova {

// The number of stay applications waiting for the signed-in provider's decision, kept fresh
// while someone is attached: fetched at the first attach, every 30 s while the app is in front,
// 250 ms after the last of a burst of live events, and when the app returns to the front. One
// fetch at a time; requests meanwhile fold into one more. Never negative.
class PendingApplications : public IntValueNotifier {
    Q_OBJECT
public:
    using Fetch = std::function<QCoro::Task<qint64>()>;

    // Without a fetch, GET /accommodation/applications/pending-count through a SocialApi of its own.
    explicit PendingApplications(Fetch fetch = {}, QObject *parent = nullptr);
    ~PendingApplications() override;

    static PendingApplications &shared();
    static void resetSharedForTesting();

    void attach();
    // A detach without an attach does nothing; the last one idles the counter and shows 0.
    void detach();
    // Fetches once; a call during a fetch only asks for one more and returns at once.
    QCoro::Task<> refresh();
    void didChangeAppLifecycleState(AppLifecycle::State state);

    int attachCount() const { return m_attachCount; }
    bool isResumed() const { return m_resumed; }
    bool isPolling() const { return m_pollTimer->isActive(); }

private:
    void onTick();
    void onDebounced();

    Fetch m_fetch;
    int m_attachCount = 0;
    Generation m_generation;
    bool m_inFlight = false;
    bool m_again = false;
    bool m_resumed = true;
    std::unique_ptr<ClockTimer> m_pollTimer;
    Debouncer m_debounce;
    QMetaObject::Connection m_lifecycleListener;
    QMetaObject::Connection m_liveListener;
};

} // namespace nestova
