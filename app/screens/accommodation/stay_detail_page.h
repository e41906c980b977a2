#pragma once

#include <QCoroTask>
#include <QList>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "app/services/business/stay_listing.h"
#include "app/services/business/stay_profile.h"
#include "app/utils/campus_institution.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/photo_pager.h"
#include "app/widgets/property_location_actions.h"
#include "app/widgets/verification_badges.h"

class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace nestova {

class AccommodationApi;
class BusyAction;
class PhotoPager;
class PropertyLocationActions;
class SocialApi;
class VerificationBadges;

// The page of one stay: its photos, facts, costs, facilities and place; a student saves it,
// contacts the provider and applies; the owner edits it, sees its applications, changes its
// status and deletes it. Shows the listing it was given at once, then a fresh copy. No result;
// it closes itself after a delete.
class StayDetailPage : public AppScaffold {
    Q_OBJECT
public:
    static inline const QString kFailureText =
        QStringLiteral("Could not complete this request. Check your connection and try again.");
    static inline const QString kAppliedText = QStringLiteral("Application submitted. Track it in My applications.");
    static inline const QString kDeletedText = QStringLiteral("Listing deleted");

    StayDetailPage(std::shared_ptr<AccommodationApi> api, StayListing listing, StayProfile profile,
                   QList<CampusInstitution> institutions, bool alreadyApplied, QWidget *parent = nullptr);
    ~StayDetailPage() override;

    const StayListing &listing() const { return m_listing; }
    const StayProfile &profile() const { return m_profile; }
    bool alreadyApplied() const { return m_alreadyApplied; }
    bool isOwner() const { return m_profile.id == m_listing.ownerId; }
    bool isBusy() const;
    bool isChecking() const { return m_checking; }
    bool checkFailed() const { return m_checkFailed; }
    int photoIndex() const { return m_photoIndex; }

    // The fresh listing; starts the application check without waiting for it.
    QCoro::Task<> reload();
    // Saves or unsaves the listing.
    QCoro::Task<> save();
    // Sets the status to "active", "rented" or "archived" (the last two after confirmation).
    QCoro::Task<> status(QString value);
    // Deletes the listing after confirmation and closes the page.
    QCoro::Task<> deleteListing();
    // Whether the user has applied for this listing.
    QCoro::Task<> checkApplication();
    // Applies after confirmation.
    QCoro::Task<> apply();
    // The provider's contact sheet; completes when it closes.
    QCoro::Task<> contact();

    // One fact line: a small muted icon and a small text.
    static QWidget *detailBadge(const QString &icon, const QString &text);

    // The labels of the body.
    static QString roomTypeLabel(const QString &propertyType);
    static QString vacancyGenderLabel(const std::optional<QString> &gender);
    static QString studentPreferenceLabel(const QStringList &genders);
    static QStringList facilityLabels(const QStringList &amenities);

    // What the body and bars show now (for tests).
    QStringList factTexts() const;     // every fact line, top to bottom
    QStringList facilityTexts() const; // the facility lines, or "Facilities not specified"
    QString feeText() const;
    QString photoChipText() const;     // empty without photos
    QString statusChipText() const;    // empty for an active listing
    QString addressText() const;
    PhotoPager *pager() const { return m_pager; }
    PropertyLocationActions *locationActions() const { return m_location; }
    QToolButton *saveButton() const { return m_saveButton; }
    QToolButton *staleIcon() const { return m_staleIcon; }
    QToolButton *manageButton() const { return m_manageButton; }
    QMenu *manageMenu() const { return m_manageMenu; }
    QWidget *safetyActions() const { return m_safety; }
    QPushButton *viewApplicationsButton() const { return m_viewApplications; }
    QPushButton *contactButton() const { return m_contactButton; }
    QPushButton *applyButton() const { return m_applyButton; }
    QPushButton *retryCheckButton() const { return m_retryButton; }
    QPushButton *listerButton() const { return m_listerButton; }

    // Runs the owner's menu choice: "delete", "edit", "applications", "active", "rented", "archived".
    QCoro::Task<> manage(QString choice);

private:
    void redraw();
    QWidget *buildBody();
    void buildAppBar();
    QWidget *buildBottomBar();
    std::shared_ptr<SocialApi> social() const;
    QCoro::Task<> showFailure(std::exception_ptr failure);
    QCoro::Task<> openApplications();
    QCoro::Task<> edit();
    QCoro::Task<> showContactSheet(QJsonObject contact);

    std::shared_ptr<AccommodationApi> m_api;
    StayListing m_listing;
    StayProfile m_profile;
    QList<CampusInstitution> m_institutions;
    const bool m_openedApplied;
    bool m_alreadyApplied;
    bool m_checking = false;
    bool m_checkFailed = false;
    int m_photoIndex = 0;
    BusyAction *m_busy;
    QScrollArea *m_scroll = nullptr;
    QPointer<VerificationBadges> m_badges;
    QPointer<PhotoPager> m_pager;
    QPointer<PropertyLocationActions> m_location;
    QPointer<QToolButton> m_saveButton;
    QPointer<QToolButton> m_staleIcon;
    QPointer<QToolButton> m_manageButton;
    QPointer<QMenu> m_manageMenu;
    QPointer<QWidget> m_safety;
    QPointer<QPushButton> m_viewApplications;
    QPointer<QPushButton> m_contactButton;
    QPointer<QPushButton> m_applyButton;
    QPointer<QPushButton> m_retryButton;
    QPointer<QPushButton> m_listerButton;
};

} // namespace nestova
