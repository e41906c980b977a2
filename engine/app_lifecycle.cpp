/*
 * Turns the show, hide and window-state events of one watched window into a resumed or paused
 * state. The event filter and watch() both go through update(), which reads the window afresh, and
 * setState() signals only real changes.
 */
#include "engine/app_lifecycle.h"

#include <QEvent>

#include "engine/app_instances.h"

namespace nestova {

AppLifecycle &AppLifecycle::shared()
{
    return *AppInstances::current().shared<AppLifecycle>([] { return std::shared_ptr<AppLifecycle>(new AppLifecycle); });
}

void AppLifecycle::watch(QWidget *window)
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window) {
        window->installEventFilter(this);
        // The window may already be hidden or minimised, with no event still to come.
        update();
    }
}

void AppLifecycle::setState(State state)
{
    if (state == m_state)
        return;
    // Stored before the signals, so that a slot reading state() sees the new value.
    m_state = state;
    Q_EMIT stateChanged(state);
    if (state == State::Resumed)
        Q_EMIT resumed();
    else
        Q_EMIT paused();
}

bool AppLifecycle::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            update();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void AppLifecycle::update()
{
    if (!m_window)
        return;
    const bool shown = m_window->isVisible() && !(m_window->windowState() & Qt::WindowMinimized);
    setState(shown ? State::Resumed : State::Paused);
}

} // namespace nestova
