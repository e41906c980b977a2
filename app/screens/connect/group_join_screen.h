#pragma once

#include "app/widgets/placeholder_page.h"

namespace nestova {

// The landing page of a group invitation. This build cannot join groups yet: the page says which
// invitation the link carries.
class GroupJoinScreen : public PlaceholderPage {
    Q_OBJECT
public:
    // `inviteToken`: the invitation's 64 hexadecimal digits.
    explicit GroupJoinScreen(QString inviteToken, QWidget *parent = nullptr);

    const QString &inviteToken() const { return m_inviteToken; }

private:
    QString m_inviteToken;
};

} // namespace nestova
