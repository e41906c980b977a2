#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "app/config/deployment_settings.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/http_client.h"
#include "app/services/communication/social_api.h"
#include "tests/support/app_test.h"
#include "tests/support/live_test.h"
#include "tests/support/run_sync.h"
#include "tests/tools/sample_backend/sample_sign_in.h"
#include "tools/sample_backend/sample_backend.h"

namespace nestova::test {
namespace {

using sample::SampleAccount;
using sample::SampleBackend;
using sample::SampleBackendOptions;

// The provider ratings and a provider's places in the sample backend, through the client's own
// social client.
class SampleRatingsTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        LiveTest::resetLiveServices();
        AccommodationApi::refreshes().clear();
        SampleBackendOptions options;
        options.nowMs = [clock = clock] { return clock->nowMs(); };
        server = std::make_unique<SampleBackend>(options);
        DeploymentSettings settings = DeploymentSettings::defaults();
        settings.apiRoot = server->apiRoot();
        DeploymentSettings::override(settings);
        social = std::make_shared<SocialApi>(std::make_shared<AccommodationApi>());
        farai = signInAs(QStringLiteral("farai.homes"));
    }
    void TearDown() override
    {
        LiveTest::resetLiveServices();
        social.reset();
        server.reset();
        AppTest::TearDown();
    }
    // Signs in and returns the user's id.
    QString signInAs(const QString &username)
    {
        const QJsonObject answer = signInToSample(http, *server, [&](const SampleAccount &a) { return a.username == username; });
        return answer.value("user").toObject().value("id").toString();
    }
    // Every page of the provider's ratings, following the cursor.
    QList<QJsonObject> allPages(const QString &providerId)
    {
        QList<QJsonObject> pages;
        std::optional<QString> cursor;
        do {
            pages.append(runSync(social->providerRatings(providerId, cursor)));
            const QJsonValue next = pages.last().value("nextCursor");
            cursor = next.isString() ? std::optional<QString>(next.toString()) : std::nullopt;
        } while (cursor && pages.size() < 20);
        return pages;
    }

    HttpClient http;
    std::unique_ptr<SampleBackend> server;
    std::shared_ptr<SocialApi> social;
    QString farai;
};

// The lister's ratings come over several cursor pages in the panel's shape; a hidden review
// counts in the summary but shows only to its author as their own; the lister cannot rate
// themselves.
TEST_F(SampleRatingsTest, RatingsPageByCursorWithAHiddenOwnReview)
{
    const QJsonObject own = runSync(social->providerRatings(farai));
    EXPECT_FALSE(own.value("canRate").toBool());
    EXPECT_TRUE(own.value("myRating").isNull());

    signInAs(QStringLiteral("tendai"));
    const QList<QJsonObject> pages = allPages(farai);
    ASSERT_GE(pages.size(), 2);
    QStringList ids;
    for (const QJsonObject &page : pages) {
        EXPECT_TRUE(page.value("average").isDouble());
        EXPECT_TRUE(page.value("count").isDouble());
        EXPECT_TRUE(page.value("distribution").isObject());
        EXPECT_TRUE(page.value("canRate").toBool());
        for (const QJsonValue &entry : page.value("ratings").toArray()) {
            const QJsonObject rating = entry.toObject();
            for (const char *key : {"id", "stars", "username", "updatedAt"})
                EXPECT_TRUE(rating.contains(QLatin1String(key))) << key;
            ids << rating.value("id").toString();
        }
    }
    const int count = pages.first().value("count").toInt();
    EXPECT_EQ(ids.size(), count - 1); // the hidden one is not listed
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
    int distributed = 0;
    for (const QJsonValue &value : pages.first().value("distribution").toObject())
        distributed += value.toInt();
    EXPECT_EQ(distributed, count);
    const QJsonObject mine = pages.first().value("myRating").toObject();
    EXPECT_TRUE(mine.value("hidden").toBool());

    // Deleting, rating anew and editing, as the panel does.
    runSync(social->removeProviderRating(farai));
    EXPECT_TRUE(runSync(social->providerRatings(farai)).value("myRating").isNull());
    EXPECT_EQ(runSync(social->providerRatings(farai)).value("count").toInt(), count - 1);
    runSync(social->rateProvider(farai, 4, QStringLiteral("Friendly")));
    runSync(social->rateProvider(farai, 5, QString()));
    const QJsonObject after = runSync(social->providerRatings(farai));
    EXPECT_EQ(after.value("count").toInt(), count);
    EXPECT_EQ(after.value("myRating").toObject().value("stars").toInt(), 5);
    EXPECT_EQ(after.value("ratings").toArray().first().toObject().value("username").toString(), "tendai");

    // Half stars and over-long reviews are refused.
    for (const QJsonObject &body : {QJsonObject{{"stars", 3.5}, {"review", ""}}, QJsonObject{{"stars", 3}, {"review", QString(501, 'x')}}}) {
        EXPECT_THROW(runSync(social->api().request("PUT", "/social/users/" + farai + "/rating", RequestOptions().withBody(body))),
                     AccommodationException);
    }
}

// A provider's pages also hold listings they let for other owners and listings that are not
// active, which the profile leaves out.
TEST_F(SampleRatingsTest, AProvidersPlacesHoldOtherOwnersAndInactiveListings)
{
    signInAs(QStringLiteral("tendai"));
    const StayPage page = runSync(social->providerStays(farai, 1));
    QSet<QString> statuses;
    bool otherOwner = false;
    for (const StayListing &listing : page.listings) {
        statuses.insert(listing.status);
        otherOwner = otherOwner || listing.ownerId != farai;
    }
    EXPECT_TRUE(otherOwner);
    EXPECT_TRUE(statuses.contains("active"));
    EXPECT_TRUE(statuses.contains("rented") || statuses.contains("archived"));
}

} // namespace
} // namespace nestova::test
