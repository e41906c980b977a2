#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <memory>

namespace nestova {

class SocialApi;

// A public share of a listing, ready for a post or a moment: four lines of text (title,
// subtitle, call to action, public link) and up to three of its photos.
struct ListingShareData {
    QString text;
    QList<QByteArray> photos;
};

// The public link of a listing: the site address, "/listing/", the kind and the id. Fails with
// "Invalid public listing" for another kind or an id that is not an 8-4-4-4-12 UUID.
QString listingLink(const QString &kind, const QString &id);

// Loads the stay ("stay"), item ("market") or store ("store") and prepares its share. Fails
// with an AccommodationException carrying the user's sentence when the listing cannot be
// shared: not active, out of stock, without photos, or with a photo that is empty or larger
// than 5,242,880 bytes.
QCoro::Task<ListingShareData> prepareListingShare(std::shared_ptr<SocialApi> api, QString kind, QString id);

// The bytes of one listing photo for a share: a plain GET on a client of its own, without the
// user's token or cookies, https only. At most 20 seconds for the answer's head and between two
// chunks of its body (RequestTimeout); reading stops as soon as the body would pass 5,242,880
// bytes ("This listing photo is too large to share."). Any other answer than 200 fails with
// "Could not load the listing photo. Try again.", an address that is not https with
// "This listing photo is unavailable." before any request. The body may be empty.
QCoro::Task<QByteArray> downloadListingSharePhoto(QString address);

} // namespace nestova
