#pragma once

#include <memory>

#include "app/providers/connect_unread.h"

namespace nestova {

class SocialApi;

// The number of unread verification notices (the dot on the Profile tab and on the profile's
// settings button).
class VerificationUnread : public ConnectUnread {
    Q_OBJECT
public:
    explicit VerificationUnread(std::shared_ptr<SocialApi> api = nullptr, QObject *parent = nullptr);
    ~VerificationUnread() override;

    static VerificationUnread &shared();
    static void resetSharedForTesting();

    // The social API the count is loaded through.
    SocialApi &api() const { return *m_api; }

private:
    std::shared_ptr<SocialApi> m_api;
};

} // namespace nestova
