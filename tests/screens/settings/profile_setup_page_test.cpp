/*
 * Drives the profile setup form from a faked account record to the profile body it sends. A test
 * serves a user at GET /auth/me, opens the page, waits for its load, edits the form and saves; the
 * fixture's PUT handler echoes the body back as the user, and saveAndCapture() returns what went
 * out. Given a callback, the page awaits it after a save and stays; pushed on a navigator without
 * one, it closes with true. Replies have to be set before the page is made, because it loads by
 * itself.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <stdexcept>

#include "app/screens/settings/profile_setup_page.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/account_access_events.h"
#include "app/screens/auth/account_type_field.h"
#include "app/screens/auth/activity_choices.h"
#include "app/widgets/institution_picker.h"
#include "engine/navigator.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

using namespace nestova;
using namespace nestova::test;

namespace {

// Both the page and the navigator are held by pointer so that TearDown() can destroy them before
// the base fixture cleans up.
class ProfileSetupPageTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("access-token-0123456789-abcdefghijkl"), QStringLiteral("refresh-1"));
        // Echoes the sent body as the saved user, so a valid save succeeds without a reply of the
        // test's own. A test that wants a refusal registers another reply for the same path.
        backend->on("PUT", "/auth/profile", [](const RecordedRequest &request) {
            return FakeReply::json(QJsonObject{{"user", request.json().toObject()}});
        });
    }
    void TearDown() override
    {
        navigator.reset();
        page.reset();
        // deleteLater() takes effect only from an event loop, and none runs for the widgets after
        // this point, so the pending deletions are delivered by hand while the base fixture is
        // still up.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BackendTest::TearDown();
    }

    void serveUser(const QJsonObject &user) { backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", user}})); }

    // A page as the gate shows it (with onSaved), loaded.
    ProfileSetupPage &open(const QJsonObject &user, bool withOnSaved = true)
    {
        serveUser(user);
        ProfileSetupPage::Callback onSaved;
        if (withOnSaved)
            onSaved = [this]() -> QCoro::Task<> {
                ++saves;
                co_return;
            };
        // Assigning a new page destroys the one before it. Loops can therefore call open() for
        // each case, but a reference from an earlier open() is dead afterwards.
        page = std::make_unique<ProfileSetupPage>(std::make_shared<AccommodationApi>(), onSaved);
        page->resize(600, 900);
        // Tests read isVisible() on the page's parts, which is false for a child of a window that
        // is not shown.
        page->show();
        // An ASSERT would return void, which a function returning a reference cannot do, so a load
        // that never ends is reported here and the test goes on.
        EXPECT_TRUE(waitUntil([&] { return !page->isLoading(); }));
        return *page;
    }

    // Saves and answers the body sent, or nothing when no request went out.
    std::optional<QJsonObject> saveAndCapture()
    {
        // The count before the save is the baseline, so a request from an earlier save in the same
        // test is not taken for this one.
        const int before = backend->count("PUT", "/auth/profile");
        runSync(page->save());
        const auto sent = backend->requestsTo("PUT", "/auth/profile");
        if (sent.size() == before)
            return std::nullopt;
        return sent.last().json().toObject();
    }

    std::unique_ptr<Navigator> navigator;
    std::unique_ptr<ProfileSetupPage> page;
    int saves = 0;
};

// The form knows Student and Business only, so a landlord account opens with no type chosen.
const QJsonObject kLandlord{{"id", "u1"}, {"accountType", "landlord"}};
// Complete enough to be saved as it loads, which lets tests change one thing at a time.
const QJsonObject kSetupStudent{{"id", "u1"}, {"accountType", "student"}, {"institutionId", "uz"}};

} // namespace

TEST_F(ProfileSetupPageTest, TheLoadedAccountShapesTheForm)
{
    struct Case {
        const char *name;
        QJsonObject user;
        QString type;
        bool note, institution, switchOn, switchEnabled, businessField, campuses;
    };
    // A business account has its switch on and locked. A student's switch starts on only when the
    // record has a business name; activities alone leave it off but still bring up the campus
    // picker, as the last case shows.
    const Case cases[] = {
        {"landlord", kLandlord, "", false, false, false, true, false, false},
        {"student", kSetupStudent, "student", true, true, false, true, false, false},
        {"business", QJsonObject{{"accountType", "business"}, {"businessName", "Campus Mart"}}, "business", true, false,
         true, false, true, true},
        {"student with a business name", QJsonObject{{"accountType", "student"}, {"businessName", "Braids"}}, "student",
         true, true, true, true, true, true},
        {"activities with the switch off", QJsonObject{{"accountType", "student"}, {"activities", QJsonArray{"services"}}},
         "student", true, true, false, true, false, true},
    };
    for (const Case &c : cases) {
        open(c.user);
        EXPECT_EQ(page->accountTypeField()->currentValue(), c.type) << c.name;
        EXPECT_EQ(page->accountNote()->isVisible(), c.note) << c.name;
        EXPECT_EQ(page->institutionPicker()->isVisible(), c.institution) << c.name;
        EXPECT_EQ(page->businessSwitch()->isChecked(), c.switchOn) << c.name;
        EXPECT_EQ(page->businessSwitch()->isEnabled(), c.switchEnabled) << c.name;
        EXPECT_EQ(page->businessNameEdit()->isVisible(), c.businessField) << c.name;
        EXPECT_EQ(page->campusPicker()->isVisible(), c.campuses) << c.name;
        // The text follows the type chosen in the form, not the one in the record, so the
        // landlord, whose choice is empty, gets the general text.
        EXPECT_EQ(page->intro()->text(), c.type == "student"
                                             ? "Select your institution to continue. Next, upload the front and back of "
                                               "your student ID in Oskavi."
                                             : "Complete your account details to continue. Choose Student or Business "
                                               "and fill in the required fields.")
            << c.name;
    }
}

TEST_F(ProfileSetupPageTest, InvalidFormsSendNothing)
{
    // `edit` runs between the load and the save. The table is built before any page exists; the
    // lambdas look up `page` when they are called, so they act on the one open() has just made.
    struct Case {
        const char *name;
        QJsonObject user;
        std::function<void()> edit;
        QStringList errors;
    };
    // Errors come as a list with one entry for each failing field. " A " trims to a single letter,
    // and with the switch on and no campus chosen that case gives two errors. In the last case the
    // switch is off, yet the stored activity alone is enough to require a campus.
    const Case cases[] = {
        {"no account type", kLandlord, [] {}, {"Choose Student or Business"}},
        {"student without institution", QJsonObject{{"accountType", "student"}}, [] {}, {"Choose your institution"}},
        {"one-letter business name", kSetupStudent,
         [&] {
             page->setBusinessFlag(true);
             page->businessNameEdit()->setText(" A ");
         },
         {"Enter your business name", "Choose at least one campus"}},
        {"activities need a campus", QJsonObject{{"accountType", "student"}, {"institutionId", "uz"}, {"activities", QJsonArray{"services"}}},
         [] {}, {"Choose at least one campus"}},
    };
    for (const Case &c : cases) {
        open(c.user);
        c.edit();
        // No value means the PUT count did not move: validation stopped the save before a request
        // was made.
        EXPECT_EQ(saveAndCapture(), std::nullopt) << c.name;
        EXPECT_EQ(page->lastValidationErrors(), c.errors) << c.name;
    }
}

TEST_F(ProfileSetupPageTest, AChoiceMadeAfterAFailedSaveDropsItsError)
{
    open(kLandlord);
    EXPECT_EQ(saveAndCapture(), std::nullopt);
    EXPECT_EQ(page->accountTypeField()->errorText(), "Choose Student or Business");

    // Chosen from the keyboard, as a user would.
    QComboBox *combo = page->accountTypeField()->comboBox();
    combo->setFocus();
    // A key event goes through the combo box's own handling and signals, as a user's choice does.
    // With nothing selected, Down moves to the first entry, Student.
    QTest::keyClick(combo, Qt::Key_Down);
    // The steps below need a student, since that type is what makes the institution required.
    ASSERT_EQ(page->accountType(), "student");
    EXPECT_EQ(page->accountTypeField()->errorText(), std::nullopt);

    // The student's institution is asked for by the next save, and goes once chosen.
    EXPECT_EQ(saveAndCapture(), std::nullopt);
    EXPECT_EQ(page->lastValidationErrors(), QStringList{"Choose your institution"});
    EXPECT_EQ(page->accountTypeField()->errorText(), std::nullopt);
    // The error now sits on the institution field, while the account type's stays cleared through
    // this second failed save.
    EXPECT_EQ(page->institutionPicker()->errorText(), "Choose your institution");
    page->setInstitution({"uz"});
    EXPECT_EQ(page->institutionPicker()->errorText(), std::nullopt);
    // A value here means a request went out, so nothing else was holding the save back.
    EXPECT_NE(saveAndCapture(), std::nullopt);
}

TEST_F(ProfileSetupPageTest, AOneLetterBusinessNameKeepsTheActivitiesOff)
{
    open(kSetupStudent);
    page->setBusinessFlag(true);
    // One letter once trimmed. The activity choices react to the edit itself; no save is made in
    // this test.
    page->businessNameEdit()->setText(" A ");
    EXPECT_FALSE(page->activityChoices()->choicesEnabled());
    EXPECT_TRUE(page->activityHint()->isVisible());
    EXPECT_EQ(page->activityHint()->text(),
              QString::fromUtf8("To offer accommodation, items or services, turn on \u201cI operate a business\u201d and "
                                "enter your business name."));
    // Two letters are enough: the choices open and the hint goes at once.
    page->businessNameEdit()->setText("AB");
    EXPECT_TRUE(page->activityChoices()->choicesEnabled());
    EXPECT_FALSE(page->activityHint()->isVisible());
}

TEST_F(ProfileSetupPageTest, TheBodyFollowsTheForm)
{
    struct Case {
        const char *name;
        QJsonObject user;
        std::function<void()> edit;
        QJsonObject body;
    };
    // A student without a business still sends businessName as null and both lists empty instead
    // of leaving the keys out. A business account has no institutionId key at all. JSON objects
    // compare without regard to key order, but the arrays must match in order.
    const Case cases[] = {
        {"student, no business", kSetupStudent, [] {},
         QJsonObject{{"accountType", "student"}, {"isStudent", true}, {"institutionId", "uz"},
                     {"businessName", QJsonValue::Null}, {"activities", QJsonArray()}, {"campusIds", QJsonArray()}}},
        {"student running a business", kSetupStudent,
         [&] {
             // The switch and the name come first, because the activity tiles stay disabled until
             // the switch is on and the name is long enough.
             page->setBusinessFlag(true);
             page->businessNameEdit()->setText("  Braids by Rudo ");
             page->activityChoices()->tile("services")->click();
             page->activityChoices()->tile("marketplace")->click();
             page->setCampuses({"uz", "hit"});
         },
         QJsonObject{{"accountType", "student"}, {"isStudent", true}, {"institutionId", "uz"},
                     {"businessName", "Braids by Rudo"}, {"activities", QJsonArray{"services", "marketplace"}},
                     {"campusIds", QJsonArray{"uz", "hit"}}}},
        {"student turned business", kSetupStudent,
         [&] {
             // An offer is filled in before the type changes, so there is something to clear. The
             // body may hold neither "services" nor "uz", just the campus chosen after the change.
             page->setBusinessFlag(true);
             page->setActivity("services", true);
             page->setCampuses({"uz"});
             page->chooseAccountType("business"); // clears activities and campuses
             page->businessNameEdit()->setText("FixIt");
             page->setCampuses({"nust"});
         },
         QJsonObject{{"accountType", "business"}, {"isStudent", false}, {"businessName", "FixIt"},
                     {"activities", QJsonArray()}, {"campusIds", QJsonArray{"nust"}}}},
    };
    for (const Case &c : cases) {
        open(c.user);
        c.edit();
        // The captured value is an optional, so a save that sent nothing fails this comparison as
        // well.
        EXPECT_EQ(saveAndCapture(), c.body) << c.name;
        EXPECT_TRUE(page->lastValidationErrors().isEmpty()) << c.name << page->lastValidationErrors().join("; ").toStdString();
    }
}

TEST_F(ProfileSetupPageTest, SwitchingTypeOrBusinessOffClearsTheOffer)
{
    open(QJsonObject{{"accountType", "student"},
                     {"institutionId", "uz"},
                     {"businessName", "Braids"},
                     {"activities", QJsonArray{"services"}},
                     {"campusIds", QJsonArray{"uz"}}});
    page->chooseAccountType("student"); // the same type changes nothing
    EXPECT_EQ(page->activities(), QStringList{"services"});
    page->chooseAccountType("business");
    EXPECT_TRUE(page->activities().isEmpty());
    EXPECT_TRUE(page->campusIds().isEmpty());
    EXPECT_TRUE(page->businessSwitch()->isChecked());
    EXPECT_FALSE(page->businessSwitch()->isEnabled());
    EXPECT_EQ(page->institutionId(), "uz"); // kept, only sent for students

    // A fresh page, because the first has already lost its offer to the type change.
    open(QJsonObject{{"accountType", "student"}, {"businessName", "Braids"}, {"activities", QJsonArray{"services"}},
                     {"campusIds", QJsonArray{"uz"}}});
    // Clicked instead of set, so the change takes the path a user's press takes.
    page->businessSwitch()->click();
    EXPECT_FALSE(page->businessFlag());
    EXPECT_TRUE(page->activities().isEmpty());
    EXPECT_TRUE(page->campusIds().isEmpty());
}

TEST_F(ProfileSetupPageTest, ASaveFromTheGateAwaitsItsCheckAndOneFromSettingsClosesWithTrue)
{
    open(kSetupStudent, true);
    // The callback has to be finished by the time save() ends, which is why the counter can be
    // read straight away.
    ASSERT_TRUE(saveAndCapture());
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(page->saveButton()->text(), "Save profile");

    // Pushed from settings: the page closes with true and the gate checks again.
    serveUser(kSetupStudent);
    navigator = std::make_unique<Navigator>();
    navigator->resize(600, 900);
    navigator->show();
    // Gives the pushed page a route beneath it to go back to when it closes.
    Pending<QVariant> home(navigator->push(new QLabel("settings"), "/"));
    // Made without a callback, which is what has it close its own route after saving.
    auto *pushed = new ProfileSetupPage(std::make_shared<AccommodationApi>());
    Pending<QVariant> result(navigator->push(pushed, "/settings/campus"));
    ASSERT_TRUE(waitUntil([&] { return !pushed->isLoading(); }));
    // Compared for a difference only, so the test does not depend on how far the counter moves.
    const qint64 rechecks = AccountAccessEvents::changes().value();
    // As the route goes, the page still reads as saving: nothing can be pressed while it closes.
    std::optional<bool> savingAsItCloses;
    std::optional<bool> buttonEnabledAsItCloses;
    // The page may be destroyed as its route goes; this pointer turns null then instead of
    // dangling.
    QPointer<ProfileSetupPage> watched(pushed);
    QObject::connect(navigator.get(), &Navigator::routesChanged, navigator.get(), [&] {
        // Only the first route change is recorded, the moment the page leaves; later signals do
        // not overwrite it.
        if (watched && !savingAsItCloses) {
            savingAsItCloses = watched->isSaving();
            buttonEnabledAsItCloses = watched->saveButton()->isEnabled();
        }
    });
    Pending<void> saving(pushed->save());
    ASSERT_TRUE(result.waitDone());
    EXPECT_EQ(result.get(), QVariant(true));
    EXPECT_NE(AccountAccessEvents::changes().value(), rechecks);
    EXPECT_EQ(savingAsItCloses, true);
    EXPECT_EQ(buttonEnabledAsItCloses, false);
}

// Whatever the gate's check after a save throws, the page is free to save again.
TEST_F(ProfileSetupPageTest, ASaveClearsAfterAFailureOfAnyKind)
{
    // A type outside the std::exception family is caught only by its own type or by catch (...),
    // so a handler for std::exception alone would let it through and leave the page saving.
    struct NotAStdException {};
    struct Case {
        const char *name;
        std::function<void()> fail;
    };
    const Case cases[] = {
        {"std::exception", [] { throw std::runtime_error("the check failed"); }},
        {"not a std::exception", [] { throw NotAStdException{}; }},
    };
    for (const Case &c : cases) {
        serveUser(kSetupStudent);
        int checks = 0;
        // Made here instead of through open(), because this callback has to throw; `checks` proves
        // it was reached.
        page = std::make_unique<ProfileSetupPage>(std::make_shared<AccommodationApi>(), [&]() -> QCoro::Task<> {
            ++checks;
            // The co_return below makes this lambda a coroutine, so the exception appears where
            // the task is awaited, not where the callback is called.
            c.fail();
            co_return;
        });
        ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); })) << c.name;
        // The save must absorb the failure: an exception leaving it would end the test here.
        runSync(page->save());
        EXPECT_EQ(checks, 1) << c.name;
        EXPECT_FALSE(page->isSaving()) << c.name;
        EXPECT_EQ(page->saveButton()->text(), "Save profile") << c.name;
        EXPECT_TRUE(page->saveButton()->isEnabled()) << c.name;
        // A second press saves again.
        runSync(page->save());
        EXPECT_EQ(checks, 2) << c.name;
    }
}

TEST_F(ProfileSetupPageTest, FailuresKeepTheFormAndLoadingOffersRetry)
{
    backend->on("GET", "/auth/me", FakeReply::drop());
    page = std::make_unique<ProfileSetupPage>(std::make_shared<AccommodationApi>(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    EXPECT_EQ(page->loadError(), "Offline");
    EXPECT_EQ(page->errorLabel()->text(), "Offline");
    // Set before the click, because Retry starts the load at once.
    serveUser(kSetupStudent);
    page->retryButton()->click();
    // isLoading() alone could already be false before the retry begins; the cleared error shows
    // that the new load went through.
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading() && !page->loadError(); }));
    EXPECT_EQ(page->accountType(), "student");

    backend->on("PUT", "/auth/profile",
                FakeReply::error(422, "VALIDATION_FAILED", "Choose an institution from the list."));
    // The form is made valid first, so the save gets past validation and the failure is the
    // server's 422.
    page->setBusinessFlag(true);
    page->businessNameEdit()->setText("Braids");
    page->setCampuses({"uz"});
    runSync(page->save());
    EXPECT_FALSE(page->isSaving());
    EXPECT_EQ(page->saveButton()->text(), "Save profile");
    EXPECT_TRUE(page->saveButton()->isEnabled());
    EXPECT_EQ(page->businessNameEdit()->text(), "Braids");
    EXPECT_EQ(page->campusIds(), QStringList{"uz"});
}

TEST_F(ProfileSetupPageTest, ScreenshotsLightAndDark)
{
    for (const char *theme : {"light", "dark"}) {
        // Chosen before open(), so the page is built in the theme it is pictured in.
        useCatalogueTheme(QString::fromLatin1(theme));
        open(QJsonObject{{"accountType", "student"}, {"institutionId", "uz"}, {"businessName", "Braids by Rudo"},
                         {"activities", QJsonArray{"services"}}, {"campusIds", QJsonArray{"uz"}}});
        // Checks that a picture was saved; its content is not compared.
        EXPECT_FALSE(saveScreenshot(page.get(), QStringLiteral("profile_setup-%1").arg(QLatin1String(theme)),
                                    QSize(800, 1300)).isEmpty());
    }
}
