#include <gtest/gtest.h>

#include <QImage>
#include <QStandardPaths>

#include <QJsonArray>

#include "app/config/deployment_settings.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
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

using sample::SampleAccount;
using sample::SampleBackend;
using sample::SampleBackendOptions;

// The id the sample backend gives a seeded record.
QString seededId(const QString &name)
{
    return sample::stableId(name);
}

// The conversation page's requests against the sample backend, as one of its students.
class SampleChatTest : public AppTest {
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

    HttpClient http;
    std::unique_ptr<SampleBackend> server;
    std::shared_ptr<SocialApi> api;
};

TEST_F(SampleChatTest, TheAdminsOnlyGroupTellsMembersAndItsAdminTheirRoles)
{
    const QString groupId = seededId("group/study-announcements");
    signInAs("tendai");
    const QJsonObject group = runSync(api->api().request("GET", "/social/groups/" + groupId)).value("group").toObject();
    EXPECT_EQ(group.value("adminsOnlyMessages"), true);
    EXPECT_EQ(group.value("role"), "member");
    EXPECT_EQ(runSync(api->messages(groupId)).value("messages").toArray().size(), 3);
    for (const QJsonObject &conversation : runSync(api->conversations()))
        EXPECT_NE(conversation.value("id"), groupId) << "groups are not direct chats";

    // Members read it; only its admin posts.
    try {
        runSync(api->send(groupId, "Can I post here?", "client-member"));
        ADD_FAILURE() << "a member posted in an admins-only group";
    } catch (const AccommodationException &e) {
        EXPECT_EQ(e.statusCode(), std::optional<int>(403));
    }

    signInAs("rudo.c");
    EXPECT_EQ(runSync(api->api().request("GET", "/social/groups/" + groupId)).value("group").toObject().value("role"), "admin");
    runSync(api->send(groupId, "Revision starts at nine.", "client-admin"));
    EXPECT_EQ(runSync(api->messages(groupId)).value("messages").toArray().size(), 4);

    signInAs("farai.homes");
    try {
        runSync(api->api().request("GET", "/social/groups/" + groupId));
        ADD_FAILURE() << "a stranger read the group";
    } catch (const AccommodationException &e) {
        EXPECT_EQ(e.statusCode(), std::optional<int>(404));
    }
}

TEST_F(SampleChatTest, ABlockedContactAndALongConversationPagedToItsStart)
{
    signInAs("tendai");
    EXPECT_EQ(runSync(api->messages(seededId("conversation/tendai-kudzai"))).value("isBlocked"), true);

    const QString longId = seededId("conversation/tendai-tatenda-history");
    std::optional<QString> before;
    QSet<QString> seen;
    double previousOldest = 1e12;
    int pages = 0;
    for (;;) {
        const QJsonObject page = runSync(api->messages(longId, before));
        const QJsonArray messages = page.value("messages").toArray();
        ASSERT_FALSE(messages.isEmpty());
        ++pages;
        const double newest = messages.last().toObject().value("message_sequence").toDouble();
        EXPECT_LT(newest, previousOldest) << "pages walk backwards without overlap";
        previousOldest = messages.first().toObject().value("message_sequence").toDouble();
        for (const QJsonValue &message : messages)
            seen.insert(message.toObject().value("id").toString());
        if (!page.value("hasMore").toBool())
            break;
        before = page.value("nextCursor").toString();
        ASSERT_LT(pages, 500);
    }
    EXPECT_GE(seen.size(), 3000);
    EXPECT_EQ(previousOldest, 1);
    EXPECT_GT(pages, 1);
}

TEST_F(SampleChatTest, TheLongConversationEndsWithFilesALocationAndAListing)
{
    signInAs("tendai");
    const QString longId = seededId("conversation/tendai-tatenda-history");
    const QJsonArray newest = runSync(api->messages(longId)).value("messages").toArray();
    QSet<QString> extensions;
    QString photoId;
    bool location = false, listing = false;
    for (const QJsonValue &value : newest) {
        const QJsonObject message = value.toObject();
        const QString name = message.value("fileName").toString();
        if (!name.isEmpty()) {
            extensions.insert(name.section('.', -1));
            if (name.endsWith(".jpg"))
                photoId = message.value("attachmentId").toString();
            EXPECT_GT(message.value("fileSize").toInt(), 0) << name.toStdString();
        }
        location = location || message.value("body").toString().startsWith("Shared location\n");
        listing = listing || message.value("body").toString().startsWith("[[nestova:stay:");
    }
    for (const char *kind : {"jpg", "pdf", "txt", "wav"})
        EXPECT_TRUE(extensions.contains(kind)) << kind;
    if (!QStandardPaths::findExecutable("ffmpeg").isEmpty())
        EXPECT_TRUE(extensions.contains("mp4"));
    EXPECT_TRUE(location);
    EXPECT_TRUE(listing);

    ASSERT_FALSE(photoId.isEmpty());
    const QJsonObject file = runSync(api->downloadFile(longId, photoId));
    EXPECT_FALSE(QImage::fromData(QByteArray::fromBase64(file.value("data").toString().toLatin1())).isNull());
}

} // namespace
} // namespace nestova::test
