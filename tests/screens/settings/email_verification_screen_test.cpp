/*
 * Follows the email verification page through its steps: load the account, request a code, confirm
 * it, done. The account and its verified flag come from /auth/me, and the tests then act through
 * the buttons or through run(), where false requests a code and true confirms the typed one. The
 * page replaces its widgets from step to step, so a test calls settle() after a change and asks
 * the screen for its widgets anew. Held replies are used to look at busy states and at answers
 * that arrive out of order.
 */
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/screens/settings/email_verification_screen.h"
#include "app/widgets/loading_skeleton.h"
#include "tests/screens/settings/settings_page_test.h"

namespace nestova::test {
namespace {

// Wraps the account in "user", the shape in which the page reads /auth/me.
QJsonObject me(bool verified, const QString &email = "ama@example.org")
{
    return QJsonObject{{"user", QJsonObject{{"id", "u1"}, {"email", email}, {"emailVerified", verified}}}};
}

class EmailVerificationTest : public SettingsPageTest {
protected:
    // Returns only after the first load has ended, well or badly, so the /auth/me reply must be
    // registered before and must not be held.
    EmailVerificationScreen *open()
    {
        screen = push(new EmailVerificationScreen(api));
        EXPECT_TRUE(waitUntil([this] { return !screen->isLoading(); }));
        settle();
        return screen;
    }
    // Delivers pending deleteLater() calls, so that widgets of the step before are really gone
    // when a test searches the page.
    void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // The label does not exist while there is no message; an empty string then stands for it.
    QString messageShown() const { return screen->messageLabel() ? screen->messageLabel()->text() : QString(); }

    EmailVerificationScreen *screen = nullptr;
};

TEST_F(EmailVerificationTest, RequestsResendsAndConfirmsACode)
{
    backend->on("GET", "/auth/me", FakeReply::json(me(false)));
    backend->on("POST", "/auth/verify/request", FakeReply::json(QJsonObject{}));
    backend->on("POST", "/auth/verify/confirm", FakeReply::json(QJsonObject{{"verified", true}}));
    open();
    EXPECT_EQ(screen->titleLabel()->text(), "Verify your email");
    EXPECT_EQ(screen->mainButton()->text(), "Send verification code");
    // The code field and the resend button are absent, not merely hidden, until a code has been
    // sent.
    EXPECT_EQ(screen->codeInput(), nullptr);
    EXPECT_EQ(screen->resendButton(), nullptr);

    screen->mainButton()->click();
    // The step may change before the request has fully ended, so both conditions are awaited.
    ASSERT_TRUE(waitUntil([&] { return screen->isCodeSent() && !screen->isBusy(); }));
    settle();
    // Stops the test when there is no request, since the next line reads element 0.
    ASSERT_EQ(backend->requestsTo("POST", "/auth/verify/request").size(), 1);
    EXPECT_EQ(backend->requestsTo("POST", "/auth/verify/request")[0].json(), QJsonObject{});
    EXPECT_EQ(screen->titleLabel()->text(), "Check your inbox");
    EXPECT_EQ(screen->messageLabel(), nullptr); // the first request says nothing more
    ASSERT_NE(screen->codeInput(), nullptr);

    // A half-typed code, so that the empty field after the resend proves that it was cleared.
    screen->codeInput()->setText("12");
    screen->resendButton()->click();
    ASSERT_TRUE(waitUntil([&] { return backend->count("POST", "/auth/verify/request") == 2 && !screen->isBusy(); }));
    settle();
    EXPECT_EQ(messageShown(), "A new code has been sent.");
    EXPECT_TRUE(screen->codeInput()->text().isEmpty());

    screen->codeInput()->setText(" 123456 ");
    screen->mainButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->isVerified() && !screen->isBusy(); }));
    settle();
    const QList<RecordedRequest> confirms = backend->requestsTo("POST", "/auth/verify/confirm");
    ASSERT_EQ(confirms.size(), 1);
    // The blanks around the code are dropped, and the address is the one loaded from /auth/me, as
    // the user never types it.
    EXPECT_EQ(confirms[0].json(), QJsonObject({{"email", "ama@example.org"}, {"code", "123456"}}));
    EXPECT_EQ(screen->titleLabel()->text(), "Email verified");
    EXPECT_EQ(screen->mainButton()->text(), "Done");
    EXPECT_EQ(screen->codeInput(), nullptr);
    screen->mainButton()->click();
    ASSERT_TRUE(pushed->waitDone());
}

TEST_F(EmailVerificationTest, AVerifiedAccountShowsDoneAtOnce)
{
    backend->on("GET", "/auth/me", FakeReply::json(me(true)));
    open();
    EXPECT_EQ(screen->titleLabel()->text(), "Email verified");
    EXPECT_EQ(screen->textLabel()->text(), "Your email address is confirmed. You’re all set.");
    EXPECT_EQ(screen->mainButton()->text(), "Done");
    EXPECT_EQ(screen->findChild<QLabel *>("optionalNote"), nullptr);
    // Even when called directly, run() sends nothing for an address that is already verified.
    runSync(screen->run(false));
    EXPECT_EQ(backend->count("POST", "/auth/verify/request"), 0);
}

TEST_F(EmailVerificationTest, OnlySixDigitsAreSent)
{
    backend->on("GET", "/auth/me", FakeReply::json(me(false)));
    backend->on("POST", "/auth/verify/request", FakeReply::json(QJsonObject{}));
    open();
    // Requesting a code is what brings up the field used below.
    runSync(screen->run(false));
    settle();
    // Letters typed or pasted never reach the field, and it holds six digits at most.
    QTest::keyClicks(screen->codeInput(), "1a2b-3 4c5d6e7");
    EXPECT_EQ(screen->codeInput()->text(), "123456");
    // What is sent is what the field shows, even when the last key pressed was refused.
    backend->on("POST", "/auth/verify/confirm", FakeReply::error(422, "VALIDATION_ERROR", "Invalid code."));
    // The server refuses the code, so the page stays on this step and can send it again below.
    runSync(screen->run(true));
    settle();
    ASSERT_EQ(backend->count("POST", "/auth/verify/confirm"), 1) << messageShown().toStdString();
    EXPECT_EQ(backend->requestsTo("POST", "/auth/verify/confirm")[0].json().toObject().value("code"), "123456");
    QTest::keyClicks(screen->codeInput(), "x");
    runSync(screen->run(true));
    settle();
    // The refused "x" left the six digits untouched, so the same code goes out a second time.
    EXPECT_EQ(backend->count("POST", "/auth/verify/confirm"), 2);

    // Five digits are stopped on the page itself: the message appears and the count stays at 2.
    screen->codeInput()->setText("12345");
    runSync(screen->run(true));
    settle();
    EXPECT_EQ(messageShown(), "Enter the 6-digit code from your email.");
    EXPECT_EQ(backend->count("POST", "/auth/verify/confirm"), 2);
}

TEST_F(EmailVerificationTest, ARefusedCodeKeepsTheTypedCode)
{
    backend->on("GET", "/auth/me", FakeReply::json(me(false)));
    backend->on("POST", "/auth/verify/request", FakeReply::json(QJsonObject{}));
    // The message given for "code" is the one shown, not the general "x".
    backend->on("POST", "/auth/verify/confirm",
                FakeReply::error(422, "VALIDATION_ERROR", "x", {{"code", "This code is not valid or has expired."}}));
    open();
    runSync(screen->run(false));
    settle();
    screen->codeInput()->setText("654321");
    runSync(screen->run(true));
    settle();
    EXPECT_EQ(messageShown(), "This code is not valid or has expired.");
    // A refusal keeps the code so that it can be corrected; only a resend empties the field.
    EXPECT_EQ(screen->codeInput()->text(), "654321");
    EXPECT_TRUE(screen->isCodeSent());
    EXPECT_FALSE(screen->isVerified());
}

TEST_F(EmailVerificationTest, WhileBusyTheButtonsWait)
{
    backend->on("GET", "/auth/me", FakeReply::json(me(false)));
    backend->on("POST", "/auth/verify/request", FakeReply::json(QJsonObject{}).held());
    open();
    Pending<void> requesting(screen->run(false));
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    settle();
    EXPECT_FALSE(screen->mainButton()->isEnabled());
    // The busy button has no visible label, so its accessible name has to say what is going on.
    EXPECT_TRUE(screen->mainButton()->text().isEmpty());
    EXPECT_EQ(screen->mainButton()->accessibleName(), "Verifying email");
    // This returns although the reply is still held, because a busy page ignores the call. The
    // count of 1 below confirms it.
    runSync(screen->run(false)); // a second press does nothing
    backend->release();
    requesting.get();
    EXPECT_EQ(backend->count("POST", "/auth/verify/request"), 1);
}

// Two loads overlap and are answered in reverse order. The page must keep the answer to the load
// started last, whichever arrives last.
TEST_F(EmailVerificationTest, AnOlderLoadThatAnswersLastIsDropped)
{
    backend->on("GET", "/auth/me", FakeReply::json(me(false)));
    open();
    backend->on("GET", "/auth/me", FakeReply::json(me(false, "old@example.org")).held());
    Pending<void> older(screen->load());
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // The request already held keeps its "old" reply; only the next request gets this one.
    backend->on("GET", "/auth/me", FakeReply::json(me(true, "new@example.org")).held());
    Pending<void> newer(screen->load());
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 2; }));

    // Held replies are numbered in order of arrival: 0 is the older load, 1 the newer.
    backend->release(1);
    ASSERT_TRUE(newer.waitDone());
    EXPECT_EQ(screen->email(), "new@example.org");
    backend->release(0);
    ASSERT_TRUE(older.waitDone());
    settle();
    EXPECT_EQ(screen->email(), "new@example.org") << "the older answer came last and must not win";
    // The older answer says "not verified", so the flag would also show if it had won.
    EXPECT_TRUE(screen->isVerified());
    EXPECT_EQ(screen->titleLabel()->text(), "Email verified");
}

TEST_F(EmailVerificationTest, AFailedLoadIsRetriedWhenTheUserActs)
{
    backend->on("GET", "/auth/me", FakeReply::error(503, "DOWN", "x"));
    open();
    EXPECT_EQ(messageShown(), "Could not load verification status. Please try again.");
    // The page stays usable after a failed load, because pressing this button is what tries the
    // load again.
    EXPECT_EQ(screen->mainButton()->text(), "Send verification code");
    EXPECT_EQ(screen->findChild<QFrame *>("addressCard"), nullptr);

    // Still no address: nothing is sent.
    runSync(screen->run(false));
    settle();
    EXPECT_EQ(messageShown(), "Could not load your account. Please try again.");
    EXPECT_EQ(backend->count("POST", "/auth/verify/request"), 0);

    // The reload finds the address verified meanwhile: still nothing is sent.
    backend->on("GET", "/auth/me", FakeReply::json(me(true)));
    // The load inside run() now succeeds and reports a verified address, so run() must stop before
    // it asks for a code.
    runSync(screen->run(false));
    settle();
    EXPECT_TRUE(screen->isVerified());
    EXPECT_EQ(screen->titleLabel()->text(), "Email verified");
    EXPECT_EQ(backend->count("POST", "/auth/verify/request"), 0);
}

TEST_F(EmailVerificationTest, APlaceholderShowsWhileLoading)
{
    backend->on("GET", "/auth/me", FakeReply::json(me(false)).held());
    // Pushed by hand, because open() would wait for a load that cannot end while its reply is
    // held.
    screen = push(new EmailVerificationScreen(api));
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    const QList<LoadingSkeleton *> skeletons = screen->findChildren<LoadingSkeleton *>();
    ASSERT_EQ(skeletons.size(), 1);
    EXPECT_EQ(skeletons[0]->layout(), SkeletonLayout::form);
    EXPECT_EQ(skeletons[0]->count(), 2);
    runSync(screen->run(false)); // nothing while loading
    backend->release();
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    EXPECT_EQ(screen->email(), "ama@example.org");
    // The call made during the load was dropped, not queued: no request follows once the load is
    // done.
    EXPECT_EQ(backend->count("POST", "/auth/verify/request"), 0);
}

} // namespace
} // namespace nestova::test
