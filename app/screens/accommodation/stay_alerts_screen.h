#pragma once

#include <memory>

#include "app/widgets/placeholder_page.h"

namespace nestova {

class AccommodationApi;

// Alerts for new stays. This build shows the page's place only.
class StayAlertsScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit StayAlertsScreen(std::shared_ptr<AccommodationApi> api, QWidget *parent = nullptr);

private:
    std::shared_ptr<AccommodationApi> m_api;
};

} // namespace nestova
