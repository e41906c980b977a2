#include <gtest/gtest.h>

#include <QJsonArray>

#include "app/config/deployment_settings.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/campus_api.h"
#include "app/services/communication/social_api.h"
#include "tests/support/app_test.h"
#include "tests/support/live_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/tools/sample_backend/sample_sign_in.h"
#include "tools/sample_backend/sample_backend.h"

using namespace nestova;
using namespace nestova::test;
using namespace nestova::sample;

namespace {

// What the Connect hub asks of the sample backend: pins, events by campus and city, the groups
// with their last message and unread count, and the unread counts by scope.
class SampleHubTest : public AppTest {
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
        api = std::make_shared<SocialApi>(std::make_shared<AccommodationApi>());
        campus = CampusApi(api);
    }
    void TearDown() override
    {
        LiveTest::resetLiveServices();
        api.reset();
        server.reset();
        AppTest::TearDown();
    }
    void signInAs(const QString &username)
    {
        ASSERT_FALSE(signInToSample(http, *server, [&](const SampleAccount &a) { return a.username == username; }).isEmpty());
    }
    QJsonObject channelNamed(const QString &name, bool following)
    {
        for (const QJsonValue &value : runSync(campus.channels(std::nullopt, following)).value("items").toArray())
            if (value["name"] == name)
                return value.toObject();
        return {};
    }
    QJsonObject request(const QString &method, const QString &path, const QJsonObject &body)
    {
        return runSync(api->api().request(method, path, RequestOptions().withBody(body)));
    }

    HttpClient http;
    std::unique_ptr<SampleBackend> server;
    std::shared_ptr<SocialApi> api;
    CampusApi campus;
};

TEST_F(SampleHubTest, APinShowsInTheDirectoryAndUnfollowingDropsIt)
{
    signInAs("tendai");
    const QJsonObject sports = channelNamed("Sports Desk", true);
    ASSERT_FALSE(sports.isEmpty());
    EXPECT_EQ(sports.value("pinned"), QJsonValue(false));
    const QString path = "/social/channels/" + sports.value("id").toString();
    request("PUT", path + "/pin", QJsonObject{{"pinned", true}});
    EXPECT_EQ(channelNamed("Sports Desk", true).value("pinned"), QJsonValue(true));
    request("PUT", path + "/follow", QJsonObject{{"following", false}});
    EXPECT_EQ(channelNamed("Sports Desk", false).value("pinned"), QJsonValue(false));

    try {
        request("PUT", path + "/pin", QJsonObject{{"pinned", "yes"}});
        ADD_FAILURE() << "a pin that is not a boolean was taken";
    } catch (const AccommodationException &failure) {
        EXPECT_EQ(failure.statusCode(), 400);
    }
    try {
        request("PUT", "/social/channels/no-such-channel/pin", QJsonObject{{"pinned", true}});
        ADD_FAILURE() << "an unknown channel was pinned";
    } catch (const AccommodationException &failure) {
        EXPECT_EQ(failure.statusCode(), 404);
    }
}

TEST_F(SampleHubTest, EventsNarrowToACampusAndACity)
{
    signInAs("tendai");
    const auto titles = [this](QueryParams query) {
        QStringList found;
        const QJsonObject page = runSync(api->api().request("GET", "/social/events", RequestOptions().withQuery(query)));
        for (const QJsonValue &event : page.value("items").toArray())
            found << event["title"].toString();
        return found;
    };
    const QStringList all = titles({});
    ASSERT_FALSE(all.isEmpty());
    const QStringList atUz = titles({{"institutionId", "uz"}});
    EXPECT_FALSE(atUz.isEmpty());
    EXPECT_LE(atUz.size(), all.size());
    EXPECT_EQ(titles({{"institutionId", "uz"}, {"city", "harare"}}), atUz) << "the city matches whatever its case";
    EXPECT_TRUE(titles({{"city", "Nowhere"}}).isEmpty());
}

TEST_F(SampleHubTest, GroupsCarryTheirRowAndUnreadCountsGoByScope)
{
    signInAs("tendai");
    const QList<QJsonObject> groups = runSync(api->list("/social/groups", "groups"));
    ASSERT_FALSE(groups.isEmpty());
    qint64 groupUnread = 0;
    for (const QJsonObject &group : groups) {
        EXPECT_TRUE(group.value("otherUser").isObject());
        EXPECT_EQ(group.value("otherUser")["username"], group.value("name"));
        EXPECT_TRUE(group.value("lastMessage").isString() || group.value("lastMessage").isNull());
        EXPECT_TRUE(group.value("unreadCount").isDouble());
        groupUnread += group.value("unreadCount").toInteger();
    }
    EXPECT_EQ(runSync(api->groupUnreadCount()), groupUnread);
    const qint64 chats = runSync(api->unreadCount());
    const qint64 channels = runSync(api->channelUnreadCount());
    EXPECT_GE(chats, groupUnread);
    EXPECT_GT(channels, 0) << "Sports Desk has updates Tendai has not read";
    EXPECT_EQ(runSync(api->connectUnreadCount()), chats + channels);
}

} // namespace
