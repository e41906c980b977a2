#include "app/screens/accommodation/stay_create_page.h"

#include "app/services/business/accommodation_api.h"

namespace nestova {

StayCreatePage::StayCreatePage(std::shared_ptr<AccommodationApi> api, StayProfile profile,
                               QList<CampusInstitution> institutions, CurrentLocationService location,
                               std::optional<StayListing> listing, QWidget *parent)
    : PlaceholderPage(listing ? QStringLiteral("Edit place") : QStringLiteral("List a place"),
                      QStringLiteral("The listing editor will appear here."), parent),
      m_api(std::move(api)), m_profile(std::move(profile)), m_institutions(std::move(institutions)),
      m_location(location), m_listing(std::move(listing))
{
    setObjectName(QStringLiteral("stayCreatePage"));
}

} // namespace nestova
