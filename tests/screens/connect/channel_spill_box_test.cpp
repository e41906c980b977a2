/*
 * Exercises the SpillBox inbox, which shows either a channel's list of prompts or the answers to
 * one selected prompt. Replies come from the inbox callback, and the fixture's hold and failure
 * switches decide when and how the fake server answers; a test sets them before the call they
 * concern. The tests follow a load from its query through paging and merging to the rows, then
 * cover what competes with it: newer loads, reviews, live events, app resumes and deletion
 * records. The last ones open the inbox from notifications and take screenshots. Tasks that wait
 * for a dialog or a route are kept as Pending, while runSync is for calls that must end by
 * themselves.
 */
#include <QMenu>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolButton>

#include "app/screens/connect/channel_spill_box_rows.h"
#include "app/screens/accommodation/notifications_screen.h"
#include "app/screens/connect/open_spill_box_notification.h"
#include "app/screens/home/activity_navigation.h"
#include "app/services/business/accommodation_exception.h"
#include "app/widgets/segmented_control.h"
#include "engine/app_bar.h"
#include "app/widgets/timeline_view.h"
#include "engine/app_lifecycle.h"
#include "engine/theme/theme_scope.h"
#include "tests/screens/connect/spill_box_fixture.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

// Adds a paged sample server to the SpillBox fixture, with short readers for what was requested
// and which rows are live.
class ChannelSpillBoxTest : public SpillBoxTest {
protected:
    // Serves the prompt list in pages of two (cursors "pc2", "pc4"), and each prompt's answers by
    // status in pages of two ("c2", "c4").
    void serveSample(int promptCount = 3, int answerCount = 3)
    {
        // The counts are captured by value because the handler outlives this call. Calling
        // serveSample again replaces the whole handler, which is how tests change the server's
        // content midway.
        inbox = [promptCount, answerCount](const RecordedRequest &request) {
            QJsonArray prompts;
            // The cursor carries the start index after its two-letter prefix: "pc2" gives 2, and
            // no cursor starts at 0.
            const int promptStart = request.queryValue("promptsBefore").isEmpty() ? 0 : request.queryValue("promptsBefore").mid(2).toInt();
            // With three prompts and a start of 2 only p2 is left on the page. Prompt p1 is the
            // one closed prompt, and the pending numbers run 1, 2, 3 so that cards can be told
            // apart.
            for (int k = promptStart; k < std::min(promptCount, promptStart + 2); ++k)
                prompts.append(spillPrompt(QStringLiteral("p%1").arg(k), QStringLiteral("Question %1?").arg(k), k != 1, k + 1));
            // For three prompts the first page gives 0 + 2 < 3 and so "pc2"; the second gives 4 <
            // 3, which is false, and a null cursor ends the list.
            QJsonValue nextPrompts = promptStart + 2 < promptCount ? QJsonValue(QStringLiteral("pc%1").arg(promptStart + 2))
                                                                   : QJsonValue(QJsonValue::Null);
            QJsonArray items;
            QJsonValue next = QJsonValue::Null;
            const QString prompt = request.queryValue("promptId");
            if (!prompt.isEmpty()) {
                // The selected prompt is always in the reply's prompts.
                prompts = QJsonArray{spillPrompt(prompt, "Selected question?", true, 2)};
                nextPrompts = QJsonValue::Null;
                const int start = request.queryValue("before").isEmpty() ? 0 : request.queryValue("before").mid(1).toInt();
                const QString status = request.queryValue("status");
                for (int k = start; k < std::min(answerCount, start + 2); ++k) {
                    // The id joins prompt, status and index, as in "p7-pending-0", so a row's id
                    // alone shows which query brought it.
                    QJsonObject answer = spillAnswer(QStringLiteral("%1-%2-%3").arg(prompt, status).arg(k), prompt,
                                                     QStringLiteral("Answer %1").arg(k), status);
                    // The notice id leaves out the status, so the same index has the same notice
                    // under every segment.
                    answer.insert("noticeId", QStringLiteral("n-%1-%2").arg(prompt).arg(k));
                    items.append(answer);
                }
                // Works like the prompt cursor but with a one-letter prefix: three answers give
                // "c2" after the first page and null after the second.
                if (start + 2 < answerCount)
                    next = QStringLiteral("c%1").arg(start + 2);
            }
            return spillReply(items, prompts, 5, next, nextPrompts);
        };
    }
    void scrollToEnd()
    {
        inboxScreen->list()->scrollToEnd();
        // The maximum is read after the list's own scrollToEnd, in case that call changed the
        // range of the bar.
        inboxScreen->list()->verticalScrollBar()->setValue(inboxScreen->list()->verticalScrollBar()->maximum());
    }
    // Needs at least one inbox request on record, since last() must not be called on an empty
    // list.
    QList<QPair<QString, QString>> lastQuery() const { return inboxRequests().last().query; }
    // Returns the ids in the order they were sent and keeps repeats, so a notice marked twice
    // shows up as two entries.
    QStringList markedNotices() const
    {
        QStringList ids;
        for (const RecordedRequest &request : backend->requests())
            if (request.method == "PUT" && request.path.startsWith("/social/notifications/"))
                ids << request.path.section('/', 3, 3);
        return ids;
    }
    SpillAnswerRow *answerRow(const QString &id) const
    {
        // Answer rows are keyed "a:" plus the answer's id. The result is null while the list holds
        // no live widget for that row, so callers wait or check first.
        return qobject_cast<SpillAnswerRow *>(inboxScreen->list()->liveRow("a:" + id));
    }
};

TEST_F(ChannelSpillBoxTest, PromptListPagesByItsCursorAndMergesById)
{
    serveSample(3);
    openInbox();
    // The query is compared as a list of pairs, so the order of the parameters counts as well as
    // their values.
    EXPECT_EQ(lastQuery(), (QList<QPair<QString, QString>>{{"status", "pending"}, {"mode", "spillbox"}}));
    EXPECT_EQ(promptIds(), (QStringList{"p0", "p1"}));
    EXPECT_EQ(inboxScreen->nextPromptCursor(), "pc2");
    EXPECT_EQ(inboxScreen->pendingCount(), 5);
    EXPECT_TRUE(inboxScreen->pendingBadge()->isVisibleTo(inboxScreen));
    EXPECT_FALSE(inboxScreen->statusControl()->isVisibleTo(inboxScreen));
    // Prompt p0 is open with k + 1 = 1 pending answer; counts that are missing read as 0.
    EXPECT_EQ(ChannelSpillBoxScreen::questionCard(inboxScreen->prompts()[0]),
              QString::fromUtf8("Open · 1 pending\n0 published · 0 dismissed"));
    // The numbers passed after the open flag are pending, published and dismissed, in that order.
    EXPECT_EQ(ChannelSpillBoxScreen::questionCard(spillPrompt("x", "?", false, 2, 5, 1)),
              QString::fromUtf8("Closed · 2 pending\n5 published · 1 dismissed"));
    // Only a real boolean true counts as open, so the text "yes" reads as closed, and a null count
    // reads as 0.
    EXPECT_EQ(ChannelSpillBoxScreen::questionCard(QJsonObject{{"accepting", "yes"}, {"pendingCount", QJsonValue::Null}}),
              QString::fromUtf8("Closed · 0 pending\n0 published · 0 dismissed"));

    runSync(inboxScreen->load(true));
    EXPECT_EQ(lastQuery(), (QList<QPair<QString, QString>>{{"status", "pending"}, {"promptsBefore", "pc2"}, {"mode", "spillbox"}}));
    EXPECT_EQ(promptIds(), (QStringList{"p0", "p1", "p2"}));
    EXPECT_FALSE(inboxScreen->nextPromptCursor().has_value());
    // The list has ended: nothing more is asked.
    backend->clearRequests();
    runSync(inboxScreen->load(true));
    EXPECT_EQ(inboxLoads(), 0);

    // A fresh load of the list replaces it.
    serveSample(1);
    runSync(inboxScreen->load());
    EXPECT_EQ(promptIds(), (QStringList{"p0"}));

    // With a prompt selected when it starts, a fresh load merges the prompts it brings.
    serveSample(3);
    runSync(inboxScreen->load());
    ASSERT_EQ(promptIds(), (QStringList{"p0", "p1"}));
    inboxScreen->selectPrompt(QString("p1")); // its reply holds only that prompt
    settleInbox();
    // The reply held p1 alone, yet p0 stays and p1 keeps its place, taking only the newer content.
    EXPECT_EQ(promptIds(), (QStringList{"p0", "p1"}));
    EXPECT_EQ(inboxScreen->selectedPrompt()->value("question"), "Selected question?");
    // Back to the list: its first page replaces them again.
    inboxScreen->selectPrompt(std::nullopt);
    settleInbox();
    EXPECT_EQ(promptIds(), (QStringList{"p0", "p1"}));
    // The question text is back to the one the list serves, which shows that p1 was replaced and
    // not merely kept from the selection.
    EXPECT_EQ(inboxScreen->prompts()[1].value("question"), "Question 1?");
}

TEST_F(ChannelSpillBoxTest, ScrollingNearTheEndLoadsTheNextPage)
{
    // Forty answers leave enough pages after the ones loaded below for scrolling to ask for
    // another.
    serveSample(3, 40);
    openInbox(QString("p0"));
    ASSERT_EQ(answerIds().size(), 2);
    // Fill the list so that it scrolls.
    serveSample(3, 40);
    // Two answers are there already and six pages of two follow, so the list ends at index 13 and
    // the next cursor is "c14".
    for (int k = 0; k < 6; ++k)
        runSync(inboxScreen->load(true));
    settleInbox();
    // The checks below need room to scroll: at position 10 the end must still be far away, or the
    // first check would mean nothing.
    ASSERT_GT(inboxScreen->list()->verticalScrollBar()->maximum(), 400);
    backend->clearRequests();
    inboxScreen->list()->verticalScrollBar()->setValue(10);
    letRealTimePass(10ms);
    EXPECT_EQ(inboxLoads(), 0); // far from the end
    scrollToEnd();
    ASSERT_TRUE(waitUntil([&] { return inboxLoads() == 1; }));
    EXPECT_EQ(inboxRequests().first().queryValue("before"), "c14");
    // The next page lands under what the user reads: the last answer shown stays where it was.
    const QString reading = QStringLiteral("a:p0-pending-13");
    const QRect before = inboxScreen->list()->rowRect(reading);
    // The row has to be in view first; otherwise comparing its position would say nothing about
    // what the user sees.
    ASSERT_TRUE(inboxScreen->list()->viewport()->rect().intersects(before));
    settleInbox();
    // The 14 answers loaded before plus one page of two.
    EXPECT_EQ(answerIds().size(), 16);
    EXPECT_EQ(inboxScreen->list()->rowRect(reading).top(), before.top());
    // The view did not follow the new end, so there is content below the row that the user was
    // reading.
    EXPECT_GT(inboxScreen->list()->distanceFromEnd(), 0);
}

TEST_F(ChannelSpillBoxTest, OnAPromptAnswersMergeAndPromptsAreKept)
{
    serveSample(3, 3);
    // Prompt p7 is not part of the served list; opening on it works because the reply for a
    // selected prompt brings that prompt along.
    openInbox(QString("p7"));
    EXPECT_EQ(lastQuery(), (QList<QPair<QString, QString>>{{"status", "pending"}, {"promptId", "p7"}, {"mode", "spillbox"}}));
    EXPECT_EQ(answerIds(), (QStringList{"p7-pending-0", "p7-pending-1"}));
    EXPECT_EQ(inboxScreen->selectedPrompt()->value("question"), "Selected question?");
    EXPECT_TRUE(inboxScreen->statusControl()->isVisibleTo(inboxScreen));
    // The number beside "Pending" is the selected prompt's own 2, not the 5 that the reply gives
    // for the whole channel.
    EXPECT_EQ(inboxScreen->statusControl()->labels(), (QStringList{"Pending (2)", "Published", "Dismissed"}));

    // A next page that repeats an answer keeps its place and takes the newer map.
    inbox = [](const RecordedRequest &) {
        QJsonObject again = spillAnswer("p7-pending-1", "p7", "Edited");
        // Besides the repeated answer, this reply closes the prompt and lowers the channel's
        // pending count to 4, so the checks below can see both being taken over.
        return spillReply({again, spillAnswer("p7-pending-2", "p7", "Third")}, {spillPrompt("p7", "Selected question?", false, 1)}, 4);
    };
    runSync(inboxScreen->load(true));
    EXPECT_EQ(lastQuery(), (QList<QPair<QString, QString>>{{"status", "pending"}, {"before", "c2"}, {"promptId", "p7"}, {"mode", "spillbox"}}));
    EXPECT_EQ(answerIds(), (QStringList{"p7-pending-0", "p7-pending-1", "p7-pending-2"}));
    EXPECT_EQ(inboxScreen->answers()[1].value("body"), "Edited");
    EXPECT_FALSE(inboxScreen->nextCursor().has_value()); // replaced on every applied reply
    EXPECT_EQ(inboxScreen->pendingCount(), 4);
    EXPECT_EQ(inboxScreen->selectedPrompt()->value("accepting"), false);

    // Choosing a segment empties the answers and loads that status afresh.
    serveSample(3, 1);
    inboxScreen->setStatus("dismissed");
    settleInbox();
    EXPECT_EQ(inboxRequests().last().queryValue("status"), "dismissed");
    // Only the dismissed answer is left, so the pending ones did not survive the change of
    // segment.
    EXPECT_EQ(answerIds(), (QStringList{"p7-dismissed-0"}));
    serveSample(3, 0);
    inboxScreen->setStatus("published");
    settleInbox();
    EXPECT_EQ(inboxScreen->emptyText(), "No published spills");
    // Checks the label inside the list as well, since emptyText() alone would not show that the
    // text reaches the user.
    auto *empty = inboxScreen->list()->findChild<QLabel *>("emptyText");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), "No published spills");
}

TEST_F(ChannelSpillBoxTest, APromptMissingFromTheReplyStillShowsItsAnswers)
{
    inbox = [](const RecordedRequest &) {
        return spillReply({spillAnswer("a1", "gone", "Still here"), spillAnswer("a2", "other", "Not this prompt")},
                          {spillPrompt("other", "Other?")}, 1);
    };
    openInbox(QString("gone"));
    EXPECT_FALSE(inboxScreen->selectedPrompt().has_value());
    // Without a prompt map there is no count to read, so the label falls back to 0 even though the
    // reply's total is 1.
    EXPECT_EQ(inboxScreen->statusControl()->labels().first(), "Pending (0)");
    // Answers are filtered by the selected prompt's id: a1 belongs to "gone" and is shown, while
    // a2 belongs to "other" and gets no row.
    EXPECT_EQ(inboxScreen->rowSource()->ids(), (QStringList{"a:a1"}));
}

TEST_F(ChannelSpillBoxTest, BackWithAPromptSelectedShowsTheListThenLeaves)
{
    serveSample(2, 2);
    openInbox(QString("p0"));
    // False means the screen used the back step itself, to leave the prompt, and its route was not
    // popped.
    EXPECT_FALSE(runSync(navigator->maybePop()));
    settleInbox();
    EXPECT_FALSE(inboxScreen->selectedPromptId().has_value());
    EXPECT_EQ(inboxScreen->status(), "pending");
    EXPECT_EQ(promptIds(), (QStringList{"p0", "p1"}));
    EXPECT_EQ(navigator->topRoute(), inboxScreen.data());
    // With no prompt selected the screen has nothing left to step back from, so this time the
    // route closes.
    EXPECT_TRUE(runSync(navigator->maybePop()));
    EXPECT_EQ(navigator->topRoute(), opener.data());
}

TEST_F(ChannelSpillBoxTest, AnOlderLoadsReplyIsDropped)
{
    serveSample(2, 2);
    holdInbox = true;
    // The reply is held, so the screen remains in its first load and a second one can overtake it.
    openInbox(QString("p0"), false, false);
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // A second fresh load starts before the first answers, with another status.
    inboxScreen->setStatus("published");
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 2; }));
    // Held replies are numbered in order of arrival: 0 is the pending load and 1 the published one
    // that overtook it.
    backend->release(1); // the newer one first
    ASSERT_TRUE(waitUntil([&] { return !inboxScreen->isLoading(); }));
    EXPECT_EQ(answerIds(), (QStringList{"p0-published-0", "p0-published-1"}));
    backend->releaseAll();
    // An ignored reply leaves nothing to wait for, so real time passes here to give a wrongly
    // applied one the chance to show.
    letRealTimePass(30ms);
    EXPECT_EQ(answerIds(), (QStringList{"p0-published-0", "p0-published-1"}));
}

TEST_F(ChannelSpillBoxTest, AFreshLoadOverANextPageWaitsForItsOwnAnswerAndDropsThePage)
{
    serveSample(3);
    openInbox();
    ASSERT_EQ(inboxScreen->nextPromptCursor(), "pc2");
    holdInbox = true;
    Pending<void> nextPage(inboxScreen->load(true));
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // A next page and a fresh load have separate flags, and only one of them is set at a time
    // here.
    EXPECT_TRUE(inboxScreen->isLoadingMore());
    EXPECT_FALSE(inboxScreen->isLoading());

    Pending<void> fresh(inboxScreen->load());
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 2; }));
    // The list waits for the fresh load alone: the page asked before it can no longer land.
    EXPECT_TRUE(inboxScreen->isLoading());
    EXPECT_FALSE(inboxScreen->isLoadingMore());
    EXPECT_FALSE(inboxScreen->refreshButton()->isEnabled());

    // Releasing takes the reply out of the held ones, so the fresh load moves from index 1 to 0,
    // which is why the next release uses 0 as well.
    backend->release(0); // the next page answers first
    ASSERT_TRUE(waitUntil([&] { return nextPage.isDone(); }));
    EXPECT_TRUE(inboxScreen->isLoading()) << "an answer dropped ends no wait";
    EXPECT_EQ(promptIds(), (QStringList{"p0", "p1"}));

    backend->release(0);
    ASSERT_TRUE(waitUntil([&] { return fresh.isDone(); }));
    EXPECT_FALSE(inboxScreen->isLoading());
    EXPECT_TRUE(inboxScreen->refreshButton()->isEnabled());
    EXPECT_EQ(promptIds(), (QStringList{"p0", "p1"}));
    // The dropped page would have added p2 and cleared this cursor. Finding "pc2" shows that it
    // changed neither the prompts nor the paging.
    EXPECT_EQ(inboxScreen->nextPromptCursor(), "pc2");
}

TEST_F(ChannelSpillBoxTest, AFailedLoadKeepsTheListsShowsRetryAndStopsPaging)
{
    serveSample(3);
    openInbox();
    inboxFailure = FakeReply::error(409, "CONFLICT", "The SpillBox is being rebuilt");
    runSync(inboxScreen->load());
    ASSERT_TRUE(inboxScreen->errorText().has_value());
    EXPECT_TRUE(inboxScreen->errorText()->contains("The SpillBox is being rebuilt")) << inboxScreen->errorText()->toStdString();
    EXPECT_EQ(promptIds(), (QStringList{"p0", "p1"}));
    // The failure is shown as a row of its own, with the id "error", next to the prompts that were
    // kept.
    EXPECT_TRUE(inboxScreen->rowSource()->ids().contains("error"));
    backend->clearRequests();
    // The list had a next page, but paging stays off while an error is shown; otherwise scrolling
    // would go on repeating the failing request.
    runSync(inboxScreen->load(true));
    EXPECT_EQ(inboxLoads(), 0);

    // A reply of the wrong shape fails the same way.
    inboxFailure.reset();
    // The outer fields are right but the item is a number and not an object, so the check has to
    // reach inside the array.
    inbox = [](const RecordedRequest &) { return QJsonObject{{"items", QJsonArray{1}}, {"prompts", QJsonArray{}}, {"pendingCount", 1}}; };
    runSync(inboxScreen->load());
    EXPECT_TRUE(inboxScreen->errorText().has_value());
    // Here the count is the text "1"; it is refused and not converted to a number.
    inbox = [](const RecordedRequest &) { return QJsonObject{{"items", QJsonArray{}}, {"prompts", QJsonArray{}}, {"pendingCount", "1"}}; };
    runSync(inboxScreen->load());
    EXPECT_TRUE(inboxScreen->errorText().has_value());

    serveSample(3);
    // The retry button belongs to the failure row and runs a load that clears the error once it
    // succeeds.
    auto *retry = inboxScreen->list()->findChild<QPushButton *>("retry");
    ASSERT_NE(retry, nullptr);
    retry->click();
    settleInbox();
    EXPECT_FALSE(inboxScreen->errorText().has_value());
}

TEST_F(ChannelSpillBoxTest, NoticesAreMarkedOnceOnlyOnTopAndRetriedAfterAFailure)
{
    serveSample(2, 3);
    // One of the two notices on the first page fails, so success and failure are seen side by side
    // in the same load.
    failingNotices = {"n-p0-1"};
    openInbox(QString("p0"));
    ASSERT_TRUE(waitUntil([&] { return markedNotices().size() == 2; }));
    // Being sent is not yet being answered; the set of read notices is final only when no marking
    // is under way.
    ASSERT_TRUE(waitUntil([&] { return inboxScreen->noticesBeingMarked().isEmpty(); }));
    EXPECT_EQ(markedNotices(), (QStringList{"n-p0-0", "n-p0-1"}));
    EXPECT_EQ(inboxScreen->readNotices(), (QSet<QString>{"n-p0-0"}));

    // The next load of the prompt tries the failed one again, and only it; a load that comes
    // back while that marking is under way does not send it a second time.
    failingNotices.clear();
    backend->clearRequests();
    // Holding the marking keeps n-p0-1 in the state between sent and answered while the second
    // load below returns.
    holdNotices = true;
    runSync(inboxScreen->load());
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_EQ(markedNotices(), (QStringList{"n-p0-1"}));
    runSync(inboxScreen->load());
    letRealTimePass(30ms);
    EXPECT_EQ(markedNotices(), (QStringList{"n-p0-1"}));
    holdNotices = false;
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return inboxScreen->readNotices().size() == 2; }));
    EXPECT_TRUE(inboxScreen->noticesBeingMarked().isEmpty());

    // Under another page nothing is marked.
    backend->clearRequests();
    serveSample(2, 3);
    auto *cover = new QWidget;
    // The task returned by push is stored so that it stays alive for as long as the cover is
    // shown.
    pushes.emplace_back(navigator->push(cover, "cover"));
    runSync(inboxScreen->load(true)); // the third answer, with notice n-p0-2
    letRealTimePass(30ms);
    EXPECT_TRUE(markedNotices().isEmpty());
    // The prompt list marks nothing either.
    navigator->pop();
    inboxScreen->selectPrompt(std::nullopt);
    settleInbox();
    letRealTimePass(30ms);
    EXPECT_TRUE(markedNotices().isEmpty());
}

TEST_F(ChannelSpillBoxTest, DialogsThatAreCancelledSendNothing)
{
    inbox = [](const RecordedRequest &) {
        // The two answers differ in mode, which decides the dialog: publishing s1 asks for a
        // confirmation, while publishing q1 asks for a reply.
        return spillReply({spillAnswer("s1", "p0", "Anonymous one"), spillAnswer("q1", "p0", "Named one", "pending", "question")},
                          {spillPrompt("p0", "Q?", true, 2)}, 2);
    };
    openInbox(QString("p0"));
    struct Case {
        const char *name;
        QString answer;
        QString action;
        QString title;
    };
    for (const Case &c : {Case{"publish an anonymous spill", "s1", "publish", "Publish this spill?"},
                          Case{"block in the SpillBox mode", "s1", "block", "Block anonymous sender?"},
                          Case{"reply to a question-mode answer", "q1", "publish", "Reply to response"}}) {
        SCOPED_TRACE(c.name);
        QJsonObject answer;
        // Looks up the full answer map by id, since review() takes the map and not the id.
        for (const QJsonObject &a : inboxScreen->answers())
            if (a.value("id") == c.answer)
                answer = a;
        backend->clearRequests();
        Pending<void> reviewing(inboxScreen->review(answer, c.action));
        ASSERT_TRUE(waitUntil([&] { return navigator->topRouteKind() == Navigator::RouteKind::Dialog; }));
        QStringList titles;
        // Only labels whose "role" is "dialogTitle" are collected, so body text is left out and
        // the comparison also shows that there is exactly one title.
        for (QLabel *label : navigator->topRoute()->findChildren<QLabel *>())
            if (label->property("role") == "dialogTitle")
                titles << label->text();
        EXPECT_EQ(titles, QStringList{c.title});
        if (c.title == "Reply to response") {
            auto *field = navigator->topRoute()->findChild<QPlainTextEdit *>("replyField");
            auto *share = navigator->topRoute()->findChild<QPushButton *>("replyShare");
            // A reply of nothing but spaces and line breaks counts as empty, so the share button
            // must stay disabled.
            field->setPlainText("   \n ");
            EXPECT_FALSE(share->isEnabled());
            field->setPlainText("Thanks!");
            EXPECT_TRUE(share->isEnabled());
        }
        navigator->pop(); // closed without a button: cancel
        ASSERT_TRUE(reviewing.waitDone());
        EXPECT_TRUE(backend->requests().isEmpty());
        // A cancelled dialog must leave no id marked busy, or the answer's buttons would stay
        // disabled.
        EXPECT_TRUE(inboxScreen->busy().isEmpty());
    }
    // "Report" opens the report dialog and is never sent as a review.
    backend->clearRequests();
    Pending<void> reporting(inboxScreen->report(inboxScreen->answers().first()));
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteKind() == Navigator::RouteKind::Dialog; }));
    navigator->pop();
    ASSERT_TRUE(reporting.waitDone());
    EXPECT_TRUE(backend->requests().isEmpty());
    // Ends by itself, without a dialog to wait for, and sends no request: "report" is not an
    // action that review() passes to the server.
    runSync(inboxScreen->review(inboxScreen->answers().first(), "report"));
    EXPECT_TRUE(backend->requests().isEmpty());
}

TEST_F(ChannelSpillBoxTest, PublishingAReplyAndItsFieldOutlivingTheDialog)
{
    inbox = [](const RecordedRequest &) {
        return spillReply({spillAnswer("q1", "p0", "Named one", "pending", "question")}, {spillPrompt("p0", "Q?", true, 1)}, 1, QJsonValue::Null);
    };
    openInbox(QString("p0"), true);
    Pending<void> reviewing(inboxScreen->review(inboxScreen->answers().first(), "publish"));
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteKind() == Navigator::RouteKind::Dialog; }));
    auto *field = navigator->topRoute()->findChild<QPlainTextEdit *>("replyField");
    // The pointer turns null when the document is deleted, which makes the moment of its release
    // visible to the test.
    QPointer<QTextDocument> document(field->document());
    field->setPlainText("  See you at the lab  ");
    navigator->topRoute()->findChild<QPushButton *>("replyShare")->click();
    ASSERT_TRUE(reviewing.waitDone());
    const QList<RecordedRequest> reviews = backend->requestsTo("POST", "/social/channels/ch-1/spillbox/spills/q1/review");
    ASSERT_EQ(reviews.size(), 1);
    // The spaces around the typed text are trimmed before sending; the server gets the action and
    // the reply and nothing else.
    EXPECT_EQ(reviews[0].json().toObject(), (QJsonObject{{"action", "publish"}, {"replyBody", "See you at the lab"}}));
    // The reply's text is released 250 ms after the dialog closed.
    EXPECT_FALSE(document.isNull());
    clock->advance(249ms);
    // Lets timers that have become due run first, so that finding the document alive at 249 ms is
    // a real result. One more millisecond then completes the 250.
    QCoreApplication::processEvents();
    EXPECT_FALSE(document.isNull());
    clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return document.isNull(); }));
}

TEST_F(ChannelSpillBoxTest, ReviewsAndTheSwitchHoldTheirIdBusyAndReloadAfter)
{
    inbox = [](const RecordedRequest &) {
        return spillReply({spillAnswer("s1", "p0", "One"), spillAnswer("s2", "p0", "Two")}, {spillPrompt("p0", "Q?", true, 2)}, 2);
    };
    openInbox(QString("p0"));
    holdReviews = true;
    backend->clearRequests();
    Pending<void> dismissing(inboxScreen->review(inboxScreen->answers().first(), "dismiss"));
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(inboxScreen->busy().contains("s1"));
    // The busy set changes before the row does, so the test waits for the button and not just for
    // the id.
    ASSERT_TRUE(waitUntil([&] { return answerRow("s1") && !answerRow("s1")->publishButton()->isEnabled(); }));
    SpillAnswerRow *row = answerRow("s1");
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->publishButton()->isEnabled());
    EXPECT_FALSE(row->dismissButton()->isEnabled());
    EXPECT_FALSE(row->menuButton()->isEnabled());
    // Busy is kept per answer: while s1 is being reviewed, s2 can still be worked on.
    EXPECT_TRUE(answerRow("s2")->publishButton()->isEnabled());
    // A second review of the same answer sends nothing.
    runSync(inboxScreen->review(inboxScreen->answers().first(), "dismiss"));
    // Cleared before the release, so the reviews later in this test are answered without waiting.
    holdReviews = false;
    backend->releaseAll();
    ASSERT_TRUE(dismissing.waitDone());
    EXPECT_TRUE(inboxScreen->busy().isEmpty());
    // Two calls were made for s1, and the one that came while it was busy sent nothing.
    EXPECT_EQ(backend->count("POST", "/social/channels/ch-1/spillbox/spills/s1/review"), 1);
    EXPECT_EQ(backend->requestsTo("POST", "/social/channels/ch-1/spillbox/spills/s1/review")[0].json().toObject(),
              (QJsonObject{{"action", "dismiss"}}));
    EXPECT_EQ(inboxLoads(), 1); // the fresh load after it

    // The switch sends the opposite of the prompt's state; a failure shows the error dialog.
    backend->clearRequests();
    runSync(inboxScreen->accepting());
    const QList<RecordedRequest> patches = backend->requestsTo("PATCH", "/social/channels/ch-1/spillbox/prompts/p0");
    ASSERT_EQ(patches.size(), 1);
    // The prompt is open in the served reply, so the switch asks for false.
    EXPECT_EQ(patches[0].json().toObject(), (QJsonObject{{"accepting", false}}));
    reviewFailure = FakeReply::error(403, "FORBIDDEN", "Only channel admins can review spills");
    Pending<void> failing(inboxScreen->review(inboxScreen->answers().first(), "dismiss"));
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteKind() == Navigator::RouteKind::Dialog; }));
    navigator->pop();
    ASSERT_TRUE(failing.waitDone());
    // A failed review frees its id too, so the user can try the same answer again.
    EXPECT_TRUE(inboxScreen->busy().isEmpty());
}

TEST_F(ChannelSpillBoxTest, LiveEventsLoadOnlyForThisChannelAndWaitForBusyWork)
{
    inbox = [](const RecordedRequest &) {
        return spillReply({spillAnswer("s1", "p0", "One")}, {spillPrompt("p0", "Q?", true, 1)}, 1);
    };
    connectLive();
    openInbox(QString("p0"));

    // Another channel's update loads nothing.
    backend->clearRequests();
    pushChannelUpdate("ch-other");
    // Nothing visible happens when an event is ignored, so the test lets real time pass before it
    // counts the loads.
    letRealTimePass(20ms);
    EXPECT_EQ(inboxLoads(), 0);
    // This channel's update loads afresh.
    pushChannelUpdate(kSpillChannel);
    ASSERT_TRUE(waitUntil([&] { return inboxLoads() == 1; }));
    settleInbox();
    // A repeated revision loads nothing.
    backend->clearRequests();
    // Listeners are notified without a new update, so the screen has to compare revisions and not
    // react to every call.
    SocialLive::shared().notifyListeners();
    letRealTimePass(20ms);
    EXPECT_EQ(inboxLoads(), 0);

    // During a review: deferred; the load after the review absorbs it.
    holdReviews = true;
    Pending<void> dismissing(inboxScreen->review(inboxScreen->answers().first(), "dismiss"));
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    pushChannelUpdate(kSpillChannel);
    letRealTimePass(20ms);
    EXPECT_EQ(inboxLoads(), 0);
    EXPECT_TRUE(inboxScreen->isReloadPending());
    holdInbox = true; // hold the load that follows the review
    backend->releaseAll();
    // The held review has been released, so the one reply still held is that of the load following
    // it.
    ASSERT_TRUE(waitUntil([&] { return inboxLoads() == 1 && backend->heldCount() == 1; }));
    EXPECT_FALSE(inboxScreen->isReloadPending());
    // During that reload (the answer still busy): one more fresh load once the review ends.
    pushChannelUpdate(kSpillChannel);
    letRealTimePass(20ms);
    EXPECT_TRUE(inboxScreen->isReloadPending());
    EXPECT_EQ(inboxLoads(), 1);
    holdInbox = false;
    holdReviews = false;
    backend->releaseAll();
    ASSERT_TRUE(dismissing.waitDone());
    // Counted since the last clear: the load after the review, and the single one owed to the
    // event that came during it.
    ASSERT_TRUE(waitUntil([&] { return inboxLoads() == 2; }));
    settleInbox();
    letRealTimePass(20ms);
    // Checked again after a pause, to show that the deferred event caused one load and no further
    // one.
    EXPECT_EQ(inboxLoads(), 2);
    EXPECT_FALSE(inboxScreen->isReloadPending());
}

TEST_F(ChannelSpillBoxTest, ResumingTheAppLoadsAfresh)
{
    openInbox();
    backend->clearRequests();
    // Pausing alone must load nothing; it is the change back to resumed that starts the load.
    AppLifecycle::shared().setState(AppLifecycle::State::Paused);
    letRealTimePass(10ms);
    EXPECT_EQ(inboxLoads(), 0);
    AppLifecycle::shared().setState(AppLifecycle::State::Resumed);
    ASSERT_TRUE(waitUntil([&] { return inboxLoads() == 1; }));
}

TEST_F(ChannelSpillBoxTest, DeletionRecordsOfOthersAreIgnoredAndAPromptsRemovalReloads)
{
    serveSample(3);
    openInbox();
    struct Case {
        const char *name;
        QString userId;
        QString channelId;
        QString kind;
    };
    // Each record departs from a valid one in a single field, so every one of the three checks is
    // tested by itself.
    for (const Case &c : {Case{"another user", "someone-else", kSpillChannel, "channel_update"},
                          Case{"another channel", kSpillViewer, "ch-2", "channel_update"},
                          Case{"another kind", kSpillViewer, kSpillChannel, "message"}}) {
        SCOPED_TRACE(c.name);
        backend->clearRequests();
        // The generation would also reveal a load that had started without its request having
        // reached the server yet.
        const quint64 generation = inboxScreen->loadGeneration();
        QJsonObject record{{"kind", c.kind}, {"channelId", c.channelId}, {"targetId", "p0"}};
        ChatDeletionEvents::applied(c.userId, record);
        letRealTimePass(10ms);
        EXPECT_EQ(inboxScreen->loadGeneration(), generation);
        EXPECT_EQ(inboxLoads(), 0);
        EXPECT_EQ(promptIds(), (QStringList{"p0", "p1"}));
    }
    backend->clearRequests();
    // The reload is set to bring no prompts, so p1 still being shown right after the record comes
    // from the local removal and not from a reply.
    serveSample(0);
    ChatDeletionEvents::applied(kSpillViewer, QJsonObject{{"kind", "channel_update"}, {"channelId", kSpillChannel}, {"targetId", "p0"}});
    EXPECT_EQ(promptIds(), (QStringList{"p1"})); // at once, before the reload answers
    ASSERT_TRUE(waitUntil([&] { return inboxLoads() == 1; }));
    EXPECT_FALSE(inboxScreen->isChannelDeleted());

    // Before the viewer's id is known, no record counts.
    serveSample(2);
    auto *early = new ChannelSpillBoxScreen(api, kSpillChannel, "Robotics Society", std::nullopt, false);
    pushes.emplace_back(navigator->push(early, "ChannelSpillBoxScreen"));
    // Checked straight after the push, with no wait between, while the screen has not yet learned
    // who is viewing.
    EXPECT_FALSE(early->viewerId().has_value());
    ChatDeletionEvents::applied(kSpillViewer, QJsonObject{{"kind", "channel"}, {"channelId", kSpillChannel}, {"targetId", kSpillChannel}});
    EXPECT_FALSE(early->isChannelDeleted());
}

TEST_F(ChannelSpillBoxTest, AChannelDeletionClosesTheInboxOnTopOrShowsTheDeletedPageBelow)
{
    serveSample(2, 2);
    openInbox(QString("p0"));
    ChatDeletionEvents::applied(kSpillViewer, QJsonObject{{"kind", "channel"}, {"channelId", kSpillChannel}, {"targetId", kSpillChannel}});
    ASSERT_TRUE(waitUntil([&] { return navigator->topRoute() == opener.data(); }));

    openInbox(QString("p0"));
    auto *cover = new QWidget;
    pushes.emplace_back(navigator->push(cover, "cover"));
    backend->clearRequests();
    ChatDeletionEvents::applied(kSpillViewer, QJsonObject{{"kind", "channel"}, {"channelId", kSpillChannel}, {"targetId", kSpillChannel}});
    ASSERT_TRUE(waitUntil([&] { return inboxScreen->isChannelDeleted(); }));
    letRealTimePass(10ms); // nothing pops the screen under another page
    // The deletion arrives while the cover is on top; popping at that moment would close the cover
    // and not the inbox.
    EXPECT_EQ(navigator->topRoute(), cover);
    EXPECT_TRUE(inboxScreen->isChannelDeleted());
    EXPECT_TRUE(inboxScreen->answers().isEmpty());
    EXPECT_TRUE(inboxScreen->prompts().isEmpty());
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return navigator->topRoute() == inboxScreen.data(); }));
    EXPECT_TRUE(inboxScreen->deletedPage()->isVisible());
    EXPECT_EQ(inboxScreen->deletedPage()->findChild<QLabel *>("channelDeletedText")->text(), "This channel has been deleted.");
    EXPECT_EQ(inboxScreen->deletedPage()->findChild<AppBar *>()->title(), "Channel deleted");
    // Nothing more is loaded.
    runSync(inboxScreen->load());
    // Counted since before the deletion record, so it covers both the record itself and the
    // explicit load above.
    EXPECT_EQ(inboxLoads(), 0);
}

TEST_F(ChannelSpillBoxTest, CreatingAPromptReloadsOnSuccess)
{
    // The inbox opens in question mode, which gives the button its wording and is handed on to the
    // composer it opens.
    openInbox(std::nullopt, true);
    auto *first = inboxScreen->list()->findChild<QPushButton *>("createFirst");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(), "Ask your first question");
    backend->clearRequests();
    first->click();
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<SpillBoxComposeScreen *>(navigator->topRoute()) != nullptr; }));
    auto *composer = qobject_cast<SpillBoxComposeScreen *>(navigator->topRoute());
    EXPECT_TRUE(composer->creating());
    EXPECT_TRUE(composer->questionMode());
    composer->field()->setPlainText("Which lab should open late?");
    composer->sendButton()->click();
    // The reload comes after the composer has sent the prompt, so the requests can be read safely
    // from here on.
    ASSERT_TRUE(waitUntil([&] { return inboxLoads() == 1; }));
    const QList<RecordedRequest> created = backend->requestsTo("POST", "/social/channels/ch-1/spillbox/prompts");
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(created[0].json().toObject().value("mode"), "question");
}

TEST_F(ChannelSpillBoxTest, AnswerCardsNameTheirAuthorByMode)
{
    QJsonObject named = spillAnswer("q1", "p0", "Named", "pending", "question");
    named.insert("responder", QJsonObject{{"username", "tendai"}, {"photoUrl", "https://cdn.example/t.png"}});
    QJsonObject unnamed = spillAnswer("q2", "p0", "No name", "pending", "question");
    // A null responder on a question answer is different from an anonymous spill: it is shown as
    // "@Member".
    unnamed.insert("responder", QJsonValue::Null);
    QJsonObject published = spillAnswer("s3", "p0", "Out", "published");
    // The answers are copied into the handler, which serves them again on every later load.
    inbox = [=](const RecordedRequest &) {
        return spillReply({named, unnamed, spillAnswer("s1", "p0", "Anon"), published}, {spillPrompt("p0", "Q?", true, 3)}, 3);
    };
    openInbox(QString("p0"));
    struct Case {
        QString id;
        QString author;
        bool picture;
        QString publish; // "" when the answer has no buttons
    };
    for (const Case &c : {Case{"q1", "@tendai", true, "Reply and share"}, Case{"q2", "@Member", false, "Reply and share"},
                          Case{"s1", "Anonymous spill", false, "Publish"}, Case{"s3", "Anonymous spill", false, ""}}) {
        SCOPED_TRACE(c.id.toStdString());
        // The list creates widgets only for rows near the view, so the row is scrolled in before
        // it is looked up.
        inboxScreen->list()->reveal("a:" + c.id);
        ASSERT_TRUE(waitUntil([&] { return answerRow(c.id) != nullptr; }));
        SpillAnswerRow *row = answerRow(c.id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->authorText(), c.author);
        EXPECT_EQ(row->authorPicture() != nullptr, c.picture);
        // isVisibleTo(row) asks whether the button is shown within its row, regardless of whether
        // the row is on screen. The published answer s3 has nothing left to decide and shows
        // neither button.
        EXPECT_EQ(row->publishButton()->isVisibleTo(row), !c.publish.isEmpty());
        EXPECT_EQ(row->menuButton()->isVisibleTo(row), !c.publish.isEmpty());
        if (!c.publish.isEmpty()) {
            EXPECT_EQ(row->publishButton()->text(), c.publish);
            EXPECT_EQ(row->menuButton()->toolTip(), "Spill options");
            const QList<QAction *> entries = row->menuButton()->menu()->actions();
            EXPECT_EQ(entries[0]->text(), "Report spill");
            EXPECT_EQ(entries[1]->text(), "Block anonymous sender");
        }
    }
}

// ---- Opening from a notification ----

TEST_F(ChannelSpillBoxTest, NotificationsOpenTheInboxOnlyForOwnersAndAdmins)
{
    struct Case {
        const char *name;
        QJsonObject channel;
        QString mode;
        // Empty means the inbox must open; otherwise it is the message of the exception expected
        // from the task.
        std::optional<QString> refusal;
    };
    // Being the owner is enough even with isAdmin false, and an admin need not be the owner. The
    // last case has no isAdmin key at all, which counts as not being an admin.
    const QList<Case> cases = {
        {"owner who is not admin", QJsonObject{{"ownerId", kSpillViewer}, {"isAdmin", false}, {"name", "Robotics"}}, "spillbox", {}},
        {"admin", QJsonObject{{"ownerId", "someone"}, {"isAdmin", true}, {"name", "Robotics"}}, "question", {}},
        {"neither, SpillBox", QJsonObject{{"ownerId", "someone"}, {"isAdmin", false}, {"name", "Robotics"}}, "spillbox",
         QString("This SpillBox is unavailable.")},
        {"neither, question", QJsonObject{{"ownerId", "someone"}, {"name", "Robotics"}}, "question",
         QString("These question responses are unavailable.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The route is registered under the encoded form of "ch/1"; an id put into the path
        // unencoded would ask for another path and miss it.
        backend->on("GET", "/social/channels/ch%2F1", FakeReply::json(QJsonObject{{"channel", c.channel}}));
        backend->clearRequests();
        Pending<void> opening(openSpillBoxNotification(opener, api, QJsonObject{{"channelId", "ch/1"}, {"mode", c.mode}, {"promptId", "p/2"}}));
        if (c.refusal) {
            ASSERT_TRUE(opening.waitDone());
            try {
                opening.get();
                // Reached only when the task ended without throwing, which for a refused viewer is
                // a failure.
                ADD_FAILURE() << "opened";
            } catch (const AccommodationException &e) {
                EXPECT_EQ(e.message(), *c.refusal);
                EXPECT_TRUE(e.fieldErrors().isEmpty());
            }
            EXPECT_EQ(navigator->topRoute(), opener.data());
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<ChannelSpillBoxScreen *>(navigator->topRoute()) != nullptr; }));
        auto *opened = qobject_cast<ChannelSpillBoxScreen *>(navigator->topRoute());
        EXPECT_EQ(opened->channelId(), "ch/1");
        EXPECT_EQ(opened->selectedPromptId(), "p/2");
        EXPECT_EQ(opened->questionMode(), c.mode == "question");
        ASSERT_TRUE(waitUntil([&] { return inboxLoads() >= 1; }));
        // The pushed ids reach the server as one segment each, never as more path.
        const RecordedRequest load = inboxRequests().first();
        EXPECT_EQ(load.rawPath, "/social/channels/ch%2F1/spillbox");
        EXPECT_EQ(load.queryValue("promptId"), "p/2");
        // The task lasts as long as the inbox is open, so its caller can tell when the user has
        // come back.
        EXPECT_FALSE(opening.isDone());
        navigator->pop(); // ... until the inbox is closed
        ASSERT_TRUE(opening.waitDone());
    }
}

// Every way a SpillBox notice reaches the app (a row of the Activity page with its own routes,
// the live connection's hand-over) opens the real inbox on the notified prompt.
TEST_F(ChannelSpillBoxTest, SpillBoxNoticesOpenTheInboxFromActivityAndFromLiveEvents)
{
    backend->on("GET", "/social/channels/ch-1",
                FakeReply::json(QJsonObject{{"channel", QJsonObject{{"ownerId", kSpillViewer}, {"name", "Robotics"}}}}));
    // The Activity page reads its own list when it opens. It is left empty here because the notice
    // is handed to open() directly.
    backend->on("GET", "/social/notifications", FakeReply::json(QJsonObject{{"notifications", QJsonArray{}}}));
    const QJsonObject notice{{"id", "n-7"},
                             {"type", "spillbox"},
                             {"title", "New spill"},
                             {"data", QJsonObject{{"channelId", kSpillChannel}, {"mode", "question"}, {"promptId", "p/2"}}}};
    struct Entry {
        const char *name;
        // Wraps the two ways of opening in one signature, so the same checks run on both.
        std::function<QCoro::Task<>()> open;
    };
    // Stays null until the first entry creates the page, and turns null again once that page is
    // destroyed.
    QPointer<NotificationsScreen> activity;
    const QList<Entry> entries = {
        {"Activity row",
         [&]() -> QCoro::Task<> {
             activity = new NotificationsScreen(social);
             pushes.emplace_back(navigator->push(activity, "NotificationsScreen"));
             return activity->open(notice);
         }},
        {"live hand-over", [&]() { return openNotificationRoute(opener, social, notice); }},
    };
    for (const Entry &entry : entries) {
        SCOPED_TRACE(entry.name);
        Pending<void> opening(entry.open());
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<ChannelSpillBoxScreen *>(navigator->topRoute()) != nullptr; }));
        auto *opened = qobject_cast<ChannelSpillBoxScreen *>(navigator->topRoute());
        EXPECT_EQ(opened->channelId(), kSpillChannel);
        EXPECT_EQ(opened->selectedPromptId(), "p/2");
        EXPECT_TRUE(opened->questionMode());
        navigator->pop();
        ASSERT_TRUE(opening.waitDone());
        // The inbox was opened above the Activity page, so that page has to be popped as well to
        // get back to the opener.
        if (activity)
            navigator->pop();
        ASSERT_TRUE(waitUntil([&] { return navigator->topRoute() == opener.data(); }));
    }
}

TEST_F(ChannelSpillBoxTest, ScreenshotsOfTheInboxLightAndDark)
{
    QJsonObject named = spillAnswer("q1", "p0", "Open the robotics lab on Saturdays so first-years can practise before the competition.",
                                    "pending", "question");
    named.insert("responder", QJsonObject{{"username", "tendai"}, {"photoUrl", QJsonValue::Null}});
    // Two themes, two widths and four states (loading, prompts, answers, failure) make sixteen
    // pictures.
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        for (int width : {1280, 800}) {
            serveSample(3);
            // The placeholder while the first page loads.
            holdInbox = true;
            openInbox(std::nullopt, false, false);
            navigator->resize(width, 800);
            // The loading picture is valid only while the first reply is held, so the request must
            // have arrived before it is taken.
            ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
            EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("spillbox_inbox_loading_%1_%2").arg(QLatin1String(theme)).arg(width),
                                        navigator->size()).isEmpty());
            holdInbox = false;
            backend->releaseAll();
            settleInbox();
            letRealTimePass(20ms);
            EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("spillbox_inbox_prompts_%1_%2").arg(QLatin1String(theme)).arg(width),
                                        navigator->size()).isEmpty());
            // Replaces the sample server with one fixed set of answers to p0, which the selection
            // below then loads.
            inbox = [named](const RecordedRequest &) {
                return spillReply({spillAnswer("s1", "p0", "More evening study rooms, please."), named,
                                   spillAnswer("s2", "p0", "Fix the lab's 3D printer.")},
                                  {spillPrompt("p0", "What should the society do next term?", true, 3, 5, 1)}, 3);
            };
            inboxScreen->selectPrompt(QString("p0"));
            settleInbox();
            letRealTimePass(20ms);
            EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("spillbox_inbox_answers_%1_%2").arg(QLatin1String(theme)).arg(width),
                                        navigator->size()).isEmpty());
            // A failed reload: the failure box above the answers it keeps.
            inboxFailure = FakeReply::error(409, "CONFLICT", "The SpillBox is being rebuilt");
            runSync(inboxScreen->load());
            // Cleared after the one failed load, so the next theme and width start with a server
            // that answers normally.
            inboxFailure.reset();
            letRealTimePass(20ms);
            EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("spillbox_inbox_failure_%1_%2").arg(QLatin1String(theme)).arg(width),
                                        navigator->size()).isEmpty());
            navigator->pop();
        }
    }
}

} // namespace
} // namespace nestova::test
