#include "app/screens/home/campus_home_screen.h"

namespace nestova {

CampusHomeScreen::CampusHomeScreen(QWidget *title, std::function<void()> onOpenProfile, QWidget *parent)
    : PlaceholderPage(QString(), QStringLiteral("Posts, moments and campus news will appear here."), parent),
      m_onOpenProfile(std::move(onOpenProfile))
{
    setObjectName(QStringLiteral("campusHomeScreen"));
    if (title)
        appBar()->setTitleWidget(title);
    appBar()->addAction(QStringLiteral("person"), QStringLiteral("Profile"), [this] { openProfile(); });
}

} // namespace nestova
