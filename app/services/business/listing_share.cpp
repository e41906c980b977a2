#include "app/services/business/listing_share.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QUrl>

#include "app/config/deployment_settings.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/photo_download.h"
#include "app/utils/failures.h"
#include "app/utils/url_path.h"

namespace nestova {

namespace {

using namespace std::chrono_literals;

constexpr qint64 kMaxSharePhotoBytes = 5'242'880;
constexpr int kMaxSharePhotos = 3;

const QString kUnavailablePlace = QStringLiteral("This place is no longer available to share.");
const QString kUnavailableListing = QStringLiteral("This listing is no longer available to share.");
const QString kNoPhotos = QStringLiteral("This listing has no photos to share.");
const QString kBadPhoto = QStringLiteral("This photo could not be shared. Please try another listing.");

QString siteHost()
{
    return QUrl(DeploymentSettings::current().siteAddress).host();
}

QString text(const QJsonObject &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

QJsonObject unwrap(const QJsonObject &reply, const char *key)
{
    const QJsonValue inner = reply.value(QLatin1String(key));
    return inner.isObject() ? inner.toObject() : reply;
}

} // namespace

QString listingLink(const QString &kind, const QString &id)
{
    static const QRegularExpression uuid(QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    const bool knownKind = kind == QLatin1String("stay") || kind == QLatin1String("market") || kind == QLatin1String("store");
    const QString host = siteHost();
    if (!knownKind || !uuid.match(id).hasMatch() || host.isEmpty())
        throw ArgumentException(QStringLiteral("Invalid public listing"));
    return QStringLiteral("https://") + host + QStringLiteral("/listing/") + kind + QLatin1Char('/') + id;
}

QCoro::Task<ListingShareData> prepareListingShare(std::shared_ptr<SocialApi> api, QString kind, QString id)
{
    const QString link = listingLink(kind, id);
    auto rest = api->sharedApi();
    QString title;
    QString subtitle;
    QString action;
    QJsonArray images;
    if (kind == QLatin1String("stay")) {
        const QJsonObject stay = unwrap(co_await rest->request(QStringLiteral("GET"), idPath(QStringLiteral("/accommodation"), id)),
                                        "listing");
        if (text(stay, "status") != QLatin1String("active"))
            throw AccommodationException(kUnavailablePlace);
        title = text(stay, "title");
        subtitle = QStringLiteral("USD ") + QString::number(stay.value(QStringLiteral("monthlyPrice")).toDouble(), 'f', 2)
                   + QStringLiteral(" / month · ") + text(stay, "city");
        action = QStringLiteral("View this place on Nestova.");
        images = stay.value(QStringLiteral("images")).toArray();
    } else if (kind == QLatin1String("store")) {
        const QJsonObject store = unwrap(
            co_await rest->request(QStringLiteral("GET"), idPath(QStringLiteral("/marketplace/stores"), id)), "store");
        title = text(store, "name");
        subtitle = text(store, "city");
        action = QStringLiteral("Browse this store on Nestova.");
        images = store.value(QStringLiteral("images")).toArray();
    } else {
        const QJsonObject item = unwrap(co_await rest->request(QStringLiteral("GET"), idPath(QStringLiteral("/marketplace"), id)),
                                        "item");
        const bool service = text(item, "category") == QLatin1String("services");
        if (text(item, "status") != QLatin1String("active")
            || (!service && item.value(QStringLiteral("stockQuantity")).toDouble() < 1))
            throw AccommodationException(kUnavailableListing);
        title = text(item, "title");
        subtitle = QStringLiteral("USD ") + QString::number(item.value(QStringLiteral("price")).toDouble(), 'f', 2)
                   + QStringLiteral(" · ") + text(item, "city");
        action = service ? QStringLiteral("View this service on Nestova.") : QStringLiteral("View this product on Nestova.");
        images = item.value(QStringLiteral("images")).toArray();
    }
    if (images.isEmpty())
        throw AccommodationException(kNoPhotos);

    ListingShareData share;
    share.text = QStringList{title, subtitle, action, link}.join(QLatin1Char('\n'));
    auto network = std::make_shared<QNetworkAccessManager>();
    for (int i = 0; i < images.size() && i < kMaxSharePhotos; ++i) {
        const QString address = images.at(i).toString();
        const PhotoDownload photo = co_await downloadPhoto(network, address, kMaxSharePhotoBytes, 20s);
        if (photo.status != 200)
            throw AccommodationException(QStringLiteral("Could not load the listing photo. Try again."));
        if (photo.overCap || photo.body.isEmpty() || photo.body.size() > kMaxSharePhotoBytes)
            throw AccommodationException(kBadPhoto);
        share.photos.append(photo.body);
    }
    co_return share;
}

} // namespace nestova
