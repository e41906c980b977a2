/*
 * Drives the account details form and the password form against a scripted backend, checking what
 * is sent, what is shown and whether the page closes. Replies are registered with backend->on()
 * before the save that needs them, and the fixture's open() pushes the page. A save is started by
 * clicking the button or by calling save() directly. `pushed` finishes when the page closes and
 * then holds its result, so an unfinished `pushed` means that the page is still there.
 */
#include <QLabel>
#include <QCheckBox>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>

#include "app/screens/settings/account_details_screen.h"
#include "app/screens/settings/password_settings_screen.h"
#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "tests/screens/settings/settings_page_test.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// The tests compare inputs with these exact strings, so a change here needs the same change in
// their expectations.
const QJsonObject kUser{{"id", "u1"},           {"displayName", "Ama Mensah"}, {"username", "ama"},
                        {"phone", "+263 77 123 4567"}, {"email", "ama@example.org"}};

// Builds the reply to a successful save. The display name differs from the one in kUser, so a test
// can tell the server's record from the record the page was opened with.
QJsonObject savedUser(const QString &username, const QString &phone)
{
    // The inserts change only this copy; kUser is shared by the tests and must keep its values.
    QJsonObject user = kUser;
    user.insert("username", username);
    user.insert("phone", phone);
    user.insert("displayName", "Ama K. Mensah");
    return QJsonObject{{"user", user}};
}

// The screen pointer is null until open() runs. Only the check of the static validator can do
// without it.
class AccountDetailsTest : public SettingsPageTest {
protected:
    // Takes the record by value, so a test can pass a changed copy. The co_return makes the
    // support callback a coroutine, as its Task return type demands; it only counts its calls.
    AccountDetailsScreen *open(QJsonObject user = kUser)
    {
        screen = push(new AccountDetailsScreen(api, user, [this](const QWidget *) -> QCoro::Task<> {
            ++helpOpened;
            co_return;
        }));
        return screen;
    }

    AccountDetailsScreen *screen = nullptr;
    int helpOpened = 0;
};

TEST_F(AccountDetailsTest, UsernameRule)
{
    struct Case {
        QString value;
        bool valid;
    };
    // Both length limits are tested from either side: "ab" (2) fails and "ama" (3) passes, 30
    // characters pass and 31 fail. Blanks around the name are ignored, as "  kofi.b_2  " shows,
    // but a blank inside it is an error.
    const QList<Case> cases{
        {"ama", true},          {"  kofi.b_2  ", true}, {"a.b", true},           {"ab", false},
        {"1abc", false},        {"_abc", false},        {"ama mensah", false},   {"", false},
        {QString(30, 'a'), true}, {QString(31, 'a'), false},
    };
    for (const Case &c : cases) {
        const std::optional<QString> error = AccountDetailsScreen::validateUsername(c.value);
        EXPECT_EQ(!error.has_value(), c.valid) << c.value.toStdString();
        // One text covers every broken rule, the empty name included.
        if (error) {
            EXPECT_EQ(*error, QStringLiteral("Use 3–30 characters; start with a letter"));
        }
    }
}

TEST_F(AccountDetailsTest, ShowsTheRecordAndSavesTrimmedValues)
{
    backend->on("PATCH", "/profile/details", FakeReply::json(savedUser("kofi", "+263 71 000 0000")));
    open();
    EXPECT_EQ(screen->fullNameInput()->text(), "Ama Mensah");
    EXPECT_TRUE(screen->fullNameInput()->isReadOnly());
    EXPECT_EQ(screen->usernameInput()->text(), "ama");
    // The "@" stands before the username without being part of it.
    auto *prefix = screen->usernameInput()->findChild<QLabel *>("fieldPrefix");
    // Must be an ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(prefix, nullptr);
    EXPECT_EQ(prefix->text(), "@");
    EXPECT_EQ(screen->phoneInput()->text(), "+263 77 123 4567");
    screen->supportButton()->click();
    EXPECT_EQ(helpOpened, 1);

    // The blanks at the ends must be gone from the request below, while the inner blanks of the
    // phone number stay.
    screen->usernameInput()->setText("  kofi ");
    screen->phoneInput()->setText(" +263 71 000 0000 ");
    screen->saveButton()->click();
    // The click does not hand back the save's task, so the test waits for the page to close
    // instead.
    ASSERT_TRUE(pushed->waitDone());
    // True tells the opener that something was saved; leaving without saving gives an invalid
    // QVariant.
    EXPECT_EQ(pushed->get(), QVariant(true));
    const QList<RecordedRequest> sent = backend->requestsTo("PATCH", "/profile/details");
    ASSERT_EQ(sent.size(), 1);
    // Compares the whole object, so an extra key such as the read-only display name would fail
    // too.
    EXPECT_EQ(sent[0].json(), QJsonObject({{"username", "kofi"}, {"phone", "+263 71 000 0000"}}));
    // The stored display name follows the server's record.
    EXPECT_EQ(prefs->values.value("displayName").toString(), "Ama K. Mensah");
}

TEST_F(AccountDetailsTest, InvalidFieldsSendNothing)
{
    QJsonObject withoutPhone = kUser;
    // A record without the key must open as an empty field, which then fails the required check.
    withoutPhone.remove("phone");
    open(withoutPhone);
    EXPECT_TRUE(screen->phoneInput()->text().isEmpty());
    screen->usernameInput()->setText("9lives");
    // Runs the save to its end, so the errors below are already set when they are read.
    runSync(screen->save());
    EXPECT_EQ(screen->usernameField()->errorText(), QStringLiteral("Use 3–30 characters; start with a letter"));
    EXPECT_EQ(screen->phoneField()->errorText(), QStringLiteral("Phone number is required"));
    // Both fields show their errors after one save, so checking does not stop at the first bad
    // field, and no request leaves the page.
    EXPECT_EQ(backend->requests().size(), 0);
    EXPECT_FALSE(pushed->isDone());
}

TEST_F(AccountDetailsTest, ARefusalShowsTheDialogAndTheMessagesUnderTheFields)
{
    // The reply carries a general message and one for "username". The dialog shows the field's
    // message in place of the general one.
    backend->on("PATCH", "/profile/details",
                FakeReply::error(409, "CONFLICT", "Some details are already in use.",
                                 {{"username", "That username is already taken."}}));
    open();
    // The trailing blank is there for the check below that a failed save leaves the typed text as
    // it was, not trimmed.
    screen->usernameInput()->setText("kofi ");
    runSync(screen->save());
    ASSERT_TRUE(waitForErrorDialog());
    EXPECT_EQ(errorDialogText(), "That username is already taken.");
    EXPECT_EQ(screen->usernameField()->errorText(), QStringLiteral("That username is already taken."));
    EXPECT_FALSE(screen->phoneField()->errorText().has_value());
    EXPECT_EQ(screen->usernameInput()->text(), "kofi ");
    EXPECT_FALSE(screen->isSaving());
    EXPECT_TRUE(screen->saveButton()->isEnabled());
    EXPECT_FALSE(pushed->isDone());

    // Another name clears the message at the next check.
    screen->usernameInput()->setText("kofi2");
    // The local rule accepts "kofi2", so true here means that the server's earlier message no
    // longer counts against the field.
    EXPECT_TRUE(screen->usernameField()->validate());
}

TEST_F(AccountDetailsTest, FailuresThatAreNotRefusalsShowTheirText)
{
    struct Case {
        const char *name;
        FakeReply reply;
        QString text;
    };
    // The 503 reply carries the message "x", yet a fixed text is expected: for this status the
    // server's own words are not shown.
    const QList<Case> cases{
        {"unreadable", FakeReply::garbled(), "Nestova returned an unexpected response. Please try again."},
        {"no connection", FakeReply::drop(), "Offline"},
        {"server down", FakeReply::error(503, "DOWN", "x"), "Nestova is temporarily unavailable. Please try again shortly."},
    };
    open();
    for (const Case &c : cases) {
        // Takes the place of the reply registered in the round before.
        backend->on("PATCH", "/profile/details", c.reply);
        runSync(screen->save());
        ASSERT_TRUE(waitForErrorDialog()) << c.name;
        EXPECT_EQ(errorDialogText(), c.text) << c.name;
        EXPECT_FALSE(screen->usernameField()->errorText().has_value()) << c.name;
        // Removes the dialog; otherwise the next round could find this one and compare the wrong
        // text.
        navigator.pop();
    }
}

TEST_F(AccountDetailsTest, WhileSavingThePageStaysAndIsDisabled)
{
    // held() keeps the reply back until release(), which leaves time to look at the page in
    // mid-save.
    backend->on("PATCH", "/profile/details", FakeReply::json(savedUser("ama", "+263 77 123 4567")).held());
    open();
    // runSync() would wait here for a reply that is released only further down, so the save is
    // kept as a Pending.
    Pending<void> saving(screen->save());
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(screen->isSaving());
    EXPECT_EQ(screen->saveButton()->text(), "Saving…");
    EXPECT_FALSE(screen->saveButton()->isEnabled());
    EXPECT_FALSE(screen->usernameInput()->isEnabled());
    EXPECT_FALSE(screen->phoneInput()->isEnabled());
    EXPECT_FALSE(screen->supportButton()->isEnabled());
    // A page that is saving refuses to be popped, so the save's result is not lost.
    EXPECT_FALSE(runSync(navigator.maybePop()));
    EXPECT_TRUE(navigator.isTopRoute(screen));
    EXPECT_FALSE(pushed->isDone());
    backend->release();
    saving.get();
    ASSERT_TRUE(pushed->waitDone());
    EXPECT_EQ(pushed->get(), QVariant(true));
}

TEST_F(AccountDetailsTest, LeavingWithoutSavingGivesNoResult)
{
    open();
    EXPECT_TRUE(runSync(navigator.maybePop()));
    ASSERT_TRUE(pushed->waitDone());
    EXPECT_FALSE(pushed->get().isValid());
}

class PasswordSettingsTest : public SettingsPageTest {
protected:
    PasswordSettingsScreen *open()
    {
        screen = push(new PasswordSettingsScreen(api));
        return screen;
    }
    // Needs open() first, since it writes through the screen pointer.
    void fill(const QString &current, const QString &next, const QString &confirmation)
    {
        screen->currentInput()->setText(current);
        screen->newInput()->setText(next);
        screen->confirmInput()->setText(confirmation);
    }

    PasswordSettingsScreen *screen = nullptr;
};

TEST_F(PasswordSettingsTest, Validators)
{
    struct Case {
        QString current, next, confirmation;
        // An empty optional means that the field must show no error.
        std::optional<QString> currentError, newError, confirmError;
    };
    const QString length = "Use 4–128 characters";
    // Lengths 4 and 128 pass, 3 and 129 fail. "  a " passes only because its three blanks count
    // towards the 4. In the third row two fields fail at once, while the confirmation matches and
    // stays without an error.
    const QList<Case> cases{
        {"old", "abcd", "abcd", {}, {}, {}},
        {"old", QString(128, 'x'), QString(128, 'x'), {}, {}, {}},
        {"", "abc", "abc", "Enter your current password", length, {}},
        {"old", QString(129, 'x'), QString(129, 'x'), {}, length, {}},
        {"old", "  a ", "  a ", {}, {}, {}}, // blanks count
        {"old", "secret", "secret ", {}, {}, "Passwords do not match"},
    };
    // One page serves all the rows, so each validate() must also clear what the row before left
    // behind.
    open();
    for (const Case &c : cases) {
        fill(c.current, c.next, c.confirmation);
        screen->form()->validate();
        EXPECT_EQ(screen->currentField()->errorText(), c.currentError) << c.next.toStdString();
        EXPECT_EQ(screen->newField()->errorText(), c.newError) << c.next.toStdString();
        EXPECT_EQ(screen->confirmField()->errorText(), c.confirmError) << c.next.toStdString();
    }
}

TEST_F(PasswordSettingsTest, SendsThePasswordsAsTypedAndCloses)
{
    backend->on("POST", "/profile/password", FakeReply::json(QJsonObject{}));
    open();
    EXPECT_EQ(screen->newInput()->echoMode(), QLineEdit::Password);
    screen->showPasswordsBox()->click();
    for (QLineEdit *input : {screen->currentInput(), screen->newInput(), screen->confirmInput()})
        EXPECT_EQ(input->echoMode(), QLineEdit::Normal);
    EXPECT_FALSE(screen->isObscured());

    // Unlike the username and phone, passwords keep their outer blanks, which may be part of the
    // secret.
    fill(" old pass ", " new pass ", " new pass ");
    screen->saveButton()->click();
    ASSERT_TRUE(pushed->waitDone());
    // This page closes without a value even after success; the snack bar carries the news.
    EXPECT_FALSE(pushed->get().isValid());
    const QList<RecordedRequest> sent = backend->requestsTo("POST", "/profile/password");
    ASSERT_EQ(sent.size(), 1);
    // The confirmation is only compared on the page and is not sent.
    EXPECT_EQ(sent[0].json(), QJsonObject({{"currentPassword", " old pass "}, {"password", " new pass "}}));
    EXPECT_EQ(snackBarText(), "Password changed. Other sessions have been signed out.");
}

TEST_F(PasswordSettingsTest, AWrongCurrentPasswordIsShownUnderItsField)
{
    // The key "currentPassword" decides which field shows the message; the new password's field
    // stays clean.
    backend->on("POST", "/profile/password",
                FakeReply::error(422, "VALIDATION_ERROR", "Check the form.",
                                 {{"currentPassword", "Your current password is not correct."}}));
    open();
    fill("wrong", "newpass", "newpass");
    runSync(screen->save());
    ASSERT_TRUE(waitForErrorDialog());
    EXPECT_EQ(errorDialogText(), "Your current password is not correct.");
    EXPECT_EQ(screen->currentField()->errorText(), QStringLiteral("Your current password is not correct."));
    EXPECT_FALSE(screen->newField()->errorText().has_value());
    EXPECT_EQ(screen->currentInput()->text(), "wrong");
    EXPECT_TRUE(screen->saveButton()->isEnabled());
    EXPECT_EQ(screen->saveButton()->text(), "Update password");
    EXPECT_FALSE(pushed->isDone());
}

TEST_F(PasswordSettingsTest, ATimeOutShowsOfflineAndKeepsThePage)
{
    backend->on("POST", "/profile/password", FakeReply::stall());
    open();
    fill("oldpass", "newpass", "newpass");
    Pending<void> saving(screen->save());
    // The request must be under way before the clock is moved, or there would be no wait to time
    // out.
    ASSERT_TRUE(backend->waitForRequests(1));
    EXPECT_FALSE(screen->showPasswordsBox()->isEnabled());
    EXPECT_EQ(screen->saveButton()->text(), "Updating…");
    EXPECT_FALSE(runSync(navigator.maybePop()));
    // Moves the test's clock, so no real waiting is needed; 45 seconds is the most the save may
    // take to give up.
    ASSERT_TRUE(clock->advanceUntil(45s, [&] { return saving.isDone(); }));
    saving.get();
    ASSERT_TRUE(waitForErrorDialog());
    EXPECT_EQ(errorDialogText(), "Offline");
    EXPECT_FALSE(screen->isSaving());
    EXPECT_FALSE(pushed->isDone());
}

} // namespace
} // namespace nestova::test
