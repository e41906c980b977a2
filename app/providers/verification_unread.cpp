/*
 * Counts the verification notices by fetching their list and taking its size, and hands that count
 * to the ConnectUnread base as its loader.
 */
#include "app/providers/verification_unread.h"

#include "app/services/communication/social_api.h"
#include "app/utils/app_instances.h"

namespace nestova {

namespace {

QCoro::Task<qint64> countNotices(std::shared_ptr<SocialApi> api)
{
    const QList<QJsonObject> notices = co_await api->verificationNotifications();
    co_return qint64(notices.size());
}

} // namespace

// The base is constructed before m_api, so the loader captures `this` and reads m_api only when it
// runs; a copy captured here would read an unconstructed member.
VerificationUnread::VerificationUnread(std::shared_ptr<SocialApi> api, QObject *parent)
    : ConnectUnread([this]() { return countNotices(m_api); }, parent),
      m_api(api ? std::move(api) : std::make_shared<SocialApi>())
{
}

VerificationUnread::~VerificationUnread() = default;

VerificationUnread &VerificationUnread::shared()
{
    return *AppInstances::current().shared<VerificationUnread>();
}

void VerificationUnread::resetSharedForTesting()
{
    if (AppInstances::exists())
        AppInstances::current().reset<VerificationUnread>();
}

} // namespace nestova
