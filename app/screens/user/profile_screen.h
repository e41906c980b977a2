#pragma once

#include <QCoroTask>
#include <functional>
#include <memory>

#include <QPointer>
#include <QToolButton>

#include "app/screens/spotlights/spotlights_strip.h"
#include "app/widgets/placeholder_page.h"

class QPushButton;

namespace nestova {

class AccommodationApi;

// The Profile tab: the signed-in user's name and e-mail address, the way to Settings (under the
// unread verification dot) in the app bar, and "Sign out", which runs `onSignOut`. This build
// shows the profile's place only; entries of later features go into the app bar's actions.
class ProfileScreen : public PlaceholderPage {
    Q_OBJECT
public:
    using Callback = std::function<QCoro::Task<>()>;

    ProfileScreen(QString displayName, QString userEmail, Callback onSignOut, QWidget *parent = nullptr);

    const QString &displayName() const { return m_displayName; }
    const QString &userEmail() const { return m_userEmail; }
    QPushButton *signOutButton() const { return m_signOut; }
    QWidget *settingsButton() const { return m_settings; }
    QWidget *exploreEntry() const { return m_explore; }
    QToolButton *newPostButton() const { return m_newPost; }
    // Pushes the settings page.
    void openSettings();
    // Pushes the post composer, empty.
    void openComposer();
    // The user's editable spotlights strip, once the user's id is known (null before).
    SpotlightsStrip *spotlightsStrip() const { return m_spotlights; }

private:
    QCoro::Task<> showSpotlights();

    QString m_displayName;
    QString m_userEmail;
    Callback m_onSignOut;
    std::shared_ptr<AccommodationApi> m_api;
    QToolButton *m_newPost;
    QWidget *m_explore;
    QPushButton *m_signOut;
    QWidget *m_settings;
    QPointer<SpotlightsStrip> m_spotlights;
};

} // namespace nestova
