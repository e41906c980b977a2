/*
 * Lets a user write one text and send it to a channel, with wording picked by creating() and the
 * question mode. Edits arrive through onTextChanged and changes of the busy state through
 * runningChanged; both end in refresh, which derives the counter, button and error line from the
 * field, m_sending and m_error. A click runs send, which puts post under m_sending, then either
 * shows the error and keeps the text or closes the screen and confirms on the page below.
 */
#include "app/screens/connect/spill_box_compose_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QUuid>
#include <QVBoxLayout>

#include "app/utils/failure_details.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "engine/theme/theme_style.h"
#include "app/widgets/page_text.h"
#include "app/widgets/unsaved_input.h"

namespace nestova {

namespace {

// Cuts `text` to `limit` characters without splitting a surrogate pair.
QString capText(const QString &text, int limit)
{
    if (text.size() <= limit)
        return text;
    // With a limit of 5 and an emoji that takes up units 5 and 6, the cut moves back to 4 and the
    // emoji goes as a whole.
    int cut = limit;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}

} // namespace

// The client id is made once per screen, so a send that is repeated after a failure carries the
// same id as the first attempt.
SpillBoxComposeScreen::SpillBoxComposeScreen(CampusApi api, QString channelId, std::optional<QString> promptId,
                                             std::optional<QString> question, bool questionMode, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_channelId(std::move(channelId)), m_promptId(std::move(promptId)),
      m_questionTextValue(std::move(question)), m_questionMode(questionMode),
      m_clientId(QUuid::createUuid().toString(QUuid::WithoutBraces)), m_sending(new BusyAction(this))
{
    UnsavedInput::watch(this);
    connect(m_sending, &BusyAction::runningChanged, this, [this] { refresh(); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *column = new CentredColumn(kMaxWidth);
    auto *content = column->columnLayout();
    content->setSpacing(12);

    // The question label exists only when answering; while creating, m_question is not set here.
    if (creating()) {
        m_lead = new QLabel(m_questionMode
                                ? QStringLiteral("Ask your channel a question. Responses are private to admins until you reply and share one.")
                                : QStringLiteral("Ask your channel a question and receive anonymous replies in SpillBox."));
    } else {
        m_question = plainLabel(m_questionTextValue.value_or(QString()));
        m_question->setObjectName(QStringLiteral("composerQuestion"));
        m_question->setWordWrap(true);
        m_question->setStyleSheet(QStringLiteral("QLabel { font-size: 20px; font-weight: bold; }"));
        content->addWidget(m_question);
        m_lead = new QLabel(m_questionMode
                                ? QStringLiteral("Channel admins can see your username, photo and response. If an admin shares your "
                                                 "response, your identity stays hidden from other viewers.")
                                : QStringLiteral("Your username and photo won\u2019t be shown."));
    }
    m_lead->setObjectName(QStringLiteral("composerLead"));
    m_lead->setWordWrap(true);
    m_lead->setProperty("textStyle", "muted");
    content->addWidget(m_lead);

    auto *label = new QLabel(fieldLabelText());
    label->setProperty("role", "fieldLabel");
    content->addWidget(label);
    m_field = new QPlainTextEdit;
    m_field->setObjectName(QStringLiteral("composerField"));
    m_field->setPlaceholderText(hintText());
    m_field->setAccessibleName(fieldLabelText());
    m_field->setTabChangesFocus(true);
    // The field is four to eight lines high plus 18 pixels: a line spacing of 20 gives 98 to 178.
    const int line = m_field->fontMetrics().lineSpacing();
    m_field->setMinimumHeight(line * 4 + 18);
    m_field->setMaximumHeight(line * 8 + 18);
    content->addWidget(m_field);
    m_counter = new QLabel;
    m_counter->setObjectName(QStringLiteral("composerCounter"));
    m_counter->setProperty("textStyle", "caption");
    m_counter->setAlignment(Qt::AlignRight);
    content->addWidget(m_counter);
    m_errorLabel = new QLabel;
    m_errorLabel->setObjectName(QStringLiteral("composerError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setProperty("textStyle", "error");
    m_errorLabel->hide();
    content->addWidget(m_errorLabel);

    m_send = new QPushButton;
    m_send->setObjectName(QStringLiteral("composerSend"));
    m_send->setProperty("variant", "filled");
    m_send->setMinimumHeight(44);
    // The busy mark sits in a layout inside the button, centred by a stretch on either side.
    auto *sendRow = new QHBoxLayout(m_send);
    sendRow->setContentsMargins(16, 0, 16, 0);
    m_busyMark = new ButtonLoadingIndicator(QStringLiteral("Loading"));
    m_busyMark->setFixedSize(18, 18);
    m_busyMark->hide();
    sendRow->addStretch(1);
    sendRow->addWidget(m_busyMark);
    sendRow->addStretch(1);
    ThemeFollower::follow(m_send, [this](const MaterialTheme &theme) {
        m_send->setIcon(AppFonts::icon(QStringLiteral("send"), QColor::fromRgba(theme.scheme.onPrimary), 18));
    });
    connect(m_send, &QPushButton::clicked, this, [this] { startDetached(send()); });
    content->addWidget(m_send);
    content->addStretch(1);

    // onTextChanged ends in refresh, which writes to the counter, the button and the error label,
    // so it is connected after they exist. The first refresh comes last for the same reason.
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] { onTextChanged(); });

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(column);
    auto *scaffold = new AppScaffold(scroll, this);
    scaffold->setAppBar(new AppBar(titleText()));
    layout->addWidget(scaffold);
    m_sending->addControl(m_field);
    refresh();
}

SpillBoxComposeScreen::~SpillBoxComposeScreen() = default;

QString SpillBoxComposeScreen::titleText() const
{
    if (creating())
        return m_questionMode ? QStringLiteral("Ask a question") : QStringLiteral("Create SpillBox");
    return m_questionMode ? QStringLiteral("Respond") : QStringLiteral("Send a spill");
}

QString SpillBoxComposeScreen::fieldLabelText() const
{
    if (creating())
        return QStringLiteral("Your question");
    return m_questionMode ? QStringLiteral("Your response") : QStringLiteral("Your spill");
}

QString SpillBoxComposeScreen::hintText() const
{
    return creating() ? QStringLiteral("Ask your channel a question\u2026") : QStringLiteral("Write what you want to share\u2026");
}

QString SpillBoxComposeScreen::buttonText() const
{
    // Being busy wins over the other wordings.
    if (isBusy())
        return QStringLiteral("Sending\u2026");
    if (creating())
        return QStringLiteral("Post question");
    return m_questionMode ? QStringLiteral("Send response") : QStringLiteral("Send anonymously");
}

QString SpillBoxComposeScreen::sentText() const
{
    if (creating())
        return m_questionMode ? QStringLiteral("Question posted.") : QStringLiteral("SpillBox question posted.");
    return m_questionMode ? QStringLiteral("Response sent to channel admins.")
                          : QStringLiteral("Sent to SpillBox. The admin will review your spill.");
}

// The guard needs the navigator, which is looked up when the screen is shown. The flag is set only
// once a navigator was found, so a show without one leaves the next show to try again. The guard
// answers false while a send runs, and true when idle or when the screen is gone.
void SpillBoxComposeScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_guardSet)
        return;
    if (Navigator *navigator = Navigator::of(this)) {
        m_guardSet = true;
        QPointer self(this);
        navigator->setPopGuard(this, std::function<bool()>([self] { return !self || !self->isBusy(); }));
    }
}

// Cuts the text to the limit after the change. setPlainText emits textChanged itself, so
// m_trimming makes that nested call return at once.
void SpillBoxComposeScreen::onTextChanged()
{
    if (m_trimming)
        return;
    const QString text = m_field->toPlainText();
    if (text.size() > limit()) {
        // The field keeps no more than its limit, as typing or pasting past it would.
        m_trimming = true;
        // setPlainText moves the cursor to the start, so its position is put back, no further than
        // the new end. With a limit of 10, a cursor at 12 lands on 10 and one at 3 stays at 3.
        QTextCursor cursor = m_field->textCursor();
        const int position = cursor.position();
        m_field->setPlainText(capText(text, limit()));
        cursor = m_field->textCursor();
        cursor.setPosition(std::min(position, int(m_field->toPlainText().size())));
        m_field->setTextCursor(cursor);
        m_trimming = false;
    }
    refresh();
}

// The counter counts the text as typed, in the UTF-16 units the limit uses, while the button asks
// for something besides white space: two spaces count as 2 and leave it disabled.
void SpillBoxComposeScreen::refresh()
{
    const QString text = m_field->toPlainText();
    m_counter->setText(QStringLiteral("%1/%2").arg(text.size()).arg(limit()));
    const bool busy = isBusy();
    m_send->setEnabled(!busy && !text.trimmed().isEmpty());
    m_send->setText(buttonText());
    m_busyMark->setVisible(busy);
    // The icon shrinks to nothing while the busy mark shows. The icon itself stays set, so the
    // theme follower can replace it at any time.
    m_send->setIconSize(busy ? QSize(0, 0) : QSize(18, 18));
    m_errorLabel->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error.value_or(QString()));
}

bool SpillBoxComposeScreen::isBusy() const
{
    return m_sending->isRunning();
}

QCoro::Task<> SpillBoxComposeScreen::send()
{
    // These are the conditions refresh uses for the button, tested again so that a call from
    // elsewhere obeys them too. The text goes out trimmed.
    const QString text = m_field->toPlainText().trimmed();
    if (isBusy() || text.isEmpty())
        co_return;
    QPointer self(this);
    // Clears the message of an earlier attempt; its label follows at the next refresh.
    m_error.reset();
    std::exception_ptr failure;
    try {
        auto running = m_sending->run([this, text] { return post(text); });
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    // A screen that was destroyed or is no longer shown neither reports the result nor pops a
    // route.
    if (!self || !Navigator::isShown(self))
        co_return;
    if (failure) {
        // The field is not cleared, so the user can send the same text again.
        m_error = chatFailureDetails(failure);
        refresh();
        co_return;
    }
    Navigator *navigator = Navigator::of(this);
    // Read while the screen is still in place; after popRoute only local variables are used.
    const QString confirmation = sentText();
    QWidget *below = nullptr;
    if (navigator)
        navigator->popRoute(this, true);
    // The bar shows over the page below, which is now on top.
    if (navigator) {
        // Without a route on top, the navigator itself carries the bar.
        below = navigator->topRoute();
        SnackBar bar;
        bar.text = confirmation;
        bar.duration = std::chrono::milliseconds(4000);
        showSnackBar(below ? below : navigator, std::move(bar));
    }
}

// The text is taken by value, so the coroutine has its own copy while the request is out. The
// prompt id is read without a test, so it must be set whenever creating() is false.
QCoro::Task<> SpillBoxComposeScreen::post(QString text)
{
    CampusApi api = m_api;
    if (creating())
        co_await api.createSpillBox(m_channelId, text, m_clientId, m_questionMode);
    else
        co_await api.sendSpill(m_channelId, *m_promptId, text, m_clientId);
}

} // namespace nestova
