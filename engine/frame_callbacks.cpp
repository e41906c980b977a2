/*
 * Defers work to a later event-loop turn with a zero timer and delivers posted layout requests
 * before that work runs.
 */
#include "engine/frame_callbacks.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include "engine/async/latch.h"

namespace nestova {

namespace {
void flushLayouts() { QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); }
} // namespace

void afterNextFrame(QObject *context, std::function<void()> callback)
{
    QTimer::singleShot(0, context, [callback = std::move(callback)] {
        flushLayouts();
        callback();
    });
}

QCoro::Task<> nextFrame()
{
    auto latch = std::make_shared<Latch>();
    // The latch is also the timer's context, so the callback cannot run on a destroyed latch.
    QTimer::singleShot(0, latch.get(), [l = latch.get()] {
        flushLayouts();
        l->set();
    });
    co_await waitFor(*latch);
}

} // namespace nestova
