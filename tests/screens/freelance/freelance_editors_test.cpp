/*
 * Drives the freelance profile page, the profile and task editors and the skill picker, and checks
 * what they show and send. Plain tests call the static text functions and the picker directly,
 * without a window. The fixture tests push a page onto a Navigator, script the date and time
 * pickers and the backend's replies, then run the page's asynchronous methods. A page that saves
 * closes itself, and its result arrives through the fixture's pushed member, after which the
 * recorded request body is compared. Local times depend on the fixed zone and the fake clock, so
 * both must be set before a page is opened.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/screens/freelance/freelance_profile_editor.h"
#include "app/screens/freelance/freelance_profile_screen.h"
#include "app/screens/freelance/freelance_task_editor.h"
#include "app/screens/freelance/freelance_text_field.h"
#include "app/services/business/accommodation_api.h"
#include "app/widgets/safety_actions.h"
#include "app/widgets/time_date_pickers.h"
#include "engine/navigator.h"
#include "tests/screens/freelance/freelance_fixture.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"
#include "tests/support/scripted_pickers.h"

namespace nestova::test {
namespace {

// Keeps the order of the entries, so comparing the result with a list checks the picker's sorting
// as well as its content.
QStringList textsOf(const QList<FreelanceSkillPicker::Entry> &entries, bool onlyTicked = false)
{
    QStringList texts;
    for (const auto &entry : entries)
        if (!onlyTicked || entry.ticked)
            texts << entry.text;
    return texts;
}

// A rating count of zero or an absent one hides the average, even when the record holds one such
// as 4.5. Null numbers count as 0, so two ratings with a null average read "0.0 · 2 ratings". The
// average is rounded to one decimal: 4.666 gives 4.7. A count of 1 takes the singular.
TEST(FreelanceProfileTexts, ChipsAndSkills)
{
    const struct {
        QJsonObject profile;
        const char *rating;
        const char *tasks;
    } cases[] = {
        {{}, "No ratings yet", "0 tasks completed"},
        {{{"ratingCount", 0}, {"averageRating", 4.5}, {"completedTasks", 1}}, "No ratings yet", "1 task completed"},
        {{{"ratingCount", 1}, {"averageRating", 4}, {"completedTasks", 2}}, "4.0 · 1 rating", "2 tasks completed"},
        {{{"ratingCount", 3}, {"averageRating", 4.666}, {"completedTasks", QJsonValue::Null}}, "4.7 · 3 ratings", "0 tasks completed"},
        {{{"ratingCount", 2}, {"averageRating", QJsonValue::Null}}, "0.0 · 2 ratings", "0 tasks completed"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FreelanceProfileScreen::ratingChip(c.profile), QString::fromUtf8(c.rating));
        EXPECT_EQ(FreelanceProfileScreen::tasksChip(c.profile), QString::fromUtf8(c.tasks));
    }
    // Splitting at commas gives five parts. They are trimmed, the blank one is dropped and the
    // second "Tutoring" is a duplicate, while "tutoring" stays because the comparison is
    // case-sensitive here. The picker below differs: it treats the two forms as one skill.
    EXPECT_EQ(FreelanceProfileScreen::skillSet(QJsonValue(" Tutoring, ,Writing,Tutoring,tutoring")),
              QStringList({"Tutoring", "Writing", "tutoring"}));
    EXPECT_TRUE(FreelanceProfileScreen::skillSet(QJsonValue::Null).isEmpty());
}

TEST(FreelanceSkillsBrowser, SelectionServerAndBuiltIns)
{
    // The user's lower-case form wins over the built-in one; the server's over the built-in.
    FreelanceSkillPicker picker(QStringLiteral("tutoring, Tutoring ,  , Knitting"));
    // "PRINTING" matches a built-in skill apart from its case, so it replaces that row's text and
    // adds no row. "Moving help" matches none and adds one.
    picker.setServerSkills(QStringList{"PRINTING", "Moving help"});
    const QList<FreelanceSkillPicker::Entry> all = picker.entries();
    EXPECT_EQ(textsOf(all, true), QStringList({"Knitting", "tutoring"}));
    EXPECT_EQ(all.size(), 14); // 2 chosen + "Moving help" + 11 built-ins not chosen
    EXPECT_TRUE(textsOf(all).contains("PRINTING"));
    EXPECT_FALSE(textsOf(all).contains("Printing"));
    EXPECT_FALSE(textsOf(all).contains("Tutoring"));
    QStringList keys;
    for (const auto &entry : all)
        keys << entry.key;
    QStringList sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    // Rows are ordered by key and not by the text shown. That is why "Knitting" comes before
    // "tutoring" above, and why a change of upper or lower case in a text doesn't move its row.
    EXPECT_EQ(keys, sorted);

    // Ticks hidden by the search stay in the result, in selection order.
    picker.setQuery(QStringLiteral("  WRI "));
    // The query is trimmed and compared without regard to case, so "  WRI " finds "Writing".
    EXPECT_EQ(textsOf(picker.entries()), QStringList({"Writing"}));
    // A toggle names its skill by the lower-case key; the second argument is the text that goes
    // into the result when the skill becomes ticked.
    picker.toggle(QStringLiteral("writing"), QStringLiteral("Writing"));
    picker.setQuery(QStringLiteral("zzz"));
    EXPECT_TRUE(picker.entries().isEmpty());
    // The result follows the order of choosing, unlike the rows: Knitting sorts first but was
    // chosen after tutoring. The query "zzz" shows no rows and still takes nothing out of the
    // result.
    EXPECT_EQ(picker.result(), QStringLiteral("tutoring, Knitting, Writing"));

    // Unticking everything gives an empty result.
    picker.toggle(QStringLiteral("tutoring"), QString());
    // Unticking needs just the key, so an empty text is enough here.
    picker.toggle(QStringLiteral("knitting"), QString());
    picker.toggle(QStringLiteral("writing"), QString());
    EXPECT_EQ(picker.result(), QString());

    // Without the server's list, the twelve built-ins.
    FreelanceSkillPicker offline{QString()};
    // Comparing whole lists also requires builtInSkills() to be in key order already. A new
    // built-in skill put in the wrong place there would fail here.
    EXPECT_EQ(textsOf(offline.entries()), FreelanceProfileEditor::builtInSkills());
}

TEST(FreelanceSkillsBrowser, RowsPastTheLimitAreDisabled)
{
    // 230 characters chosen: ", Cleaning" (10) fits exactly, ", Campus errands" does not.
    const QString longSkill = QString(230, QLatin1Char('x'));
    FreelanceSkillPicker picker(longSkill);
    for (const auto &entry : picker.entries()) {
        SCOPED_TRACE(entry.text.left(20).toStdString());
        // A ticked row must stay enabled however long the result is, or the user could not untick
        // it to make room.
        if (entry.ticked)
            EXPECT_TRUE(entry.enabled);
        else
            EXPECT_EQ(entry.enabled, 230 + 2 + entry.text.size() <= 240);
    }
    const auto entries = picker.entries();
    // Looks up the boundary row by name, because the loop above would pass just as well if
    // Cleaning were not among the entries. The assertion must come before the iterator is used.
    const auto cleaning = std::find_if(entries.begin(), entries.end(), [](const auto &e) { return e.text == "Cleaning"; });
    ASSERT_NE(cleaning, entries.end());
    EXPECT_TRUE(cleaning->enabled);
}

// Gives its tests a signed-in session, a clock at a known time, scripted pickers and a visible
// Navigator with an empty page at the bottom. Tests open the page they need through push() and
// read its closing result from pushed.
class FreelanceEditorsTest : public BackendTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, because the lines below use the clock and the instance
        // registry that it prepares.
        BackendTest::SetUp();
        storeSession(QStringLiteral("T1"), QStringLiteral("R1"));
        clock->setNowMs(utcMs("2025-01-06T12:00:00.000Z")); // 14:00 local
        pickers = std::make_shared<ScriptedPickers>();
        // Registered under the TimeDatePickers type, so an editor that asks for the pickers gets
        // the scripted ones and no real picker waits for a user. This has to happen before a test
        // calls pickDeadline().
        instances->set<TimeDatePickers>(pickers);
        api = std::make_shared<AccommodationApi>();
        navigator = std::make_unique<Navigator>();
        navigator->resize(1024, 760);
        // The navigator must be shown, because isVisible() is false for a widget whose window is
        // hidden, and some tests below pick buttons and check boxes by it.
        navigator->show();
        // The page under the one tested, so that the tested page can close.
        root = std::make_unique<Pending<QVariant>>(navigator->push(new QWidget, QStringLiteral("root")));
    }
    void TearDown() override
    {
        // Pages are children of the navigator and are destroyed with it. Doing this before the
        // base tear-down means that they go while the services they use still exist.
        navigator.reset();
        BackendTest::TearDown();
    }
    // Opens a page and hands back the same pointer with its own type. The pending result is kept
    // in pushed, so a second call replaces the first page's result and just the latest page can be
    // waited for. The navigator owns the page, so the pointer must not be used once the page has
    // closed.
    template<class Page>
    Page *push(Page *page, const QString &name)
    {
        pushed = std::make_unique<Pending<QVariant>>(navigator->push(page, name));
        return page;
    }
    // Gives an empty string while no error dialog is open, which lets waitUntil() poll it without
    // a null check.
    QString errorDialogText() const
    {
        auto *label = navigator->findChild<QLabel *>("appErrorMessage");
        return label ? label->text() : QString();
    }

    // Set when the test object is built, before SetUp() runs, and put back when it is destroyed,
    // after TearDown(). Local times therefore hold for the whole test and don't leak into the next
    // one.
    FixedZone zone{"EET-2"};
    std::shared_ptr<ScriptedPickers> pickers;
    std::shared_ptr<AccommodationApi> api;
    std::unique_ptr<Navigator> navigator;
    std::unique_ptr<Pending<QVariant>> root;
    std::unique_ptr<Pending<QVariant>> pushed;
};

TEST_F(FreelanceEditorsTest, DeadlineIsPickedAndCheckedInTheFuture)
{
    auto *editor = push(new FreelanceTaskEditor(api), QStringLiteral("FreelanceTaskEditor"));
    // The script answers with today's date, so whether the deadline is accepted depends on the
    // time alone: 13:00 is before the present 14:00, and 15:30 further down is after it.
    pickers->answerDate = [](const ScriptedPickers::DateRequest &) { return QDate(2025, 1, 6); };
    pickers->answerTime = [](const ScriptedPickers::TimeRequest &) { return QTime(13, 0); }; // earlier than now
    runSync(editor->pickDeadline());
    ASSERT_EQ(pickers->dateRequests.size(), 1);
    EXPECT_EQ(pickers->dateRequests[0].first, QDate(2025, 1, 6));
    // The last date offered is three years after today. The first is today itself, since a
    // deadline later the same day is valid.
    EXPECT_EQ(pickers->dateRequests[0].last, QDate(2028, 1, 6));
    EXPECT_EQ(pickers->dateRequests[0].initial, QDate(2025, 1, 6));
    EXPECT_EQ(pickers->timeRequests.value(0).initial, QTime(15, 0)); // now + 1 hour
    // A refused time leaves the deadline unset; the date already picked is not kept on its own.
    EXPECT_FALSE(editor->deadline().has_value());
    ASSERT_TRUE(waitUntil([&] { return errorDialogText().contains(FreelanceTaskEditor::kFutureError); }));

    pickers->answerTime = [](const ScriptedPickers::TimeRequest &) { return QTime(15, 30); };
    runSync(editor->pickDeadline());
    ASSERT_TRUE(editor->deadline().has_value());
    EXPECT_EQ(editor->deadline()->time(), QTime(15, 30));
    EXPECT_EQ(editor->deadlineButton()->text(), QStringLiteral("Mon, Jan 6 · 3:30 PM"));
    runSync(editor->pickDeadline());
    EXPECT_EQ(pickers->timeRequests.last().initial, QTime(15, 30)); // opens at the deadline's time
}

// Three years after February 29, 2024 would be February 29, 2027, which doesn't exist. The limit
// rolls forward to March 1, whereas QDate::addYears() would give February 28, so the two can't be
// swapped.
TEST_F(FreelanceEditorsTest, DeadlineLastDateRollsOverAMissingDay)
{
    clock->setNowMs(utcMs("2024-02-29T10:00:00.000Z"));
    auto *editor = push(new FreelanceTaskEditor(api), QStringLiteral("FreelanceTaskEditor"));
    // No answer is scripted, so the date picker returns no date and pickDeadline() ends there.
    runSync(editor->pickDeadline());
    ASSERT_EQ(pickers->dateRequests.size(), 1);
    EXPECT_EQ(pickers->dateRequests[0].last, QDate(2027, 3, 1));
    EXPECT_TRUE(pickers->timeRequests.isEmpty()); // no date, no time
}

TEST_F(FreelanceEditorsTest, PostingChecksSendsAndCloses)
{
    FakeReply held = FakeReply::json(QJsonObject{{"task", QJsonObject{}}}, 201);
    // Holds the reply back until releaseAll(), which keeps the editor in its posting state long
    // enough to examine it.
    held.held();
    backend->on("POST", "/freelance/tasks", held);
    auto *editor = push(new FreelanceTaskEditor(api), QStringLiteral("FreelanceTaskEditor"));
    // Eight characters as typed but four after trimming, so this fails the minimum of 5 only if
    // the length is measured on the trimmed text.
    editor->titleField()->setText(QStringLiteral("  abcd  "));
    editor->budgetField()->setText(QStringLiteral("1,000"));
    // One submit reports the errors of the four fields together and doesn't stop at the first. The
    // description and location are still empty here.
    runSync(editor->submit());
    EXPECT_EQ(editor->titleField()->errorText(), QStringLiteral("Enter at least 5 characters."));
    EXPECT_EQ(editor->descriptionField()->errorText(), QStringLiteral("Enter at least 10 characters."));
    EXPECT_EQ(editor->locationField()->errorText(), QStringLiteral("Enter at least 2 characters."));
    EXPECT_EQ(editor->budgetField()->errorText(), FreelanceTaskEditor::kAmountError);

    editor->titleField()->setText(QStringLiteral("  Pick up my notes  "));
    editor->descriptionField()->setText(QStringLiteral("Two bound copies from the print shop."));
    editor->locationField()->setText(QStringLiteral(" HIT library "));
    editor->budgetField()->setText(QStringLiteral(" 5.5 "));
    editor->categoryBox()->setCurrentIndex(1);
    // The fields are valid now, so the deadline is the one thing left to refuse. An unset deadline
    // gives the same message as one in the past.
    runSync(editor->submit()); // no deadline yet
    ASSERT_TRUE(waitUntil([&] { return errorDialogText().contains(FreelanceTaskEditor::kFutureError); }));
    EXPECT_EQ(backend->count("POST", "/freelance/tasks"), 0);

    pickers->answerDate = [](const ScriptedPickers::DateRequest &) { return QDate(2025, 1, 6); };
    pickers->answerTime = [](const ScriptedPickers::TimeRequest &) { return QTime(15, 30); };
    runSync(editor->pickDeadline());
    ASSERT_TRUE(editor->deadline().has_value());
    // The deadline passes before posting.
    clock->setNowMs(utcMs("2025-01-06T13:31:00.000Z"));
    // The picked 15:30 local is 13:30 UTC, so at 13:31 it is one minute old. submit() has to
    // compare it with the clock again, since a check made at picking time can be out of date by
    // now.
    runSync(editor->submit());
    EXPECT_EQ(backend->count("POST", "/freelance/tasks"), 0);
    // Goes back to noon UTC, so that the same deadline lies ahead again and the next submit can
    // pass.
    clock->setNowMs(utcMs("2025-01-06T12:00:00.000Z"));

    // Kept as a Pending because the reply is held: runSync() would wait for a submit that can't
    // finish before releaseAll().
    Pending<void> posting(editor->submit());
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(editor->posting());
    EXPECT_EQ(editor->postButton()->text(), QStringLiteral("Posting…"));
    EXPECT_FALSE(editor->titleField()->input()->isEnabled());
    // This call returns although the first is still waiting, which shows that submit() leaves
    // early while posting. The short real wait gives a wrongly sent second request time to reach
    // the backend before the count.
    runSync(editor->submit()); // a second press
    letRealTimePass(std::chrono::milliseconds(30));
    EXPECT_EQ(backend->count("POST", "/freelance/tasks"), 1);
    backend->releaseAll();
    // The editor closes itself with true after the reply. The freelance screen relies on that
    // value to tell a posted task from a cancelled editor.
    ASSERT_TRUE(pushed->waitDone());
    EXPECT_EQ(pushed->get(), QVariant(true));
    // Texts are sent trimmed, " 5.5 " becomes 550 cents, and the deadline 15:30 local becomes
    // 13:30 in UTC. Category index 1 is sent as "gig".
    EXPECT_EQ(backend->requestsTo("POST", "/freelance/tasks").value(0).json(),
              QJsonValue(QJsonObject{{"title", "Pick up my notes"},
                                     {"description", "Two bound copies from the print shop."},
                                     {"location", "HIT library"},
                                     {"category", "gig"},
                                     {"budgetCents", 550},
                                     {"dueAt", "2025-01-06T13:30:00.000Z"}}));
}

// Builds the reply of the profile endpoint. The headline is a JSON value so that a test can pass
// null as well as an empty string, which the screen treats differently. The first rating was
// written by "me", the default viewer, and the second by somebody else.
QJsonObject profileReply(const QJsonValue &headline, const QString &viewerId = QStringLiteral("me"))
{
    return QJsonObject{{"profile", QJsonObject{{"name", "Tendai Moyo"},
                                               {"photoUrl", QJsonValue::Null},
                                               {"headline", headline},
                                               {"bio", "Third-year student who runs errands."},
                                               {"availability", "Weekdays after 3 pm"},
                                               {"skills", "Tutoring, Writing"},
                                               {"averageRating", 4.5},
                                               {"ratingCount", 2},
                                               {"completedTasks", 1}}},
                       {"ratings", QJsonArray{QJsonObject{{"id", "r1"}, {"userId", "me"}, {"name", "Me"}, {"stars", 4}, {"review", "Good"}},
                                              QJsonObject{{"id", "r2"}, {"userId", "u2"}, {"name", "Rudo"}, {"stars", 5}, {"review", QJsonValue::Null}}}},
                       {"viewerId", viewerId}};
}

TEST_F(FreelanceEditorsTest, ProfileShowsItsPartsAndReadsOnlyWithAUserId)
{
    backend->on("GET", "/freelance/profiles/me", FakeReply::json(profileReply(QJsonValue::Null)));
    backend->on("GET", "/freelance/profiles/me2", FakeReply::json(profileReply("")));
    // Without a user id the screen asks for the profile "me" and can be edited. That is decided by
    // the constructor argument, so editable() is already right before the reply arrives.
    auto *own = push(new FreelanceProfileScreen(api), QStringLiteral("FreelanceProfileScreen"));
    EXPECT_TRUE(own->editable());
    ASSERT_TRUE(waitUntil([&] { return !own->loading(); }));
    // A null headline marks a profile that isn't set up, which brings up the hint and the "Set up
    // profile" caption, even though the reply has a bio and skills.
    auto *hint = own->findChild<QLabel *>("freelanceProfileHint");
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), QStringLiteral("Add your skills and experience so task posters can get to know you before choosing someone."));
    EXPECT_EQ(own->findChild<QPushButton *>("editFreelanceProfile")->text(), QStringLiteral("Set up profile"));
    EXPECT_EQ(own->findChild<QLabel *>("ratingChipText")->text(), QStringLiteral("4.5 · 2 ratings"));
    // The viewer's own rating has no menu; the other one has.
    const auto menus = own->findChildren<SafetyActions *>("ratingSafety");
    ASSERT_EQ(menus.size(), 1);
    // The menu targets the rating and not its writer: it carries the id "r2", not "u2".
    EXPECT_EQ(menus[0]->inputs().targetId, QStringLiteral("r2"));
    EXPECT_EQ(menus[0]->inputs().targetType, QStringLiteral("freelance_rating"));

    // Another user's profile, even with the viewer's own id, is read-only; an empty headline is set up.
    auto *other = push(new FreelanceProfileScreen(api, QStringLiteral("me2")), QStringLiteral("FreelanceProfileScreen"));
    EXPECT_FALSE(other->editable());
    ASSERT_TRUE(waitUntil([&] { return !other->loading(); }));
    EXPECT_EQ(other->findChild<QPushButton *>("editFreelanceProfile"), nullptr);
    // The hint is absent because the headline is an empty string and not null. Being read-only is
    // not the cause: the retry test below shows a hint on another user's profile.
    EXPECT_EQ(other->findChild<QLabel *>("freelanceProfileHint"), nullptr);
    ASSERT_NE(other->findChild<QLabel *>("freelanceProfileBio"), nullptr);
    // One label for each skill in "Tutoring, Writing".
    EXPECT_EQ(other->findChild<QWidget *>("freelanceSkills")->findChildren<QLabel *>().size(), 2);
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QLatin1String(theme));
        letRealTimePass(std::chrono::milliseconds(20));
        EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("freelance_profile_%1").arg(QLatin1String(theme))).isEmpty());
    }
}

TEST_F(FreelanceEditorsTest, ProfileFailureOffersRetry)
{
    backend->on("GET", "/freelance/profiles/u9", FakeReply::error(500, "server_error", "Server error"));
    auto *screen = push(new FreelanceProfileScreen(api, QStringLiteral("u9")), QStringLiteral("FreelanceProfileScreen"));
    ASSERT_TRUE(waitUntil([&] { return !screen->loading() && screen->failure(); }));
    // The new answer must be in place before the click, since the retry sends its request straight
    // away. The backend goes on counting for the same path, hence the 2 at the end.
    backend->on("GET", "/freelance/profiles/u9", FakeReply::json(profileReply(QJsonValue::Null, "viewer")));
    QPushButton *retry = nullptr;
    // The button is found by its text, and the visibility check leaves out a hidden button with
    // the same caption.
    for (QPushButton *button : screen->findChildren<QPushButton *>())
        if (button->text() == "Retry" && button->isVisible())
            retry = button;
    ASSERT_NE(retry, nullptr);
    retry->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->loading() && screen->reply(); }));
    // The wording differs from the hint on one's own profile, which invites the user to add
    // details.
    EXPECT_EQ(screen->findChild<QLabel *>("freelanceProfileHint")->text(),
              QStringLiteral("This student hasn’t added freelance profile details yet."));
    EXPECT_EQ(backend->count("GET", "/freelance/profiles/u9"), 2);
}

// Saves twice: first with a headline that is too short and skills that are too long, where nothing
// may be sent, then with valid texts, where the editor closes with true.
TEST_F(FreelanceEditorsTest, ProfileEditorValidatesAndSavesTrimmedTexts)
{
    backend->on("PUT", "/freelance/profiles/me", FakeReply::json(QJsonObject{}));
    QJsonObject profile = profileReply("Old headline").value("profile").toObject();
    profile.insert("availability", QJsonValue::Null);
    // Ten characters over the limit of 240. Loading must not cut it, or the user's text would be
    // lost unnoticed; saving refuses it instead.
    profile.insert("skills", QString(250, QLatin1Char('s')));
    auto *editor = push(new FreelanceProfileEditor(api, profile), QStringLiteral("FreelanceProfileEditor"));
    EXPECT_EQ(editor->skillsField()->text().size(), 250); // a stored text is kept whole
    editor->field("headline")->setText(QStringLiteral("abc"));
    runSync(editor->save());
    EXPECT_EQ(editor->field("headline")->errorText(), QStringLiteral("Enter at least 4 characters."));
    EXPECT_EQ(editor->skillsField()->errorText(), QStringLiteral("Use up to 240 characters."));
    // Availability may be left empty. The null from the stored profile becomes an empty text, and
    // the request below sends it as "" and not as null.
    EXPECT_FALSE(editor->field("availability")->errorText().has_value());
    EXPECT_EQ(backend->count("PUT", "/freelance/profiles/me"), 0);

    editor->field("headline")->setText(QStringLiteral("  Errands  "));
    editor->skillsField()->setText(QStringLiteral(" Tutoring, Writing "));
    runSync(editor->save());
    ASSERT_TRUE(pushed->waitDone());
    EXPECT_EQ(pushed->get(), QVariant(true));
    // The request carries the four texts together, so the bio that the user didn't touch is sent
    // again unchanged.
    EXPECT_EQ(backend->requestsTo("PUT", "/freelance/profiles/me").value(0).json(),
              QJsonValue(QJsonObject{{"headline", "Errands"},
                                     {"bio", "Third-year student who runs errands."},
                                     {"availability", ""},
                                     {"skills", "Tutoring, Writing"}}));
}

TEST_F(FreelanceEditorsTest, SkillsBrowserWritesItsResult)
{
    backend->on("GET", "/freelance/skills", FakeReply::error(500, "server_error", "Server error"));
    QJsonObject profile = profileReply("Headline").value("profile").toObject();
    profile.insert("skills", "tutoring");
    auto *editor = push(new FreelanceProfileEditor(api, profile), QStringLiteral("FreelanceProfileEditor"));
    // browseSkills() ends when the dialog closes, so it has to stay pending while the test works
    // in the dialog.
    Pending<void> browsing(editor->browseSkills());
    QWidget *dialog = nullptr;
    // The condition also stores the dialog pointer for later use. Waiting for the request as well
    // makes sure that the failing reply has been asked for.
    ASSERT_TRUE(waitUntil([&] { return (dialog = navigator->findChild<QWidget *>("skillsDialog")) && backend->count("GET", "/freelance/skills") == 1; }));
    // Reads the rows afresh at each call and marks ticked ones with "*", so one string shows both
    // the text and the tick. Hidden boxes are skipped.
    const auto shownRows = [&] {
        QStringList shown;
        for (QCheckBox *box : dialog->findChildren<QCheckBox *>())
            if (box->isVisible())
                shown << box->text() + (box->isChecked() ? "*" : "");
        return shown;
    };
    // The failed list leaves the built-ins.
    ASSERT_TRUE(waitUntil([&] { return shownRows().size() == 12; }));
    const QStringList rows = shownRows();
    EXPECT_EQ(rows.size(), 12); // the built-ins, Tutoring in the user's form
    EXPECT_TRUE(rows.contains("tutoring*"));
    EXPECT_FALSE(rows.contains("Tutoring"));
    for (QCheckBox *box : dialog->findChildren<QCheckBox *>())
        if (box->text() == "tutoring")
            box->click();
    // Lets the dialog handle the untick before Done is pressed.
    letRealTimePass(std::chrono::milliseconds(20));
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        if (button->text() == "Done")
            button->click();
    ASSERT_TRUE(browsing.waitDone());
    // The dialog's empty result overwrites the field, so "tutoring" is gone. An empty result is an
    // answer like any other and not a cancel.
    EXPECT_EQ(editor->skillsField()->text(), QString());
    // Skills are required, unlike availability, so the emptied field is refused at the next save.
    runSync(editor->save());
    EXPECT_EQ(editor->skillsField()->errorText(), QStringLiteral("Choose or enter a skill."));
}

} // namespace
} // namespace nestova::test
