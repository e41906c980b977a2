#include "app/screens/connect/campus_connect_screen.h"

#include "app/screens/chat/messages_screen.h"
#include "app/services/communication/social_api.h"

namespace nestova {

CampusConnectScreen::CampusConnectScreen(QWidget *parent)
    : AppScaffold(nullptr, parent), m_messages(new MessagesScreen(std::make_shared<SocialApi>(), true))
{
    setObjectName(QStringLiteral("campusConnectScreen"));
    setAppBar(new AppBar(QStringLiteral("Connect")));
    setBody(m_messages);
}

} // namespace nestova
