#pragma once

#include <QCoroTask>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "app/services/business/market_item.h"
#include "app/screens/marketplace/market_ratings_panel.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/photo_pager.h"
#include "app/widgets/property_location_actions.h"
#include "app/widgets/safety_actions.h"
#include "engine/refresh_indicator.h"

namespace nestova {

class BusyAction;
class MarketplaceApi;
class SocialApi;

// The page of one marketplace listing, product or service: its photos, price, stock, facts,
// place, seller and ratings. A buyer saves it, puts it into the basket, messages or calls the
// seller, shares and reports it; the seller edits, deletes, marks it sold or available, pauses a
// service and restocks a product. Shows the item it was given at once, then the server's copy;
// until the viewer is known it offers neither the owner's nor the buyer's controls. No result.
class MarketDetailScreen : public AppScaffold {
    Q_OBJECT
public:
    static inline const QString kPaymentNote =
        QStringLiteral("Arrange payment and collection directly with the seller. Check the item before paying.");
    static inline const QString kCallFailedText = QStringLiteral("Could not open the phone app.");
    static inline const QString kStatusMessage = QStringLiteral("This changes how the item appears in Marketplace.");

    MarketDetailScreen(std::shared_ptr<MarketplaceApi> api, MarketItem item, QWidget *parent = nullptr);
    ~MarketDetailScreen() override;

    const MarketItem &item() const { return m_item; }
    const std::optional<QString> &viewerId() const { return m_viewerId; }
    bool isOwner() const { return m_viewerId && *m_viewerId == m_item.sellerId; }
    bool isBuyer() const { return m_viewerId && *m_viewerId != m_item.sellerId; }
    bool isBusy() const;
    bool isAdding() const;
    int photoIndex() const { return m_photoIndex; }

    // Reloads the viewer's id and the item together; both must succeed.
    QCoro::Task<> refresh();
    // Runs one action under the busy flag; does nothing while another runs.
    QCoro::Task<> act(std::function<QCoro::Task<>()> action);
    // The status control: mark sold, pause a service, make available, restock a product.
    QCoro::Task<> markSold();
    // Deletes the listing after confirmation and closes the page.
    QCoro::Task<> remove();
    // Opens the editor and reloads when it closes.
    QCoro::Task<> edit();
    // Saves or unsaves the listing, then reads it again.
    QCoro::Task<> toggleSaved();
    // Puts the listing into the basket.
    QCoro::Task<> addToBasket();
    // Dials `phone` in the phone app.
    QCoro::Task<> call(QString phone);
    // Opens the listing's store.
    QCoro::Task<> visitStore();

    // The phone link of a number: "tel:" and the number with only "+" and the digits 0-9 kept.
    static QUrl telLink(const QString &phone);
    // The owner's status control: "Mark available", "Pause service" or "Mark sold".
    static QString statusLabel(const MarketItem &item);
    // The chips under the title, in order.
    static QStringList chipTexts(const MarketItem &item);
    // The stock or duration line, or empty when there is none.
    static QString stockText(const MarketItem &item);
    // The buyer's basket button.
    static QString basketLabel(const MarketItem &item, bool adding);

    // What the page shows now (for tests); null when not shown.
    QString appBarTitle() const;
    QString photoChipText() const;
    PhotoPager *pager() const { return m_pager; }
    QToolButton *saveButton() const { return m_saveButton; }
    QToolButton *staleIcon() const { return m_staleIcon; }
    QToolButton *manageButton() const { return m_manageButton; }
    QMenu *manageMenu() const { return m_manageMenu; }
    SafetyActions *safetyActions() const { return m_safety; }
    QWidget *ownerButtons() const { return m_ownerButtons; }
    QPushButton *statusButton() const { return m_statusButton; }
    QPushButton *editButton() const { return m_editButton; }
    QPushButton *deleteButton() const { return m_deleteButton; }
    QWidget *buyerBar() const { return m_buyerBar; }
    QPushButton *basketButton() const { return m_basketButton; }
    QPushButton *messageButton() const { return m_messageButton; }
    QPushButton *viewBasketButton() const { return m_viewBasketButton; }
    QPushButton *storeButton() const { return m_storeButton; }
    PropertyLocationActions *locationActions() const { return m_location; }
    MarketRatingsPanel *ratingsPanel() const { return m_ratings; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // Pull-to-refresh of the page's list (F5 and Ctrl+R too).
    RefreshIndicator *refreshIndicator() const { return m_refresher; }
    QList<QWidget *> phoneRows() const;
    QWidget *sellerRow() const { return m_sellerRow; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void redraw();
    // Scrolls the rebuilt list to `place` and keeps it there while the list settles.
    void keepPlace(int place);
    void buildAppBar();
    QWidget *buildBody();
    QWidget *buildBuyerBar();
    std::shared_ptr<SocialApi> social() const;
    void openSellerProfile();

    std::shared_ptr<MarketplaceApi> m_api;
    MarketItem m_item;
    std::optional<QString> m_viewerId;
    BusyAction *m_busy;
    BusyAction *m_adding; // the add-to-basket request only
    int m_photoIndex = 0;
    std::optional<int> m_scrollTarget;
    QPointer<QScrollArea> m_scroll;
    QPointer<RefreshIndicator> m_refresher;
    QPointer<PhotoPager> m_pager;
    QPointer<QToolButton> m_saveButton;
    QPointer<QToolButton> m_staleIcon;
    QPointer<QToolButton> m_manageButton;
    QPointer<QMenu> m_manageMenu;
    QPointer<SafetyActions> m_safety;
    QPointer<QWidget> m_ownerButtons;
    QPointer<QPushButton> m_statusButton;
    QPointer<QPushButton> m_editButton;
    QPointer<QPushButton> m_deleteButton;
    QPointer<QWidget> m_buyerBar;
    QPointer<QPushButton> m_basketButton;
    QPointer<QPushButton> m_messageButton;
    QPointer<QPushButton> m_viewBasketButton;
    QPointer<QPushButton> m_storeButton;
    QPointer<PropertyLocationActions> m_location;
    QPointer<MarketRatingsPanel> m_ratings;
    QPointer<QWidget> m_sellerRow;
};

} // namespace nestova
