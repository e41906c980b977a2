#pragma once

#include <QCoroTask>
#include <functional>

#include "app/widgets/placeholder_page.h"

namespace nestova {

// The sign-in page. This build has no sign-in yet: the page says so. `onSignedIn` (none for the
// "/login" route) is what the page will run after a successful sign-in or registration.
class LoginPage : public PlaceholderPage {
    Q_OBJECT
public:
    using Callback = std::function<QCoro::Task<>()>;

    explicit LoginPage(Callback onSignedIn = {}, QWidget *parent = nullptr);

    bool hasSignedInCallback() const { return bool(m_onSignedIn); }

private:
    Callback m_onSignedIn;
};

} // namespace nestova
