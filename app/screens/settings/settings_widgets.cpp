/*
 * Gives form pages a live length counter, a block on the back action while work is running, and
 * messages for single fields after a refused save. In that last case the failure is stored in
 * RefusedFields before the form validates, so the messages are already there when its fields are
 * checked, and the error dialog follows.
 */
#include "app/screens/settings/settings_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/services/business/accommodation_exception.h"
#include "app/utils/api_errors.h"
#include "app/utils/failure_details.h"
#include "app/widgets/form_state.h"
#include "app/widgets/show_app_error.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

QLabel *counterLabel(QWidget *input)
{
    auto *counter = new QLabel;
    counter->setObjectName(input->objectName() + QStringLiteral("Counter"));
    counter->setProperty("textStyle", "caption");
    counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return counter;
}

} // namespace

// Only counts and does not limit the input, so "130/120" is possible. The size is in UTF-16 units,
// so many emoji count as 2. The connection ends with the label, which is returned without a
// parent.
QLabel *lengthCounter(QLineEdit *input, int max)
{
    QLabel *counter = counterLabel(input);
    auto update = [counter, input, max] { counter->setText(QStringLiteral("%1/%2").arg(input->text().size()).arg(max)); };
    QObject::connect(input, &QLineEdit::textChanged, counter, update);
    update();
    return counter;
}

QLabel *lengthCounter(QPlainTextEdit *input, int max)
{
    QLabel *counter = counterLabel(input);
    auto update = [counter, input, max] {
        counter->setText(QStringLiteral("%1/%2").arg(input->toPlainText().size()).arg(max));
    };
    QObject::connect(input, &QPlainTextEdit::textChanged, counter, update);
    update();
    return counter;
}

bool guardBackWhile(QWidget *page, std::function<bool()> busy)
{
    Navigator *navigator = Navigator::of(page);
    if (!navigator)
        return false;
    QPointer<QWidget> guarded(page);
    // True lets the user leave. A page that has been destroyed never blocks, and `busy` is not
    // called for it.
    navigator->setPopGuard(page, std::function<bool()>([guarded, busy = std::move(busy)] { return !guarded || !busy(); }));
    return true;
}

void reportRefusedSave(QWidget *page, FormState *form, RefusedFields &refused, std::exception_ptr failure,
                       const QHash<QString, QString> &sent)
{
    refused.remember(failure, sent);
    if (!refused.isEmpty())
        form->validate();
    startDetached(showAppError(page, failureText<AccommodationException>(failure, kCouldNotCompleteText)));
}

void RefusedFields::remember(std::exception_ptr failure, const QHash<QString, QString> &sent)
{
    m_refused.clear();
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const AccommodationException &refused) {
        for (const auto &[path, message] : refused.fieldErrors().entries()) {
            // A path such as "address.city" is filed under "address". The first message for a
            // field wins, and fields not in `sent` are dropped, as there is no refused value to
            // tie them to.
            const QString field = path.section(QLatin1Char('.'), 0, 0);
            if (sent.contains(field) && !m_refused.contains(field))
                m_refused.insert(field, {sent.value(field), message});
        }
    } catch (...) {
        // Only the server's refusals name fields; the page reports every failure in its dialog.
    }
}

// If "abc" was refused, the message goes away at "abcd" and comes back when the field holds "abc"
// again.
std::optional<QString> RefusedFields::messageFor(const QString &field, const QString &value) const
{
    const auto found = m_refused.constFind(field);
    if (found == m_refused.constEnd() || found->first != value)
        return std::nullopt;
    return found->second;
}

} // namespace nestova
