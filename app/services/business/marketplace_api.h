#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

#include "app/services/business/accommodation_api.h"
#include "app/services/business/market_item.h"
#include "app/services/business/market_page.h"
#include "app/services/business/market_store.h"
#include "app/services/business/market_store_page.h"

namespace nestova {

// The named arguments of MarketplaceApi::list: `MarketListOptions().withMode("mine")`.
// Not an aggregate, for the reason RequestOptions gives.
class MarketListOptions {
public:
    MarketListOptions() {}

    MarketListOptions &withMode(QString value) { mode = std::move(value); return *this; }
    MarketListOptions &withSearch(QString value) { search = std::move(value); return *this; }
    MarketListOptions &withSort(QString value) { sort = std::move(value); return *this; }
    MarketListOptions &withCategory(std::optional<QString> value) { category = std::move(value); return *this; }
    MarketListOptions &withSubcategory(std::optional<QString> value) { subcategory = std::move(value); return *this; }
    MarketListOptions &withAudience(std::optional<QString> value) { audience = std::move(value); return *this; }
    MarketListOptions &withCity(std::optional<QString> value) { city = std::move(value); return *this; }
    MarketListOptions &withCondition(std::optional<QString> value) { condition = std::move(value); return *this; }
    MarketListOptions &withMinPrice(std::optional<double> value) { minPrice = value; return *this; }
    MarketListOptions &withMaxPrice(std::optional<double> value) { maxPrice = value; return *this; }

    QString mode = QStringLiteral("browse"); // "browse", "saved" or "mine"
    QString search;                          // sent also when empty
    QString sort = QStringLiteral("random"); // "random", "newest", "price_low" or "price_high"
    std::optional<QString> category;
    std::optional<QString> subcategory;
    std::optional<QString> audience;
    std::optional<QString> city;
    std::optional<QString> condition;
    std::optional<double> minPrice;
    std::optional<double> maxPrice;
};

// The client of marketplace items, stores, listing photos, seller catalogues and ratings, over
// the one REST client (whose failures reach the caller unchanged; a reply of the wrong shape
// fails with a TypeException).
//
// Lists in random order page stably through a seed pair (a shuffle seed and a browse-before
// time): one for items, one for stores, both made at construction. Asking for page 1 of a list
// renews its pair, so every reload from the first page brings a new order and later pages reuse
// the pair in force. Screens may share one client; its pairs are then shared too.
//
// Every operation builds its request (and renews a pair) when it is called, before its first
// wait, and touches nothing of this object afterwards: an owner may drop it while a call is under
// way. Ids go into paths as one percent-encoded segment each; an empty id, "." or ".." fails with
// an ArgumentException.
class MarketplaceApi {
public:
    // Without a REST client, builds its own over a new HTTP client and the deployment's API root.
    explicit MarketplaceApi(std::shared_ptr<AccommodationApi> api = nullptr);

    const std::shared_ptr<AccommodationApi> &api() const { return m_api; }
    // Closes the HTTP client of the wrapped REST client; only for a client built here.
    void close() { m_api->close(); }

    // Narrow every item list (institution, catalogue, store) and store list (institution).
    std::optional<QString> institutionId;
    std::optional<QString> catalogueType; // "products" or "services"
    std::optional<QString> storeId;

    const QString &itemShuffleSeed() const { return m_itemShuffleSeed; }
    const QString &itemBrowseBefore() const { return m_itemBrowseBefore; }
    const QString &storeShuffleSeed() const { return m_storeShuffleSeed; }
    const QString &storeBrowseBefore() const { return m_storeBrowseBefore; }

    // ---- Items ----

    // GET /marketplace; pages count from 1. Only a random browse sends the item pair.
    QCoro::Task<MarketPage> list(int page, MarketListOptions options = {});
    QCoro::Task<MarketItem> detail(QString itemId);
    // PUT (saved) or DELETE (not saved) /marketplace/{id}/saved.
    QCoro::Task<> save(QString itemId, bool saved);
    // POST /marketplace without an id, else PUT /marketplace/{id}; `body` unchanged.
    QCoro::Task<MarketItem> write(QJsonObject body, std::optional<QString> itemId = std::nullopt);
    QCoro::Task<MarketItem> status(QString itemId, QString status, std::optional<qint64> stockQuantity = std::nullopt);
    QCoro::Task<> deleteItem(QString itemId);
    // The reply's "photo" (callers read its "id").
    QCoro::Task<QJsonObject> upload(QByteArray bytes);
    QCoro::Task<> discard(QString photoId);

    // ---- Stores ----

    QCoro::Task<MarketStore> store(QString storeId);
    // GET /marketplace/stores; always sends the store pair.
    QCoro::Task<MarketStorePage> stores(std::optional<QString> category, std::optional<QString> city, int page,
                                        QString search);
    QCoro::Task<MarketStorePage> myStores(int page);
    // POST /marketplace/stores when `body` has no "id" or a null one, else PUT
    // /marketplace/stores/{id}; `body` unchanged, "id" included.
    QCoro::Task<MarketStore> writeStore(QJsonObject body);
    QCoro::Task<> deleteStore(QString storeId);

    // ---- Catalogues of one seller (no pair, no sort, no narrowing) ----

    QCoro::Task<MarketPage> catalogue(QString sellerId, int page, QString search, QString catalogueType);
    QCoro::Task<MarketStorePage> storeCatalogue(QString ownerId, int page, QString search);

    // ---- Ratings of an item, or of a store when `store` is set ----

    // The reply unchanged; `before` only with a cursor.
    QCoro::Task<QJsonObject> ratings(QString targetId, std::optional<QString> cursor, bool store);
    QCoro::Task<> rate(QString targetId, qint64 stars, QString review, bool store);
    QCoro::Task<> removeRating(QString targetId, bool store);

    // The signed-in user's id.
    QCoro::Task<QString> currentUserId();

private:
    void renewItemPair();
    void renewStorePair();

    std::shared_ptr<AccommodationApi> m_api;
    QString m_itemShuffleSeed;
    QString m_itemBrowseBefore;
    QString m_storeShuffleSeed;
    QString m_storeBrowseBefore;
};

} // namespace nestova
