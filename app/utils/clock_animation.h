#pragma once

#include <QEasingCurve>
#include <QObject>
#include <chrono>
#include <memory>

namespace nestova {

class ClockTimer;

// A 0-to-1 animation driven by frame ticks of the app's Clock (about 60 a second), so that
// tests step it with the fake clock. The last tick lands exactly on the duration.
class ClockAnimation : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kFrameMs = 16;

    explicit ClockAnimation(QObject *parent = nullptr);
    ~ClockAnimation() override;

    void setEasingCurve(const QEasingCurve &curve) { m_curve = curve; }
    // Starts from the beginning; a running run is stopped first (its `stopped` is emitted).
    void start(std::chrono::milliseconds duration);
    // Runs on from the present progress for the rest of `duration` (a run stopped at 0.4 of
    // 15 s finishes 9 s later); nothing when it runs already or has reached its end.
    void resume(std::chrono::milliseconds duration);
    // Stops a running run without finishing it, its progress where it stands; emits `stopped`.
    void stop();
    // Stops (as `stop`) and puts the progress back to 0.
    void reset();
    bool isRunning() const;
    // Linear progress of the current or last run, 0 to 1.
    double progress() const { return m_progress; }
    // The eased value at the current progress.
    double value() const { return m_curve.valueForProgress(m_progress); }

Q_SIGNALS:
    // A new frame: `eased` is the eased value of the progress.
    void ticked(double eased);
    // The run reached its end (after the last `ticked`).
    void finished();
    // The run was stopped before its end (replaced or interrupted).
    void stopped();

private:
    void scheduleNext();
    void onTick();

    QEasingCurve m_curve{QEasingCurve::Linear};
    std::unique_ptr<ClockTimer> m_timer;
    qint64 m_startMs = 0;
    qint64 m_durationMs = 0;
    double m_progress = 0;
    bool m_running = false;
};

// The cubic Bézier easing through (0, 0), (x1, y1), (x2, y2), (1, 1), as CSS defines it.
QEasingCurve cubicBezierCurve(double x1, double y1, double x2, double y2);

} // namespace nestova
