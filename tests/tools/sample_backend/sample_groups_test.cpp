#include <gtest/gtest.h>

#include <QJsonArray>

#include "app/config/deployment_settings.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/http_client.h"
#include "app/services/communication/social_api.h"
#include "app/utils/campus_links.h"
#include "tests/support/app_test.h"
#include "tests/support/live_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/tools/sample_backend/sample_sign_in.h"
#include "tools/sample_backend/sample_backend.h"
#include "tools/sample_backend/sample_context.h"

namespace nestova::test {
namespace {

using sample::SampleAccount;
using sample::SampleBackend;
using sample::SampleBackendOptions;

// The group routes of the sample backend as the group pages use them, account by account.
class SampleGroupsTest : public AppTest {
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
    QJsonObject call(const QString &method, const QString &path, QJsonValue body = QJsonValue(QJsonValue::Undefined))
    {
        RequestOptions options;
        if (!body.isUndefined())
            options.withBody(body);
        return runSync(api->api().request(method, path, std::move(options)));
    }
    std::optional<int> refusal(const QString &method, const QString &path, QJsonValue body = QJsonValue(QJsonValue::Undefined))
    {
        try {
            call(method, path, std::move(body));
        } catch (const AccommodationException &e) {
            return e.statusCode();
        }
        return std::nullopt;
    }
    QString userId()
    {
        return runSync(api->api().currentUser()).value("id").toString();
    }

    HttpClient http;
    std::unique_ptr<SampleBackend> server;
    std::shared_ptr<SocialApi> api;
};

TEST_F(SampleGroupsTest, ACreatedGroupIsRunByItsAdminAndJoinedByItsInvite)
{
    signInAs("rudo.c");
    const QString rudo = userId();
    signInAs("tendai");
    const QString tendai = userId();
    EXPECT_EQ(refusal("POST", "/social/groups", QJsonObject{{"name", " a "}}), 400);
    const QJsonObject created = call("POST", "/social/groups", QJsonObject{{"name", "  Revision Crew "}, {"description", "Papers"}})
                                    .value("group")
                                    .toObject();
    const QString id = created.value("id").toString();
    const QString path = "/social/groups/" + id;
    EXPECT_EQ(created.value("name"), "Revision Crew");
    EXPECT_EQ(created.value("role"), "admin");
    const std::optional<QString> token = groupInviteToken(created.value("inviteLink").toString());
    ASSERT_TRUE(token.has_value()) << created.value("inviteLink").toString().toStdString();

    call("POST", path + "/members", QJsonObject{{"userId", rudo}});
    call("PATCH", path + "/settings", QJsonObject{{"adminsOnlyMessages", true}});
    call("PATCH", path, QJsonObject{{"name", "Revision Crew"}, {"pictureData", QString::fromLatin1(QByteArray("jpeg").toBase64())}});
    QJsonObject group = call("GET", path).value("group").toObject();
    EXPECT_EQ(group.value("members").toArray().size(), 2);
    EXPECT_EQ(group.value("adminsOnlyMessages"), true);
    EXPECT_TRUE(group.value("photoUrl").isString());
    call("PATCH", path, QJsonObject{{"name", "Revision Crew"}, {"pictureData", QJsonValue::Null}});
    EXPECT_TRUE(call("GET", path).value("group").toObject().value("photoUrl").isNull());

    // A plain member may neither change roles nor remove others, nor see the invite link.
    signInAs("rudo.c");
    group = call("GET", path).value("group").toObject();
    EXPECT_EQ(group.value("role"), "member");
    EXPECT_FALSE(group.contains("inviteLink"));
    EXPECT_EQ(refusal("PATCH", path + "/members/" + tendai, QJsonObject{{"role", "member"}}), 403);
    EXPECT_EQ(refusal("DELETE", path + "/members/" + tendai), 403);
    EXPECT_EQ(refusal("POST", path + "/members", QJsonObject{{"userId", tendai}}), 403);
    EXPECT_EQ(refusal("PATCH", path + "/settings", QJsonObject{{"allowMemberAdd", true}}), 403);
    EXPECT_EQ(refusal("DELETE", path), 403);

    // The admin promotes and removes; a member leaves on their own.
    EXPECT_EQ(refusal("POST", "/social/conversations/" + id + "/messages", QJsonObject{{"body", "hi"}}), 403);
    signInAs("tendai");
    call("PATCH", path + "/members/" + rudo, QJsonObject{{"role", "admin"}});
    signInAs("rudo.c");
    EXPECT_EQ(call("GET", path).value("group").toObject().value("role"), "admin");
    // A promoted admin runs the group everywhere: its list row and posting where only admins post.
    for (const QJsonValue &row : call("GET", "/social/groups").value("groups").toArray())
        if (row.toObject().value("id") == id)
            EXPECT_EQ(row.toObject().value("role"), "admin");
    EXPECT_EQ(refusal("POST", "/social/conversations/" + id + "/messages", QJsonObject{{"body", "hi"}}), std::nullopt);
    call("DELETE", path + "/members/" + rudo);
    EXPECT_EQ(refusal("GET", path), 404);

    // A stranger previews the invite and joins by it.
    signInAs("farai.homes");
    const QJsonObject preview = call("GET", "/social/groups/invites/" + *token).value("group").toObject();
    EXPECT_EQ(preview.value("name"), "Revision Crew");
    EXPECT_EQ(preview.value("memberCount"), 1);
    EXPECT_EQ(refusal("GET", "/social/groups/invites/" + QString(64, QLatin1Char('0'))), 404);
    const QJsonObject joined = call("POST", "/social/groups/join", QJsonObject{{"token", *token}}).value("group").toObject();
    EXPECT_EQ(joined.value("id"), id);
    EXPECT_EQ(call("GET", path).value("group").toObject().value("members").toArray().size(), 2);

    // Deleting is the admin's, and tells the members' deletion feed.
    signInAs("tendai");
    call("DELETE", path);
    EXPECT_EQ(refusal("GET", path), 404);
}

TEST_F(SampleGroupsTest, TheResidenceCouncilBacksAPrivateChannel)
{
    signInAs("rudo.c");
    const QString rudo = userId();
    const QJsonObject group =
        call("GET", "/social/groups/" + sample::stableId("group/residence-council")).value("group").toObject();
    EXPECT_EQ(group.value("privateChannelId"), sample::stableId("channel/residence-council"));
    EXPECT_EQ(group.value("privateChannelOwnerId"), rudo);
    EXPECT_EQ(group.value("role"), "admin");
    EXPECT_EQ(group.value("members").toArray().size(), 3);
    EXPECT_EQ(refusal("POST", "/social/groups/" + group.value("id").toString() + "/members", QJsonObject{{"userId", rudo}}), 403);
}

// The group info page of a private channel runs its people through the channel's routes: they
// answer, and the group follows every change; deleting the channel takes the group with it.
TEST_F(SampleGroupsTest, APrivateChannelsRoutesAnswerAndItsGroupFollows)
{
    const QString groupPath = "/social/groups/" + sample::stableId("group/residence-council");
    const QString channel = "/social/channels/" + sample::stableId("channel/residence-council");
    const auto roles = [&] {
        QHash<QString, QString> byName;
        for (const QJsonValue &member : call("GET", groupPath).value("group").toObject().value("members").toArray())
            byName.insert(member.toObject().value("username").toString(), member.toObject().value("role").toString());
        return byName;
    };
    signInAs("nyasha.books");
    const QString nyasha = userId();
    signInAs("kudzai.fixit");
    const QString kudzai = userId();
    signInAs("rudo.c");
    const QString rudo = userId();

    // The channel editor reads the channel: a private one, run by its owner.
    const QJsonObject record = call("GET", channel).value("channel").toObject();
    EXPECT_EQ(record.value("isPrivate"), true);
    EXPECT_EQ(record.value("conversationId"), sample::stableId("group/residence-council"));
    EXPECT_EQ(record.value("isAdmin"), true);

    struct Step {
        const char *what;
        QString method;
        QString path;
        QJsonValue body;
        std::optional<int> refused;
        QHash<QString, QString> roles; // the group's members afterwards, by user name
    };
    const Step steps[] = {
        {"promote", "PATCH", channel + "/members/" + nyasha, QJsonObject{{"role", "admin"}}, std::nullopt,
         {{"rudo.c", "admin"}, {"kudzai.fixit", "admin"}, {"nyasha.books", "admin"}}},
        {"demote", "PATCH", channel + "/members/" + nyasha, QJsonObject{{"role", "member"}}, std::nullopt,
         {{"rudo.c", "admin"}, {"kudzai.fixit", "admin"}, {"nyasha.books", "member"}}},
        {"the owner keeps the role", "PATCH", channel + "/members/" + rudo, QJsonObject{{"role", "member"}}, 403,
         {{"rudo.c", "admin"}, {"kudzai.fixit", "admin"}, {"nyasha.books", "member"}}},
        {"remove", "DELETE", channel + "/members/" + nyasha, QJsonValue(QJsonValue::Undefined), std::nullopt,
         {{"rudo.c", "admin"}, {"kudzai.fixit", "admin"}}},
        {"the owner cannot leave", "PUT", channel + "/follow", QJsonObject{{"following", false}}, 403,
         {{"rudo.c", "admin"}, {"kudzai.fixit", "admin"}}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(refusal(step.method, step.path, step.body), step.refused);
        EXPECT_EQ(roles(), step.roles);
    }

    signInAs("kudzai.fixit");
    call("PUT", channel + "/follow", QJsonObject{{"following", false}}); // an admin leaves
    EXPECT_EQ(refusal("GET", groupPath), 404);
    signInAs("rudo.c");
    EXPECT_EQ(roles(), (QHash<QString, QString>{{"rudo.c", "admin"}}));
    EXPECT_NE(kudzai, rudo);

    call("DELETE", channel);
    EXPECT_EQ(refusal("GET", groupPath), 404);
    EXPECT_EQ(refusal("GET", channel), 404);
}

} // namespace
} // namespace nestova::test
