/*
 * Builds a report form and sends its contents through SocialApi. The constructor lays out a
 * scrolling field area above a fixed button row; limitDetails() runs on each text change to hold
 * the length limit and update the counter. submit() copies the input, locks the form through
 * setSubmitting() and awaits the server. It then either pops the route and confirms on the
 * navigator, or unlocks the form and shows the failure.
 */
#include "app/widgets/report_content_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QVBoxLayout>

#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "app/widgets/item_snack_bar.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

constexpr int kContentWidth = 400;
constexpr int kVisibleDetailLines = 3;

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("role", "fieldLabel");
    return label;
}

} // namespace

const QStringList &ReportContentDialog::reasons()
{
    // These strings are both the visible choices and the data: submit() sends the selected item's
    // text as the reason, so rewording one changes what the server receives.
    static const QStringList list{QStringLiteral("Spam"),    QStringLiteral("Harassment"),
                                  QStringLiteral("Scam"),    QStringLiteral("Inappropriate content"),
                                  QStringLiteral("Unsafe listing"), QStringLiteral("Other")};
    return list;
}

ReportContentDialog::ReportContentDialog(std::shared_ptr<SocialApi> api, QString targetType, QString targetId,
                                         QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_targetType(std::move(targetType)), m_targetId(std::move(targetId))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);

    auto *title = new QLabel(kTitle, this);
    title->setProperty("role", "dialogTitle");
    layout->addWidget(title);

    // The fields scroll when the window is short.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it.
    auto *fields = new QWidget;
    scroll->setMinimumWidth(kContentWidth);
    auto *column = new QVBoxLayout(fields);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    column->addWidget(fieldLabel(QStringLiteral("Reason"), fields));
    m_reason = new QComboBox(fields);
    m_reason->addItems(reasons());
    m_reason->setCurrentIndex(0);
    m_reason->setAccessibleName(QStringLiteral("Reason"));
    m_reason->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_reason);
    column->addSpacing(12);

    column->addWidget(fieldLabel(QStringLiteral("Details (optional)"), fields));
    m_details = new QPlainTextEdit(fields);
    m_details->setAccessibleName(QStringLiteral("Details (optional)"));
    // Tab moves on to the next control instead of typing a tab character, so the keyboard can
    // leave the field.
    m_details->setTabChangesFocus(true);
    const int lineHeight = m_details->fontMetrics().lineSpacing();
    const QMargins margins = m_details->contentsMargins();
    // Room for three lines plus the document margin above and below, the widget's own margins and
    // 8 spare pixels. With a line spacing of 16, a document margin of 4 and contents margins of 1
    // this is 48 + 8 + 2 + 8 = 66.
    m_details->setFixedHeight(kVisibleDetailLines * lineHeight + int(2 * m_details->document()->documentMargin()) +
                              margins.top() + margins.bottom() + 8);
    connect(m_details, &QPlainTextEdit::textChanged, this, &ReportContentDialog::limitDetails);
    column->addWidget(m_details);
    m_counter = new QLabel(QStringLiteral("0/%1").arg(kMaxDetails), fields);
    m_counter->setProperty("textStyle", "caption");
    m_counter->setAlignment(Qt::AlignRight);
    column->addWidget(m_counter);
    column->addSpacing(8);

    auto *note = new QLabel(kNote, fields);
    note->setProperty("textStyle", "muted");
    note->setWordWrap(true);
    column->addWidget(note);
    column->addStretch(1);
    scroll->setWidget(fields);
    // Short content sets the minimum itself, while taller content may shrink to 200 and scroll: a
    // hint of 150 gives 150, one of 330 gives 200.
    scroll->setMinimumHeight(std::min(fields->sizeHint().height(), 200));
    layout->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setProperty("variant", "text");
    m_submit = new QPushButton(QStringLiteral("Submit report"), this);
    m_submit->setProperty("variant", "filled");
    m_submit->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_submit);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->popRoute(this);
    });
    connect(m_submit, &QPushButton::clicked, this, [this] { startDetached(submit()); });
}

void ReportContentDialog::limitDetails()
{
    QString text = m_details->toPlainText();
    if (text.size() > kMaxDetails) {
        // Typing or pasting past the limit keeps the first 2,000 characters.
        text.truncate(kMaxDetails);
        // Sizes are counted in UTF-16 units, so the cut can fall inside a surrogate pair. The
        // orphaned first half is dropped, which leaves 1,999 units.
        if (text.back().isHighSurrogate())
            text.chop(1);
        // Without the blocker setPlainText() would emit textChanged and enter this method again.
        // It also puts the cursor at the start, so the cursor is moved to the end for typing to go
        // on.
        const QSignalBlocker blocker(m_details);
        m_details->setPlainText(text);
        m_details->moveCursor(QTextCursor::End);
    }
    m_counter->setText(QStringLiteral("%1/%2").arg(text.size()).arg(kMaxDetails));
}

// Switches all inputs together, so what the user sees during the request is what was sent. The
// text itself is not touched, and unlocking after a failure gives back the same input.
void ReportContentDialog::setSubmitting(bool submitting)
{
    m_submitting = submitting;
    m_reason->setEnabled(!submitting);
    m_details->setReadOnly(submitting);
    m_details->setEnabled(!submitting);
    m_cancel->setEnabled(!submitting);
    m_submit->setEnabled(!submitting);
    m_submit->setText(submitting ? QStringLiteral("Submitting…") : QStringLiteral("Submit report"));
}

QCoro::Task<> ReportContentDialog::submit()
{
    // The locked button already stops further clicks, but submit() is public and can be called
    // directly.
    if (m_submitting)
        co_return;
    QPointer self(this);
    // Looked up while the dialog certainly exists. The confirmation is shown on the navigator, so
    // it can still appear after the dialog has gone.
    QPointer<Navigator> navigator = Navigator::of(this, true);
    // Copies live in the coroutine and stay valid if the dialog is destroyed during the request.
    auto api = m_api;
    const QString type = m_targetType;
    const QString id = m_targetId;
    const QString reason = m_reason->currentText();
    const QString details = m_details->toPlainText().trimmed();
    setSubmitting(true);

    std::exception_ptr failure;
    try {
        co_await api->reportContent(type, id, reason, details);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // The route is popped only if the dialog is still shown; one closed meanwhile must not be
        // popped again. The confirmation below depends on the navigator alone.
        if (self && navigator && Navigator::isShown(self))
            navigator->popRoute(self, true);
        if (navigator)
            showSnackBar(navigator, itemSnackBar(kSubmittedText));
        co_return;
    }
    // A dialog that was closed meanwhile has nobody to tell.
    if (!self || !Navigator::isShown(self))
        co_return;
    setSubmitting(false);
    showSnackBar(self, itemSnackBar(chatFailureDetails(failure)));
}

} // namespace nestova
