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

// An unread count from the server, kept fresh while at least one view shows it: loaded when
// the first view attaches, every 30 s while the app is in front, 200 ms after the last of a
// burst of live events, and when the app returns to the front. At most one fetch runs at a
// time; requests meanwhile collapse into one more. The value stays within 0 to 1,000,000.
class ConnectUnread : public IntValueNotifier {
    Q_OBJECT
public:
    // Answers the current count.
    using Fetch = std::function<QCoro::Task<qint64>()>;

    static constexpr qint64 kMaxValue = 1'000'000;

    // Without a fetch, the "connect" scope of the social API's unread count.
    explicit ConnectUnread(Fetch fetch = {}, QObject *parent = nullptr);
    ~ConnectUnread() override;

    // The chats counter (the Connect tab).
    static ConnectUnread &shared();
    static void resetSharedForTesting();

    void attach();
    // A detach without an attach does nothing; the last one idles the counter and shows 0.
    void detach();
    // Loads the count now (when a view is attached).
    QCoro::Task<> refresh();
    void didChangeAppLifecycleState(AppLifecycle::State state);

    int attachments() const { return m_attachments; }
    bool isInFront() const { return m_inFront; }

private:
    void onTick();

    Fetch m_fetch;
    int m_attachments = 0;
    Generation m_generation;
    bool m_fetching = false;
    bool m_fetchAgain = false;
    bool m_inFront = true;
    std::unique_ptr<ClockTimer> m_pollTimer;
    Debouncer m_debounce;
    QMetaObject::Connection m_lifecycleListener;
    QMetaObject::Connection m_liveListener;
};

} // namespace nestova
