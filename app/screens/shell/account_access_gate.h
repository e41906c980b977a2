#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "engine/async/generation.h"

namespace nestova {

class AccommodationApi;
class ScreenBase;

// Stands between the signed-in session and the shell: the shell only while the server says the
// account is set up and needs no verification, else the profile setup or the verification page
// in its place, and the failure with its way to try again and "Sign out" when it cannot tell.
// It starts from the last good answer kept in the account's encrypted store (less than 24 hours
// old, its time read as readIsoTime reads it), asks GET /auth/me at every start, when the app
// returns to the front and whenever `AccountAccessEvents` asks.
//
// The shell is built by `buildChild` each time the gate comes to show it, so that a shell taken
// down for the setup or verification page comes back fresh (tab 0, its live services started
// again).
class AccountAccessGate : public QWidget {
    Q_OBJECT
public:
    using Callback = std::function<QCoro::Task<>()>;
    using ChildBuilder = std::function<QWidget *()>;
    enum class View { loading, error, setup, verification, shell };

    static constexpr qint64 kCacheLifetimeMs = 24LL * 60 * 60 * 1000;
    static inline const QString kCachePrefix = QStringLiteral("account-access/");

    AccountAccessGate(ChildBuilder buildChild, Callback onSignOut, QWidget *parent = nullptr);
    ~AccountAccessGate() override;

    // Whether the account record still lacks its account type, institution or business name.
    static bool needsSetup(const QJsonObject &user);
    // Set up, and the server said plainly that neither setup nor verification is needed.
    static bool eligible(const QJsonObject &user);

    // Shows the cached answer when it qualifies, then asks the server.
    QCoro::Task<> loadCachedAccess();
    // Asks the server; only the newest refresh counts.
    QCoro::Task<> refresh();
    // Brings the gate's page back to the top, after the next frame, when the account lost
    // access while other pages lay above it.
    void revealRequiredSetup(const QJsonObject &user);

    const std::optional<QJsonObject> &user() const { return m_user; }
    const std::optional<QString> &error() const { return m_error; }
    View view() const { return m_view; }
    // The page shown for the view, and the shell while it is shown.
    QWidget *page() const { return m_page; }
    QWidget *child() const { return m_view == View::shell ? m_page.data() : nullptr; }
    quint64 refreshCount() const { return m_refreshes.current(); }
    std::shared_ptr<AccommodationApi> api();

private:
    View decide() const;
    void rebuild();
    QWidget *buildPage(View view);
    // The page of the loading and error views: one screen base, showing the one or the other.
    QWidget *buildStatusPage();
    void showStatus();
    QWidget *buildVerificationPage();
    Callback refreshCallback();
    Callback signOutCallback();

    ChildBuilder m_buildChild;
    Callback m_onSignOut;
    std::shared_ptr<AccommodationApi> m_api;
    std::optional<QJsonObject> m_user;
    std::optional<QString> m_error;
    Generation m_refreshes;
    View m_view = View::loading;
    QPointer<QWidget> m_page;
    QPointer<ScreenBase> m_status;
    QMetaObject::Connection m_lifecycle;
    QMetaObject::Connection m_events;
};

} // namespace nestova
