// The account and stay endpoints of AccommodationApi. Each sends through `sendRequest` with its
// defaults and touches nothing of the instance after its request has started, so an owner may
// drop the instance while a call is under way.

#include "app/services/business/accommodation_api.h"

#include "app/utils/json_fields.h"
#include "app/utils/json_text.h"
#include "app/utils/session_keys.h"
#include "app/utils/url_path.h"
#include "engine/plugin_registry.h"
#include "engine/preferences.h"

namespace nestova {

namespace {

const QString kGet = QStringLiteral("GET");
const QString kPost = QStringLiteral("POST");
const QString kPut = QStringLiteral("PUT");
const QString kPatch = QStringLiteral("PATCH");
const QString kDelete = QStringLiteral("DELETE");

const QString kStays = QStringLiteral("/accommodation");
const QString kListingKey = QStringLiteral("listing");
const QString kUserKey = QStringLiteral("user");

// The suffix follows the id and brings its own leading slash, such as "/status"; left empty, the
// path names the listing itself, which detail, editListing and deleteListing tell apart by method.
QString stayPath(const QString &listingId, const QString &suffix = QString())
{
    return idPath(kStays, listingId, suffix);
}

// Both photo uploads send this one-member object, since raw bytes cannot stand in JSON text.
// Base64 writes 3 bytes as 4 characters, so a 300,000-byte image becomes 400,000 characters of
// body.
QJsonObject base64Body(const QByteArray &bytes)
{
    return QJsonObject{{QStringLiteral("data"), toBase64(bytes)}};
}

} // namespace

// ---- Account ----

QCoro::Task<StayProfile> AccommodationApi::profile()
{
    const QJsonObject user = co_await currentUser();
    co_return StayProfile::fromUser(user);
}

// The fields are taken by value, so the coroutine holds its own copy and the caller's object may
// go away while the reply is awaited.
QCoro::Task<QJsonObject> AccommodationApi::updateCampusProfile(QJsonObject fields)
{
    const QString path = QStringLiteral("/auth/profile");
    const QJsonObject reply = co_await sendRequest(kPut, path, RequestOptions().withBody(fields));
    co_return requiredObject(reply, kUserKey);
}

QCoro::Task<QJsonObject> AccommodationApi::updateDetails(QJsonObject fields)
{
    const QString path = QStringLiteral("/profile/details");
    const QJsonObject reply = co_await sendRequest(kPatch, path, RequestOptions().withBody(fields));
    const QJsonObject user = requiredObject(reply, kUserKey);
    // The name kept is the one in the reply, not the one in `fields`, and it is stored only after
    // the request has succeeded, so a request that throws leaves the old preference in place.
    const QString displayName = requiredText(user, QStringLiteral("displayName"));
    platform<Preferences>().setValue(session_keys::kDisplayName, displayName);
    co_return user;
}

QCoro::Task<> AccommodationApi::changePassword(QString currentPassword, QString password)
{
    const QString path = QStringLiteral("/profile/password");
    const QJsonObject body{{QStringLiteral("currentPassword"), currentPassword}, {QStringLiteral("password"), password}};
    // The reply is dropped here: a refused password shows up as an exception from sendRequest, and
    // finishing normally is the sign of success.
    co_await sendRequest(kPost, path, RequestOptions().withBody(body));
}

QCoro::Task<> AccommodationApi::requestEmailVerification()
{
    const QString path = QStringLiteral("/auth/verify/request");
    // An empty object still counts as a given body, so the request carries the text {} rather than
    // no body at all.
    const QJsonObject body;
    co_await sendRequest(kPost, path, RequestOptions().withBody(body));
}

QCoro::Task<> AccommodationApi::confirmEmailVerification(QString email, QString code)
{
    const QString path = QStringLiteral("/auth/verify/confirm");
    const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("code"), code}};
    co_await sendRequest(kPost, path, RequestOptions().withBody(body));
}

QCoro::Task<QString> AccommodationApi::uploadProfileImage(QByteArray image)
{
    const QString path = QStringLiteral("/profile/image");
    const QJsonObject body = base64Body(image);
    const QJsonObject reply = co_await sendRequest(kPost, path, RequestOptions().withBody(body));
    co_return requiredText(reply, QStringLiteral("imageUrl"));
}

QCoro::Task<> AccommodationApi::removeProfileImage()
{
    const QString path = QStringLiteral("/profile/image");
    co_await sendRequest(kDelete, path);
}

// ---- Stays ----

QCoro::Task<StayPage> AccommodationApi::listings(StayFilters filters, QString scope, int page)
{
    // Browsing is the bare collection path, while "saved" becomes /accommodation/saved, in the
    // place where a listing id would otherwise stand.
    const QString path = scope == QLatin1String("browse") ? kStays : idPath(kStays, scope);
    QueryParams query = filters.query();
    // Paging goes after the filters, as the parameters keep their order. With the fixed limit of
    // 20 and pages counted from 1, page 3 asks for listings 41 to 60.
    query.append({QStringLiteral("page"), QString::number(page)});
    query.append({QStringLiteral("limit"), QStringLiteral("20")});
    const QJsonObject reply = co_await sendRequest(kGet, path, RequestOptions().withQuery(query));
    co_return StayPage::fromReply(reply);
}

QCoro::Task<StayListing> AccommodationApi::detail(QString listingId)
{
    const QString path = stayPath(listingId);
    const QJsonObject reply = co_await sendRequest(kGet, path);
    co_return StayListing::fromJson(requiredObject(reply, kListingKey));
}

QCoro::Task<StayListing> AccommodationApi::setStatus(QString listingId, QString status)
{
    const QString path = stayPath(listingId, QStringLiteral("/status"));
    const QJsonObject body{{QStringLiteral("status"), status}};
    const QJsonObject reply = co_await sendRequest(kPatch, path, RequestOptions().withBody(body));
    // The listing is built from the reply, so the caller gets the state the server answered with
    // rather than the status it sent.
    co_return StayListing::fromJson(requiredObject(reply, kListingKey));
}

QCoro::Task<> AccommodationApi::save(QString listingId, bool saved)
{
    const QString path = stayPath(listingId, QStringLiteral("/saved"));
    // The wanted state is set, not toggled: PUT marks the listing and DELETE unmarks it, so the
    // caller must pass the new state and not the present one.
    co_await sendRequest(saved ? kPut : kDelete, path);
}

QCoro::Task<QJsonObject> AccommodationApi::contact(QString listingId)
{
    const QString path = stayPath(listingId, QStringLiteral("/contact"));
    const QJsonObject reply = co_await sendRequest(kGet, path);
    co_return requiredObject(reply, QStringLiteral("contact"));
}

QCoro::Task<> AccommodationApi::deleteListing(QString listingId)
{
    const QString path = stayPath(listingId);
    co_await sendRequest(kDelete, path);
}

QCoro::Task<StayListing> AccommodationApi::create(QJsonObject fields)
{
    const QJsonObject reply = co_await sendRequest(kPost, kStays, RequestOptions().withBody(fields));
    co_return StayListing::fromJson(requiredObject(reply, kListingKey));
}

QCoro::Task<StayListing> AccommodationApi::editListing(QString listingId, QJsonObject fields)
{
    const QString path = stayPath(listingId);
    const QJsonObject reply = co_await sendRequest(kPut, path, RequestOptions().withBody(fields));
    co_return StayListing::fromJson(requiredObject(reply, kListingKey));
}

QCoro::Task<QString> AccommodationApi::uploadPhoto(QByteArray image)
{
    const QString path = QStringLiteral("/accommodation/photos");
    const QJsonObject body = base64Body(image);
    const QJsonObject reply = co_await sendRequest(kPost, path, RequestOptions().withBody(body));
    // The id sits one level down, as in {"photo": {"id": "p1"}}, so the inner object is taken out
    // first. discardPhoto takes this same id.
    co_return requiredText(requiredObject(reply, QStringLiteral("photo")), QStringLiteral("id"));
}

QCoro::Task<> AccommodationApi::discardPhoto(QString photoId)
{
    // Photos have a path of their own, not one below a listing, so no listing id is needed to drop
    // one.
    const QString path = idPath(QStringLiteral("/accommodation/photos"), photoId);
    co_await sendRequest(kDelete, path);
}

} // namespace nestova
