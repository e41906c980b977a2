/*
 * Walks the user through confirming an e-mail address, with one page that has three views: offer
 * to send a code, enter the code, verified. load() fills m_email and m_verified; run() checks the
 * request and hands it to the BusyAction, which calls runOnce() to talk to the server. The results
 * land in m_verified, m_codeSent, m_message and m_typedCode, and showView() builds the whole page
 * from them again. As the widgets are replaced on each redraw, whatever must survive one has to be
 * kept in those members.
 */
#include "app/screens/settings/email_verification_screen.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include "app/screens/settings/settings_widgets.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/utils/failure_details.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/circle_icon.h"
#include "app/widgets/screen_base.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

constexpr int kEmailMaxWidth = 520;
constexpr int kCodeLength = 6;
const QString kOptionalNote = QStringLiteral("Verification is optional. You can keep using Nestova and finish this later.");

// Keeps the ASCII digits and cuts the rest after six: "12a 345678" first becomes "12345678" and
// then "123456". Digits of other scripts are dropped too, which agrees with the pattern in run(),
// where \d matches ASCII digits alone.
QString digitsOf(const QString &text)
{
    QString digits;
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    return digits.left(kCodeLength);
}

// The code field. A centred line edit hides its hint while it has the keyboard; this one shows
// the hint until the first digit, as the field takes the keyboard as soon as a code was sent.
class CodeInput : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    // The base class paints first, so the hint goes on top of the finished field. Without focus
    // the base class already draws the hint itself, and drawing it here as well would paint it
    // twice.
    void paintEvent(QPaintEvent *event) override
    {
        QLineEdit::paintEvent(event);
        if (!text().isEmpty() || !hasFocus() || placeholderText().isEmpty())
            return;
        QStyleOptionFrame option;
        initStyleOption(&option);
        // The same contents area the style uses for the text, less the text margins, so that the
        // hint sits where the digits will appear.
        const QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this) - textMargins();
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(area, Qt::AlignCenter, placeholderText());
    }
};

QLabel *centredText(const QString &text, const char *style, const QString &name, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setProperty("textStyle", style);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

EmailVerificationScreen::EmailVerificationScreen(std::shared_ptr<AccommodationApi> api, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_sending(new BusyAction(this)), m_base(new ScreenBase)
{
    setObjectName(QStringLiteral("emailVerificationScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_base->setSkeleton(SkeletonLayout::form, 2, true);
    m_scaffold = new AppScaffold(m_base, this);
    m_scaffold->setAppBar(new AppBar(kTitle));
    outer->addWidget(m_scaffold);
    // Redrawn as a send or a confirmation starts, and as it ends while the page is shown.
    connect(m_sending, &BusyAction::runningChanged, this, [this](bool running) {
        if (running || Navigator::isShown(this))
            rebuild();
    });
    startDetached(load());
}

EmailVerificationScreen::~EmailVerificationScreen() = default;

bool EmailVerificationScreen::isLoading() const
{
    return m_base->state() == ScreenBase::State::loading;
}

bool EmailVerificationScreen::isBusy() const
{
    return m_sending->isRunning();
}

// Ends in showView() and not in rebuild(), which does nothing while the base still reports
// loading; the first answer has to replace the placeholder. A failed load leaves m_email and
// m_verified as they were and sets only the message.
QCoro::Task<> EmailVerificationScreen::load()
{
    QPointer self(this);
    auto api = m_api;
    auto pending = m_base->guard(api->currentUser());
    const LoadAnswer<QJsonObject> answer = co_await std::move(pending);
    if (!self || !answer.current || !Navigator::isShown(this))
        co_return;
    if (answer.value) {
        m_email = answer.value->value(QStringLiteral("email")).toString();
        // Compared with a JSON true: a missing field, a null or the string "true" counts as not
        // verified.
        m_verified = answer.value->value(QStringLiteral("emailVerified")) == QJsonValue(true);
    } else {
        // The page still offers to send a code, which loads the account again first.
        qCInfo(lcUi).noquote() << "E-mail verification: the account did not load:" << chatFailureDetails(answer.failure);
        m_message = kLoadFailed;
    }
    showView();
}

// Does nothing while another request runs, before the first load has answered or once the address
// is verified. The code is checked here, ahead of the runner, so a malformed one costs no request
// and never shows the busy state.
QCoro::Task<> EmailVerificationScreen::run(bool confirm)
{
    if (m_sending->isRunning() || isLoading() || m_verified)
        co_return;
    // \A and \z tie the pattern to the whole text, so "12345" and "1234567" both fail. Unlike $,
    // \z does not accept a line break at the end.
    static const QRegularExpression sixDigits(QStringLiteral("\\A\\d{6}\\z"));
    const QString code = m_typedCode.trimmed();
    if (confirm && !sixDigits.match(code).hasMatch()) {
        setMessage(kEnterCode);
        co_return;
    }
    // Cleared before the runner starts, because its runningChanged redraws the page and would show
    // the old message again beside the loading indicator.
    m_message.clear();
    auto running = m_sending->run([this, confirm, code] { return runOnce(confirm, code); });
    co_await std::move(running);
}

// One request, started through run() so that two never overlap. Failures from the reload check and
// from the server calls meet in one handler, which turns them into m_message. Each await is
// followed by a test of `self` before a member is touched.
QCoro::Task<> EmailVerificationScreen::runOnce(bool confirm, QString code)
{
    QPointer self(this);
    auto api = m_api;
    std::exception_ptr failure;
    try {
        // No address means the account has not been read yet, for example because the first load
        // failed. It is loaded again before anything is sent.
        if (m_email.isEmpty()) {
            auto reloading = load();
            co_await std::move(reloading);
            if (!self)
                co_return;
            // load() reports its own failure through m_message and does not throw, so the empty
            // address is the sign that it did not succeed. The exception then replaces that
            // message with kNoAccount.
            if (m_email.isEmpty())
                throw AccommodationException(kNoAccount);
        }
        // A reload may have found the address verified already: then nothing is sent.
        if (Navigator::isShown(this) && !m_verified) {
            // A copy in the coroutine frame stays valid across the await, whatever happens to
            // m_email or the screen meanwhile.
            const QString email = m_email;
            if (confirm) {
                co_await api->confirmEmailVerification(email, code);
                if (!self)
                    co_return;
                if (Navigator::isShown(this)) {
                    // The verified view has no code field, so the keyboard is given up before the
                    // redraw. Focus outside this page is left alone.
                    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
                        focused->clearFocus();
                    m_verified = true;
                    m_codeSent = false;
                }
            } else {
                // Read before the await, as m_codeSent is set afterwards. The first send changes
                // the title and adds the code field, which is answer enough; a repeated send would
                // look the same as before, so it gets a message.
                const bool sentBefore = m_codeSent;
                co_await api->requestEmailVerification();
                if (!self)
                    co_return;
                if (Navigator::isShown(this)) {
                    m_codeSent = true;
                    // Digits typed for the earlier code are dropped. The empty text also makes
                    // showView() put the keyboard in the new field.
                    m_typedCode.clear();
                    m_message = sentBefore ? kCodeSentAgain : QString();
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A page that is gone or covered gets no message. After a failure m_typedCode is left alone,
    // so the user can correct the code and confirm again.
    if (!self || !Navigator::isShown(this) || !failure)
        co_return;
    // The runner redraws the page as it clears, with the message.
    try {
        // Thrown again to sort it by type: a refusal from the service carries a text that is shown
        // as it is, while anything else goes to the log and the page shows the general
        // kOtherFailure.
        std::rethrow_exception(failure);
    } catch (const AccommodationException &refused) {
        m_message = refused.message();
    } catch (...) {
        qCInfo(lcUi).noquote() << "E-mail verification failed:" << chatFailureDetails(failure);
        m_message = kOtherFailure;
    }
}

void EmailVerificationScreen::setMessage(const QString &message)
{
    m_message = message;
    rebuild();
}

void EmailVerificationScreen::rebuild()
{
    // Until the first load answers, the placeholder stays.
    if (!isLoading())
        showView();
}

// Builds a complete new page from the state and swaps it in at the end. m_verified wins over
// m_codeSent, so the order of the choices is verified, code sent, not yet sent.
void EmailVerificationScreen::showView()
{
    // Has to be read before m_code is cleared below; the old field still exists until the new
    // content replaces it.
    const bool codeHadFocus = m_code && m_code->hasFocus();
    // Cleared first, so that the accessors return null for parts this view does not build, such as
    // the code field before a code was sent.
    m_titleLabel = m_textLabel = m_messageLabel = nullptr;
    m_code = nullptr;
    m_main = m_resend = nullptr;

    const MaterialTheme theme = ThemeScope::of(this);
    QVBoxLayout *column = nullptr;
    // In the page, though not shown until whole, so that the code field takes the keyboard
    // before it is first laid out (its focused edge is wider).
    QScrollArea *scroll = CentredColumn::scrolling(kEmailMaxWidth, &column, m_base);
    QWidget *content = column->parentWidget();
    column->setSpacing(14);

    const bool codeSent = !m_verified && m_codeSent;
    column->addSpacing(12);
    column->addWidget(new CircleIcon(m_verified ? QStringLiteral("drafts") : QStringLiteral("mark_email_unread"), 72, 36,
                                     QColor::fromRgba(theme.scheme.primaryContainer),
                                     QColor::fromRgba(theme.scheme.onPrimaryContainer), content),
                      0, Qt::AlignHCenter);
    m_titleLabel = centredText(m_verified ? QStringLiteral("Email verified")
                               : codeSent ? QStringLiteral("Check your inbox")
                                          : QStringLiteral("Verify your email"),
                               "headline", QStringLiteral("verificationTitle"), content);
    column->addWidget(m_titleLabel);
    m_textLabel = centredText(
        m_verified ? QStringLiteral("Your email address is confirmed. You’re all set.")
        : codeSent ? QStringLiteral("Enter the 6-digit code we sent to your email. The code expires in 10 minutes.")
                   : QStringLiteral("We’ll send a one-time code to confirm this email belongs to you."),
        "muted", QStringLiteral("verificationText"), content);
    column->addWidget(m_textLabel);

    if (!m_email.isEmpty()) {
        auto *card = new QFrame(content);
        card->setObjectName(QStringLiteral("addressCard"));
        card->setProperty("role", "card");
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(12);
        auto *icon = new QLabel(card);
        icon->setPixmap(AppFonts::icon(m_verified ? QStringLiteral("verified") : QStringLiteral("alternate_email"),
                                       QColor::fromRgba(theme.scheme.primary), 22)
                            .pixmap(22, 22));
        row->addWidget(icon);
        auto *address = plainLabel(m_email, card);
        address->setObjectName(QStringLiteral("addressText"));
        address->setProperty("textStyle", "subtitle");
        address->setTextFormat(Qt::PlainText);
        address->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(address, 1);
        column->addWidget(card);
    }

    if (codeSent) {
        auto *label = new QLabel(QStringLiteral("Email verification code"), content);
        label->setProperty("role", "fieldLabel");
        column->addWidget(label);
        m_code = new CodeInput(m_typedCode, content);
        m_code->setObjectName(QStringLiteral("verificationCode"));
        m_code->setAccessibleName(QStringLiteral("Email verification code"));
        m_code->setPlaceholderText(QStringLiteral("000000"));
        m_code->setInputMethodHints(Qt::ImhDigitsOnly);
        m_code->setAlignment(Qt::AlignCenter);
        QFont wide = m_code->font();
        wide.setLetterSpacing(QFont::AbsoluteSpacing, 6);
        wide.setPixelSize(22);
        m_code->setFont(wide);
        // The fields' common style sets a smaller size, which a font of the widget's own does not beat.
        m_code->setStyleSheet(QStringLiteral("QLineEdit { font-size: 22px; }"));
        m_sending->addControl(m_code);
        label->setBuddy(m_code);
        // Only digits get in, six at most, whether typed or pasted.
        connect(m_code, &QLineEdit::textEdited, this, [this](const QString &text) {
            const QString digits = digitsOf(text);
            // Text that is already clean is not set again, since setText() moves the cursor to the
            // end and would disturb an edit in the middle of the code.
            if (digits != text) {
                // Silences the textChanged of this inner setText(). Typing "12a" rewrites the
                // field to "12"; the outer textChanged that follows then stores "12" in
                // m_typedCode.
                const QSignalBlocker quiet(m_code);
                m_code->setText(digits);
            }
        });
        // What the field shows: textChanged still carries the refused characters after the
        // filter above has taken them out.
        connect(m_code, &QLineEdit::textChanged, this, [this, field = m_code] { m_typedCode = field->text(); });
        connect(m_code, &QLineEdit::returnPressed, this, [this] { startDetached(run(true)); });
        column->addWidget(m_code);
        // A redraw during typing keeps the keyboard in the field, and an empty field takes it.
        // With digits present and the focus elsewhere, for instance on a button, the focus is not
        // pulled back.
        if (codeHadFocus || m_typedCode.isEmpty())
            m_code->setFocus();
    }

    if (!m_verified && !m_message.isEmpty()) {
        m_messageLabel = centredText(m_message, "body", QStringLiteral("verificationMessage"), content);
        m_messageLabel->setAccessibleName(m_message);
        column->addWidget(m_messageLabel);
        // Announced as it appears.
        QAccessibleEvent announce(m_messageLabel, QAccessible::Alert);
        QAccessible::updateAccessibility(&announce);
    }

    m_main = new QPushButton(content);
    m_main->setObjectName(QStringLiteral("verificationMain"));
    m_main->setProperty("variant", "filled");
    m_main->setCursor(Qt::PointingHandCursor);
    m_main->setMinimumHeight(44);
    const QString mainText = m_verified ? QStringLiteral("Done")
                             : codeSent ? QStringLiteral("Confirm email")
                                        : QStringLiteral("Send verification code");
    // The indicator takes the place of the caption, so the button has no text and needs an
    // accessible name for screen readers.
    if (isBusy()) {
        auto *busyLayout = new QHBoxLayout(m_main);
        busyLayout->setContentsMargins(0, 0, 0, 0);
        busyLayout->addWidget(new ButtonLoadingIndicator(QStringLiteral("Verifying email"), std::nullopt, m_main), 0,
                              Qt::AlignCenter);
        m_main->setAccessibleName(QStringLiteral("Verifying email"));
    } else {
        m_main->setText(mainText);
    }
    m_sending->addControl(m_main);
    // codeSent is captured as it was when the button was built, so a click does what the caption
    // says: send in the first view, confirm in the second.
    connect(m_main, &QPushButton::clicked, this, [this, codeSent] {
        if (m_verified) {
            if (Navigator *navigator = Navigator::of(this))
                navigator->popRoute(this);
            return;
        }
        startDetached(run(codeSent));
    });
    column->addWidget(m_main);

    // Takes the same path as the first send. With m_codeSent already true, runOnce() answers with
    // kCodeSentAgain.
    if (codeSent) {
        m_resend = new QPushButton(QStringLiteral("Resend code"), content);
        m_resend->setObjectName(QStringLiteral("resendCode"));
        m_resend->setProperty("variant", "text");
        m_resend->setCursor(Qt::PointingHandCursor);
        m_sending->addControl(m_resend);
        connect(m_resend, &QPushButton::clicked, this, [this] { startDetached(run(false)); });
        column->addWidget(m_resend, 0, Qt::AlignHCenter);
    }
    if (!m_verified) {
        auto *note = centredText(kOptionalNote, "caption", QStringLiteral("optionalNote"), content);
        column->addWidget(note);
    }
    column->addStretch(1);
    // The content shown before goes.
    m_base->showContent(scroll);
}

} // namespace nestova
