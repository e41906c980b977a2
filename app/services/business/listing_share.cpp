#include "app/services/business/listing_share.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QUrl>

#include "app/config/deployment_settings.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/market_item.h"
#include "app/services/business/market_store.h"
#include "app/services/business/marketplace_api.h"
#include "app/services/business/stay_listing.h"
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
    QStringList images;
    if (kind == QLatin1String("stay")) {
        const StayListing stay = co_await rest->detail(id);
        if (stay.status != QLatin1String("active"))
            throw AccommodationException(kUnavailablePlace);
        title = stay.title;
        subtitle = QStringLiteral("USD ") + QString::number(stay.monthlyPrice, 'f', 2) + QStringLiteral(" / month · ") + stay.city;
        action = QStringLiteral("View this place on Nestova.");
        images = stay.images;
    } else if (kind == QLatin1String("store")) {
        MarketplaceApi market(rest);
        const MarketStore store = co_await market.store(id);
        title = store.name;
        subtitle = store.city;
        action = QStringLiteral("Browse this store on Nestova.");
        images = store.images;
    } else {
        MarketplaceApi market(rest);
        const MarketItem item = co_await market.detail(id);
        const bool service = item.category == QLatin1String("services");
        if (item.status != QLatin1String("active") || (!service && item.stockQuantity < 1))
            throw AccommodationException(kUnavailableListing);
        title = item.title;
        subtitle = item.priceLabel() + QStringLiteral(" · ") + item.city;
        action = service ? QStringLiteral("View this service on Nestova.") : QStringLiteral("View this product on Nestova.");
        images = item.images;
    }
    if (images.isEmpty())
        throw AccommodationException(kNoPhotos);

    ListingShareData share;
    share.text = QStringList{title, subtitle, action, link}.join(QLatin1Char('\n'));
    auto network = std::make_shared<QNetworkAccessManager>();
    for (int i = 0; i < images.size() && i < kMaxSharePhotos; ++i) {
        const QString address = images.at(i);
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
