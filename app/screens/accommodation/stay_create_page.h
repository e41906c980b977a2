#pragma once

#include <QList>
#include <memory>
#include <optional>

#include "app/services/business/stay_listing.h"
#include "app/services/business/stay_profile.h"
#include "app/services/utility/current_location_service.h"
#include "app/utils/campus_institution.h"
#include "app/widgets/placeholder_page.h"

namespace nestova {

class AccommodationApi;

// The listing editor: a new stay, or the given one to edit. It closes with true after a
// successful save. This build shows the page's place only, and so never saves.
class StayCreatePage : public PlaceholderPage {
    Q_OBJECT
public:
    StayCreatePage(std::shared_ptr<AccommodationApi> api, StayProfile profile, QList<CampusInstitution> institutions,
                   CurrentLocationService location, std::optional<StayListing> listing = std::nullopt,
                   QWidget *parent = nullptr);

    bool isEditing() const { return m_listing.has_value(); }

private:
    std::shared_ptr<AccommodationApi> m_api;
    StayProfile m_profile;
    QList<CampusInstitution> m_institutions;
    CurrentLocationService m_location;
    std::optional<StayListing> m_listing;
};

} // namespace nestova
