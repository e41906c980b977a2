#include "app/screens/settings/settings_screen.h"

#include <QPushButton>

#include "app/screens/settings/profile_setup_page.h"
#include "app/services/business/accommodation_api.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"

namespace nestova {

SettingsScreen::SettingsScreen(QWidget *parent)
    : PlaceholderPage(QStringLiteral("Settings"), QStringLiteral("More settings will appear here."), parent),
      m_api(std::make_shared<AccommodationApi>())
{
    setObjectName(QStringLiteral("settingsScreen"));
    m_campus = new QPushButton(QStringLiteral("Campus & activities"));
    m_campus->setObjectName(QStringLiteral("settingsCampus"));
    addAction(m_campus);
    connect(m_campus, &QPushButton::clicked, this, &SettingsScreen::openCampus);
}

void SettingsScreen::openCampus()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    startDetached([](QPointer<Navigator> nav, std::shared_ptr<AccommodationApi> api) -> QCoro::Task<> {
        if (nav)
            co_await nav->push(new ProfileSetupPage(api), QStringLiteral("/settings/campus"));
    }(navigator, m_api));
}

} // namespace nestova
