#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/services/business/stay_listing.h"
#include "app/utils/paged_loader.h"
#include "app/utils/paged_rows.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace nestova {

class ProviderRatingsPanel;
class ScreenBase;
class SegmentedControl;
class SocialApi;

// The public page of an accommodation provider (a "lister"): who they are, their follow counts,
// catalogue and posts, and two tabs: their ratings and reviews, and their active places, loaded
// page by page on the first visit to "Places". A place opens its stay page.
class ProviderProfileScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kReviewsTab = 0;
    static constexpr int kPlacesTab = 1;
    static inline const QString kNoPlacesText = QStringLiteral("No active places yet.");

    ProviderProfileScreen(std::shared_ptr<SocialApi> api, QJsonObject profile, QWidget *parent = nullptr);
    ~ProviderProfileScreen() override;

    // The name shown: the business name, else the display name, else the username.
    static QString displayName(const QJsonObject &profile);
    // The chips under the name, in order.
    static QStringList chipTexts(const QJsonObject &profile);

    const QJsonObject &profile() const { return m_profile; }
    QString providerId() const;

    // Loads the first page of places, or with `next` the page after the last one. A first page
    // asked while places load is sent at once, and the older answer dropped.
    QCoro::Task<> loadPlaces(bool next = false);
    // Opens the stay page of a place; completes when it closes.
    QCoro::Task<> openPlace(StayListing listing);
    // Shows "Reviews" (0) or "Places" (1), as the segmented control does.
    void selectTab(int tab);

    int selectedTab() const { return m_tab; }
    int page() const { return m_page; }
    bool loadingPlaces() const;
    bool placesLoaded() const;
    bool hasMore() const;
    bool opening() const { return m_opening; }
    const std::optional<QString> &error() const { return m_error; }
    const QList<StayListing> &places() const { return m_places; }

    // The views as drawn now (null when not shown).
    QWidget *avatar() const { return m_avatar; }
    QLabel *nameLabel() const { return m_name; }
    QLabel *usernameLabel() const { return m_username; }
    QStringList shownChips() const;
    QPushButton *postsButton() const { return m_posts; }
    QWidget *catalogueButton() const { return m_catalogue; }
    SegmentedControl *tabs() const { return m_tabs; }
    ProviderRatingsPanel *ratingsPanel() const { return m_ratings; }
    QLabel *placesHeading() const { return m_heading; }
    const QList<QWidget *> &placeCards() const { return m_cards; }
    QLabel *emptyLabel() const;
    QWidget *placesSkeleton() const;
    QLabel *errorLabel() const;
    QPushButton *retryButton() const;
    QPushButton *moreButton() const { return m_more; }

private:
    QWidget *buildHeader();
    void redrawTab();
    QCoro::Task<LoadedPage> fetchPlaces(QString cursor);
    QWidget *buildPlaceCard(const StayListing &place);
    void openPhoto();
    void openPosts();

    std::shared_ptr<SocialApi> m_api;
    QJsonObject m_profile;

    int m_tab = kReviewsTab;
    int m_page = 0;
    bool m_opening = false;
    std::optional<QString> m_error;
    QList<StayListing> m_places;
    PagedLoader *m_loader;
    PagedRows<StayListing> m_rows; // the places the loader's items name

    QVBoxLayout *m_tabLayout = nullptr;
    QWidget *m_tabContent = nullptr;
    QWidget *m_avatar = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_username = nullptr;
    QList<QLabel *> m_chipLabels;
    QPushButton *m_posts = nullptr;
    QWidget *m_catalogue = nullptr;
    SegmentedControl *m_tabs = nullptr;
    ProviderRatingsPanel *m_ratings = nullptr;
    QLabel *m_heading = nullptr;
    QList<QWidget *> m_cards;
    ScreenBase *m_status = nullptr; // under the places: the placeholder, the failure or the empty text
    QPushButton *m_more = nullptr;
};

} // namespace nestova
