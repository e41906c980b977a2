/*
 * Asks the user to agree to the terms and then runs the caller's acceptance callback. The check
 * box, the running action and the last failure are the state; refreshButton derives the look of
 * the buttons from the first two, and setFailure shows or hides the message. The button, "Retry"
 * and the Return key meet in proceed, which checks the agreement and starts accept under the busy
 * guard. accept turns an error into a message on the page, where the user can try again, and
 * leaves moving on to the callback. The two document links work independently of all this.
 */
#include "app/screens/auth/campus_terms_screen.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/config/brand_colors.h"
#include "app/config/campus_palette.h"
#include "app/config/deployment_settings.h"
#include "app/screens/auth/campus_wordmark.h"
#include "app/utils/campus_links.h"
#include "app/utils/failure_details.h"
#include "app/utils/store_failures.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/external_link.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/check_box_label.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/circle_icon.h"
#include "app/widgets/theme_follower.h"
#include "engine/async/cancelled.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/plugin_registry.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"
#include "engine/url_launcher.h"

namespace nestova {

namespace {

constexpr int kTermsMaxWidth = 520;
constexpr int kTermsIconSize = 82;
constexpr int kIconRadius = 22;
constexpr int kFeatureCircle = 44;

// The app icon with rounded corners.
class AppIconView final : public QWidget {
public:
    // The image is loaded once here and scaled to the widget's square at each paint.
    explicit AppIconView(QWidget *parent) : QWidget(parent), m_image(QStringLiteral(":/icons/web/icon-512.png"))
    {
        setFixedSize(kTermsIconSize, kTermsIconSize);
        setAccessibleName(QStringLiteral("Nestova"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        // The clip has to be set before the image is drawn, as it affects only later drawing; it
        // is what rounds the corners.
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), kIconRadius, kIconRadius);
        painter.setClipPath(clip);
        painter.drawImage(QRectF(rect()), m_image);
    }

private:
    QImage m_image;
};

// Builds one line of the feature list, owned by `parent`. The circle stays level with the title
// however many lines the text wraps to, and the text column takes the remaining width.
QWidget *featureRow(const CampusTermsScreen::Feature &feature, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("termsFeature"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(14);
    // The feature's icon in a filled violet circle.
    const CampusPalette palette = CampusPalette::of(row);
    layout->addWidget(new CircleIcon(QString::fromLatin1(feature.icon), kFeatureCircle, 22, QColor::fromRgba(palette.accent()),
                                     QColor::fromRgba(palette.onAccent()), row),
                      0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *title = new QLabel(feature.title, row);
    title->setObjectName(QStringLiteral("termsFeatureTitle"));
    auto *text = new QLabel(feature.text, row);
    text->setObjectName(QStringLiteral("termsFeatureText"));
    text->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(text);
    layout->addLayout(texts, 1);
    return row;
}

} // namespace

// Built on the first call and kept, so the returned reference stays valid. The order of the list
// is the order on the page.
const QList<CampusTermsScreen::Feature> &CampusTermsScreen::features()
{
    static const QList<Feature> list = {
        {"apartment", QStringLiteral("Find your place"),
         QStringLiteral("Discover accommodation and potential roommates around campus.")},
        {"groups", QStringLiteral("Meet your people"), QStringLiteral("Connect with students, communities and campus events.")},
        {"shield", QStringLiteral("Your information matters"),
         QStringLiteral("See how your account, posts and marketplace activity are handled.")},
    };
    return list;
}

CampusTermsScreen::CampusTermsScreen(Callback onAccept, QWidget *parent)
    : QWidget(parent), m_onAccept(std::move(onAccept)), m_accepting(new BusyAction(this))
{
    // Refreshes the buttons whenever an acceptance starts or ends. The buttons do not exist yet at
    // this point, which is fine because nothing can run before the constructor is done; its last
    // line sets their first state.
    connect(m_accepting, &BusyAction::runningChanged, this, [this] { refreshButton(); });
    setObjectName(QStringLiteral("campusTermsScreen"));
    // Without this attribute Qt does not paint a style sheet background on a subclass of QWidget.
    setAttribute(Qt::WA_StyledBackground);
    // The page is drawn on the theme's text colour, with white texts.
    ThemeFollower::styleSheet(this, [](const MaterialTheme &theme) {
        const CampusPalette palette = CampusPalette::fromTheme(theme);
        const auto onAccent = [&palette](double opacity) {
            QColor colour = QColor::fromRgba(palette.onAccent());
            colour.setAlphaF(float(opacity));
            return ThemeStyle::css(colour.rgba());
        };
        // The first arg call fills %1 to %9 and the second the two numbers left, %10 and %11. Each
        // call takes the lowest numbers still present, so a new placeholder must be numbered in
        // step with the order of the values, or the colours after it shift.
        return QStringLiteral(
                   "QWidget#campusTermsScreen, QWidget#termsColumn, QScrollArea, QWidget#qt_scrollarea_viewport"
                   " { background: %1; }"
                   "QLabel { color: %6; background: transparent; }"
                   "QLabel#termsTitle { font-size: 29px; font-weight: 800; }"
                   "QLabel#termsSubtitle { font-size: 15px; color: %7; }"
                   "QLabel#termsFeatureTitle { font-size: 15px; font-weight: 700; }"
                   "QLabel#termsFeatureText { font-size: 13px; color: %8; }"
                   "QLabel#termsAgreeTitle { font-size: 14px; }"
                   "QLabel#termsQuestions { font-size: 13px; color: %8; }"
                   "QLabel#termsFailure { font-size: 14px; }"
                   "QCheckBox { color: %6; spacing: 0; }"
                   "QCheckBox::indicator { width: 20px; height: 20px; border: 2px solid %9;"
                   " border-radius: 3px; background: transparent; }"
                   "QCheckBox::indicator:checked { background: %2; border-color: %2; image: url(\"%5\"); }"
                   "QPushButton[variant=\"text\"] { color: %3; padding: 0 6px; min-height: 32px; font-weight: 700; }"
                   "QPushButton#termsContinue { min-height: 52px; max-height: 52px; border-radius: 26px;"
                   " background: %4; color: %6; font-size: 16px; }"
                   "QPushButton#termsContinue:disabled { background: %10;"
                   " color: %11; }")
            .arg(ThemeStyle::css(theme.bodyTextColor), ThemeStyle::css(brand::kTeal), ThemeStyle::css(CampusWordmark::kLightTrailing),
                 ThemeStyle::css(palette.accent()), ThemeStyle::checkMarkImage(palette.onAccent()), onAccent(1), onAccent(0.82),
                 onAccent(0.72), onAccent(0.8))
            .arg(onAccent(0.16), onAccent(0.5));
    });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Tab goes from control to control; the arrow and page keys still scroll the column.
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);

    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns it.
    auto *holder = new CentredColumn(kTermsMaxWidth, QMargins(24, 32, 24, 32));
    holder->setObjectName(QStringLiteral("termsColumn"));
    QWidget *column = holder->column();
    scroll->setWidget(holder);

    QVBoxLayout *layout = holder->columnLayout();
    layout->setSpacing(0);
    // Together with the stretch at the end this centres the content when the window is taller than
    // it; in a smaller window both shrink to nothing and the area scrolls.
    layout->addStretch();
    layout->addWidget(new AppIconView(column), 0, Qt::AlignHCenter);
    layout->addSpacing(22);
    auto *title = new QLabel(QStringLiteral("Welcome to Nestova"), column);
    title->setObjectName(QStringLiteral("termsTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    layout->addWidget(title);
    layout->addSpacing(8);
    auto *subtitle = new QLabel(QStringLiteral("Everything student life, in one place."), column);
    subtitle->setObjectName(QStringLiteral("termsSubtitle"));
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    layout->addWidget(subtitle);
    layout->addSpacing(28);
    for (const Feature &feature : features())
        layout->addWidget(featureRow(feature, column));
    layout->addSpacing(20);

    auto *agreeRow = new QHBoxLayout;
    agreeRow->setSpacing(12);
    m_agreeBox = new QCheckBox(column);
    m_agreeBox->setObjectName(QStringLiteral("termsAgree"));
    agreeRow->addWidget(m_agreeBox, 0, Qt::AlignTop);
    auto *agreeTexts = new QVBoxLayout;
    agreeTexts->setSpacing(2);
    auto *agreeTitle = new CheckBoxLabel(QStringLiteral("I have read and agree to:"), m_agreeBox, column);
    agreeTitle->setObjectName(QStringLiteral("termsAgreeTitle"));
    agreeTexts->addWidget(agreeTitle);
    auto *links = new QHBoxLayout;
    links->setSpacing(4);
    // The object names serve to find the two links; their colour comes from the sheet's rule for
    // the "text" variant, set in the loop below.
    m_terms = new QPushButton(QStringLiteral("Terms of Use"), column);
    m_terms->setObjectName(QStringLiteral("termsOfUse"));
    m_privacy = new QPushButton(QStringLiteral("Privacy Policy"), column);
    m_privacy->setObjectName(QStringLiteral("privacyPolicy"));
    for (QPushButton *link : {m_terms, m_privacy}) {
        link->setProperty("variant", "text");
        link->setCursor(Qt::PointingHandCursor);
        links->addWidget(link);
    }
    links->addStretch();
    agreeTexts->addLayout(links);
    agreeRow->addLayout(agreeTexts, 1);
    layout->addLayout(agreeRow);
    layout->addSpacing(20);

    m_continue = new QPushButton(QStringLiteral("Continue"), column);
    m_continue->setObjectName(QStringLiteral("termsContinue"));
    m_continue->setProperty("cornerRadius", 26); // its own sheet's radius: a pill 52 high
    m_continue->setCursor(Qt::PointingHandCursor);
    // A layout inside the button puts the loading mark over its centre, where the text is normally
    // drawn. The two would overlap, which is why refreshButton empties the text while the mark is
    // visible.
    auto *busyLayout = new QHBoxLayout(m_continue);
    busyLayout->setContentsMargins(0, 0, 0, 0);
    m_busyMark = new ButtonLoadingIndicator(QStringLiteral("Loading"), 0xFFFFFFFF, m_continue);
    busyLayout->addWidget(m_busyMark, 0, Qt::AlignCenter);
    layout->addWidget(m_continue);
    layout->addSpacing(18);

    // Why the last acceptance failed and what to do, with "Retry"; shown only after a failure.
    // A box under the button rather than a page state: the page and its agreement stay as they
    // are, and "Continue" works as well as "Retry".
    m_failureBox = new FailureView(FailureView::Form::box, QString(), column);
    m_failureBox->setObjectName(QStringLiteral("termsFailureBox"));
    // The page is drawn in the inverse of the theme.
    m_failureBox->setOnInverseSurface(true);
    // The label and the retry button come from the box; the screen keeps pointers to them to set
    // the text and the enabled state. The new object name is what makes the sheet's rule for the
    // failure text apply.
    m_failureLabel = m_failureBox->messageLabel();
    m_failureLabel->setObjectName(QStringLiteral("termsFailure"));
    m_retry = m_failureBox->retryButton();
    m_retry->setObjectName(QStringLiteral("termsRetry"));
    m_failureBox->hide();
    layout->addWidget(m_failureBox);
    layout->addSpacing(18);

    auto *questions = new QLabel(QStringLiteral("Questions? ") + DeploymentSettings::current().supportEmail, column);
    questions->setObjectName(QStringLiteral("termsQuestions"));
    questions->setAlignment(Qt::AlignCenter);
    // The address comes from the settings, so it is shown literally and never interpreted as rich
    // text.
    questions->setTextFormat(Qt::PlainText);
    layout->addWidget(questions);
    layout->addStretch();

    // The page starts with the keyboard on the box; Return then presses "Continue".
    setFocusProxy(m_agreeBox);
    // The box reports clicks and changes made by code alike, so m_agreed follows it in both cases.
    connect(m_agreeBox, &QCheckBox::toggled, this, [this](bool checked) { setAgreed(checked); });
    connect(m_continue, &QPushButton::clicked, this, [this] { startDetached(proceed()); });
    // Retrying takes the same path as "Continue", with the same checks, and clears the old message
    // first.
    connect(m_failureBox, &FailureView::retryRequested, this, [this] { startDetached(proceed()); });
    connect(m_terms, &QPushButton::clicked, this, [this] { startDetached(openTerms()); });
    connect(m_privacy, &QPushButton::clicked, this, [this] { startDetached(openPrivacy()); });
    // Has to come after all the widgets it touches have been created: "Continue", "Retry" and the
    // loading mark.
    refreshButton();
}

// Return does not pass through the button, so its disabled state does not hold the key back;
// proceed makes the check. Without agreement the key is consumed and nothing happens.
void CampusTermsScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        startDetached(proceed());
        return;
    }
    QWidget::keyPressEvent(event);
}

// Callable from code as well as from the box. When the box differs, setChecked emits toggled and
// this method is entered again with the same value; by then the box matches, so the nesting ends
// after one level. m_agreed is set first, so the inner call already sees the new state.
void CampusTermsScreen::setAgreed(bool agreed)
{
    m_agreed = agreed;
    if (m_agreeBox->isChecked() != agreed)
        m_agreeBox->setChecked(agreed);
    refreshButton();
}

bool CampusTermsScreen::busy() const
{
    return m_accepting->isRunning();
}

// Derives everything from the agreement and the running action, so it can be called at any time
// and in any order. "Retry" needs the agreement too: taking the tick away after a failure disables
// both buttons. The accessible name is set separately because the visible text is empty while
// loading.
void CampusTermsScreen::refreshButton()
{
    const bool running = busy();
    m_continue->setEnabled(m_agreed && !running);
    m_retry->setEnabled(m_agreed && !running);
    m_continue->setText(running ? QString() : QStringLiteral("Continue"));
    m_continue->setAccessibleName(running ? QStringLiteral("Loading") : QStringLiteral("Continue"));
    m_busyMark->setVisible(running);
}

// No value clears the text and hides the box; a value shows it. Text and visibility change
// together here, so an old message cannot reappear.
void CampusTermsScreen::setFailure(std::optional<QString> failure)
{
    m_failure = std::move(failure);
    m_failureLabel->setText(m_failure.value_or(QString()));
    m_failureBox->setVisible(m_failure.has_value());
}

QCoro::Task<> CampusTermsScreen::proceed()
{
    // The gate for all the ways in, among them the Return key, which ignores disabled buttons. It
    // stands before the message is cleared, so a press that is turned away leaves the last failure
    // on the page.
    if (!m_agreed || busy())
        co_return;
    setFailure(std::nullopt);
    // The action counts as running until accept completes, which covers the whole wait for the
    // callback.
    auto pending = m_accepting->run([this] { return accept(); });
    co_await std::move(pending);
}

QCoro::Task<> CampusTermsScreen::accept()
{
    // The callback may lead to this screen being deleted while it is awaited. The guarded pointer
    // tells afterwards whether the screen still exists, and the local copy keeps the callback
    // alive even if the member is gone. After the wait no member may be used except through
    // `self`.
    QPointer<CampusTermsScreen> self(this);
    Callback onAccept = m_onAccept;
    // The exception is kept beyond the handler because three later steps need it: the check for
    // cancellation, the log entry and the text for the user.
    std::exception_ptr failure;
    try {
        if (onAccept)
            co_await onAccept();
    } catch (...) {
        failure = std::current_exception();
    }
    // Must come before the logging and the message, so that a cancelled wait is passed on to the
    // caller and not reported as a failed acceptance.
    rethrowIfCancelled(failure); // a route that onAccept awaited went with its navigator
    if (!failure)
        co_return;
    // The acceptance was not stored (or the gate could not move on): the page stays, says why,
    // and "Retry" or "Continue" runs it again.
    qCWarning(lcUi).noquote() << "The terms could not be accepted:" << chatFailureDetails(failure);
    // The log entry above is written in either case, but the message needs a screen to appear on.
    if (self)
        self->setFailure(failureText<StoreUnavailableException>(failure, kAgreementNotSavedText));
}

// Takes the path by value because this is a coroutine: the parameter is kept in its frame, whereas
// a reference to the caller's temporary could dangle once it suspends.
QCoro::Task<> CampusTermsScreen::openSitePath(QString path)
{
    // When no browser opens the page, the user is told so; the page stays as it is either way.
    co_await openExternalLink(this, QUrl(publicSiteLink(path)));
}

// Not a coroutine itself: it hands on the task of openSitePath, which the caller awaits or
// detaches. The path starts with a slash and is completed by publicSiteLink.
QCoro::Task<> CampusTermsScreen::openTerms()
{
    return openSitePath(QStringLiteral("/terms/"));
}

QCoro::Task<> CampusTermsScreen::openPrivacy()
{
    return openSitePath(QStringLiteral("/privacy/"));
}

} // namespace nestova
