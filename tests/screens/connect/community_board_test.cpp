/*
 * Drives the community board screen against a scripted backend, a clock the tests advance by hand
 * and a recorded URL launcher. The fixture signs a viewer in, registers the board's routes and
 * shows a navigator; a test then adjusts the fixture's fields, opens the board and acts on the
 * screen. Results are read from two sides: the requests the backend recorded, and the posts, rows
 * and routes on display. The reply handlers read the fixture's fields when a request arrives, so a
 * test can change the server's behaviour midway, but it must do so before the request it means to
 * affect. Steps that leave a reply held or a dialog open are started detached, and the test then
 * waits for a condition before it goes on.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QToolButton>

#include "app/screens/chat/conversation_screen.h"
#include "app/screens/connect/board_editor.h"
#include "app/screens/connect/community_board_rows.h"
#include "app/screens/connect/community_board_screen.h"
#include "app/utils/listing_marker.h"
#include "app/widgets/campus_discovery_picker.h"
#include "app/widgets/market_map_panel.h"
#include "app/widgets/timeline_view.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "tests/support/app_test.h"
#include "tests/support/endpoint_table.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

// The id that "/auth/me" reports for the session. A post with this userId counts as the viewer's
// own and gets the owner menu; other ids, such as "u-2", belong to other posters.
const QString kBoardViewer = QStringLiteral("me-1");

// Pads n with zeros to twelve decimal digits, so 7 gives "00000000-0000-4000-8000-000000000007".
// Different small numbers therefore give different ids of the same shape.
QString boardId(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// With only n given, this is an open "lost" post by somebody else, without campus, phone or photo.
// Tests that need more insert the extra keys into the returned object.
QJsonObject boardPost(int n, const QString &kind = QStringLiteral("lost"), const QString &userId = QStringLiteral("u-2"),
                      const QString &status = QStringLiteral("open"))
{
    return QJsonObject{{"id", boardId(n)},
                       {"kind", kind},
                       {"title", QStringLiteral("Post %1").arg(n)},
                       {"description", "Left near the library entrance on Monday."},
                       {"institutionId", QJsonValue::Null},
                       {"category", "other"},
                       {"contactPhone", QJsonValue::Null},
                       {"status", status},
                       {"userId", userId},
                       {"username", "amara"},
                       {"photoUrl", QJsonValue::Null}};
}

// Keeps the order of ids and any repeats, which the merging test relies on for its overlapping
// pages.
QJsonObject boardPage(QList<int> ids, bool more)
{
    QJsonArray items;
    for (int n : ids)
        items.append(boardPost(n));
    return QJsonObject{{"items", items}, {"hasMore", more}};
}

// Twenty posts, a list longer than the window, numbered from (page - 1) * 20 + 1.
QJsonObject fullPage(int page, bool more)
{
    QList<int> ids;
    // Page 2 gives 21 to 40, so full pages share no ids and the number of posts shown tells how
    // many pages were merged.
    for (int k = 1; k <= 20; ++k)
        ids << (page - 1) * 20 + k;
    return boardPage(ids, more);
}

class CommunityBoardTest : public BackendTest {
protected:
    void SetUp() override
    {
        // The base class comes first because the lines below use its backend and session. The
        // routes are registered before any screen exists, since opening the board sends its first
        // request at once.
        BackendTest::SetUp();
        storeSession("T1", "R1");
        backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", kBoardViewer}}}}));
        // Runs once for each list request. The body is computed here, on arrival, so a held reply
        // keeps the posts that were current when it was asked for, even if boards is replaced
        // before its release.
        backend->on("GET", "/social/boards", [this](const RecordedRequest &request) {
            FakeReply reply = failNext > 0 ? FakeReply::error(500, "SERVER", "Board unavailable")
                                           : FakeReply::json(boards(request));
            // Counted down only after the reply was chosen: with failNext at 1, this request fails
            // and the following one succeeds.
            if (failNext > 0)
                --failNext;
            return hold ? reply.held() : reply;
        });
        backend->onPattern("PATCH", QRegularExpression("^/social/boards/[^/]+/status$"), [this](const RecordedRequest &) {
            // Unlike failNext, a set changeFailure is not used up; each later status change fails
            // too until the test resets it.
            FakeReply reply = changeFailure ? *changeFailure : FakeReply::json(QJsonObject{{"ok", true}});
            return holdChanges ? reply.held() : reply;
        });
        backend->onPattern("DELETE", QRegularExpression("^/social/boards/[^/]+$"),
                           [](const RecordedRequest &) { return FakeReply::json(QJsonObject{{"ok", true}}); });
        navigator = std::make_unique<Navigator>();
        navigator->resize(1280, 800);
        // The navigator is also the context object of the connection, so the lambda, which
        // captures the fixture, is disconnected when the navigator is destroyed.
        QObject::connect(navigator->snackBars(), &SnackBarHost::shown, navigator.get(),
                         [this](const QString &text) { snacks << text; });
        navigator->show();
    }
    void TearDown() override
    {
        // Holding ends before the release, so a list request that a released answer sets off is
        // not held in turn. The navigator then goes before the push tasks are cleared, and the
        // base class is torn down last.
        hold = false;
        backend->releaseAll();
        navigator.reset();
        pushes.clear();
        BackendTest::TearDown();
    }

    // Pushes a new board and returns once its first load has come to rest. Set boards and failNext
    // before the call, and leave hold off, because settle cannot succeed while a reply is held.
    // Calling it again points screen at the new board.
    CommunityBoardScreen *openBoard()
    {
        screen = new CommunityBoardScreen(std::make_shared<SocialApi>(), false, true);
        pushes.emplace_back(navigator->push(screen, "CommunityBoardScreen"));
        settle();
        return screen;
    }
    // Waits until neither a first nor a next page is loading, no reply is held and the list has
    // finished measuring its rows. A screen that has been destroyed counts as settled. A typed
    // search still waiting for its pause is not covered, so advance the clock first.
    void settle()
    {
        EXPECT_TRUE(waitUntil([this] {
            return !screen || (!screen->isLoading() && !screen->isLoadingMore() && backend->heldCount() == 0 &&
                               !screen->list()->measuringInBackground());
        }));
        // Runs what the load left for after the next frame.
        runPostedEvents();
    }
    QList<RecordedRequest> listRequests() const { return backend->requestsTo("GET", "/social/boards"); }
    // Ids in the order the screen holds them, so comparisons also catch duplicates and wrong
    // order.
    QStringList shownIds() const
    {
        QStringList ids;
        for (const QJsonObject &post : screen->posts())
            ids << post.value("id").toString();
        return ids;
    }
    // A post far down the list may have no live row, so the card is scrolled into view first and
    // then awaited. The result is null if the row never appears or is of another type, hence the
    // check at the caller.
    BoardCardRow *cardOf(const QString &id)
    {
        screen->list()->reveal(QStringLiteral("post:") + id, 0);
        EXPECT_TRUE(waitUntil([&] { return screen->list()->liveRow(QStringLiteral("post:") + id) != nullptr; }));
        return qobject_cast<BoardCardRow *>(screen->list()->liveRow(QStringLiteral("post:") + id));
    }

    // Two posts and no further page by default, so opening the board makes exactly one list
    // request.
    std::function<QJsonObject(const RecordedRequest &)> boards = [](const RecordedRequest &) {
        return boardPage({1, 2}, false);
    };
    // How many of the coming list requests answer with an error 500.
    int failNext = 0;
    // Affects only replies created while it is true. Setting it back to false does not let go of
    // replies already held; those need release or releaseAll.
    bool hold = false;
    std::optional<FakeReply> changeFailure;
    bool holdChanges = false;
    std::unique_ptr<Navigator> navigator;
    std::vector<QCoro::Task<QVariant>> pushes;
    // Becomes null by itself when the board is destroyed, for instance after a pop, which is what
    // lets settle test it.
    QPointer<CommunityBoardScreen> screen;
    QStringList snacks;
};

} // namespace

// Compares the whole query string, so an added, missing or reordered parameter fails the test, not
// only a wrong value.
TEST_F(CommunityBoardTest, TheFirstRequestAndEveryChipAskForTheirListWithoutTheSeedPair)
{
    openBoard();
    ASSERT_EQ(listRequests().size(), 1);
    EXPECT_EQ(queryString(listRequests().first().query),
              "kind=lost_found&search=&mine=false&page=1&limit=20");
    EXPECT_EQ(shownIds(), (QStringList{boardId(1), boardId(2)}));

    struct Case {
        const char *chip;
        const char *query;
    };
    // The cases run in order on one screen, so each also checks that the chip before it was
    // undone: "lost" after "mine" must send mine=false again.
    const QList<Case> cases{{"mine", "kind=lost_found&search=&mine=true&page=1&limit=20"},
                            {"lost", "kind=lost&search=&mine=false&page=1&limit=20"},
                            {"lost", "kind=lost&search=&mine=false&page=1&limit=20"}, // re-selected: loads again
                            {"found", "kind=found&search=&mine=false&page=1&limit=20"},
                            {"all", "kind=lost_found&search=&mine=false&page=1&limit=20"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chip);
        backend->clearRequests();
        screen->chipButton(QString::fromLatin1(c.chip))->click();
        settle();
        ASSERT_EQ(listRequests().size(), 1);
        EXPECT_EQ(queryString(listRequests().first().query), c.query);
        EXPECT_TRUE(screen->chipButton(QString::fromLatin1(c.chip))->isChecked());
    }

    backend->clearRequests();
    screen->setCampus(QStringLiteral("inst-7"));
    settle();
    ASSERT_EQ(listRequests().size(), 1);
    EXPECT_EQ(queryString(listRequests().first().query),
              "kind=lost_found&search=&mine=false&page=1&limit=20&institutionId=inst-7");
    backend->clearRequests();
    // Clearing the campus must take institutionId out of the query again, not leave "inst-7" from
    // the step before.
    screen->setCampus(std::nullopt);
    settle();
    EXPECT_EQ(listRequests().first().queryValue("institutionId"), QString());
}

// Each change of the text restarts a pause of 300 ms, and the text is trimmed before it is sent.
TEST_F(CommunityBoardTest, TypingWaitsForAPauseAndSubmittingSearchesAtOnce)
{
    openBoard();
    backend->clearRequests();
    for (const char *text : {"b", "bl", " blu "}) {
        screen->searchChanged(QString::fromLatin1(text));
        clock->advance(200ms);
    }
    // The manual clock shows 600 ms since the first letter but only 200 ms since the last. The
    // short real wait gives a request sent too early the chance to show up.
    letRealTimePass(5ms);
    EXPECT_TRUE(listRequests().isEmpty());
    EXPECT_TRUE(screen->isSearchPending());
    // 200 ms plus 100 ms completes the pause after " blu ", so one request goes out, with "blu".
    clock->advance(100ms);
    settle();
    ASSERT_EQ(listRequests().size(), 1);
    EXPECT_EQ(listRequests().first().queryValue("search"), QStringLiteral("blu"));

    backend->clearRequests();
    screen->searchChanged(QStringLiteral("wallet "));
    // Submitting must also cancel the pause that the line above began. Advancing by a full second,
    // well past 300 ms, would otherwise bring a second request for "wallet".
    screen->searchSubmitted(QStringLiteral("wallet "));
    settle();
    clock->advance(1s);
    settle();
    ASSERT_EQ(listRequests().size(), 1);
    EXPECT_EQ(listRequests().first().queryValue("search"), QStringLiteral("wallet"));
    EXPECT_FALSE(screen->isSearchPending());
}

// Covers both sides of paging: scrolling to the end loads the next page, while a last page or a
// waiting search prevents it.
TEST_F(CommunityBoardTest, NextPagesLoadNearTheEndOnlyWhenAllowed)
{
    boards = [](const RecordedRequest &request) {
        const int page = request.queryValue("page").toInt();
        // Page 1 reports more and page 2 does not, so the second scroll to the end below must ask
        // for nothing.
        return fullPage(page, page < 2);
    };
    openBoard();
    EXPECT_EQ(screen->posts().size(), 20); // the window is full: no next page yet
    // Scrolled near the end: page 2 follows, and after a page without more, nothing.
    screen->list()->scrollToEnd();
    settle();
    screen->list()->scrollToEnd();
    settle();
    QStringList pages;
    for (const RecordedRequest &request : listRequests())
        pages << request.queryValue("page");
    EXPECT_EQ(pages, (QStringList{"1", "2"}));
    EXPECT_EQ(screen->posts().size(), 40);
    EXPECT_FALSE(screen->hasMore());

    // While a typed search waits, the end of the list asks for nothing.
    boards = [](const RecordedRequest &request) {
        const int page = request.queryValue("page").toInt();
        // Now pages 1 and 2 both report more, so only the waiting search can be what stops the
        // next page.
        return fullPage(page, page < 3);
    };
    screen->searchSubmitted(QString());
    settle();
    screen->list()->scrollToStart();
    // Back at the top first, so that the later scrollToEnd really moves the list and would
    // normally ask for a page.
    ASSERT_TRUE(waitUntil([&] { return screen->list()->verticalScrollBar()->value() == 0; }));
    backend->clearRequests();
    screen->searchChanged(QStringLiteral("keys"));
    screen->list()->scrollToEnd();
    // Asks for the next page directly as well, so the block is checked in the load itself and not
    // just in the scroll handling.
    runSync(screen->load(true));
    letRealTimePass(10ms);
    EXPECT_TRUE(listRequests().isEmpty());
    clock->advance(300ms);
    settle();
    ASSERT_FALSE(listRequests().isEmpty());
    // Only the first request is checked, because further pages may rightly follow it. The new
    // search must start at page 1 and not continue the old list.
    EXPECT_EQ(listRequests().first().queryValue("page"), QStringLiteral("1"));
    EXPECT_EQ(listRequests().first().queryValue("search"), QStringLiteral("keys"));
}

// Lets two answers arrive in the wrong order. If the late page 2 were accepted, its posts 21 to
// 40, its page number or its hasMore would show in the final checks.
TEST_F(CommunityBoardTest, AChipChangeDropsANextPageStillUnderWay)
{
    boards = [](const RecordedRequest &request) {
        return fullPage(request.queryValue("page").toInt(), true);
    };
    openBoard();
    // Set only after openBoard, whose settle needs every reply delivered. The load below is
    // detached for the same reason: it cannot finish before its reply is released.
    hold = true;
    startDetached(screen->load(true));
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(screen->isLoadingMore());
    // The held page 2 already carries its old posts, so this affects only the request the chip is
    // about to send.
    boards = [](const RecordedRequest &) { return boardPage({9}, false); };
    screen->selectChip(QStringLiteral("found"));
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 2; }));
    hold = false;
    // Held replies are numbered in order of arrival: 0 is the old page 2, 1 the new first page.
    backend->release(1); // page 1 of "Found" first
    ASSERT_TRUE(waitUntil([this] { return !screen->isLoading(); }));
    backend->release(0); // then the superseded page 2
    settle();
    EXPECT_EQ(shownIds(), QStringList{boardId(9)});
    EXPECT_EQ(screen->page(), 1);
    EXPECT_FALSE(screen->hasMore());
}

// Page 1 repeats post 1 within itself and page 2 repeats post 2 from page 1, so 1, 2, 1 and 2, 3
// must merge into 1, 2, 3.
TEST_F(CommunityBoardTest, PagesAreMergedAndAnUnchangedRefreshKeepsTheBoard)
{
    // Short pages: the list pages on by itself until the server has no more.
    boards = [](const RecordedRequest &request) {
        if (request.queryValue("page") == QLatin1String("1"))
            return QJsonObject{{"items", QJsonArray{boardPost(1), boardPost(2), boardPost(1)}}, {"hasMore", true}};
        return boardPage({2, 3}, false);
    };
    openBoard();
    EXPECT_EQ(shownIds(), (QStringList{boardId(1), boardId(2), boardId(3)}));
    // A refresh of an unchanged board shows its posts again, not an empty list.
    runSync(screen->load());
    settle();
    EXPECT_EQ(shownIds(), (QStringList{boardId(1), boardId(2), boardId(3)}));
    QStringList pages;
    for (const RecordedRequest &request : listRequests())
        pages << request.queryValue("page");
    // The refresh starts over at page 1 and pages on to 2 again, which gives each page twice in
    // this order.
    EXPECT_EQ(pages, (QStringList{"1", "2", "1", "2"}));
}

TEST_F(CommunityBoardTest, RetryAsksAgainForThePageThatFailed)
{
    // Must be set before the board opens, as the first request goes out during openBoard.
    failNext = 1;
    openBoard();
    ASSERT_TRUE(screen->errorText().has_value());
    EXPECT_FALSE(screen->errorText()->isEmpty());
    EXPECT_TRUE(screen->posts().isEmpty());
    const auto *failure = qobject_cast<ListStatusRow *>(screen->list()->liveRow("board:failure"));
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->retryButton()->isVisible());
    // A failed load must not pass for an empty board, although there are no posts in either case.
    EXPECT_EQ(screen->list()->liveRow("board:empty"), nullptr);
    backend->clearRequests();
    boards = [](const RecordedRequest &request) { return fullPage(request.queryValue("page").toInt(), true); };
    screen->retry();
    settle();
    ASSERT_EQ(listRequests().size(), 1);
    EXPECT_EQ(listRequests().first().queryValue("page"), QStringLiteral("1"));

    runSync(screen->load(true)); // page 2
    failNext = 1;
    runSync(screen->load(true)); // page 3 fails
    ASSERT_TRUE(screen->errorText().has_value());
    // Pages 1 and 2 stay on display when page 3 fails. The retry then asks for page 3 alone and
    // brings the count from 40 to 60.
    EXPECT_EQ(screen->posts().size(), 40);
    backend->clearRequests();
    screen->retry();
    settle();
    ASSERT_EQ(listRequests().size(), 1);
    EXPECT_EQ(listRequests().first().queryValue("page"), QStringLiteral("3"));
    EXPECT_EQ(screen->posts().size(), 60);
}

TEST_F(CommunityBoardTest, EmptyBoardSaysSo)
{
    // The reply leaves hasMore out altogether, which must be read as false.
    boards = [](const RecordedRequest &) { return QJsonObject{{"items", QJsonArray{}}}; };
    openBoard();
    const auto *empty = qobject_cast<ListStatusRow *>(screen->list()->liveRow("board:empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->textLabel()->text(), QStringLiteral("No posts yet"));
    EXPECT_FALSE(screen->hasMore());
}

// Four posts combine own or other's with open or resolved, and each card is compared with one row
// of the table.
TEST_F(CommunityBoardTest, CardsShowWhatTheirPostAndViewerAllow)
{
    QJsonObject mineOpen = boardPost(1, "lost", kBoardViewer);
    mineOpen.insert("contactPhone", "+44 7700 900123");
    QJsonObject othersResolved = boardPost(2, "found", "u-3", "resolved");
    othersResolved.insert("contactPhone", "0301 555");
    // An empty campus id must read like null, "All campuses", whereas the unknown id of post 3
    // falls back to "Selected campus".
    othersResolved.insert("institutionId", "");
    othersResolved.insert("budget", 25);
    QJsonObject othersOpen = boardPost(3, "found");
    othersOpen.insert("institutionId", "no-such-campus");
    QJsonObject mineResolved = boardPost(4, "lost", kBoardViewer, "resolved");
    boards = [=](const RecordedRequest &) {
        return QJsonObject{{"items", QJsonArray{mineOpen, othersResolved, othersOpen, mineResolved}}, {"hasMore", false}};
    };
    openBoard();
    struct Case {
        int id;
        QString badge;
        bool owner;
        bool message;
        bool phone;
        QString campus;
        QString budget;
        QStringList entries;
    };
    // Messaging needs an open post by somebody else, so only post 3 offers it. The phone button
    // depends on the number alone and stays on the resolved post 2.
    const QList<Case> cases{
        {1, "Lost", true, false, true, "All campuses", "", {"Edit post", "Mark resolved", "Delete"}},
        {2, "Resolved", false, false, true, "All campuses", "Budget: US$25", {}},
        {3, "Found", false, true, false, "Selected campus", "", {}},
        {4, "Resolved", true, false, false, "All campuses", "", {"Edit post", "Reopen", "Delete"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        BoardCardRow *card = cardOf(boardId(c.id));
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->badgeText(), c.badge);
        EXPECT_EQ(card->ownerMenuButton()->isVisible(), c.owner);
        // Each card has either the owner menu or the safety actions, never both.
        EXPECT_EQ(card->safetyActions() != nullptr, !c.owner);
        EXPECT_EQ(card->messageButton()->isVisible(), c.message);
        EXPECT_EQ(card->phoneButton()->isVisible(), c.phone);
        EXPECT_EQ(card->campusText(), c.campus);
        EXPECT_EQ(card->budgetText(), c.budget);
        EXPECT_EQ(card->posterText(), QStringLiteral("@amara"));
        if (c.owner)
            EXPECT_EQ(card->ownerEntries(), c.entries);
    }
}

// The change is awaited directly, which works because no dialog has to be answered first. The
// value sent is the opposite of the status in the post passed in, and that post need not be in the
// list: post 5 is not.
TEST_F(CommunityBoardTest, OwnerStatusChangesAskNothingAndReloadTheFirstPage)
{
    openBoard();
    struct Case {
        QString status;
        QString sent;
    };
    for (const Case &c : {Case{"open", "resolved"}, Case{"resolved", "open"}}) {
        SCOPED_TRACE(c.status.toStdString());
        backend->clearRequests();
        runSync(screen->change(boardPost(5, "lost", kBoardViewer, c.status), "status"));
        settle();
        const auto changes = backend->requestsTo("PATCH", "/social/boards/" + boardId(5) + "/status");
        ASSERT_EQ(changes.size(), 1);
        EXPECT_EQ(changes.first().json(), QJsonValue(QJsonObject{{"status", c.sent}}));
        ASSERT_EQ(listRequests().size(), 1);
        EXPECT_EQ(listRequests().first().queryValue("page"), QStringLiteral("1"));
    }

    // A refused change shows the error and reloads nothing.
    changeFailure = FakeReply::error(403, "FORBIDDEN", "Only the poster can change this post");
    backend->clearRequests();
    startDetached(screen->change(boardPost(5, "lost", kBoardViewer), "status"));
    // A depth above 1 means a route lies over the board, here the error. It stays until popped, so
    // the change was started detached.
    ASSERT_TRUE(waitUntil([this] { return navigator->depth() > 1; }));
    EXPECT_TRUE(listRequests().isEmpty());
    navigator->pop();
}

// The block applies per post: post 5 takes no second change while its first is held, but post 6
// may start its own.
TEST_F(CommunityBoardTest, APostWaitingForItsChangeTakesNoSecondOneWhileOthersChange)
{
    openBoard();
    holdChanges = true;
    backend->clearRequests();
    const auto changesOf = [this](int post) {
        return backend->count("PATCH", "/social/boards/" + boardId(post) + "/status");
    };
    startDetached(screen->change(boardPost(5, "lost", kBoardViewer), "status"));
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
    // This returns although the first PATCH is still held, because the second press ends without
    // sending anything. Otherwise the call would wait for a held reply.
    runSync(screen->change(boardPost(5, "lost", kBoardViewer), "status")); // a second press on the same card
    startDetached(screen->change(boardPost(6, "lost", kBoardViewer), "status"));
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 2; }));
    EXPECT_EQ(changesOf(5), 1);
    EXPECT_EQ(changesOf(6), 1);

    holdChanges = false;
    backend->releaseAll();
    // Both released changes reload the first page, one list request each. Waiting for the two also
    // makes sure that post 5 is free again before the next change.
    ASSERT_TRUE(waitUntil([this] { return listRequests().size() == 2; }));
    settle();
    // Once its change has ended, the post takes the next one.
    runSync(screen->change(boardPost(5, "resolved", kBoardViewer), "status"));
    EXPECT_EQ(changesOf(5), 2);
}

// The dialog's answer is the value its route is popped with: true confirms, and an empty value, as
// from a dismissal, deletes nothing.
TEST_F(CommunityBoardTest, DeletingWaitsForTheAnswerOfTheDialog)
{
    openBoard();
    for (bool confirm : {false, true}) {
        SCOPED_TRACE(confirm);
        backend->clearRequests();
        startDetached(screen->change(boardPost(6, "lost", kBoardViewer), "delete"));
        ASSERT_TRUE(waitUntil([this] { return navigator->depth() > 1; }));
        navigator->pop(confirm ? QVariant(true) : QVariant());
        // Right after the pop the board may still look idle, and settle could return before the
        // DELETE is sent. The reload follows the deletion, so waiting for it covers both.
        if (confirm)
            EXPECT_TRUE(waitUntil([this] { return listRequests().size() == 1; }));
        settle();
        EXPECT_EQ(backend->count("DELETE", "/social/boards/" + boardId(6)), confirm ? 1 : 0);
        EXPECT_EQ(listRequests().size(), confirm ? 1 : 0);
    }
}

// Spaces, brackets and the hyphen are dropped while the plus and every digit stay, including the 0
// in brackets: " +44 (0) 7700-900 123 " becomes "+4407700900123".
TEST_F(CommunityBoardTest, CallsGoThroughTheLauncherWithOnlyThePlusAndTheDigits)
{
    openBoard();
    struct Case {
        const char *name;
        bool succeed;
        QString failWith;
        bool snack;
    };
    // The launcher can turn the call down or report an error code. Both must end in the same
    // message, and a call that opened shows none.
    const QList<Case> cases{{"opened", true, {}, false},
                            {"refused", false, {}, true},
                            {"failed", true, "NO_APP", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        urls->opened.clear();
        urls->succeed = c.succeed;
        urls->failWith = c.failWith;
        snacks.clear();
        runSync(screen->call(QStringLiteral(" +44 (0) 7700-900 123 ")));
        ASSERT_EQ(urls->opened.size(), 1);
        EXPECT_EQ(urls->opened.first().scheme(), QStringLiteral("tel"));
        EXPECT_EQ(urls->opened.first().path(), QStringLiteral("+4407700900123"));
        if (c.snack)
            EXPECT_TRUE(waitUntil([this] { return !snacks.isEmpty(); }));
        else
            letRealTimePass(10ms);
        EXPECT_EQ(snacks, c.snack ? QStringList{"Could not open the phone app."} : QStringList{});
        clock->advance(5s); // the bar goes
    }
}

// The poster's userId becomes the recipient. The marker for the post and the opening text are only
// prepared in the conversation, where the wording follows the kind: "found" gives "the item you
// found".
TEST_F(CommunityBoardTest, MessagingAPosterOpensTheConversationWithTheBoardMarkerAndText)
{
    backend->on("POST", "/social/conversations", FakeReply::json(QJsonObject{{"conversation", QJsonObject{{"id", "c-1"}}}}));
    openBoard();
    const QJsonObject post = boardPost(7, "found");
    startDetached(screen->contact(post));
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<ConversationScreen *>(navigator->topRoute()) != nullptr; }));
    const auto starts = backend->requestsTo("POST", "/social/conversations");
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts.first().json(), QJsonValue(QJsonObject{{"recipientId", "u-2"}}));
    auto *conversation = qobject_cast<ConversationScreen *>(navigator->topRoute());
    EXPECT_EQ(conversation->pendingListing(), std::optional<QString>(listingMessage("board", boardId(7))));
    EXPECT_EQ(conversation->composerText(), QStringLiteral("Hi, I'm contacting you about the item you found \"Post 7\"."));
    navigator->pop();
    letRealTimePass(5ms);

    // A failed start shows the error and opens nothing.
    backend->on("POST", "/social/conversations", FakeReply::error(500, "SERVER", "Try later"));
    // Taken before the call, so a greater depth afterwards proves that a new route, the error, was
    // opened.
    const int depth = navigator->depth();
    startDetached(screen->contact(post));
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() > depth; }));
    EXPECT_EQ(qobject_cast<ConversationScreen *>(navigator->topRoute()), nullptr);
    navigator->pop();
}

// Saves four pictures, named like "board_light_1280", and checks only that each save returned a
// result. How they look is not compared with anything.
TEST_F(CommunityBoardTest, ScreenshotsOfTheBoardLightAndDark)
{
    QJsonObject photo = boardPost(1, "lost");
    // The photo addresses point to the local machine, so no outside server is asked for pictures.
    photo.insert("images", QJsonArray{"https://127.0.0.1:1/a.jpg", "https://127.0.0.1:1/b.jpg"});
    photo.insert("contactPhone", "+44 7700 900123");
    QJsonObject own = boardPost(2, "found", kBoardViewer);
    own.insert("budget", 40);
    QJsonObject resolved = boardPost(3, "lost", "u-4", "resolved");
    boards = [=](const RecordedRequest &) {
        return QJsonObject{{"items", QJsonArray{photo, own, resolved}}, {"hasMore", false}};
    };
    for (const char *theme : {"light", "dark"}) {
        // Set before the board is opened, and each round opens a new board, so no card is carried
        // over from the other theme.
        useCatalogueTheme(QString::fromLatin1(theme));
        for (int width : {1280, 800}) {
            openBoard();
            navigator->resize(width, 800);
            letRealTimePass(20ms);
            EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("board_%1_%2").arg(QLatin1String(theme)).arg(width),
                                        navigator->size())
                             .isEmpty());
            navigator->pop();
            letRealTimePass(5ms);
        }
    }
}

// The search field, campus filter and chips live in a list row and not above the list, so they
// must move with it and survive being scrolled out of view.
TEST_F(CommunityBoardTest, TheSearchCampusFilterAndChipsScrollWithTheList)
{
    // Twenty posts make the list long enough to scroll, and without a further page its length does
    // not change during the test.
    boards = [](const RecordedRequest &) { return fullPage(1, false); };
    openBoard();
    TimelineView *list = screen->list();
    QWidget *head = list->liveRow(QStringLiteral("board:head"));
    ASSERT_NE(head, nullptr);
    // The head is the list's first row: above the first card, holding the search, the campus
    // filter and the chips.
    for (QWidget *part : {static_cast<QWidget *>(screen->searchField()), static_cast<QWidget *>(screen->campusPicker()),
                          static_cast<QWidget *>(screen->chipButton("mine"))})
        EXPECT_TRUE(head->isAncestorOf(part));
    QWidget *firstCard = list->liveRow(QStringLiteral("post:") + boardId(1));
    ASSERT_NE(firstCard, nullptr);
    EXPECT_LE(head->geometry().bottom(), firstCard->geometry().top());
    EXPECT_EQ(head->geometry().top(), 0);
    // The head's row is as high as the head asks, also on a narrow window: nothing in it is
    // squeezed or hidden under the first card.
    for (const int width : {800, 1280}) {
        navigator->resize(width, 800);
        ASSERT_TRUE(waitUntil([&] {
            // Looked up anew on each try, since the row may be replaced while the list lays itself
            // out for the new width.
            QWidget *row = list->liveRow(QStringLiteral("board:head"));
            return row && row->height() == screen->head()->sizeHint().height();
        }));
        head = list->liveRow(QStringLiteral("board:head"));
        ASSERT_NE(head, nullptr);
        EXPECT_EQ(head->height(), screen->head()->sizeHint().height()) << width;
        // The chip's lower edge, measured from the top of the head, must lie within the head's
        // height; otherwise the chip would be cut off.
        EXPECT_LE(screen->chipButton("mine")->mapTo(head, QPoint(0, screen->chipButton("mine")->height())).y(),
                  head->height())
            << width;
    }

    // Positions are taken relative to the screen, which does not scroll, so moving the list by 120
    // must lower this value by exactly 120.
    const int before = screen->searchField()->mapTo(screen, QPoint(0, 0)).y();
    list->verticalScrollBar()->setValue(120);
    ASSERT_TRUE(waitUntil([&] { return screen->searchField()->mapTo(screen, QPoint(0, 0)).y() == before - 120; }));
    EXPECT_EQ(screen->searchField()->mapTo(screen, QPoint(0, 0)).y(), before - 120);

    // Scrolled far away and back, the head comes back whole and still works.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    ASSERT_TRUE(waitUntil([&] { return list->verticalScrollBar()->value() == list->verticalScrollBar()->maximum(); }));
    list->verticalScrollBar()->setValue(0);
    ASSERT_TRUE(waitUntil([&] { return list->liveRow(QStringLiteral("board:head")) && screen->searchField()->isVisible(); }));
    ASSERT_NE(list->liveRow(QStringLiteral("board:head")), nullptr);
    EXPECT_TRUE(screen->searchField()->isVisible());
    backend->clearRequests();
    // Being visible is not enough: the click shows that the chip is still connected and starts one
    // load for its kind.
    screen->chipButton("found")->click();
    settle();
    ASSERT_EQ(listRequests().size(), 1);
    EXPECT_EQ(listRequests().first().queryValue("kind"), QStringLiteral("found"));
    EXPECT_TRUE(screen->chipButton("found")->isVisible());
}
