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
#include "app/config/deployment_settings.h"
#include "app/utils/failure_details.h"
#include "app/utils/store_failures.h"
#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/check_box_label.h"
#include "app/widgets/circle_icon.h"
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
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), kIconRadius, kIconRadius);
        painter.setClipPath(clip);
        painter.drawImage(QRectF(rect()), m_image);
    }

private:
    QImage m_image;
};

QWidget *featureRow(const CampusTermsScreen::Feature &feature, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("termsFeature"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(14);
    // The feature's icon in a filled violet circle.
    layout->addWidget(new CircleIcon(QString::fromLatin1(feature.icon), kFeatureCircle, 22, QColor::fromRgba(brand::kViolet),
                                     Qt::white, row),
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

CampusTermsScreen::CampusTermsScreen(Callback onAccept, QWidget *parent) : QWidget(parent), m_onAccept(std::move(onAccept))
{
    setObjectName(QStringLiteral("campusTermsScreen"));
    setAttribute(Qt::WA_StyledBackground);
    const MaterialTheme theme = ThemeScope::of(this);
    // The page is drawn on the theme's text colour, with white texts.
    setStyleSheet(QStringLiteral(
                      "QWidget#campusTermsScreen, QWidget#termsColumn, QScrollArea, QWidget#qt_scrollarea_viewport"
                      " { background: %1; }"
                      "QLabel { color: white; background: transparent; }"
                      "QLabel#termsTitle { font-size: 29px; font-weight: 800; }"
                      "QLabel#termsSubtitle { font-size: 15px; color: rgba(255,255,255,0.82); }"
                      "QLabel#termsFeatureTitle { font-size: 15px; font-weight: 700; }"
                      "QLabel#termsFeatureText { font-size: 13px; color: rgba(255,255,255,0.72); }"
                      "QLabel#termsAgreeTitle { font-size: 14px; }"
                      "QLabel#termsQuestions { font-size: 13px; color: rgba(255,255,255,0.72); }"
                      "QWidget#termsFailureBox { background: rgba(255,255,255,0.10); border: 1px solid #FFB4AB;"
                      " border-radius: 12px; }"
                      "QLabel#termsFailure { font-size: 14px; }"
                      "QCheckBox { color: white; spacing: 0; }"
                      "QCheckBox::indicator { width: 20px; height: 20px; border: 2px solid rgba(255,255,255,0.8);"
                      " border-radius: 3px; background: transparent; }"
                      "QCheckBox::indicator:checked { background: %2; border-color: %2; image: url(\"%5\"); }"
                      "QPushButton[variant=\"text\"] { color: %3; padding: 0 6px; min-height: 32px; font-weight: 700; }"
                      "QPushButton#termsContinue { min-height: 52px; max-height: 52px; border-radius: 26px;"
                      " background: %4; color: white; font-size: 16px; }"
                      "QPushButton#termsContinue:disabled { background: rgba(255,255,255,0.16);"
                      " color: rgba(255,255,255,0.5); }")
                      .arg(QColor::fromRgba(theme.bodyTextColor).name(), QColor::fromRgba(brand::kTeal).name(),
                           QStringLiteral("#B8CAFF"), QColor::fromRgba(brand::kViolet).name(),
                           ThemeStyle::checkMarkImage(0xFFFFFFFF)));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Tab goes from control to control; the arrow and page keys still scroll the column.
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);

    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("termsColumn"));
    auto *holderLayout = new QHBoxLayout(holder);
    holderLayout->setContentsMargins(24, 32, 24, 32);
    auto *column = new QWidget(holder);
    column->setMaximumWidth(kTermsMaxWidth);
    holderLayout->addStretch();
    holderLayout->addWidget(column, 1);
    holderLayout->addStretch();
    scroll->setWidget(holder);

    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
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
    auto *busyLayout = new QHBoxLayout(m_continue);
    busyLayout->setContentsMargins(0, 0, 0, 0);
    m_busyMark = new ButtonLoadingIndicator(QStringLiteral("Loading"), 0xFFFFFFFF, m_continue);
    busyLayout->addWidget(m_busyMark, 0, Qt::AlignCenter);
    layout->addWidget(m_continue);
    layout->addSpacing(18);

    // Why the last acceptance failed and what to do, with "Retry"; shown only after a failure.
    m_failureBox = new QWidget(column);
    m_failureBox->setObjectName(QStringLiteral("termsFailureBox"));
    m_failureBox->setAttribute(Qt::WA_StyledBackground);
    auto *failureLayout = new QVBoxLayout(m_failureBox);
    failureLayout->setContentsMargins(16, 12, 12, 8);
    failureLayout->setSpacing(4);
    m_failureLabel = new QLabel(m_failureBox);
    m_failureLabel->setObjectName(QStringLiteral("termsFailure"));
    m_failureLabel->setWordWrap(true);
    m_failureLabel->setTextFormat(Qt::PlainText);
    m_failureLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    failureLayout->addWidget(m_failureLabel);
    m_retry = new QPushButton(QStringLiteral("Retry"), m_failureBox);
    m_retry->setObjectName(QStringLiteral("termsRetry"));
    m_retry->setProperty("variant", "text");
    m_retry->setCursor(Qt::PointingHandCursor);
    failureLayout->addWidget(m_retry, 0, Qt::AlignRight);
    m_failureBox->hide();
    layout->addWidget(m_failureBox);
    layout->addSpacing(18);

    auto *questions = new QLabel(QStringLiteral("Questions? ") + DeploymentSettings::current().supportEmail, column);
    questions->setObjectName(QStringLiteral("termsQuestions"));
    questions->setAlignment(Qt::AlignCenter);
    questions->setTextFormat(Qt::PlainText);
    layout->addWidget(questions);
    layout->addStretch();

    // The page starts with the keyboard on the box; Return then presses "Continue".
    setFocusProxy(m_agreeBox);
    connect(m_agreeBox, &QCheckBox::toggled, this, [this](bool checked) { setAgreed(checked); });
    connect(m_continue, &QPushButton::clicked, this, [this] { startDetached(proceed()); });
    connect(m_retry, &QPushButton::clicked, this, [this] { startDetached(proceed()); });
    connect(m_terms, &QPushButton::clicked, this, [this] { startDetached(openTerms()); });
    connect(m_privacy, &QPushButton::clicked, this, [this] { startDetached(openPrivacy()); });
    refreshButton();
}

void CampusTermsScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        startDetached(proceed());
        return;
    }
    QWidget::keyPressEvent(event);
}

void CampusTermsScreen::setAgreed(bool agreed)
{
    m_agreed = agreed;
    if (m_agreeBox->isChecked() != agreed)
        m_agreeBox->setChecked(agreed);
    refreshButton();
}

void CampusTermsScreen::refreshButton()
{
    m_continue->setEnabled(m_agreed && !m_busy);
    m_retry->setEnabled(m_agreed && !m_busy);
    m_continue->setText(m_busy ? QString() : QStringLiteral("Continue"));
    m_continue->setAccessibleName(m_busy ? QStringLiteral("Loading") : QStringLiteral("Continue"));
    m_busyMark->setVisible(m_busy);
}

void CampusTermsScreen::setFailure(std::optional<QString> failure)
{
    m_failure = std::move(failure);
    m_failureLabel->setText(m_failure.value_or(QString()));
    m_failureBox->setVisible(m_failure.has_value());
}

QCoro::Task<> CampusTermsScreen::proceed()
{
    if (!m_agreed || m_busy)
        co_return;
    m_busy = true;
    setFailure(std::nullopt);
    refreshButton();
    QPointer<CampusTermsScreen> self(this);
    Callback onAccept = m_onAccept;
    std::exception_ptr failure;
    try {
        if (onAccept)
            co_await onAccept();
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure); // a route that onAccept awaited went with its navigator
    if (failure) {
        // The acceptance was not stored (or the gate could not move on): the page stays, says
        // why, and "Retry" or "Continue" runs it again.
        qCWarning(lcUi).noquote() << "The terms could not be accepted:" << chatFailureDetails(failure);
    }
    if (!self)
        co_return;
    self->m_busy = false;
    if (failure)
        self->setFailure(storeFailureText(failure, kAgreementNotSavedText));
    self->refreshButton();
}

QCoro::Task<> CampusTermsScreen::openSitePath(QString path)
{
    // The launcher's answer is not looked at: the page stays as it is either way.
    const QUrl url(DeploymentSettings::current().siteAddress + path);
    try {
        co_await platform<UrlLauncher>().openUrl(url);
    } catch (const std::exception &e) {
        qCWarning(lcUi, "The site page could not be opened: %s", e.what());
    }
}

QCoro::Task<> CampusTermsScreen::openTerms()
{
    return openSitePath(QStringLiteral("/terms/"));
}

QCoro::Task<> CampusTermsScreen::openPrivacy()
{
    return openSitePath(QStringLiteral("/privacy/"));
}

} // namespace nestova
