#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "app/providers/verification_notices.h"
#include "app/providers/verification_unread.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "tests/support/live_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;

namespace {

QJsonObject notice(const QString &id, QJsonObject data)
{
    return QJsonObject{{"id", id}, {"type", "verification"}, {"data", data}};
}

QJsonObject viewOf(QJsonArray items, QJsonArray notices)
{
    return QJsonObject{{"items", items}, {kVerificationNoticesKey, notices}};
}

class VerificationNoticesTest : public LiveTest {
protected:
    void SetUp() override
    {
        LiveTest::SetUp();
        api = std::make_shared<AccommodationApi>(); // on the fake backend's API root
    }

    std::shared_ptr<AccommodationApi> api;
};

} // namespace

TEST(VerificationNoticeMatching, CountsOnlyNoticesThatTheShownRequestsAnswer)
{
    const QJsonObject approved3{{"id", "r1"}, {"status", "approved"}, {"revision", 3}};
    struct Case {
        const char *what;
        QJsonObject request;
        QJsonObject data;
        bool counts;
    };
    const Case cases[] = {
        {"same revision as text", approved3, {{"id", "r1"}, {"revision", "3"}}, true},
        {"same revision as number", approved3, {{"id", "r1"}, {"revision", 3}}, true},
        {"no revision named", approved3, {{"id", "r1"}}, true},
        {"older revision", approved3, {{"id", "r1"}, {"revision", 2}}, false},
        {"another status", approved3, {{"id", "r1"}, {"status", "pending"}}, false},
        {"the same status", approved3, {{"id", "r1"}, {"status", "approved"}}, true},
        {"another request", approved3, {{"id", "r2"}}, false},
        {"no request id", approved3, {{"revision", 3}}, false},
        {"request still pending", {{"id", "r1"}, {"status", "pending"}, {"revision", 3}}, {{"id", "r1"}}, false},
        {"rejected", {{"id", "r1"}, {"status", "rejected"}, {"revision", 1}}, {{"id", "r1"}, {"status", "rejected"}}, true},
        {"needs info", {{"id", "r1"}, {"status", "needs_info"}, {"revision", 1}}, {{"id", "r1"}, {"revision", "1"}}, true},
        {"suspended", {{"id", "r1"}, {"status", "suspended"}, {"revision", 1}}, {{"id", "r1"}}, false},
    };
    for (const Case &c : cases) {
        const QJsonObject view = viewOf(QJsonArray{c.request}, QJsonArray{notice("n1", c.data)});
        EXPECT_EQ(viewedVerificationNoticeIds(view), c.counts ? QStringList{"n1"} : QStringList{}) << c.what;
    }
}

TEST(VerificationNoticeMatching, AViewWithoutItemsIsItselfTheRequestAndOrderFollowsTheNotices)
{
    QJsonObject detail{{"id", "r1"}, {"status", "approved"}, {"revision", 3}, {"evidence", QJsonArray{}}};
    detail.insert(kVerificationNoticesKey,
                  QJsonArray{notice("n3", {{"id", "r1"}}), notice("n1", {{"id", "r1"}, {"status", "pending"}}),
                             notice("n2", {{"id", "r1"}, {"revision", "3"}})});
    EXPECT_EQ(viewedVerificationNoticeIds(detail), (QStringList{"n3", "n2"}));

    const QJsonObject list = viewOf(QJsonArray{QJsonObject{{"id", "a"}, {"status", "rejected"}},
                                               QJsonObject{{"id", "b"}, {"status", "approved"}}},
                                    QJsonArray{notice("nb", {{"id", "b"}}), notice("na", {{"id", "a"}}), notice("nc", {{"id", "c"}})});
    EXPECT_EQ(viewedVerificationNoticeIds(list), (QStringList{"nb", "na"}));
    EXPECT_TRUE(viewedVerificationNoticeIds(QJsonObject{{"items", QJsonArray{}}}).isEmpty());
}

TEST_F(VerificationNoticesTest, LoadAddsTheNoticesAndShowsThePageWhenTheyFail)
{
    backend->on("GET", "/expansion/verification",
                FakeReply::json(QJsonObject{{"items", QJsonArray{QJsonObject{{"id", "r1"}, {"status", "approved"}}}}}));
    backend->on("GET", "/social/notifications/verification",
                FakeReply::json(QJsonObject{{"notifications", QJsonArray{notice("n1", {{"id", "r1"}})}}}));
    QJsonObject view = runSync(loadVerificationView(api, "/verification"));
    EXPECT_EQ(view["items"].toArray().size(), 1);
    EXPECT_EQ(view[kVerificationNoticesKey].toArray(), QJsonArray{notice("n1", {{"id", "r1"}})});

    backend->on("GET", "/social/notifications/verification", FakeReply::error(500, "BOOM", "Down"));
    view = runSync(loadVerificationView(api, "/verification"));
    EXPECT_EQ(view["items"].toArray().size(), 1);
    EXPECT_EQ(view[kVerificationNoticesKey].toArray(), QJsonArray{});

    // The request itself failing is the page's failure.
    backend->on("GET", "/expansion/verification", FakeReply::error(403, "FORBIDDEN", "Not yours"));
    EXPECT_THROW(runSync(loadVerificationView(api, "/verification")), AccommodationException);
}

TEST_F(VerificationNoticesTest, AcknowledgesTheMatchedNoticesInOneRequestThenRefreshesTheCount)
{
    backend->on("PUT", "/social/notifications/verification/read", FakeReply::empty(204));
    backend->on("GET", "/social/notifications/verification",
                FakeReply::json(QJsonObject{{"notifications", QJsonArray{notice("n2", {{"id", "r1"}, {"status", "pending"}})}}}));
    VerificationUnread::shared().attach();
    ASSERT_TRUE(waitUntil([] { return VerificationUnread::shared().value() == 1; }));
    const int countsBefore = backend->count("GET", "/social/notifications/verification");

    const QJsonObject view = viewOf(QJsonArray{QJsonObject{{"id", "r1"}, {"status", "approved"}, {"revision", 3}}},
                                    QJsonArray{notice("n1", {{"id", "r1"}, {"revision", "3"}}),
                                               notice("n2", {{"id", "r1"}, {"status", "pending"}})});
    runSync(acknowledgeVerificationView(api, view));
    const QList<RecordedRequest> reads = backend->requestsTo("PUT", "/social/notifications/verification/read");
    ASSERT_EQ(reads.size(), 1);
    EXPECT_EQ(reads[0].json(), QJsonObject({{"ids", QJsonArray{"n1"}}}));
    EXPECT_EQ(backend->count("GET", "/social/notifications/verification"), countsBefore + 1);

    // Nothing matched: no request at all.
    runSync(acknowledgeVerificationView(api, viewOf(QJsonArray{}, QJsonArray{notice("n9", {{"id", "r9"}})})));
    EXPECT_EQ(backend->count("PUT", "/social/notifications/verification/read"), 1);

    // A failed acknowledgement reaches the caller.
    backend->on("PUT", "/social/notifications/verification/read", FakeReply::error(500, "BOOM", "Down"));
    EXPECT_THROW(runSync(acknowledgeVerificationView(api, view)), AccommodationException);
    VerificationUnread::shared().detach();
}
