#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace nestova::test {

// Mouse input as the window system delivers it to a window: each press goes to the widget under
// the point at that moment (and on up to its parents while they ignore it), its release to the
// widget that took the press, and a second press soon after the first at the same place comes
// with a double-click event. Every event carries an event time; the time moves on only as the
// test says (`wait`), never with the wall clock.
class WindowMouse {
public:
    explicit WindowMouse(QWidget *window);

    // `at` is in the coordinates of `widget`; the point in the window is taken at once.
    void press(QWidget *widget, QPoint at) { pressAt(widget->mapTo(m_window, at)); }
    void pressAt(QPoint windowPoint);
    void release();
    void click(QWidget *widget, QPoint at);
    // Two clicks 120 ms of event time apart (inside the double-click interval) at one place;
    // `between` runs after the first click (to let what it started get on), before the second.
    void doubleClick(QWidget *widget, QPoint at, const std::function<void()> &between = {});
    // Lets `ms` of event time pass before the next event.
    void wait(int ms) { m_time += quint64(ms); }

private:
    void send(QWidget *target, QEvent::Type type, QPoint windowPoint);

    QWidget *m_window;
    QPointer<QWidget> m_grabber; // took the last press
    QPoint m_at;                 // in window coordinates
    quint64 m_time;
    quint64 m_lastPressTime = 0;
    QPoint m_lastPressAt;
};

} // namespace nestova::test
