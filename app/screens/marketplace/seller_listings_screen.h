#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/services/business/market_item.h"
#include "app/utils/paged_loader.h"
#include "app/utils/paged_rows.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace nestova {

class BusyAction;
class MarketplaceApi;
class ScreenBase;
class SkeletonLoadingBar;

// The seller's own listings, newest first: "My services" with `services`, else "My products".
// An active listing's availability can be confirmed from here; every page it opens reloads the
// first page when it closes.
class SellerListingsScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 760;
    static inline const QString kConfirmedText = QStringLiteral("Availability confirmed");
    static inline const QString kEmptyText = QStringLiteral("No listings yet. Tap + to add your first one.");

    SellerListingsScreen(std::shared_ptr<MarketplaceApi> api, bool services, QWidget *parent = nullptr);
    ~SellerListingsScreen() override;

    // The first page, or the next one with `next`. The newest first page wins; a next page is
    // asked only once a first page has landed and while none is on its way.
    QCoro::Task<> load(bool next = false);
    // Confirms that an active listing is still available, then reloads the first page; one at a
    // time per listing, its failure shown in the error dialog.
    QCoro::Task<> confirm(MarketItem item);
    // Pushes `page`; when it closes and the screen is still there, loads the first page again.
    QCoro::Task<> open(QWidget *page, QString name);
    // Opens the editor for a new listing through `open`.
    QCoro::Task<> add();
    // Opens a listing's page through `open`.
    QCoro::Task<> openItem(MarketItem item);

    // A listing's subtitle: "Active · confirm availability" (active and stale), "Active", else
    // its status as it is.
    static QString subtitleOf(const MarketItem &item);

    bool isServices() const { return m_services; }
    const std::shared_ptr<MarketplaceApi> &api() const { return m_api; }
    const QList<MarketItem> &items() const { return m_items; }
    bool isLoading() const { return m_loader->isRunning(); }
    bool hasMore() const { return m_loader->hasMore(); }
    // The failure of the last load, until one lands.
    std::optional<QString> error() const;
    // The listings whose confirmation runs.
    QSet<QString> busyIds() const;
    int page() const { return m_page; }
    // How many loads were sent.
    quint64 requestNumber() const { return m_loadsSent; }

    QToolButton *addButton() const { return m_addButton; }
    QPushButton *moreButton() const { return m_moreButton; }
    QWidget *loadingBar() const;
    // The card of the listing with `id` as shown now; null when it is not shown.
    QWidget *card(const QString &id) const;

private:
    QCoro::Task<LoadedPage> fetchListings(QString cursor);
    // The runner of a listing's confirmation, made on first use.
    BusyAction *confirmationOf(const QString &id);
    void render();

    std::shared_ptr<MarketplaceApi> m_api;
    bool m_services;
    QList<MarketItem> m_items;
    PagedRows<MarketItem> m_rows;
    QHash<QString, BusyAction *> m_confirmations; // by listing id
    int m_page = 0;
    quint64 m_loadsSent = 0;
    PagedLoader *m_loader = nullptr;
    ScreenBase *m_base = nullptr;
    QScrollArea *m_scroll = nullptr;
    SkeletonLoadingBar *m_loadingBar = nullptr;
    QVBoxLayout *m_list = nullptr;
    QToolButton *m_addButton = nullptr;
    QPushButton *m_moreButton = nullptr;
};

} // namespace nestova
