/*
 * Builds a dialog's widgets and shows them through the navigator. A click pops the dialog's route
 * with that button's value, and this value comes back as the result of the awaited showDialog().
 */
#include "app/widgets/choice_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/navigator.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

constexpr int kChoiceTextWidth = 340;

QWidget *buildChoiceDialog(const QString &title, const QString &body, const QList<DialogChoice> &choices)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("choiceDialog"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);

    auto *heading = plainLabel(title, content);
    heading->setProperty("role", "dialogTitle");
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    layout->addWidget(heading);

    auto *text = plainLabel(body, content);
    text->setObjectName(QStringLiteral("choiceDialogBody"));
    text->setProperty("role", "dialogContent");
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    // Equal minimum and maximum fix the width, so the wrapped text has a known width to compute
    // its height from.
    text->setMinimumWidth(kChoiceTextWidth);
    text->setMaximumWidth(kChoiceTextWidth);
    layout->addWidget(text);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    for (const DialogChoice &choice : choices) {
        auto *button = new QPushButton(choice.label, content);
        button->setProperty("variant", choice.emphasised ? "filled" : "text");
        // Both flags follow the choice: autoDefault left on could let a plain button become the
        // default when it gets the focus.
        button->setDefault(choice.emphasised);
        button->setAutoDefault(choice.emphasised);
        button->setCursor(Qt::PointingHandCursor);
        const QVariant value = choice.value;
        QObject::connect(button, &QPushButton::clicked, content, [content, value] {
            // The navigator is looked up at the click, since the content is not on show yet when
            // this is built; without one the click does nothing.
            if (QPointer<Navigator> navigator = Navigator::of(content))
                navigator->popRoute(content, value);
        });
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    return content;
}

} // namespace

QCoro::Task<QVariant> showChoiceDialog(const QWidget *context, QString title, QString body, QList<DialogChoice> choices)
{
    QWidget *dialog = buildChoiceDialog(title, body, choices);
    auto showing = showDialog(context, dialog);
    co_return co_await std::move(showing);
}

} // namespace nestova
