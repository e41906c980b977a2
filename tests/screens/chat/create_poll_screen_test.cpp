/*
 * Runs the poll editor on a real navigator and checks the poll it publishes, the messages it shows
 * and the result its route closes with. The tests open the screen with a recording publisher, type
 * through `fill`, then await `send()` or click the controls. `calls`, `hold` and `failure` are
 * shared by the test body and the publisher coroutine, so a test sets the last two before it
 * sends. `open` has to come before `fill` and the label helpers, because they all work on the
 * current `screen`.
 */
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUuid>

#include "app/screens/chat/create_poll_screen.h"
#include "app/services/business/accommodation_exception.h"
#include "app/widgets/form_field.h"
#include "app/widgets/toggle_switch.h"
#include "engine/clock.h"
#include "engine/navigator.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_clock.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// One call as the publisher received it: `poll` holds "question", "options" and "multipleAnswers",
// and `clientId` came as a separate argument.
struct PublishCall {
    QJsonObject poll;
    QString clientId;
};

// The editor on a navigator, with a publisher that records its calls; it fails while `failure`
// is set and, while `hold` is set, waits for the fake clock to move a second on.
class CreatePollScreenTest : public AppTest {
protected:
    // The base set-up runs first. A plain page then goes under the editor, so a route is left on
    // the navigator when the editor closes.
    void SetUp() override
    {
        AppTest::SetUp();
        navigator = std::make_unique<Navigator>();
        navigator->resize(800, 900);
        navigator->show();
        pushes.emplace_back(navigator->push(new QWidget, "below"));
    }
    // The navigator and its pages go first, while the pending pushes still exist; then the pushes
    // are dropped, and the base fixture comes last.
    void TearDown() override
    {
        navigator.reset();
        pushes.clear();
        AppTest::TearDown();
    }

    CreatePollScreen *open()
    {
        // The inner lambda captures nothing and takes what it needs as parameters. Parameters are
        // copied into the coroutine frame, whereas captures would live in the closure object,
        // which may be gone when the coroutine resumes after the sleep.
        screen = new CreatePollScreen([this](QJsonObject poll, QString clientId) -> QCoro::Task<> {
            return [](CreatePollScreenTest *test, QJsonObject poll, QString clientId) -> QCoro::Task<> {
                // The call is recorded before the wait and before the throw, so held and failed
                // attempts count in `calls` as well.
                test->calls.append({poll, clientId});
                if (test->hold)
                    co_await Clock::current().sleepFor(1s);
                if (test->failure)
                    throw *test->failure;
            }(this, poll, clientId);
        });
        // Each `open` replaces the pending result of the screen before it, so a test must read
        // `closed` before it opens another.
        closed = std::make_unique<Pending<QVariant>>(navigator->push(screen, "CreatePollScreen"));
        QCoreApplication::processEvents();
        return screen;
    }
    // Adds rows until there is one for each text, and never removes any: rows beyond `options`
    // keep what they hold. Pass at most twelve texts, because at the limit `addOption` adds
    // nothing and the loop would not end.
    void fill(const QString &question, const QStringList &options)
    {
        screen->questionInput()->setText(question);
        while (screen->optionInputs().size() < options.size())
            screen->addOption();
        for (int i = 0; i < options.size(); ++i)
            screen->optionInputs()[i]->setText(options[i]);
    }
    QStringList optionLabels() const
    {
        QStringList labels;
        for (FormField *field : screen->optionFields())
            labels << field->findChild<QLabel *>()->text();
        return labels;
    }
    // Tooltips in row order. The list is empty while there are two options, since no remove
    // buttons exist then.
    QStringList removeTips() const
    {
        QStringList tips;
        for (QToolButton *button : screen->removeButtons())
            tips << button->toolTip();
        return tips;
    }

    std::unique_ptr<Navigator> navigator;
    std::vector<Pending<QVariant>> pushes;
    // Turns null when the navigator deletes the page, so it does not dangle after a pop.
    QPointer<CreatePollScreen> screen;
    std::unique_ptr<Pending<QVariant>> closed;
    QList<PublishCall> calls;
    bool hold = false;
    std::optional<AccommodationException> failure;
};

TEST_F(CreatePollScreenTest, ANewPollHasTwoEmptyOptionsAndAllowsSeveralAnswers)
{
    open();
    EXPECT_EQ(screen->optionInputs().size(), 2);
    for (QLineEdit *input : screen->optionInputs())
        EXPECT_TRUE(input->text().isEmpty());
    EXPECT_EQ(optionLabels(), (QStringList{"Option 1", "Option 2"}));
    EXPECT_TRUE(screen->removeButtons().isEmpty()) << "two options cannot be fewer";
    EXPECT_TRUE(screen->multipleSwitch()->isOn());
    EXPECT_TRUE(screen->addOptionButton()->isVisibleTo(screen));
    EXPECT_EQ(screen->questionInput()->placeholderText(), "Ask a question");
    EXPECT_EQ(screen->questionInput()->maxLength(), 255);
    EXPECT_EQ(screen->optionInputs()[0]->maxLength(), 100);
    EXPECT_FALSE(QUuid::fromString(screen->clientId()).isNull());
    // Version 4 is the random kind of UUID, so the id is not derived from the poll's content.
    EXPECT_EQ(QUuid::fromString(screen->clientId()).version(), QUuid::Random);

    // Sending it unchanged publishes nothing: every field says what it lacks.
    runSync(screen->send());
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(screen->questionField()->errorText(), std::optional<QString>("Enter a question."));
    for (FormField *field : screen->optionFields())
        EXPECT_EQ(field->errorText(), std::optional<QString>("Enter an answer."));

    // Filled in and left as it was, the poll allows several answers; texts go trimmed.
    fill("  Where tonight? ", {" Library", "Common room  "});
    runSync(screen->send());
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].poll, (QJsonObject{{"question", "Where tonight?"},
                                          {"options", QJsonArray{"Library", "Common room"}},
                                          {"multipleAnswers", true}}));
    EXPECT_EQ(calls[0].clientId, screen->clientId());
    // A publish that succeeds closes the route by itself, with true as the result.
    ASSERT_TRUE(closed->waitDone());
    EXPECT_EQ(closed->get(), QVariant(true));
}

TEST_F(CreatePollScreenTest, OptionsGrowToTwelveAndShrinkToTwoRenumbered)
{
    open();
    // The screen starts with two rows, so the third text makes `fill` add one.
    fill("Which day?", {"Mon", "Tue", "Wed"});
    EXPECT_EQ(removeTips(), (QStringList{"Remove option 1", "Remove option 2", "Remove option 3"}));

    // Removing the first keeps what was typed in the others, numbered from 1 again.
    QTest::mouseClick(screen->removeButtons()[0], Qt::LeftButton);
    QCoreApplication::processEvents();
    QStringList texts;
    for (QLineEdit *input : screen->optionInputs())
        texts << input->text();
    EXPECT_EQ(texts, (QStringList{"Tue", "Wed"}));
    EXPECT_EQ(optionLabels(), (QStringList{"Option 1", "Option 2"}));
    EXPECT_TRUE(screen->removeButtons().isEmpty());

    // Two rows are left at this point, so ten clicks reach the limit.
    while (screen->optionInputs().size() < CreatePollScreen::kMaxOptions)
        QTest::mouseClick(screen->addOptionButton(), Qt::LeftButton);
    // The literal 12 pins `kMaxOptions`: a change to the constant fails here.
    EXPECT_EQ(screen->optionInputs().size(), 12);
    EXPECT_FALSE(screen->addOptionButton()->isVisibleTo(screen)) << "no thirteenth option";
    // The button is hidden by now, so the method is called directly to show that it keeps the
    // limit itself.
    screen->addOption();
    EXPECT_EQ(screen->optionInputs().size(), 12);
    EXPECT_EQ(optionLabels().last(), "Option 12");
    EXPECT_EQ(screen->removeButtons().size(), 12);
}

TEST_F(CreatePollScreenTest, OptionsThatDifferOnlyInCaseOrSpacesAreRefused)
{
    struct Case {
        const char *name;
        QStringList options;
        bool refused;
    };
    // Answers are compared whole, after trimming and without regard to case: "  yes  " equals
    // "Yes", but "Yes please" does not. In the second case the equal answers are first and third,
    // so comparing neighbours alone would miss them.
    const QList<Case> cases{
        {"case and spaces", {"Yes", "  yes  "}, true},
        {"a repeat further down", {"Mon", "Tue", "MON"}, true},
        {"all different", {"Yes", "No", "Yes please"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        open();
        fill("Coming?", c.options);
        runSync(screen->send());
        if (c.refused) {
            EXPECT_TRUE(calls.isEmpty());
            EXPECT_EQ(screen->error(), std::optional<QString>("Use different answers for each option."));
            EXPECT_EQ(screen->errorLabel()->text(), "Use different answers for each option.");
            EXPECT_TRUE(screen->errorLabel()->isVisibleTo(screen));
        } else {
            EXPECT_EQ(calls.size(), 1);
        }
        // A refused poll leaves its route open, so it is popped before the next case opens its
        // own.
        navigator->popRoute(screen);
        QCoreApplication::processEvents();
    }
}

TEST_F(CreatePollScreenTest, AFailedPublishKeepsTheFormAndRetriesWithTheSameClientId)
{
    open();
    fill("Where tonight?", {"Library", "Common room"});
    // Moves the switch off its default, so that the retry can show the choice outlived the
    // failure.
    QTest::mouseClick(screen->multipleSwitch(), Qt::LeftButton);
    EXPECT_FALSE(screen->multipleSwitch()->isOn());

    failure = AccommodationException("Only members can post polls.", QStringLiteral("FORBIDDEN"), {}, 403);
    hold = true;
    QTest::mouseClick(screen->sendButton(), Qt::LeftButton);
    // Once the call is recorded, the publisher sleeps on the fake clock, which keeps the screen in
    // its sending state for as long as the checks below need.
    ASSERT_TRUE(waitUntil([this] { return calls.size() == 1; }));
    // While sending: the form is locked, the action shows the busy block, and back is refused.
    EXPECT_TRUE(screen->sending());
    EXPECT_FALSE(screen->questionInput()->isEnabled());
    EXPECT_FALSE(screen->optionInputs()[0]->isEnabled());
    EXPECT_FALSE(screen->addOptionButton()->isEnabled());
    EXPECT_FALSE(screen->multipleSwitch()->isEnabled());
    EXPECT_TRUE(screen->sendingMark()->isVisibleTo(screen));
    EXPECT_FALSE(screen->sendButton()->isVisibleTo(screen));
    EXPECT_FALSE(runSync(navigator->maybePop()));
    EXPECT_EQ(navigator->topRoute(), screen.data());
    runSync(screen->send());
    EXPECT_EQ(calls.size(), 1) << "a second send while sending is ignored";

    // Ends the publisher's one second sleep. It then throws, because `failure` is set, and the
    // message is built from the exception's text, code and status.
    clock->advance(1s);
    ASSERT_TRUE(waitUntil([this] { return !screen->sending(); }));
    EXPECT_EQ(screen->error(), std::optional<QString>("Only members can post polls. (FORBIDDEN, HTTP 403)"));
    EXPECT_EQ(screen->questionInput()->text(), "Where tonight?");
    EXPECT_EQ(screen->optionInputs()[1]->text(), "Common room");
    EXPECT_TRUE(screen->questionInput()->isEnabled());
    EXPECT_FALSE(closed->isDone());

    failure.reset();
    hold = false;
    runSync(screen->send());
    ASSERT_EQ(calls.size(), 2);
    // Both attempts carry one client id, which marks the second as the same poll and not a new
    // one.
    EXPECT_EQ(calls[1].clientId, calls[0].clientId);
    EXPECT_EQ(calls[1].poll["multipleAnswers"], QJsonValue(false));
    ASSERT_TRUE(closed->waitDone());
    EXPECT_EQ(closed->get(), QVariant(true));
}

// An empty third option makes `send()` stop at the form's own checks, so the screen stays open for
// the picture and is popped by hand.
TEST_F(CreatePollScreenTest, Screenshots)
{
    for (const QString theme : {"light", "dark"}) {
        useCatalogueTheme(theme);
        open();
        fill("Which night for the house dinner?", {"Friday", "Saturday", ""});
        failure.reset();
        runSync(screen->send()); // the empty third option shows its message
        saveScreenshot(navigator.get(), "create_poll_" + theme, QSize(800, 900));
        navigator->popRoute(screen);
        QCoreApplication::processEvents();
    }
    // The last pass leaves the dark theme on, so the light one is put back.
    useCatalogueTheme("light");
}

} // namespace
} // namespace nestova::test
