/*
 * Drives the chat screen's message search, its jumps to a message, its scrolling on send and its
 * delete-for-everyone flow against a fake backend and a clock the tests move by hand. History is
 * laid out in `pages`, keyed by cursor, with the empty key holding the first page; a test fills it
 * before `open()`, and older pages are asked for as a search or jump walks back. Work that takes
 * time is started first and then waited for by stepping the clock or processing events until a
 * condition holds. The checks compare what the user sees (bar text, rows, highlight, snack bar)
 * with the requests the backend recorded.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include "app/screens/chat/chat_search_navigation.h"
#include "app/config/deployment_settings.h"
#include "app/screens/chat/conversation_timeline.h"
#include "app/screens/chat/conversation_view.h"
#include "app/screens/connect/channel_link_screen.h"
#include <QTest>
#include "app/screens/chat/dm_search_text.h"
#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/failure_view.h"
#include "app/services/data/chat_deletion_events.h"
#include "app/services/data/local_cache_service.h"
#include "app/services/data/offline_queue_service.h"
#include "app/widgets/timeline_view.h"
#include "engine/motion.h"
#include "engine/snack_bar_host.h"
#include "tests/screens/chat/conversation_fixture.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

// Works on its own copy, so the caller's object is unchanged. The message must already carry its
// id, because the attachment id is built from it: "m2" gives "att-m2", which the deletion tests
// expect back in the published record.
QJsonObject withFileName(QJsonObject message, const QString &fileName)
{
    message.insert("attachmentId", "att-" + message.value("id").toString());
    message.insert("fileName", fileName);
    return message;
}

// `count` messages of the other user, ids prefix + number, numbered from `first`.
QList<QJsonObject> filler(const QString &prefix, int first, int count)
{
    // The same number goes into the id, the position and the body, so a list runs from oldest to
    // newest: `filler("n", 20, 3)` gives n20, n21 and n22, with n22 the newest. Each body contains
    // "Plain note", which one test uses as a query that matches them all.
    QList<QJsonObject> out;
    for (int i = 0; i < count; ++i)
        out << chatMessage(prefix + QString::number(first + i), first + i, kOtherUser,
                           QStringLiteral("Plain note number %1 about the flat").arg(first + i));
    return out;
}

// Keeps the order of the rows, so comparing the result with a list checks the order as well as the
// selection.
QStringList matchIds(const MessageRows &rows)
{
    QStringList out;
    for (const MessageRow &row : rows)
        out << row->id();
    return out;
}

// Adds to the conversation fixture what a search needs: a way to type a query, to let fake time
// pass, and to read the bar, the open dialog and the recorded page requests.
class ChatSearchTest : public ConversationTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the lines after it already use the navigator and the
        // backend.
        ConversationTest::SetUp();
        useCatalogueTheme("light");
        navigator->show();
        backend->onPattern("DELETE", QRegularExpression("^/social/conversations/c1/messages/[^/]+$"),
                           [this](const RecordedRequest &) {
                               // The reply is chosen when the request arrives, so a test can set
                               // `deleteFailure` at any point before it confirms the deletion.
                               return deleteFailure ? *deleteFailure : FakeReply::json(QJsonObject{{"ok", true}});
                           });
    }
    ConversationView *view() const { return screen->view(); }
    // Moves the fake clock in small steps until `condition` holds (or about 20 s of it passed).
    bool advanceUntil(const std::function<bool()> &condition)
    {
        // The condition is tested before each step, so one that already holds moves no time at
        // all. Events are processed after every 10 ms, which lets work started by one timer run
        // before the clock reaches the next.
        for (int i = 0; i < 2000 && !condition(); ++i) {
            clock->advance(10ms);
            QCoreApplication::processEvents();
        }
        return condition();
    }
    // Replaces the whole query instead of adding to it, so typing letter by letter takes one call
    // for each longer text.
    void type(const QString &text)
    {
        view()->setSearchOpen(true);
        view()->searchField()->setText(text);
    }
    QString barText() const { return view()->searchBar()->label()->text(); }
    QWidget *dialog() const
    {
        // Any other kind of top route gives null, which lets tests wait for the dialog by polling
        // this.
        return navigator->topRouteKind() == Navigator::RouteKind::Dialog ? navigator->topRoute() : nullptr;
    }
    // Call this only while a dialog is open, since `dialog()` is used without a null check; the
    // deletion tests wait for it first. The comparison is exact, and null comes back when no
    // button has that text.
    QPushButton *dialogButton(const QString &text) const
    {
        for (QPushButton *b : dialog()->findChildren<QPushButton *>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    // Counts how often the page behind one cursor was asked for, which shows both how far a walk
    // went and whether it loaded a page twice.
    int olderRequests(const QString &cursor) const
    {
        int n = 0;
        for (const RecordedRequest &r : backend->requestsTo("GET", "/social/conversations/c1/messages"))
            n += r.queryValue("before") == cursor ? 1 : 0;
        return n;
    }

    // Empty means deletions succeed with an ok reply; a value is sent as the answer to every
    // deletion instead.
    std::optional<FakeReply> deleteFailure;
};

TEST(ChatSearchNavigationBar, TextsAndButtons)
{
    // `position` counts from the newest match and starts at 0, with -1 for no selection, while the
    // text counts from 1: position 1 of 7 reads "2 of 7". In all the cases a button is enabled
    // exactly when its callback is set and the bar is not busy.
    struct Case {
        const char *name;
        int total;
        int position;
        bool more;
        bool busy;
        bool withPrevious;
        bool withNext;
        QString text;
        bool previousEnabled;
        bool nextEnabled;
    };
    const QString finding = QString::fromUtf8("Finding matching messages\u2026");
    const QList<Case> cases{
        {"no match, older pages", 0, -1, true, false, true, false, "No matches in loaded messages", true, false},
        {"no match at all", 0, -1, false, false, false, false, "No matches", false, false},
        {"matches, none selected yet", 3, -1, false, false, false, false, finding, false, false},
        {"the newest of seven with more history", 7, 0, true, false, true, false,
         QString::fromUtf8("1 of 7 \u00b7 more history available"), true, false},
        {"the second", 7, 1, false, false, true, true, "2 of 7", true, true},
        {"one of one", 1, 0, false, false, false, false, "1 of 1", false, false},
        {"busy disables both", 7, 1, false, true, true, true, "2 of 7", false, false},
    };
    // One bar serves all the cases, so each set of inputs must fully replace the last: "one of
    // one" has to disable the two buttons that "the second" enabled.
    ChatSearchNavigation bar;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChatSearchNavigation::Inputs inputs;
        inputs.total = c.total;
        inputs.position = c.position;
        inputs.moreHistory = c.more;
        inputs.busy = c.busy;
        // The inputs are new in each pass, so a callback that is not set here stays empty, and
        // that is what disables its button.
        if (c.withPrevious)
            inputs.previous = [] {};
        if (c.withNext)
            inputs.next = [] {};
        bar.setInputs(inputs);
        EXPECT_EQ(bar.label()->text(), c.text);
        EXPECT_EQ(bar.previousButton()->isEnabled(), c.previousEnabled);
        EXPECT_EQ(bar.nextButton()->isEnabled(), c.nextEnabled);
        // The bar is never shown, so plain visibility would be false in every case; `isVisibleTo`
        // asks whether the mark would show if the bar did.
        EXPECT_EQ(bar.busyMark()->isVisibleTo(&bar), c.busy);
    }
}

TEST_F(ChatSearchTest, MessagesMatchByBodyFileNameSenderOrKindWord)
{
    // The body is empty and the message carries its own sender name, so only that name can make
    // "tendai" find it.
    QJsonObject named = chatMessage("m3", 3, "u-third", "");
    named.insert("senderUsername", "Tendai");
    // From m4 on the bodies are empty too, so a match can only come from the file name, the sender
    // or the kind derived from the file. The upper-case extensions check that the kind does not
    // depend on letter case.
    pages.insert("", messagesPage({
                         chatMessage("m1", 1, kUser, "Is the deposit refundable?"),
                         chatMessage("m2", 2, kOtherUser, "Yes, within a week"),
                         named,
                         withFileName(chatMessage("m4", 4, kOtherUser, ""), "Lease.PDF"),
                         withFileName(chatMessage("m5", 5, kOtherUser, ""), "room.JPG"),
                         withFileName(chatMessage("m6", 6, kOtherUser, ""), "voice.m4a"),
                         withFileName(chatMessage("m7", 7, kUser, ""), "tour.webm"),
                     }));
    open();
    struct Case {
        const char *query;
        QStringList ids;
    };
    // An empty query keeps all the rows, "aud" shows that part of a kind word is enough, and the
    // padded last query shows that outer spaces are ignored.
    const QList<Case> cases{
        {"", {"m1", "m2", "m3", "m4", "m5", "m6", "m7"}},
        {"you", {"m1", "m7"}},                 // the user's own label "You"
        {"ADA", {"m2", "m4", "m5", "m6"}},     // the other user's name stands for a missing sender name
        {"tendai", {"m3"}},
        {"lease", {"m4"}},
        {"document", {"m4"}},
        {"image", {"m5"}},
        {"aud", {"m6"}},
        {"video", {"m7"}},
        {"text", {}},                          // never by the kind word of a plain message
        {"  refundable  ", {"m1"}},
    };
    view()->setSearchOpen(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        view()->searchField()->setText(c.query);
        // No time passes between setting the text and this check: the list is filtered at once,
        // and only the selection of a match waits.
        EXPECT_EQ(matchIds(screen->visibleMessages()), c.ids);
    }
    // Without a name anywhere the sender is "User".
    record->insert("otherUser", QJsonObject{{"id", kOtherUser}});
    // The name is taken away after the chat was opened, so the screen has to look at the current
    // record when it filters. m3 stays out because it still has its own sender name, and m1 and m7
    // because they belong to the user.
    view()->searchField()->setText("user");
    EXPECT_EQ(matchIds(screen->visibleMessages()), (QStringList{"m2", "m4", "m5", "m6"}));
}

TEST_F(ChatSearchTest, TypingSelectsTheNewestMatchAndTheButtonsWalk)
{
    pages.insert("", messagesPage({chatMessage("m1", 1, kOtherUser, "rent is due"),
                                   chatMessage("m2", 2, kOtherUser, "hello"),
                                   chatMessage("m3", 3, kOtherUser, "Rent paid"),
                                   chatMessage("m4", 4, kOtherUser, "RENT receipt")}));
    open();
    type("re");
    type("ren");
    type("rent");
    // Three messages match already, but none is selected until typing has been quiet for 200 ms,
    // so the bar shows the finding text instead of a position.
    EXPECT_EQ(barText(), ChatSearchNavigation::kFindingText);
    clock->advance(150ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(screen->searchMatchId()) << "no reset before 200 ms of quiet";
    // Both parts are needed: a match can be selected while the search is still busy, and a busy
    // bar has its buttons disabled.
    ASSERT_TRUE(advanceUntil([&] { return screen->searchMatchId() && !screen->searchBusy(); }));
    // The matches are m1, m3 and m4, numbered from the newest, so m4 is "1 of 3" and there is
    // nothing newer for the next button to go to.
    EXPECT_EQ(*screen->searchMatchId(), "m4");
    EXPECT_EQ(barText(), "1 of 3");
    EXPECT_FALSE(view()->searchBar()->nextButton()->isEnabled());

    view()->searchBar()->previousButton()->click();
    ASSERT_TRUE(advanceUntil([&] { return screen->searchMatchId() == QString("m3") && !screen->searchBusy(); }));
    EXPECT_EQ(barText(), "2 of 3");
    EXPECT_EQ(view()->highlightOf("m3"), ConversationView::Highlight::match);

    // "Next match" past the newest stays on it.
    runSync(screen->moveSearchMatch(false));
    // The first of these two calls goes from m3 back to m4; the second finds nothing newer.
    runSync(screen->moveSearchMatch(false));
    EXPECT_EQ(*screen->searchMatchId(), "m4");
    // Past the oldest with no more history it stays on the oldest.
    for (int i = 0; i < 4; ++i)
        runSync(screen->moveSearchMatch(true));
    // Only two of the four steps can move, from m4 to m3 and from m3 to m1; the other two must
    // leave the selection alone.
    EXPECT_EQ(*screen->searchMatchId(), "m1");
    EXPECT_EQ(barText(), "3 of 3");

    // Taken before closing, since the check needs only that the ticket grows and not which value
    // it has.
    const quint64 ticket = screen->searchTicket();
    view()->setSearchOpen(false);
    EXPECT_GT(screen->searchTicket(), ticket);
    EXPECT_TRUE(screen->searchText().isEmpty());
    EXPECT_FALSE(screen->searchMatchId());
    EXPECT_FALSE(view()->searchBar()->isVisibleTo(view()));
}

TEST_F(ChatSearchTest, AQueryWithOlderMatchesOnlyWalksBackToTheNewestOlderMatch)
{
    // None of the filler bodies contain the query, so the first page and p2 give the walk no
    // reason to stop.
    pages.insert("", messagesPage(filler("n", 20, 5), {{"hasMore", true}, {"nextCursor", "p2"}}));
    pages.insert("p2", messagesPage(filler("o", 10, 5), {{"hasMore", true}, {"nextCursor", "p3"}}));
    pages.insert("p3", messagesPage({chatMessage("q1", 1, kOtherUser, "the garage key"),
                                     chatMessage("q2", 2, kOtherUser, "GARAGE is open"),
                                     chatMessage("q3", 3, kOtherUser, "nothing")},
                                    {{"hasMore", true}, {"nextCursor", "p4"}}));
    open();
    type("garage");
    // Before the quiet time is over the bar already reports on the loaded page, and the previous
    // button is enabled because older pages remain.
    EXPECT_EQ(barText(), "No matches in loaded messages");
    EXPECT_TRUE(view()->searchBar()->previousButton()->isEnabled());
    ASSERT_TRUE(advanceUntil([&] { return screen->searchMatchId() && !screen->searchBusy(); }));
    // p3 holds two matches, q1 and q2, and the walk picks the newer. The bar then reads "1 of 2"
    // with more history, because p3 itself names a further cursor.
    EXPECT_EQ(*screen->searchMatchId(), "q2");
    EXPECT_EQ(olderRequests("p2"), 1);
    EXPECT_EQ(olderRequests("p3"), 1);
    EXPECT_EQ(olderRequests("p4"), 0) << "the walk stops at the first page with a match";
    EXPECT_EQ(barText(), QString::fromUtf8("1 of 2 \u00b7 more history available"));
}

TEST_F(ChatSearchTest, AWalkEndsWhenTheCursorStaysAndTypingStopsIt)
{
    // The older page keeps answering with the same cursor: the walk must end.
    pages.insert("", messagesPage(filler("n", 20, 3), {{"hasMore", true}, {"nextCursor", "p2"}}));
    // An empty page that claims more history and names its own cursor again gives a walk neither a
    // match nor progress, so the unchanged cursor has to end it.
    pages.insert("p2", messagesPage({}, {{"hasMore", true}, {"nextCursor", "p2"}}));
    open();
    type("nowhere");
    ASSERT_TRUE(advanceUntil([&] { return olderRequests("p2") >= 1 && !screen->searchBusy(); }));
    // Gives a walk that had not really ended another second (20 steps of 50 ms) in which to send
    // more requests. The limit of two below leaves room for one repeat but not for a loop.
    for (int i = 0; i < 20; ++i) {
        clock->advance(50ms);
        QCoreApplication::processEvents();
    }
    EXPECT_LE(olderRequests("p2"), 2);
    EXPECT_FALSE(screen->searchBusy());
    EXPECT_FALSE(screen->searchMatchId());
    EXPECT_EQ(barText(), "No matches in loaded messages");

    // A walk held at its page stops at its next check once the user types on.
    pages.insert("p2", messagesPage(filler("o", 10, 2), {{"hasMore", true}, {"nextCursor", "p3"}}));
    pages.insert("p3", messagesPage({chatMessage("z1", 1, kOtherUser, "zebra crossing")}));
    // The page request now waits in the backend, so the query can be changed while the walk is in
    // the middle of a load.
    holdPages = true;
    view()->searchField()->setText("zebra");
    ASSERT_TRUE(advanceUntil([&] { return backend->heldCount() == 1; }));
    view()->searchField()->setText("plain note");
    // Holding is turned off before the release, so that requests made afterwards are answered and
    // do not get stuck as well.
    holdPages = false;
    backend->releaseAll();
    ASSERT_TRUE(advanceUntil([&] { return screen->searchMatchId() && !screen->searchBusy(); }));
    EXPECT_EQ(olderRequests("p3"), 0) << "the stopped walk loads no further page";
    // The new query matches the filler on both loaded pages; n22 is the last message of the first
    // page and so the newest match.
    EXPECT_EQ(*screen->searchMatchId(), "n22");
}

TEST_F(ChatSearchTest, JumpsToDeletedUnreachableAndOlderMessages)
{
    // The page lists "gone" as deleted, and that alone must be enough to answer the first jump
    // without a request.
    pages.insert("", messagesPage(filler("n", 300, 40), {{"hasMore", true}, {"nextCursor", "p2"}, {"deletedIds", QJsonArray{"gone"}}}));
    pages.insert("p2", messagesPage(filler("o", 200, 40), {{"hasMore", true}, {"nextCursor", "p3"}}));
    pages.insert("p3", messagesPage(filler("p", 100, 40), {{"hasMore", true}, {"nextCursor", "p4"}}));
    pages.insert("p4", messagesPage(filler("q", 10, 40), {{"hasMore", true}, {"nextCursor", "p5"}}));
    // A small window fits only some of the 40 rows of a page, so the target row is not simply
    // built along with its page but has to be scrolled to.
    navigator->resize(420, 640);
    open();
    // Counted after opening, so the first load does not affect the comparison.
    const int before = pageRequests();

    Pending<void> deleted(screen->scrollToMessage("gone"));
    ASSERT_TRUE(advanceUntil([&] { return deleted.isDone(); }));
    EXPECT_EQ(navigator->snackBars()->currentText(), ConversationScreen::kMessageDeletedText);
    EXPECT_EQ(pageRequests(), before) << "nothing is loaded for a deleted message";
    // Takes this message away before the later jumps, the last of which is checked by its own
    // snack bar text.
    navigator->snackBars()->clear();

    // Three pages back: each older page loads, then the list steps until the row is built.
    Pending<void> jump(screen->scrollToMessage("q15"));
    ASSERT_TRUE(advanceUntil([&] { return jump.isDone(); }));
    EXPECT_EQ(olderRequests("p2"), 1);
    EXPECT_EQ(olderRequests("p3"), 1);
    EXPECT_EQ(olderRequests("p4"), 1);
    // q15 is on p4 (q10 to q49), so the jump has no reason to load the page after it.
    EXPECT_EQ(olderRequests("p5"), 0);
    ASSERT_TRUE(view()->timeline()->isLive("q15"));
    const QRect row = view()->timeline()->rowRect("q15");
    // The row and the middle are both measured in the viewport; two pixels of tolerance allow for
    // rounding of halves.
    const int middle = view()->timeline()->viewport()->height() / 2;
    EXPECT_LE(std::abs(row.center().y() - middle), 2) << "the row is centred";
    EXPECT_EQ(screen->highlightedMessageId(), QString("q15"));
    // The two advances add up to 3050 ms, so the highlight is checked just before and just after
    // its 3 seconds.
    clock->advance(2900ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->highlightedMessageId(), QString("q15"));
    clock->advance(150ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(screen->highlightedMessageId()) << "the highlight lasts 3 seconds";

    // Not reachable: older pages end without it.
    pages.insert("p5", messagesPage({}, {{"hasMore", false}}));
    Pending<void> missing(screen->scrollToMessage("never"));
    ASSERT_TRUE(advanceUntil([&] { return missing.isDone(); }));
    EXPECT_EQ(navigator->snackBars()->currentText(), ConversationScreen::kMessageUnavailableText);
    EXPECT_FALSE(screen->highlightedMessageId());
}

TEST_F(ChatSearchTest, AMessageIdGivenToThePageJumpsAfterTheFirstLoad)
{
    pages.insert("", messagesPage(filler("n", 300, 40), {{"hasMore", true}, {"nextCursor", "p2"}}));
    pages.insert("p2", messagesPage(filler("o", 200, 40)));
    ConversationScreen::Options options;
    // o205 is on the second page, so the jump has to load older history by itself after the first
    // page arrives.
    options.messageId = QStringLiteral("o205");
    open(directChat(), options);
    // The jump is started by the page, so there is no pending task to wait on; the highlight is
    // the sign that it has finished.
    ASSERT_TRUE(advanceUntil([&] { return screen->highlightedMessageId() == QString("o205"); }));
    EXPECT_TRUE(view()->timeline()->isLive("o205"));
}

TEST_F(ChatSearchTest, ScrollToBottomJumpsWithReducedMotion)
{
    pages.insert("", messagesPage(filler("n", 300, 60)));
    open();
    view()->timeline()->scrollToStart();
    QCoreApplication::processEvents();
    // Without this the final check would prove nothing, since a list that never left its end would
    // pass it too.
    ASSERT_GT(view()->timeline()->distanceFromEnd(), 0);
    Motion::setReduced(true);
    Pending<void> bottom(screen->scrollToBottom());
    ASSERT_TRUE(waitUntil([&] { return bottom.isDone(); }));
    EXPECT_EQ(view()->timeline()->distanceFromEnd(), 0) << "at once, without an animation";
    // The setting is not tied to this screen, so it is put back for the tests that run later.
    Motion::setReduced(false);
}

TEST_F(ChatSearchTest, ASendShowsTheNewestAtTheTapAndKeepsAJumpMadeWhileItIsQueued)
{
    pages.insert("", messagesPage(filler("n", 300, 60)));
    open();
    TimelineView *list = view()->timeline();

    // Sent while reading older messages: the list goes to the newest at once, and the sent row
    // shows at the end when it lands.
    list->scrollToStart();
    QCoreApplication::processEvents();
    ASSERT_GT(list->distanceFromEnd(), 0);
    screen->setComposerText("first");
    Pending<void> first(screen->send());
    // No events are processed between the call and this check, so the scroll must happen inside
    // `send()` before it first waits.
    EXPECT_EQ(list->distanceFromEnd(), 0) << "at the tap";
    ASSERT_TRUE(waitUntil([&] { return first.isDone(); }));
    // The id is read only after the send has finished, when the sent message is the last row.
    const QString sent = rowId(*screen->messages().constLast());
    ASSERT_EQ(screen->messages().constLast()->value("body").toString(), QString("first"));
    EXPECT_TRUE(waitUntil([&] { return list->isLive(sent) && list->distanceFromEnd() == 0; }));

    // A jump to an older message while the next send is still being queued is not undone
    // when the send lands.
    screen->setComposerText("second");
    Pending<void> second(screen->send());
    // This proves that the scroll below falls between the tap and the landing of the message, the
    // moment the test is about.
    ASSERT_FALSE(second.isDone()) << "the send waits for the outbox";
    list->reveal("n305", 0.5);
    ASSERT_TRUE(list->isLive("n305"));
    ASSERT_TRUE(waitUntil([&] { return second.isDone(); }));
    EXPECT_EQ(screen->messages().constLast()->value("body").toString(), QString("second"));
    EXPECT_TRUE(list->isLive("n305")) << "the list stays where the user moved it";
    EXPECT_GT(list->distanceFromEnd(), 0);
}

// Starts each deletion from the same chat: m1, and m2, the user's own message with an attachment,
// already chosen as the target of the actions.
class DeleteForEveryoneTest : public ChatSearchTest {
protected:
    void openWithOwnMessage()
    {
        QJsonObject own = withFileName(chatMessage("m2", 2, kUser, "my lease"), "lease.pdf");
        pages.insert("", messagesPage({chatMessage("m1", 1), own}));
        open();
        for (const MessageRow &row : screen->messages())
            if (row->id() == "m2")
                screen->setActionTarget(row);
        ASSERT_TRUE(screen->actionTarget());
    }
    // Returns with the confirmation dialog open and the deletion waiting for an answer, so the
    // caller decides by clicking a button. The wait uses EXPECT because a GoogleTest ASSERT cannot
    // be used in a function that returns a value.
    Pending<void> startDelete()
    {
        Pending<void> deleting(screen->deleteSelected());
        EXPECT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
        return deleting;
    }
};

TEST_F(DeleteForEveryoneTest, CancelChangesNothing)
{
    openWithOwnMessage();
    Pending<void> deleting = startDelete();
    dialogButton("Cancel")->click();
    ASSERT_TRUE(waitUntil([&] { return deleting.isDone(); }));
    EXPECT_EQ(backend->count("DELETE", "/social/conversations/c1/messages/m2"), 0);
    EXPECT_EQ(rowIds(), (QStringList{"m1", "m2"}));
    // The target is kept, so the user can still act on the same message after cancelling.
    EXPECT_TRUE(screen->actionTarget());
}

TEST_F(DeleteForEveryoneTest, AFailedDeleteKeepsTheRowWithItsError)
{
    openWithOwnMessage();
    // A refusal by the server must leave everything local alone: the row stays and its id is not
    // recorded as deleted.
    deleteFailure = FakeReply::json(QJsonObject{{"error", "Not allowed"}}, 403);
    Pending<void> deleting = startDelete();
    dialogButton("Delete")->click();
    ASSERT_TRUE(waitUntil([&] { return deleting.isDone(); }));
    EXPECT_EQ(rowIds(), (QStringList{"m1", "m2"}));
    EXPECT_NE(error(), "(none)");
    EXPECT_FALSE(screen->deletedIds().contains("m2"));
    // The failure shows above the list at once, not only at the next redraw.
    EXPECT_FALSE(view()->failure()->isHidden());
    EXPECT_EQ(view()->failure()->message(), error());
}

TEST_F(DeleteForEveryoneTest, TheOutboxTheCacheAndTheEventFollowInOrder)
{
    openWithOwnMessage();
    // The counter is shared by the whole process and other tests may have raised it, so only the
    // difference from this value means anything.
    const qint64 syncsBefore = ChatDeletionEvents::requests().value();
    QList<QJsonObject> published;
    // Owns the connection below. The notifier outlives this test and the lambda refers to
    // `published`, so the connection has to end first; `context` is declared after the list and is
    // therefore destroyed before it.
    QObject context;
    QObject::connect(&ChatDeletionEvents::changes(), &DeletionRecordNotifier::changed, &context, [&] {
        // The signal can also come with no record set, so the value is checked before it is read.
        if (ChatDeletionEvents::changes().value())
            published << *ChatDeletionEvents::changes().value();
    });
    // The action bar offers it on the user's own message only.
    QCoreApplication::processEvents();
    // The button is looked up after events were processed, because the bar is built only once the
    // target is set and the view has updated.
    auto *remove = view()->findChild<QToolButton *>("deleteForEveryone");
    ASSERT_NE(remove, nullptr);
    remove->click();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    dialogButton("Delete")->click();
    // The click gives no task to wait on, so the recorded id marks the end of the deletion.
    ASSERT_TRUE(waitUntil([&] { return screen->deletedIds().contains("m2"); }));
    EXPECT_EQ(backend->count("DELETE", "/social/conversations/c1/messages/m2"), 1);
    // ASSERT, because the next lines read the first element.
    ASSERT_EQ(published.size(), 1);
    EXPECT_EQ(published.at(0).value("targetId").toString(), "m2");
    EXPECT_EQ(published.at(0).value("kind").toString(), "message");
    EXPECT_EQ(published.at(0).value("attachmentIds").toArray(), QJsonArray{"att-m2"});
    // All local erasures worked, so no deletion sync may be asked for.
    EXPECT_EQ(ChatDeletionEvents::requests().value(), syncsBefore);
    EXPECT_TRUE(runSync(tasks->cache()->messagePurged(kUser, "c1", "m2")));
    EXPECT_EQ(rowIds(), QStringList{"m1"});
    EXPECT_FALSE(screen->actionTarget());
    screen->setActionTarget(screen->messages().at(0));
    QCoreApplication::processEvents();
    EXPECT_EQ(view()->findChild<QToolButton *>("deleteForEveryone"), nullptr) << "not on the other user's message";
}

TEST_F(DeleteForEveryoneTest, AFailingErasureAsksForADeletionSyncInstead)
{
    openWithOwnMessage();
    const qint64 syncsBefore = ChatDeletionEvents::requests().value();
    int published = 0;
    QObject context;
    // Counts every signal, with or without a record, so even an empty notification would fail the
    // test.
    QObject::connect(&ChatDeletionEvents::changes(), &DeletionRecordNotifier::changed, &context, [&] { ++published; });
    Pending<void> deleting = startDelete();
    // The fault is switched on only when the dialog is open, so it hits the local erasure and not
    // the opening of the chat.
    faulty->failAfter(0);
    dialogButton("Delete")->click();
    ASSERT_TRUE(waitUntil([&] { return deleting.isDone(); }));
    faulty->heal();
    EXPECT_EQ(ChatDeletionEvents::requests().value() - syncsBefore, 1);
    EXPECT_EQ(published, 0) << "the event is skipped once an erasure failed";
    EXPECT_EQ(rowIds(), QStringList{"m1"}) << "the server deleted it: the row goes";
}

TEST_F(ChatSearchTest, ALinkOfTheSiteInAMessageOpensItsPage)
{
    const QString channelId = QStringLiteral("3f2a1b4c-5d6e-4f70-8a9b-0c1d2e3f4a5b");
    // Built from the configured site address, so the link counts as the site's own in whatever
    // deployment the tests run with.
    const QString link = DeploymentSettings::current().siteAddress + "/channel/" + channelId;
    pages.insert("", messagesPage({chatMessage("m1", 1, kOtherUser, link + " is our channel")}));
    open();
    ASSERT_TRUE(waitUntil([&] { return view()->timeline()->isLive("m1"); }));
    // The cast is unchecked and relies on the row being live, which the wait above makes sure of.
    auto *row = static_cast<MessageRowWidget *>(view()->timeline()->liveRow("m1"));
    // The link opens the message, so a point slightly inside the top left corner of the body lies
    // on its first characters.
    const QPoint onLink = row->geometry().body.topLeft() + QPoint(12, 8);
    QTest::mouseClick(row, Qt::LeftButton, {}, onLink);
    // The cast gives null for any other route, so this waits for the right kind of page and not
    // just for a change.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ChannelLinkScreen *>(navigator->topRoute()) != nullptr; }));
    EXPECT_EQ(qobject_cast<ChannelLinkScreen *>(navigator->topRoute())->channelId(), channelId);
}

TEST_F(ChatSearchTest, ScreenshotsOfASearch)
{
    pages.insert("", messagesPage({chatMessage("m1", 1, kOtherUser, "Is the Rent negotiable?"),
                                   chatMessage("m2", 2, kUser, "The rent is fixed, but utilities are included"),
                                   chatMessage("m3", 3, kOtherUser, "OK, RENT it is. When can I move in?")},
                                  {{"hasMore", true}, {"nextCursor", "p2"}}));
    for (const QSize size : {QSize(1280, 900), QSize(800, 900)}) {
        navigator->resize(size);
        open();
        QCoreApplication::processEvents();
        // Taken before the query is typed, to show the same chat without a search.
        saveScreenshot(navigator.get(), QStringLiteral("chat-search-%1-before").arg(size.width()), size);
        type("rent");
        ASSERT_TRUE(advanceUntil([&] { return screen->searchMatchId() && !screen->searchBusy(); }));
        for (const char *theme : {"light", "dark"}) {
            useCatalogueTheme(theme);
            QCoreApplication::processEvents();
            EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("chat-search-%1-%2").arg(size.width()).arg(theme),
                                        size).isEmpty());
        }
        // Back to light before the next size, whose first picture would otherwise be dark.
        useCatalogueTheme("light");
        navigator->pop();
        // `open()` runs again for the next size, so the old screen must be gone first.
        ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    }
}

} // namespace
} // namespace nestova::test
