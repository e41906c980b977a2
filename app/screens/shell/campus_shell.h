#pragma once

#include <QCoroTask>
#include <functional>

#include "app/widgets/placeholder_page.h"

class QPushButton;

namespace nestova {

// The signed-in app's shell. This build has no tabs yet: the page names the signed-in user and
// offers "Sign out", which runs `onSignOut`.
class CampusShell : public PlaceholderPage {
    Q_OBJECT
public:
    using Callback = std::function<QCoro::Task<>()>;

    CampusShell(QString displayName, QString userEmail, Callback onSignOut, QWidget *parent = nullptr);

    const QString &displayName() const { return m_displayName; }
    const QString &userEmail() const { return m_userEmail; }
    QPushButton *signOutButton() const { return m_signOut; }

private:
    QString m_displayName;
    QString m_userEmail;
    Callback m_onSignOut;
    QPushButton *m_signOut;
};

} // namespace nestova
