#pragma once

#include <functional>

#include "app/widgets/placeholder_page.h"

namespace nestova {

// The Home tab: `title` (the wordmark) in its app bar; `onOpenProfile` selects the Profile tab.
// This build shows the feed's place only.
class CampusHomeScreen : public PlaceholderPage {
    Q_OBJECT
public:
    CampusHomeScreen(QWidget *title, std::function<void()> onOpenProfile, QWidget *parent = nullptr);

    void openProfile() const
    {
        if (m_onOpenProfile)
            m_onOpenProfile();
    }

private:
    std::function<void()> m_onOpenProfile;
};

} // namespace nestova
