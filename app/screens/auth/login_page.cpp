/*
 * Runs the sign-in page: one widget that moves between login, registration, password reset and
 * signed-in modes. A mode change goes through rebuildSection(), which discards the old section and
 * builds a new one around text fields that live as long as the page. The primary button's form
 * actions pass through run(), which admits one at a time and validates the form first; BusyAction
 * then reports running and failure. refreshState() derives what the widgets show from the shared
 * flags, so code that changes a flag calls it afterwards. Coroutines hold a QPointer to the page,
 * because it may be destroyed while they wait.
 */
#include "app/screens/auth/login_page.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include "app/screens/auth/auth_brand_panel.h"
#include "app/screens/auth/auth_help_dialog.h"
#include "app/screens/auth/auth_validators.h"
#include "app/screens/auth/campus_wordmark.h"
#include "app/services/business/api_exception.h"
#include "app/services/business/session_store.h"
#include "app/utils/api_errors.h"
#include "app/utils/failure_details.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/breakpoint.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/validate_and_reveal.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/frame_callbacks.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

constexpr int kWideMargin = 64;
constexpr int kNarrowMargin = 22;

// The form column's background: a diagonal gradient with the app icon drawn faintly at its right.
class FormArea final : public QWidget {
public:
    // The icon is loaded once here, so that repainting only scales it.
    explicit FormArea(QWidget *parent) : QWidget(parent), m_icon(QStringLiteral(":/icons/web/icon-512.png"))
    {
        setObjectName(QStringLiteral("authFormArea"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const MaterialTheme theme = ThemeScope::of(this);
        const QColor surface = QColor::fromRgba(theme.scaffoldBackground);
        QColor tint = QColor::fromRgba(theme.scheme.primaryContainer);
        // The tint's alpha is a mixing weight: 35 % of the container colour in a light theme, 18 %
        // in a dark one.
        tint.setAlphaF(theme.isDark() ? 0.18 : 0.35);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, surface);
        // Mixes the two colours by hand into an opaque one, channel by channel. With a light
        // theme, a surface red of 1.0 and a tint red of 0.8 give 1.0 × 0.65 + 0.8 × 0.35 = 0.93.
        gradient.setColorAt(1, QColor::fromRgbF(surface.redF() * (1 - tint.alphaF()) + tint.redF() * tint.alphaF(),
                                                surface.greenF() * (1 - tint.alphaF()) + tint.greenF() * tint.alphaF(),
                                                surface.blueF() * (1 - tint.alphaF()) + tint.blueF() * tint.alphaF()));
        painter.fillRect(rect(), gradient);
        if (!m_icon.isNull()) {
            // The icon takes half the height, at most 360 pixels, and a third of it runs off the
            // right edge. In an area 800 wide and 600 high the side is 300, so it is drawn from x
            // = 600 to 900 and from y = 150 to 450.
            const int side = qMin(360, height() / 2);
            painter.setOpacity(0.075);
            painter.drawImage(QRect(width() - side * 2 / 3, (height() - side) / 2, side, side), m_icon);
        }
    }

private:
    QImage m_icon;
};

// Turns a field's name into its widget's object name. "identifier" already takes "emailField", so
// "email" needs a different key; "phone" simply becomes "phoneField".
QString fieldKey(const QString &name)
{
    // The sign-in keys of the identifier and password fields are fixed; the others follow their name.
    if (name == QLatin1String("identifier"))
        return QStringLiteral("emailField");
    if (name == QLatin1String("password"))
        return QStringLiteral("passwordField");
    if (name == QLatin1String("email"))
        return QStringLiteral("emailAddressField");
    return name + QStringLiteral("Field");
}

// Qt does not re-evaluate style sheet rules that select on a property when that property changes.
// Unpolishing and polishing the widget makes it pick them up.
void repolish(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace

// The fields whose text is checked for availability while it is typed. Each has an entry in
// m_availability with its own timer, and the loops that start or cancel checks go by this list.
const QStringList &LoginPage::checkedFields()
{
    static const QStringList fields{QStringLiteral("username"), QStringLiteral("email"), QStringLiteral("phone")};
    return fields;
}

// The order matters here: the busy action exists before anything calls refreshState(), which asks
// busy(). The fields, the column and the availability timers must exist before the first
// rebuildSection(), and the brand panel and narrow header before applyLayout().
LoginPage::LoginPage(Callback onSignedIn, QWidget *parent) : QWidget(parent), m_onSignedIn(std::move(onSignedIn))
{
    setObjectName(QStringLiteral("loginPage"));
    m_acting = new BusyAction(this);
    // The server's refusals speak for themselves; anything else reads the fixed sentence.
    m_acting->reportFailures(this, [](std::exception_ptr failure) {
        const QString text = failureText<ApiException>(failure, kCouldNotCompleteText);
        // The exception is thrown again only to choose what to log. An ApiException is left out of
        // the log, since its own text is what the user reads; other failures show the fixed
        // sentence, so their details go to the log.
        try {
            std::rethrow_exception(failure);
        } catch (const ApiException &) {
        } catch (const std::exception &e) {
            qCWarning(lcUi, "A sign-in action failed: %s", e.what());
        } catch (...) {
            qCWarning(lcUi).noquote() << "A sign-in action failed:" << chatFailureDetails(failure);
        }
        return text;
    });
    connect(m_acting, &BusyAction::runningChanged, this, [this] { refreshState(); });
    ThemeFollower::styleSheet(this, [](const MaterialTheme &theme) {
        const ColorScheme &s = theme.scheme;
        // %1 is the primary colour, %2 the muted text colour and %3 the colour on primary. The
        // primary button has the same rule for its disabled state, so it keeps its look while it
        // is disabled during an action.
        return QStringLiteral("QLabel#authTitle { font-size: 30px; font-weight: 700; }"
                              "QLabel#authSubtitle { font-size: 16px; color: %2; }"
                              "QLabel#authTagline { font-size: 16px; color: %2; }"
                              "QLabel[role=\"authHint\"] { font-size: 13px; color: %2; }"
                              "QPushButton[role=\"authPrimary\"], QPushButton[role=\"authPrimary\"]:disabled {"
                              " min-height: 50px; border-radius: 25px; border: none; background: %1; color: %3;"
                              " font-size: 16px; font-weight: 600; padding: 0 20px; }"
                              "QPushButton[role=\"authLink\"] { border: none; background: transparent; color: %1;"
                              " font-weight: 600; padding: 4px 8px; }"
                              "QPushButton[role=\"authLink\"]:disabled { color: %2; }"
                              "QLabel[role=\"availability\"] { font-size: 12px; }")
            .arg(ThemeStyle::css(s.primary), ThemeStyle::css(s.onSurfaceVariant), ThemeStyle::css(s.onPrimary));
    });

    // A hidden parent for fields that the current section does not use. They keep their text there
    // and stay invisible.
    m_fieldHome = new QWidget(this);
    m_fieldHome->hide();
    createFields();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget;
    auto *scaffold = new AppScaffold(content, this);
    outer->addWidget(scaffold);

    auto *columns = new QHBoxLayout(content);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    // Both columns have stretch 1 and share the width equally. When applyLayout() hides the brand
    // panel, the form area takes the whole width.
    m_brandPanel = new AuthBrandPanel(content);
    columns->addWidget(m_brandPanel, 1);
    m_formArea = new FormArea(content);
    columns->addWidget(m_formArea, 1);

    auto *areaLayout = new QVBoxLayout(m_formArea);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(m_formArea);
    m_scroll->setObjectName(QStringLiteral("authScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // The scroll area and its holder must stay transparent, or they would cover the gradient and
    // icon painted by FormArea.
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget#authHolder { background: transparent; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    areaLayout->addWidget(m_scroll);

    auto *holder = new CentredColumn(kFormMaxWidth, QMargins(kNarrowMargin, 32, kNarrowMargin, 32));
    holder->setObjectName(QStringLiteral("authHolder"));
    holder->setAutoFillBackground(false);
    m_column = holder->column();
    m_scroll->setWidget(holder);

    m_columnLayout = holder->columnLayout();
    m_columnLayout->setSpacing(0);
    // This stretch and the closing one share the spare height, so a short section sits in the
    // middle of the column. The stretch is item 0 and the narrow header item 1, which is why
    // rebuildSection() inserts at 2.
    m_columnLayout->addStretch(1);
    m_narrowHeader = new QWidget(m_column);
    auto *headerLayout = new QVBoxLayout(m_narrowHeader);
    headerLayout->setContentsMargins(0, 0, 0, 24);
    headerLayout->setSpacing(6);
    headerLayout->addWidget(new CampusWordmark(false, 29, m_narrowHeader), 0, Qt::AlignHCenter);
    auto *tagline = new QLabel(QStringLiteral("Your campus life starts here"), m_narrowHeader);
    tagline->setObjectName(QStringLiteral("authTagline"));
    tagline->setAlignment(Qt::AlignCenter);
    headerLayout->addWidget(tagline);
    m_columnLayout->addWidget(m_narrowHeader);
    // The section goes here (index 2), then the closing stretch.
    m_columnLayout->addStretch(1);

    for (const QString &field : checkedFields()) {
        Availability &state = m_availability[field];
        // The timer comes from Clock rather than being a plain QTimer, so it follows whichever
        // clock is current. Being single-shot, it runs one check per start.
        state.timer = Clock::current().createTimer();
        state.timer->setSingleShot(true);
        connect(state.timer.get(), &ClockTimer::timeout, this, [this, field] { startDetached(runCheck(field)); });
    }

    rebuildSection();
    applyLayout();
    // The field and button icons are drawn in theme colours.
    ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
        // Only actions with a "glyph" property are redrawn in this loop. The show/hide buttons
        // have none, because their icon depends on the hidden flags; refreshState() redraws those,
        // together with the primary button's icon.
        const QColor iconColor = QColor::fromRgba(theme.scheme.onSurfaceVariant);
        for (QLineEdit *edit : std::as_const(m_fields))
            for (QAction *action : edit->actions())
                if (const QString glyph = action->property("glyph").toString(); !glyph.isEmpty())
                    action->setIcon(AppFonts::icon(glyph, iconColor, 20));
        refreshState();
    });
    // Not awaited: the page is usable at once, and loadInstitutions() rebuilds the section later
    // if it shows a step that needs the list.
    startDetached(loadInstitutions());
}

// Stops the timers first, so that no check starts while the page is being taken down.
LoginPage::~LoginPage()
{
    for (auto &[name, state] : m_availability)
        if (state.timer)
            state.timer->stop();
}

// Makes the nine fields once for the page's lifetime. The names given here are the keys that
// field(), text() and the section builders use, so a renamed field must be renamed there too.
void LoginPage::createFields()
{
    makeField(QStringLiteral("identifier"), QStringLiteral("person_outline"));
    makeField(QStringLiteral("email"), QStringLiteral("mail_outline"));
    makeField(QStringLiteral("password"), QStringLiteral("lock_outline"), true, false);
    makeField(QStringLiteral("confirmation"), QStringLiteral("lock_outline"), true, true);
    makeField(QStringLiteral("otp"), QStringLiteral("pin"));
    makeField(QStringLiteral("fullName"), QStringLiteral("badge"));
    makeField(QStringLiteral("businessName"), QStringLiteral("storefront"));
    makeField(QStringLiteral("username"), QStringLiteral("alternate_email"));
    makeField(QStringLiteral("phone"), QStringLiteral("phone"));
    // Hints choose the layout of an on-screen keyboard; they do not filter what a hardware
    // keyboard types.
    field(QStringLiteral("email"))->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    field(QStringLiteral("otp"))->setInputMethodHints(Qt::ImhDigitsOnly);
    field(QStringLiteral("phone"))->setInputMethodHints(Qt::ImhDialableCharactersOnly);

    for (const QString &name : checkedFields())
        connect(field(name), &QLineEdit::textChanged, this, [this, name] { scheduleAvailability(name); });
    connect(field(QStringLiteral("businessName")), &QLineEdit::textChanged, this, [this] { refreshState(); });
}

// Creates a field under the hidden home and registers it by name. `password` adds masking and a
// show/hide button; `confirmation` only decides which of the two hidden flags that button flips,
// so the two password fields are shown and hidden independently.
QLineEdit *LoginPage::makeField(const QString &name, const QString &icon, bool password, bool confirmation)
{
    auto *edit = new QLineEdit(m_fieldHome);
    edit->setObjectName(fieldKey(name));
    // Even padding above and below keeps the icons centred on the text.
    edit->setStyleSheet(QStringLiteral("QLineEdit { padding: 12px 10px 12px 6px; }"));
    const QColor iconColor = QColor::fromRgba(ThemeScope::of(this).scheme.onSurfaceVariant);
    // The glyph's name is kept on the action so that the theme follower can draw the icon again in
    // a new colour.
    edit->addAction(AppFonts::icon(icon, iconColor, 20), QLineEdit::LeadingPosition)->setProperty("glyph", icon);
    if (password) {
        edit->setEchoMode(QLineEdit::Password);
        QAction *toggle = edit->addAction(AppFonts::icon(QStringLiteral("visibility"), iconColor, 20), QLineEdit::TrailingPosition);
        toggle->setObjectName(QStringLiteral("showHide"));
        toggle->setToolTip(QStringLiteral("Show password"));
        connect(toggle, &QAction::triggered, this, [this, confirmation] {
            // Only the flag changes here; refreshState() then sets the echo mode, the icon and the
            // tooltip from it.
            bool &hidden = confirmation ? m_hideConfirmations : m_hidePasswords;
            hidden = !hidden;
            refreshState();
        });
    }
    // Return in a field reaches the page (a line edit passes it on), which presses the primary button.
    m_fields.insert(name, edit);
    return edit;
}

QLineEdit *LoginPage::field(const QString &name) const
{
    return m_fields.value(name);
}

// An unknown name gives an empty string, since field() returns null for it.
QString LoginPage::text(const QString &name) const
{
    const QLineEdit *edit = field(name);
    return edit ? edit->text() : QString();
}

// Names the section on show, with the step included for registration: step 2 gives "register-2".
// It serves as the section's object name, and orderFocus() compares it to tell a new section from
// a rebuilt one.
QString LoginPage::sectionKey() const
{
    switch (m_mode) {
    case AuthMode::login:
        return QStringLiteral("login");
    case AuthMode::registration:
        return QStringLiteral("register-%1").arg(m_step);
    case AuthMode::forgotPassword:
        return QStringLiteral("forgot");
    case AuthMode::resetPassword:
        return QStringLiteral("reset");
    case AuthMode::signedIn:
        return QStringLiteral("signedIn");
    }
    return {};
}

bool LoginPage::isTwoColumn() const
{
    return breakpoints::kSignInBrandPanel.reachedBy(width());
}

void LoginPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyLayout();
}

// Shows either the brand panel or the narrow header, never both, and sets the side margins to
// match. It runs on every resize and once from the constructor. The cast relies on the scroll
// area's widget being the CentredColumn set there.
void LoginPage::applyLayout()
{
    const bool wide = isTwoColumn();
    m_brandPanel->setVisible(wide);
    m_narrowHeader->setVisible(!wide);
    const int side = wide ? kWideMargin : kNarrowMargin;
    static_cast<CentredColumn *>(m_scroll->widget())->setColumnMargins(QMargins(side, 32, side, 32));
}

// Enter acts as a click on the primary button, so it takes the same path through validation and
// the busy check. Without an enabled button, or while an action runs, the key goes on to the base
// class.
void LoginPage::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_primary && m_primary->isEnabled() && !busy()) {
        m_primary->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Created on first use. Callers keep their own shared pointer, so the API object survives a
// request even if the page is destroyed during it.
std::shared_ptr<AuthApi> LoginPage::authApi()
{
    if (!m_api)
        m_api = std::make_shared<AuthApi>(std::make_shared<HttpClient>());
    return m_api;
}

// Fetches the institution list in the background. A failure is only logged, and the list keeps its
// earlier content.
QCoro::Task<> LoginPage::loadInstitutions()
{
    QPointer<LoginPage> self(this);
    QList<CampusInstitution> list;
    try {
        list = co_await CampusInstitution::load();
    } catch (const std::exception &e) {
        qCWarning(lcUi, "The institution list could not be loaded: %s", e.what());
        co_return;
    }
    if (!self)
        co_return;
    self->m_institutions = list;
    // Registration steps 0 and 2 are left as they are when the list arrives; at another step the
    // section is rebuilt with it. The typed text survives, because the fields outlive the section.
    if (self->m_mode == AuthMode::registration && self->m_step != 0 && self->m_step != 2)
        self->rebuildSection();
}

// ---- Modes ----

void LoginPage::setMode(AuthMode mode)
{
    // Changes the mode without clearing a field or stopping a check. Actions that have just
    // succeeded use this directly; switchMode() adds the clean-up.
    m_mode = mode;
    rebuildSection();
}

// Stops checks still waiting on their timers, advances each field's generation and forgets which
// fields were being checked. The timers must exist, so this cannot run before the constructor has
// created them.
void LoginPage::cancelAvailability()
{
    for (const QString &name : checkedFields()) {
        Availability &state = m_availability[name];
        state.timer->stop();
        state.generation.next();
    }
    m_checking.clear();
}

// Moves to another mode with a clean start. Registration begins again at step 0 and the one-time
// code is always cleared. The passwords are cleared only on the way to login or forgotten
// password; the other fields keep their text, so an email typed in one mode is still there in the
// next.
void LoginPage::switchMode(AuthMode mode)
{
    cancelAvailability();
    if (mode == AuthMode::registration)
        m_step = 0;
    field(QStringLiteral("otp"))->clear();
    if (mode == AuthMode::login || mode == AuthMode::forgotPassword) {
        field(QStringLiteral("password"))->clear();
        field(QStringLiteral("confirmation"))->clear();
    }
    // The focused widget may belong to the section about to be discarded. With no focus left in
    // the page, orderFocus() is free to place it on the new section's first input.
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    // The section is built anew, so its fields show no validation message.
    setMode(mode);
    // Waits a frame so that the new section is laid out before the view returns to the top.
    afterNextFrame(this, [this] { m_scroll->verticalScrollBar()->setValue(0); });
}

void LoginPage::showMessage(const QString &text)
{
    SnackBar bar;
    bar.text = text;
    bar.duration = std::chrono::milliseconds(4000);
    showSnackBar(this, bar);
}

bool LoginPage::busy() const
{
    return m_acting->isRunning();
}

void LoginPage::setRemember(bool remember)
{
    m_remember = remember;
    refreshState();
}

QCoro::Task<> LoginPage::startAction(Action action)
{
    return run(action);
}

// The common path of the form actions. A second call while one runs does nothing, and neither does
// a call with an invalid form, whose errors validateAndReveal() brings up. Exceptions from the
// action are left to m_acting, whose failure handler is set in the constructor.
QCoro::Task<> LoginPage::run(Action action)
{
    if (busy())
        co_return;
    if (!validateAndReveal(m_form))
        co_return;
    QPointer<LoginPage> self(this);
    // The page is held weakly and tested again when the action starts, since the member function
    // pointer needs a living page.
    auto submit = [self, action]() -> QCoro::Task<> {
        if (self)
            co_await (self.data()->*action)();
    };
    auto running = m_acting->run(std::move(submit));
    co_await std::move(running);
}

// Signs in, stores the session, tells the owner, and only then shows the signed-in mode. An
// exception at any step skips the rest, so the form stays as it was. The identifier is trimmed,
// but the password is sent exactly as typed, because spaces may be part of it.
QCoro::Task<> LoginPage::submitLogin()
{
    QPointer<LoginPage> self(this);
    const std::shared_ptr<AuthApi> api = authApi();
    // Copied before the first wait: the callback must still be callable if the page is destroyed
    // during the request.
    const Callback onSignedIn = m_onSignedIn;
    const JsonMembers body{{QStringLiteral("identifier"), text(QStringLiteral("identifier")).trimmed()},
                           {QStringLiteral("password"), text(QStringLiteral("password"))},
                           {QStringLiteral("remember"), m_remember}};
    const QJsonObject answer = co_await api->postSession(QStringLiteral("/login"), body);
    // The session is saved before the callback runs, so that the callback can rely on it.
    co_await SessionStore::save(answer);
    if (onSignedIn)
        co_await onSignedIn();
    if (!self)
        co_return;
    const QJsonValue name = answer.value(QStringLiteral("user")).toObject().value(QStringLiteral("displayName"));
    // A missing, empty or non-text display name falls back to a general one, so the greeting is
    // never left blank.
    self->m_displayName = name.isString() && !name.toString().isEmpty() ? name.toString() : QStringLiteral("Nestova user");
    self->setMode(AuthMode::signedIn);
}

QCoro::Task<> LoginPage::submitForgotPassword()
{
    QPointer<LoginPage> self(this);
    const std::shared_ptr<AuthApi> api = authApi();
    const JsonMembers body{{QStringLiteral("email"), text(QStringLiteral("email")).trimmed()}};
    co_await api->post(QStringLiteral("/password/forgot"), body);
    if (!self)
        co_return;
    // The email field keeps its text through the rebuild, and submitResetPassword() sends it again
    // along with the code.
    self->setMode(AuthMode::resetPassword);
    self->showMessage(QStringLiteral("If that email exists, a reset code has been sent."));
}

QCoro::Task<> LoginPage::submitResetPassword()
{
    // The match is tested before anything is sent. A mismatch is no exception: the action ends
    // normally with a message, and the fields keep their text for correction.
    if (text(QStringLiteral("password")) != text(QStringLiteral("confirmation"))) {
        showMessage(QStringLiteral("Passwords do not match."));
        co_return;
    }
    QPointer<LoginPage> self(this);
    const std::shared_ptr<AuthApi> api = authApi();
    const JsonMembers body{{QStringLiteral("email"), text(QStringLiteral("email")).trimmed()},
                           {QStringLiteral("code"), text(QStringLiteral("otp")).trimmed()},
                           {QStringLiteral("password"), text(QStringLiteral("password"))}};
    co_await api->post(QStringLiteral("/password/reset"), body);
    if (!self)
        co_return;
    // setMode() clears nothing, so the used code and both passwords are removed here. The email
    // stays.
    for (const char *name : {"password", "confirmation", "otp"})
        self->field(QString::fromLatin1(name))->clear();
    self->setMode(AuthMode::login);
    self->showMessage(QStringLiteral("Password updated. You can sign in now."));
}

QCoro::Task<> LoginPage::openHelp()
{
    co_await AuthHelpDialog::show(this);
}

void LoginPage::continueToApp()
{
    if (Navigator *navigator = Navigator::of(this))
        startDetached([](QPointer<Navigator> nav) -> QCoro::Task<> {
            if (nav)
                co_await nav->pushReplacementNamed(QStringLiteral("/"));
        }(navigator));
}

// Clears the stored session first; if that throws, the page stays in its present mode.
// switchMode() then also empties the password fields.
QCoro::Task<> LoginPage::signOut()
{
    QPointer<LoginPage> self(this);
    co_await SessionStore::clear();
    if (self)
        self->switchMode(AuthMode::login);
}

// ---- Section frame ----

void LoginPage::rebuildSection()
{
    // The nine edits outlive every section: take them back before the old one goes.
    for (QLineEdit *edit : std::as_const(m_fields))
        edit->setParent(m_fieldHome);
    // The old section is hidden and taken out of the layout at once but deleted later, because
    // this may run inside a click handler of one of its own buttons.
    if (m_section) {
        m_section->hide();
        m_columnLayout->removeWidget(m_section);
        m_section->deleteLater();
    }
    // These point into the old section. Null tells refreshState() and keyPressEvent() that there
    // is no such widget until a builder makes a new one.
    m_links.clear();
    m_statusRows.clear();
    m_primary = nullptr;
    m_busyMark = nullptr;
    m_activityChoices = nullptr;
    m_businessHint = nullptr;

    auto *section = new QWidget(m_column);
    section->setObjectName(sectionKey());
    m_section = section;
    // The form must exist before the body is built, since formField() registers its fields with
    // m_form.
    m_form = new FormState(section);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    QString title;
    QString subtitle;
    QWidget *body = nullptr;
    switch (m_mode) {
    case AuthMode::login:
        title = QStringLiteral("Welcome back");
        subtitle = QStringLiteral("Sign in to continue to Nestova.");
        body = buildLogin();
        break;
    case AuthMode::registration: {
        static const QStringList titles{QStringLiteral("Let’s get to know you"), QStringLiteral("Make it yours"),
                                        QStringLiteral("Secure your account"), QStringLiteral("Review your account")};
        static const QStringList subtitles{QStringLiteral("A few details to get your campus life started."),
                                           QStringLiteral("One account. Choose everything that fits you."),
                                           QStringLiteral("You’re almost in. Verify your email later in Settings."),
                                           QStringLiteral("Check your details before joining Nestova.")};
        // value() gives an empty string for a step outside the list instead of failing.
        title = titles.value(m_step);
        subtitle = subtitles.value(m_step);
        body = buildRegister();
        break;
    }
    case AuthMode::forgotPassword:
        title = QStringLiteral("Forgot password");
        subtitle = QStringLiteral("We will send a reset OTP to your Nestova email.");
        body = buildForgot();
        break;
    case AuthMode::resetPassword:
        title = QStringLiteral("Reset password");
        subtitle = QStringLiteral("Enter the OTP and choose a new password.");
        body = buildReset();
        break;
    case AuthMode::signedIn:
        title = QStringLiteral("You are signed in");
        subtitle = QStringLiteral("Welcome to Nestova, ") +
                   (m_displayName.isEmpty() ? QStringLiteral("student") : m_displayName) + QLatin1Char('.');
        body = buildSignedIn();
        break;
    }

    auto *titleLabel = new QLabel(title, section);
    titleLabel->setObjectName(QStringLiteral("authTitle"));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setWordWrap(true);
    titleLabel->setTextFormat(Qt::PlainText);
    auto *subtitleLabel = new QLabel(subtitle, section);
    subtitleLabel->setObjectName(QStringLiteral("authSubtitle"));
    subtitleLabel->setAlignment(Qt::AlignCenter);
    subtitleLabel->setWordWrap(true);
    // Plain text, because the subtitle can contain a display name from the server; markup in it is
    // shown as typed.
    subtitleLabel->setTextFormat(Qt::PlainText);
    auto *heading = new QVBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(titleLabel);
    heading->addWidget(subtitleLabel);
    layout->addLayout(heading);
    body->setParent(section);
    layout->addWidget(body);

    m_columnLayout->insertWidget(2, section);
    section->show();
    refreshState();
    // Waits a frame because orderFocus() sorts by position, which is known only after layout.
    afterNextFrame(section, [this] { orderFocus(); });
}

void LoginPage::orderFocus()
{
    // Tab follows the section from top to bottom, whatever order its widgets were made in.
    QList<QWidget *> chain;
    // Takes widgets that Tab can reach and that would show with the section, even if the page
    // itself is not on screen yet. Those with a focus proxy are skipped, since they hand the focus
    // to another widget.
    for (QWidget *widget : m_section->findChildren<QWidget *>())
        if ((widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy() && widget->isVisibleTo(m_section))
            chain << widget;
    // Widgets of one row share their vertical centre (within a few pixels); rows go top down.
    const auto centre = [this](QWidget *widget) { return widget->mapTo(m_section, widget->rect().center()); };
    std::stable_sort(chain.begin(), chain.end(), [&centre](QWidget *a, QWidget *b) {
        const QPoint ca = centre(a);
        const QPoint cb = centre(b);
        return std::abs(ca.y() - cb.y()) > 4 ? ca.y() < cb.y() : ca.x() < cb.x();
    });
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);

    // The keyboard starts on the first input of a new mode or step (the primary button when the
    // section has no input), unless something outside the page holds it.
    QWidget *first = m_primary;
    for (QWidget *widget : chain)
        if (qobject_cast<QLineEdit *>(widget) || widget->property("role") == "fieldInput" ||
            widget->inherits("QComboBox")) {
            first = widget;
            break;
        }
    // Giving focus to the page itself now lands on this widget.
    setFocusProxy(first);
    const QString key = sectionKey();
    // A section that already had its focus set is left alone, so a rebuild of the same step, as
    // when the institutions arrive, does not move the user to the first input.
    if (key == m_focusedSection || !first)
        return;
    QWidget *focused = QApplication::focusWidget();
    // The key is remembered only when focus was really given; if the page was hidden or focus was
    // elsewhere, the next rebuild tries again.
    if (isVisible() && (!focused || focused == this || isAncestorOf(focused) || focused->isAncestorOf(this))) {
        first->setFocus(Qt::OtherFocusReason);
        m_focusedSection = key;
    }
}

QWidget *LoginPage::formField(const QString &label, const QString &name,
                              std::function<std::optional<QString>(const QString &)> validator)
{
    QLineEdit *edit = field(name);
    // A message of an earlier section is not carried into this one.
    edit->setProperty("invalid", false);
    repolish(edit);
    auto *wrapper = new FormField(m_form, label, edit, std::move(validator));
    wrapper->setObjectName(name + QStringLiteral("FormField"));
    // rebuildSection() moved the field with setParent(), which hides a widget in Qt, so it must be
    // shown explicitly.
    edit->show();
    return wrapper;
}

// Builds the section's main button and records it as m_primary, the one that Enter presses and
// refreshState() updates. The loading mark lies centred inside the button, hidden until an action
// runs.
QPushButton *LoginPage::makePrimary(const QString &label, const QString &icon, const QString &key, Action action)
{
    auto *button = new QPushButton(label);
    button->setObjectName(key);
    button->setProperty("role", "authPrimary");
    button->setCursor(Qt::PointingHandCursor);
    const MaterialTheme theme = ThemeScope::of(this);
    button->setIcon(AppFonts::icon(icon, QColor::fromRgba(theme.scheme.onPrimary), 20));
    auto *busyLayout = new QHBoxLayout(button);
    busyLayout->setContentsMargins(0, 0, 0, 0);
    auto *mark = new ButtonLoadingIndicator(label + QStringLiteral(" in progress"), theme.scheme.onPrimary, button);
    mark->hide();
    busyLayout->addWidget(mark, 0, Qt::AlignCenter);
    connect(button, &QPushButton::clicked, this, [this, action] {
        // The registration step is started directly, without run() and so without its busy check,
        // form validation and BusyAction.
        if (action == &LoginPage::nextRegistrationStep)
            startDetached(nextRegistrationStep());
        else
            startDetached(run(action));
    });
    m_primary = button;
    m_busyMark = mark;
    // The label and icon name are kept apart from the button, because refreshState() blanks both
    // while busy and needs them to restore it.
    m_primaryLabel = label;
    button->setProperty("primaryIcon", icon);
    return button;
}

QPushButton *LoginPage::makeLink(const QString &text, std::function<void()> onClick, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setProperty("role", "authLink");
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QPushButton::clicked, this, [onClick = std::move(onClick)] { onClick(); });
    // Links listed here are disabled by refreshState() while an action runs.
    m_links.append(button);
    return button;
}

// Finds a button by its exact text among those visible in the current section, or returns null.
QAbstractButton *LoginPage::link(const QString &text) const
{
    if (!m_section)
        return nullptr;
    for (QAbstractButton *button : m_section->findChildren<QAbstractButton *>())
        if (button->text() == text && button->isVisibleTo(m_section))
            return button;
    return nullptr;
}

// Brings the widgets in line with the current state: busy or not, hidden flags, remember flag and
// theme. It only reads that state, so it may be called at any time after the fields exist, also
// with no section built.
void LoginPage::refreshState()
{
    // Text fields wait while busy; the password fields and their show/hide buttons stay usable.
    for (auto it = m_fields.constBegin(); it != m_fields.constEnd(); ++it) {
        const bool password = it.key() == QLatin1String("password") || it.key() == QLatin1String("confirmation");
        it.value()->setEnabled(password || !busy());
    }
    const MaterialTheme theme = ThemeScope::of(this);
    const QColor iconColor = QColor::fromRgba(theme.scheme.onSurfaceVariant);
    for (const char *name : {"password", "confirmation"}) {
        QLineEdit *edit = field(QString::fromLatin1(name));
        const bool hidden = qstrcmp(name, "password") == 0 ? m_hidePasswords : m_hideConfirmations;
        edit->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
        if (auto *toggle = edit->findChild<QAction *>(QStringLiteral("showHide"))) {
            // An open eye while the text is hidden, a crossed eye while it shows.
            toggle->setIcon(AppFonts::icon(hidden ? QStringLiteral("visibility") : QStringLiteral("visibility_off"), iconColor, 20));
            toggle->setToolTip(hidden ? QStringLiteral("Show password") : QStringLiteral("Hide password"));
        }
    }
    if (m_primary) {
        m_primary->setEnabled(!busy());
        m_primary->setText(busy() ? QString() : m_primaryLabel);
        m_primary->setIcon(busy() ? QIcon()
                                  : AppFonts::icon(m_primary->property("primaryIcon").toString(),
                                                   QColor::fromRgba(theme.scheme.onPrimary), 20));
        // The visible text is empty while busy, so screen readers need the name set explicitly.
        m_primary->setAccessibleName(busy() ? m_primaryLabel + QStringLiteral(" in progress") : m_primaryLabel);
        if (m_busyMark)
            m_busyMark->setVisible(busy());
    }
    for (const QPointer<QAbstractButton> &button : std::as_const(m_links))
        if (button)
            button->setEnabled(!busy());
    if (m_section)
        for (QCheckBox *box : m_section->findChildren<QCheckBox *>(QStringLiteral("rememberBox")))
            if (box->isChecked() != m_remember)
                box->setChecked(m_remember);
    refreshRegistrationState();
    refreshAvailabilityRows();
}

} // namespace nestova
