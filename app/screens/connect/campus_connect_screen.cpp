#include "app/screens/connect/campus_connect_screen.h"

namespace nestova {

CampusConnectScreen::CampusConnectScreen(QWidget *parent)
    : PlaceholderPage(QStringLiteral("Connect"), QStringLiteral("Your chats, campus channels and groups will appear here."), parent)
{
    setObjectName(QStringLiteral("campusConnectScreen"));
}

} // namespace nestova
