#include "app/screens/connect/group_join_screen.h"

namespace nestova {

GroupJoinScreen::GroupJoinScreen(QString inviteToken, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Group invitation"),
                      QStringLiteral("This link is an invitation to a group (%1…). Groups are not available in this "
                                     "build yet.")
                          .arg(inviteToken.left(8)),
                      parent),
      m_inviteToken(std::move(inviteToken))
{
    setObjectName(QStringLiteral("groupJoinScreen"));
}

} // namespace nestova
