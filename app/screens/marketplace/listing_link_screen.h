#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <memory>

class QPushButton;

namespace nestova {

class AppScaffold;
class FailureView;
class ScreenBase;
class SocialApi;

// The page of a public listing link: it loads the stay, item or store and then shows that
// listing's own page in its place (going back leaves both at once). Until then it is the
// "Shared listing" page with a loading placeholder, or the failure with "Try again" (and
// "Sign in" when the server asked for a sign-in).
class ListingLinkScreen : public QWidget {
    Q_OBJECT
public:
    enum class Phase { loading, failed, shown };

    // `kind` is "stay", "market" or "store"; `id` the listing's UUID as the link wrote it. Without
    // `api` the screen builds its own client and closes it when it goes.
    ListingLinkScreen(QString kind, QString id, std::shared_ptr<SocialApi> api = nullptr, QWidget *parent = nullptr);
    ~ListingLinkScreen() override;

    const QString &kind() const { return m_kind; }
    const QString &id() const { return m_id; }
    Phase phase() const { return m_phase; }
    // The listing's page once shown (null before).
    QWidget *destination() const { return m_destination; }
    FailureView *failureView() const { return m_phase == Phase::failed ? failureViewOfBase() : nullptr; }
    // "Sign in" (only after a 401).
    QWidget *signInButton() const { return m_signIn; }

    // Starts a new loading of the listing's page; the screen follows the newest.
    void reload();

private:
    QCoro::Task<QWidget *> load();
    QCoro::Task<> run();
    QCoro::Task<> signIn();
    FailureView *failureViewOfBase() const;
    void showFrame();
    const std::shared_ptr<SocialApi> &api();

    QString m_kind;
    QString m_id;
    std::shared_ptr<SocialApi> m_api;
    bool m_ownsApi = false;
    Phase m_phase = Phase::loading;
    // The "Shared listing" page until the listing's own page replaces it.
    QWidget *m_frame = nullptr;
    ScreenBase *m_base = nullptr;
    QPointer<QWidget> m_destination;
    QPushButton *m_signInAction = nullptr;
    QWidget *m_signIn = nullptr;
};

} // namespace nestova
