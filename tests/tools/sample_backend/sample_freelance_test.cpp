#include <gtest/gtest.h>

#include <QJsonArray>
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

// The freelance routes of the sample backend, through the client's own pipeline.
class SampleFreelanceTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        LiveTest::resetLiveServices();
        AccommodationApi::refreshes().clear();
        clock->setNowMs(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC).toMSecsSinceEpoch());
        SampleBackendOptions options;
        options.nowMs = [clock = clock] { return clock->nowMs(); };
        server = std::make_unique<SampleBackend>(options);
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
    void signInAs(const QString &username)
    {
        ASSERT_FALSE(signInToSample(http, *server, [&](const SampleAccount &a) { return a.username == username; }).isEmpty());
    }
    QJsonObject call(const QString &method, const QString &path, std::optional<QJsonValue> body = std::nullopt,
                     QueryParams query = {})
    {
        RequestOptions options;
        if (body)
            options.withBody(*body);
        if (!query.isEmpty())
            options.withQuery(query);
        return runSync(api->request(method, path, options));
    }
    std::optional<int> refusal(const QString &method, const QString &path, std::optional<QJsonValue> body = std::nullopt)
    {
        try {
            call(method, path, body);
        } catch (const AccommodationException &e) {
            return e.statusCode();
        }
        ADD_FAILURE() << method.toStdString() << " " << path.toStdString() << " was accepted";
        return std::nullopt;
    }
    QString status(const QString &taskId) { return call("GET", idPath("/freelance/tasks", taskId)).value("task").toObject().value("status").toString(); }

    HttpClient http;
    std::unique_ptr<SampleBackend> server;
    std::shared_ptr<AccommodationApi> api;
};

QJsonObject newTask(const QString &dueAt = QStringLiteral("2026-03-03T09:00:00.000Z"))
{
    return QJsonObject{{"title", "Carry my desk upstairs"},
                       {"description", "Help me carry a small desk to the second floor."},
                       {"location", "UZ Block B"},
                       {"category", "errand"},
                       {"budgetCents", 750},
                       {"dueAt", dueAt}};
}

// The whole life of a task, each step allowed only to the side whose step it is.
TEST_F(SampleFreelanceTest, PosterAssignsCompletesWorkerDeliversBothRate)
{
    signInAs("rudo.c");
    const QString id = call("POST", "/freelance/tasks", newTask()).value("task").toObject().value("id").toString();
    ASSERT_FALSE(id.isEmpty());
    const QString path = idPath("/freelance/tasks", id);
    EXPECT_EQ(refusal("PUT", path + "/offer", QJsonObject{{"note", "My own task"}}), 403);

    signInAs("tendai");
    const QJsonArray browse = call("GET", "/freelance/tasks", std::nullopt, {{"mode", "browse"}, {"page", "1"}, {"search", "desk"}}).value("tasks").toArray();
    ASSERT_EQ(browse.size(), 1);
    EXPECT_EQ(browse[0].toObject().value("hasOffered"), QJsonValue(false));
    EXPECT_EQ(refusal("PUT", path + "/offer", QJsonObject{{"note", "abc"}}), 400);
    call("PUT", path + "/offer", QJsonObject{{"note", "I can help tonight."}});
    EXPECT_EQ(refusal("PATCH", path + "/status", QJsonObject{{"action", "assign"}, {"workerId", "x"}}), 403);
    const QString tendaiId = call("GET", path).value("offers").toArray().at(0).toObject().value("userId").toString();

    signInAs("kudzai.fixit");
    call("PUT", path + "/offer", QJsonObject{{"note", "I have a trolley."}});
    EXPECT_EQ(call("GET", path).value("offers").toArray().size(), 1); // only their own

    signInAs("rudo.c");
    EXPECT_EQ(call("GET", path).value("offers").toArray().size(), 2);
    call("PATCH", path + "/status", QJsonObject{{"action", "assign"}, {"workerId", tendaiId}});
    EXPECT_EQ(status(id), "assigned");
    EXPECT_EQ(refusal("PATCH", path + "/status", QJsonObject{{"action", "deliver"}}), 403);
    EXPECT_EQ(refusal("PUT", path + "/rating", QJsonObject{{"stars", 5}, {"review", ""}}), 409);

    signInAs("kudzai.fixit");
    EXPECT_EQ(refusal("PUT", path + "/offer", QJsonObject{{"note", "Still here."}}), 409);

    signInAs("tendai");
    call("PATCH", path + "/status", QJsonObject{{"action", "deliver"}});
    EXPECT_EQ(refusal("PATCH", path + "/status", QJsonObject{{"action", "complete"}}), 403);

    signInAs("rudo.c");
    EXPECT_EQ(refusal("PATCH", path + "/status", QJsonObject{{"action", "cancel"}}), 409);
    call("PATCH", path + "/status", QJsonObject{{"action", "complete"}});
    QJsonObject detail = call("GET", path);
    EXPECT_EQ(detail.value("canRate"), QJsonValue(true));
    EXPECT_EQ(detail.value("myRating"), QJsonValue(QJsonValue::Null));
    EXPECT_EQ(refusal("PUT", path + "/rating", QJsonObject{{"stars", 6}, {"review", ""}}), 400);
    call("PUT", path + "/rating", QJsonObject{{"stars", 4}, {"review", "Careful."}});
    EXPECT_EQ(call("GET", path).value("myRating"), QJsonValue(QJsonObject{{"stars", 4}, {"review", "Careful."}}));

    signInAs("tendai");
    const QJsonObject profile = call("GET", "/freelance/profiles/me");
    EXPECT_EQ(profile.value("viewerId").toString(), tendaiId);
    bool found = false;
    for (const QJsonValue &rating : profile.value("ratings").toArray())
        found = found || rating.toObject().value("review") == QJsonValue("Careful.");
    EXPECT_TRUE(found);
    EXPECT_GE(profile.value("profile").toObject().value("completedTasks").toInt(), 1);
    call("PUT", path + "/rating", QJsonObject{{"stars", 5}, {"review", ""}});
}

TEST_F(SampleFreelanceTest, FieldsAreCheckedAsTheRealApiDoes)
{
    signInAs("tendai");
    struct Case {
        const char *name;
        QString key;
        QJsonValue value;
        int status;
    };
    const Case cases[] = {
        {"short title", "title", "abcd", 400},
        {"unknown category", "category", "chore", 400},
        {"budget of 0", "budgetCents", 0, 400},
        {"budget past the cap", "budgetCents", 10'000'001, 400},
        {"fractional cents", "budgetCents", 5.5, 400},
        {"deadline in the past", "dueAt", "2026-03-02T08:59:00.000Z", 422},
        {"deadline unreadable", "dueAt", "tomorrow", 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject body = newTask();
        body.insert(c.key, c.value);
        EXPECT_EQ(refusal("POST", "/freelance/tasks", body), c.status);
    }
    EXPECT_EQ(refusal("GET", "/freelance/tasks/no-such-task"), 404);
    EXPECT_EQ(refusal("PUT", "/freelance/profiles/me",
                      QJsonObject{{"headline", "abc"}, {"bio", "Long enough bio."}, {"availability", ""}, {"skills", "Tutoring"}}),
              400);
    call("PUT", "/freelance/profiles/me",
         QJsonObject{{"headline", "Errands"}, {"bio", "Long enough bio."}, {"availability", ""}, {"skills", "Tutoring"}});
    EXPECT_EQ(call("GET", "/freelance/profiles/me").value("profile").toObject().value("headline"), QJsonValue("Errands"));
    EXPECT_FALSE(call("GET", "/freelance/skills").value("skills").toArray().isEmpty());
}

// The seeded tasks cover every status, and the lists answer by mode and page.
TEST_F(SampleFreelanceTest, SeededTasksCoverEveryStatus)
{
    signInAs("tendai");
    QSet<QString> statuses;
    for (const QString &mode : {QStringLiteral("browse"), QStringLiteral("mine")})
        for (const QJsonValue &task : call("GET", "/freelance/tasks", std::nullopt, {{"mode", mode}, {"page", "1"}, {"search", ""}}).value("tasks").toArray())
            statuses.insert(task.toObject().value("status").toString());
    EXPECT_TRUE(statuses.contains("open"));
    EXPECT_TRUE(statuses.contains("assigned"));
    EXPECT_TRUE(statuses.contains("delivered"));
    EXPECT_TRUE(statuses.contains("completed"));
    signInAs("campusmart");
    bool cancelled = false;
    for (const QJsonValue &task : call("GET", "/freelance/tasks", std::nullopt, {{"mode", "mine"}, {"page", "1"}, {"search", ""}}).value("tasks").toArray())
        cancelled = cancelled || task.toObject().value("status") == QJsonValue("cancelled");
    EXPECT_TRUE(cancelled);
    const QJsonArray errands = call("GET", "/freelance/tasks", std::nullopt, {{"mode", "browse"}, {"page", "1"}, {"search", ""}, {"category", "project"}})
                                   .value("tasks")
                                   .toArray();
    for (const QJsonValue &task : errands)
        EXPECT_EQ(task.toObject().value("category"), QJsonValue("project"));
    EXPECT_FALSE(errands.isEmpty());
}

} // namespace
} // namespace nestova::test
