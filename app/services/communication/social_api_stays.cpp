// SocialApi: stay applications and one provider's stays.

#include "app/services/communication/social_api.h"

#include "app/utils/url_path.h"

namespace nestova {

namespace {

// Used for the list and for single applications by their own id; apply and reapply post beneath
// the listing's address instead, since no application id is known there.
const QString kApplications = QStringLiteral("/accommodation/applications");
// Fixed text sent by both apply and reapply; the user's own words are not asked for.
const QString kApplyMessage = QStringLiteral("I would like to apply for this place.");

} // namespace

QCoro::Task<QList<QJsonObject>> SocialApi::applications()
{
    return list(kApplications, QStringLiteral("applications"));
}

QCoro::Task<qint64> SocialApi::pendingApplicationsCount()
{
    // The server does the counting, so the list need not be loaded; countAt takes the number from
    // the "count" field of the reply.
    return countAt(QStringLiteral("/accommodation/applications/pending-count"));
}

QCoro::Task<> SocialApi::apply(QString listingId)
{
    const QString path = idPath(QStringLiteral("/accommodation"), listingId, QStringLiteral("/applications"));
    const QJsonObject body{{QStringLiteral("message"), kApplyMessage}};
    co_await call("POST", path, RequestOptions().withBody(body));
}

QCoro::Task<QJsonObject> SocialApi::listingEnquiry(QString kind, QString listingId)
{
    // Only listingId is given to idPath as an id, so kind has to pass through pathSegment before
    // it is joined to the prefix.
    const QString path = idPath(QStringLiteral("/provider/listings/") + pathSegment(kind), listingId, QStringLiteral("/enquiry"));
    const QJsonObject reply = co_await call("POST", path);
    // The reply wraps the conversation that belongs to the enquiry, and the caller receives just
    // that inner object.
    co_return objectField(reply, QStringLiteral("conversation"));
}

QCoro::Task<> SocialApi::reapply(QString listingId)
{
    const QString path = idPath(QStringLiteral("/accommodation"), listingId, QStringLiteral("/applications"));
    // Same address and message as apply; the extra flag is all that marks a repeated application.
    const QJsonObject body{{QStringLiteral("message"), kApplyMessage}, {QStringLiteral("reapply"), true}};
    co_await call("POST", path, RequestOptions().withBody(body));
}

QCoro::Task<> SocialApi::decide(QString applicationId, QString status)
{
    const QString path = idPath(kApplications, applicationId);
    // The status is passed on as given, with no check here against a set of allowed values.
    const QJsonObject body{{QStringLiteral("status"), status}};
    co_await call("PATCH", path, RequestOptions().withBody(body));
}

QCoro::Task<> SocialApi::deleteApplication(QString applicationId)
{
    const QString path = idPath(kApplications, applicationId);
    co_await call("DELETE", path);
}

QCoro::Task<StayPage> SocialApi::providerStays(QString providerId, int page)
{
    const QString path = QStringLiteral("/accommodation");
    // Pages hold 20 stays, a size fixed here, so callers step by page number; page 2 is sent as
    // "page=2" beside "limit=20".
    const QueryParams query{{QStringLiteral("providerId"), providerId},
                            {QStringLiteral("page"), QString::number(page)},
                            {QStringLiteral("limit"), QStringLiteral("20")}};
    const QJsonObject reply = co_await call("GET", path, RequestOptions().withQuery(query));
    co_return StayPage::fromReply(reply);
}

} // namespace nestova
