#pragma once

#include <QCoroTask>
#include <QFrame>
#include <functional>
#include <optional>

#include "app/services/utility/app_update_info.h"

class QLabel;
class QPushButton;

namespace nestova {

// The offer of an update: its version, what it brings, and the links to get it. A forced
// update's dialog has no "Later" and no back action closes it.
class AppUpdateDialog : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 360;
    static constexpr const char *kLinkError = "Could not open the update link. Please try again.";

    AppUpdateDialog(AppUpdateInfo info, std::function<void()> onLater = {}, QWidget *parent = nullptr);

    const AppUpdateInfo &info() const { return m_info; }
    // The last link that failed to open left this text; none at first.
    const std::optional<QString> &linkError() const { return m_linkError; }

    // Opens `link` in an external application; when that fails, the dialog says so and stays.
    QCoro::Task<> open(QString link);

    QPushButton *primaryButton() const { return m_primary; }
    QPushButton *installerButton() const { return m_installer; }
    QPushButton *laterButton() const { return m_later; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showLinkError();

    AppUpdateInfo m_info;
    std::function<void()> m_onLater;
    std::optional<QString> m_linkError;
    QLabel *m_error;
    QPushButton *m_primary;
    QPushButton *m_installer = nullptr;
    QPushButton *m_later = nullptr;
};

} // namespace nestova
