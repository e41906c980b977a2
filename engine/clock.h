#pragma once

#include <QCoroTask>
#include <QObject>
#include <chrono>
#include <memory>

#include "engine/engine_export.h"

namespace nestova {

// A timer driven by the app's Clock: a real QTimer in the app, the fake clock in tests.
class NESTOVA_ENGINE_EXPORT ClockTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ClockTimer() override = default;

    virtual void start(std::chrono::milliseconds interval) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual void setSingleShot(bool singleShot) = 0;
    virtual bool isSingleShot() const = 0;

Q_SIGNALS:
    void timeout();
};

// All time of the app goes through one Clock, so that tests can advance time instead of
// waiting for it.
class NESTOVA_ENGINE_EXPORT Clock {
public:
    static constexpr const char *kInterfaceName = "Clock";
    virtual ~Clock() = default;

    // The clock in force: the registered one, else the system clock.
    static Clock &current();

    // Wall time in milliseconds since the Unix epoch.
    virtual qint64 nowMs() const = 0;
    // Monotonic time in milliseconds from an arbitrary origin.
    virtual qint64 monotonicMs() const = 0;
    virtual QCoro::Task<> sleepFor(std::chrono::milliseconds duration) = 0;
    virtual std::unique_ptr<ClockTimer> createTimer() = 0;
};

// The real clock: system time and QTimer.
class NESTOVA_ENGINE_EXPORT SystemClock : public Clock {
public:
    qint64 nowMs() const override;
    qint64 monotonicMs() const override;
    QCoro::Task<> sleepFor(std::chrono::milliseconds duration) override;
    std::unique_ptr<ClockTimer> createTimer() override;
};

} // namespace nestova
