/*
 * Runs alert requests of both kinds, accommodation and marketplace, against a sample server
 * started for each test, and checks the replies the client gets. SetUp starts the server, points
 * the deployment settings at its address, then builds the client and signs in as tendai. The tests
 * work through call() for requests that must succeed and refusal() for those that must fail.
 * Because the server is new each time, a test can count on its seeded alerts and leave its own
 * changes behind.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/config/deployment_settings.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/http_client.h"
#include "app/utils/url_path.h"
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

// The alert routes of the sample backend, through the client's own pipeline.
class SampleAlertsTest : public AppTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so what this fixture builds lives
        // inside it.
        AppTest::SetUp();
        LiveTest::resetLiveServices();
        AccommodationApi::refreshes().clear();
        SampleBackendOptions options;
        // The closure holds its own copy of the clock handle, so the server reads the test's clock
        // without holding a pointer to the fixture.
        options.nowMs = [clock = clock] { return clock->nowMs(); };
        server = std::make_unique<SampleBackend>(options);
        DeploymentSettings settings = DeploymentSettings::defaults();
        settings.apiRoot = server->apiRoot();
        DeploymentSettings::override(settings);
        api = std::make_shared<AccommodationApi>();
        signInAs(QStringLiteral("tendai"));
    }
    void TearDown() override
    {
        LiveTest::resetLiveServices();
        // The client is released before the server it talks to.
        api.reset();
        server.reset();
        AppTest::TearDown();
    }
    void signInAs(const QString &username)
    {
        // A failed assertion returns from this helper only. Called from SetUp it still keeps the
        // test body from running, but called from a test body it lets that body go on.
        ASSERT_FALSE(signInToSample(http, *server, [&](const SampleAccount &a) { return a.username == username; }).isEmpty());
    }
    // Without a body none is set on the request, which differs from passing an empty object: that
    // is sent and checked by the server. A refusal leaves here as an AccommodationException, which
    // refusal() relies on.
    QJsonObject call(const QString &method, const QString &path, std::optional<QJsonValue> body = std::nullopt)
    {
        RequestOptions options;
        if (body)
            options.withBody(*body);
        return runSync(api->request(method, path, options));
    }
    // A reply without an items array gives an empty array, so it shows up as a wrong count.
    QJsonArray items(const QString &path) { return call("GET", path).value("items").toArray(); }
    // The failure of a request that must be refused.
    AccommodationException refusal(const QString &method, const QString &path, std::optional<QJsonValue> body = std::nullopt)
    {
        try {
            call(method, path, body);
        } catch (const AccommodationException &e) {
            return e;
        }
        // Reached only when the call returned normally. The failure is recorded without stopping
        // the test, and the blank exception gives the caller something to compare.
        ADD_FAILURE() << method.toStdString() << " " << path.toStdString() << " was accepted";
        return AccommodationException(QString());
    }

    HttpClient http;
    std::unique_ptr<SampleBackend> server;
    std::shared_ptr<AccommodationApi> api;
};

TEST_F(SampleAlertsTest, TheStudentCreatesPausesResumesAndDeletesAlertsOfBothKinds)
{
    struct Kind {
        QString path;
        QJsonObject filters;
    };
    const Kind kinds[] = {
        {"/accommodation/alerts", {{"institutionId", "uz"}, {"propertyType", "room_3"}, {"search", "garden"}}},
        {"/marketplace/alerts", {{"institutionId", "nust"}, {"category", "services"}, {"search", "tutor"}, {"maxPrice", 25.5}}},
    };
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.path.toStdString());
        // One seeded alert of each kind.
        ASSERT_EQ(items(kind.path).size(), 1);
        const QJsonObject created = call("POST", kind.path, kind.filters).value("alert").toObject();
        // The whole object is compared, so a filter that is dropped, added or altered fails. The
        // 25.5 also shows that a fractional price survives the round trip.
        EXPECT_EQ(created.value("filters").toObject(), kind.filters);
        EXPECT_EQ(created.value("enabled"), QJsonValue(true));
        const QString id = created.value("id").toString();
        QJsonArray list = items(kind.path);
        ASSERT_EQ(list.size(), 2);
        EXPECT_EQ(list[0].toObject().value("id").toString(), id) << "newest first";

        call("PATCH", idPath(kind.path, id), QJsonObject{{"enabled", false}});
        EXPECT_EQ(items(kind.path)[0].toObject().value("enabled"), QJsonValue(false));
        call("PATCH", idPath(kind.path, id), QJsonObject{{"enabled", true}});
        EXPECT_EQ(items(kind.path)[0].toObject().value("enabled"), QJsonValue(true));

        call("DELETE", idPath(kind.path, id));
        list = items(kind.path);
        ASSERT_EQ(list.size(), 1);
        // The alert left over must be the seeded one, so the delete took the right entry.
        EXPECT_NE(list[0].toObject().value("id").toString(), id);
        EXPECT_EQ(refusal("DELETE", idPath(kind.path, id)).statusCode(), 404);

        // An alert without filters matches everything new.
        EXPECT_EQ(call("POST", kind.path, QJsonObject()).value("alert").toObject().value("filters"), QJsonValue(QJsonObject()));
    }
}

TEST_F(SampleAlertsTest, FieldsAreCheckedAsTheRealApiDoes)
{
    // An empty path stands for the seeded accommodation alert, whose id is known only at run time.
    // A null field marks the array body, for which no field is checked.
    struct Case {
        const char *method;
        const char *path;
        QJsonValue body;
        int status;
        const char *field;
    };
    const QString stayAlert = items("/accommodation/alerts")[0].toObject().value("id").toString();
    const QString stayAlertPath = idPath("/accommodation/alerts", stayAlert);
    const Case cases[] = {
        {"POST", "/accommodation/alerts", QJsonObject{{"institutionId", "atlantis"}}, 422, "institutionId"},
        {"POST", "/accommodation/alerts", QJsonObject{{"propertyType", "shared_flat"}}, 400, "propertyType"},
        {"POST", "/accommodation/alerts", QJsonObject{{"search", QString(101, QLatin1Char('a'))}}, 400, "search"},
        {"POST", "/accommodation/alerts", QJsonObject{{"maxPrice", "150"}}, 400, "maxPrice"},
        {"POST", "/marketplace/alerts", QJsonObject{{"category", "cars"}}, 400, "category"},
        {"POST", "/marketplace/alerts", QJsonObject{{"maxPrice", -1}}, 400, "maxPrice"},
        {"POST", "/marketplace/alerts", QJsonObject{{"maxPrice", 1000000.01}}, 400, "maxPrice"},
        {"POST", "/marketplace/alerts", QJsonArray{1, 2}, 400, nullptr},
        {"PATCH", "", QJsonObject{{"enabled", "no"}}, 400, "enabled"},
        {"PATCH", "", QJsonObject{}, 400, "enabled"},
    };
    for (const Case &c : cases) {
        const QString path = *c.path ? QString::fromLatin1(c.path) : stayAlertPath;
        const AccommodationException refused = refusal(c.method, path, c.body);
        EXPECT_EQ(refused.statusCode(), c.status) << c.method << " " << path.toStdString();
        if (c.field)
            EXPECT_TRUE(refused.fieldErrors().contains(c.field)) << c.field;
    }
    // Nothing of that was kept.
    EXPECT_EQ(items("/accommodation/alerts").size(), 1);
    EXPECT_EQ(items("/marketplace/alerts").size(), 1);
}

TEST_F(SampleAlertsTest, EachUserSeesAndChangesOnlyTheirOwnAlerts)
{
    // Read while tendai is still signed in, since the next user cannot see this id.
    const QString studentAlert = items("/marketplace/alerts")[0].toObject().value("id").toString();
    signInAs(QStringLiteral("farai.homes"));
    EXPECT_TRUE(items("/marketplace/alerts").isEmpty());
    // The body is valid, so the refusal must come from the ownership. The answer is 404, the same
    // as for an alert that has been deleted.
    EXPECT_EQ(refusal("PATCH", idPath("/marketplace/alerts", studentAlert), QJsonObject{{"enabled", true}}).statusCode(), 404);
    EXPECT_EQ(refusal("DELETE", idPath("/marketplace/alerts", studentAlert)).statusCode(), 404);
}

} // namespace
} // namespace nestova::test
