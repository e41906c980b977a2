/*
 * Drives the sign-in, password-reset and registration page as a user would, against a fake server
 * and fake stores, and checks what it sends, stores and shows. A test first sets the server's
 * replies with backend->on(), then open() pushes a LoginPage on the fixture's navigator, and
 * type(), press() and submit() act on it. Server work finishes in the event loop, so results are
 * awaited with waitUntil(), while delays and time-outs move by clock->advance(). Afterwards the
 * tests read the page's state, the recorded requests and the stored values. Where a section or
 * dialog is replaced, settle() or closeDialog() first carries out the pending deletions, so that
 * lookups by name do not find old widgets.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextDocumentFragment>

#include "app/root/campus_startup_gate.h"
#include "app/screens/auth/account_type_field.h"
#include "app/screens/auth/activity_choices.h"
#include "app/screens/auth/auth_brand_panel.h"
#include "app/screens/auth/auth_help_dialog.h"
#include "app/screens/auth/auth_validators.h"
#include "app/screens/auth/campus_wordmark.h"
#include "app/screens/auth/login_page.h"
#include "app/widgets/institution_picker.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "engine/theme/theme_scope.h"
#include "tests/support/app_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"
#include "tests/support/test_paths.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

// A full answer to a sign-in or registration. An undefined display name leaves the member out
// altogether, which is not the same as null; any other value goes in unchecked, so session(5)
// gives a name that is a number.
QJsonObject session(const QJsonValue &displayName = "Ann Moyo")
{
    QJsonObject user{{"id", "u1"}, {"email", "ann@example.com"}, {"username", "ann"}};
    if (!displayName.isUndefined())
        user.insert("displayName", displayName);
    return {{"accessToken", "access-0123456789-0123456789-0123456789"},
            {"refreshToken", "refresh-1"},
            {"expiresIn", 900},
            {"user", user}};
}

// Builds the `fields` array of a validation error. The pairs keep their order and their
// duplicates, since the page's handling of both is under test.
QJsonArray fieldErrors(const QList<QPair<QString, QString>> &list)
{
    QJsonArray array;
    for (const auto &[field, message] : list)
        array.append(QJsonObject{{"field", field}, {"message", message}});
    return array;
}

// Holds one navigator and the page under test. The state is shared by the helpers, so a test that
// brings up its page in another way has to set `page` itself before it calls type(), press() or
// submit().
class LoginPageTest : public BackendTest {
protected:
    void SetUp() override
    {
        // The base goes first here and last in TearDown, so the navigator and its pages live
        // wholly within the time in which the base's fakes are set up.
        BackendTest::SetUp();
        navigator = std::make_unique<Navigator>();
        navigator->resize(420, 900);
        // A bare widget takes the start-up route, so a test can see the page hand over to "/"
        // without running the real gate.
        navigator->registerRoute("/", [](const QVariant &) {
            auto *gate = new QWidget;
            gate->setObjectName("gate");
            return gate;
        });
    }
    void TearDown() override
    {
        navigator.reset();
        BackendTest::TearDown();
    }

    LoginPage *open(LoginPage::Callback onSignedIn = {})
    {
        // `page` is a plain pointer and is not cleared when the route goes. A test that pops the
        // page must leave `page` alone from then on and judge by the fixture, the stores or the
        // server instead.
        page = new LoginPage(std::move(onSignedIn));
        // emplace() replaces the pending result of an earlier push, so open() can run again within
        // one test, as the screenshot loop does.
        pushed.emplace(navigator->push(page, "/login"));
        navigator->show();
        return page;
    }
    // A callback that counts its runs.
    LoginPage::Callback counting()
    {
        // The captured `this` lives in the lambda object and not in the coroutine's frame. That
        // holds here because the body reaches co_return without suspending; a co_await added
        // before the count would need the lambda to outlive the wait. The count is in the fixture,
        // so it can still be read after the page has closed.
        return [this]() -> QCoro::Task<> {
            ++signedInRuns;
            co_return;
        };
    }
    // Replaces the whole text in one change, blanks included. It needs no focus and also works on
    // fields of a step that is not showing.
    void type(const QString &field, const QString &text) { page->field(field)->setText(text); }
    void press(const QString &text)
    {
        QAbstractButton *button = page->link(text);
        // A failed ASSERT leaves this helper but not the test that called it, so the test runs on
        // and may report further failures that stem from this one.
        ASSERT_NE(button, nullptr) << text.toStdString();
        button->click();
    }
    void submit()
    {
        ASSERT_NE(page->primaryButton(), nullptr);
        // click() does nothing on a disabled button. While the page is busy this helper therefore
        // cannot start a second submission, and a test of that case has to call the page's own
        // method.
        page->primaryButton()->click();
    }
    // The message of the error dialog once it shows; the test fails when none shows.
    QString dialogMessage(QString *title = nullptr, const std::source_location &where = std::source_location::current())
    {
        // Polls for the label by its object name, as the dialog appears only after the reply has
        // been handled. The default argument takes the caller's source location, so a time-out is
        // reported at the test's line and not in this helper. After ten seconds without a dialog
        // the result is empty and `title` is left as it was.
        QLabel *label = nullptr;
        if (!waitUntil([&] { return (label = navigator->findChild<QLabel *>("appErrorMessage")) != nullptr; },
                       std::chrono::seconds(10), where))
            return {};
        if (title) {
            // The title has no object name to go by here, so it is found among the labels of the
            // same window by its `role` property.
            for (QLabel *l : label->window()->findChildren<QLabel *>())
                if (l->property("role") == "dialogTitle")
                    *title = l->text();
        }
        // The label holds markup. Turning it into plain text undoes the escapes and gives line
        // breaks as "\n", which is the form the expected messages are written in.
        return QTextDocumentFragment::fromHtml(label->text()).toPlainText();
    }
    void closeDialog()
    {
        // Popping alone may leave the dialog waiting for its deferred deletion. Carrying that out
        // at once keeps the next dialogMessage() from finding the old label and returning the old
        // message.
        navigator->pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QString snack() const { return navigator->snackBars()->currentText(); }
    QString fieldError(const QString &field) const
    {
        // Gives an empty string both for a field without an error and for a field whose wrapper is
        // not in the page. An expected "" thus does not prove that the field is there; a test that
        // depends on it must look for the wrapper too.
        auto *wrapper = page->findChild<FormField *>(field + "FormField");
        return wrapper && wrapper->errorText() ? *wrapper->errorText() : QString();
    }
    // Answers every availability check from `taken` (field → values taken), holding none.
    void serveAvailability(QHash<QString, QStringList> taken = {})
    {
        // A field missing from `taken` has an empty list, so each of its values is available. The
        // comparison is exact: the page asks in lower case, so user names and e-mail addresses
        // must be listed in lower case, or they would count as free.
        backend->on("POST", "/auth/availability", [taken](const RecordedRequest &request) {
            const QJsonObject body = request.json().toObject();
            return FakeReply::json(QJsonObject{{"available", !taken.value(body["field"].toString()).contains(body["value"].toString())}});
        });
    }
    QList<QJsonObject> availabilityRequests() const
    {
        // The parsed bodies keep the order of the recorded requests, so last() is the newest check
        // and size() tells how many have gone out so far.
        QList<QJsonObject> out;
        for (const RecordedRequest &r : backend->requestsTo("POST", "/auth/availability"))
            out << r.json().toObject();
        return out;
    }
    // Fills step 0 with valid details.
    void fillDetails()
    {
        // The blanks around the values and the capitals are deliberate: they show what the page
        // trims and where it lowers the case. The availability check sends the user name in lower
        // case, while the registration body keeps it as typed. In registration mode each valid
        // user name, e-mail address and phone number also starts its own delayed check, three in
        // all.
        type("fullName", "  Tendai Moyo ");
        type("username", "Tendai.M");
        type("email", " Tendai@Example.com ");
        type("phone", " +263 77 123 4599 ");
    }
    // Runs the deletions that deleteLater() has queued, for all objects. An ordinary
    // processEvents() can leave these waiting, and then a lookup by name may still meet a widget
    // of the section just left.
    void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Owned by the fixture and made anew for each test; the screenshot test also replaces it
    // within its loop.
    std::unique_ptr<Navigator> navigator;
    // Not owned here. It is set by open(), or by the test that takes the page from the start-up
    // gate.
    LoginPage *page = nullptr;
    std::optional<Pending<QVariant>> pushed;
    // Counts how often the callback from counting() has run; it stays at 0 in tests that open the
    // page without it.
    int signedInRuns = 0;
};

} // namespace

// Tests the rules as plain functions, with no page: each gives no value for accepted input and the
// message otherwise. The rows sit in pairs at the limits, such as 128 and 129 characters for a new
// password. They also fix that blanks count in passwords but are trimmed from codes, names and
// addresses, and that digits of another script are refused in a code.
TEST(AuthValidators, FieldRules)
{
    using namespace auth_validators;
    // This local hides the validator of the same name, which is why the rows below call
    // auth_validators::email in full.
    const QString email = "Enter a valid email address";
    const QString code = "Enter the 6 digit code";
    const QString tooShort = "Password must be at least 4 characters";
    const QString tooLong = "Password must be at most 128 characters";
    const QString name = "Use 3–30 letters, numbers, dots or underscores; start with a letter";
    // The ending has 9 characters, so 311 letters before it make 320 in all, the longest address
    // accepted. One more letter in front gives the refused 321.
    const QString local320 = QString(320 - 9, 'a') + "@mail.com";
    // An empty `want` means the input must be accepted. Comparing the optionals as a whole tells
    // "no error" from an error with an empty text.
    struct Case {
        const char *what;
        std::optional<QString> got;
        std::optional<QString> want;
    } cases[] = {
        {"identifier of blanks", identifier("   "), "Enter your email or username"},
        {"identifier", identifier(" ann "), std::nullopt},
        {"password of blanks", signInPassword("   "), "Enter your password"},
        {"password with blanks around", signInPassword("  pw"), std::nullopt},
        {"e-mail of 320", auth_validators::email(local320), std::nullopt},
        {"e-mail of 321", auth_validators::email("a" + local320), email},
        {"e-mail with blanks around", auth_validators::email("  a@b.co  "), std::nullopt},
        {"e-mail without a dot after @", auth_validators::email("a@b"), email},
        {"e-mail with two @", auth_validators::email("a@b@c.co"), email},
        {"e-mail with a no-break space inside", auth_validators::email(QString::fromUtf8("ann\u00a0m@b.co")), email},
        {"e-mail with an ideographic space inside", auth_validators::email(QString::fromUtf8("ann@b\u3000x.co")), email},
        {"code of 5", otpCode("12345"), code},
        {"code of 7", otpCode("1234567"), code},
        {"code with blanks around", otpCode(" 123456 "), std::nullopt},
        {"code of other digits", otpCode("١٢٣٤٥٦"), code},
        {"password of 3", newPassword("abc"), tooShort},
        {"password of 4 blanks", newPassword("    "), std::nullopt},
        {"password of 128", newPassword(QString(128, 'x')), std::nullopt},
        {"password of 129", newPassword(QString(129, 'x')), tooLong},
        {"confirmation differs", confirmation("abcd", "abce"), "Passwords do not match."},
        {"confirmation equal but short", confirmation("abc", "abc"), tooShort},
        {"username of 2", username("ab"), name},
        {"username starting with a digit", username("1abc"), name},
        {"username with blanks around", username(" Ann.M_1 "), std::nullopt},
        {"username of 31", username("a" + QString(30, 'b')), name},
        {"username with a hyphen", username("ann-m"), name},
    };
    // EXPECT and not ASSERT, so one run reports each failing row by its label.
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

TEST_F(LoginPageTest, SignInStoresTheSessionAndShowsTheSignedInView)
{
    backend->on("POST", "/auth/login", FakeReply::json(session()));
    open(counting());
    EXPECT_EQ(page->sectionKey(), "login");
    // Blanks surround both values: the body further down must hold the identifier trimmed and the
    // password exactly as typed.
    type("identifier", "  ann@example.com ");
    type("password", "  secret ");
    // The box starts ticked, so one click turns it off and the request must say false. Left alone,
    // the test could not tell a value that is read from one that is fixed.
    page->findChild<QCheckBox *>("rememberBox")->click(); // remember off
    submit();
    ASSERT_TRUE(waitUntil([&] { return page->mode() == AuthMode::signedIn; }));

    const QList<RecordedRequest> sent = backend->requestsTo("POST", "/auth/login");
    ASSERT_EQ(sent.size(), 1);
    // Compares the whole object, so a member too many fails as well as one missing or wrong.
    EXPECT_EQ(sent[0].json(), QJsonObject({{"identifier", "ann@example.com"}, {"password", "  secret "}, {"remember", false}}));
    // The two tokens belong in the secure store and the user's id in the ordinary preferences; a
    // change that moves either breaks sessions already stored.
    EXPECT_EQ(secure->values.value("accessToken"), session()["accessToken"].toString());
    EXPECT_EQ(secure->values.value("refreshToken"), "refresh-1");
    EXPECT_EQ(prefs->values.value("userId").toString(), "u1");
    EXPECT_EQ(signedInRuns, 1);
    EXPECT_FALSE(page->busy());
    QStringList texts;
    // Searches within the current section, so texts elsewhere on the page cannot satisfy the
    // checks.
    for (QLabel *label : page->section()->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("You are signed in"));
    EXPECT_TRUE(texts.contains("Welcome to Nestova, Ann Moyo."));

    // "Continue to app" puts the start-up gate in the page's place.
    page->findChild<QPushButton *>("continueButton")->click();
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteName() == "/"; }));
    // A depth of 1 shows that the gate has replaced the page. Had it been pushed on top, the route
    // name would be the same but the depth 2, and going back would lead to the sign-in form.
    EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(LoginPageTest, ANamelessUserIsGreetedAsNestovaUserAndCanSignOut)
{
    // Undefined makes session() omit the display name, so the greeting has to fall back to its
    // fixed text.
    backend->on("POST", "/auth/login", FakeReply::json(session(QJsonValue::Undefined)));
    open();
    type("identifier", "ann");
    type("password", "pw");
    // Submits by the Return key in the password field instead of the button, so this way in is
    // covered too.
    QTest::keyClick(page->field("password"), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return page->mode() == AuthMode::signedIn; }));
    EXPECT_EQ(page->displayName(), "Nestova user");

    press("Sign out");
    ASSERT_TRUE(waitUntil([&] { return page->mode() == AuthMode::login; }));
    // Signing out must remove both tokens: a refresh token left behind could still renew the
    // session. The password typed before must not reappear in the form either.
    EXPECT_FALSE(secure->values.contains("accessToken"));
    EXPECT_FALSE(secure->values.contains("refreshToken"));
    EXPECT_EQ(page->text("password"), "");
}

TEST_F(LoginPageTest, AnInvalidFormSendsNothing)
{
    open();
    // Blanks alone count as empty in both fields, even though blanks around a password are
    // otherwise kept.
    type("identifier", "   ");
    type("password", "   ");
    submit();
    settle();
    EXPECT_EQ(fieldError("identifier"), "Enter your email or username");
    EXPECT_EQ(fieldError("password"), "Enter your password");
    EXPECT_FALSE(page->busy());
    // Looks at the whole record and not just at the sign-in route: the refused form must cause no
    // request of any kind.
    EXPECT_TRUE(backend->requests().isEmpty());
}

// One page goes through the whole list of failures. Each round submits the same text again, so it
// also shows that the failure before it left the form usable.
TEST_F(LoginPageTest, FailuresShowTheirTextAndKeepTheForm)
{
    open();
    type("identifier", "ann");
    type("password", "pw");
    struct Case {
        const char *name;
        FakeReply reply;
        QString message;
    };
    // In the first case four field errors give three lines: the third repeats the second's text
    // and is dropped, the fourth is put into plainer words, and the general message is not shown.
    // The two cases that answer with success still fail, one for want of tokens and one in the
    // session store, and each must end in a dialog rather than a half-made session.
    const QList<Case> cases{
        {"field errors, de-duplicated, in the reply's order",
         FakeReply::json(QJsonObject{{"error", QJsonObject{{"code", "VALIDATION_ERROR"},
                                                            {"message", "Invalid"},
                                                            {"fields", fieldErrors({{"email", "An account with this email already exists."},
                                                                                    {"username", "That username is already taken."},
                                                                                    {"phone", "That username is already taken."},
                                                                                    {"displayName", "Too small: expected string to have >=2 characters"}})}}}},
                         400),
         "An account with this email already exists.\nThat username is already taken.\nName must contain at least 2 characters."},
        {"502 with an HTML page", FakeReply::html(502), "Nestova is temporarily unavailable. Please try again shortly."},
        {"wrong password", FakeReply::error(401, "INVALID_CREDENTIALS", "Incorrect email, username or password."),
         "Incorrect email, username or password."},
        {"a session answer without tokens", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "u1"}}}}),
         "Nestova returned an unexpected response. Please try again shortly."},
        // The session store refuses a display name that is not text: not an ApiException.
        {"a session the store refuses", FakeReply::json(session(5)), "Could not complete this request. Please try again."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each round sets the route's reply again before it submits, so the answer is the one of
        // the current case.
        backend->on("POST", "/auth/login", c.reply);
        submit();
        QString title;
        EXPECT_EQ(dialogMessage(&title), c.message);
        EXPECT_EQ(title, "Please check and try again");
        EXPECT_EQ(page->mode(), AuthMode::login);
        EXPECT_FALSE(page->busy());
        EXPECT_EQ(page->text("identifier"), "ann");
        EXPECT_EQ(page->text("password"), "pw");
        // The dialog has to be gone before the next round, or dialogMessage() would return this
        // round's text straight away.
        closeDialog();
    }
    // The last case carried valid tokens and failed only on the display name, so this also shows
    // that the tokens are not kept when the store refuses the rest.
    EXPECT_FALSE(secure->values.contains("accessToken")) << "an incomplete answer stores nothing";
}

TEST_F(LoginPageTest, ASilentServerGivesTheTimeOutTextAfterTwentyFiveSeconds)
{
    backend->on("POST", "/auth/login", FakeReply::stall());
    open();
    type("identifier", "ann");
    type("password", "pw");
    submit();
    // The clock moves only after the request has gone out. Advancing it earlier could pass before
    // the time-out has begun to run.
    ASSERT_TRUE(backend->waitForRequests(1));
    EXPECT_TRUE(page->busy());
    // While busy: text fields and links wait, password fields do not, the button shows its mark.
    EXPECT_FALSE(page->field("identifier")->isEnabled());
    EXPECT_TRUE(page->field("password")->isEnabled());
    EXPECT_FALSE(page->primaryButton()->isEnabled());
    EXPECT_FALSE(page->busyMark()->isHidden());
    EXPECT_EQ(page->busyMark()->label(), "Sign in in progress");
    EXPECT_FALSE(page->link("Forgot password?")->isEnabled());
    EXPECT_FALSE(page->link("New here? Create an account")->isEnabled());
    // Calls the page's method directly because the disabled button would swallow a click. So it is
    // the guard in the page that is tested and not the state of the button.
    runSync(page->run(&LoginPage::submitLogin)); // a second submission while busy sends nothing
    EXPECT_EQ(backend->count("POST", "/auth/login"), 1);

    // Stops one millisecond short: at 24.999 s the page must still wait, and the next millisecond
    // brings it to exactly 25 s and ends the request.
    clock->advance(25s - 1ms);
    EXPECT_TRUE(page->busy());
    clock->advance(1ms);
    EXPECT_EQ(dialogMessage(), "The server took too long to respond. Please try again.");
    // The busy state must be over by the time the dialog shows, or the user would close it and
    // find the form still locked.
    EXPECT_FALSE(page->busy());
    EXPECT_TRUE(page->field("identifier")->isEnabled());
    EXPECT_TRUE(page->busyMark()->isHidden());
    EXPECT_EQ(page->primaryButton()->text(), "Sign in");
}

TEST_F(LoginPageTest, APageClosedDuringSignInIsLeftAlone)
{
    // The held reply keeps the sign-in open for as long as the test needs, so the page can be
    // closed at a known point in the middle of it.
    backend->on("POST", "/auth/login", FakeReply::json(session()).held());
    open(counting());
    type("identifier", "ann");
    type("password", "pw");
    submit();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // The route goes and settle() carries out pending deletions before the answer is let through.
    // The rest of the sign-in must then finish without touching the page, and from here on the
    // test does not use `page` either.
    navigator->popRoute(page);
    settle();
    backend->releaseAll();
    // The callback must run even without its page, since whoever opened the page relies on it to
    // learn of the new session.
    ASSERT_TRUE(waitUntil([&] { return signedInRuns == 1; }));
    EXPECT_TRUE(secure->values.contains("accessToken")) << "the session is kept, the gate reloads";
}

TEST_F(LoginPageTest, ForgotAndResetPassword)
{
    // The answer has no body, so the page must take the bare 204 as success and not look for JSON
    // in it.
    backend->on("POST", "/auth/password/forgot", FakeReply::empty(204));
    backend->on("POST", "/auth/password/reset", FakeReply::json(QJsonObject{{"ok", true}}));
    open();
    type("identifier", "ann");
    type("password", "typed before");
    press("Forgot password?");
    settle();
    EXPECT_EQ(page->sectionKey(), "forgot");
    EXPECT_EQ(page->text("password"), "") << "leaving sign-in for the reset clears the password";
    type("email", "  ann@example.com ");
    submit();
    ASSERT_TRUE(waitUntil([&] { return page->mode() == AuthMode::resetPassword; }));
    // The address is trimmed in the request while the field keeps it as typed, blanks included, as
    // the check on the field below shows.
    EXPECT_EQ(backend->requestsTo("POST", "/auth/password/forgot")[0].json(), QJsonObject({{"email", "ann@example.com"}}));
    EXPECT_EQ(snack(), "If that email exists, a reset code has been sent.");
    EXPECT_EQ(page->text("email"), "  ann@example.com ");

    // Mismatched passwords are refused under the field.
    type("otp", " 123456 ");
    type("password", "new-pass");
    // Differs from the password in the case of its last letter alone, so a comparison that ignored
    // case would let it through.
    type("confirmation", "new-pasS");
    submit();
    settle();
    EXPECT_EQ(fieldError("confirmation"), "Passwords do not match.");
    EXPECT_EQ(backend->count("POST", "/auth/password/reset"), 0);

    type("confirmation", "new-pass");
    submit();
    ASSERT_TRUE(waitUntil([&] { return page->mode() == AuthMode::login; }));
    // The address comes from the field filled in the first step, trimmed once more, as the reset
    // form sends it together with the code.
    EXPECT_EQ(backend->requestsTo("POST", "/auth/password/reset")[0].json(),
              QJsonObject({{"email", "ann@example.com"}, {"code", "123456"}, {"password", "new-pass"}}));
    EXPECT_EQ(snack(), "If that email exists, a reset code has been sent."); // the first bar is still up
    // Bars are shown one after another. The second message waits behind the first until the 4 s on
    // the test's clock have passed, and shows only then.
    clock->advance(4s);
    EXPECT_EQ(snack(), "Password updated. You can sign in now.");
    // The code and both passwords are spent after a reset, so none of them may turn up again in
    // the sign-in form.
    for (const char *name : {"password", "confirmation", "otp"})
        EXPECT_EQ(page->text(name), "") << name;
    EXPECT_EQ(page->text("identifier"), "ann") << "not filled from the e-mail address";
    EXPECT_EQ(page->text("email"), "  ann@example.com ");

    // "Back to sign in" from the reset form clears the code and both passwords.
    press("Forgot password?");
    settle();
    // Nothing is typed first: the address left from the first round is still in the field and is
    // enough to ask for another code.
    submit();
    ASSERT_TRUE(waitUntil([&] { return page->mode() == AuthMode::resetPassword; }));
    type("otp", "654321");
    type("password", "abcd");
    type("confirmation", "abcd");
    press("Back to sign in");
    settle();
    EXPECT_EQ(page->mode(), AuthMode::login);
    for (const char *name : {"password", "confirmation", "otp"})
        EXPECT_EQ(page->text(name), "") << name;
}

TEST_F(LoginPageTest, TwoColumnsOnlyAboveEightHundredEightyPixels)
{
    open();
    // 880 is the last width with one column and 881 the first with two. Ending on 420 also checks
    // the way back from two columns to one.
    for (const auto &[width, two] : {std::pair{880, false}, std::pair{881, true}, std::pair{420, false}}) {
        navigator->resize(width, 800);
        // The page is resized directly as well, so the checks do not hang on when the navigator
        // lays out its pages.
        page->resize(width, 800);
        EXPECT_EQ(page->isTwoColumn(), two) << width;
        // isVisibleTo() asks whether the widget would show if the page did, so the answer does not
        // depend on the window being on the screen.
        EXPECT_EQ(page->brandPanel()->isVisibleTo(page), two) << width;
        // The page holds wordmarks of both kinds, and the light one belongs to two columns. At 881
        // a light mark must show (true == true) and a dark one must not; at 880 it is the other
        // way round.
        for (CampusWordmark *wordmark : page->findChildren<CampusWordmark *>())
            EXPECT_EQ(wordmark->isVisibleTo(page), wordmark->isLight() == two) << width;
        EXPECT_EQ(page->findChildren<QLabel *>("authTagline").value(0)->isVisibleTo(page), !two) << width;
    }
}

TEST_F(LoginPageTest, HelpOpensTheContactsOrCopiesThem)
{
    open();
    press("Need help with login?");
    AuthHelpDialog *help = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (help = navigator->findChild<AuthHelpDialog *>()) != nullptr; }));
    help->contactRow("Email support")->click();
    help->contactRow("Call us")->click();
    // The clicks start work that ends later, so the test waits for both addresses before it
    // compares them in the order of the clicks.
    ASSERT_TRUE(waitUntil([&] { return urls->opened.size() == 2; }));
    EXPECT_EQ(urls->opened, (QList<QUrl>{QUrl("mailto:support@nestova.app"), QUrl("tel:+263781234567")}));
    EXPECT_TRUE(clipboard->contents.isEmpty());

    // From here the opener reports failure. The page must then copy the contact in a form a person
    // can use: the number with its plus sign, not the link that was tried.
    urls->succeed = false;
    help->contactRow("WhatsApp")->click();
    ASSERT_TRUE(waitUntil([&] { return !clipboard->contents.isEmpty(); }));
    EXPECT_EQ(urls->opened.last(), QUrl("https://wa.me/263781234567"));
    EXPECT_EQ(clipboard->contents, "+263781234567");
    EXPECT_EQ(snack(), "Could not open the app. Copied +263781234567 instead.");

    // A second way for opening to fail, which must end in a copy as well. The wait compares the
    // text itself, because the clipboard is no longer empty after the step before.
    urls->failWith = "NO_APP";
    help->contactRow("Email support")->click();
    ASSERT_TRUE(waitUntil([&] { return clipboard->contents == "support@nestova.app"; }));

    help->closeButton()->click();
    // The dialog is looked up by its type next, so its deferred deletion has to be carried out
    // first.
    settle();
    EXPECT_EQ(navigator->findChild<AuthHelpDialog *>(), nullptr);
}

TEST_F(LoginPageTest, AvailabilityWaitsForTheLastKeystrokeAndChecksLowerCase)
{
    // Listed in lower case, although the test types it with capitals later on.
    serveAvailability({{"username", {"taken.one"}}});
    open();
    // Outside registration nothing is checked.
    type("username", "Someone");
    // A full second is twice the delay of a check, so a check wrongly started in sign-in mode
    // would have gone out by now.
    clock->advance(1s);
    EXPECT_TRUE(availabilityRequests().isEmpty());

    press("New here? Create an account");
    settle();
    EXPECT_EQ(page->sectionKey(), "register-0");
    // Two characters are one short of the rule, so no check may be queued and no status shown.
    type("username", "An");
    EXPECT_FALSE(page->hasPendingCheck("username")) << "two characters fail the username rule";
    EXPECT_EQ(page->availabilityStatus("username"), nullptr);

    // Three quick edits: one request, for the last value, 500 ms after it.
    type("username", "Ann");
    // Each edit starts the 500 ms afresh. The edits fall at 0, 200 and 400 ms, so the request is
    // due at 900 ms. At 899 ms there must be none, though the first edit is by then long past its
    // own 500 ms.
    clock->advance(200ms);
    type("username", "AnnM");
    clock->advance(200ms);
    type("username", " AnnMoyo ");
    ASSERT_NE(page->availabilityStatus("username"), nullptr);
    EXPECT_TRUE(page->isChecking("username"));
    clock->advance(499ms);
    EXPECT_TRUE(availabilityRequests().isEmpty());
    clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return page->availabilityMessage("username").has_value(); }));
    // Exactly one request, with the last value trimmed and in lower case; the two earlier values
    // must not appear at all.
    EXPECT_EQ(availabilityRequests(), (QList<QJsonObject>{{{"field", "username"}, {"value", "annmoyo"}}}));
    EXPECT_EQ(page->availabilityMessage("username"), "Username available");
    // The confirmed value is kept in the form that was sent, not as typed. Continue goes by it to
    // decide what still has to be asked.
    EXPECT_EQ(page->confirmedValue("username"), "annmoyo");
    EXPECT_FALSE(page->isChecking("username"));

    // Typing again forgets the result at once.
    type("username", "Taken.One");
    EXPECT_EQ(page->availabilityMessage("username"), std::nullopt);
    // The old confirmation must go with the first new keystroke. Were it to last until the next
    // answer, Continue could accept a name that nobody has checked.
    EXPECT_EQ(page->confirmedValue("username"), std::nullopt);
    clock->advance(500ms);
    ASSERT_TRUE(waitUntil([&] { return page->availabilityMessage("username").has_value(); }));
    EXPECT_EQ(page->availabilityMessage("username"), "Username already taken");
    EXPECT_EQ(page->confirmedValue("username"), std::nullopt);
    // A taken value offers its retry button too, as it may have become free since.
    EXPECT_FALSE(page->availabilityStatus("username")->findChild<QPushButton *>("statusRetry")->isHidden());

    // E-mail and phone have their own texts.
    type("email", "Ann@Example.com");
    type("phone", "+263 77 123 4500");
    // Each field has its own delay, so typing the phone number does not cancel the check of the
    // e-mail address, and one advance lets both go.
    clock->advance(500ms);
    ASSERT_TRUE(waitUntil([&] { return page->availabilityMessage("phone").has_value() && page->availabilityMessage("email"); }));
    EXPECT_EQ(page->availabilityMessage("email"), "Email available");
    EXPECT_EQ(page->confirmedValue("email"), "ann@example.com");
    EXPECT_EQ(page->availabilityMessage("phone"), "Phone number available");
}

// Holds the answers back to bring them in out of step with the typing, and checks that a late one
// is dropped.
TEST_F(LoginPageTest, OnlyTheLatestCheckOfTheCurrentValueCounts)
{
    // Each answer is held; "true" as text is not true.
    backend->on("POST", "/auth/availability", [](const RecordedRequest &request) {
        const QString value = request.json()["value"].toString();
        // The value alone decides the answer: "quoted" gets the text "true", the others the
        // boolean true.
        return FakeReply::json(QJsonObject{{"available", value == "quoted" ? QJsonValue("true") : QJsonValue(true)}}).held();
    });
    open();
    page->switchMode(AuthMode::registration);
    type("username", "first");
    clock->advance(500ms);
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    type("username", "second");
    clock->advance(500ms);
    // Both requests are now open: a newer value does not take back the older request, so its
    // answer will still arrive and has to be ignored.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 2; }));

    // Index 0 is the oldest held reply. Once it is released the answer for "second" moves up,
    // which is why the next release also names 0.
    backend->release(0); // the answer for "first" arrives late
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // Gives the late answer the chance to reach the page. Without this the check that nothing
    // changed could pass simply because nothing had arrived yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(page->availabilityMessage("username"), std::nullopt);
    EXPECT_TRUE(page->isChecking("username"));
    backend->release(0);
    ASSERT_TRUE(waitUntil([&] { return page->availabilityMessage("username").has_value(); }));
    EXPECT_EQ(page->confirmedValue("username"), "second");

    // An answer for the field's value that arrives after the user left the mode changes nothing.
    type("username", "third");
    clock->advance(500ms);
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // Leaves and comes back with "third" still in the field, so comparing the answer with the
    // field's text is not enough to reject it. The check must also belong to the present visit to
    // the mode.
    page->switchMode(AuthMode::login);
    page->switchMode(AuthMode::registration);
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(page->availabilityMessage("username"), std::nullopt);

    // Retry checks at once; an availability of "true" as text counts as taken.
    type("username", "quoted");
    clock->advance(500ms);
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return page->availabilityMessage("username").has_value(); }));
    // Only the boolean true counts as available. An answer of another type is taken as a refusal,
    // so an odd reply cannot let a user name through.
    EXPECT_EQ(page->availabilityMessage("username"), "Username already taken");
}

TEST_F(LoginPageTest, ContinuingFromDetailsChecksOnlyWhatIsNotConfirmed)
{
    serveAvailability({{"phone", {"+263 77 123 4599"}}});
    open();
    page->switchMode(AuthMode::registration);
    fillDetails();
    clock->advance(500ms);
    // Waits for the phone's answer as well as for the three requests, since a request is recorded
    // before its reply has been dealt with.
    ASSERT_TRUE(waitUntil([&] { return availabilityRequests().size() == 3 && !page->isChecking("phone"); }));
    EXPECT_EQ(page->confirmedValue("username"), "tendai.m");
    EXPECT_EQ(page->confirmedValue("email"), "tendai@example.com");
    EXPECT_EQ(page->availabilityMessage("phone"), "Phone number already registered. Sign in instead.");

    // Username and e-mail are confirmed: only the phone is asked again, and it is still taken.
    submit();
    QString title;
    EXPECT_EQ(dialogMessage(&title), "Phone number already registered. Sign in instead.");
    EXPECT_EQ(title, "Check your account details");
    // Three checks came from typing, and Continue adds just one. A count of 6 would mean that the
    // confirmed values had been asked again.
    EXPECT_EQ(availabilityRequests().size(), 4);
    EXPECT_EQ(availabilityRequests().last()["field"], QJsonValue("phone"));
    EXPECT_EQ(page->registrationStep(), 0);
    EXPECT_FALSE(page->busy());
    closeDialog();

    // A failing check names itself; with no message of its own the field is named.
    backend->on("POST", "/auth/availability", FakeReply::html(503));
    type("phone", "+263 77 123 4588");
    // Submits without moving the clock, so the delayed check of the new number has not run.
    // Continue has to make the check itself rather than rely on one made while typing.
    submit();
    EXPECT_EQ(dialogMessage(), "Nestova is temporarily unavailable. Please try again shortly.");
    closeDialog();

    // All free: while the checks run the step waits, then it moves on.
    backend->on("POST", "/auth/availability", FakeReply::json(QJsonObject{{"available", true}}).held());
    submit();
    // One held request, not three: the user name and the e-mail address are still confirmed, even
    // after the failed attempts in between.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(page->busy());
    EXPECT_FALSE(page->field("username")->isEnabled());
    EXPECT_FALSE(page->primaryButton()->isEnabled());
    EXPECT_EQ(page->busyMark()->label(), "Continue in progress");
    EXPECT_FALSE(page->link("Already have an account? Sign in")->isEnabled());
    backend->releaseAll();
    // Shows that the page moves on by itself once the answer is in, with no second press of
    // Continue.
    ASSERT_TRUE(waitUntil([&] { return page->registrationStep() == 1; }));
    EXPECT_FALSE(page->busy());
}

TEST_F(LoginPageTest, AFixedFieldDropsItsErrorBesideItsAvailability)
{
    serveAvailability();
    open();
    page->switchMode(AuthMode::registration);
    settle();
    fillDetails();
    // Too short to pass the rule, so Continue stops at the form and the error stands under the
    // field.
    type("phone", "12");
    submit();
    EXPECT_EQ(fieldError("phone"), "Enter a valid phone number");
    EXPECT_EQ(page->registrationStep(), 0);

    // The number typed anew is checked; no error of the old one stands above its answer.
    type("phone", "+263 77 123 4599");
    EXPECT_EQ(fieldError("phone"), "");
    clock->advance(500ms);
    ASSERT_TRUE(waitUntil([&] { return page->availabilityMessage("phone").has_value(); }));
    EXPECT_EQ(page->availabilityMessage("phone"), "Phone number available");
    EXPECT_EQ(fieldError("phone"), "");
    auto *wrapper = page->findChild<FormField *>("phoneFormField");
    ASSERT_NE(wrapper, nullptr);
    // errorText() could be empty while the label still shows. This looks at the drawn labels too,
    // since an old error above "available" is what the user would see.
    for (QLabel *label : wrapper->findChildren<QLabel *>())
        if (label->property("role") == "fieldError")
            EXPECT_TRUE(label->isHidden());

    // Wrong again: nothing until the next Continue, which shows it again.
    type("phone", "12");
    // A field that has been edited shows no error until Continue judges it again, even when its
    // new text is just as wrong.
    EXPECT_EQ(fieldError("phone"), "");
    submit();
    EXPECT_EQ(fieldError("phone"), "Enter a valid phone number");
    EXPECT_EQ(page->registrationStep(), 0);
}

TEST_F(LoginPageTest, AccountTypeAndBusinessRules)
{
    open();
    page->switchMode(AuthMode::registration);
    // Sets the step directly and skips the checks that Continue makes, so step 0 can stay empty
    // here.
    page->changeRegistrationStep(1);
    settle();
    ASSERT_TRUE(waitUntil([&] { return !page->institutions().isEmpty(); }));
    // These look the widgets up afresh on each call. The section's contents change with the switch
    // and the account type, so a pointer kept from before may belong to a widget that is gone.
    auto businessSwitch = [&] { return page->section()->findChild<QCheckBox *>("businessSwitch"); };
    auto choices = [&] { return page->section()->findChild<ActivityChoices *>(); };
    auto hint = [&] { return page->section()->findChild<QLabel *>("businessHint"); };
    auto campuses = [&] { return page->section()->findChild<InstitutionPicker *>("service-campuses"); };
    EXPECT_NE(page->section()->findChild<InstitutionPicker *>("study-institution"), nullptr);
    EXPECT_FALSE(choices()->choicesEnabled());
    EXPECT_EQ(campuses(), nullptr);

    // A student who runs a business: the name unlocks the activities as it is typed.
    businessSwitch()->click();
    settle();
    EXPECT_TRUE(page->operatesBusiness());
    // Trimmed, this leaves one character and the activities stay locked; "Ab" has two and unlocks
    // them. No settle() comes between, so the change has to follow the typing at once.
    type("businessName", " A ");
    EXPECT_FALSE(choices()->choicesEnabled());
    EXPECT_FALSE(hint()->isHidden());
    type("businessName", "Ab");
    EXPECT_TRUE(choices()->choicesEnabled());
    EXPECT_TRUE(hint()->isHidden());
    ASSERT_NE(campuses(), nullptr);
    choices()->tile("services")->click();
    choices()->tile("accommodation")->click();
    EXPECT_EQ(page->activities(), (QStringList{"services", "accommodation"}));
    page->setCampusIds({"uz", "hit"});

    // Business: the switch is on and fixed, and the choices start again.
    page->chooseAccountType("business");
    settle();
    EXPECT_FALSE(page->isStudent());
    EXPECT_TRUE(page->operatesBusiness());
    EXPECT_TRUE(businessSwitch()->isChecked());
    EXPECT_FALSE(businessSwitch()->isEnabled());
    EXPECT_TRUE(page->activities().isEmpty());
    EXPECT_TRUE(page->campusIds().isEmpty());
    EXPECT_EQ(page->section()->findChild<InstitutionPicker *>("study-institution"), nullptr);
    EXPECT_NE(campuses(), nullptr);

    page->chooseAccountType("student");
    settle();
    EXPECT_TRUE(page->isStudent());
    EXPECT_FALSE(page->operatesBusiness());
    EXPECT_FALSE(businessSwitch()->isChecked());
    EXPECT_TRUE(businessSwitch()->isEnabled());
    EXPECT_EQ(campuses(), nullptr);
    // The same type again changes nothing.
    page->toggleActivity("services", true);
    page->chooseAccountType("student");
    EXPECT_EQ(page->activities(), QStringList{"services"});
}

// The middle of a check box's own text (a box laid out wider than its text leaves blank room
// after it, which is no part of the box).
QPoint textOf(QCheckBox *box)
{
    // initFrom() takes over the box's size and state, and the text is added by hand because the
    // style measures with this option and not with the widget.
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    const QRect contents = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    // The contents begin after the tick mark, and half the text's width leads to its middle. With
    // contents from x = 24 and a text 80 wide the point is at 24 + 40 = 64, however wide the box
    // itself is laid out.
    return QPoint(contents.left() + box->fontMetrics().horizontalAdvance(box->text()) / 2, contents.center().y());
}

TEST_F(LoginPageTest, AClickOnACheckBoxsTextTogglesIt)
{
    open();
    struct Case {
        const char *text;
        int registrationStep; // -1: the sign-in form
    };
    // The two forms use the same object name for the box with different texts, so the text is
    // checked before the click to make sure the right one was found.
    for (const Case c : {Case{"Remember me", -1}, Case{"Keep me signed in", 2}}) {
        SCOPED_TRACE(c.text);
        if (c.registrationStep >= 0) {
            page->switchMode(AuthMode::registration);
            page->changeRegistrationStep(c.registrationStep);
            settle();
        }
        QCheckBox *box = page->findChild<QCheckBox *>("rememberBox");
        ASSERT_NE(box, nullptr);
        ASSERT_EQ(box->text(), c.text);
        // Compares with the state found and not with a fixed value, as the second form takes over
        // what the first one left. The second click restores it.
        const bool before = page->remember();
        QTest::mouseClick(box, Qt::LeftButton, {}, textOf(box));
        EXPECT_EQ(page->remember(), !before);
        EXPECT_EQ(box->isChecked(), !before);
        QTest::mouseClick(box, Qt::LeftButton, {}, textOf(box));
        EXPECT_EQ(page->remember(), before);
    }

    // The activity tiles: a click anywhere on a tile, its texts included, ticks its box.
    QStringList chosen;
    // Stands alone, with the test in the part of its owner: the callback records what was clicked,
    // and setSelected() hands the choice back to be shown.
    ActivityChoices choices({}, true, [&](const QString &id, bool on) {
        if (on)
            chosen.append(id);
        else
            chosen.removeAll(id);
    });
    // The labels have no useful geometry until the widget has been sized and shown, and the clicks
    // below are aimed by that geometry.
    choices.resize(400, 300);
    choices.show();
    for (const char *text : {"activityTitle", "activityDescription"}) {
        QPushButton *tile = choices.tile("marketplace");
        QLabel *label = tile->findChild<QLabel *>(text);
        ASSERT_NE(label, nullptr);
        // The click goes to the tile at the place of its label, once over the title and once over
        // the description.
        QTest::mouseClick(tile, Qt::LeftButton, {}, label->geometry().center());
        EXPECT_EQ(chosen, QStringList{"marketplace"}) << text;
        choices.setSelected(chosen);
        EXPECT_TRUE(tile->findChild<QCheckBox *>("activityCheck")->isChecked());
        QTest::mouseClick(tile, Qt::LeftButton, {}, label->geometry().center());
        EXPECT_TRUE(chosen.isEmpty()) << text;
        choices.setSelected(chosen);
    }
}

TEST_F(LoginPageTest, AStudentRegistersAndLandsSignedIn)
{
    serveAvailability();
    // The server's display name differs from the typed one on purpose, so the check at the end can
    // tell which of the two the page shows.
    backend->on("POST", "/auth/register", FakeReply::json(session("server name"), 201));
    open(counting());
    page->switchMode(AuthMode::registration);
    fillDetails();
    submit();
    ASSERT_TRUE(waitUntil([&] { return page->registrationStep() == 1; }));
    settle();
    ASSERT_TRUE(waitUntil([&] { return !page->institutions().isEmpty(); }));

    // The institution is required.
    submit();
    settle();
    EXPECT_EQ(page->registrationStep(), 1);
    page->setInstitutionId("uz");
    submit();
    ASSERT_TRUE(waitUntil([&] { return page->registrationStep() == 2; }));
    settle();

    // The leading and the inner blank must reach the server unchanged. The review further on shows
    // just that a password is set and not the password itself.
    type("password", " pass word");
    type("confirmation", " pass word");
    submit();
    ASSERT_TRUE(waitUntil([&] { return page->registrationStep() == 3; }));
    settle();
    // Each line is a heading, a tab and its value, with "\n" between the parts of a value. The
    // capitals stay as typed and the blanks around the values are gone.
    EXPECT_EQ(page->reviewLines(),
              (QStringList{"Account summary\tTendai Moyo\n@Tendai.M\nStudent", "Email\tTendai@Example.com",
                           "Phone\t+263 77 123 4599", "Study institution\tUniversity of Zimbabwe",
                           "Activities\tBrowse and connect", "Required proof\tStudent ID",
                           "Password\tPassword added · hidden", "Remember me\tYes"}));
    // "Edit" goes back to a step; continuing from it keeps what was chosen.
    page->findChildren<QPushButton *>("reviewEdit").value(1)->click();
    settle();
    EXPECT_EQ(page->registrationStep(), 1);
    // Jumps ahead without choosing the institution again; the body sent below must still contain
    // it.
    page->changeRegistrationStep(3);
    settle();

    submit();
    ASSERT_TRUE(waitUntil([&] { return page->mode() == AuthMode::signedIn; }));
    const QList<RecordedRequest> sent = backend->requestsTo("POST", "/auth/register");
    ASSERT_EQ(sent.size(), 1);
    // A student without a business sends null for the business name and empty lists for the rest,
    // rather than leaving these members out.
    EXPECT_EQ(sent[0].json(), QJsonObject({{"accountType", "student"},
                                           {"isStudent", true},
                                           {"activities", QJsonArray()},
                                           {"businessName", QJsonValue::Null},
                                           {"email", "Tendai@Example.com"},
                                           {"username", "Tendai.M"},
                                           {"password", " pass word"},
                                           {"displayName", "Tendai Moyo"},
                                           {"phone", "+263 77 123 4599"},
                                           {"institutionId", "uz"},
                                           {"campusIds", QJsonArray()},
                                           {"remember", true}}));
    // The members go in the documented order.
    QStringList keys;
    // A parsed QJsonObject does not keep the order of its members, so the comparison above cannot
    // see it. Each name is therefore replaced by the byte position of its "name": in the raw body.
    for (const char *key : {"accountType", "isStudent", "activities", "businessName", "email", "username", "password",
                               "displayName", "phone", "institutionId", "campusIds", "remember"})
        keys << QString::number(sent[0].body.indexOf((QStringLiteral("\"") + key + QStringLiteral("\":")).toUtf8()));
    QStringList sorted = keys;
    // Sorts as numbers, since as text "120" would come before "95". If sorting changes nothing,
    // the members stand in the order listed above.
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
    EXPECT_EQ(keys, sorted);
    // indexOf() gives -1 for a name that is not in the body. As the first entry it would pass the
    // order check, so it is ruled out here.
    EXPECT_FALSE(keys.contains("-1"));
    EXPECT_EQ(signedInRuns, 1);
    EXPECT_EQ(page->displayName(), "Tendai Moyo");
    EXPECT_EQ(prefs->values.value("userId").toString(), "u1");
}

TEST_F(LoginPageTest, ABusinessSendsItsCampusesAndNoInstitution)
{
    open();
    page->switchMode(AuthMode::registration);
    fillDetails();
    type("businessName", "  Moyo Lets ");
    type("password", "abcd");
    type("confirmation", "abcd");
    // Comes before the activities and campuses because choosing a type clears both. The typed
    // business name is not affected by it.
    page->chooseAccountType("business");
    page->toggleActivity("accommodation", true);
    page->setCampusIds({"uz", "nust"});
    page->setRemember(false);
    // Takes the body straight from the page, with no step passed and nothing sent. The members
    // come as an ordered list and are copied into an object so they can be looked up by name.
    const JsonMembers body = page->registerBody();
    QJsonObject object;
    QStringList keys;
    for (const auto &[key, value] : body) {
        object.insert(key, value);
        keys << key;
    }
    // For a business the member is missing altogether, not null, which a lookup in the object
    // alone might not reveal; hence the separate list of names.
    EXPECT_FALSE(keys.contains("institutionId"));
    EXPECT_EQ(object["accountType"], QJsonValue("business"));
    EXPECT_EQ(object["isStudent"], QJsonValue(false));
    EXPECT_EQ(object["businessName"], QJsonValue("Moyo Lets"));
    EXPECT_EQ(object["activities"], QJsonArray({"accommodation"}));
    EXPECT_EQ(object["campusIds"], QJsonArray({"uz", "nust"}));
    EXPECT_EQ(object["remember"], QJsonValue(false));
    // The review gives the campuses by name while the page stores their ids, so the list of
    // institutions has to be loaded first.
    ASSERT_TRUE(waitUntil([&] { return !page->institutions().isEmpty(); }));
    const QStringList review = page->reviewLines();
    EXPECT_TRUE(review.contains("Business\tMoyo Lets"));
    EXPECT_TRUE(review.contains("Activities\tList accommodation"));
    EXPECT_TRUE(review.contains("Campuses served\tUniversity of Zimbabwe\nNational University of Science and Technology"));
    EXPECT_TRUE(review.contains("Required proof\tProof of business"));
    EXPECT_TRUE(review.first().endsWith("\nBusiness"));
}

TEST_F(LoginPageTest, Screenshots)
{
    serveAvailability({{"username", {"taken"}}});
    QColor lightButton; // the main button's fill in the light shot
    // Light must come first: the dark round compares its button with the colour kept from the
    // light one.
    for (const QString theme : {"light", "dark"}) {
        useCatalogueTheme(theme);
        // The theme is set before the navigator and page are built. This replaces the navigator
        // from SetUp, whose "/" route is not registered on the new one.
        navigator = std::make_unique<Navigator>();
        open();
        ASSERT_TRUE(waitUntil([&] { return !page->institutions().isEmpty(); }));
        saveScreenshot(navigator.get(), "login-narrow-" + theme, QSize(420, 860));
        // Narrow, there is no brand panel: the page's own background lies at the left edge.
        EXPECT_FALSE(nearColour(QImage(screenshotDir() + "/login-narrow-" + theme + ".png").pixelColor(2, 430),
                                page->brandPanel()->panelColor()))
            << theme.toStdString();
        saveScreenshot(navigator.get(), "login-wide-" + theme, QSize(1280, 800));
        {
            // Wide, the brand panel fills the left half in its colour, and the main button is
            // filled with the theme's primary colour, clear of its label and icon.
            const QImage wide(screenshotDir() + "/login-wide-" + theme + ".png");
            EXPECT_TRUE(nearColour(wide.pixelColor(2, 400), page->brandPanel()->panelColor())) << theme.toStdString();
            QPushButton *primary = page->primaryButton();
            ASSERT_NE(primary, nullptr);
            // The point is derived from the button's height: with a height of 48 it lies 26 from
            // the left and 24 down.
            const QColor fill = drawnColour(navigator.get(), primary, QPoint(primary->height() / 2 + 2, primary->height() / 2));
            EXPECT_TRUE(nearColour(fill, QColor::fromRgba(ThemeScope::of(page).scheme.primary))) << theme.toStdString();
            if (theme == "light")
                lightButton = fill;
            else
                EXPECT_FALSE(nearColour(fill, lightButton, 24));
        }
        page->switchMode(AuthMode::registration);
        fillDetails();
        // Leaves one field taken beside two that are available, so one picture shows both kinds of
        // status.
        type("username", "taken");
        clock->advance(500ms);
        // Waits until none of the three checks is still running, as the picture would otherwise
        // depend on which answer came first.
        ASSERT_TRUE(waitUntil([&] { return !page->isChecking("username") && !page->isChecking("email") && !page->isChecking("phone"); }));
        settle();
        saveScreenshot(navigator.get(), "register-details-" + theme, QSize(1280, 1000));
        // The choices are made before the step is shown, so the section is built with them in
        // place.
        page->setInstitutionId("uz");
        page->setOperatesBusiness(true);
        page->changeRegistrationStep(1);
        type("businessName", "Moyo Prints");
        page->toggleActivity("services", true);
        page->setCampusIds({"uz", "hit"});
        clock->advance(200ms);
        settle();
        saveScreenshot(navigator.get(), "register-campus-" + theme, QSize(1280, 1400));
        type("password", "abcd");
        type("confirmation", "abcd");
        page->changeRegistrationStep(2);
        clock->advance(200ms);
        settle();
        saveScreenshot(navigator.get(), "register-password-" + theme, QSize(1280, 800));
        page->changeRegistrationStep(3);
        clock->advance(200ms);
        settle();
        saveScreenshot(navigator.get(), "register-review-" + theme, QSize(1280, 1300));
        page->switchMode(AuthMode::forgotPassword);
        settle();
        saveScreenshot(navigator.get(), "forgot-password-" + theme, QSize(420, 760));
        page->switchMode(AuthMode::resetPassword);
        settle();
        saveScreenshot(navigator.get(), "reset-password-" + theme, QSize(420, 960));
        // Drawn on its own, without the navigator, as the dialog itself is the window to be
        // captured.
        AuthHelpDialog help;
        saveScreenshot(&help, "auth-help-" + theme, QSize(420, 380));
        // Drops the pending push before the navigator it came from, so the next round starts with
        // neither. After the last round the navigator is empty, and the reset() in TearDown then
        // does nothing.
        pushed.reset();
        navigator.reset();
    }
}

TEST_F(LoginPageTest, TheKeyboardWalksEachSectionFromTopToBottom)
{
    open();
    // Keyboard focus needs an active window; without one focusWidget() stays null and the walk
    // would record "none".
    navigator->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
    // Notes the focused widget and then presses Tab, so walk(n) gives n names beginning with the
    // current one and leaves the focus one step past the last. A widget without an object name is
    // noted by its class and, for a button, its text, so an unnamed combo box gives "QComboBox:".
    const auto walk = [&](int steps) {
        QStringList names;
        for (int i = 0; i < steps; ++i) {
            QWidget *focused = QApplication::focusWidget();
            names << (focused ? (focused->objectName().isEmpty() ? QString::fromLatin1(focused->metaObject()->className()) + ":" +
                                                                       (qobject_cast<QAbstractButton *>(focused)
                                                                            ? qobject_cast<QAbstractButton *>(focused)->text()
                                                                            : QString())
                                                                 : focused->objectName())
                              : "none");
            QTest::keyClick(focused ? focused : navigator.get(), Qt::Key_Tab);
        }
        return names;
    };
    // The page sets the first focus by itself, so the walk has to wait for it; begun sooner, it
    // would start from another widget.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == page->field("identifier"); }));
    // Joined into one string, so a failure shows both orders side by side.
    EXPECT_EQ(walk(7).join(", "), QStringList({"emailField", "passwordField", "rememberBox", "QPushButton:Forgot password?", "loginButton",
                                    "QPushButton:New here? Create an account", "QPushButton:Need help with login?"}).join(", "));

    page->switchMode(AuthMode::registration);
    page->changeRegistrationStep(1);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget()->inherits("QComboBox"); }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() + " " +
                                              QApplication::focusWidget()->metaObject()->className()
                                        : std::string("none"));
    // A new student runs no business, so the activity tiles are disabled and Tab passes from the
    // switch straight to the continue button.
    EXPECT_EQ(walk(4).join(", "), "QComboBox:, institutionPicker, businessSwitch, registerContinue");
}

TEST_F(LoginPageTest, SigningInFromTheStartUpGateOpensTheApp)
{
    // With both marks set the gate has no introduction or terms left to show and goes on to the
    // sign-in page.
    prefs->setValue("campusIntroDone", true);
    prefs->setValue("campusTermsAccepted", true);
    backend->on("POST", "/auth/login", FakeReply::json(session()));
    auto *gate = new CampusStartupGate;
    // Pushes the real gate under "/" directly; the bare widget that SetUp registered for this
    // route is not used.
    pushed.emplace(navigator->push(gate, "/"));
    navigator->show();
    ASSERT_TRUE(waitUntil([&] { return gate->stage() == "auth"; }));
    // The gate made this page, and the fixture only borrows it for its helpers. Once the stage
    // changes to "app" the page may be gone, so the last check asks the gate.
    page = qobject_cast<LoginPage *>(gate->page());
    ASSERT_NE(page, nullptr);
    type("identifier", "ann");
    type("password", "pw");
    submit();
    ASSERT_TRUE(waitUntil([&] { return gate->stage() == "app"; }));
    EXPECT_EQ(gate->displayName(), "Ann Moyo");
}
