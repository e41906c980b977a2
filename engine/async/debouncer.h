#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

#include "engine/clock.h"
#include "engine/engine_export.h"

namespace nestova {

// Calls `action` once `delay` has passed without another trigger. Runs on the app's Clock.
class NESTOVA_ENGINE_EXPORT Debouncer : public QObject {
    Q_OBJECT
public:
    Debouncer(std::chrono::milliseconds delay, std::function<void()> action, QObject *parent = nullptr);

    void trigger();
    void cancel();
    bool isPending() const;

private:
    std::chrono::milliseconds m_delay;
    std::function<void()> m_action;
    std::unique_ptr<ClockTimer> m_timer;
};

} // namespace nestova
