#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/config/deployment_settings.h"
#include "app/providers/verification_notices.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/expansion_requests.h"
#include "app/services/business/http_client.h"
#include "app/services/business/session_store.h"
#include "tests/support/live_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/tools/sample_backend/sample_sign_in.h"
#include "tools/sample_backend/sample_backend.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

// The client's verification requests against the sample backend.
class SampleExpansionTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        LiveTest::resetLiveServices();
        AccommodationApi::refreshes().clear();
        sample::SampleBackendOptions options;
        options.nowMs = [clock = clock] { return clock->nowMs(); };
        server = std::make_unique<sample::SampleBackend>(options);
        DeploymentSettings settings = DeploymentSettings::defaults();
        settings.apiRoot = server->apiRoot();
        DeploymentSettings::override(settings);
        api = std::make_shared<AccommodationApi>();
    }
    void TearDown() override
    {
        LiveTest::resetLiveServices();
        api.reset();
        server.reset();
        AppTest::TearDown();
    }

    // Signs in as the sample account with `username`; its user record.
    QJsonObject signIn(const QString &username)
    {
        if (signInToSample(http, *server, [&](const sample::SampleAccount &a) { return a.username == username; }).isEmpty())
            return {};
        return runSync(api->currentUser());
    }
    QJsonObject call(const QString &method, const QString &path, std::optional<QJsonObject> body = std::nullopt)
    {
        return runSync(expansion::call(api, method, path, body));
    }
    std::optional<int> statusOf(const QString &method, const QString &path, QJsonObject body)
    {
        try {
            call(method, path, body);
        } catch (const AccommodationException &failure) {
            return failure.statusCode();
        }
        return std::nullopt;
    }

    HttpClient http;
    std::unique_ptr<sample::SampleBackend> server;
    std::shared_ptr<AccommodationApi> api;
};

QJsonObject firstOf(const QJsonObject &view, const QString &status)
{
    for (const QJsonObject &item : expansion::itemsOf(view))
        if (item["status"] == status)
            return item;
    return {};
}

} // namespace

TEST_F(SampleExpansionTest, RequestsInEveryStateAreSeededWithTheirNotices)
{
    signIn("tendai");
    EXPECT_EQ(call("GET", "/capabilities")["enabled"], QJsonValue(true));
    QJsonObject view = runSync(loadVerificationView(api, "/verification"));
    const QJsonObject approved = firstOf(view, "approved");
    ASSERT_FALSE(approved.isEmpty());
    // The unread decision answers the approved request, and is read once acknowledged.
    EXPECT_EQ(viewedVerificationNoticeIds(view).size(), 1);
    runSync(acknowledgeVerificationView(api, view));
    view = runSync(loadVerificationView(api, "/verification"));
    EXPECT_TRUE(viewedVerificationNoticeIds(view).isEmpty());
    const QJsonObject detail = call("GET", "/verification/" + approved["id"].toString());
    EXPECT_EQ(detail["evidence"].toArray().size(), 3);
    EXPECT_FALSE(detail["history"].toArray().isEmpty());

    const QString tendai = runSync(api->currentUser())["id"].toString();
    const QJsonObject farai = [&] {
        signIn("farai.homes");
        return runSync(api->currentUser());
    }();
    // Badges: an account badge for both, and Farai's old property badge carries its target.
    int targeted = 0;
    for (const QJsonObject &badge : expansion::itemsOf(call("GET", "/badges/" + farai["id"].toString())))
        targeted += badge["target_id"].isString();
    EXPECT_EQ(targeted, 1);
    EXPECT_FALSE(expansion::itemsOf(call("GET", "/badges/" + tendai)).isEmpty());

    signIn("ruvimbo.crafts");
    view = runSync(loadVerificationView(api, "/verification"));
    EXPECT_FALSE(firstOf(view, "needs_info").isEmpty());
    EXPECT_FALSE(firstOf(view, "rejected").isEmpty());
    EXPECT_EQ(viewedVerificationNoticeIds(view).size(), 1);
}

TEST_F(SampleExpansionTest, APendingStudentAddsTheBackAndANewRequestTakesItsOwnRevision)
{
    const QJsonObject me = signIn("tinashe.g");
    EXPECT_EQ(me["accountVerificationRequired"], QJsonValue(true));
    const QJsonObject pending = firstOf(runSync(loadVerificationView(api, "/verification")), "pending");
    ASSERT_FALSE(pending.isEmpty());
    const QString evidencePath = "/verification/" + pending["id"].toString() + "/evidence";
    const QJsonObject back{{"fileName", "back.jpg"}, {"data", QString::fromLatin1(QByteArray("jpeg").toBase64())},
                           {"revision", pending["revision"]}, {"documentSide", "back"}};

    // The server checks what the client sends: the revision, the side and the file name.
    QJsonObject stale = back;
    stale["revision"] = pending["revision"].toInt() + 1;
    EXPECT_EQ(statusOf("POST", evidencePath, stale), 409);
    QJsonObject sideless = back;
    sideless.remove("documentSide");
    EXPECT_EQ(statusOf("POST", evidencePath, sideless), 400);
    QJsonObject withFolder = back;
    withFolder["fileName"] = "/home/tinashe/back.jpg";
    EXPECT_EQ(statusOf("POST", evidencePath, withFolder), 400);

    call("POST", evidencePath, back);
    const QJsonArray evidence = call("GET", "/verification/" + pending["id"].toString())["evidence"].toArray();
    QStringList sides;
    for (const QJsonValue &entry : evidence)
        sides << entry["document_side"].toString();
    EXPECT_EQ(sides, (QStringList{"front", "back"}));

    // A second request while one is pending is refused.
    const QJsonObject create{{"kind", "student"}, {"targetId", QJsonValue::Null}, {"institutionId", "uz"},
                             {"statement", "Please review the attached student id for my Nestova account."}};
    EXPECT_EQ(statusOf("POST", "/verification", create), 409);

    // A business sent back for more information starts a new request.
    signIn("ruvimbo.crafts");
    QJsonObject business = create;
    business["kind"] = "business";
    business.remove("institutionId");
    const QJsonObject created = call("POST", "/verification", business);
    EXPECT_EQ(created["revision"], 1);
    EXPECT_EQ(created["status"], "pending");
    EXPECT_EQ(runSync(api->currentUser())["accountVerificationStatus"], "pending");
}
