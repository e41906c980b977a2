#pragma once

#include <QCoroTask>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/services/business/market_item.h"
#include "app/services/business/market_store.h"

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace nestova {

class AppScaffold;
class BusyAction;
class MarketplaceApi;
class MarketRatingsPanel;
class PropertyLocationActions;
class ScreenBase;
class StoreInfoPanel;
class VerificationBadges;

// The page of one store: the store read afresh, its catalogue of products or services (by
// `services`), its ratings and a way to message the owner. The catalogue is listed through a
// client of its own over the opener's REST client, narrowed to this store.
class StoreDetailScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString kCallFailedText = QStringLiteral("Could not open the phone app.");
    static inline const QString kNoListingsText = QStringLiteral("No listings in this section yet.");

    StoreDetailScreen(std::shared_ptr<MarketplaceApi> api, MarketStore store, bool services = false,
                      QWidget *parent = nullptr);
    ~StoreDetailScreen() override;

    // Reads the store and the signed-in user together; with both, loads the first catalogue page.
    QCoro::Task<> initialize();
    // The first catalogue page, or the next one with `more`. The newest load wins: an answer
    // asked before it is dropped. A next page is not asked while the store or the first page
    // is read again (it would be the next page of the list before).
    QCoro::Task<> load(bool more = false);
    // Reads the store again after its ratings changed; a failure reaches the caller.
    QCoro::Task<> refreshRatingSummary();
    // Opens the conversation with the owner, with the store attached; once at a time.
    QCoro::Task<> messageStore();
    // The owner's way to the editor; the page reads the store again when the editor closes.
    QCoro::Task<> editStore();
    // Asks the platform to open the phone app for `phone`; tells the user when it cannot.
    QCoro::Task<> call(QString phone);
    // Opens the owner's form of a new product or service under this store; reloads the first
    // catalogue page when it closes.
    QCoro::Task<> addListing();
    // "services" or "products".
    QString type() const;
    // "service" or "product": the kind of the basket and orders buttons.
    QString orderKind() const;
    // The category line: the label of the store's category, "Other" for an unknown key.
    static QString categoryText(const MarketStore &store);
    // Whether the viewer is known and owns the store, or is known and does not.
    bool isOwner() const;
    bool isVisitor() const;
    // Opens or folds the "Store information" box.
    void setInfoOpen(bool open);
    bool isInfoOpen() const { return m_infoOpen; }

    const MarketStore &store() const { return m_store; }
    bool services() const { return m_services; }
    const QList<MarketItem> &items() const { return m_items; }
    const std::optional<QString> &currentUserId() const { return m_currentUserId; }
    const std::optional<QString> &error() const { return m_error; }
    // Whether the newest load (the store or the catalogue) has not ended yet.
    bool isLoading() const;
    bool hasMore() const { return m_hasMore; }
    bool isMessaging() const;
    int page() const { return m_page; }
    // The client of the catalogue; null until the first catalogue load.
    const std::shared_ptr<MarketplaceApi> &catalogueClient() const { return m_catalogue; }

    // "Message store" in the bottom bar (visitors only; null otherwise).
    QPushButton *messageButton() const { return m_messageButton; }
    // "Message in app" in the contact panel (visitors only, with the box open; null otherwise).
    QPushButton *inAppMessageButton() const { return m_inAppButton; }
    QPushButton *moreButton() const { return m_moreButton; }
    // The owner's "Add a product" / "Add a service" (null otherwise).
    QPushButton *addButton() const { return m_addButton; }
    QPushButton *infoToggle() const { return m_infoToggle; }
    // The phone buttons of the contact panel, in the order of the store's phones.
    QList<QPushButton *> phoneButtons() const;
    // The titles of the information panels shown (with the box open).
    QStringList infoPanelTitles() const;
    // The heading over the phone buttons, or empty without one.
    QString phoneHeading() const;
    AppScaffold *scaffold() const { return m_scaffold; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitLocationActions();
    void render();
    void renderAppBar();
    void renderHeader();
    void renderInfo();
    void renderCatalogue();
    void renderBottomBar();
    // The newest load ended: its answer (or failure) is shown.
    void settle();
    QList<StoreInfoPanel *> infoPanels() const;
    QCoro::Task<> openItem(MarketItem item);
    QCoro::Task<> openPhotos(int index);

    std::shared_ptr<MarketplaceApi> m_api;
    MarketStore m_store;
    bool m_services;
    std::shared_ptr<MarketplaceApi> m_catalogue;
    QList<MarketItem> m_items;
    std::optional<QString> m_currentUserId;
    std::optional<QString> m_error;
    bool m_hasMore = false;
    int m_page = 1;
    quint64 m_settledLoad = 0; // the ticket of the last load that ended
    quint64 m_firstPageLoad = 0; // the ticket of the newest read of the store or first page
    ScreenBase *m_base = nullptr;
    BusyAction *m_messaging = nullptr;

    bool m_infoOpen = false;
    AppScaffold *m_scaffold = nullptr;
    QVBoxLayout *m_badgeSlot = nullptr;
    QPointer<VerificationBadges> m_badges;
    QString m_badgesOwner;
    QVBoxLayout *m_header = nullptr;
    QPushButton *m_infoToggle = nullptr;
    QLabel *m_chevron = nullptr;
    QColor m_chevronColour;
    QWidget *m_infoBody = nullptr;
    QVBoxLayout *m_infoColumn = nullptr;
    QLabel *m_catalogueTitle = nullptr;
    QWidget *m_catalogueRows = nullptr;
    QVBoxLayout *m_catalogueList = nullptr;
    QPushButton *m_messageButton = nullptr;
    QPushButton *m_inAppButton = nullptr;
    QPushButton *m_moreButton = nullptr;
    QPushButton *m_addButton = nullptr;
    QLabel *m_phoneHeading = nullptr;
    QPointer<PropertyLocationActions> m_locationActions;
    QPointer<MarketRatingsPanel> m_ratings;
};

} // namespace nestova
