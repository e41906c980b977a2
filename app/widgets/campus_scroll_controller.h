#pragma once

#include <QAbstractScrollArea>
#include <QObject>
#include <QPointer>
#include <optional>

class QScrollBar;

namespace nestova {

class ClockAnimation;

// Smooth mouse-wheel scrolling for a scroll area: each wheel step glides to its target in
// 180 ms (ease-out cubic) on the app's Clock, and quick steps in the same direction add up to
// one longer glide. Touchpad pixel deltas, dragging, keys and the scroll bar move the list at
// once as before; any of them interrupts a glide. With reduced motion every step jumps.
//
// One controller serves one scroll area in one direction; it belongs to the area once attached.
class CampusScrollController : public QObject {
    Q_OBJECT
public:
    enum class Direction { Idle, Forward, Reverse };
    static constexpr int kStepDurationMs = 180;
    // One wheel notch (120 units of angle delta) moves this many logical pixels.
    static constexpr double kPixelsPerNotch = 100;
    static constexpr int kAngleUnitsPerNotch = 120;

    explicit CampusScrollController(QObject *parent = nullptr);
    ~CampusScrollController() override;

    // Takes over the wheel of `area` in `orientation`; the area becomes the controller's parent.
    void attach(QAbstractScrollArea *area, Qt::Orientation orientation = Qt::Vertical);
    QAbstractScrollArea *area() const { return m_area; }
    QScrollBar *scrollBar() const;

    double offset() const;
    double minExtent() const;
    double maxExtent() const;
    // Moves at once (clamped), ending any glide.
    void jumpTo(double offset);

    // One wheel step of `delta` logical pixels, positive towards the end of the list.
    void pointerScroll(double delta);

    // Wheel state, for the curious (and tests).
    std::optional<double> pendingTarget() const { return m_pendingTarget; }
    bool isStepAnimating() const;
    quint64 stepNumber() const { return m_stepNumber; }
    double lastDelta() const { return m_lastDelta; }
    Direction userScrollDirection() const { return m_direction; }

Q_SIGNALS:
    void offsetChanged(double offset);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool extentsKnown() const;
    void setValue(double value);
    void onAnimationEnded();
    void onValueChanged(int value);

    QPointer<QAbstractScrollArea> m_area;
    Qt::Orientation m_orientation = Qt::Vertical;
    ClockAnimation *m_animation;
    std::optional<double> m_pendingTarget;
    bool m_stepActivity = false;
    quint64 m_stepNumber = 0;
    quint64 m_animatedStep = 0;
    double m_lastDelta = 0;
    double m_from = 0;
    double m_to = 0;
    bool m_settingValue = false;
    Direction m_direction = Direction::Idle;
};

} // namespace nestova
