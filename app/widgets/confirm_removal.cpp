#include "app/widgets/confirm_removal.h"

#include "app/widgets/confirm_dialog.h"

namespace nestova {

QCoro::Task<bool> confirmRemoval(const QWidget *context, QString what, std::optional<QString> detail)
{
    ConfirmQuestion question{QStringLiteral("confirmRemoval"), QStringLiteral("Delete ") + what + QLatin1Char('?'),
                             detail.value_or(QStringLiteral("This cannot be undone.")), QStringLiteral("Delete")};
    auto asking = askToConfirm(context, std::move(question));
    co_return co_await std::move(asking);
}

} // namespace nestova
