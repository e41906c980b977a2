#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "engine/engine_export.h"

namespace nestova {

// The app's lifecycle as its observers see it: resumed while its window is shown, paused while
// the window is minimised or hidden. Focus changes do not count.
class NESTOVA_ENGINE_EXPORT AppLifecycle : public QObject {
    Q_OBJECT
public:
    enum class State { Resumed, Paused };

    // The lifecycle of the app in the root in force (AppInstances).
    static AppLifecycle &shared();

    State state() const { return m_state; }
    bool isResumed() const { return m_state == State::Resumed; }
    // Follows `window` (the app's top-level window) from now on.
    void watch(QWidget *window);
    // Sets the state directly (the host on platform events; tests).
    void setState(State state);

Q_SIGNALS:
    void stateChanged(nestova::AppLifecycle::State state);
    void resumed();
    void paused();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AppLifecycle() = default;
    void update();

    State m_state = State::Resumed;
    QPointer<QWidget> m_window;
};

} // namespace nestova
