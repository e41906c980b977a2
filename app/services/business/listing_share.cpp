/*
 * Builds the text and photos of a shared listing. prepareListingShare first has listingLink check
 * the kind and id, then loads the matching record, refuses it if it cannot be shared, and fetches
 * its first photos one after another through downloadListingSharePhoto. A download has two sides
 * that meet in a PhotoTransfer: signal handlers on the reply gather the bytes and note why they
 * aborted, while the coroutine waits within time bounds and then judges the outcome. One failed
 * photo fails the whole share, so a caller gets a complete ListingShareData or an exception.
 */
#include "app/services/business/listing_share.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

#include "app/config/deployment_settings.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/market_item.h"
#include "app/services/business/market_store.h"
#include "app/services/business/marketplace_api.h"
#include "app/services/business/stay_listing.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/photo_download.h"
#include "app/utils/campus_links.h"
#include "app/utils/delete_later.h"
#include "app/utils/failures.h"
#include "app/utils/url_path.h"
#include "engine/async/latch.h"
#include "engine/async/wait_for.h"
#include "engine/clock.h"

namespace nestova {

namespace {

using namespace std::chrono_literals;

// Applies to each photo on its own, not to the sum of a share's photos.
constexpr qint64 kMaxSharePhotoBytes = 5'242'880;
constexpr int kMaxSharePhotos = 3;

const QString kUnavailablePlace = QStringLiteral("This place is no longer available to share.");
const QString kUnavailableListing = QStringLiteral("This listing is no longer available to share.");
const QString kNoPhotos = QStringLiteral("This listing has no photos to share.");
const QString kBadPhoto = QStringLiteral("This photo could not be shared. Please try another listing.");

// Shared by the reply's signal handlers and the waiting coroutine. The flags keep the reason for
// an abort, which the reply itself reports only as a cancelled operation.
struct PhotoTransfer {
    QByteArray body;
    bool tooLarge = false;
    bool redirectRefused = false;
};

} // namespace

QString listingLink(const QString &kind, const QString &id)
{
    const QString link = publicSiteAddress() + QStringLiteral("/listing/") + kind + QLatin1Char('/') + id;
    // The finished link is matched as a whole, so one test covers both the kind and the id.
    if (!wholeLinkMatch(listingLinks(), link).hasMatch())
        throw ArgumentException(QStringLiteral("Invalid public listing"));
    return link;
}

QCoro::Task<QByteArray> downloadListingSharePhoto(QString address)
{
    // Strict parsing leaves a malformed address invalid instead of repairing it into one nobody
    // supplied.
    const QUrl url(address, QUrl::StrictMode);
    // https only (plain http reaches nothing but the configured local test server).
    if (!isFetchablePhotoAddress(url))
        throw AccommodationException(QStringLiteral("This listing photo is unavailable."));

    // One client per download, gone with it: no cookies, no cached credentials, no token.
    auto network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    // Under this policy Qt follows a redirect only after redirectAllowed is emitted, which gives
    // the handler below a chance to check each target first.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);

    auto transfer = std::make_shared<PhotoTransfer>();
    std::unique_ptr<QNetworkReply, DeleteLater> reply(network->get(request));
    QNetworkReply *r = reply.get();
    const QString scheme = url.scheme().toLower();
    // Every hop must pass the same address test as the first address and keep its scheme, so a
    // download begun over https cannot move to http.
    QObject::connect(r, &QNetworkReply::redirected, r, [r, transfer, scheme](const QUrl &next) {
        if (isFetchablePhotoAddress(next) && next.scheme().toLower() == scheme) {
            Q_EMIT r->redirectAllowed();
        } else {
            transfer->redirectRefused = true;
            r->abort();
        }
    });
    // The cap holds while the body streams in: a chunk that would pass it ends the reading.
    QObject::connect(r, &QNetworkReply::readyRead, r, [r, transfer] {
        // Once the cap has been passed, a late signal must not add to a body that is already given
        // up.
        if (transfer->tooLarge)
            return;
        const QByteArray chunk = r->readAll();
        // Tested before appending, so the stored body never exceeds the cap. With 5,240,000 bytes
        // held, a chunk of 2,880 just fits, while one of 2,881 aborts the download.
        if (transfer->body.size() + chunk.size() > kMaxSharePhotoBytes) {
            transfer->tooLarge = true;
            r->abort();
            return;
        }
        transfer->body += chunk;
    });

    // At most 20 seconds for the head, then at most 20 seconds between two chunks, and the
    // whole download within 120 seconds: a server that sends a byte every 19 seconds would
    // otherwise hold the share open for days.
    constexpr std::chrono::milliseconds kBound = 20s;
    constexpr std::chrono::milliseconds kWholeBound = 120s;
    // Taken before the wait for the head, so the time spent there counts against the whole bound
    // too.
    const qint64 deadlineMs = Clock::current().monotonicMs() + kWholeBound.count();
    {
        Latch head;
        QObject::connect(r, &QNetworkReply::metaDataChanged, &head, &Latch::set);
        QObject::connect(r, &QNetworkReply::finished, &head, &Latch::set);
        // A reply that has already finished will not emit finished again, so waiting on it would
        // run into the timeout.
        if (!r->isFinished() && co_await waitFor(head, kBound) == WaitResult::TimedOut) {
            r->abort();
            throw RequestTimeout();
        }
    }
    while (!r->isFinished()) {
        // Each round waits on a new latch, so that only progress made from here on counts.
        Latch progress;
        QObject::connect(r, &QNetworkReply::readyRead, &progress, &Latch::set);
        QObject::connect(r, &QNetworkReply::finished, &progress, &Latch::set);
        const std::chrono::milliseconds left(deadlineMs - Clock::current().monotonicMs());
        // The shorter bound wins: 110 seconds in, 10 seconds are left, so this wait lasts at most
        // 10 seconds rather than 20.
        if (left.count() <= 0 || co_await waitFor(progress, std::min(left, kBound)) == WaitResult::TimedOut) {
            r->abort();
            throw RequestTimeout();
        }
    }
    // Checked first because the abort at the cap also leaves an error on the reply, which would
    // otherwise produce the general message below.
    if (transfer->tooLarge)
        throw AccommodationException(QStringLiteral("This listing photo is too large to share."));
    // The attribute is invalid when no HTTP answer arrived at all, for example after a failed
    // connection.
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (transfer->redirectRefused || !status.isValid() || status.toInt() != 200)
        throw AccommodationException(QStringLiteral("Could not load the listing photo. Try again."));
    // A connection lost in mid-body still shows status 200; the error is what keeps a truncated
    // photo from being returned.
    if (r->error() != QNetworkReply::NoError)
        throw AccommodationException(QStringLiteral("Could not load the listing photo. Try again."));
    // Takes whatever the readyRead handler has not yet read, under the same cap.
    const QByteArray rest = r->readAll();
    if (transfer->body.size() + rest.size() > kMaxSharePhotoBytes)
        throw AccommodationException(QStringLiteral("This listing photo is too large to share."));
    transfer->body += rest;
    co_return transfer->body;
}

QCoro::Task<ListingShareData> prepareListingShare(std::shared_ptr<SocialApi> api, QString kind, QString id)
{
    // Comes before the first request, so an invalid kind or id costs no network call. It also lets
    // the last branch below treat what is neither a stay nor a store as a marketplace item.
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
        // Stock counts only for products: a service with a quantity of 0 can still be shared, a
        // product with 0 cannot.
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
    // The order is fixed and empty parts are kept, so a store without a city leaves its second
    // line blank.
    share.text = QStringList{title, subtitle, action, link}.join(QLatin1Char('\n'));
    // Takes images from the front: of five, those at positions 0, 1 and 2 are downloaded.
    for (int i = 0; i < images.size() && i < kMaxSharePhotos; ++i) {
        const QByteArray photo = co_await downloadListingSharePhoto(images.at(i));
        // The download accepts an empty body, so it is refused here.
        if (photo.isEmpty() || photo.size() > kMaxSharePhotoBytes)
            throw AccommodationException(kBadPhoto);
        share.photos.append(photo);
    }
    co_return share;
}

} // namespace nestova
