#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace nestova {

// Runs one of a screen's actions (save, submit, upload) once at a time: a press while it runs
// does nothing, its controls are disabled meanwhile, and it is clear again on every way out (done,
// failed, thrown, or the screen gone while it waited). Give it the screen as parent; a screen
// that rebuilds its views reads isRunning() when it builds them and rebuilds on runningChanged.
class BusyAction : public QObject {
    Q_OBJECT
public:
    using Action = std::function<QCoro::Task<>()>;

    explicit BusyAction(QObject *parent = nullptr);
    // Controls that outlive the runner are enabled again.
    ~BusyAction() override;

    bool isRunning() const { return m_running; }

    // Disabled while the action runs. Controls that go away are simply forgotten.
    void addControl(QWidget *control);

    // Runs `action` unless it is running already; true when it ran. A failure of the action is
    // thrown on to the caller, after the runner has cleared. The action keeps its own
    // QPointer to the screen for what it does after its waits.
    QCoro::Task<bool> run(Action action);
    // Runs `action` without waiting for it; a failure it throws is logged.
    void start(Action action);

Q_SIGNALS:
    void runningChanged(bool running);

private:
    void setRunning(bool running);

    bool m_running = false;
    QList<QPointer<QWidget>> m_controls;
};

} // namespace nestova
