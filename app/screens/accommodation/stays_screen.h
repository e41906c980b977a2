#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/services/business/stay_filters.h"
#include "app/services/business/stay_listing.h"
#include "app/services/business/stay_profile.h"
#include "app/utils/campus_institution.h"
#include "app/utils/paged_rows.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace nestova {

class AccommodationApi;
class AppScaffold;
class BusyAction;
class CardGridView;
class Debouncer;
class PagedLoader;
class PendingApplications;
class ScreenBase;
class SegmentedControl;
class SkeletonRefreshIndicator;
class StayCardKind;
struct LoadedPage;

// The Stays tab: every published stay ("browse"), the user's saved stays ("saved") and the
// stays the user offers ("mine"), page by page, searched, filtered, as a grid of cards or on a
// map; saving, the pending-applications banner and the way into the rest of the accommodation
// feature. What it offers follows the user's roles: students browse and save, providers manage
// their own stays, a user who is both has all three scopes, and a user who is neither is told
// how to take part.
//
// The list's pages come through one PagedLoader: the newest first page wins, a next page asked
// before a reload never joins the new list, and a search keystroke drops the page on its way. The
// placeholder, the failure with its "Try again" and the empty panels show on a ScreenBase below
// the controls.
class StaysScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString kBrowse = QStringLiteral("browse");
    static inline const QString kSaved = QStringLiteral("saved");
    static inline const QString kMine = QStringLiteral("mine");
    static inline const QString kFailureText =
        QStringLiteral("Could not complete this request. Check your connection and try again.");
    static constexpr int kSearchDelayMs = 350;
    static constexpr int kSearchMaxLength = 180;

    explicit StaysScreen(QWidget *parent = nullptr);
    ~StaysScreen() override;

    // Loads the profile and the institution list, applies the role rules, then the first page.
    QCoro::Task<> initialize();
    // The first page, or the next one with `more`.
    QCoro::Task<> load(bool more = false);
    // The search box's change handler: returns at once; the search follows 350 ms after the last
    // change.
    void searchPlaces(const QString &text);
    // Submitting the search box: the search at once.
    void submitSearch();
    QCoro::Task<> filters();
    void clearFilters();
    QCoro::Task<> save(StayListing listing);
    QCoro::Task<> openListing(StayListing listing);
    QCoro::Task<> create();
    void selectScope(const QString &scope);
    void toggleMap();
    QCoro::Task<> openPendingApplications();

    // State, for the views and tests.
    const std::optional<StayProfile> &profile() const { return m_profile; }
    const QList<CampusInstitution> &institutions() const { return m_institutions; }
    const QList<StayListing> &listings() const { return m_listings; }
    const StayFilters &currentFilters() const { return m_filters; }
    const QString &scope() const { return m_scope; }
    bool isMapView() const { return m_mapView; }
    const std::optional<QString> &error() const { return m_error; }
    // Whether the body waits for the profile or a first page: until the newest one lands or fails.
    bool isLoading() const;
    bool isLoadingMore() const;
    bool hasMore() const;
    int page() const { return m_page; }
    bool isSaving(const QString &id) const { return m_savingIds.contains(id); }
    bool isStudent() const { return m_profile && m_profile->isStudent; }
    bool isProvider() const { return m_profile && m_profile->isProvider; }
    // Whether any filter counts for "Clear filters" (the currency alone does not).
    bool hasFilters() const;
    // The muted line under the filters: institution and maximum price, or empty.
    QString summaryText() const;
    // What the body shows: "loading", "error", "empty", "map" or "grid" (empty for a user who is
    // neither student nor provider, once the profile is known).
    QString bodyKind() const;

    // The views, for tests.
    AppScaffold *scaffold() const { return m_scaffold; }
    CardGridView *grid() const { return m_grid; }
    SegmentedControl *scopeSelector() const { return m_segments; }
    QLineEdit *searchBox() const { return m_searchBox; }
    QWidget *searchField() const { return m_searchField; }
    QPushButton *mapButton() const { return m_mapButton; }
    QPushButton *filtersButton() const { return m_filtersButton; }
    QPushButton *clearFiltersButton() const { return m_clearFilters; }
    QLabel *scopeHint() const { return m_scopeHint; }
    QLabel *summaryLabel() const { return m_summary; }
    QLabel *notice() const { return m_notice; }
    QWidget *banner() const { return m_banner; }
    QLabel *bannerTitle() const { return m_bannerTitle; }
    // What shows in place of the cards: the placeholder, the failure, an empty panel or the map
    // (null while the cards show).
    QWidget *body() const;
    ScreenBase *bodyBase() const { return m_base; }
    QPushButton *loadMoreButton() const { return m_loadMore; }
    QPushButton *listPlaceButton() const { return m_fab; }
    // The tooltips of the app bar's actions, in order.
    QStringList appBarActions() const;
    void triggerAppBarAction(const QString &tooltip);

private:
    void buildViews();
    QWidget *buildHeader();
    QWidget *buildFooter();
    void render();
    void renderAppBar();
    void renderBanner();
    void renderBody();
    void renderCard(const QString &id);
    QCoro::Task<bool> askOfferAccommodation();
    QCoro::Task<> openPage(QWidget *page, QString name);
    void resetToFirstPage();
    QCoro::Task<LoadedPage> fetchPage(QString cursor);

    // The screen's own REST client, closed when the screen goes.
    std::shared_ptr<AccommodationApi> m_api;
    QPointer<PendingApplications> m_pending; // kept from construction
    std::optional<StayProfile> m_profile;
    QList<CampusInstitution> m_institutions;
    QList<StayListing> m_listings;
    StayFilters m_filters;
    QString m_scope = kBrowse;
    bool m_mapView = false;
    std::optional<QString> m_error;
    int m_page = 1;
    PagedLoader *m_loader;
    PagedRows<StayListing> m_rows;
    QSet<QString> m_savingIds;
    Debouncer *m_debounce;
    BusyAction *m_creating;

    // Whether the grid holds the rows now, and whether they were replaced since it took them.
    bool m_gridShown = false;
    bool m_gridDirty = true;
    quint64 m_rowsVersion = 0; // raised whenever the rows change
    quint64 m_mapRowsVersion = 0; // the rows the map body shows
    QString m_bodySignature;
    QString m_appBarSignature;

    AppScaffold *m_scaffold = nullptr;
    CardGridView *m_grid = nullptr;
    std::shared_ptr<StayCardKind> m_cards;
    SkeletonRefreshIndicator *m_refresh = nullptr;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerTitle = nullptr;
    QLabel *m_notice = nullptr;
    QWidget *m_controls = nullptr;
    SegmentedControl *m_segments = nullptr;
    QWidget *m_searchField = nullptr;
    QLineEdit *m_searchBox = nullptr;
    QAction *m_clearSearch = nullptr;
    QLabel *m_scopeHint = nullptr;
    QPushButton *m_mapButton = nullptr;
    QPushButton *m_filtersButton = nullptr;
    QPushButton *m_clearFilters = nullptr;
    QLabel *m_summary = nullptr;
    ScreenBase *m_base = nullptr;
    QPushButton *m_loadMore = nullptr;
    QPushButton *m_fab = nullptr;
};

} // namespace nestova
