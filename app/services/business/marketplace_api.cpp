/*
 * Turns marketplace operations into REST requests and reads the replies into records. A method
 * builds its path, query or body, awaits the wrapped client's request, and then works on the reply
 * alone. Arguments are taken by value because the coroutine may still need them after the caller's
 * own variables are gone. The state that calls share is the two seed pairs, which list and stores
 * renew on page 1 and otherwise only read, and the narrowing fields, which a caller sets before it
 * asks for a list.
 */
#include "app/services/business/marketplace_api.h"

#include <QDateTime>
#include <QJsonValue>
#include <QUuid>

#include "app/utils/failures.h"
#include "app/utils/json_fields.h"
#include "app/utils/number_text.h"
#include "app/utils/url_path.h"
#include "app/utils/worker_task.h"
#include "engine/clock.h"

namespace nestova {

namespace {

const QString kMarketGet = QStringLiteral("GET");
const QString kMarketPost = QStringLiteral("POST");
const QString kMarketPut = QStringLiteral("PUT");
const QString kMarketPatch = QStringLiteral("PATCH");
const QString kMarketDelete = QStringLiteral("DELETE");

const QString kItems = QStringLiteral("/marketplace");
const QString kStores = QStringLiteral("/marketplace/stores");
const QString kPhotos = QStringLiteral("/marketplace/photos");
// Kept as text because it goes straight into the query. The item and store lists share it, and a
// page number keeps its meaning only while the size stays the same: with ten to a page, page 3
// starts at the twenty-first entry.
const QString kPageSize = QStringLiteral("10");
const QString kItemKey = QStringLiteral("item");
const QString kStoreKey = QStringLiteral("store");

// A random UUID, so each renewal gets a seed of its own; without the braces it is 36 characters of
// hex digits and dashes.
QString freshSeed()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The current time in UTC with six fraction digits and a "Z": 2026-03-01T09:15:02.123000Z.
QString browseBeforeNow()
{
    // The "zzz" of the format gives three digits, so the other three are appended as text. The "Z"
    // is right only because the time is built in UTC; the two must change together.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(Clock::current().nowMs(), Qt::UTC);
    return now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("000Z");
}

// For an id of 7 this gives /marketplace/stores/7/ratings for a store and /marketplace/7/ratings
// for an item.
QString ratingsPath(const QString &targetId, bool store)
{
    return idPath(store ? kStores : kItems, targetId, QStringLiteral("/ratings"));
}

} // namespace

MarketplaceApi::MarketplaceApi(std::shared_ptr<AccommodationApi> api)
    : m_api(api ? std::move(api) : std::make_shared<AccommodationApi>())
{
    // Both pairs must exist before any request, because a caller may ask for a later page first,
    // and that page sends the pair in force without renewing it.
    renewItemPair();
    renewStorePair();
}

// Seed and time are replaced together with no wait between them, so a query cannot combine a new
// seed with an old time.
void MarketplaceApi::renewItemPair()
{
    m_itemShuffleSeed = freshSeed();
    m_itemBrowseBefore = browseBeforeNow();
}

// Kept apart from the item pair, so reloading the stores leaves an item browse in its order.
void MarketplaceApi::renewStorePair()
{
    m_storeShuffleSeed = freshSeed();
    m_storeBrowseBefore = browseBeforeNow();
}

// ---- Items ----

namespace {

// A page of thousands of items is read into its records off the UI thread.
QCoro::Task<MarketPage> readPage(QJsonObject reply)
{
    // The reply moves into the lambda, so the worker owns what it reads and does not depend on
    // this function's parameter, which is gone once the task is returned.
    return runOnWorker([reply = std::move(reply)] { return MarketPage::fromReply(reply); });
}

} // namespace

QCoro::Task<MarketPage> MarketplaceApi::list(int page, MarketListOptions options)
{
    // Page 1 starts a new order whatever the mode and sort, so that a random browse asked
    // later on this client pages on from the newest pair.
    if (page == 1)
        renewItemPair();

    QueryParams query{{QStringLiteral("mode"), options.mode}};
    // An unset filter is left out of the query altogether, while one set to an empty text is still
    // sent as such.
    const auto add = [&query](const QString &key, const std::optional<QString> &value) {
        if (value)
            query.append({key, *value});
    };
    add(QStringLiteral("catalogueType"), catalogueType);
    add(QStringLiteral("storeId"), storeId);
    query.append({QStringLiteral("search"), options.search});
    add(QStringLiteral("category"), options.category);
    add(QStringLiteral("subcategory"), options.subcategory);
    add(QStringLiteral("audience"), options.audience);
    add(QStringLiteral("city"), options.city);
    add(QStringLiteral("institutionId"), institutionId);
    add(QStringLiteral("condition"), options.condition);
    // Tests whether a bound is set, not its value, so a minimum of 0 is sent.
    if (options.minPrice)
        query.append({QStringLiteral("minPrice"), decimalText(*options.minPrice)});
    if (options.maxPrice)
        query.append({QStringLiteral("maxPrice"), decimalText(*options.maxPrice)});
    query.append({QStringLiteral("sort"), options.sort});
    query.append({QStringLiteral("page"), QString::number(page)});
    query.append({QStringLiteral("limit"), kPageSize});
    // Both conditions count: "mine" with the default sort "random" sends no pair, and neither does
    // a browse sorted by "newest". Default options meet both.
    if (options.mode == QLatin1String("browse") && options.sort == QLatin1String("random")) {
        query.append({QStringLiteral("shuffleSeed"), m_itemShuffleSeed});
        query.append({QStringLiteral("browseBefore"), m_itemBrowseBefore});
    }
    // The query is complete by now, so a page 1 call from another screen during the wait renews
    // the pair without altering this request.
    const QJsonObject reply = co_await m_api->request(kMarketGet, kItems, RequestOptions().withQuery(query));
    co_return co_await readPage(reply);
}

QCoro::Task<MarketItem> MarketplaceApi::detail(QString itemId)
{
    const QJsonObject reply = co_await m_api->request(kMarketGet, idPath(kItems, itemId));
    co_return MarketItem::fromJson(requiredObject(reply, kItemKey));
}

// The verb carries the wanted state, so repeating a call with the same `saved` asks for the same
// result instead of flipping it.
QCoro::Task<> MarketplaceApi::save(QString itemId, bool saved)
{
    co_await m_api->request(saved ? kMarketPut : kMarketDelete, idPath(kItems, itemId, QStringLiteral("/saved")));
}

// The item returned is read from the reply, not from `body`, so callers get the values as the
// server holds them.
QCoro::Task<MarketItem> MarketplaceApi::write(QJsonObject body, std::optional<QString> itemId)
{
    const QString path = itemId ? idPath(kItems, *itemId) : kItems;
    const QJsonObject reply = co_await m_api->request(itemId ? kMarketPut : kMarketPost, path, RequestOptions().withBody(body));
    co_return MarketItem::fromJson(requiredObject(reply, kItemKey));
}

QCoro::Task<MarketItem> MarketplaceApi::status(QString itemId, QString status, std::optional<qint64> stockQuantity)
{
    QJsonObject body{{QStringLiteral("status"), status}};
    // A quantity of 0 is sent like any other; only an absent one leaves the key out.
    if (stockQuantity)
        body.insert(QStringLiteral("stockQuantity"), *stockQuantity);
    const QString path = idPath(kItems, itemId, QStringLiteral("/status"));
    const QJsonObject reply = co_await m_api->request(kMarketPatch, path, RequestOptions().withBody(body));
    co_return MarketItem::fromJson(requiredObject(reply, kItemKey));
}

QCoro::Task<> MarketplaceApi::deleteItem(QString itemId)
{
    co_await m_api->request(kMarketDelete, idPath(kItems, itemId));
}

// Base64 makes 4 characters of every 3 bytes, so a photo of 3,000,000 bytes becomes 4,000,000
// characters of text, held in memory beside the original.
QCoro::Task<QJsonObject> MarketplaceApi::upload(QByteArray bytes)
{
    // Standard Base64 with padding and no line breaks; one request per photo.
    const QJsonObject body{{QStringLiteral("data"), QString::fromLatin1(bytes.toBase64())}};
    const QJsonObject reply = co_await m_api->request(kMarketPost, kPhotos, RequestOptions().withBody(body));
    const QJsonObject photo = requiredObject(reply, QStringLiteral("photo"));
    // Called for its check alone: a photo without a text "id" fails here, so callers can read the
    // id from the returned object.
    requiredText(photo, QStringLiteral("id"));
    co_return photo;
}

QCoro::Task<> MarketplaceApi::discard(QString photoId)
{
    co_await m_api->request(kMarketDelete, idPath(kPhotos, photoId));
}

// ---- Stores ----

QCoro::Task<MarketStore> MarketplaceApi::store(QString storeId)
{
    const QJsonObject reply = co_await m_api->request(kMarketGet, idPath(kStores, storeId));
    co_return MarketStore::fromJson(requiredObject(reply, kStoreKey));
}

QCoro::Task<MarketStorePage> MarketplaceApi::stores(std::optional<QString> category, std::optional<QString> city,
                                                    int page, QString search)
{
    // Comes before the query is built, so page 1 already carries the new pair and pages 2, 3 and
    // on repeat it.
    if (page == 1)
        renewStorePair();
    QueryParams query{{QStringLiteral("search"), search}};
    if (city)
        query.append({QStringLiteral("city"), *city});
    if (category)
        query.append({QStringLiteral("category"), *category});
    if (institutionId)
        query.append({QStringLiteral("institutionId"), *institutionId});
    query.append({QStringLiteral("page"), QString::number(page)});
    query.append({QStringLiteral("limit"), kPageSize});
    query.append({QStringLiteral("shuffleSeed"), m_storeShuffleSeed});
    query.append({QStringLiteral("browseBefore"), m_storeBrowseBefore});
    const QJsonObject reply = co_await m_api->request(kMarketGet, kStores, RequestOptions().withQuery(query));
    co_return MarketStorePage::fromReply(reply);
}

// Sends neither the store pair nor institutionId, and its page 1 renews nothing, so a store browse
// on the same client keeps its order.
QCoro::Task<MarketStorePage> MarketplaceApi::myStores(int page)
{
    const QueryParams query{{QStringLiteral("page"), QString::number(page)}, {QStringLiteral("limit"), kPageSize}};
    const QJsonObject reply =
        co_await m_api->request(kMarketGet, kStores + QStringLiteral("/owned"), RequestOptions().withQuery(query));
    co_return MarketStorePage::fromReply(reply);
}

QCoro::Task<MarketStore> MarketplaceApi::writeStore(QJsonObject body)
{
    const QJsonValue id = body.value(QStringLiteral("id"));
    // A missing key reads as undefined, and both that and null mean a new store. An empty text
    // does not: it counts as an update and fails in idPath.
    const bool create = id.isUndefined() || id.isNull();
    // Checked before toString(), which would turn a number such as 12 into an empty text. As this
    // is a coroutine, the failure reaches the caller when the task is awaited.
    if (!create && !id.isString())
        throw ArgumentException(QStringLiteral("A store's id must be a text"));
    const QString path = create ? kStores : idPath(kStores, id.toString());
    const QJsonObject reply = co_await m_api->request(create ? kMarketPost : kMarketPut, path, RequestOptions().withBody(body));
    co_return MarketStore::fromJson(requiredObject(reply, kStoreKey));
}

QCoro::Task<> MarketplaceApi::deleteStore(QString storeId)
{
    co_await m_api->request(kMarketDelete, idPath(kStores, storeId));
}

// ---- Catalogues ----

QCoro::Task<MarketPage> MarketplaceApi::catalogue(QString sellerId, int page, QString search, QString catalogueType)
{
    // Uses the same endpoint as list but leaves out the narrowing fields. `catalogueType` is the
    // parameter here, which hides the member of that name.
    const QueryParams query{{QStringLiteral("mode"), QStringLiteral("browse")},
                            {QStringLiteral("sellerId"), sellerId},
                            {QStringLiteral("catalogueType"), catalogueType},
                            {QStringLiteral("search"), search},
                            {QStringLiteral("page"), QString::number(page)},
                            {QStringLiteral("limit"), kPageSize}};
    const QJsonObject reply = co_await m_api->request(kMarketGet, kItems, RequestOptions().withQuery(query));
    co_return co_await readPage(reply);
}

// The endpoint of stores, asked by owner; page 1 leaves the store pair alone.
QCoro::Task<MarketStorePage> MarketplaceApi::storeCatalogue(QString ownerId, int page, QString search)
{
    const QueryParams query{{QStringLiteral("ownerId"), ownerId},
                            {QStringLiteral("search"), search},
                            {QStringLiteral("page"), QString::number(page)},
                            {QStringLiteral("limit"), kPageSize}};
    const QJsonObject reply = co_await m_api->request(kMarketGet, kStores, RequestOptions().withQuery(query));
    co_return MarketStorePage::fromReply(reply);
}

// ---- Ratings ----

QCoro::Task<QJsonObject> MarketplaceApi::ratings(QString targetId, std::optional<QString> cursor, bool store)
{
    RequestOptions options;
    // The first page goes without a query. This client keeps no place in the ratings, so the
    // caller passes the cursor for each further page.
    if (cursor)
        options.withQuery({{QStringLiteral("before"), *cursor}});
    co_return co_await m_api->request(kMarketGet, ratingsPath(targetId, store), options);
}

// The path names just the target, with no id for the rating itself; removeRating deletes on the
// same path.
QCoro::Task<> MarketplaceApi::rate(QString targetId, qint64 stars, QString review, bool store)
{
    const QJsonObject body{{QStringLiteral("stars"), stars}, {QStringLiteral("review"), review}};
    co_await m_api->request(kMarketPut, ratingsPath(targetId, store), RequestOptions().withBody(body));
}

QCoro::Task<> MarketplaceApi::removeRating(QString targetId, bool store)
{
    co_await m_api->request(kMarketDelete, ratingsPath(targetId, store));
}

QCoro::Task<QString> MarketplaceApi::currentUserId()
{
    const QJsonObject user = co_await m_api->currentUser();
    co_return requiredText(user, QStringLiteral("id"));
}

} // namespace nestova
