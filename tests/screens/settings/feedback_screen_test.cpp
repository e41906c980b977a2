/*
 * Exercises the feedback form against the fake backend: field validation, the body it posts, and
 * its state while sending, after success and after failure. The fixture pushes a FeedbackScreen on
 * the inherited navigator and keeps a pointer to it, so open() has to run before fill() or
 * anything else that uses screen. A test sets the backend's reply first, fills the form, sends it,
 * and then compares the screen with the bodies that sentBodies() reads back from the recorded
 * requests.
 */
#include <QComboBox>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>

#include "app/screens/settings/feedback_screen.h"
#include "app/widgets/form_field.h"
#include "tests/screens/settings/settings_page_test.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

class FeedbackScreenTest : public SettingsPageTest {
protected:
    FeedbackScreen *open()
    {
        screen = push(new FeedbackScreen(api));
        return screen;
    }
    // The category is a combo box index: 0, 1 and 2 are General, Report a bug and Suggestion. Text
    // goes in as given, so any trimming seen later is the screen's own.
    void fill(const QString &subject, const QString &message, int category = 0)
    {
        screen->categoryInput()->setCurrentIndex(category);
        screen->subjectInput()->setText(subject);
        screen->messageInput()->setPlainText(message);
    }
    QList<QJsonObject> sentBodies() const
    {
        QList<QJsonObject> bodies;
        for (const RecordedRequest &request : backend->requestsTo("POST", "/feedback"))
            bodies << request.json().toObject();
        return bodies;
    }

    FeedbackScreen *screen = nullptr;
};

TEST_F(FeedbackScreenTest, Validators)
{
    struct Case {
        QString subject, message;
        bool subjectValid, messageValid;
    };
    // Lengths count after trimming. "  ab  " is 2 characters and misses the minimum of 3, "
    // 0123456789  " is exactly 10 and passes, nine digits fail, and ten spaces trim to nothing.
    const QList<Case> cases{
        {"  ab  ", "  0123456789  ", false, true},
        {" abc ", "012345678", true, false},
        {"abc", "          ", true, false},
    };
    for (const Case &c : cases) {
        const std::optional<QString> subject = FeedbackScreen::validateSubject(c.subject);
        const std::optional<QString> message = FeedbackScreen::validateMessage(c.message);
        // A validator returns the message for bad input and no value for good input, so an empty
        // optional means valid.
        EXPECT_EQ(!subject, c.subjectValid) << c.subject.toStdString();
        EXPECT_EQ(!message, c.messageValid) << c.message.toStdString();
        if (subject) {
            EXPECT_EQ(*subject, "Enter a subject (at least 3 characters)");
        }
        if (message) {
            EXPECT_EQ(*message, "Add a little more detail (at least 10 characters)");
        }
    }
}

TEST_F(FeedbackScreenTest, SendsTheTrimmedFormOnceAndThanks)
{
    backend->on("POST", "/feedback", FakeReply::json(QJsonObject{{"ok", true}}, 201));
    open();
    EXPECT_EQ(screen->category(), "general");
    QStringList labels;
    for (int i = 0; i < screen->categoryInput()->count(); ++i)
        labels << screen->categoryInput()->itemText(i);
    EXPECT_EQ(labels, (QStringList{"General", "Report a bug", "Suggestion"}));
    // A lower-case version 4 UUID without braces: the third group starts with the version digit 4,
    // the fourth with a variant digit, 8, 9, a or b.
    static const QRegularExpression v4(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    EXPECT_TRUE(v4.match(screen->clientId()).hasMatch()) << screen->clientId().toStdString();

    fill("  Map  ", "  The map does not load.  ", 1);
    screen->sendButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->isSent(); }));
    ASSERT_EQ(sentBodies().size(), 1);
    EXPECT_EQ(sentBodies()[0], QJsonObject({{"clientId", screen->clientId()},
                                            {"category", "bug"},
                                            {"subject", "Map"},
                                            {"message", "The map does not load."}}));
    EXPECT_EQ(screen->sendButton(), nullptr);
    ASSERT_NE(screen->doneButton(), nullptr);
    EXPECT_NE(screen->findChild<QLabel *>("thanksTitle"), nullptr);
    // The form is already sent, so this call has to return without posting; the count stays at 1.
    runSync(screen->send());
    EXPECT_EQ(sentBodies().size(), 1);
    // Read before Done is clicked, because the page closes then.
    const QString firstId = screen->clientId();
    screen->doneButton()->click();
    ASSERT_TRUE(pushed->waitDone());

    // Another page is another submission.
    FeedbackScreen second(api);
    EXPECT_NE(second.clientId(), firstId);
}

TEST_F(FeedbackScreenTest, InvalidFieldsSendNothing)
{
    open();
    fill("ab", "short");
    runSync(screen->send());
    EXPECT_EQ(screen->subjectField()->errorText(), QStringLiteral("Enter a subject (at least 3 characters)"));
    EXPECT_EQ(screen->messageField()->errorText(), QStringLiteral("Add a little more detail (at least 10 characters)"));
    // Not filtered by path, so a request to any other address would fail this too.
    EXPECT_EQ(backend->requests().size(), 0);
}

TEST_F(FeedbackScreenTest, ATimeOutShowsOfflineAndTheRetryRepeatsTheClientId)
{
    backend->on("POST", "/feedback", FakeReply::stall());
    open();
    fill("Crash", "It closes when I open a PDF.", 1);
    // Kept as a pending task: runSync would wait for a send that cannot end until the clock moves.
    Pending<void> first(screen->send());
    ASSERT_TRUE(backend->waitForRequests(1));
    EXPECT_TRUE(screen->isSending());
    EXPECT_EQ(screen->sendButton()->text(), "Sending…");
    EXPECT_FALSE(screen->sendButton()->isEnabled());
    EXPECT_FALSE(screen->subjectInput()->isEnabled());
    runSync(screen->send()); // a second press while sending does nothing
    EXPECT_EQ(backend->count("POST", "/feedback"), 1);

    // The time-out runs on the test clock, and the send has to be over within these 45 seconds.
    ASSERT_TRUE(clock->advanceUntil(45s, [&] { return first.isDone(); }));
    first.get();
    EXPECT_EQ(screen->errorText(), QStringLiteral("Offline"));
    EXPECT_TRUE(screen->errorLabel()->isVisibleTo(screen));
    EXPECT_EQ(screen->errorLabel()->text(), "Offline");
    ASSERT_TRUE(waitForErrorDialog());
    EXPECT_EQ(errorDialogText(), "Offline");
    navigator.pop();
    // What was typed stays.
    EXPECT_EQ(screen->subjectInput()->text(), "Crash");
    EXPECT_EQ(screen->category(), "bug");

    backend->on("POST", "/feedback", FakeReply::json(QJsonObject{}));
    runSync(screen->send());
    EXPECT_TRUE(screen->isSent());
    const QList<QJsonObject> bodies = sentBodies();
    ASSERT_EQ(bodies.size(), 2);
    // Whole bodies are compared, so the retry repeats the client id along with the text and can be
    // matched to the first attempt.
    EXPECT_EQ(bodies[0], bodies[1]);
    EXPECT_EQ(bodies[1].value("clientId").toString(), screen->clientId());
}

TEST_F(FeedbackScreenTest, AServerRefusalShowsItsDetail)
{
    backend->on("POST", "/feedback", FakeReply::error(403, "FEEDBACK_CLOSED", "Feedback is closed for now."));
    open();
    fill("Idea", "Dark mode for the map please.", 2);
    runSync(screen->send());
    // For this 403 the detail is the server's message followed by its code and the HTTP status in
    // brackets.
    const QString detail = "Feedback is closed for now. (FEEDBACK_CLOSED, HTTP 403)";
    EXPECT_EQ(screen->errorText(), detail);
    ASSERT_TRUE(waitForErrorDialog());
    EXPECT_EQ(errorDialogText(), detail);
    EXPECT_FALSE(screen->isSent());
    EXPECT_TRUE(screen->sendButton()->isEnabled());
}

} // namespace
} // namespace nestova::test
