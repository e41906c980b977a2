#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "app/services/business/market_item.h"
#include "app/services/business/market_store.h"
#include "app/services/business/stay_listing.h"
#include "app/widgets/app_scaffold.h"
#include "engine/async/generation.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace nestova {

class CardGridView;
class CardKind;
class Debouncer;
class MarketplaceApi;
class MarketSearchField;
class ScreenBase;
class SegmentedControl;
class SkeletonRefreshIndicator;
class SocialApi;
class VerifiedAccountName;

// Everything one user offers, in one page: the products and services they sell, their stores and
// their stays, each segment paged and searchable (stays are not), opening each listing's page.
//
// Every load and every search keystroke take a new ticket; a reply applies only while its ticket
// is the latest (its loading flag included), so a reply to the text before a keystroke
// never fills the list while the search waits.
class BusinessCatalogueScreen : public AppScaffold {
    Q_OBJECT
public:
    enum class Segment { Products, Services, Stores, Stays };

    static constexpr int kMaxWidth = 760;
    static constexpr int kLoadMoreExtent = 250;
    static constexpr int kSearchDelayMs = 300;
    static constexpr int kMaxSearchLength = 180;
    static constexpr int kPhotoSize = 52;
    static constexpr int kCardPhoto = 88;
    static inline const QString kTitle = QStringLiteral("Catalogue");
    static inline const QString kNoMatchesText = QStringLiteral("No matching results.");

    BusinessCatalogueScreen(std::shared_ptr<SocialApi> api, QJsonObject profile, QWidget *parent = nullptr);
    ~BusinessCatalogueScreen() override;

    // The owner's user id.
    QString owner() const;
    // The first page of the current segment, or with `next` the page after the last loaded.
    QCoro::Task<> load(bool next = false);
    // The owner's public profile in the header, when its id is the owner's.
    QCoro::Task<> loadBusiness();
    void changeTab(Segment segment);
    // The search field changed: a new ticket at once, the lists emptied, the first page
    // 300 ms after the last change.
    void searchChanged(const QString &text);
    // The search key: the first page at once.
    void searchSubmitted();
    // Trying again: the page after the listed ones again while more remain, else the first page.
    void retry();
    QCoro::Task<> openMarket(MarketItem item);
    QCoro::Task<> openStore(MarketStore store);
    QCoro::Task<> openPlace(StayListing stay);

    // The segment's label and its empty and hint texts.
    static QString segmentLabel(Segment segment);
    static QString emptyText(Segment segment);
    static QString hintText(Segment segment);
    // What of a page belongs to the owner's segment: items of the owner that are active, services
    // only on Services and everything else only on Products; active stays of the owner; stores
    // of the owner whatever their status.
    static QList<MarketItem> keepItems(const QList<MarketItem> &items, const QString &owner, Segment segment);
    static QList<StayListing> keepStays(const QList<StayListing> &stays, const QString &owner);
    static QList<MarketStore> keepStores(const QList<MarketStore> &stores, const QString &owner);
    // The listed entries first (a next page only), then the page's; an entry already listed is
    // replaced where it stands.
    template <typename T>
    static QList<T> mergeById(const QList<T> &held, const QList<T> &page);

    const QJsonObject &business() const { return m_business; }
    Segment segment() const { return m_segment; }
    int page() const { return m_page; }
    // The latest ticket, as a count of requests started.
    int requestNumber() const { return int(m_requests.current()); }
    bool loading() const;
    bool hasMore() const { return m_hasMore; }
    bool openingPlace() const { return m_openingPlace; }
    const std::optional<QString> &error() const { return m_error; }
    const QList<MarketItem> &items() const { return m_items; }
    const QList<StayListing> &stays() const { return m_stays; }
    const QList<MarketStore> &stores() const { return m_stores; }
    QString searchText() const;

    SegmentedControl *segments() const { return m_segments; }
    MarketSearchField *searchField() const { return m_searchField; }
    QLineEdit *searchEdit() const { return m_searchEdit; }
    CardGridView *list() const { return m_list; }
    // The line under the cards: the failure's sentence while a failure shows, else the empty text.
    QLabel *statusText() const;
    QPushButton *retryButton() const;
    // Null while nothing loads.
    QWidget *placeholder() const;
    // Under the cards: the placeholder, the failure or the empty text.
    ScreenBase *status() const { return m_status; }
    // The owner's name in the header.
    VerifiedAccountName *nameView() const;
    std::shared_ptr<MarketplaceApi> market();

private:
    void rebuildHeader();
    void rebuildSearch();
    void showLists();
    // Shows under the cards what the last load left: its failure, the empty text, or nothing.
    void settle();
    void fillAfterFrame(quint64 ticket);
    void scrolled();

    std::shared_ptr<SocialApi> m_api;
    std::shared_ptr<MarketplaceApi> m_market;
    QJsonObject m_business;
    Segment m_segment = Segment::Products;
    int m_page = 0;
    Generation m_requests;
    bool m_hasMore = false;
    bool m_openingPlace = false;
    std::optional<QString> m_error;
    QList<MarketItem> m_items;
    QList<StayListing> m_stays;
    QList<MarketStore> m_stores;

    Debouncer *m_debounce;
    QWidget *m_header;
    QVBoxLayout *m_headerLayout;
    QWidget *m_headerView = nullptr;
    SegmentedControl *m_segments;
    QWidget *m_searchHolder;
    QVBoxLayout *m_searchLayout;
    MarketSearchField *m_searchField = nullptr;
    QLineEdit *m_searchEdit;
    std::shared_ptr<CardKind> m_cards;
    CardGridView *m_list;
    SkeletonRefreshIndicator *m_refresh;
    QWidget *m_footer;
    ScreenBase *m_status;
    QWidget *m_end;
};

template <typename T>
QList<T> BusinessCatalogueScreen::mergeById(const QList<T> &held, const QList<T> &page)
{
    QList<T> merged = held;
    for (const T &entry : page) {
        bool replaced = false;
        for (T &listed : merged)
            if (listed.id == entry.id) {
                listed = entry;
                replaced = true;
                break;
            }
        if (!replaced)
            merged.append(entry);
    }
    return merged;
}

} // namespace nestova
