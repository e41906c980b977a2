#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "app/services/utility/app_update_info.h"
#include "app/widgets/app_update_dialog.h"

namespace nestova {

class BusyAction;

// Lies over every page of the app: asks for a newer build when the app starts and whenever it
// comes back to the foreground, and shows the update over the app when one should be offered.
// While an update is shown the pages below take no input, no focus and leave the accessibility
// tree; a forced update leaves only the dialog's links usable.
class AppUpdateGate : public QWidget {
    Q_OBJECT
public:
    static constexpr double kBarrierOpacity = 0.54;

    explicit AppUpdateGate(QWidget *child, QWidget *parent = nullptr);
    ~AppUpdateGate() override;

    QWidget *child() const { return m_child; }
    const std::optional<AppUpdateInfo> &shownUpdate() const { return m_shown; }
    bool isChecking() const;
    AppUpdateDialog *dialog() const { return m_dialog; }
    QWidget *barrier() const { return m_barrier; }

    // One check of the manifest and the decision whether to show the update. Runs once at a time:
    // a call while one runs returns at once. Failures leave the shown update as it was.
    QCoro::Task<> check();
    // Forgets the shown update (the barrier or "Later"); writes nothing.
    void hideUpdate();

    // Whether `widget` is one that assistive technology reaches through this gate now.
    QList<QWidget *> accessibleChildren() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<> checkOnce();
    void setShown(std::optional<AppUpdateInfo> info);
    void placeOverlay();

    QWidget *m_child;
    QWidget *m_barrier;
    QPointer<AppUpdateDialog> m_dialog;
    std::optional<AppUpdateInfo> m_shown;
    BusyAction *m_checking;
};

} // namespace nestova
