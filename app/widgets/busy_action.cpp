#include "app/widgets/busy_action.h"

#include <QLoggingCategory>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QSet>

#include "app/utils/failure_details.h"
#include "app/widgets/show_app_error.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"

namespace nestova {

namespace {

QCoro::Task<> runDetached(QPointer<BusyAction> runner, BusyAction::Action action)
{
    if (!runner)
        co_return;
    auto pending = runner->run(std::move(action));
    co_await std::move(pending);
}

} // namespace

BusyAction::BusyAction(QObject *parent) : QObject(parent) {}

BusyAction::~BusyAction()
{
    // A control among the runner's owners is being destroyed with it: left alone.
    QSet<const QObject *> owners;
    for (const QObject *owner = parent(); owner; owner = owner->parent())
        owners.insert(owner);
    for (const QPointer<QWidget> &control : std::as_const(m_controls))
        if (control && !owners.contains(control.data()))
            control->setEnabled(true);
}

void BusyAction::addControl(QWidget *control)
{
    m_controls.removeAll(nullptr);
    if (!m_controls.contains(control))
        m_controls.append(control);
    control->installEventFilter(this);
    control->setEnabled(!m_running);
}

bool BusyAction::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *press = static_cast<QMouseEvent *>(event);
        // A disabled control passes a press on to what lies under it; while the action runs the
        // press is nobody's. After it, a quick action must not run again on a double-click.
        if (m_running || m_startClick.beginsDoubleClickWith(press)) {
            m_swallowing = true;
            event->accept();
            return true;
        }
        m_swallowing = false;
        m_lastPress = ClickMark::of(press);
        break;
    }
    case QEvent::MouseButtonDblClick:
        if (m_swallowing || m_running) {
            event->accept();
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (m_swallowing) {
            m_swallowing = false;
            event->accept();
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

QCoro::Task<bool> BusyAction::run(Action action)
{
    if (m_running || !action)
        co_return false;
    QPointer<BusyAction> self(this);
    m_startClick = m_lastPress;
    setRunning(true);
    // Cleared on every way out, the thrown one included; not when the runner itself is gone.
    const auto clear = qScopeGuard([self] {
        if (self)
            self->setRunning(false);
    });
    const bool reports = bool(m_reportText);
    std::exception_ptr failure;
    try {
        auto pending = action();
        co_await std::move(pending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return true;
    rethrowIfCancelled(failure);
    if (!reports)
        std::rethrow_exception(failure);
    if (!self)
        co_return true; // the screen went while the action waited: nobody to tell
    // Clear first: the screen is usable again while the dialog shows.
    setRunning(false);
    const QPointer<QWidget> view = m_reportView;
    const QString text = m_reportText(failure);
    if (view)
        startDetached(showAppError(view, text));
    co_return true;
}

void BusyAction::reportFailures(QWidget *view, std::function<QString(std::exception_ptr)> text)
{
    m_reportView = view;
    m_reportText = std::move(text);
}

void BusyAction::start(Action action)
{
    startDetached(runDetached(this, std::move(action)), [](std::exception_ptr failure) {
        qCWarning(lcUi).noquote() << "an action failed:" << chatFailureDetails(failure);
    });
}

void BusyAction::setRunning(bool running)
{
    if (m_running == running)
        return;
    m_running = running;
    m_controls.removeAll(nullptr);
    for (const QPointer<QWidget> &control : std::as_const(m_controls))
        control->setEnabled(!running);
    Q_EMIT runningChanged(running);
}

} // namespace nestova
