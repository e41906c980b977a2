#pragma once

#include <memory>

#include "app/widgets/placeholder_page.h"

namespace nestova {

class AccommodationApi;

// The provider's service hours, days off and appointment length. This build shows its place only.
class ServiceAvailabilityScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit ServiceAvailabilityScreen(std::shared_ptr<AccommodationApi> api, QWidget *parent = nullptr);

private:
    std::shared_ptr<AccommodationApi> m_api;
};

} // namespace nestova
