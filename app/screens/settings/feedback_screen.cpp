/*
 * Shows a feedback form, posts what the user enters as one JSON record, and swaps the form for a
 * thank-you view once the request succeeds. Both views are built into `m_body`, so the app bar
 * around it stays in place. `send()` drives the flow: it validates, runs the request through
 * `m_sending`, then either sets `m_sent` and calls `showThanks()` or stores `m_error` and calls
 * `refresh()`. The form's widget pointers are valid only until `showThanks()` sets them to null,
 * so code that runs later must check `m_sent` or the pointer first.
 */
#include "app/screens/settings/feedback_screen.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

#include "app/screens/settings/settings_widgets.h"
#include "app/services/business/accommodation_api.h"
#include "app/utils/failure_details.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/validate_and_reveal.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

// Shared by the form and the thank-you view, so the column keeps its width when one replaces the
// other.
constexpr int kFeedbackMaxWidth = 640;

} // namespace

const QList<QPair<QString, QString>> &FeedbackScreen::categories()
{
    // The first entry is also the default, because a combo box selects the first item added to it:
    // an untouched form sends "general".
    static const QList<QPair<QString, QString>> list{
        {QStringLiteral("General"), QStringLiteral("general")},
        {QStringLiteral("Report a bug"), QStringLiteral("bug")},
        {QStringLiteral("Suggestion"), QStringLiteral("suggestion")},
    };
    return list;
}

std::optional<QString> FeedbackScreen::validateSubject(const QString &value)
{
    // Counts after trimming, as `send()` trims too: "  ab " has five characters but counts as 2
    // and is refused, while "abc" passes.
    if (value.trimmed().size() < 3)
        return QStringLiteral("Enter a subject (at least 3 characters)");
    return std::nullopt;
}

std::optional<QString> FeedbackScreen::validateMessage(const QString &value)
{
    // Line breaks and spaces at either end don't count, so ten blanks give 0 and are refused.
    if (value.trimmed().size() < 10)
        return QStringLiteral("Add a little more detail (at least 10 characters)");
    return std::nullopt;
}

// `m_clientId` is const and made once per page, so pressing send again after a failure reuses it,
// while a newly opened page gets another.
FeedbackScreen::FeedbackScreen(std::shared_ptr<AccommodationApi> api, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_clientId(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_sending(new BusyAction(this))
{
    setObjectName(QStringLiteral("feedbackScreen"));
    // Connected before the form exists; `refresh()` copes with that by returning while `m_send` is
    // null.
    connect(m_sending, &BusyAction::runningChanged, this, [this] { refresh(); });
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(m_body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new AppScaffold(m_body, this);
    m_scaffold->setAppBar(new AppBar(kTitle));
    outer->addWidget(m_scaffold);
    m_form = new FormState(this);
    buildForm();
}

FeedbackScreen::~FeedbackScreen() = default;

QString FeedbackScreen::category() const
{
    // Empty once the thank-you view has replaced the form; otherwise the key stored as item data,
    // such as "bug", and not the visible label.
    return m_category ? m_category->currentData().toString() : QString();
}

void FeedbackScreen::buildForm()
{
    // `scrolling()` hands back the column through its second argument; the widget that owns this
    // layout then serves as parent for the form's parts.
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = CentredColumn::scrolling(kFeedbackMaxWidth, &column);
    QWidget *content = column->parentWidget();
    m_body->layout()->addWidget(scroll);

    auto *heading = new QLabel(QStringLiteral("Help improve Nestova"), content);
    heading->setObjectName(QStringLiteral("feedbackHeading"));
    heading->setProperty("textStyle", "title");
    column->addWidget(heading);
    auto *intro = new QLabel(QStringLiteral("Feedback is shared privately with our admin team."), content);
    intro->setProperty("textStyle", "muted");
    intro->setWordWrap(true);
    column->addWidget(intro);

    m_category = new QComboBox(content);
    m_category->setObjectName(QStringLiteral("feedbackCategory"));
    for (const auto &[label, key] : categories())
        m_category->addItem(label, key);
    // Gets no form and no validator, since one of the fixed entries is always selected.
    column->addWidget(new FormField(nullptr, QStringLiteral("Category"), m_category, {}, content));

    m_subject = new QLineEdit(content);
    m_subject->setObjectName(QStringLiteral("feedbackSubject"));
    m_subject->setMaxLength(kSubjectMax);
    m_subjectField = new FormField(m_form, QStringLiteral("Subject"), m_subject, &FeedbackScreen::validateSubject, content);
    column->addWidget(m_subjectField);
    column->addWidget(lengthCounter(m_subject, kSubjectMax));

    m_message = new QPlainTextEdit(content);
    m_message->setObjectName(QStringLiteral("feedbackMessage"));
    // Tab moves on to the next control instead of inserting a tab character, which keeps the form
    // usable by keyboard.
    m_message->setTabChangesFocus(true);
    const int line = m_message->fontMetrics().lineSpacing();
    // Between five and ten text lines plus 16 pixels: with a line spacing of 20 that is 116 to 216
    // pixels, after which the text scrolls inside the field.
    m_message->setMinimumHeight(line * 5 + 16);
    m_message->setMaximumHeight(line * 10 + 16);
    // At most 3000 characters, also when pasted.
    connect(m_message, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = m_message->toPlainText();
        if (text.size() <= kMessageMax)
            return;
        // Setting the text would emit `textChanged` again and re-enter this handler, so the
        // signals stay blocked until it returns.
        const QSignalBlocker quiet(m_message);
        m_message->setPlainText(text.left(kMessageMax));
        // `setPlainText` puts the cursor at the start; moving it to the end lets the user carry on
        // from the cut.
        m_message->moveCursor(QTextCursor::End);
    });
    m_messageField =
        new FormField(m_form, QStringLiteral("Your feedback"), m_message, &FeedbackScreen::validateMessage, content);
    column->addWidget(m_messageField);
    column->addWidget(lengthCounter(m_message, kMessageMax));
    // "next" from the subject goes on to the message.
    connect(m_subject, &QLineEdit::returnPressed, m_message, qOverload<>(&QWidget::setFocus));

    m_errorLabel = new QLabel(content);
    m_errorLabel->setObjectName(QStringLiteral("feedbackError"));
    m_errorLabel->setProperty("textStyle", "error");
    m_errorLabel->setWordWrap(true);
    // The failure text is shown literally, so any markup in it isn't interpreted.
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->hide();
    column->addWidget(m_errorLabel);

    m_send = new QPushButton(content);
    m_send->setObjectName(QStringLiteral("sendFeedback"));
    m_send->setProperty("variant", "filled");
    m_send->setCursor(Qt::PointingHandCursor);
    m_send->setIcon(AppFonts::icon(QStringLiteral("send"), QColor::fromRgba(ThemeScope::of(this).scheme.onPrimary), 18));
    connect(m_send, &QPushButton::clicked, this, [this] { startDetached(send()); });
    column->addSpacing(4);
    column->addWidget(m_send);
    column->addStretch(1);
    for (QWidget *input : std::initializer_list<QWidget *>{m_category, m_subject, m_message, m_send})
        m_sending->addControl(input);
    // Gives the send button its first label, as it was created without text.
    refresh();
}

bool FeedbackScreen::isSending() const
{
    return m_sending->isRunning();
}

void FeedbackScreen::refresh()
{
    // After success the label and button pointers are null, and `m_sending` can still report a
    // change, so this check has to come before any use of them.
    if (m_sent || !m_send)
        return;
    m_send->setText(isSending() ? QStringLiteral("Sending…") : QStringLiteral("Send feedback"));
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
}

void FeedbackScreen::showThanks()
{
    // The old widgets go first, and every pointer to them is cleared before the new view is built,
    // so the accessors return null rather than stale addresses.
    clearLayout(m_body->layout());
    m_category = nullptr;
    m_subject = nullptr;
    m_message = nullptr;
    m_subjectField = m_messageField = nullptr;
    m_errorLabel = nullptr;
    m_send = nullptr;

    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = CentredColumn::scrolling(kFeedbackMaxWidth, &column);
    QWidget *content = column->parentWidget();
    m_body->layout()->addWidget(scroll);
    column->addStretch(1);
    auto *mark = new QLabel(content);
    mark->setObjectName(QStringLiteral("thanksMark"));
    mark->setPixmap(AppFonts::icon(QStringLiteral("check_circle"), QColor::fromRgba(ThemeScope::of(this).scheme.primary), 88)
                        .pixmap(88, 88));
    column->addWidget(mark, 0, Qt::AlignHCenter);
    auto *title = new QLabel(QStringLiteral("Thank you for your feedback"), content);
    title->setObjectName(QStringLiteral("thanksTitle"));
    title->setProperty("textStyle", "title");
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto *text = new QLabel(QStringLiteral("Your feedback has been sent to the Nestova team."), content);
    text->setProperty("textStyle", "muted");
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    m_done = new QPushButton(QStringLiteral("Done"), content);
    m_done->setObjectName(QStringLiteral("feedbackDone"));
    m_done->setProperty("variant", "filled");
    m_done->setCursor(Qt::PointingHandCursor);
    m_done->setDefault(true);
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->popRoute(this);
    });
    column->addSpacing(8);
    column->addWidget(m_done, 0, Qt::AlignHCenter);
    column->addStretch(2);
    m_done->setFocus();
}

QCoro::Task<> FeedbackScreen::send()
{
    // Stops a second click during a request, and also protects the reads of `m_subject` and
    // `m_message` below, which are null once the feedback is sent.
    if (isSending() || m_sent)
        co_return;
    if (!validateAndReveal(m_form))
        co_return;
    // Takes the focus away only if it lies within this page; a focused widget elsewhere in the
    // application keeps it.
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    // The page may be destroyed while the request is pending, so `self` is tested before any
    // member is touched after the await.
    QPointer self(this);
    const QJsonObject body{
        {QStringLiteral("clientId"), m_clientId},
        {QStringLiteral("category"), category()},
        {QStringLiteral("subject"), m_subject->text().trimmed()},
        {QStringLiteral("message"), m_message->toPlainText().trimmed()},
    };
    // Drops the message of an earlier attempt, so the next `refresh()` hides the error label.
    m_error.reset();
    std::exception_ptr failure;
    try {
        // Captures the API pointer and the body by copy and not `this`, so the request itself
        // doesn't depend on the page's widgets.
        auto sending = m_sending->run([api = m_api, body]() -> QCoro::Task<> {
            const QString method = QStringLiteral("POST");
            const QString path = QStringLiteral("/feedback");
            co_await api->request(method, path, RequestOptions().withBody(body));
        });
        co_await std::move(sending);
    } catch (...) {
        // Kept for later so that success and failure both pass the same check on the page before
        // anything is shown.
        failure = std::current_exception();
    }
    if (!self || !Navigator::isShown(this))
        co_return;
    if (!failure) {
        // Set before the view changes, so that a `refresh()` triggered meanwhile returns early.
        m_sent = true;
        showThanks();
        co_return;
    }
    // The same text appears in the form and through `showAppError`; the form keeps its input,
    // ready for another attempt.
    m_error = chatFailureDetails(failure);
    refresh();
    startDetached(showAppError(this, *m_error));
}

} // namespace nestova
