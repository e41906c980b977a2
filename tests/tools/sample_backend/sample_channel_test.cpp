#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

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
#include "tools/sample_backend/sample_context.h"

using namespace nestova;
using namespace nestova::test;
using namespace nestova::sample;

namespace {

// What a channel's timeline asks of the sample backend, through the client's own API clients.
class SampleChannelTest : public AppTest {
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
        campus = CampusApi(social);
    }
    void TearDown() override
    {
        LiveTest::resetLiveServices();
        social.reset();
        server.reset();
        AppTest::TearDown();
    }
    void signInAs(const QString &username)
    {
        ASSERT_FALSE(signInToSample(http, *server, [&](const SampleAccount &a) { return a.username == username; }).isEmpty());
    }
    std::optional<int> statusOf(QCoro::Task<> task)
    {
        try {
            runSync(std::move(task));
            return std::nullopt;
        } catch (const AccommodationException &failure) {
            return failure.statusCode();
        }
    }
    QString channelNamed(const QString &name)
    {
        QJsonObject page = runSync(campus.channels(std::nullopt, true));
        while (true) {
            for (const QJsonValue &channel : page["items"].toArray())
                if (channel["name"] == name)
                    return channel["id"].toString();
            if (!page["nextCursor"].isString())
                return {};
            page = runSync(campus.channels(page["nextCursor"].toString(), true));
        }
    }

    HttpClient http;
    std::unique_ptr<SampleBackend> server;
    std::shared_ptr<SocialApi> social;
    CampusApi campus;
};

TEST_F(SampleChannelTest, AFollowedChannelsUpdatesComeInCursorPagesWithoutGapsOrRepeats)
{
    signInAs("tendai");
    const QString sports = channelNamed("Sports Desk");
    ASSERT_FALSE(sports.isEmpty());
    const QJsonObject details = runSync(campus.channelDetails(sports));
    EXPECT_EQ(details["following"], true);
    EXPECT_EQ(details["isAdmin"], false);
    EXPECT_EQ(details["isPrivate"], false);

    QStringList ids;
    QSet<QString> kinds;
    std::optional<QString> cursor;
    QString previous = QStringLiteral("9999");
    int pages = 0;
    do {
        const QJsonObject page = runSync(campus.updates(sports, cursor));
        ++pages;
        for (const QJsonValue &value : page["items"].toArray()) {
            const QJsonObject update = value.toObject();
            ids << update["id"].toString();
            EXPECT_LE(update["createdAt"].toString(), previous) << "newest first across pages";
            previous = update["createdAt"].toString();
            if (update.contains("attachmentId"))
                kinds << "file";
            if (update.contains("replyTo"))
                kinds << "reply";
            if (update.contains("reactionCounts"))
                kinds << "reactions";
            if (update["body"].toString().startsWith("[[nestova:poll:"))
                kinds << "poll";
            if (update["body"].toString().contains("/channel/"))
                kinds << "channel link";
            if (update["body"].toString().startsWith("Shared location\n"))
                kinds << "location";
        }
        cursor = page["nextCursor"].isString() ? std::optional<QString>(page["nextCursor"].toString()) : std::nullopt;
    } while (cursor && pages < 20);
    EXPECT_GT(pages, 2);
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
    EXPECT_EQ(ids.size(), 65);
    EXPECT_EQ(kinds, (QSet<QString>{"file", "reply", "reactions", "poll", "channel link", "location"}));

    // The file of the file update can be fetched; the read marker is taken.
    EXPECT_EQ(statusOf(campus.readChannel(sports, ids.first())), std::nullopt);
    const QJsonObject firstPage = runSync(campus.updates(sports));
    for (const QJsonValue &value : firstPage["items"].toArray())
        if (value["attachmentId"].isString()) {
            const QJsonObject file = runSync(campus.downloadFile(sports, value["attachmentId"].toString()));
            EXPECT_TRUE(QByteArray::fromBase64(file["data"].toString().toLatin1()).startsWith("Fixtures"));
        }
}

TEST_F(SampleChannelTest, OnlyAdminsPostAndDeletionsReachTheDeletionFeed)
{
    signInAs("tendai");
    const QString sports = channelNamed("Sports Desk");
    const QString news = channelNamed("Campus News");
    EXPECT_EQ(statusOf(campus.publish(sports, "Not my channel")), 403);
    EXPECT_EQ(statusOf(campus.publish(news, "Exams start Monday")), std::nullopt);
    const QJsonObject page = runSync(campus.updates(news));
    const QString posted = page["items"][0]["id"].toString();
    EXPECT_EQ(page["items"][0]["body"], "Exams start Monday");

    EXPECT_EQ(statusOf(campus.deleteUpdate(news, posted)), std::nullopt);
    const QJsonObject feed = runSync(social->api().request("GET", "/social/deletions"));
    bool logged = false;
    for (const QJsonValue &item : feed["items"].toArray()) {
        const QJsonObject record = item.toObject().contains("record") ? item["record"].toObject() : item.toObject();
        logged = logged || (record["kind"] == "channel_update" && record["targetId"] == posted && record["channelId"] == news);
    }
    EXPECT_TRUE(logged) << QJsonDocument(feed).toJson().toStdString();

    // Only the owner deletes a channel.
    EXPECT_EQ(statusOf(campus.deleteChannel(sports)), 403);
}

TEST_F(SampleChannelTest, APrivateChannelNamesItsGroupConversation)
{
    signInAs("tendai");
    // Not in the directory, but its people can read its record.
    EXPECT_TRUE(channelNamed("Hall Committee").isEmpty());
    const QString id = stableId("channel/hall-committee");
    const QJsonObject details = runSync(campus.channelDetails(id));
    EXPECT_EQ(details["isPrivate"], true);
    EXPECT_EQ(details["conversationId"], stableId("group/study-announcements"));
}

} // namespace
