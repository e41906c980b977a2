#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/services/business/market_item.h"
#include "app/services/business/market_store.h"
#include "engine/async/generation.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace nestova {

class MarketplaceApi;
class MarketRatingsPanel;

// The page of one store: the store read afresh, its catalogue of products or services (by
// `services`), its ratings and a way to message the owner. The catalogue is listed through a
// client of its own over the opener's REST client, narrowed to this store.
class StoreDetailScreen : public QWidget {
    Q_OBJECT
public:
    StoreDetailScreen(std::shared_ptr<MarketplaceApi> api, MarketStore store, bool services = false,
                      QWidget *parent = nullptr);
    ~StoreDetailScreen() override;

    // Reads the store and the signed-in user together; with both, loads the first catalogue page.
    QCoro::Task<> initialize();
    // The first catalogue page, or the next one with `more`.
    QCoro::Task<> load(bool more = false);
    // Reads the store again after its ratings changed; a failure reaches the caller.
    QCoro::Task<> refreshRatingSummary();
    // Opens the conversation with the owner, with the store attached.
    QCoro::Task<> messageStore();
    // The owner's way to the editor; the page reads the store again when the editor closes.
    QCoro::Task<> editStore();
    // "services" or "products".
    QString type() const;

    const MarketStore &store() const { return m_store; }
    bool services() const { return m_services; }
    const QList<MarketItem> &items() const { return m_items; }
    const std::optional<QString> &currentUserId() const { return m_currentUserId; }
    const std::optional<QString> &error() const { return m_error; }
    bool isLoading() const { return m_loading; }
    bool hasMore() const { return m_hasMore; }
    bool isMessaging() const { return m_messaging; }
    int page() const { return m_page; }
    // The client of the catalogue; null until the first catalogue load.
    const std::shared_ptr<MarketplaceApi> &catalogueClient() const { return m_catalogue; }

    QPushButton *messageButton() const { return m_messageButton; }
    QPushButton *moreButton() const { return m_moreButton; }

private:
    void render();
    void renderHeader();
    void renderCatalogue();
    QCoro::Task<> openItem(MarketItem item);
    QCoro::Task<> openPhotos(int index);

    std::shared_ptr<MarketplaceApi> m_api;
    MarketStore m_store;
    bool m_services;
    std::shared_ptr<MarketplaceApi> m_catalogue;
    QList<MarketItem> m_items;
    std::optional<QString> m_currentUserId;
    std::optional<QString> m_error;
    bool m_loading = true;
    bool m_hasMore = false;
    bool m_messaging = false;
    int m_page = 1;
    Generation m_requests;
    Generation m_opens;

    QVBoxLayout *m_header = nullptr;
    QVBoxLayout *m_catalogueList = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_messageButton = nullptr;
    QPushButton *m_moreButton = nullptr;
    QPointer<MarketRatingsPanel> m_ratings;
};

} // namespace nestova
