#include "app/widgets/confirm_removal.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariant>

#include "engine/navigator.h"

namespace nestova {

namespace {

constexpr int kRemovalTextWidth = 320;

QWidget *buildDialog(const QString &what, const QString &detail)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("confirmRemoval"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);

    auto *title = new QLabel(QStringLiteral("Delete ") + what + QLatin1Char('?'), content);
    title->setProperty("role", "dialogTitle");
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    layout->addWidget(title);

    auto *body = new QLabel(detail, content);
    body->setProperty("role", "dialogContent");
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setMinimumWidth(kRemovalTextWidth);
    body->setMaximumWidth(kRemovalTextWidth);
    layout->addWidget(body);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), content);
    cancel->setProperty("variant", "text");
    auto *remove = new QPushButton(QStringLiteral("Delete"), content);
    remove->setProperty("variant", "filled");
    // Return keeps what it would delete: only a deliberate press of "Delete" removes anything.
    cancel->setDefault(true);
    remove->setAutoDefault(false);
    for (QPushButton *button : {cancel, remove}) {
        button->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    const auto close = [content](bool confirmed) {
        if (QPointer<Navigator> navigator = Navigator::of(content))
            navigator->popRoute(content, confirmed);
    };
    QObject::connect(cancel, &QPushButton::clicked, content, [close] { close(false); });
    QObject::connect(remove, &QPushButton::clicked, content, [close] { close(true); });
    return content;
}

} // namespace

QCoro::Task<bool> confirmRemoval(const QWidget *context, QString what, std::optional<QString> detail)
{
    QWidget *dialog = buildDialog(what, detail.value_or(QStringLiteral("This cannot be undone.")));
    auto showing = showDialog(context, dialog);
    const QVariant chosen = co_await std::move(showing);
    // Only the value "Delete" closes with counts; a dismissal closes with no value at all.
    co_return chosen.typeId() == QMetaType::Bool && chosen.toBool();
}

} // namespace nestova
