/*
 * Sets up the surroundings a walk's page runs in and takes them down again. The constructor fills
 * the process-wide plugin registry, then creates the app's instances, fonts and theme on top of
 * it. Callers construct the host, sign in, call window to create the navigator and push pages onto
 * it, then call exec, which needs that navigator to exist.
 */
#include "tests/e2e/walk_host.h"

#include <QApplication>
#include <QHash>

#include "app/config/deployment_settings.h"
#include "app/services/business/auth_api.h"
#include "app/services/business/session_store.h"
#include "app/services/data/theme_service.h"
#include "engine/app_fonts.h"
#include "engine/clock.h"
#include "engine/plugin_registry.h"
#include "engine/secure_storage.h"
#include "engine/theme/theme_scope.h"
#include "plugins/clipboard/qt_clipboard.h"
#include "tests/support/run_sync.h"

namespace nestova::walk {

namespace {

class MemorySecureStorage final : public SecureStorage {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // A missing key gives nullopt, so a stored empty string stays distinct from no entry.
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

WalkHost::WalkHost(const QString &theme) : m_preferences(std::make_shared<MemoryPreferences>())
{
    auto &registry = PluginRegistry::instance();
    registry.provide<SecureStorage>(std::make_shared<MemorySecureStorage>());
    // Stored under the theme service's own key before themes.load() runs below.
    m_preferences->setValue(QString::fromLatin1(ThemeService::kPreferenceKey), theme);
    // The registry shares this object with the host, so a value set through preferences() is also
    // what registry users read.
    registry.provide<Preferences>(m_preferences);
    registry.provide<Clock>(std::make_shared<SystemClock>());
    // Pages copy links (a group's invite) to the display's clipboard.
    PluginRegistrar clipboard(registry, QStringLiteral("clipboard"));
    registerClipboardPlugin(clipboard);
    DeploymentSettings::reset();
    m_instances.emplace();
    AppFonts::load();
    ThemeService themes;
    test::runSync(themes.load());
    ThemeScope::setAppTheme(themes.materialTheme());
}

WalkHost::~WalkHost()
{
    // The window goes first, while the instances and plugins its pages may use still exist. Left
    // to member destruction, it would outlive the registry's contents, cleared below.
    m_navigator.reset();
    m_instances.reset();
    PluginRegistry::instance().clear();
}

QJsonObject WalkHost::signIn(const QString &username, const QString &password)
{
    AuthApi auth;
    // A refused sign-in throws here, so save is not reached and no session is stored.
    const QJsonObject session = test::runSync(auth.postSession(
        QStringLiteral("/login"), JsonMembers{{QStringLiteral("identifier"), username}, {QStringLiteral("password"), password}}));
    test::runSync(SessionStore::save(session));
    return session;
}

Navigator &WalkHost::window(QSize size)
{
    // A second call destroys the earlier navigator, and references to it dangle.
    m_navigator.emplace();
    m_navigator->setWindowTitle(QStringLiteral("Nestova"));
    m_navigator->resize(size);
    return *m_navigator;
}

int WalkHost::exec()
{
    if (!m_navigator->isVisible())
        m_navigator->show();
    return QApplication::exec();
}

QSize windowSize(const QStringList &args, int at, QSize fallback)
{
    // With `at` 4, six arguments give args[4] by args[5]; five give the fallback.
    return args.size() > at + 1 ? QSize(args[at].toInt(), args[at + 1].toInt()) : fallback;
}

} // namespace nestova::walk
