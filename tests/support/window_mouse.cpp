/*
 * Builds left-button mouse events stamped with a simulated time and hands them straight to the
 * application. A press finds its target and remembers it with the point, and the release that
 * follows uses both; the time and place of the last press decide whether the next one is a double
 * click.
 */
#include "tests/support/window_mouse.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QtTest/qtestspontaneevent.h>

namespace nestova::test {

namespace {
// Event times far above those QTest hands out, and apart from one window to the next.
quint64 nextBase()
{
    // Windows start 1,000,000 ms apart, so a press in one isn't taken for the second click of
    // another.
    static quint64 base = 1'000'000'000'000ULL;
    base += 1'000'000;
    return base;
}
} // namespace

WindowMouse::WindowMouse(QWidget *window) : m_window(window), m_time(nextBase()) {}

void WindowMouse::send(QWidget *target, QEvent::Type type, QPoint windowPoint)
{
    // An event reports the buttons held after it: none once the left one is released.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(target->mapFrom(m_window, windowPoint)), QPointF(m_window->mapToGlobal(windowPoint)),
                      Qt::LeftButton, held, Qt::NoModifier);
    event.setTimestamp(m_time);
    // Marks the event as coming from the window system rather than from the application.
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::instance()->notify(target, &event);
}

void WindowMouse::pressAt(QPoint windowPoint)
{
    m_time += 1;
    m_at = windowPoint;
    QWidget *target = m_window->childAt(m_at);
    if (!target)
        target = m_window;
    m_grabber = target;
    const QStyleHints *hints = QGuiApplication::styleHints();
    // A last press time of 0 means there is none to pair with. doubleClick() puts its presses 122
    // ms apart: 1 for the release, 120 of waiting and 1 for the second press.
    const bool second = m_lastPressTime != 0 && m_time - m_lastPressTime < quint64(hints->mouseDoubleClickInterval()) &&
                        (m_at - m_lastPressAt).manhattanLength() <= hints->mouseDoubleClickDistance();
    send(target, QEvent::MouseButtonPress, m_at);
    // The press may have deleted its widget, which clears the guarded pointer.
    if (second && m_grabber) {
        send(m_grabber, QEvent::MouseButtonDblClick, m_at);
        m_lastPressTime = 0; // a third press starts afresh
    } else {
        m_lastPressTime = m_time;
        m_lastPressAt = m_at;
    }
}

void WindowMouse::release()
{
    m_time += 1;
    if (m_grabber)
        send(m_grabber, QEvent::MouseButtonRelease, m_at);
    m_grabber = nullptr;
}

void WindowMouse::click(QWidget *widget, QPoint at)
{
    press(widget, at);
    release();
}

void WindowMouse::doubleClick(QWidget *widget, QPoint at, const std::function<void()> &between)
{
    const QPoint windowPoint = widget->mapTo(m_window, at); // the widget may be gone after the first click
    pressAt(windowPoint);
    release();
    QCoreApplication::processEvents();
    if (between)
        between();
    wait(120);
    // The target is looked up anew, so a widget that appeared after the first click can receive
    // the second.
    pressAt(windowPoint);
    release();
}

} // namespace nestova::test
