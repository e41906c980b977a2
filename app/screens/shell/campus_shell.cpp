#include "app/screens/shell/campus_shell.h"

#include <QPushButton>

#include "engine/async/detached.h"

namespace nestova {

namespace {

QString signedInLine(const QString &displayName, const QString &userEmail)
{
    const QString who = displayName.isEmpty() ? userEmail : displayName;
    return (who.isEmpty() ? QStringLiteral("You are signed in.") : QStringLiteral("Signed in as %1.").arg(who)) +
           QStringLiteral(" The Nestova tabs are not available in this build yet.");
}

} // namespace

CampusShell::CampusShell(QString displayName, QString userEmail, Callback onSignOut, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Nestova"), signedInLine(displayName, userEmail), parent),
      m_displayName(std::move(displayName)), m_userEmail(std::move(userEmail)), m_onSignOut(std::move(onSignOut))
{
    setObjectName(QStringLiteral("campusShell"));
    m_signOut = new QPushButton(QStringLiteral("Sign out"));
    m_signOut->setObjectName(QStringLiteral("shellSignOut"));
    m_signOut->setProperty("variant", "outlined");
    addAction(m_signOut);
    connect(m_signOut, &QPushButton::clicked, this, [callback = m_onSignOut] {
        if (callback)
            startDetached(callback());
    });
}

} // namespace nestova
