#pragma once

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/utils/lat_lng.h"
#include "app/utils/paged_loader.h"

class QFont;
class QPainter;
class QRect;

namespace nestova {

class ApplicationRowSource;
class BusyAction;
struct MaterialTheme;
class PagedLoader;
class ScreenBase;
class SocialApi;
class SocialLive;
class TimelineView;

// The stay's position of an application: `latitude` and `longitude` as numbers or numeric texts,
// both finite and within ±90 and ±180; none otherwise.
std::optional<LatLng> applicationPoint(const QJsonObject &application);

// Opens the applications of one stay from a notification or a chat bubble: the provider's view
// when the user owns any of the stay's applications, else the student's; completes when that
// page closes. With no application of the stay left, or on any failure, the app's error dialog
// shows over `context` (while it is shown); nothing reaches the caller.
QCoro::Task<> openStayApplications(const QWidget *context, std::shared_ptr<SocialApi> api, QString listingId);

// Stay applications on both sides: a provider's ("Applications", for all their stays or one) with
// accept and decline, or a student's own ("My applications") with messaging, reapplying and
// removing. The server owns every application's state; the screen asks before each change and
// loads the list again after it.
class ApplicationsScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString kNoSpaceText =
        QStringLiteral("Open the listing and edit its available spaces before accepting a student.");
    static inline const QString kGoneText = QStringLiteral("This application is no longer available.");
    static inline const QString kEmptyText = QStringLiteral("No applications yet.");

    ApplicationsScreen(std::shared_ptr<SocialApi> api, std::optional<QString> listingId, bool providerView,
                       QWidget *parent = nullptr);
    ~ApplicationsScreen() override;

    bool isProviderView() const { return m_providerView; }
    const std::optional<QString> &listingId() const { return m_listingId; }
    const std::shared_ptr<SocialApi> &api() const { return m_api; }

    // ---- State ----
    const QList<QJsonObject> &items() const;
    // The failure of the last load, until one lands.
    std::optional<QString> errorText() const;
    const std::optional<QString> &userId() const { return m_userId; }
    // Whether the first list is still awaited.
    bool isLoading() const;
    bool isLoadInFlight() const;
    bool isBusy(const QString &applicationId) const { return isRunning(m_deciding, applicationId); }
    bool isOpening(const QString &listingId) const { return isRunning(m_opening, listingId); }

    // Loads the user's applications and keeps those of this view (and stay). One at a time: a
    // call during a load returns at once and one more load follows the running one.
    QCoro::Task<> load();
    // A change reported by the live connection: loads now, or once more after the running load.
    void live();
    // The provider's accept ("accepted") or decline ("rejected"), after confirmation.
    QCoro::Task<> decide(QJsonObject application, QString status);
    // The student's reapply (`reapply`) or hide/delete, after confirmation.
    QCoro::Task<> manageApplication(QJsonObject application, bool reapply);
    // Opens the stay's detail page; loads the list again when it closes.
    QCoro::Task<> viewListing(QJsonObject application);
    // Draws one detail chip, an icon and a text, into `rect` of a card.
    static void roomDetail(QPainter &painter, const QRect &rect, const QString &icon, const QString &text,
                           const QFont &font, const MaterialTheme &theme);

    // The card's other actions: the applicant's profile, a conversation, a user's profile.
    void openApplicantProfile(const QJsonObject &application);
    void openMessage(const QString &userId);
    void openUserProfile(const QString &userId);

    // ---- Views (tests) ----
    TimelineView *list() const { return m_list; }
    QWidget *shownBody() const;

private:
    // The applications of this view, the user asked for first when not known yet; when opened
    // for one stay and in front, its application notices are marked seen before the list shows.
    QCoro::Task<LoadedPage> fetchApplications();
    // The runner of a card's action, by the card's application (deciding) or stay (opening): one
    // at a time per card, its failure reported, the card redrawn when it starts and ends.
    BusyAction *actionFor(QHash<QString, BusyAction *> &actions, const QString &key, const QString &id);
    static bool isRunning(const QHash<QString, BusyAction *> &actions, const QString &id);
    // Redraws the rows whose `key` is `id` (a busy or opening mark changed).
    void redrawRows(const QString &key, const QString &id);
    bool isTopPage() const;

    std::shared_ptr<SocialApi> m_api;
    std::optional<QString> m_listingId;
    bool m_providerView;
    QPointer<SocialLive> m_live;

    std::optional<QString> m_userId;
    QHash<QString, BusyAction *> m_deciding; // by application id
    QHash<QString, BusyAction *> m_opening;  // by listing id

    PagedLoader *m_loader;
    ScreenBase *m_base;
    TimelineView *m_list;
    ApplicationRowSource *m_source;
};

} // namespace nestova
