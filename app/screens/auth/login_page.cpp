#include "app/screens/auth/login_page.h"

namespace nestova {

LoginPage::LoginPage(Callback onSignedIn, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Sign in"),
                      QStringLiteral("Signing in to Nestova is not available in this build yet."), parent),
      m_onSignedIn(std::move(onSignedIn))
{
    setObjectName(QStringLiteral("loginPage"));
}

} // namespace nestova
