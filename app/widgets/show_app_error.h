#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

namespace nestova {

inline constexpr const char *kAppErrorDefaultTitle = "Please check and try again";

// The one error dialog of the app: shows `message` under `title` on the root navigator of
// `context` and completes when the dialog has closed. Does nothing (and completes at once) when
// `context` is no longer shown or another error dialog is open on that navigator.
QCoro::Task<> showAppError(const QWidget *context, QString message,
                           QString title = QString::fromUtf8(kAppErrorDefaultTitle));

} // namespace nestova
