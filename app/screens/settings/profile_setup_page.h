#pragma once

#include <QCoroTask>
#include <functional>
#include <memory>

#include "app/widgets/placeholder_page.h"

namespace nestova {

class AccommodationApi;

// The campus and activities of the account. This build has no setup form yet: the page says so.
class ProfileSetupPage : public PlaceholderPage {
    Q_OBJECT
public:
    using Callback = std::function<QCoro::Task<>()>;

    ProfileSetupPage(std::shared_ptr<AccommodationApi> api, Callback onSaved = {}, Callback onSignOut = {},
                     QWidget *parent = nullptr);

private:
    std::shared_ptr<AccommodationApi> m_api;
};

} // namespace nestova
