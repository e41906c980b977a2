/*
 * Runs the requests of the settings pages against the sample backend: filing feedback and changing
 * the details, password and photo of an account. The fixture starts a backend, points the
 * deployment settings at it and signs in as a seeded student, whose account it keeps because a
 * test needs the password. Successful changes are mostly read back with a second request, and
 * refusals arrive as AccommodationException with a status and errors by field.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>

#include "app/config/deployment_settings.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/http_client.h"
#include "app/services/business/session_store.h"
#include "tests/support/app_test.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/live_test.h"
#include "tests/support/run_sync.h"
#include "tests/tools/sample_backend/sample_sign_in.h"
#include "tools/sample_backend/sample_backend.h"

namespace nestova::test {
namespace {

using sample::SampleAccount;
using sample::SampleBackend;
using sample::SampleBackendOptions;

// The settings pages' requests against the sample backend, signed in as a seeded student.
class SampleSettingsTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        LiveTest::resetLiveServices();
        AccommodationApi::refreshes().clear();
        SampleBackendOptions options;
        options.nowMs = [clock = clock] { return clock->nowMs(); };
        server = std::make_unique<SampleBackend>(options);
        // The server is already running at this point, since its apiRoot goes into the settings,
        // and the client is created after the override.
        DeploymentSettings settings = DeploymentSettings::defaults();
        settings.apiRoot = server->apiRoot();
        DeploymentSettings::override(settings);
        api = std::make_shared<AccommodationApi>();
        // There is no break, so the last student in the list is the one used. The account is
        // copied, which keeps its username and password at hand for the tests.
        for (const SampleAccount &a : server->accounts())
            if (a.kind == QLatin1String("student"))
                student = a;
        ASSERT_FALSE(
            signInToSample(http, *server, [&](const SampleAccount &a) { return a.username == student.username; }).isEmpty());
    }
    void TearDown() override
    {
        LiveTest::resetLiveServices();
        api.reset();
        server.reset();
        AppTest::TearDown();
    }
    // A refusal leaves runSync as an AccommodationException, which the cases below catch.
    QJsonObject feedback(const QJsonObject &body)
    {
        return runSync(api->request("POST", "/feedback", RequestOptions().withBody(body)));
    }

    HttpClient http;
    std::unique_ptr<SampleBackend> server;
    std::shared_ptr<AccommodationApi> api;
    SampleAccount student;
};

// The clientId makes a repeat harmless: sending the same body twice gives the same feedback id, so
// a client may retry after a lost reply without filing the report twice.
TEST_F(SampleSettingsTest, FeedbackIsFiledOncePerClientId)
{
    const QJsonObject body{{"clientId", "0b6f3c2e-8a1d-4f5e-9c7b-2d4e6f8a0b1c"},
                           {"category", "bug"},
                           {"subject", "Map"},
                           {"message", "The map does not load on campus."}};
    const QJsonObject first = feedback(body);
    const QJsonObject again = feedback(body);
    EXPECT_EQ(first["feedback"].toObject()["subject"].toString(), "Map");
    EXPECT_EQ(again["feedback"].toObject()["id"], first["feedback"].toObject()["id"]);

    struct Case {
        const char *key;
        QJsonValue value;
        QString field;
    };
    const QList<Case> cases{
        {"clientId", "not-a-uuid", "clientId"},
        {"category", "praise", "category"},
        {"subject", "ab", "subject"},
        {"message", "too short", "message"},
    };
    // Each round spoils one key in a fresh copy of the good body. The last three still carry the
    // clientId filed above, so their refusal also shows that the fields are checked before a
    // repeat is answered with the earlier report.
    for (const Case &c : cases) {
        QJsonObject broken = body;
        broken.insert(QLatin1String(c.key), c.value);
        try {
            feedback(broken);
            // Reached when nothing was thrown. It records the failure without ending the test, so
            // the remaining keys are still tried.
            ADD_FAILURE() << c.key << " was accepted";
        } catch (const AccommodationException &refused) {
            EXPECT_EQ(refused.statusCode(), 400) << c.key;
            EXPECT_TRUE(refused.fieldErrors().contains(c.field)) << c.key;
        }
    }
}

// The steps work on one account, one after the other. The details and the photo are read back
// through currentUser, so a change that was merely echoed in the reply would not pass.
TEST_F(SampleSettingsTest, DetailsPasswordAndPhoto)
{
    const QJsonObject user = runSync(api->updateDetails(QJsonObject{{"username", "ama_new"}, {"phone", "+263 77 765 4321"}}));
    EXPECT_EQ(user["username"].toString(), "ama_new");
    EXPECT_EQ(runSync(api->currentUser())["phone"].toString(), "+263 77 765 4321");

    // The wrong password must be reported under currentPassword, the key by which a form can place
    // the message at the right input.
    try {
        runSync(api->changePassword("wrong password", "newpass"));
        ADD_FAILURE() << "a wrong current password was accepted";
    } catch (const AccommodationException &refused) {
        EXPECT_EQ(refused.fieldErrors().value("currentPassword"), "Your current password is not correct.");
    }
    // Uses the seeded password from SetUp; from here on student.password is out of date.
    runSync(api->changePassword(student.password, "newpass"));

    // A small but real JPEG, encoded on the spot. The address returned by the upload must be the
    // one the account then shows, and null after the removal.
    const QString url = runSync(api->uploadProfileImage(encodedImage(Qt::red, QSize(8, 8), "JPEG")));
    EXPECT_EQ(runSync(api->currentUser())["profileImageUrl"].toString(), url);
    runSync(api->removeProfileImage());
    EXPECT_TRUE(runSync(api->currentUser())["profileImageUrl"].isNull());
}

} // namespace
} // namespace nestova::test
