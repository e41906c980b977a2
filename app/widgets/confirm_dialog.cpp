/*
 * Builds a two-button question and turns the way it closes into a bool. The buttons pop the
 * dialog's route with false or true, and askToConfirm() awaits that value. The builder has no part
 * in the awaiting, so the widget it returns still has to be shown by its caller.
 */
#include "app/widgets/confirm_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariant>

#include "engine/navigator.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

constexpr int kConfirmTextWidth = 320;
constexpr int kConfirmTitleMinWidth = 280;

} // namespace

QWidget *buildConfirmDialog(const ConfirmQuestion &question)
{
    auto *content = new QWidget;
    // The names of the parts derive from this one: "leave" gives leaveTitle, leaveBody,
    // leaveCancel and leaveConfirm.
    content->setObjectName(question.name);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);

    auto *title = plainLabel(question.title, content);
    title->setObjectName(question.name + QStringLiteral("Title"));
    title->setProperty("role", "dialogTitle");
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    layout->addWidget(title);
    if (question.body.isEmpty()) {
        // Without a body no text of fixed width holds the dialog open, and a wrapping title could
        // become very narrow.
        title->setMinimumWidth(kConfirmTitleMinWidth);
    } else {
        auto *body = plainLabel(question.body, content);
        body->setObjectName(question.name + QStringLiteral("Body"));
        body->setProperty("role", "dialogContent");
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        body->setFixedWidth(kConfirmTextWidth);
        layout->addWidget(body);
    }

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto *cancel = new QPushButton(question.cancelLabel, content);
    cancel->setObjectName(question.name + QStringLiteral("Cancel"));
    cancel->setProperty("variant", "text");
    auto *confirm = new QPushButton(question.confirmLabel, content);
    confirm->setObjectName(question.name + QStringLiteral("Confirm"));
    confirm->setProperty("variant", question.destructive ? "destructive" : "filled");
    // One button of the two is the default, by returnConfirms; autoDefault goes with it so that
    // focus does not make the other one the default.
    cancel->setDefault(!question.returnConfirms);
    cancel->setAutoDefault(!question.returnConfirms);
    confirm->setDefault(question.returnConfirms);
    confirm->setAutoDefault(question.returnConfirms);
    for (QPushButton *button : {cancel, confirm}) {
        button->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    // Copied into both handlers. The content is also the context of their connections, so they end
    // with it and the captured pointer is not used after that.
    const auto close = [content](bool confirmed) {
        if (QPointer<Navigator> navigator = Navigator::of(content))
            navigator->popRoute(content, confirmed);
    };
    QObject::connect(cancel, &QPushButton::clicked, content, [close] { close(false); });
    QObject::connect(confirm, &QPushButton::clicked, content, [close] { close(true); });
    return content;
}

// The question is taken by value, so it lives in the coroutine and does not depend on the caller's
// copy.
QCoro::Task<bool> askToConfirm(const QWidget *context, ConfirmQuestion question)
{
    QWidget *dialog = buildConfirmDialog(question);
    auto showing = showDialog(context, dialog);
    const QVariant chosen = co_await std::move(showing);
    // A dismissal closes with no value at all.
    co_return chosen.typeId() == QMetaType::Bool && chosen.toBool();
}

} // namespace nestova
