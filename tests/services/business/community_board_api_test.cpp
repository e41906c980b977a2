/*
 * Pins down what CommunityBoardApi sends and what it hands back, against a fake backend that
 * records requests and a clock the tests set. Calls that change a post are described as table rows
 * and walked in one go, while list calls are compared by their query. A client holds a seed and a
 * time stamp that a list of page one renews, so these tests depend on the order of calls and on
 * when the pair is read. The last test covers a refused change and ids that are turned down before
 * a request is made.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>

#include "app/services/business/accommodation_exception.h"
#include "app/services/business/community_board_api.h"
#include "app/utils/failures.h"
#include "tests/support/app_test.h"
#include "tests/support/endpoint_table.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;

namespace {

using BoardCase = EndpointCase<CommunityBoardApi>;
using Pairs = QList<QPair<QString, QString>>;
constexpr auto kNoBoardValue = QJsonValue::Undefined;

class CommunityBoardApiTest : public BackendTest {
protected:
    // The clock is set before a test builds its client, because the client takes its first stamp
    // when constructed. The 250 ms keep the milliseconds from being zero, so they can be checked
    // in the stamp's text.
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession("T1", "R1");
        clock->setNowMs(QDateTime(QDate(2026, 3, 5), QTime(18, 30, 1, 250), Qt::UTC).toMSecsSinceEpoch());
        // Set by method and path alone, so this one empty page answers list calls whatever their
        // query is.
        backend->on("GET", "/social/boards", FakeReply::json(QJsonObject{{"items", QJsonArray{}}, {"hasMore", false}}));
    }

    // The index counts from the last clearRequests() and must exist, so check the number of
    // requests first.
    Pairs sentQuery(int index) const { return backend->requests().at(index).query; }
};

} // namespace

TEST_F(CommunityBoardApiTest, ChangesSendTheirRequests)
{
    const QJsonObject body{{"clientId", "c1"}, {"kind", "lost"}, {"title", "Blue umbrella"}};
    // A row gives the name, the call, then the method, path, query and body expected. The ids with
    // "/" and "?" must arrive escaped: left as it is, "p/1" would make two path segments, and the
    // "?" in "p?1" would start a query.
    const QList<BoardCase> cases{
        {"create", [body](CommunityBoardApi &b) { return resultJson(b.create(body)); }, "POST", "/social/boards", {},
         body},
        {"update, the id as one segment", [body](CommunityBoardApi &b) { return resultJson(b.update("p/1", body)); },
         "PATCH", "/social/boards/p%2F1", {}, body},
        {"status", [](CommunityBoardApi &b) { return resultJson(b.status("p1", "resolved")); }, "PATCH",
         "/social/boards/p1/status", {}, QJsonObject{{"status", "resolved"}}},
        {"reopen", [](CommunityBoardApi &b) { return resultJson(b.status("p?1", "open")); }, "PATCH",
         "/social/boards/p%3F1/status", {}, QJsonObject{{"status", "open"}}},
        {"delete", [](CommunityBoardApi &b) { return resultJson(b.remove("p1")); }, "DELETE", "/social/boards/p1"},
    };
    CommunityBoardApi board;
    walkEndpoints(*backend, board, cases);
}

// Every list query, key by key and in order; the seed pair only for requests outside one's own
// list, and "limit" 10 only for requests.
TEST_F(CommunityBoardApiTest, ListQueriesFollowTheKindTheScopeAndThePage)
{
    struct Case {
        const char *name;
        QString kind;
        QString search;
        bool mine;
        int page;
        std::optional<QString> institution;
        std::optional<QString> category;
        Pairs expected; // "<seed>" and "<stamp>" stand for the client's current pair
    };
    // An empty search is still sent as a key, while an institution or category of nullopt leaves
    // its key out. My own requests keep the limit of 10 but lose the seed pair.
    const QList<Case> cases{
        {"the board's first page", "lost_found", "", false, 1, std::nullopt, std::nullopt,
         {{"kind", "lost_found"}, {"search", ""}, {"mine", "false"}, {"page", "1"}, {"limit", "20"}}},
        {"my posts", "lost_found", "", true, 1, std::nullopt, std::nullopt,
         {{"kind", "lost_found"}, {"search", ""}, {"mine", "true"}, {"page", "1"}, {"limit", "20"}}},
        {"found, searched, on a campus, page 3", "found", "blue bag", false, 3, "inst-1", std::nullopt,
         {{"kind", "found"}, {"search", "blue bag"}, {"mine", "false"}, {"page", "3"}, {"limit", "20"},
          {"institutionId", "inst-1"}}},
        {"requests carry the seed pair", "request", "", false, 1, std::nullopt, std::nullopt,
         {{"kind", "request"}, {"search", ""}, {"mine", "false"}, {"page", "1"}, {"limit", "10"},
          {"shuffleSeed", "<seed>"}, {"browseBefore", "<stamp>"}}},
        {"a second page of requests with every key", "request", "desk", false, 2, "inst-2", "furniture",
         {{"kind", "request"}, {"search", "desk"}, {"mine", "false"}, {"page", "2"}, {"limit", "10"},
          {"shuffleSeed", "<seed>"}, {"browseBefore", "<stamp>"}, {"institutionId", "inst-2"},
          {"category", "furniture"}}},
        {"my own requests are not shuffled", "request", "", true, 2, std::nullopt, std::nullopt,
         {{"kind", "request"}, {"search", ""}, {"mine", "true"}, {"page", "2"}, {"limit", "10"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves this case's request at index 0. The client is new for each case too, so no seed
        // pair carries over from the case before.
        backend->clearRequests();
        CommunityBoardApi board;
        const QJsonObject reply = runSync(board.list(c.kind, c.search, c.mine, c.page, c.institution, c.category));
        EXPECT_EQ(reply.value("hasMore"), QJsonValue(false));
        ASSERT_EQ(backend->requests().size(), 1);
        EXPECT_EQ(backend->requests().first().path, QStringLiteral("/social/boards"));
        // The placeholders are filled in a copy, and only after the call: a list of page one
        // renews the pair, so values read earlier would no longer match those sent. On page 2 the
        // pair is still the one made with the client.
        Pairs expected = c.expected;
        for (auto &[key, value] : expected) {
            if (value == QLatin1String("<seed>"))
                value = board.shuffleSeed();
            else if (value == QLatin1String("<stamp>"))
                value = board.browseBefore();
        }
        EXPECT_EQ(queryString(sentQuery(0)), queryString(expected));
    }
}

TEST_F(CommunityBoardApiTest, TheSeedAndStampAreRenewedAtPageOneAndReusedAfter)
{
    CommunityBoardApi board;
    const QString madeSeed = board.shuffleSeed();
    // Text that isn't a UUID parses to a null QUuid, whose version is not Random, so this checks
    // the form as well.
    EXPECT_EQ(QUuid(madeSeed).version(), QUuid::Random);
    EXPECT_EQ(board.browseBefore(), QStringLiteral("2026-03-05T18:30:01.250Z"));

    // Time must pass for a renewed stamp to differ from the first: 18:30:01.250 plus 10 s gives
    // 18:30:11.250.
    clock->advance(std::chrono::seconds(10));
    runSync(board.list("request", "", false, 1));
    const QString firstSeed = backend->requests().last().queryValue("shuffleSeed");
    EXPECT_NE(firstSeed, madeSeed);
    EXPECT_EQ(QUuid(firstSeed).version(), QUuid::Random);
    EXPECT_EQ(backend->requests().last().queryValue("browseBefore"), QStringLiteral("2026-03-05T18:30:11.250Z"));

    // With 5 s more on the clock, a client that read the time again for a later page would send
    // 18:30:16.250 and fail below.
    clock->advance(std::chrono::seconds(5));
    runSync(board.list("request", "", false, 2));
    runSync(board.list("request", "", false, 3));
    // Nothing is cleared in this test, so index 0 is page one and 1 and 2 are the pages after it.
    for (int k : {1, 2}) {
        EXPECT_EQ(backend->requests().at(k).queryValue("shuffleSeed"), firstSeed);
        EXPECT_EQ(backend->requests().at(k).queryValue("browseBefore"), QStringLiteral("2026-03-05T18:30:11.250Z"));
    }

    // A first page of another kind renews the pair too, though it does not send it.
    runSync(board.list("lost_found", "", false, 1));
    EXPECT_NE(board.shuffleSeed(), firstSeed);
    EXPECT_EQ(board.browseBefore(), QStringLiteral("2026-03-05T18:30:16.250Z"));
    // The pair renewed by the other kind is what later pages of requests now carry.
    runSync(board.list("request", "", false, 2));
    EXPECT_EQ(backend->requests().last().queryValue("shuffleSeed"), board.shuffleSeed());
}

TEST_F(CommunityBoardApiTest, RefusalsAndBadIdsReachTheCaller)
{
    backend->on("PATCH", "/social/boards/p1/status",
                FakeReply::json(QJsonObject{{"error", QJsonObject{{"message", "Only the poster can change this post"},
                                                                  {"code", "FORBIDDEN"}}}},
                                403));
    CommunityBoardApi board;
    // Caught by hand because the message and the status are both checked, which EXPECT_THROW alone
    // can't do.
    try {
        runSync(board.status("p1", "resolved"));
        ADD_FAILURE() << "the refusal was swallowed";
    } catch (const AccommodationException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Only the poster can change this post"));
        EXPECT_EQ(e.statusCode(), 403);
    }
    // Drops the refused PATCH, so the final check sees only what the two bad ids cause.
    backend->clearRequests();
    // As a path segment ".." would mean the parent path, and an empty id would leave no segment to
    // name the post.
    EXPECT_THROW(runSync(board.remove("..")), ArgumentException);
    EXPECT_THROW(runSync(board.update("", QJsonObject{})), ArgumentException);
    EXPECT_TRUE(backend->requests().isEmpty());
}
