#include "app/screens/user/profile_screen.h"

#include <QPushButton>
#include <QToolButton>

#include "app/screens/expansion/expansion_entry.h"
#include "app/screens/forum/create_post_screen.h"
#include "app/screens/settings/settings_screen.h"
#include "app/screens/spotlights/spotlights_strip.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/http_client.h"
#include "app/services/communication/social_api.h"
#include "app/widgets/verification_badge.h"
#include "engine/app_bar.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "app/utils/failure_details.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

QString profileLine(const QString &displayName, const QString &userEmail)
{
    QStringList parts;
    if (!displayName.isEmpty())
        parts.append(displayName);
    if (!userEmail.isEmpty())
        parts.append(userEmail);
    const QString who = parts.join(QStringLiteral("\n"));
    return (who.isEmpty() ? QString() : who + QStringLiteral("\n\n")) +
           QStringLiteral("Your posts, reels and spotlights will appear here.");
}

// The arguments live in the coroutine's frame: popping the settings route destroys the callback
// that started this.
QCoro::Task<> popThenSignOut(QPointer<Navigator> navigator, ProfileScreen::Callback signOut)
{
    if (navigator)
        navigator->popToFirst();
    if (signOut)
        co_await signOut();
}

} // namespace

ProfileScreen::ProfileScreen(QString displayName, QString userEmail, Callback onSignOut, QWidget *parent)
    : PlaceholderPage(QStringLiteral("Profile"), profileLine(displayName, userEmail), parent),
      m_displayName(std::move(displayName)), m_userEmail(std::move(userEmail)), m_onSignOut(std::move(onSignOut)),
      m_api(std::make_shared<AccommodationApi>(std::make_shared<HttpClient>()))
{
    setObjectName(QStringLiteral("profileScreen"));
    auto *settings = new QToolButton;
    settings->setObjectName(QStringLiteral("profileSettings"));
    // The app bar draws the icon in its own colours, again on every theme change.
    settings->setProperty("materialIcon", QStringLiteral("settings"));
    settings->setToolTip(QStringLiteral("Settings"));
    settings->setAccessibleName(QStringLiteral("Settings"));
    settings->setAutoRaise(true);
    connect(settings, &QToolButton::clicked, this, &ProfileScreen::openSettings);
    m_settings = new VerificationBadge(settings);
    m_newPost = new QToolButton;
    m_newPost->setObjectName(QStringLiteral("profileNewPost"));
    m_newPost->setProperty("materialIcon", QStringLiteral("add_box"));
    m_newPost->setToolTip(QStringLiteral("New post"));
    m_newPost->setAccessibleName(QStringLiteral("New post"));
    m_newPost->setAutoRaise(true);
    connect(m_newPost, &QToolButton::clicked, this, &ProfileScreen::openComposer);
    appBar()->addActionWidget(m_newPost);
    // Explore shows itself only when the account's capabilities allow it.
    m_explore = new ExpansionEntry(m_api);
    appBar()->addActionWidget(m_explore);
    appBar()->addActionWidget(m_settings);

    m_signOut = new QPushButton(QStringLiteral("Sign out"));
    m_signOut->setObjectName(QStringLiteral("profileSignOut"));
    m_signOut->setProperty("variant", "outlined");
    addAction(m_signOut);
    connect(m_signOut, &QPushButton::clicked, this, [callback = m_onSignOut] {
        if (callback)
            startDetached(callback());
    });
    // Until the own profile tab lands, this page hosts the user's editable spotlights.
    startDetached(showSpotlights());
}

QCoro::Task<> ProfileScreen::showSpotlights()
{
    QPointer self(this);
    std::shared_ptr<AccommodationApi> api = m_api;
    QString userId;
    try {
        const QJsonObject user = co_await api->currentUser();
        const QJsonValue id = user.value(QStringLiteral("id"));
        userId = id.isString() ? id.toString() : QString::number(id.toInteger());
    } catch (const std::exception &e) {
        qCInfo(lcUi).noquote() << "the profile's spotlights wait for the user:" << chatFailureDetails(e);
        co_return;
    }
    if (!self || userId.isEmpty() || m_spotlights)
        co_return;
    m_spotlights = new SpotlightsStrip(std::make_shared<SocialApi>(api), userId, true);
    // The page's column is as wide as its text; the row wants room for a few circles.
    m_spotlights->setMinimumWidth(6 * SpotlightsStrip::kItemWidth);
    addAction(m_spotlights);
}

void ProfileScreen::openComposer()
{
    if (Navigator *navigator = Navigator::of(this))
        startDetached([](QPointer<Navigator> nav, std::shared_ptr<AccommodationApi> api) -> QCoro::Task<> {
            if (nav)
                co_await nav->push(new CreatePostScreen(std::make_shared<SocialApi>(api)), QStringLiteral("CreatePostScreen"));
        }(navigator, m_api));
}

void ProfileScreen::openSettings()
{
    if (Navigator *navigator = Navigator::of(this))
        startDetached([](QPointer<Navigator> nav, QString displayName, QString userEmail, Callback signOut,
                         std::shared_ptr<AccommodationApi> api) -> QCoro::Task<> {
            if (!nav)
                co_return;
            // Signing out from Settings first goes back to the shell's route, which the sign-out
            // then replaces with the sign-in page.
            auto signOutFromSettings = [nav, signOut] { return popThenSignOut(nav, signOut); };
            co_await nav->push(new SettingsScreen(displayName, userEmail, signOutFromSettings, api), QStringLiteral("/settings"));
        }(navigator, m_displayName, m_userEmail, m_onSignOut, m_api));
}

} // namespace nestova
