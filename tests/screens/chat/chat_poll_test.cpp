/*
 * Runs a poll bubble and the screen that lists its voters against a fake backend and a fake clock,
 * checking what they request and what they show. The bubble's fixture keeps one poll record,
 * `server`: loads answer with it and votes rewrite it, so a test sets the record first and then
 * shows a bubble or fires a live event. Replies can be held and released later, which lets a test
 * decide whether a load or a vote finishes first. The voters fixture reuses that set-up, but its
 * tests register their own voters answer before opening the screen. Answers arrive through the
 * event loop, so checks come after a wait.
 */
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/screens/chat/chat_poll.h"
#include "app/screens/chat/poll_votes_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "engine/app_lifecycle.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_backend.h"
#include "tests/support/fake_clock.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// The id p1 in these paths is also the id in pollRecord() and the one show() gives the bubble. All
// of them must change together, or requests no longer meet the handlers.
const QString kPollPath = QStringLiteral("/social/polls/p1");
const QString kVotePath = QStringLiteral("/social/polls/p1/vote");
const QString kVotersPath = QStringLiteral("/social/polls/p1/voters");

// A poll with options at positions 1, 2 and 3; `chosen` are the viewer's positions.
QJsonObject pollRecord(QList<int> chosen = {}, QJsonValue multiple = false, int voters = 4,
                       QList<int> votes = {3, 1, 0})
{
    const QStringList labels{"Library", "Common room", "Online"};
    QJsonArray options;
    // Index 0 becomes position 1. `votes.value(i)` gives 0 past the end of the list, so votes of
    // {3} stand for 3, 0, 0.
    for (int i = 0; i < labels.size(); ++i)
        options.append(QJsonObject{{"position", i + 1},
                                   {"label", labels[i]},
                                   {"votes", votes.value(i)},
                                   {"selected", chosen.contains(i + 1)}});
    // `voters` is sent as given and not worked out from the votes, so a test can make the two
    // disagree. `multiple` is a QJsonValue so that a test can also send the text "true" in place
    // of the boolean.
    return QJsonObject{{"id", "p1"},
                       {"question", "Where should we study tonight?"},
                       {"multipleAnswers", multiple},
                       {"options", options},
                       {"voters", voters}};
}

QList<bool> marksOf(const ChatPoll &poll)
{
    // Marks come in row order, so index 0 belongs to the first option, position 1.
    QList<bool> marks;
    for (PollOptionRow *row : poll.optionRows())
        marks << row->isSelected();
    return marks;
}

// A bubble shown on a page of a signed-in navigator, over the fake backend. The server's poll is
// `server`; a vote answers with the chosen positions marked.
class ChatPollTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("T1"), QStringLiteral("R1"));
        api = std::make_shared<SocialApi>();
        // The handler captures `this` and reads the fields when a request arrives, so a test may
        // change `server`, `loadFailure` or `holdLoads` between two loads.
        backend->on("GET", kPollPath, [this](const RecordedRequest &) {
            // A set failure answers each load until it is reset, and it is returned before the
            // hold is looked at, so `holdLoads` has no effect on it.
            if (loadFailure)
                return *loadFailure;
            // The body is built here, at the time of the request. A held reply therefore keeps the
            // marks `server` had then, even if the record changes before the release; the tests
            // about overtaken loads depend on this.
            FakeReply reply = FakeReply::json(QJsonObject{{"poll", server}});
            if (holdLoads)
                reply.held();
            return reply;
        });
        backend->on("PUT", kVotePath, [this](const RecordedRequest &request) {
            // Returning before `server` is rewritten means a refused vote leaves the old marks in
            // the record.
            if (voteFailure)
                return *voteFailure;
            QList<int> chosen;
            for (const QJsonValue &value : request.json()["choices"].toArray())
                chosen << value.toInt();
            // The multiple-answer value and the voter count carry over, but no votes are passed,
            // so the counts go back to the default 3, 1, 0 after a vote. Only the marks follow the
            // choice.
            server = pollRecord(chosen, server["multipleAnswers"], server["voters"].toInt());
            FakeReply reply = FakeReply::json(QJsonObject{{"poll", server}});
            if (holdVotes)
                reply.held();
            return reply;
        });
        navigator = std::make_unique<Navigator>();
        navigator->resize(420, 640);
        // A child widget counts as visible only while its window is shown, and one test asserts
        // that the bubble is visible.
        navigator->show();
    }
    void TearDown() override
    {
        // The flags are cleared before the release so that a request arriving from now on is
        // answered without being held. The navigator then goes before the fixture's share of the
        // api and before the base class tears down.
        holdLoads = holdVotes = false;
        backend->releaseAll();
        navigator.reset();
        api.reset();
        BackendTest::TearDown();
    }

    // Shows a bubble on a page of its own and waits for its first load.
    ChatPoll *show(bool hideVoters = false)
    {
        page = new QWidget;
        // The bubble is a child of the page and is deleted with it. Both are watched through
        // QPointer, so they read as null once the widgets are gone.
        poll = new ChatPoll(api, "p1", hideVoters, page);
        poll->setGeometry(10, 10, ChatPoll::kWidth, 360);
        pushes.emplace_back(navigator->push(page, "page"));
        QCoreApplication::processEvents();
        // With loads held the first load cannot finish, and waiting for it here would end in a
        // failed expectation.
        if (!holdLoads)
            settle();
        return poll;
    }
    void settle()
    {
        // A bubble that has been deleted counts as settled. The wait also ends at once when
        // nothing has started yet, so a test that expects a refresh has to wait for the request
        // count first.
        EXPECT_TRUE(waitUntil([this] { return !poll || (!poll->loading() && !poll->voting()); }));
    }
    void tap(int position)
    {
        // Looks the row up by its position, not its index, and a position that is absent fails the
        // test instead of quietly clicking nothing.
        for (PollOptionRow *row : poll->optionRows())
            if (row->position() == position) {
                QTest::mouseClick(row, Qt::LeftButton);
                return;
            }
        ADD_FAILURE() << "no option at position " << position;
    }
    int loads() const { return backend->count("GET", kPollPath); }
    QList<QJsonValue> votesSent() const
    {
        QList<QJsonValue> bodies;
        for (const RecordedRequest &request : backend->requestsTo("PUT", kVotePath))
            bodies << request.json();
        return bodies;
    }

    std::shared_ptr<SocialApi> api;
    std::unique_ptr<Navigator> navigator;
    // Keeps the results of the tests' own pushes until the fixture is destroyed, which is after
    // TearDown() has reset the navigator.
    std::vector<Pending<QVariant>> pushes;
    QPointer<QWidget> page;
    QPointer<ChatPoll> poll;
    // Tests that set no record of their own start with the viewer on position 1 of a one-choice
    // poll.
    QJsonObject server = pollRecord({1}, false);
    std::optional<FakeReply> loadFailure;
    std::optional<FakeReply> voteFailure;
    bool holdLoads = false;
    bool holdVotes = false;
};

TEST_F(ChatPollTest, ShowsTheServersPollWithItsMarksCountsAndBars)
{
    server = pollRecord({1}, false, 4, {3, 1, 0});
    show();
    ASSERT_TRUE(poll->poll());
    EXPECT_EQ(poll->questionLabel()->text(), "Where should we study tonight?");
    EXPECT_EQ(poll->hintLabel()->text(), "Select one");
    EXPECT_EQ(poll->votersLabel()->text(), "4 voters");
    EXPECT_EQ(marksOf(*poll), (QList<bool>{true, false, false}));
    // A share is the option's votes over the voters: 3 / 4 = 0.75, 1 / 4 = 0.25 and 0 / 4 = 0.
    QList<double> shares;
    for (PollOptionRow *row : poll->optionRows())
        shares << row->share();
    EXPECT_EQ(shares, (QList<double>{0.75, 0.25, 0.0}));
    ASSERT_NE(poll->viewVotesButton(), nullptr);
    EXPECT_EQ(poll->viewVotesButton()->text(), "View votes");
}

TEST_F(ChatPollTest, VoterLineHintAndBarsFollowTheCounts)
{
    struct Case {
        const char *name;
        QJsonValue multiple;
        int voters;
        QList<int> votes;
        QString votersText;
        QString hint;
        QList<double> shares;
    };
    // Shares are votes over voters, capped at 1: one vote of two voters gives 0.5, and three votes
    // of one voter give 1, not 3. With no voters the expected share is 0, so the division by zero
    // must not reach the bar.
    const QList<Case> cases{
        {"nobody voted: empty bars", false, 0, {0, 0, 0}, "0 voters", "Select one", {0, 0, 0}},
        {"one voter", true, 1, {1, 0, 0}, "1 voter", "Select one or more", {1, 0, 0}},
        // Bars divide by voters, so a multiple-answer poll's bars add up to more than the whole.
        {"several answers each", true, 2, {2, 1, 2}, "2 voters", "Select one or more", {1, 0.5, 1}},
        {"more votes than voters is clamped", true, 1, {3, 0, 0}, "1 voter", "Select one or more", {1, 0, 0}},
        {"only the value true allows several", "true", 2, {1, 1, 0}, "2 voters", "Select one", {0.5, 0.5, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server = pollRecord({}, c.multiple, c.voters, c.votes);
        // Each pass pushes a new page over the earlier ones and points `poll` at the new bubble,
        // so the checks read only the newest.
        show();
        EXPECT_EQ(poll->votersLabel()->text(), c.votersText);
        EXPECT_EQ(poll->hintLabel()->text(), c.hint);
        QList<double> shares;
        for (PollOptionRow *row : poll->optionRows())
            shares << row->share();
        EXPECT_EQ(shares, c.shares);
    }
}

TEST_F(ChatPollTest, ATapSendsThePositionsAsNumbersAndShowsTheServersAnswer)
{
    struct Case {
        const char *name;
        QList<int> chosen;
        QJsonValue multiple;
        int tapped;
        QJsonArray sent;
    };
    // `sent` is the whole new choice, not the change. With {1, 3} chosen, tapping 2 sends {1, 3,
    // 2}, in order of choosing and not sorted, and tapping 3 sends {1}. Withdrawing the only
    // choice sends an empty list.
    const QList<Case> cases{
        {"one choice: another option replaces it", {2}, false, 3, {3}},
        {"one choice: the chosen option withdraws it", {2}, false, 2, {}},
        {"one choice, nothing chosen yet", {}, false, 1, {1}},
        {"several: a new option is appended", {1, 3}, true, 2, {1, 3, 2}},
        {"several: a chosen option is taken out", {1, 3}, true, 3, {1}},
        {"a text true is one choice", {1}, "true", 2, {2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the requests of earlier cases, so the count of one vote below is about this case
        // alone.
        backend->clearRequests();
        server = pollRecord(c.chosen, c.multiple);
        show();
        tap(c.tapped);
        settle();
        // Has to stop the test when nothing was sent, because first() must not be called on an
        // empty list.
        ASSERT_EQ(votesSent().size(), 1);
        EXPECT_EQ(votesSent().first(), QJsonValue(QJsonObject{{"choices", c.sent}}));
        // The expected marks go by position, so the order inside `sent` does not matter here: {1,
        // 3, 2} marks all three rows.
        QList<bool> expected;
        for (int position = 1; position <= 3; ++position)
            expected << c.sent.contains(position);
        EXPECT_EQ(marksOf(*poll), expected) << "the marks are the server's answer";
    }
}

TEST_F(ChatPollTest, NothingChangesBeforeTheServerAnswersAVote)
{
    server = pollRecord({1}, false);
    show();
    // Set after show(), so the first load has already been answered and only the vote is kept
    // waiting.
    holdVotes = true;
    tap(2);
    // The two requests are the load made by show() and the vote that is now held.
    ASSERT_TRUE(backend->waitForRequests(2));
    EXPECT_TRUE(poll->voting());
    EXPECT_EQ(marksOf(*poll), (QList<bool>{true, false, false}));
    EXPECT_NE(poll->votingBar(), nullptr);
    for (PollOptionRow *row : poll->optionRows())
        EXPECT_FALSE(row->isEnabled()) << "rows do not react while a vote runs";
    // A second tap while the vote runs sends nothing.
    runSync(poll->vote(3));
    EXPECT_EQ(votesSent().size(), 1);

    backend->releaseAll();
    settle();
    // The handler had already moved the record to position 2 when the vote arrived; the bubble may
    // show it only now that the answer is released.
    EXPECT_EQ(marksOf(*poll), (QList<bool>{false, true, false}));
    EXPECT_EQ(poll->votingBar(), nullptr);
}

TEST_F(ChatPollTest, ALiveEventDuringAVoteStartsNoLoad)
{
    show();
    holdVotes = true;
    tap(2);
    // Waits until the vote is held by the backend, so the events below certainly fall while it is
    // under way.
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
    const int before = loads();
    // Tries both triggers of a refresh, the live event and then a full timer interval; neither may
    // add a load while the vote runs.
    SocialLive::shared().notifyListeners();
    clock->advance(ChatPoll::kRefreshInterval);
    QCoreApplication::processEvents();
    EXPECT_EQ(loads(), before);
    backend->releaseAll();
    settle();
}

TEST_F(ChatPollTest, ALoadOvertakenByAVoteIsDropped)
{
    show();
    // A refresh whose answer (the viewer on position 3) is held; a vote starts meanwhile.
    server = pollRecord({3}, false);
    // Holds the refresh alone; `holdVotes` stays false, so the vote started later is answered
    // first.
    holdLoads = true;
    SocialLive::shared().notifyListeners();
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
    const quint64 before = poll->generation();
    // Affects only later requests. The refresh that is already held stays held until releaseAll().
    holdLoads = false;
    Pending<void> voting(poll->vote(2));
    ASSERT_TRUE(voting.waitDone());
    // The vote has to move the generation on while the older load is still out. That load's answer
    // carries position 3 and the vote's carries position 2, so a mark on 3 at the end would show
    // that the late answer got in.
    EXPECT_GT(poll->generation(), before);
    EXPECT_EQ(marksOf(*poll), (QList<bool>{false, true, false}));

    backend->releaseAll();
    ASSERT_TRUE(waitUntil([this] { return !poll->loading(); }));
    EXPECT_EQ(marksOf(*poll), (QList<bool>{false, true, false})) << "the late load answer is dropped";
}

// A read that starts while another is under way is sent, and its answer is the one shown
// whichever answer lands last.
TEST_F(ChatPollTest, TheNewestReadWinsOverOneStillUnderWay)
{
    show();
    holdLoads = true;
    // The two held answers carry different marks, {2} for the older read and {3} for the newer, so
    // the final marks tell which one was shown.
    server = pollRecord({2}, false);
    SocialLive::shared().notifyListeners();
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
    server = pollRecord({3}, false);
    SocialLive::shared().notifyListeners();
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 2; })) << "the newer read is sent, not dropped";
    EXPECT_TRUE(poll->loading());
    backend->releaseAll();
    settle();
    EXPECT_EQ(marksOf(*poll), (QList<bool>{false, false, true}));
}

// A poll drawn again while shown (a refresh, a vote) measures its new widgets at once: the row it
// stands in is sized from these heights, and a height counting only the margins would collapse
// the row and move the conversation under the reader.
TEST_F(ChatPollTest, AShownPollThatLoadsAgainOrVotesReportsOnlyTheHeightsItTakes)
{
    // The first load is held so that the spy is attached before the loaded poll reports its
    // height.
    holdLoads = true;
    show();
    ASSERT_TRUE(poll->isVisible());
    QSignalSpy heights(poll.data(), &ChatPoll::contentHeightChanged);
    holdLoads = false;
    backend->releaseAll();
    settle();
    const int height = poll->contentHeight();
    ASSERT_GT(height, 150);

    const int before = loads();
    SocialLive::shared().notifyListeners();
    // Waits for the request count to rise before looking at loading(), which may still be false
    // just after the event; settle() alone could return before the refresh began.
    ASSERT_TRUE(waitUntil([&] { return loads() > before && !poll->loading(); }));
    tap(2);
    settle();
    ASSERT_EQ(votesSent().size(), 1);

    ASSERT_FALSE(heights.isEmpty());
    // The spy also holds the heights reported by the first load, the refresh and the vote. None
    // may be below the settled height, not even for a moment while the widgets are replaced.
    for (const QList<QVariant> &emitted : heights)
        EXPECT_GE(emitted.first().toInt(), height);
    EXPECT_EQ(heights.last().first().toInt(), poll->contentHeight()) << "the row is left at the poll's height";
}

TEST_F(ChatPollTest, LoadFailuresKeepAShownPollUnlessItIsGoneOrRefused)
{
    struct Case {
        const char *name;
        FakeReply failure;
        bool keeps;
    };
    // A fault that may pass (500, no connection) keeps the poll on show. A 404 or 403 is an answer
    // about this poll itself, so the poll is taken away and the error button stands in its place.
    const QList<Case> cases{
        {"server error", FakeReply::error(500, "SERVER_ERROR", "Something broke."), true},
        {"offline", FakeReply::drop(), true},
        {"not found", FakeReply::error(404, "NOT_FOUND", "This poll was not found."), false},
        {"forbidden", FakeReply::error(403, "FORBIDDEN", "You cannot see this poll."), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the failure left by the case before, so that show() loads a poll that the next
        // failure can act on.
        loadFailure.reset();
        show();
        ASSERT_TRUE(poll->poll());
        loadFailure = c.failure;
        runSync(poll->load());
        if (c.keeps) {
            EXPECT_TRUE(poll->poll());
            // When the poll is kept the failure leaves no error behind, so a failed refresh does
            // not show in the bubble.
            EXPECT_FALSE(poll->error());
            EXPECT_EQ(poll->errorButton(), nullptr);
            EXPECT_EQ(poll->optionRows().size(), 3);
        } else {
            EXPECT_FALSE(poll->poll());
            ASSERT_NE(poll->errorButton(), nullptr);
            // Comparing with a QLatin1String compares the text and not the two pointers.
            EXPECT_TRUE(poll->errorButton()->text().startsWith(c.name == QLatin1String("not found")
                                                                   ? "This poll was not found."
                                                                   : "You cannot see this poll."))
                << poll->errorButton()->text().toStdString();
            EXPECT_TRUE(poll->errorButton()->text().contains(QStringLiteral("HTTP %1").arg(c.failure.status)));
            // The button loads again.
            loadFailure.reset();
            QTest::mouseClick(poll->errorButton(), Qt::LeftButton);
            settle();
            EXPECT_TRUE(poll->poll());
            EXPECT_EQ(poll->errorButton(), nullptr);
        }
    }
}

TEST_F(ChatPollTest, AFailureBeforeTheFirstPollShowsItsTextAsARetryButton)
{
    loadFailure = FakeReply::error(500, "SERVER_ERROR", "Something broke.");
    show();
    ASSERT_NE(poll->errorButton(), nullptr);
    // value_or() lets a missing error fail the comparison as an empty text instead of throwing.
    EXPECT_EQ(poll->errorButton()->text(), poll->error().value_or(QString()));
    // For a 500 the server's own "Something broke." is replaced by a general sentence with the
    // status added, while the 404, 403 and 409 cases expect the server's message.
    EXPECT_EQ(poll->errorButton()->text(), "Nestova is temporarily unavailable. Please try again shortly. (HTTP 500)");
    EXPECT_EQ(poll->placeholder(), nullptr);
}

TEST_F(ChatPollTest, AFailedVoteShowsItsTextForFourSecondsAndKeepsThePoll)
{
    server = pollRecord({1}, false);
    show();
    voteFailure = FakeReply::error(409, "POLL_CLOSED", "This poll is closed.");
    tap(2);
    settle();
    EXPECT_EQ(marksOf(*poll), (QList<bool>{true, false, false}));
    SnackBarHost *bars = navigator->snackBars();
    ASSERT_TRUE(bars->isShowing());
    EXPECT_TRUE(bars->currentText().startsWith("This poll is closed.")) << bars->currentText().toStdString();
    // The two steps bracket the four seconds: at 3.9 s the bar must still show, and at 4.1 s it
    // must be gone. Events are processed after each step so that due timers can act.
    clock->advance(3900ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(bars->isShowing());
    clock->advance(200ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(bars->isShowing());
}

TEST_F(ChatPollTest, TheTimerRefreshesOnlyWhileThePageIsActiveAndTheAppInFront)
{
    show();
    const int first = loads();
    clock->advance(ChatPoll::kRefreshInterval);
    // A load that should happen is waited for; one that should not is checked after processing
    // events, since there is nothing to wait for.
    ASSERT_TRUE(waitUntil([&] { return loads() == first + 1; }));
    settle();

    // A page over the bubble's page: neither the timer nor live events load.
    auto *cover = new QWidget;
    pushes.emplace_back(navigator->push(cover, "cover"));
    QCoreApplication::processEvents();
    clock->advance(ChatPoll::kRefreshInterval);
    SocialLive::shared().notifyListeners();
    QCoreApplication::processEvents();
    EXPECT_EQ(loads(), first + 1);

    // Uncovers the page before pausing, so the pause alone can be what stops the next refresh.
    navigator->popRoute(cover);
    QCoreApplication::processEvents();
    AppLifecycle::shared().setState(AppLifecycle::State::Paused);
    clock->advance(ChatPoll::kRefreshInterval);
    QCoreApplication::processEvents();
    EXPECT_EQ(loads(), first + 1) << "no refresh while the app is paused";

    // One interval after resuming brings a single further load, first + 2: the intervals missed
    // while covered and paused are not made up for. This also leaves the shared lifecycle state
    // resumed.
    AppLifecycle::shared().setState(AppLifecycle::State::Resumed);
    clock->advance(ChatPoll::kRefreshInterval);
    ASSERT_TRUE(waitUntil([&] { return loads() == first + 2; }));
    settle();
}

TEST_F(ChatPollTest, ViewVotesOpensTheVotersOfThePollShownUnlessVotersAreHidden)
{
    show(true);
    EXPECT_EQ(poll->viewVotesButton(), nullptr);

    // Must be registered before the click, because the screen that opens asks for the voters.
    backend->on("GET", kVotersPath, FakeReply::json(QJsonObject{{"users", QJsonArray{}}, {"nextCursor", QJsonValue::Null}}));
    show(false);
    QTest::mouseClick(poll->viewVotesButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<PollVotesScreen *>(navigator->topRoute()) != nullptr; }));
    auto *votes = qobject_cast<PollVotesScreen *>(navigator->topRoute());
    EXPECT_EQ(votes->chips().size(), 3);
    EXPECT_EQ(votes->selectedPosition(), 1);
}

// ---- Voters ----

class PollVotesScreenTest : public ChatPollTest {
protected:
    // The voters answer has to be registered before this is called, since it waits for the first
    // load to end. The default poll has no option chosen, so the starting position cannot come
    // from the viewer's own vote.
    PollVotesScreen *openVotes(QJsonObject shown = pollRecord({}, true))
    {
        screen = new PollVotesScreen(api, shown);
        pushes.emplace_back(navigator->push(screen, "PollVotesScreen"));
        settleVoters();
        return screen;
    }
    void settleVoters()
    {
        EXPECT_TRUE(waitUntil([this] { return !screen || !screen->loading(); }));
    }
    QList<QueryParams> votersQueries() const
    {
        QList<QueryParams> out;
        for (const RecordedRequest &request : backend->requestsTo("GET", kVotersPath))
            out << request.query;
        return out;
    }
    // The name carries no "@"; the screen adds it, so "ada" is expected as "@ada".
    static QJsonObject voter(const QString &name) { return QJsonObject{{"id", "u-" + name}, {"username", name}}; }

    QPointer<PollVotesScreen> screen;
};

TEST_F(PollVotesScreenTest, StartsOnTheFirstOptionsPositionAndPagesItsVoters)
{
    // A request without `before` gets the first page and the cursor "cur-2"; with a cursor it gets
    // the last page, whose null cursor must take the load-more button away.
    backend->on("GET", kVotersPath, [](const RecordedRequest &request) {
        if (request.queryValue("before").isEmpty())
            return FakeReply::json(QJsonObject{{"users", QJsonArray{voter("ada"), voter("bo")}}, {"nextCursor", "cur-2"}});
        return FakeReply::json(QJsonObject{{"users", QJsonArray{voter("cy")}}, {"nextCursor", QJsonValue::Null}});
    });
    openVotes();
    EXPECT_EQ(screen->selectedPosition(), 1) << "the poll counts its positions from 1";
    QList<bool> checked;
    for (QPushButton *chip : screen->chips())
        checked << chip->isChecked();
    EXPECT_EQ(checked, (QList<bool>{true, false, false}));
    EXPECT_EQ(screen->userLabels(), (QStringList{"@ada", "@bo"}));
    ASSERT_NE(screen->loadMoreButton(), nullptr);

    QTest::mouseClick(screen->loadMoreButton(), Qt::LeftButton);
    settleVoters();
    EXPECT_EQ(screen->userLabels(), (QStringList{"@ada", "@bo", "@cy"}));
    EXPECT_EQ(screen->loadMoreButton(), nullptr);
    // The second request repeats the position next to the cursor, so paging stays on the same
    // option.
    EXPECT_EQ(votersQueries(), (QList<QueryParams>{{{"position", "1"}}, {{"position", "1"}, {"before", "cur-2"}}}));
    // Without a cursor there is no next page to ask for.
    runSync(screen->load(true));
    EXPECT_EQ(votersQueries().size(), 2);
}

TEST_F(PollVotesScreenTest, APollWithoutOptionsAsksForPositionZeroAndShowsNoVotes)
{
    backend->on("GET", kVotersPath, FakeReply::json(QJsonObject{{"users", QJsonArray{}}, {"nextCursor", QJsonValue::Null}}));
    QJsonObject empty = pollRecord();
    empty.insert("options", QJsonArray{});
    openVotes(empty);
    // There is no first option to take a position from, so the request falls back to 0, a position
    // no option made by pollRecord() has.
    EXPECT_EQ(votersQueries(), (QList<QueryParams>{{{"position", "0"}}}));
    ASSERT_NE(screen->emptyLabel(), nullptr);
    EXPECT_EQ(screen->emptyLabel()->text(), "No votes yet");
}

TEST_F(PollVotesScreenTest, AChipLoadsItsOwnVotersAndDropsTheAnswerItOvertook)
{
    QHash<QString, bool> hold{{"1", false}, {"3", false}};
    // `hold` is captured by reference, so the test can start holding one position's answers
    // between two clicks. Each voter is named after the position asked for, which shows whose
    // answer is on the screen.
    backend->on("GET", kVotersPath, [&hold](const RecordedRequest &request) {
        const QString position = request.queryValue("position");
        FakeReply reply = FakeReply::json(
            QJsonObject{{"users", QJsonArray{voter("on-" + position)}}, {"nextCursor", QJsonValue::Null}});
        if (hold.value(position))
            reply.held();
        return reply;
    });
    openVotes();
    EXPECT_EQ(screen->userLabels(), QStringList{"@on-1"});

    // Choosing the selected chip again loads it afresh; its answer is held, and a second chip
    // overtakes it.
    hold["1"] = true;
    // Chips are counted from 0 and positions from 1: chip 0 is position 1 and chip 2 is position
    // 3.
    QTest::mouseClick(screen->chips()[0], Qt::LeftButton);
    EXPECT_TRUE(screen->userLabels().isEmpty()) << "the list empties at once";
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
    QTest::mouseClick(screen->chips()[2], Qt::LeftButton);
    // Position 1 is still held here, so this wait can end only if loading() follows the newest
    // request and not the overtaken one.
    settleVoters();
    EXPECT_EQ(screen->selectedPosition(), 3);
    EXPECT_EQ(screen->userLabels(), QStringList{"@on-3"});
    backend->releaseAll();
    QTest::qWait(0);
    // Lets the released answer go out and be processed before the check; otherwise the list would
    // look right merely because the answer had not arrived yet.
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->userLabels(), QStringList{"@on-3"}) << "the overtaken answer is dropped";
    EXPECT_TRUE(screen->chips()[2]->isChecked());
}

TEST_F(PollVotesScreenTest, AFailedPageKeepsTheLoadedRowsAndOffersItsTextToTryAgain)
{
    bool fail = false;
    backend->on("GET", kVotersPath, [&fail](const RecordedRequest &request) {
        if (fail)
            return FakeReply::error(422, "POSITION_UNKNOWN", "Voters are not available.");
        if (request.queryValue("before").isEmpty())
            return FakeReply::json(QJsonObject{{"users", QJsonArray{voter("ada")}}, {"nextCursor", "cur-2"}});
        return FakeReply::json(QJsonObject{{"users", QJsonArray{voter("bo")}}, {"nextCursor", QJsonValue::Null}});
    });
    openVotes();
    // Switched on after the first page has loaded, so only the request for the next page fails.
    fail = true;
    QTest::mouseClick(screen->loadMoreButton(), Qt::LeftButton);
    settleVoters();
    EXPECT_EQ(screen->userLabels(), QStringList{"@ada"});
    ASSERT_NE(screen->errorButton(), nullptr);
    EXPECT_EQ(screen->errorButton()->text(), "Voters are not available. (POSITION_UNKNOWN, HTTP 422)");

    // Trying again loads the first page.
    fail = false;
    QTest::mouseClick(screen->errorButton(), Qt::LeftButton);
    settleVoters();
    // "@ada" stands once, not twice: the retried page replaces the rows instead of being added to
    // them.
    EXPECT_EQ(screen->userLabels(), QStringList{"@ada"});
    EXPECT_EQ(screen->errorButton(), nullptr);
    // The last query has no `before`, so the retry starts over and does not resume from "cur-2".
    EXPECT_EQ(votersQueries().last(), (QueryParams{{"position", "1"}}));
}

TEST_F(ChatPollTest, Screenshots)
{
    // The cursor is not null, so the pictures of the voters screen include its load-more button.
    backend->on("GET", kVotersPath,
                FakeReply::json(QJsonObject{{"users", QJsonArray{QJsonObject{{"id", "u1"}, {"username", "tendai"}},
                                                                 QJsonObject{{"id", "u2"}, {"username", "rudo"}}}},
                                            {"nextCursor", "more"}}));
    for (const QString theme : {"light", "dark"}) {
        // The theme is chosen before show(), so the bubble is built under it.
        useCatalogueTheme(theme);
        // Two of three rows are marked and the bars stand at 3 / 4, 1 / 4 and 2 / 4, so one
        // picture shows marked and unmarked rows at different fills.
        server = pollRecord({1, 3}, true, 4, {3, 1, 2});
        show();
        saveScreenshot(page, "chat_poll_" + theme, QSize(420, 400));
        QTest::mouseClick(poll->viewVotesButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([this] { return qobject_cast<PollVotesScreen *>(navigator->topRoute()) != nullptr; }));
        auto *votes = qobject_cast<PollVotesScreen *>(navigator->topRoute());
        // Waits for the voters, so the picture is not taken while the list is still loading.
        ASSERT_TRUE(waitUntil([votes] { return !votes->loading(); }));
        saveScreenshot(votes, "poll_votes_" + theme, QSize(800, 600));
        navigator->popRoute(votes);
        QCoreApplication::processEvents();
    }
    // The loop ends on the dark theme, so the light one is put back.
    useCatalogueTheme("light");
}

} // namespace
} // namespace nestova::test
