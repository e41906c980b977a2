// The sign-in, password-reset and signed-in sections of LoginPage.

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/screens/auth/auth_validators.h"
#include "app/screens/auth/login_page.h"
#include "app/widgets/theme_follower.h"
#include "engine/async/detached.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

// Handing body to the QVBoxLayout constructor installs the layout there, so body owns it and
// becomes the parent of the widgets added to it later.
QVBoxLayout *bodyLayout(QWidget *body)
{
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(16);
    return layout;
}

// The alignment keeps the widget at its own width in the middle of the column; without it the
// layout could stretch it from edge to edge.
void addCentred(QVBoxLayout *layout, QWidget *widget)
{
    layout->addWidget(widget, 0, Qt::AlignHCenter);
}

} // namespace

// The returned widget has no parent, as with the other builders here, so the caller must place it
// in a widget tree or delete it. The link handlers capture this, so the page has to outlive the
// section.
QWidget *LoginPage::buildLogin()
{
    auto *body = new QWidget;
    QVBoxLayout *layout = bodyLayout(body);
    layout->addWidget(formField(QStringLiteral("Email or username"), QStringLiteral("identifier"), auth_validators::identifier));
    layout->addWidget(formField(QStringLiteral("Password"), QStringLiteral("password"), auth_validators::signInPassword));

    auto *row = new QHBoxLayout;
    auto *remember = new QCheckBox(QStringLiteral("Remember me"), body);
    remember->setObjectName(QStringLiteral("rememberBox"));
    // Applied before toggled is connected: in the other order, a checked start would emit the
    // signal and call setRemember while the section is still being built.
    remember->setChecked(m_remember);
    connect(remember, &QCheckBox::toggled, this, [this](bool on) { setRemember(on); });
    row->addWidget(remember);
    row->addStretch(1);
    row->addWidget(makeLink(QStringLiteral("Forgot password?"), [this] { switchMode(AuthMode::forgotPassword); }, body));
    layout->addLayout(row);

    layout->addWidget(makePrimary(QStringLiteral("Sign in"), QStringLiteral("login"), QStringLiteral("loginButton"),
                                  &LoginPage::submitLogin));
    addCentred(layout, makeLink(QStringLiteral("New here? Create an account"), [this] { switchMode(AuthMode::registration); }, body));
    // openHelp() gives a task, and a click handler cannot wait for one, so startDetached takes it
    // over. The sign-out link below does the same.
    addCentred(layout, makeLink(QStringLiteral("Need help with login?"), [this] { startDetached(openHelp()); }, body));
    return body;
}

QWidget *LoginPage::buildForgot()
{
    auto *body = new QWidget;
    QVBoxLayout *layout = bodyLayout(body);
    layout->addWidget(formField(QStringLiteral("Email address"), QStringLiteral("email"), auth_validators::email));
    layout->addWidget(makePrimary(QStringLiteral("Send reset code"), QStringLiteral("send"), QStringLiteral("sendResetButton"),
                                  &LoginPage::submitForgotPassword));
    addCentred(layout, makeLink(QStringLiteral("Back to sign in"), [this] { switchMode(AuthMode::login); }, body));
    return body;
}

QWidget *LoginPage::buildReset()
{
    auto *body = new QWidget;
    QVBoxLayout *layout = bodyLayout(body);
    layout->addWidget(formField(QStringLiteral("Email address"), QStringLiteral("email"), auth_validators::email));
    layout->addWidget(formField(QStringLiteral("OTP code"), QStringLiteral("otp"), auth_validators::otpCode));
    layout->addWidget(formField(QStringLiteral("New password"), QStringLiteral("password"), auth_validators::newPassword));
    // The check fetches the "password" text each time it runs, so it compares with what the field
    // holds at that moment. The key must match the one given to the new password field above;
    // renaming only one of them would break the comparison.
    layout->addWidget(formField(QStringLiteral("Confirm new password"), QStringLiteral("confirmation"), [this](const QString &value) {
        return auth_validators::confirmation(value, text(QStringLiteral("password")));
    }));
    layout->addWidget(makePrimary(QStringLiteral("Reset password"), QStringLiteral("lock_reset"), QStringLiteral("resetButton"),
                                  &LoginPage::submitResetPassword));
    addCentred(layout, makeLink(QStringLiteral("Back to sign in"), [this] { switchMode(AuthMode::login); }, body));
    return body;
}

QWidget *LoginPage::buildSignedIn()
{
    auto *body = new QWidget;
    QVBoxLayout *layout = bodyLayout(body);
    auto *box = new QLabel(
        QStringLiteral("Continue to complete your account details and upload the required private proof in Oskavi."), body);
    box->setObjectName(QStringLiteral("signedInNote"));
    box->setWordWrap(true);
    // The style is passed as a function of the theme, so its colours are worked out from the theme
    // it is given and not fixed here.
    ThemeFollower::styleSheet(box, [](const MaterialTheme &theme) {
        return QStringLiteral("QLabel { border-radius: 16px; padding: 16px; background: %1; color: %2; }")
            .arg(ThemeStyle::css(theme.scheme.primaryContainer), ThemeStyle::css(theme.scheme.onPrimaryContainer));
    });
    layout->addWidget(box);
    auto *proceed = new QPushButton(QStringLiteral("Continue to app"), body);
    proceed->setObjectName(QStringLiteral("continueButton"));
    // A style sheet selector can match this dynamic property. It is set before the button is first
    // shown, because Qt does not restyle a widget by itself when such a property changes later.
    proceed->setProperty("role", "authPrimary");
    proceed->setCursor(Qt::PointingHandCursor);
    connect(proceed, &QPushButton::clicked, this, [this] { continueToApp(); });
    layout->addWidget(proceed);
    addCentred(layout, makeLink(QStringLiteral("Sign out"), [this] { startDetached(signOut()); }, body));
    return body;
}

} // namespace nestova
