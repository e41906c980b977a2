#include "app/screens/accommodation/applications_screen.h"

#include "app/services/communication/social_api.h"

namespace nestova {

ApplicationsScreen::ApplicationsScreen(std::shared_ptr<SocialApi> api, std::optional<QString> listingId,
                                       bool providerView, QWidget *parent)
    : PlaceholderPage(providerView ? QStringLiteral("Applications") : QStringLiteral("My applications"),
                      QStringLiteral("Stay applications will appear here."), parent),
      m_api(std::move(api)), m_listingId(std::move(listingId)), m_providerView(providerView)
{
    setObjectName(QStringLiteral("applicationsScreen"));
}

} // namespace nestova
