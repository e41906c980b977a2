#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "app/widgets/placeholder_page.h"

namespace nestova {

class SocialApi;

// Stay applications: the provider's ("Applications", for all stays or one) or the student's own
// ("My applications"). This build shows the page's place only.
class ApplicationsScreen : public PlaceholderPage {
    Q_OBJECT
public:
    ApplicationsScreen(std::shared_ptr<SocialApi> api, std::optional<QString> listingId, bool providerView,
                       QWidget *parent = nullptr);

    bool isProviderView() const { return m_providerView; }
    const std::optional<QString> &listingId() const { return m_listingId; }

private:
    std::shared_ptr<SocialApi> m_api;
    std::optional<QString> m_listingId;
    bool m_providerView;
};

} // namespace nestova
