// A test-only entry to the moments viewer, for the walk under Xvfb until the moments strip opens
// it: signs in to the backend of the environment's deployment settings (the local sample
// backend) as the real client does, loads the moments as the strip will (GET /social/moments),
// and shows the viewer on them in a top-level window of the given size and theme. When the viewer
// closes, the window shows the line "Moments closed".
//   moments_walk_host light|dark <username> <password> [width height [paused]]

#include <QApplication>
#include <cstdio>

#include "app/config/deployment_settings.h"
#include <QJsonArray>
#include <QLabel>

#include "app/screens/moments/moments_viewer_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/auth_api.h"
#include "app/services/business/session_store.h"
#include "app/utils/app_instances.h"
#include "engine/clock.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "app/services/data/theme_service.h"
#include "engine/app_fonts.h"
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
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: moments_walk_host light|dark <username> <password> [width height [paused]]\n");
        return 2;
    }
    auto &registry = PluginRegistry::instance();
    registry.provide<SecureStorage>(std::make_shared<MemorySecureStorage>());
    auto preferences = std::make_shared<MemoryPreferences>();
    preferences->setValue(QString::fromLatin1(ThemeService::kPreferenceKey), args[1]);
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
        QJsonObject user;
        QList<MomentRef> moments;
        try {
            AuthApi auth;
            const QJsonObject session = test::runSync(auth.postSession(
                QStringLiteral("/login"), JsonMembers{{QStringLiteral("identifier"), args[2]}, {QStringLiteral("password"), args[3]}}));
            test::runSync(SessionStore::save(session));
            AccommodationApi api;
            user = test::runSync(api.currentUser());
            const QJsonObject page = test::runSync(api.request(QStringLiteral("GET"), QStringLiteral("/social/moments")));
            for (const QJsonValue &moment : page.value(QStringLiteral("moments")).toArray())
                moments.append(std::make_shared<QJsonObject>(moment.toObject()));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "moments_walk_host: sign-in or loading failed: %s\n", e.what());
            return 1;
        }
        if (moments.isEmpty()) {
            std::fprintf(stderr, "moments_walk_host: the backend has no moments\n");
            return 1;
        }
        Navigator navigator;
        navigator.setWindowTitle(QStringLiteral("Nestova"));
        const int width = args.size() > 5 ? args[4].toInt() : 1280;
        const int height = args.size() > 5 ? args[5].toInt() : 800;
        navigator.resize(width, height);
        auto *closedLine = new QLabel(QStringLiteral("Moments closed"));
        closedLine->setAlignment(Qt::AlignCenter);
        test::Pending<QVariant> base(navigator.push(closedLine));
        auto *viewer = new MomentsViewerScreen(user, moments, 0, [](qint64 id) {
            std::fprintf(stderr, "moments_walk_host: viewed %lld\n", static_cast<long long>(id));
        });
        test::Pending<QVariant> pushed(navigator.push(viewer, QStringLiteral("MomentsViewerScreen")));
        navigator.show();
        viewer->setFocus();
        // A running frame timer repaints its progress row all the time, and a window that never
        // settles cannot be shot: the walk starts with the user's Pause pressed.
        if (args.contains(QStringLiteral("paused")))
            viewer->togglePlayback();
        status = application.exec();
    }
    registry.clear();
    return status;
}
