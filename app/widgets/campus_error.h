#pragma once

#include <QCoroTask>
#include <exception>

class QWidget;

namespace nestova {

// How the campus, marketplace and campus activity screens report a failed action: the app's
// error dialog with its default title and the failure's one-line detail as the message.
// Completes when the dialog has closed; shows nothing while another error dialog is open on the
// same root navigator.
QCoro::Task<> campusError(const QWidget *context, std::exception_ptr error);

} // namespace nestova
