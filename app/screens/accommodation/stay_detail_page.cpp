#include "app/screens/accommodation/stay_detail_page.h"

#include "app/services/business/accommodation_api.h"

namespace nestova {

StayDetailPage::StayDetailPage(std::shared_ptr<AccommodationApi> api, StayListing listing, StayProfile profile,
                               QList<CampusInstitution> institutions, bool alreadyApplied, QWidget *parent)
    : PlaceholderPage(listing.title, listing.priceLabel() + QStringLiteral(" · ") + listing.city, parent),
      m_api(std::move(api)), m_listing(std::move(listing)), m_profile(std::move(profile)),
      m_institutions(std::move(institutions)), m_alreadyApplied(alreadyApplied)
{
    setObjectName(QStringLiteral("stayDetailPage"));
}

} // namespace nestova
