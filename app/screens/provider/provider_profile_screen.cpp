#include "app/screens/provider/provider_profile_screen.h"

namespace nestova {

namespace {

QString providerName(const QJsonObject &profile)
{
    for (const char *key : {"businessName", "displayName", "username"}) {
        const QJsonValue value = profile.value(QLatin1String(key));
        if (value.isString() && !value.toString().isEmpty())
            return value.toString();
    }
    return QStringLiteral("Profile");
}

} // namespace

ProviderProfileScreen::ProviderProfileScreen(std::shared_ptr<SocialApi> api, QJsonObject profile, QWidget *parent)
    : PlaceholderPage(providerName(profile), QStringLiteral("This provider's places and reviews will appear here."), parent),
      m_api(std::move(api)), m_profile(std::move(profile))
{
    setObjectName(QStringLiteral("providerProfileScreen"));
}

} // namespace nestova
