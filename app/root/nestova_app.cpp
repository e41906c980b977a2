#include "app/root/nestova_app.h"

#include <QGuiApplication>
#include <QLocale>
#include <QStyleHints>
#include <QVBoxLayout>

#include "app/root/campus_startup_gate.h"
#include "app/root/deep_link_routes.h"
#include "app/screens/auth/login_page.h"
#include "app/services/data/theme_service.h"
#include "app/utils/clock_animation.h"
#include "app/widgets/app_update_gate.h"
#include "engine/async/detached.h"
#include "engine/motion.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

NestovaApp::NestovaApp(QWidget *parent) : QWidget(parent), m_themeAnimation(new ClockAnimation(this))
{
    setObjectName(QStringLiteral("nestovaApp"));
    // The app speaks English (United States) only.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    // The first frame already has the selected theme.
    ThemeScope::setAppTheme(ThemeService::shared().materialTheme());
    // With reduced motion the text cursor stays lit instead of blinking.
    if (Motion::reduced())
        QGuiApplication::styleHints()->setCursorFlashTime(0);

    m_navigator = new Navigator;
    m_navigator->setObjectName(QStringLiteral("rootNavigator"));
    m_navigator->registerRoute(QStringLiteral("/"), [](const QVariant &) { return new CampusStartupGate; });
    m_navigator->registerRoute(QStringLiteral("/login"), [](const QVariant &) { return new LoginPage; });
    m_navigator->setRouteGenerator([](const QString &name, const QVariant &) { return generateRoute(name); });

    m_updateGate = new AppUpdateGate(m_navigator, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_updateGate);

    // The first route: its page stays under every other one.
    startDetached([](QPointer<Navigator> navigator) -> QCoro::Task<> {
        if (navigator)
            co_await navigator->pushNamed(QStringLiteral("/"));
    }(m_navigator));

    m_themeAnimation->setEasingCurve(QEasingCurve::Linear);
    connect(&ThemeService::shared(), &ThemeService::changed, this, [this] { followTheme(); });
}

NestovaApp::~NestovaApp() = default;

QWidget *NestovaApp::generateRoute(const QString &name)
{
    const std::optional<DeepLinkRoute> route = matchDeepLink(name);
    return route ? buildDeepLinkPage(*route) : nullptr;
}

void NestovaApp::followTheme()
{
    // Every theme change, also one that keeps the mode, restyles the whole app: from the theme
    // in force now (mid-change, when one is running) to the new one over 200 ms.
    const MaterialTheme from = ThemeScope::appTheme();
    const MaterialTheme to = ThemeService::shared().materialTheme();
    m_themeAnimation->disconnect(this);
    m_themeAnimation->stop();
    if (Motion::reduced()) {
        ThemeScope::setAppTheme(to);
        return;
    }
    connect(m_themeAnimation, &ClockAnimation::ticked, this,
            [from, to](double t) { ThemeScope::setAppTheme(t >= 1.0 ? to : MaterialTheme::lerp(from, to, t)); });
    m_themeAnimation->start(std::chrono::milliseconds(kThemeChangeMs));
}

} // namespace nestova
