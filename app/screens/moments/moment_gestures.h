#pragma once

#include <QObject>
#include <QPointF>
#include <QList>
#include <memory>

namespace nestova {

class ClockTimer;

// The moments viewer's gestures from pointer positions and times: a tap (which side of the
// window), a long press (its start and end) and the end of a horizontal drag with its velocity.
// Fed by the screen's mouse events, or by tests with exact positions and times.
class MomentGestureRecognizer : public QObject {
    Q_OBJECT
public:
    // Taps left of this fraction of the width go back.
    static constexpr double kPreviousZone = 0.32;
    // Logical pixels per second a drag must pass to change the poster.
    static constexpr double kSwipeVelocity = 250;
    static constexpr qint64 kLongPressMs = 500;
    // How far a press may move and still be a tap or a long press.
    static constexpr double kSlop = 18;
    // The stretch of a drag its end velocity is measured over.
    static constexpr qint64 kVelocityWindowMs = 100;

    enum class Zone { Previous, Next };
    enum class Swipe { None, NextPoster, PreviousPoster };

    explicit MomentGestureRecognizer(QObject *parent = nullptr);
    ~MomentGestureRecognizer() override;

    static Zone tapZone(double x, double width);
    // A swipe to the left (below −250 px/s) shows the next poster, one to the right the previous.
    static Swipe swipeFor(double velocityX);

    void press(QPointF position, qint64 timeMs);
    void move(QPointF position, qint64 timeMs);
    void release(QPointF position, qint64 timeMs, double width);
    // The pointer went away (grab lost): an ongoing long press ends, nothing else happens.
    void cancel();

    bool pressed() const { return m_pressed; }
    bool longPressing() const { return m_longPress; }

Q_SIGNALS:
    void tapped(nestova::MomentGestureRecognizer::Zone zone);
    void longPressStarted();
    void longPressEnded();
    // The end of a horizontal drag, with its velocity in logical pixels per second.
    void dragEnded(double velocityX);

private:
    struct Sample {
        QPointF position;
        qint64 timeMs;
    };
    double velocityX() const;

    std::unique_ptr<ClockTimer> m_longPressTimer;
    QList<Sample> m_samples;
    QPointF m_origin;
    bool m_pressed = false;
    bool m_dragging = false;
    bool m_moved = false; // beyond the slop in any direction
    bool m_longPress = false;
};

} // namespace nestova
