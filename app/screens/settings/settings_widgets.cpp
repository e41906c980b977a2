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

constexpr int kDialogTextWidth = 340;

QLabel *counterLabel(QWidget *input)
{
    auto *counter = new QLabel;
    counter->setObjectName(input->objectName() + QStringLiteral("Counter"));
    counter->setProperty("textStyle", "caption");
    counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return counter;
}

} // namespace

QCoro::Task<bool> askToConfirm(const QWidget *context, QString title, QString text, QString yesLabel)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("confirmDialog"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    auto *titleLabel = new QLabel(title, content);
    titleLabel->setObjectName(QStringLiteral("confirmTitle"));
    titleLabel->setProperty("role", "dialogTitle");
    layout->addWidget(titleLabel);
    auto *textLabel = new QLabel(text, content);
    textLabel->setObjectName(QStringLiteral("confirmText"));
    textLabel->setProperty("role", "dialogContent");
    textLabel->setWordWrap(true);
    textLabel->setFixedWidth(kDialogTextWidth);
    // A question that says it all in its title has no text under it.
    textLabel->setVisible(!text.isEmpty());
    layout->addWidget(textLabel);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), content);
    cancel->setObjectName(QStringLiteral("confirmNo"));
    cancel->setProperty("variant", "text");
    auto *yes = new QPushButton(yesLabel, content);
    yes->setObjectName(QStringLiteral("confirmYes"));
    yes->setProperty("variant", "filled");
    yes->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(yes);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, content, [content] {
        if (Navigator *navigator = Navigator::of(content))
            navigator->popRoute(content, false);
    });
    QObject::connect(yes, &QPushButton::clicked, content, [content] {
        if (Navigator *navigator = Navigator::of(content))
            navigator->popRoute(content, true);
    });
    const QVariant answer = co_await showDialog(context, content);
    co_return answer.isValid() && answer.toBool();
}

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
            const QString field = path.section(QLatin1Char('.'), 0, 0);
            if (sent.contains(field) && !m_refused.contains(field))
                m_refused.insert(field, {sent.value(field), message});
        }
    } catch (...) {
        // Only the server's refusals name fields; the page reports every failure in its dialog.
    }
}

std::optional<QString> RefusedFields::messageFor(const QString &field, const QString &value) const
{
    const auto found = m_refused.constFind(field);
    if (found == m_refused.constEnd() || found->first != value)
        return std::nullopt;
    return found->second;
}

} // namespace nestova
