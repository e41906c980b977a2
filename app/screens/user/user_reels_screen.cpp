#include "app/screens/user/user_reels_screen.h"

namespace nestova {

UserReelsScreen::UserReelsScreen(std::shared_ptr<SocialApi> api, QString userId, QString username, QWidget *parent)
    : PlaceholderPage(username, QStringLiteral("Posts will appear here."), parent), m_api(std::move(api)),
      m_userId(std::move(userId)), m_username(std::move(username))
{
    setObjectName(QStringLiteral("userReelsScreen"));
}

} // namespace nestova
