#pragma once

#include <QList>
#include <memory>

#include "app/services/business/stay_listing.h"
#include "app/services/business/stay_profile.h"
#include "app/utils/campus_institution.h"
#include "app/widgets/placeholder_page.h"

namespace nestova {

class AccommodationApi;

// The page of one stay. This build shows the stay's title, price and place only; it has no
// result.
class StayDetailPage : public PlaceholderPage {
    Q_OBJECT
public:
    StayDetailPage(std::shared_ptr<AccommodationApi> api, StayListing listing, StayProfile profile,
                   QList<CampusInstitution> institutions, bool alreadyApplied, QWidget *parent = nullptr);

    const StayListing &listing() const { return m_listing; }
    const StayProfile &profile() const { return m_profile; }
    bool alreadyApplied() const { return m_alreadyApplied; }

private:
    std::shared_ptr<AccommodationApi> m_api;
    StayListing m_listing;
    StayProfile m_profile;
    QList<CampusInstitution> m_institutions;
    bool m_alreadyApplied;
};

} // namespace nestova
