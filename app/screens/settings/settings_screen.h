#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "engine/image_picker.h"

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace nestova {

class AccommodationApi;
class AppScaffold;
class BusyAction;
class ScreenBase;
class SettingsRow;
class SkeletonRefreshIndicator;

// The signed-in user's settings: a header with the photo, name and e-mail, the rows of the
// account, privacy, appearance, business and help sections, and "Sign out". It loads the user
// record itself and loads it again when a page that can change it closes.
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    using SignOut = std::function<QCoro::Task<>()>;

    static inline const QString kTitle = QStringLiteral("Settings");
    static constexpr int kMaxWidth = 720;
    static constexpr qint64 kMaxPhotoBytes = 5'242'880;
    static constexpr int kPhotoQuality = 85;
    static constexpr int kPhotoMaxSide = 1200;

    // `displayName` and `email` are the stored ones, shown until the record says otherwise;
    // `signOut` runs after the user confirms. Every page opened from here gets `api`.
    SettingsScreen(QString displayName, QString email, SignOut signOut, std::shared_ptr<AccommodationApi> api,
                   QWidget *parent = nullptr);
    ~SettingsScreen() override;

    // GET /auth/me; the newest load wins, and its answer starts the ratings eligibility.
    QCoro::Task<> load();
    QCoro::Task<> loadCapabilities();
    QCoro::Task<> loadRatingsEligibility(QJsonObject user, quint64 generation);

    QCoro::Task<> pickPhoto();
    QCoro::Task<> upload(PickedFile file);
    QCoro::Task<> removePhoto();
    QCoro::Task<> editDetails();
    QCoro::Task<> checkForUpdates();
    QCoro::Task<> showThemePicker();
    QCoro::Task<> showContactSheet();
    // Asks "Sign out?" and runs the sign-out action on yes.
    QCoro::Task<> confirmSignOut();
    // Hands `url` to the URL launcher; `asker` is the view whose snack bar reports a failure.
    QCoro::Task<> openLink(QUrl url, QWidget *asker);

    // ---- State ----
    const std::optional<QJsonObject> &user() const { return m_user; }
    const std::optional<QString> &errorText() const { return m_error; }
    // Until the first load answers: neither the record nor a failure is held yet.
    bool isLoading() const;
    bool isPhotoBusy() const;
    bool isProvider() const { return m_provider; }
    bool hasCatalogue() const { return m_catalogue; }
    bool isVerificationAvailable() const { return m_verificationAvailable; }
    bool isCheckingForUpdates() const;
    quint64 loadGeneration() const;

    QString displayName() const;
    QString email() const;
    QString photoUrl() const;
    QString initial() const;
    bool isStaysBusiness() const;
    bool isMarketBusiness() const;

    // ---- View ----
    AppScaffold *scaffold() const { return m_scaffold; }
    SkeletonRefreshIndicator *refreshIndicator() const { return m_refresh; }
    // The rows in order, and one by its title (null when it is not shown).
    QList<SettingsRow *> rows() const;
    SettingsRow *row(const QString &title) const;
    // The section headings shown, in order.
    QStringList sectionTitles() const;
    QPushButton *changePhotoButton() const { return m_changePhoto; }
    QPushButton *removePhotoButton() const { return m_removePhoto; }
    QPushButton *signOutButton() const { return m_signOutButton; }
    // The failure box's retry button (null while no failure shows).
    QPushButton *retryButton() const;
    QWidget *photoView() const { return m_photoView; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    QWidget *buildHeader();
    void buildSections(QVBoxLayout *column);
    bool shown() const;
    void showSnack(const QString &text);
    QCoro::Task<> uploadOnce(PickedFile file);
    QCoro::Task<> removeOnce();
    QCoro::Task<> checkForUpdatesOnce();
    // Reports a failed upload or removal of the photo.
    void finishPhotoChange(std::exception_ptr failure);
    // Pushes `page` and reloads the user once it has closed.
    void pushThenReload(QWidget *page, const QString &name);
    void pushPage(QWidget *page, const QString &name);
    void pushPage(QWidget *page, const QString &name, bool reload);

    std::shared_ptr<AccommodationApi> m_api;
    QString m_storedName;
    QString m_storedEmail;
    SignOut m_signOut;
    BusyAction *m_photo;
    BusyAction *m_updateCheck;

    std::optional<QJsonObject> m_user;
    std::optional<QString> m_error;
    bool m_provider = false;
    bool m_catalogue = false;
    bool m_verificationAvailable = true;
    bool m_guarded = false;

    AppScaffold *m_scaffold;
    SkeletonRefreshIndicator *m_refresh;
    QScrollArea *m_scroll;
    // The load's state among the header and the rows: the placeholder until the record first
    // answers, the failure box while the latest load failed, nothing once it loaded. It stays
    // across rebuilds of the column around it.
    ScreenBase *m_status;
    QWidget *m_content = nullptr;
    QPushButton *m_changePhoto = nullptr;
    QPushButton *m_removePhoto = nullptr;
    QPushButton *m_signOutButton = nullptr;
    QWidget *m_photoView = nullptr;
};

} // namespace nestova
