#include "app/screens/settings/profile_setup_page.h"

#include "app/services/business/accommodation_api.h"

namespace nestova {

ProfileSetupPage::ProfileSetupPage(std::shared_ptr<AccommodationApi> api, Callback, Callback, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Account & campus"), QStringLiteral("Your campus details will appear here."), parent),
      m_api(std::move(api))
{
}

} // namespace nestova
