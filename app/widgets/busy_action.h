#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <functional>

#include "engine/click_mark.h"

namespace nestova {

// Runs one of a screen's actions (save, submit, upload) once at a time: a press while it runs
// does nothing, its controls are disabled meanwhile, and it is clear again on every way out (done,
// failed, thrown, or the screen gone while it waited). Its controls take no mouse press while it
// runs (not even as a click on what lies under them), nor the second click of a double-click
// whose first click started it, however quickly the action ended. Give it the screen as parent;
// a screen that rebuilds its views reads isRunning() when it builds them and rebuilds on
// runningChanged (and adds the rebuilt controls).
class BusyAction : public QObject {
    Q_OBJECT
public:
    using Action = std::function<QCoro::Task<>()>;

    explicit BusyAction(QObject *parent = nullptr);
    // Controls that outlive the runner are enabled again.
    ~BusyAction() override;

    bool isRunning() const { return m_running; }

    // Disabled while the action runs, and guarded against presses as above. Controls that go
    // away are simply forgotten.
    void addControl(QWidget *control);

    bool eventFilter(QObject *watched, QEvent *event) override;

    // States once how the screen reports a failed action: from then on a failure of an action is
    // not thrown on but shown in the app's error dialog over `view` (while it is shown), in the
    // words `text` gives it, after the runner has cleared. An action ended because a route it
    // awaited went away ends quietly.
    void reportFailures(QWidget *view, std::function<QString(std::exception_ptr)> text);

    // Runs `action` unless it is running already; true when it ran. A failure of the action is
    // thrown on to the caller, after the runner has cleared (or reported, see reportFailures). The action keeps its own
    // QPointer to the screen for what it does after its waits.
    QCoro::Task<bool> run(Action action);
    // Runs `action` without waiting for it; a failure it throws is logged.
    void start(Action action);

Q_SIGNALS:
    void runningChanged(bool running);

private:
    void setRunning(bool running);

    QPointer<QWidget> m_reportView;
    std::function<QString(std::exception_ptr)> m_reportText;
    bool m_running = false;
    QList<QPointer<QWidget>> m_controls;
    ClickMark m_lastPress;  // the last press on one of the controls
    ClickMark m_startClick; // the press that came before the last run started
    bool m_swallowing = false; // a refused press's double-click and release go with it
};

} // namespace nestova
