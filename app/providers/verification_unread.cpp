#include "app/providers/verification_unread.h"

#include "app/services/communication/social_api.h"

namespace nestova {

namespace {

std::unique_ptr<VerificationUnread> &sharedSlot()
{
    static std::unique_ptr<VerificationUnread> instance;
    return instance;
}

QCoro::Task<qint64> countNotices(std::shared_ptr<SocialApi> api)
{
    const QList<QJsonObject> notices = co_await api->verificationNotifications();
    co_return qint64(notices.size());
}

} // namespace

VerificationUnread::VerificationUnread(std::shared_ptr<SocialApi> api, QObject *parent)
    : ConnectUnread([this]() { return countNotices(m_api); }, parent),
      m_api(api ? std::move(api) : std::make_shared<SocialApi>())
{
}

VerificationUnread::~VerificationUnread() = default;

VerificationUnread &VerificationUnread::shared()
{
    auto &slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<VerificationUnread>();
    return *slot;
}

void VerificationUnread::resetSharedForTesting()
{
    sharedSlot().reset();
}

} // namespace nestova
