// A test-only entry to a group conversation, for the walk under Xvfb until the Connect tab lists
// groups: signs in to the backend of the environment's deployment settings (the local sample
// backend) as the real client does, then shows the conversation of the group with the given id
// in a top-level window of the given size and theme.
//   group_walk_host <group id> <group name> light|dark <username> <password> [width height]

#include <QApplication>
#include <QJsonObject>
#include <cstdio>

#include "app/config/deployment_settings.h"
#include "app/screens/chat/conversation_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/auth_api.h"
#include "app/services/business/session_store.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/background_task_service.h"
#include "app/services/data/theme_service.h"
#include "app/utils/app_instances.h"
#include "engine/app_fonts.h"
#include "engine/clock.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/preferences.h"
#include "engine/secure_storage.h"
#include "engine/theme/theme_scope.h"
#include "tests/support/run_sync.h"

using namespace nestova;

namespace {

// The session lives in memory for the walk: the host keeps nothing on disk.
class MemorySecureStorage final : public SecureStorage {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        co_return m_values.contains(key) ? std::optional<QString>(m_values.value(key)) : std::nullopt;
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        m_values.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        m_values.remove(key);
        co_return;
    }

private:
    QHash<QString, QString> m_values;
};

class MemoryPreferences final : public Preferences {
public:
    QVariant value(const QString &key) const override { return m_values.value(key); }
    bool contains(const QString &key) const override { return m_values.contains(key); }
    bool setValue(const QString &key, const QVariant &value) override
    {
        m_values.insert(key, value);
        return true;
    }
    bool remove(const QString &key) override { return m_values.remove(key) > 0; }
    QStringList keys() const override { return m_values.keys(); }

private:
    QHash<QString, QVariant> m_values;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() < 6) {
        std::fprintf(stderr, "usage: group_walk_host <group id> <group name> light|dark <username> <password> [width height]\n");
        return 2;
    }
    auto &registry = PluginRegistry::instance();
    registry.provide<SecureStorage>(std::make_shared<MemorySecureStorage>());
    auto preferences = std::make_shared<MemoryPreferences>();
    preferences->setValue(QString::fromLatin1(ThemeService::kPreferenceKey), args[3]);
    registry.provide<Preferences>(preferences);
    registry.provide<Clock>(std::make_shared<SystemClock>());
    DeploymentSettings::reset();
    int status = 0;
    {
        AppInstances instances;
        AppFonts::load();
        {
            ThemeService themes;
            test::runSync(themes.load());
            ThemeScope::setAppTheme(themes.materialTheme());
        }
        QString userId;
        try {
            AuthApi auth;
            const QJsonObject session = test::runSync(auth.postSession(
                QStringLiteral("/login"), JsonMembers{{QStringLiteral("identifier"), args[4]}, {QStringLiteral("password"), args[5]}}));
            test::runSync(SessionStore::save(session));
            userId = session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
            preferences->setValue(QStringLiteral("userId"), userId);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "group_walk_host: sign-in failed: %s\n", e.what());
            return 1;
        }
        Navigator navigator;
        navigator.setWindowTitle(QStringLiteral("Nestova"));
        const int width = args.size() > 7 ? args[6].toInt() : 1280;
        const int height = args.size() > 7 ? args[7].toInt() : 720;
        navigator.resize(width, height);
        auto api = std::make_shared<SocialApi>(std::make_shared<AccommodationApi>());
        auto tasks = std::make_shared<BackgroundTaskService>(api);
        auto record = std::make_shared<QJsonObject>(QJsonObject{
            {QStringLiteral("id"), args[1]},
            {QStringLiteral("kind"), QStringLiteral("group")},
            {QStringLiteral("otherUser"), QJsonObject{{QStringLiteral("username"), args[2]}}}});
        ConversationScreen::Options options;
        options.tasks = tasks;
        auto *page = new ConversationScreen(api, record, options);
        test::Pending<QVariant> pushed(navigator.push(page));
        navigator.show();
        status = application.exec();
    }
    registry.clear();
    return status;
}
