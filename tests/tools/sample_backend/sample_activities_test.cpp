/*
 * Runs the client's polls API against a sample backend that each test starts afresh, with real
 * sign-ins. The fixture points the deployment settings at that server and signs in one user;
 * signInAs() switches the viewer by signing in again and replacing the polls client. Calls are run
 * to completion one by one, so each check sees the effect of the calls before it. The expected
 * counts rest on the backend's sample data and change with it.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "app/config/deployment_settings.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/campus_activity_api.h"
#include "app/services/business/http_client.h"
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

// The campus poll routes of the sample backend, through the client's own polls client.
class SampleActivitiesTest : public AppTest {
protected:
    // The order matters: the settings need the address of the running server, and the sign-in
    // needs the server.
    void SetUp() override
    {
        AppTest::SetUp();
        LiveTest::resetLiveServices();
        AccommodationApi::refreshes().clear();
        SampleBackendOptions options;
        // The server tells time by the test's clock, so deadlines computed from that clock mean
        // the same on both sides. The lambda holds its own copy of the pointer instead of the
        // fixture.
        options.nowMs = [clock = clock] { return clock->nowMs(); };
        server = std::make_unique<SampleBackend>(options);
        DeploymentSettings settings = DeploymentSettings::defaults();
        settings.apiRoot = server->apiRoot();
        DeploymentSettings::override(settings);
        signInAs(QStringLiteral("tendai"));
    }
    void TearDown() override
    {
        // Live services are reset while the server still exists, and the base class is torn down
        // last.
        LiveTest::resetLiveServices();
        server.reset();
        AppTest::TearDown();
    }
    void signInAs(const QString &username)
    {
        // A failed assertion leaves only this helper: the calling test goes on with the previous
        // polls client.
        ASSERT_FALSE(signInToSample(http, *server, [&](const SampleAccount &a) { return a.username == username; }).isEmpty());
        polls = std::make_unique<CampusActivityApi>(std::make_shared<SocialApi>());
    }
    QStringList titles(std::optional<QString> campus, bool mine, const QString &search, const QString &status)
    {
        QStringList found;
        const QJsonObject reply = runSync(polls->list(campus, mine, 1, search, status));
        for (const QJsonValue &poll : reply.value("items").toArray())
            found << poll.toObject().value("title").toString();
        return found;
    }
    // Fetches the detail of the first poll that matches, closed ones included. No match gives an
    // empty object, whose values read as 0, false or empty text.
    QJsonObject byTitle(const QString &search)
    {
        const QJsonArray items = runSync(polls->list(std::nullopt, false, 1, search, "all")).value("items").toArray();
        return items.isEmpty() ? QJsonObject() : runSync(polls->detail(items.first().toObject().value("id").toString()));
    }

    // Used for signing in; the poll calls go through `polls`, which has a SocialApi of its own.
    HttpClient http;
    std::unique_ptr<SampleBackend> server;
    std::unique_ptr<CampusActivityApi> polls;
};

} // namespace

TEST_F(SampleActivitiesTest, ListsFollowCampusStatusSearchAndTheViewersCampus)
{
    // Tendai studies at uz: the hit-only hackathon poll is hidden from him, not from Rudo (hit).
    const QStringList all = titles(std::nullopt, false, "", "all");
    // A count alone could hide a swapped poll, so the title is checked as well.
    EXPECT_EQ(all.size(), 6);
    EXPECT_FALSE(all.join("|").contains("hackathon"));
    // Open: past its deadline the canteen poll counts as closed.
    const QStringList open = titles(std::nullopt, false, "", "open");
    EXPECT_EQ(open.size(), 2);
    EXPECT_FALSE(open.join("|").contains("braai"));
    // Finding it among the closed ones shows that the poll moved there and didn't just vanish from
    // the open list.
    EXPECT_TRUE(titles(std::nullopt, false, "", "closed").join("|").contains("braai"));
    // A campus shows its own polls and those for every campus (the hidden one aside).
    EXPECT_EQ(titles(QStringLiteral("hit"), false, "", "all").size(), 3);
    // The search ignores case and surrounding spaces.
    EXPECT_EQ(titles(std::nullopt, false, "  SHUTTLE ", "all"), QStringList{"Which shuttle time works best for the early lectures?"});
    // The second argument narrows the list to the viewer's own campus: 2 of the 6.
    EXPECT_EQ(titles(std::nullopt, true, "", "all").size(), 2);
    signInAs(QStringLiteral("rudo.c"));
    // The poll missing from the first list shows up for a viewer from its campus.
    EXPECT_TRUE(titles(std::nullopt, false, "hackathon", "all").size() == 1);
    const QJsonObject library = byTitle("midnight");
    EXPECT_EQ(library.value("totalVotes").toInt(), 3);
    // Choices count from 1, so this is a vote for the first option, while 0 is also what a missing
    // value would read as. canVote holds although the viewer has voted already.
    EXPECT_EQ(library.value("myChoice").toInt(), 1);
    EXPECT_TRUE(library.value("canVote").toBool());
}

TEST_F(SampleActivitiesTest, VotesOwnerChangesAndSubscriptions)
{
    // The deadline is one day (86,400,000 ms) ahead on the clock shared with the server, so the
    // poll is open until the test closes it.
    const QJsonObject body{{"clientId", "5b1f6c2e-8a2d-4c55-9a51-1b7e5f0c9d11"},
                           {"kind", "poll"},
                           {"title", "Bike racks"},
                           {"description", "Where should they go?"},
                           {"institutionId", "uz"},
                           {"restrictToCampus", true},
                           {"endsAt", QDateTime::fromMSecsSinceEpoch(clock->nowMs() + 86400000, Qt::UTC).toString(Qt::ISODateWithMs)},
                           {"options", QJsonArray{"Library", "Gym"}}};
    const QString id = runSync(polls->create(body));
    EXPECT_EQ(runSync(polls->create(body)), id); // a retry makes no second poll
    QJsonObject duplicate = body;
    // A fresh clientId keeps this from passing as a retry of the first poll. The options are then
    // the only other difference: "Yes" and " yes" count as the same one.
    duplicate.insert("clientId", "6b1f6c2e-8a2d-4c55-9a51-1b7e5f0c9d11");
    duplicate.insert("options", QJsonArray{"Yes", " yes"});
    EXPECT_THROW(runSync(polls->create(duplicate)), AccommodationException);

    // Votes for "Gym", the second of two options; 3 below is one past the end.
    runSync(polls->vote(id, 2));
    QJsonObject poll = runSync(polls->detail(id));
    EXPECT_EQ(poll.value("myChoice").toInt(), 2);
    EXPECT_EQ(poll.value("totalVotes").toInt(), 1);
    EXPECT_THROW(runSync(polls->vote(id, 3)), AccommodationException); // no such index

    // Rudo is at hit: the restricted poll is not his to see or vote in.
    signInAs(QStringLiteral("rudo.c"));
    EXPECT_THROW(runSync(polls->detail(id)), AccommodationException);
    // Changing the status is refused too, so the poll is still open when its owner returns.
    EXPECT_THROW(runSync(polls->status(id, "closed")), AccommodationException);
    signInAs(QStringLiteral("tendai"));
    runSync(polls->status(id, "closed"));
    // Option 1 exists and the voter is the owner, so it is the closed status that refuses this
    // vote.
    EXPECT_THROW(runSync(polls->vote(id, 1)), AccommodationException);
    // A closed poll can still be cancelled, and its detail stays readable until it is removed.
    runSync(polls->status(id, "cancelled"));
    EXPECT_EQ(runSync(polls->detail(id)).value("status").toString(), QStringLiteral("cancelled"));
    runSync(polls->remove(id));
    EXPECT_THROW(runSync(polls->detail(id)), AccommodationException);

    // Tendai starts with one subscription. One is added and one dropped, so the count is 1 again
    // and only the institution checked below tells the outcome.
    ASSERT_EQ(runSync(polls->subscriptions()).size(), 1);
    runSync(polls->subscribe("hit", true));
    runSync(polls->subscribe("uz", false));
    const QList<QJsonObject> subscriptions = runSync(polls->subscriptions());
    // Stops the test on an empty list, since first() needs an element.
    ASSERT_EQ(subscriptions.size(), 1);
    EXPECT_EQ(subscriptions.first().value("institutionId").toString(), QStringLiteral("hit"));
    EXPECT_EQ(subscriptions.first().value("kind").toString(), QStringLiteral("poll"));
}
} // namespace nestova::test
