/*
 * Drives the safety menu, the report dialog and the block question against a fake backend, and
 * checks what is sent, shown and signalled. The fixture stores a session, resets the shared
 * SocialLive and pushes one page, so a navigator depth of 1 means that no dialog is open. A
 * typical test fills an Inputs value, starts report() or block() as a pending task, acts on the
 * route which that task opened, and then waits for the task to end. Replies are set on the backend
 * before the step that sends, and snack bar lifetimes run on a clock that the tests advance by
 * hand.
 */
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "app/widgets/report_content_dialog.h"
#include "app/widgets/safety_actions.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// What the snack bar shows for the reply set by failNext(): the server's sentence, then its code
// and the HTTP status in brackets. It has to change together with the arguments there.
const QString kFailureText = QStringLiteral("You cannot do that right now. (forbidden, HTTP 403)");

// SocialLive is one shared object for the whole process, so it is reset both before and after each
// test; otherwise what one test left in it could reach the next.
class SafetyActionsTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("T1"), QStringLiteral("R1"));
        SocialLive::resetSharedForTesting();
        api = std::make_shared<SocialApi>();
        navigator.resize(900, 700);
        page = new QWidget;
        // The page is the bottom route. Dialogs open above it, so the depth goes from 1 to 2 and
        // back to 1 when they close.
        Pending<QVariant> pushed(navigator.push(page));
        navigator.show();
    }
    void TearDown() override
    {
        SocialLive::resetSharedForTesting();
        BackendTest::TearDown();
    }

    // Leaves owner, current user, blocked and the callback at their defaults; a test sets just the
    // ones it is about.
    SafetyActions::Inputs inputs(const QString &type = QStringLiteral("comment"), const QString &id = QStringLiteral("c1"))
    {
        SafetyActions::Inputs in;
        in.api = api;
        in.targetType = type;
        in.targetId = id;
        return in;
    }
    // A missing menu and a menu without entries both give an empty list, so callers that care
    // about the difference must check the button as well.
    QStringList entries(const SafetyActions &actions) const
    {
        QStringList texts;
        if (actions.menu()) {
            for (QAction *action : actions.menu()->actions())
                texts << action->text();
        }
        return texts;
    }
    // Matches the whole text exactly and returns null when there is no such button, for instance
    // when the wrong route is on top.
    QPushButton *button(QWidget *in, const QString &text) const
    {
        for (QPushButton *b : in->findChildren<QPushButton *>()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }
    // Null when the top route is something other than a report dialog, which lets tests use it
    // both to reach the dialog and to check that it is open.
    ReportContentDialog *reportDialog() const { return qobject_cast<ReportContentDialog *>(navigator.topRoute()); }
    QString snack() const { return navigator.snackBars()->currentText(); }
    // Sets a 403 reply for the given method and path. The sentence and code given here are the
    // ones that kFailureText repeats.
    void failNext(const QByteArray &method, const QString &path)
    {
        backend->on(method, path, FakeReply::error(403, QStringLiteral("forbidden"), QStringLiteral("You cannot do that right now.")));
    }

    std::shared_ptr<SocialApi> api;
    Navigator navigator;
    QWidget *page = nullptr;
};

TEST_F(SafetyActionsTest, TheMenuOffersWhatTheViewerMayDo)
{
    // One viewer and one piece of content, with the entries that should result. Owner and current
    // user are optional because content may have no known author and the viewer may be signed out.
    struct Case {
        const char *name;
        QString type, id;
        std::optional<QString> owner, current;
        bool own, blocked;
        QStringList entries; // empty: nothing shown at all
    };
    const QString report = QStringLiteral("Report");
    // Ids are compared without regard to case: "USER-1" and "user-1" are the same person. For a
    // "user" target the target id itself is compared, so "U1" seen by "u1" is the viewer's own
    // profile although no owner is given. Without an owner there is nobody to block, which leaves
    // Report alone.
    const Case cases[] = {
        {"someone else's comment", "comment", "c1", "u2", "u1", false, false, {report, QStringLiteral("Block user")}},
        {"a blocked author", "comment", "c1", "u2", "u1", false, true, {report, QStringLiteral("Unblock contact")}},
        {"own comment in another case", "comment", "c1", "USER-1", "user-1", false, false, {}},
        {"marked as own", "market", "m1", "u2", "u1", true, false, {}},
        {"nobody signed in", "comment", "c1", "u2", std::nullopt, false, false, {report, QStringLiteral("Block user")}},
        {"no author", "channel", "ch1", std::nullopt, "u1", false, false, {report}},
        {"own profile", "user", "U1", std::nullopt, "u1", false, false, {}},
        {"another profile", "user", "u2", std::nullopt, "u1", false, false, {report}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SafetyActions::Inputs in = inputs(c.type, c.id);
        in.ownerUserId = c.owner;
        in.currentUserId = c.current;
        in.ownContent = c.own;
        in.blocked = c.blocked;
        SafetyActions actions(in);
        // In this table an empty list stands for own content, so isSelf() must be true in exactly
        // those rows.
        EXPECT_EQ(actions.isSelf(), c.entries.isEmpty());
        EXPECT_EQ(entries(actions), c.entries);
        if (c.entries.isEmpty()) {
            // For own content the button is not created at all and the widget hides itself, so it
            // shows no empty control.
            EXPECT_EQ(actions.button(), nullptr);
            EXPECT_TRUE(actions.isHidden());
        } else {
            EXPECT_EQ(actions.button()->toolTip(), QStringLiteral("Safety options"));
        }
    }
}

// Hiding the menu is not enough, since report() and block() can also be called from code. Both
// must end at once for own content, without opening a route or sending a request.
TEST_F(SafetyActionsTest, OwnContentIgnoresDirectCalls)
{
    SafetyActions::Inputs in = inputs(QStringLiteral("user"), QStringLiteral("u1"));
    in.currentUserId = QStringLiteral("u1");
    SafetyActions actions(in, page);
    runSync(actions.report(page));
    runSync(actions.block(page));
    EXPECT_EQ(navigator.depth(), 1);
    EXPECT_TRUE(backend->requests().isEmpty());
}

TEST_F(SafetyActionsTest, AReportSendsTrimmedDetailsAndConfirms)
{
    // The reply is held back so that the dialog can be examined while its request is under way.
    backend->on("POST", "/safety/reports", FakeReply::json(QJsonObject{}, 201).held());
    // The slash in "c/9" must arrive unchanged, because this id travels in the JSON body and not
    // in the path.
    SafetyActions actions(inputs(QStringLiteral("comment"), QStringLiteral("c/9")), page);
    // The task stays pending for as long as the dialog is open, so the test can work the dialog
    // before it waits for the end.
    Pending<void> shown(actions.report(page));
    ReportContentDialog *dialog = reportDialog();
    ASSERT_NE(dialog, nullptr);
    // The first reason is already chosen, so a report can be submitted without touching the box.
    EXPECT_EQ(dialog->reasonBox()->currentText(), QStringLiteral("Spam"));
    QStringList reasons;
    for (int i = 0; i < dialog->reasonBox()->count(); ++i)
        reasons << dialog->reasonBox()->itemText(i);
    EXPECT_EQ(reasons, (QStringList{"Spam", "Harassment", "Scam", "Inappropriate content", "Unsafe listing", "Other"}));
    QStringList texts;
    for (QLabel *label : dialog->findChildren<QLabel *>())
        texts << label->text();
    for (const char *text : {"Report content", "Reason", "Details (optional)", "0/2000",
                             "Your report is private. An admin will review it; reporting does not automatically remove "
                             "content."})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;

    dialog->reasonBox()->setCurrentText(QStringLiteral("Scam"));
    // The spaces at both ends and the line break should be cut before sending; the body checked
    // below holds "asked for my card number".
    dialog->detailsEdit()->setPlainText(QStringLiteral("  asked for my card number \n"));
    dialog->submitButton()->click();
    // While it is sent, nothing can be changed or sent twice.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(dialog->isSubmitting());
    EXPECT_EQ(dialog->submitButton()->text(), QStringLiteral("Submitting…"));
    for (QWidget *w : std::initializer_list<QWidget *>{dialog->reasonBox(), dialog->detailsEdit(), dialog->cancelButton(),
                                                       dialog->submitButton()})
        EXPECT_FALSE(w->isEnabled());
    // Calls submit() directly, past the disabled button. It must return without sending while the
    // first request is held, so the held count stays at 1.
    runSync(dialog->submit());
    EXPECT_EQ(backend->heldCount(), 1);

    // Letting the reply go makes the dialog close, and with it the report task ends; only then are
    // the depth and the snack bar settled enough to check.
    backend->release();
    shown.get();
    EXPECT_EQ(navigator.depth(), 1);
    EXPECT_EQ(snack(), QStringLiteral("Report submitted for review."));
    const QList<RecordedRequest> sent = backend->requestsTo("POST", "/safety/reports");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].json(), QJsonObject({{"type", "comment"}, {"id", "c/9"}, {"reason", "Scam"},
                                           {"details", "asked for my card number"}}));
}

TEST_F(SafetyActionsTest, AReportWithoutDetailsSendsAnEmptyText)
{
    backend->on("POST", "/safety/reports", FakeReply::json(QJsonObject{}, 201));
    SafetyActions actions(inputs(QStringLiteral("reel"), QStringLiteral("r1")), page);
    Pending<void> shown(actions.report(page));
    // Three spaces are trimmed to nothing. The "details" key is still sent, with an empty text,
    // and the untouched reason goes out as "Spam".
    reportDialog()->detailsEdit()->setPlainText(QStringLiteral("   "));
    reportDialog()->submitButton()->click();
    shown.get();
    EXPECT_EQ(backend->requestsTo("POST", "/safety/reports").value(0).json(),
              QJsonObject({{"type", "reel"}, {"id", "r1"}, {"reason", "Spam"}, {"details", ""}}));
}

TEST_F(SafetyActionsTest, AFailedReportKeepsTheDialogAndItsInput)
{
    failNext("POST", "/safety/reports");
    SafetyActions actions(inputs(), page);
    Pending<void> shown(actions.report(page));
    ReportContentDialog *dialog = reportDialog();
    dialog->reasonBox()->setCurrentText(QStringLiteral("Harassment"));
    dialog->detailsEdit()->setPlainText(QStringLiteral("threats"));
    // Waits for the submission alone. The outer report task remains pending, because a failed
    // submission leaves the dialog open for another try.
    runSync(dialog->submit());
    EXPECT_EQ(reportDialog(), dialog);
    EXPECT_FALSE(dialog->isSubmitting());
    EXPECT_TRUE(dialog->submitButton()->isEnabled());
    EXPECT_TRUE(dialog->cancelButton()->isEnabled());
    EXPECT_EQ(dialog->submitButton()->text(), QStringLiteral("Submit report"));
    EXPECT_EQ(dialog->reasonBox()->currentText(), QStringLiteral("Harassment"));
    EXPECT_EQ(dialog->detailsEdit()->toPlainText(), QStringLiteral("threats"));
    EXPECT_EQ(snack(), kFailureText);
    // Checks both sides of the limit: at 3999 ms the message is still there, and one more
    // millisecond, 4000 in all, removes it.
    clock->advance(3999ms);
    EXPECT_EQ(snack(), kFailureText);
    clock->advance(1ms);
    EXPECT_FALSE(navigator.snackBars()->isShowing());

    // Cancel closes it; nothing more is sent.
    dialog->cancelButton()->click();
    shown.get();
    EXPECT_EQ(navigator.depth(), 1);
    // The one request counted is the failed one from above; cancelling adds none.
    EXPECT_EQ(backend->count("POST", "/safety/reports"), 1);
}

TEST_F(SafetyActionsTest, DetailsStopAtTwoThousandCharacters)
{
    SafetyActions actions(inputs(), page);
    Pending<void> shown(actions.report(page));
    ReportContentDialog *dialog = reportDialog();
    // Text set in one go is cut like typed text: of 2100 characters the first 2000 stay, and the
    // counter agrees with what is left.
    dialog->detailsEdit()->setPlainText(QString(2100, QLatin1Char('x')));
    EXPECT_EQ(dialog->detailsEdit()->toPlainText().size(), 2000);
    EXPECT_EQ(dialog->counter()->text(), QStringLiteral("2000/2000"));
    navigator.pop(); // dismissed: nothing is sent
    shown.get();
    EXPECT_TRUE(backend->requests().isEmpty());
}

TEST_F(SafetyActionsTest, BlockingAsksFirstAndEncodesTheId)
{
    // The star matches whatever id ends the path, so the exact encoding is checked on the recorded
    // request instead.
    backend->on("PUT", "/safety/blocks/*", FakeReply::json(QJsonObject{}));
    // An optional tells a callback that was not called (empty) from one called with false.
    std::optional<bool> told;
    SafetyActions::Inputs in = inputs();
    // An id with a slash would split into two path segments if it were not encoded.
    in.ownerUserId = QStringLiteral("a/b");
    in.onBlockChanged = [&told](bool blocked) { told = blocked; };
    SafetyActions actions(in, page);
    // The spy is attached before the action starts, so it counts the one change signal that a
    // successful block should cause.
    QSignalSpy reloads(&SocialLive::shared(), &SocialLive::changed);

    // Blocking stops at the question, which is the second route, and sends nothing until it is
    // confirmed.
    Pending<void> blocking(actions.block(page));
    ASSERT_EQ(navigator.depth(), 2);
    QWidget *confirmation = navigator.topRoute();
    QStringList texts;
    for (QLabel *label : confirmation->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Block this user?")));
    EXPECT_TRUE(texts.contains(QStringLiteral("You will not receive new messages from each other. Their public content "
                                              "will be hidden from you. You can unblock them in Settings.")));
    EXPECT_TRUE(backend->requests().isEmpty());
    button(confirmation, QStringLiteral("Block"))->click();
    blocking.get();

    const QList<RecordedRequest> sent = backend->requests();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].method, "PUT");
    // The raw path still has its escapes: "a/b" must go out as "a%2Fb".
    EXPECT_EQ(sent[0].rawPath, "/safety/blocks/a%2Fb");
    EXPECT_EQ(sent[0].json(), QJsonObject({{"blocked", true}}));
    EXPECT_EQ(told, true);
    EXPECT_EQ(reloads.count(), 1);
    EXPECT_EQ(snack(), QStringLiteral("Contact blocked."));
}

// There are two ways out without agreeing, the Cancel button and popping the route. Either must
// end the pending task, or the get() after it could not return.
TEST_F(SafetyActionsTest, CancellingOrDismissingTheQuestionDoesNothing)
{
    SafetyActions::Inputs in = inputs();
    in.ownerUserId = QStringLiteral("u2");
    bool told = false;
    in.onBlockChanged = [&told](bool) { told = true; };
    SafetyActions actions(in, page);

    Pending<void> cancelled(actions.block(page));
    button(navigator.topRoute(), QStringLiteral("Cancel"))->click();
    cancelled.get();

    Pending<void> dismissed(actions.block(page));
    navigator.pop();
    dismissed.get();

    EXPECT_TRUE(backend->requests().isEmpty());
    EXPECT_FALSE(told);
    EXPECT_FALSE(navigator.snackBars()->isShowing());
}

TEST_F(SafetyActionsTest, UnblockingSendsAtOnce)
{
    backend->on("PUT", "/safety/blocks/*", FakeReply::json(QJsonObject{}));
    SafetyActions::Inputs in = inputs(QStringLiteral("message"), QStringLiteral("m1"));
    in.ownerUserId = QStringLiteral("u2");
    // block() switches the current state over: from blocked it sends false. Unblocking needs no
    // confirmation, so runSync() can wait for it without touching a dialog.
    in.blocked = true;
    std::optional<bool> told;
    in.onBlockChanged = [&told](bool blocked) { told = blocked; };
    SafetyActions actions(in, page);
    runSync(actions.block(page));
    EXPECT_EQ(navigator.depth(), 1); // no question
    EXPECT_EQ(backend->requestsTo("PUT", "/safety/blocks/u2").value(0).json(), QJsonObject({{"blocked", false}}));
    EXPECT_EQ(told, false);
    EXPECT_EQ(snack(), QStringLiteral("Contact unblocked."));
}

TEST_F(SafetyActionsTest, AFailedBlockChangesNothing)
{
    failNext("PUT", "/safety/blocks/*");
    SafetyActions::Inputs in = inputs();
    in.ownerUserId = QStringLiteral("a/b");
    bool told = false;
    in.onBlockChanged = [&told](bool) { told = true; };
    SafetyActions actions(in, page);
    // A failed block must leave everything that follows the block state alone, so neither the
    // callback nor the change signal may fire.
    QSignalSpy reloads(&SocialLive::shared(), &SocialLive::changed);
    Pending<void> blocking(actions.block(page));
    button(navigator.topRoute(), QStringLiteral("Block"))->click();
    blocking.get();
    // The request did go out, so what is checked below is the handling of a refusal and not of a
    // question left unanswered.
    ASSERT_EQ(backend->requests().size(), 1);
    EXPECT_EQ(backend->requests()[0].rawPath, "/safety/blocks/a%2Fb");
    EXPECT_FALSE(told);
    EXPECT_EQ(reloads.count(), 0);
    EXPECT_EQ(snack(), kFailureText);
    clock->advance(4000ms);
    EXPECT_FALSE(navigator.snackBars()->isShowing());
}

TEST_F(SafetyActionsTest, TheMenuEntriesRunTheActions)
{
    backend->on("PUT", "/safety/blocks/*", FakeReply::json(QJsonObject{}));
    SafetyActions::Inputs in = inputs();
    in.ownerUserId = QStringLiteral("u2");
    in.blocked = true;
    // The page is the parent and deletes the widget, as with any child in Qt.
    auto *actions = new SafetyActions(in, page);
    // Entry 1 is the block or unblock entry and entry 0 is Report, in the order checked by the
    // table test above.
    actions->menu()->actions().value(1)->trigger();
    // A menu entry hands back no task to wait on, so the test waits first for the request and then
    // for the message that follows the reply.
    ASSERT_TRUE(backend->waitForRequests(1));
    ASSERT_TRUE(waitUntil([&] { return navigator.snackBars()->isShowing(); }));
    EXPECT_EQ(snack(), QStringLiteral("Contact unblocked."));

    actions->menu()->actions().value(0)->trigger();
    EXPECT_NE(reportDialog(), nullptr);
    // Closes the report dialog again, so that it is not left open when the fixture is torn down.
    navigator.pop();
}

} // namespace
} // namespace nestova::test
