#include "app/config/deployment_settings.h"

#include <QProcessEnvironment>
#include <optional>

namespace nestova {

namespace {

std::optional<DeploymentSettings> &overridden()
{
    static std::optional<DeploymentSettings> settings;
    return settings;
}

QString fromEnvironment(const char *name, const QString &fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

} // namespace

DeploymentSettings DeploymentSettings::defaults()
{
    DeploymentSettings s;
    s.apiRoot = fromEnvironment("NESTOVA_API_ROOT", QStringLiteral("https://api.nestova.app/api/v1"));
    s.socketUrl = fromEnvironment("NESTOVA_SOCKET_URL", QStringLiteral("wss://api.nestova.app/ws"));
    s.siteAddress = fromEnvironment("NESTOVA_SITE_ADDRESS", QStringLiteral("https://nestova.app"));
    s.updateManifestUrl =
        fromEnvironment("NESTOVA_UPDATE_MANIFEST_URL", QStringLiteral("https://updates.nestova.app/apk/version.json"));
    s.mapStyleUrl = fromEnvironment("NESTOVA_MAP_STYLE_URL", QStringLiteral("https://tiles.openfreemap.org/styles/liberty"));
    s.webMapHost = fromEnvironment("NESTOVA_WEB_MAP_HOST", QStringLiteral("www.google.com"));
    s.whatsAppHost = fromEnvironment("NESTOVA_WHATSAPP_HOST", QStringLiteral("wa.me"));
    s.supportEmail = fromEnvironment("NESTOVA_SUPPORT_EMAIL", QStringLiteral("support@nestova.app"));
    s.supportPhone = fromEnvironment("NESTOVA_SUPPORT_PHONE", QStringLiteral("+263 78 123 4567"));
    s.supportPhoneDial = fromEnvironment("NESTOVA_SUPPORT_PHONE_DIAL", QStringLiteral("+263781234567"));
    s.supportChatLink = fromEnvironment("NESTOVA_SUPPORT_CHAT_LINK", QStringLiteral("https://wa.me/263781234567"));
    s.makerSupportEmail = fromEnvironment("NESTOVA_MAKER_SUPPORT_EMAIL", QStringLiteral("support@melkarn.com"));
    // The key comes only from the deployment's environment: a build holds no secret.
    s.backendCore.apiKey = qEnvironmentVariable("NESTOVA_BACKEND_API_KEY");
    s.backendCore.appId = fromEnvironment("NESTOVA_BACKEND_APP_ID", QStringLiteral("1:000000000000:windows:nestova"));
    s.backendCore.messagingSenderId = fromEnvironment("NESTOVA_BACKEND_SENDER_ID", QStringLiteral("000000000000"));
    s.backendCore.projectId = fromEnvironment("NESTOVA_BACKEND_PROJECT_ID", QStringLiteral("nestova"));
    s.backendCore.authDomain = fromEnvironment("NESTOVA_BACKEND_AUTH_DOMAIN", QStringLiteral("nestova.firebaseapp.com"));
    s.backendCore.storageBucket = fromEnvironment("NESTOVA_BACKEND_BUCKET", QStringLiteral("nestova.appspot.com"));
    s.backendCore.measurementId = fromEnvironment("NESTOVA_BACKEND_MEASUREMENT_ID", QStringLiteral("G-0000000000"));
    return s;
}

const DeploymentSettings &DeploymentSettings::current()
{
    if (overridden())
        return *overridden();
    static const DeploymentSettings builtIn = defaults();
    return builtIn;
}

void DeploymentSettings::override(DeploymentSettings settings)
{
    overridden() = std::move(settings);
}

void DeploymentSettings::reset()
{
    overridden().reset();
}

} // namespace nestova
