/*
 * Turns a caught exception into a one-line detail and waits until the error dialog has finished
 * with it.
 */
#include "app/widgets/campus_error.h"

#include "app/utils/failure_details.h"
#include "app/widgets/show_app_error.h"

namespace nestova {

QCoro::Task<> campusError(const QWidget *context, std::exception_ptr error)
{
    auto showing = showAppError(context, chatFailureDetails(error));
    co_await std::move(showing);
}

} // namespace nestova
