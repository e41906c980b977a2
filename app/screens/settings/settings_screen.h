#pragma once

#include <memory>

#include "app/widgets/placeholder_page.h"

class QPushButton;

namespace nestova {

class AccommodationApi;

// Settings. This build has one entry, "Campus & activities", which opens the profile setup.
class SettingsScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit SettingsScreen(QWidget *parent = nullptr);

    QPushButton *campusButton() const { return m_campus; }
    void openCampus();

private:
    std::shared_ptr<AccommodationApi> m_api;
    QPushButton *m_campus;
};

} // namespace nestova
