#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/screens/marketplace/market_filter_sheet.h"
#include "app/services/business/market_item.h"
#include "app/utils/listing_map_clusters.h"
#include "app/utils/paged_rows.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace nestova {

class AppScaffold;
class CardGridView;
class Debouncer;
class MarketGridKind;
struct MarketGridData;
class MarketplaceApi;
class PagedLoader;
struct LoadedPage;
class ScreenBase;
class SegmentedControl;
class SkeletonRefreshIndicator;
class StoreDirectory;

// The marketplace's home: products (or, in services mode, services) in pages of ten, searched,
// filtered, sorted, saved and opened, as a grid of cards, rows of services or a map; in
// marketplace mode also the store directory. Services mode is the freelance tab's Services view,
// which brings its own client and a header.
//
// The list's pages come through one PagedLoader: the newest first page wins, a next page asked
// before a reload never joins the new list, and a search keystroke drops the page on its way. The
// list's placeholder, its failure with Retry and its empty panels show on a ScreenBase below the
// head block; the placeholder of a next page on a second one under the cards.
class MarketplaceScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString kProducts = QStringLiteral("products");
    static inline const QString kServices = QStringLiteral("services");
    static inline const QString kStores = QStringLiteral("stores");
    static inline const QString kBrowse = QStringLiteral("browse");
    static inline const QString kSaved = QStringLiteral("saved");
    static inline const QString kMine = QStringLiteral("mine");
    static constexpr int kSearchDelayMs = 350;
    static constexpr int kSearchMaxLength = 180;
    static constexpr int kLoadMoreDistance = 500;
    static constexpr int kServiceRowMaxWidth = 760;

    // Without `api` the screen builds its own client and closes it when it goes. The screen
    // takes `header`.
    explicit MarketplaceScreen(std::shared_ptr<MarketplaceApi> api = nullptr, bool services = false, QWidget *header = nullptr,
                               QWidget *parent = nullptr);
    // The shell's Market tab.
    explicit MarketplaceScreen(bool services, QWidget *parent = nullptr);
    ~MarketplaceScreen() override;

    // The first page, or the next one with `more`; completes when the reply is handled.
    QCoro::Task<> load(bool more = false);
    QCoro::Task<> toggleSave(MarketItem item);
    QCoro::Task<> open(MarketItem item);
    QCoro::Task<> sell();
    QCoro::Task<> filters();
    void changeSection(const QString &key);
    // The list's scroll listener: the next page near the end.
    void scroll();
    bool filtered() const;
    QString orderKind() const;

    // The search field's changes, its search key and its "Clear search".
    void searchChanged(const QString &text);
    void submitSearch();
    void clearSearch();
    void changeMode(const QString &mode);
    void toggleMap();
    // The chips of the head block.
    void chooseAllItems();
    void chooseCategory(const QString &key);
    void chooseAllSubcategories();
    void chooseSubcategory(const QString &key);
    void chooseAudience(const QString &key);
    void clearFilters();
    // The map's chosen pin: opens the first listed item with its id.
    void selectPin(const ListingMapPin &pin);
    // Pins of the listed items with both coordinates, in list order.
    QList<ListingMapPin> mapPins() const;

    // Grid arithmetic: columns and tile height for the list's width and the text scale.
    static int gridColumns(int width, double textScale);
    static int tileHeight(int width, double textScale);
    static int serviceRowHeight(double textScale);
    // The price chip's text ("USD 0.0 – 25.0"), empty when neither price is set.
    static QString priceChipText(std::optional<double> minimum, std::optional<double> maximum);

    // State, for the views and tests.
    bool isServices() const { return m_services; }
    const std::shared_ptr<MarketplaceApi> &api() const { return m_api; }
    const QString &section() const { return m_section; }
    const QString &mode() const { return m_mode; }
    const QString &sort() const { return m_sort; }
    const std::optional<QString> &category() const { return m_category; }
    const std::optional<QString> &subcategory() const { return m_subcategory; }
    const std::optional<QString> &audience() const { return m_audience; }
    const std::optional<QString> &city() const { return m_city; }
    const std::optional<QString> &condition() const { return m_condition; }
    const std::optional<double> &minPrice() const { return m_minPrice; }
    const std::optional<double> &maxPrice() const { return m_maxPrice; }
    MarketFilters currentFilters() const;
    const QList<MarketItem> &items() const { return m_items; }
    int page() const { return m_page; }
    bool hasMore() const;
    // Whether the list waits for its first page: from a reload until the newest one lands or fails.
    bool isLoading() const;
    bool isLoadingMore() const;
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &moreError() const { return m_moreError; }
    bool isSaving(const QString &id) const { return m_savingIds.contains(id); }
    bool isMapShown() const { return m_mapShown; }
    // What shows below the head block: "loading", "error", "empty", "map", "rows" or "grid".
    QString contentKind() const;
    // The texts of the summary chips, in order.
    QStringList summaryChips() const;

    // The views, for tests.
    AppScaffold *scaffold() const { return m_scaffold; }
    CardGridView *grid() const { return m_grid; }
    QLineEdit *searchBox() const { return m_searchBox; }
    QWidget *searchField() const { return m_searchField; }
    QPushButton *mapButton() const { return m_mapButton; }
    SegmentedControl *modeSelector() const { return m_modes; }
    // What shows below the head block in place of the cards: the placeholder, the failure, an
    // empty panel or the map (null while the cards show).
    QWidget *content() const;
    ScreenBase *contentBase() const { return m_base; }
    QPushButton *moreButton() const { return m_moreButton; }
    QPushButton *floatingButton() const { return m_fab; }
    QToolButton *filtersButton() const { return m_filtersButton; }
    QPushButton *clearFiltersButton() const { return m_clearFilters; }
    StoreDirectory *storeDirectory() const;
    // The chips of a chip row ("sections", "categories", "subcategories", "audiences"): their
    // texts, which are selected, and a click.
    QStringList chipTexts(const QString &row) const;
    QStringList selectedChips(const QString &row) const;
    QPushButton *chip(const QString &row, const QString &text) const;
    // The tooltips of the app bar's actions, in order, and the entries of its menu.
    QStringList appBarActions() const;
    QStringList menuEntries() const;
    void triggerMenuEntry(const QString &text);
    // Whether the filters button carries its dot.
    bool filtersBadgeShown() const { return m_badgeShown; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildViews();
    QWidget *buildHead();
    QWidget *buildFooter();
    void buildAppBar();
    void render();
    void renderChips();
    void renderContent();
    void renderGrid();
    void appendToGrid(const QList<MarketItem> &added);
    void renderItem(const QString &id);
    void applyGridMetrics();
    void resetGrid();
    QCoro::Task<> openPage(QWidget *page, QString name);
    QCoro::Task<LoadedPage> fetchPage(QString cursor);

    bool m_ownApi; // the screen built its client and closes it
    std::shared_ptr<MarketplaceApi> m_api;
    bool m_services;
    QPointer<QWidget> m_header;
    QString m_section;
    QString m_mode = kBrowse;
    QString m_sort = QStringLiteral("random");
    std::optional<QString> m_category;
    std::optional<QString> m_subcategory;
    std::optional<QString> m_audience;
    std::optional<QString> m_city;
    std::optional<QString> m_condition;
    std::optional<double> m_minPrice;
    std::optional<double> m_maxPrice;
    QList<MarketItem> m_items;
    int m_page = 1;
    std::optional<QString> m_error;
    std::optional<QString> m_moreError;
    PagedLoader *m_loader = nullptr;
    PagedRows<MarketItem> m_rows;
    Debouncer *m_debounce;
    QSet<QString> m_savingIds;
    bool m_mapShown = false;
    double m_textScale = 1.0;
    bool m_badgeShown = false;

    bool m_gridShown = false;
    bool m_gridDirty = true;
    quint64 m_itemsVersion = 0;
    quint64 m_mapVersion = 0;
    QString m_contentSignature;
    QString m_chipSignature;

    AppScaffold *m_scaffold = nullptr;
    QStackedWidget *m_stack = nullptr;
    CardGridView *m_grid = nullptr;
    std::shared_ptr<MarketGridKind> m_kind;
    SkeletonRefreshIndicator *m_refresh = nullptr;
    QPointer<StoreDirectory> m_directory;
    QWidget *m_sectionChips = nullptr;
    QLabel *m_headTitle = nullptr;
    QLineEdit *m_searchBox = nullptr;
    QWidget *m_searchField = nullptr;
    QVBoxLayout *m_searchSlot = nullptr;
    QAction *m_clearSearch = nullptr;
    QPushButton *m_mapButton = nullptr;
    SegmentedControl *m_modes = nullptr;
    QWidget *m_categoryRow = nullptr;
    QWidget *m_subcategoryRow = nullptr;
    QWidget *m_audienceRow = nullptr;
    QWidget *m_summaryRow = nullptr;
    QPushButton *m_clearFilters = nullptr;
    ScreenBase *m_base = nullptr;
    ScreenBase *m_moreBase = nullptr;
    QPushButton *m_moreButton = nullptr;
    QPushButton *m_fab = nullptr;
    QToolButton *m_filtersButton = nullptr;
    QToolButton *m_menuButton = nullptr;
};

} // namespace nestova
