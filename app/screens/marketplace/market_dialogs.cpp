/*
 * Builds two modal dialogs, a yes-or-no question and a prompt for a stock count, and turns what
 * the user does into optional results. Each dialog is shown through showDialog(), and its buttons
 * end it by popping its route with a QVariant. The awaiting coroutine then looks at the type of
 * that variant: the expected type is an answer, anything else means that none was given. The stock
 * prompt checks its text with parseQuantity() both in the form's validator and when it closes, so
 * the two cannot disagree.
 */
#include "app/screens/marketplace/market_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

constexpr qint64 kMaxStock = 1000000;
constexpr int kContentWidth = 360;

QLabel *dialogText(const QString &text, const char *role)
{
    // Plain text keeps a title or message that contains something like "<b>" literal; QLabel would
    // otherwise guess the format and might render it as rich text.
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setProperty("role", role);
    return label;
}

// Ends the dialog by looking up the navigator from the content itself, so callers need only their
// own widget. When no navigator is found nothing is popped and the value is dropped.
void closeWith(QWidget *content, const QVariant &value)
{
    if (QPointer<Navigator> navigator = Navigator::of(content))
        navigator->popRoute(content, value);
}

} // namespace

QCoro::Task<std::optional<bool>> confirm(const QWidget *context, QString title, QString message)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("marketConfirmDialog"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    layout->addWidget(dialogText(title, "dialogTitle"));
    QLabel *body = dialogText(message, "dialogContent");
    // A word-wrapped label can be squeezed very narrow by its layout, so the width is held between
    // 320 and 360.
    body->setMinimumWidth(320);
    body->setMaximumWidth(360);
    layout->addWidget(body);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("confirmCancel"));
    cancel->setProperty("variant", "text");
    auto *ok = new QPushButton(QStringLiteral("Confirm"));
    ok->setObjectName(QStringLiteral("confirmAccept"));
    ok->setProperty("variant", "filled");
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    // The content is also the context object of both connections, so they end with it and the
    // captured pointer is not used after its deletion.
    QObject::connect(cancel, &QPushButton::clicked, content, [content] { closeWith(content, false); });
    QObject::connect(ok, &QPushButton::clicked, content, [content] { closeWith(content, true); });
    auto showing = showDialog(context, content);
    const QVariant chosen = co_await std::move(showing);
    // Only the two buttons pop a bool. A result of another type, such as an empty variant, means
    // that nothing was chosen and must stay distinct from false.
    if (chosen.typeId() != QMetaType::Bool)
        co_return std::nullopt;
    co_return chosen.toBool();
}

RestockDialog::RestockDialog(qint64 currentStock, QWidget *parent) : QWidget(parent), m_form(new FormState(this))
{
    setObjectName(QStringLiteral("restockDialog"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    layout->addWidget(dialogText(QStringLiteral("Make item available"), "dialogTitle"));

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(dialogText(QStringLiteral("Enter how many items you currently have in stock."), "dialogContent"));
    // A stock of 0 leaves the field empty, so that the placeholder shows instead of a number that
    // the validator would refuse.
    m_quantity = new QLineEdit(currentStock > 0 ? QString::number(currentStock) : QString());
    m_quantity->setObjectName(QStringLiteral("restockQuantity"));
    m_quantity->setPlaceholderText(QStringLiteral("e.g. 10"));
    m_quantity->setInputMethodHints(Qt::ImhDigitsOnly);
    // Digits only, as a numeric keyboard would offer them; spaces stay possible from a paste.
    m_quantity->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9 ]*")), m_quantity));
    // The validator returns the error text, or none for a valid entry. It uses the same parser as
    // confirm(), so an entry that passes here can also be read there.
    m_field = new FormField(m_form, QStringLiteral("Available stock"), m_quantity, [](const QString &value) -> std::optional<QString> {
        if (parseQuantity(value))
            return std::nullopt;
        return kInvalidText;
    });
    column->addWidget(m_field);
    content->setFixedWidth(kContentWidth);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->setFixedWidth(kContentWidth);
    // Room for the sentence, the field and its error line.
    scroll->setMinimumHeight(content->heightForWidth(kContentWidth) + 24);
    layout->addWidget(scroll);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_cancel->setObjectName(QStringLiteral("restockCancel"));
    m_cancel->setProperty("variant", "text");
    m_confirm = new QPushButton(QStringLiteral("Mark available"));
    m_confirm->setObjectName(QStringLiteral("restockConfirm"));
    m_confirm->setProperty("variant", "filled");
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    layout->addLayout(buttons);

    // An empty variant is not a LongLong, so ask() reports a cancel as no number.
    connect(m_cancel, &QPushButton::clicked, this, [this] { closeWith(this, QVariant()); });
    // Inside the class this name finds the member confirm(), not the namespace function that asks
    // a yes-or-no question.
    connect(m_confirm, &QPushButton::clicked, this, [this] { confirm(); });
    connect(m_quantity, &QLineEdit::returnPressed, this, [this] { confirm(); });
}

void RestockDialog::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The focus is set on the next pass of the event loop, once the show event has been handled.
    // With the line edit as context the call is dropped if the field is deleted first.
    QTimer::singleShot(0, m_quantity, [field = QPointer<QLineEdit>(m_quantity)] {
        if (field)
            field->setFocus(Qt::OtherFocusReason);
    });
}

std::optional<qint64> RestockDialog::parseQuantity(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // toLongLong() would take a sign, as in "+5", so each character is checked first. An inner
    // space fails here too: " 10 " gives 10, but "1 000" gives none.
    for (const QChar c : trimmed)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    // A number too long for 64 bits clears ok. "0" and "1000001" convert but lie outside the
    // range, while "007" gives 7.
    if (!ok || value < 1 || value > kMaxStock)
        return std::nullopt;
    return value;
}

void RestockDialog::confirm()
{
    // When validation fails the dialog stays open with the entry kept, so the seller can correct
    // it.
    if (!m_form->validate())
        return;
    if (const auto value = parseQuantity(m_quantity->text()))
        closeWith(this, QVariant::fromValue(*value));
}

QCoro::Task<std::optional<qint64>> RestockDialog::ask(const QWidget *context, qint64 currentStock)
{
    auto showing = showDialog(context, new RestockDialog(currentStock));
    const QVariant result = co_await std::move(showing);
    // confirm() packs a qint64, which QVariant stores as LongLong. Packing an int there instead
    // would make this test fail and turn a valid entry into no answer.
    if (result.typeId() != QMetaType::LongLong)
        co_return std::nullopt;
    co_return result.toLongLong();
}

} // namespace nestova
