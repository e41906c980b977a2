#pragma once

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <optional>

#include "app/services/business/http_client.h"
#include "app/services/business/stay_filters.h"
#include "app/services/business/stay_listing.h"
#include "app/services/business/stay_page.h"
#include "app/services/business/stay_profile.h"
#include "engine/async/shared_task.h"

namespace nestova {

// Query parameters, kept in the order given.
using QueryParams = QList<QPair<QString, QString>>;

// The optional parts of a request: `RequestOptions().withQuery(q).withBody(b)`.
// Deliberately not an aggregate: GCC 12 destroys a braced aggregate temporary twice when it is
// an argument inside a co_await expression, and a constructor rules that form out.
class RequestOptions {
public:
    RequestOptions() {}

    RequestOptions &withQuery(QueryParams params)
    {
        query = std::move(params);
        return *this;
    }
    RequestOptions &withBody(QJsonValue json)
    {
        body = std::move(json);
        return *this;
    }
    // A body already written as JSON text: large bodies (photos in base64) are built straight
    // into bytes instead of through a JSON tree of UTF-16 strings.
    RequestOptions &withJsonText(QByteArray text)
    {
        jsonText = std::move(text);
        return *this;
    }

    std::optional<QueryParams> query; // replaces the URL's query when given
    std::optional<QJsonValue> body;   // sent as its JSON text when given
    std::optional<QByteArray> jsonText; // sent as it is when given (instead of `body`)
};

inline const QString kOfflineText = QStringLiteral("Offline");
inline const QString kSignInText = QStringLiteral("Please sign in to continue.");
inline const QString kSessionExpiredText = QStringLiteral("Your session has expired. Sign out and sign in again.");
inline const QString kRequestNotCompletedText = QStringLiteral("Nestova could not complete this request. Please try again.");
inline const QString kUnexpectedResponseText = QStringLiteral("Nestova returned an unexpected response. Please try again.");
inline const QString kReconnectText = QStringLiteral("Could not reconnect to Nestova. Please try again shortly.");

// The one REST client. Every authenticated call goes through `request`: it reads the session,
// refreshes the access token shortly before it expires (one refresh at a time for the whole
// process), sends with a bearer token and a time-out, sends once more after a 401, and turns
// every failure into an AccommodationException whose message the screens show unchanged.
//
// An instance keeps no state between requests, and a request in flight keeps what it needs
// alive itself, so an owner may drop its instance at any time.
class AccommodationApi {
public:
    explicit AccommodationApi(std::shared_ptr<HttpClient> client = nullptr, QString baseUrl = QString());
    virtual ~AccommodationApi();

    const std::shared_ptr<HttpClient> &client() const { return m_client; }
    const QString &baseUrl() const { return m_baseUrl; }
    // Closes the client (when this owner is done with it); later requests fail as "Offline".
    void close() { m_client->close(); }

    QCoro::Task<QJsonObject> request(QString method, QString path, RequestOptions options = {});
    // `request` without the refresh before sending and without the second attempt after a 401
    // when `retry` is false.
    QCoro::Task<QJsonObject> sendRequest(QString method, QString path, RequestOptions options = {}, bool retry = true);

    // Joins the refresh in flight for the API root, or starts one.
    QCoro::Task<bool> refreshSession();
    // One refresh exchange with the server.
    QCoro::Task<bool> refresh();

    // The signed-in user: GET /auth/me and its "user" object.
    QCoro::Task<QJsonObject> currentUser();

    // ---- Account endpoints (the signed-in user) ----

    // GET /auth/me, read as a stays actor.
    QCoro::Task<StayProfile> profile();
    // PUT /auth/profile with `fields` unchanged; the reply's "user".
    QCoro::Task<QJsonObject> updateCampusProfile(QJsonObject fields);
    // PATCH /profile/details with `fields` unchanged; the reply's "user", whose "displayName"
    // is then kept in the preferences.
    QCoro::Task<QJsonObject> updateDetails(QJsonObject fields);
    QCoro::Task<> changePassword(QString currentPassword, QString password);
    QCoro::Task<> requestEmailVerification();
    QCoro::Task<> confirmEmailVerification(QString email, QString code);
    // The new photo's URL.
    QCoro::Task<QString> uploadProfileImage(QByteArray image);
    QCoro::Task<> removeProfileImage();

    // ---- Stay endpoints ----

    // `scope` is "browse", "saved" or "mine"; pages count from 1.
    QCoro::Task<StayPage> listings(StayFilters filters, QString scope, int page);
    QCoro::Task<StayListing> detail(QString listingId);
    // `status` is "rented" or "archived".
    QCoro::Task<StayListing> setStatus(QString listingId, QString status);
    QCoro::Task<> save(QString listingId, bool saved);
    // How to reach the owner.
    QCoro::Task<QJsonObject> contact(QString listingId);
    QCoro::Task<> deleteListing(QString listingId);
    QCoro::Task<StayListing> create(QJsonObject fields);
    QCoro::Task<StayListing> editListing(QString listingId, QJsonObject fields);
    // The id of the uploaded photo, for the listing's fields.
    QCoro::Task<QString> uploadPhoto(QByteArray image);
    QCoro::Task<> discardPhoto(QString photoId);

    // The refreshes in flight, by API root (at most one each).
    static QHash<QString, SharedTask<bool>> &refreshes();

    // The time-out of a request: longer for the upload and download of a conversation's or a
    // channel's files.
    static std::chrono::milliseconds timeoutFor(const QString &method, const QString &path);
    // The largest reply a request may get: a file download carries the largest file the app
    // lets anyone send (50 MiB) in base64 inside its JSON; every other reply the client's
    // default cap. A larger reply fails as an unexpected response.
    static qint64 replyCapFor(const QString &method, const QString &path);
    static constexpr qint64 kMaxFileBytes = 52'428'800;

private:
    struct Target {
        std::shared_ptr<HttpClient> client;
        QString baseUrl;
    };
    Target target() const { return {m_client, m_baseUrl}; }

    static QCoro::Task<QJsonObject> send(Target target, QString method, QString path, RequestOptions options, bool retry);
    static QCoro::Task<QJsonObject> sendUntranslated(Target target, QString method, QString path,
                                                      RequestOptions options, bool retry);
    static QCoro::Task<bool> refreshSessionOn(Target target);
    static QCoro::Task<bool> refreshOn(Target target);

    std::shared_ptr<HttpClient> m_client;
    QString m_baseUrl;
};

} // namespace nestova
