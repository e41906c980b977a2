#pragma once

#include <QJsonObject>
#include <memory>

#include "app/widgets/placeholder_page.h"

namespace nestova {

class SocialApi;

// A provider's public page (their places and reviews). It comes with the provider pages; until
// then it holds their place with the provider's name.
class ProviderProfileScreen : public PlaceholderPage {
    Q_OBJECT
public:
    ProviderProfileScreen(std::shared_ptr<SocialApi> api, QJsonObject profile, QWidget *parent = nullptr);

    const QJsonObject &profile() const { return m_profile; }

private:
    std::shared_ptr<SocialApi> m_api;
    QJsonObject m_profile;
};

} // namespace nestova
