/*
 * Reads conversations, people search and public profiles from a sample server running inside the
 * test and checks the JSON that SocialApi hands back. The fixture starts the server, puts its
 * address into the deployment settings, builds the client and signs in as tendai. The server has
 * to exist before its address can be set, and the sign-in gives the requests their user. The tests
 * only read, so they rest on the seeded accounts and messages.
 */
#include <gtest/gtest.h>

#include <QJsonArray>

#include "app/config/deployment_settings.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/http_client.h"
#include "app/services/communication/social_api.h"
#include "tests/support/app_test.h"
#include "tests/support/live_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/tools/sample_backend/sample_sign_in.h"
#include "tools/sample_backend/sample_backend.h"
#include "tools/sample_backend/sample_context.h"

namespace nestova::test {
namespace {

// What the inbox, the new-message search and the public profiles read from the sample backend.
class SampleInboxTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        LiveTest::resetLiveServices();
        AccommodationApi::refreshes().clear();
        sample::SampleBackendOptions options;
        // The server takes its time from the fixture's clock, so the times it works with follow
        // the test and not the machine.
        options.nowMs = [clock = clock] { return clock->nowMs(); };
        server = std::make_unique<sample::SampleBackend>(options);
        DeploymentSettings settings = DeploymentSettings::defaults();
        settings.apiRoot = server->apiRoot();
        DeploymentSettings::override(settings);
        api = std::make_shared<SocialApi>(std::make_shared<AccommodationApi>());
        ASSERT_FALSE(signInToSample(http, *server, [](const sample::SampleAccount &a) { return a.username == "tendai"; }).isEmpty());
    }
    void TearDown() override
    {
        // Teardown runs from the users of the server back to the server: shared services, then the
        // client, then the backend itself.
        LiveTest::resetLiveServices();
        api.reset();
        server.reset();
        AppTest::TearDown();
    }

    HttpClient http;
    std::unique_ptr<sample::SampleBackend> server;
    std::shared_ptr<SocialApi> api;
};

TEST_F(SampleInboxTest, ConversationsCarryTheNewestMessageAsTextAndTheirUnreadCounts)
{
    // A username that is missing here yields an empty object from value(), so a lost conversation
    // fails the expectations below instead of crashing.
    QHash<QString, QJsonObject> byUser;
    for (const QJsonObject &conversation : runSync(api->conversations())) {
        EXPECT_TRUE(conversation.value("lastMessage").isString()) << conversation.value("id").toString().toStdString();
        EXPECT_TRUE(conversation.value("unreadCount").isDouble());
        byUser.insert(conversation.value("otherUser").toObject().value("username").toString(), conversation);
    }
    EXPECT_EQ(byUser.value("nyasha.books").value("unreadCount").toInt(), 120);
    EXPECT_EQ(byUser.value("simba.c").value("lastMessage"), "campus-map.png") << "a photo without words";
    EXPECT_TRUE(byUser.value("ruva_m").value("lastMessage").toString().startsWith("[[nestova:stay:"));
    EXPECT_TRUE(byUser.value(QString::fromUtf8("émile")).value("lastMessage").toString().startsWith("[[nestova:moment:"));
    EXPECT_TRUE(byUser.value("chipo.lets").value("lastMessage").toString().startsWith("[[nestova:application:"));

    // People without a photo, or without a display name.
    EXPECT_TRUE(byUser.value("simba.c").value("otherUser").toObject().value("photoUrl").isNull());
    // isNull() holds for a JSON null but not for an absent key, so the server has to send
    // displayName even for someone who has none.
    EXPECT_TRUE(byUser.value("ruva_m").value("otherUser").toObject().value("displayName").isNull());
    // The term is no part of the username simba.c, so the hit has to come from another field of
    // the person.
    const QList<QJsonObject> found = runSync(api->search("chiweshe"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.at(0).value("username"), "simba.c");
}

TEST_F(SampleInboxTest, ProfilesCarryTheirFacts)
{
    const QJsonObject student = runSync(api->publicProfile(sample::stableId("user/rudo")));
    // QJsonValue compares type as well as value: this flag is the number 1, and true would fail,
    // while the provider's isStudent below is the boolean false.
    EXPECT_EQ(student.value("isStudent"), 1);
    EXPECT_EQ(student.value("university"), "Harare Institute of Technology");
    EXPECT_EQ(student.value("isProvider"), false);

    const QJsonObject provider = runSync(api->publicProfile(sample::stableId("user/farai")));
    EXPECT_EQ(provider.value("isProvider"), true);
    EXPECT_EQ(provider.value("isStudent"), false);
    EXPECT_EQ(provider.value("businessName"), "Ndlovu Student Homes");
}

} // namespace
} // namespace nestova::test
