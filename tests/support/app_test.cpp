/*
 * Surrounds a test with fakes that sit behind the process-wide plugin registry, and removes them
 * when it ends. The fixture keeps its own pointer to each fake, so a test can inspect or change
 * the object the registry hands out. The backend fixture adds a local HTTP server on top of that.
 */
#include "tests/support/app_test.h"

#include "app/config/deployment_settings.h"
#include "engine/plugin_registry.h"

namespace nestova::test {

void AppTest::SetUp()
{
    auto &registry = PluginRegistry::instance();
    registry.clear();
    secure = std::make_shared<FakeSecureStorage>();
    prefs = std::make_shared<FakePreferences>();
    clock = std::make_shared<FakeClock>();
    registry.provide<SecureStorage>(secure);
    registry.provide<Preferences>(prefs);
    registry.provide<Clock>(clock);
    urls = std::make_shared<FakeUrlLauncher>();
    clipboard = std::make_shared<FakeClipboard>();
    registry.provide<UrlLauncher>(urls);
    registry.provide<Clipboard>(clipboard);
    DeploymentSettings::reset();
    instances = std::make_unique<AppInstances>();
}

void AppTest::TearDown()
{
    // The instances may still use the fakes while they end.
    instances.reset();
    PluginRegistry::instance().clear();
    DeploymentSettings::reset();
}

void BackendTest::SetUp()
{
    AppTest::SetUp();
    backend = std::make_unique<FakeBackend>();
    // Overridden only after AppTest::SetUp has run, since its settings reset would discard the
    // override.
    DeploymentSettings settings = DeploymentSettings::defaults();
    settings.apiRoot = backend->apiRoot();
    DeploymentSettings::override(settings);
}

void BackendTest::storeSession(const QString &accessToken, const QString &refreshToken, qint64 expiresAtMs)
{
    // A null token leaves its entry unset, while an empty one that is not null is stored.
    if (!accessToken.isNull())
        secure->values.insert(QStringLiteral("accessToken"), accessToken);
    if (!refreshToken.isNull())
        secure->values.insert(QStringLiteral("refreshToken"), refreshToken);
    if (expiresAtMs >= 0)
        prefs->values.insert(QStringLiteral("accessTokenExpiresAt"), expiresAtMs);
}

} // namespace nestova::test
