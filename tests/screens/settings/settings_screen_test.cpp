/*
 * Runs the settings screen against faked account, profile, capability and update replies and
 * checks its rows, header, photo handling, sheets, sign-out and reloads. The fixture serves a
 * default student; a test overrides replies, open() pushes the screen and waits for the user
 * record, and settle() finishes the follow-up loads that decide which rows show. Dialogs, sheets
 * and pages open on the shared navigator, where top<T>() finds them. Tasks that wait for such a
 * route are started as Pending, since running them to the end first would block.
 */
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/config/deployment_settings.h"
#include "app/providers/verification_unread.h"
#include "app/screens/settings/about_nestova_dialog.h"
#include "app/screens/settings/account_details_screen.h"
#include "app/screens/settings/email_verification_screen.h"
#include "app/screens/settings/faqs_screen.h"
#include "app/screens/settings/settings_row.h"
#include "app/screens/settings/settings_screen.h"
#include "app/screens/shared/image_preview_screen.h"
#include "app/screens/shared/photo_source_picker.h"
#include "app/services/data/theme_service.h"
#include "app/services/utility/app_update_service.h"
#include "app/widgets/app_update_dialog.h"
#include "app/widgets/loading_skeleton.h"
#include "app/widgets/verified_account_name.h"
#include "engine/plugin_registry.h"
#include "tests/screens/settings/settings_page_test.h"
#include "tests/support/fake_image_picker.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

// The smallest ordinary account: no photo, phone or business, and an unverified email. Tests add
// what they need through with().
const QJsonObject kStudent{{"id", "u1"},
                           {"displayName", "Ama Mensah"},
                           {"username", "ama"},
                           {"email", "ama@example.org"},
                           {"accountType", "student"},
                           {"activities", QJsonArray{}},
                           {"emailVerified", false}};

// Takes the record by value, so kStudent itself never changes. An existing key is replaced and a
// new one added, but none is removed; a test that needs a field missing calls remove() itself.
QJsonObject with(QJsonObject user, const QJsonObject &changes)
{
    for (auto it = changes.begin(); it != changes.end(); ++it)
        user.insert(it.key(), it.value());
    return user;
}

class SettingsScreenTest : public SettingsPageTest {
protected:
    void SetUp() override
    {
        SettingsPageTest::SetUp();
        // This state is shared by the whole process, so it is cleared before and after each test
        // to keep one test's count out of the next.
        VerificationUnread::resetSharedForTesting();
        picker = std::make_shared<FakeImagePicker>();
        // Code that asks the registry for an ImagePicker gets this fake, while `picker` keeps a
        // handle for setting files and reading requests.
        PluginRegistry::instance().provide<ImagePicker>(picker);
        // Defaults for tests that do not care. A later reply for the same path takes over, which
        // the case tables rely on.
        serveUser(kStudent);
        serveProfile(QJsonObject{{"isProvider", false}, {"hasCatalogue", false}});
        backend->on("GET", "/expansion/capabilities", FakeReply::json(QJsonObject{{"verificationAvailable", true}}));
    }
    void TearDown() override
    {
        VerificationUnread::resetSharedForTesting();
        SettingsPageTest::TearDown();
    }
    void serveUser(const QJsonObject &user) { backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", user}})); }
    // The * stands for the user id, so the reply holds for whichever account is being served.
    void serveProfile(const QJsonObject &profile)
    {
        backend->on("GET", "/social/users/*/profile", FakeReply::json(QJsonObject{{"profile", profile}}));
    }
    // Waits for the user record only. Capabilities and rating eligibility may still be on their
    // way, so a test that reads the rows calls settle() next.
    SettingsScreen *open()
    {
        // The stored name and address differ from kStudent's, so the header reveals which source
        // it used.
        screen = push(new SettingsScreen("Stored Name", "stored@example.org",
                                         [this]() -> QCoro::Task<> {
                                             ++signOuts;
                                             co_return;
                                         },
                                         api));
        EXPECT_TRUE(waitUntil([this] { return !screen->isLoading(); }));
        return screen;
    }
    // Runs the loads the screen starts by itself to their end, so that the rows are final.
    void settle()
    {
        runSync(screen->loadCapabilities());
        // A failed load leaves no user to ask about. The current generation goes along because an
        // answer for an older one is dropped.
        if (screen->user())
            runSync(screen->loadRatingsEligibility(*screen->user(), screen->loadGeneration()));
    }
    QStringList rowTitles() const
    {
        QStringList titles;
        for (SettingsRow *row : screen->rows())
            titles << row->title();
        return titles;
    }
    // Counts from the start of the test, so callers take a baseline and compare against it.
    int meRequests() const { return backend->count("GET", "/auth/me"); }
    QString headerName() const { return screen->findChild<VerifiedAccountName *>("settingsName")->name(); }

    SettingsScreen *screen = nullptr;
    std::shared_ptr<FakeImagePicker> picker;
    int signOuts = 0;
};

TEST_F(SettingsScreenTest, RowsFollowTheAccountAndItsActivity)
{
    struct Case {
        const char *name;
        QJsonObject user;
        QJsonObject profile;
        QJsonObject capabilities;
        QStringList business; // the rows under "MY BUSINESS"; empty: no such section
        bool oskavi;
    };
    const QJsonObject available{{"verificationAvailable", true}};
    // In these cases the accommodation activity is enough for the Stays row, and a business
    // account or a non-blank business name for the Marketplace row. The ratings row shows only
    // when isProvider counts as true: the JSON number 1 does, the text "true" does not.
    const QList<Case> cases{
        {"plain student", kStudent, {{"isProvider", false}}, available, {}, true},
        {"student offering services", with(kStudent, {{"activities", QJsonArray{"services"}}}),
         {{"isProvider", false}, {"hasCatalogue", true}}, available, {"Marketplace dashboard"}, true},
        {"landlord", with(kStudent, {{"accountType", "landlord"}}), {{"isProvider", true}}, available,
         {"Stays dashboard", "My lister ratings"}, true},
        {"flags as text do not count", kStudent, {{"isProvider", "true"}, {"hasCatalogue", "1"}}, available, {}, true},
        {"flags as the number 1 count", kStudent, {{"isProvider", 1}, {"hasCatalogue", 1}}, available,
         {"Stays dashboard", "Marketplace dashboard", "My lister ratings"}, true},
        {"business account", with(kStudent, {{"accountType", "business"}}), {}, available, {"Marketplace dashboard"}, true},
        {"blank business name", with(kStudent, {{"businessName", "   "}}), {}, available, {}, true},
        {"business name", with(kStudent, {{"businessName", "Ama's Kitchen"}}), {}, available, {"Marketplace dashboard"}, true},
        {"accommodation", with(kStudent, {{"activities", QJsonArray{"accommodation"}}}), {}, available, {"Stays dashboard"}, true},
        {"verification off", kStudent, {}, {{"verificationAvailable", false}}, {}, false},
        {"verification null", kStudent, {}, {{"verificationAvailable", QJsonValue::Null}}, {}, true},
        {"capabilities empty", kStudent, {}, {}, {}, true},
    };
    const QStringList businessRows{"Stays dashboard", "Marketplace dashboard", "My lister ratings"};
    for (const Case &c : cases) {
        serveUser(c.user);
        serveProfile(c.profile);
        backend->on("GET", "/expansion/capabilities", FakeReply::json(c.capabilities));
        open();
        settle();
        // Filtering keeps the order on screen, so the comparison checks the order of the business
        // rows as well as their presence.
        QStringList business;
        for (const QString &title : rowTitles())
            if (businessRows.contains(title))
                business << title;
        EXPECT_EQ(business, c.business) << c.name;
        // The heading comes and goes with its rows: no business rows, no "MY BUSINESS".
        EXPECT_EQ(screen->sectionTitles().contains("MY BUSINESS"), !c.business.isEmpty()) << c.name;
        // Only an explicit false hides this row; null or a missing key leaves it in place.
        EXPECT_EQ(screen->row("Oskavi") != nullptr, c.oskavi) << c.name;
        navigator.pop();
    }
}

TEST_F(SettingsScreenTest, TheSectionsAndTheirRowsInOrder)
{
    // The email flag and the approved status select the "Verified" subtitles. The account has no
    // business, so four sections are left.
    serveUser(with(kStudent, {{"emailVerified", true}, {"accountVerificationStatus", "approved"}}));
    open();
    settle();
    EXPECT_EQ(screen->sectionTitles(), (QStringList{"ACCOUNT", "PRIVACY & SECURITY", "APPEARANCE", "HELP & ABOUT"}));
    EXPECT_EQ(rowTitles(), (QStringList{"Personal details", "Campus & activities", "Email verification", "Oskavi",
                                        "Blocked users", "Change password", "Theme", "Check for updates", "Feedback",
                                        "FAQs", "Contact support", "Privacy policy", "Terms of use", "About Nestova"}));
    EXPECT_EQ(screen->row("Email verification")->subtitle(), "Verified · ama@example.org");
    EXPECT_EQ(screen->row("Oskavi")->subtitle(), "Verified · No expiry");
    // Read from the service instead of written out, so the check holds whichever theme is
    // selected.
    EXPECT_EQ(screen->row("Theme")->subtitle(), ThemeService::shared().theme().label);
    EXPECT_EQ(screen->row("Theme")->iconName(), ThemeService::shared().theme().icon);
    for (SettingsRow *row : screen->rows())
        EXPECT_TRUE(row->isEnabled()) << row->title().toStdString();
}

TEST_F(SettingsScreenTest, TheHeaderFallsBackToTheStoredNameAndEmail)
{
    struct Case {
        QJsonObject user;
        QString name;
        QString initial;
        QString email;
        bool username;
    };
    // The keys are removed here, not blanked; the empty display name is tried at the end.
    QJsonObject noName = kStudent;
    noName.remove("displayName");
    noName.remove("email");
    noName.remove("username");
    // The initial is a whole visible character in upper case: "élise" gives "É". The thumb and its
    // skin tone are two code points, four UTF-16 units, and taking just the first unit would break
    // the emoji.
    const QList<Case> cases{
        {kStudent, "Ama Mensah", "A", "ama@example.org", true},
        {noName, "Stored Name", "S", "stored@example.org", false},
        {with(kStudent, {{"displayName", "élise"}}), "élise", "É", "ama@example.org", true},
        {with(kStudent, {{"displayName", "👍🏽 Kofi"}}), "👍🏽 Kofi", "👍🏽", "ama@example.org", true},
    };
    for (const Case &c : cases) {
        serveUser(c.user);
        open();
        EXPECT_EQ(headerName(), c.name);
        EXPECT_EQ(screen->initial(), c.initial);
        EXPECT_EQ(screen->findChild<QLabel *>("settingsEmail")->text(), c.email);
        // Without a username the label is absent altogether, not merely empty.
        EXPECT_EQ(screen->findChild<QLabel *>("settingsUsername") != nullptr, c.username);
        navigator.pop();
    }

    // No name anywhere: the member text and the product's initial.
    screen = push(new SettingsScreen(QString(), QString(), {}, api));
    serveUser(with(noName, {{"displayName", ""}}));
    // The screen has begun a load of its own after the push. This one starts later and is
    // therefore the one whose answer counts.
    runSync(screen->load());
    EXPECT_EQ(headerName(), "Nestova member");
    EXPECT_EQ(screen->initial(), "N");
    EXPECT_FALSE(screen->findChild<VerifiedAccountName *>("settingsName")->isVerified());
}

TEST_F(SettingsScreenTest, TheNewestLoadWinsAndThePlaceholderShowsOnlyAtFirst)
{
    // A held reply waits for release(), which stops the first load halfway so that the page can be
    // inspected there.
    backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", kStudent}}).held());
    screen = push(new SettingsScreen("Stored Name", "stored@example.org", {}, api));
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_EQ(screen->findChildren<LoadingSkeleton *>().size(), 1);
    // What needs the user record is disabled until that record is there.
    EXPECT_FALSE(screen->row("Personal details")->isEnabled());
    EXPECT_FALSE(screen->row("Change password")->isEnabled());
    EXPECT_FALSE(screen->changePhotoButton()->isEnabled());

    // A second load starts while the first waits; its answer is the one kept.
    const quint64 first = screen->loadGeneration();
    serveProfile(QJsonObject{{"isProvider", true}, {"hasCatalogue", true}});
    // These replies serve the second load, while the first request stays held with the old record.
    serveUser(with(kStudent, {{"displayName", "Newer"}, {"activities", QJsonArray{"accommodation"}}}));
    runSync(screen->load());
    EXPECT_EQ(headerName(), "Newer");
    backend->release();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 0; }));
    // Lets the screen take in the late answer, so the check below would notice if it replaced the
    // newer name.
    QCoreApplication::processEvents();
    EXPECT_EQ(headerName(), "Newer");
    EXPECT_TRUE(screen->findChildren<LoadingSkeleton *>().isEmpty());

    // The newer load asks for its own rating eligibility; the older load's is dropped.
    ASSERT_TRUE(waitUntil([&] { return screen->isProvider() && screen->hasCatalogue(); }));
    serveProfile(QJsonObject{{"isProvider", false}, {"hasCatalogue", false}});
    // Asked under the first load's generation, so the false flags it fetches must be ignored and
    // both stay true. The same question under the current generation, below, is accepted.
    runSync(screen->loadRatingsEligibility(kStudent, first));
    EXPECT_TRUE(screen->isProvider());
    EXPECT_TRUE(screen->hasCatalogue());
    runSync(screen->loadRatingsEligibility(*screen->user(), screen->loadGeneration()));
    EXPECT_FALSE(screen->isProvider());

    // Later loads show no placeholder.
    backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", kStudent}}).held());
    // The screen has a record by now, so it goes on showing that while it waits.
    Pending<void> reload(screen->load());
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(screen->findChildren<LoadingSkeleton *>().isEmpty());
    backend->release();
    reload.get();
}

TEST_F(SettingsScreenTest, AFailedLoadOffersRetryAndKeepsTheRecord)
{
    backend->on("GET", "/auth/me", FakeReply::error(403, "FORBIDDEN", "Your account is suspended."));
    open();
    // The server's own message is shown for this refusal, without its code or status.
    EXPECT_EQ(screen->errorText(), QStringLiteral("Your account is suspended."));
    ASSERT_NE(screen->retryButton(), nullptr);
    EXPECT_EQ(screen->findChild<QLabel *>("settingsErrorText")->text(), "Your account is suspended.");
    // No record has been loaded yet, so the header uses the stored name.
    EXPECT_EQ(headerName(), "Stored Name");

    serveUser(kStudent);
    screen->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->user().has_value(); }));
    EXPECT_FALSE(screen->errorText().has_value());
    EXPECT_EQ(screen->retryButton(), nullptr);

    backend->on("GET", "/auth/me", FakeReply::drop());
    // This failure comes after a good load: the error is set, but the header keeps the loaded name
    // instead of falling back to the stored one.
    runSync(screen->load());
    EXPECT_EQ(screen->errorText(), QStringLiteral("Offline"));
    EXPECT_EQ(headerName(), "Ama Mensah");
}

TEST_F(SettingsScreenTest, PhotosUpToExactlyFiveMebibytesAreUploaded)
{
    backend->on("POST", "/profile/image", FakeReply::json(QJsonObject{{"imageUrl", "https://cdn.nestova.app/p/new.jpg"}}));
    open();
    const int loadsBefore = meRequests();

    // One byte over the limit: 5 × 1024 × 1024 is 5,242,880. The size is checked before anything
    // is sent, so no request is counted.
    runSync(screen->upload(PickedFile{"/tmp/big.jpg", "big.jpg", QByteArray(5'242'881, 'x')}));
    ASSERT_TRUE(waitForErrorDialog());
    EXPECT_EQ(errorDialogText(), "Choose a photo smaller than 5 MB.");
    EXPECT_EQ(backend->count("POST", "/profile/image"), 0);
    EXPECT_FALSE(screen->isPhotoBusy());
    navigator.pop();

    // Exactly at the limit, which is still allowed.
    const QByteArray exact(5'242'880, 'y');
    runSync(screen->upload(PickedFile{"/tmp/exact.jpg", "exact.jpg", exact}));
    const QList<RecordedRequest> uploads = backend->requestsTo("POST", "/profile/image");
    ASSERT_EQ(uploads.size(), 1);
    // The photo travels as base64 text inside the JSON body. Base64 is plain ASCII, so converting
    // to Latin-1 loses nothing.
    EXPECT_EQ(uploads[0].json().toObject().value("data").toString().toLatin1(), exact.toBase64());
    // A successful upload loads the user record again, once.
    EXPECT_EQ(meRequests(), loadsBefore + 1);
    EXPECT_EQ(snackBarText(), "Profile photo updated.");
    EXPECT_FALSE(screen->isPhotoBusy());
}

TEST_F(SettingsScreenTest, ThePhotoComesThroughTheSourceSheetThePickerAndTheReview)
{
    backend->on("POST", "/profile/image", FakeReply::json(QJsonObject{{"imageUrl", "https://cdn.nestova.app/p/new.jpg"}}));
    open();
    // A real encoded JPEG, because this photo passes through the preview screen; the direct upload
    // tests get by with filler bytes.
    picker->files = {PickedFile{"/p/me.jpg", QString(), encodedImage(Qt::blue, QSize(16, 16), "JPEG")}};

    screen->changePhotoButton()->click();
    ASSERT_TRUE(waitUntil([&] { return top<PhotoSourceSheet>() != nullptr; }));
    top<PhotoSourceSheet>()->galleryTile()->click();
    ASSERT_TRUE(waitUntil([&] { return top<ImagePreviewScreen>() != nullptr; }));
    top<ImagePreviewScreen>()->finish();
    // The request is counted before its reply has been dealt with, so the wait also covers the end
    // of the busy state.
    ASSERT_TRUE(waitUntil([&] { return backend->count("POST", "/profile/image") == 1 && !screen->isPhotoBusy(); }));
    ASSERT_EQ(picker->requests.size(), 1);
    const ImagePickOptions options = picker->requests[0].options;
    EXPECT_EQ(picker->requests[0].source, ImageSource::Gallery);
    // The picker is asked to do the shrinking: at most 1200 by 1200 pixels at quality 85, without
    // the full metadata.
    EXPECT_EQ(options.imageQuality, 85);
    EXPECT_EQ(options.maxWidth, 1200);
    EXPECT_EQ(options.maxHeight, 1200);
    EXPECT_FALSE(options.requestFullMetadata);

    // A picker that fails says so and changes nothing.
    navigator.snackBars()->clear();
    picker->failWith = "photo_access_denied";
    // Called directly instead of through the button, so that the test can wait for the whole
    // attempt to end.
    Pending<void> failing(screen->pickPhoto());
    ASSERT_TRUE(waitUntil([&] { return top<PhotoSourceSheet>() != nullptr; }));
    top<PhotoSourceSheet>()->galleryTile()->click();
    failing.get();
    EXPECT_EQ(snackBarText(), "Could not open your photos. Check photo permissions and try again.");
    EXPECT_EQ(backend->count("POST", "/profile/image"), 1);
}

TEST_F(SettingsScreenTest, WhileThePhotoIsBusyThePageStays)
{
    serveUser(with(kStudent, {{"profileImageUrl", "https://cdn.nestova.app/p/old.jpg"}}));
    // Held, so the upload stays under way for the checks below, and an error, so the old photo has
    // to survive it.
    backend->on("POST", "/profile/image", FakeReply::error(500, "ERR", "x").held());
    open();
    Pending<void> uploading(screen->upload(PickedFile{"/p/a.jpg", "a.jpg", QByteArray("jpeg")}));
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(screen->isPhotoBusy());
    EXPECT_EQ(screen->changePhotoButton()->text(), "Updating photo…");
    EXPECT_FALSE(screen->changePhotoButton()->isEnabled());
    EXPECT_FALSE(screen->removePhotoButton()->isEnabled());
    EXPECT_FALSE(screen->signOutButton()->isEnabled());
    // Going back is refused while the upload runs; the same call succeeds at the end of the test.
    EXPECT_FALSE(runSync(navigator.maybePop()));
    // Returns without sending anything, which the request count of 1 further down confirms.
    runSync(screen->upload(PickedFile{"/p/b.jpg", "b.jpg", QByteArray("jpeg")})); // one at a time
    backend->release();
    uploading.get();
    ASSERT_TRUE(waitForErrorDialog());
    // For this 500 a general text is shown instead of the server's "x".
    EXPECT_EQ(errorDialogText(), "Nestova is temporarily unavailable. Please try again shortly.");
    EXPECT_EQ(backend->count("POST", "/profile/image"), 1);
    EXPECT_FALSE(screen->isPhotoBusy());
    EXPECT_EQ(screen->photoUrl(), "https://cdn.nestova.app/p/old.jpg");
    // Closes the error dialog, so that the last maybePop() acts on the settings page itself.
    navigator.pop();
    EXPECT_TRUE(screen->signOutButton()->isEnabled());
    EXPECT_TRUE(runSync(navigator.maybePop()));
}

TEST_F(SettingsScreenTest, RemovingThePhotoShowsTheInitialAtOnce)
{
    serveUser(with(kStudent, {{"profileImageUrl", "https://cdn.nestova.app/p/old.jpg"}}));
    backend->on("DELETE", "/profile/image", FakeReply::json(QJsonObject{}));
    open();
    // The photo is a button while there is a picture to view. After removal the same cast gives
    // null, because the initial is not a button.
    EXPECT_NE(qobject_cast<QPushButton *>(screen->photoView()), nullptr);
    EXPECT_EQ(screen->photoView()->accessibleName(), "View profile photo");
    const int loads = meRequests();

    // Cancel comes first, then Confirm. The single DELETE counted after the loop shows that the
    // cancelled round sent nothing.
    for (const char *answer : {"questionCancel", "questionConfirm"}) {
        // The task waits for the answer to its question, so it is held as pending until a button
        // has been clicked.
        Pending<void> removing(screen->removePhoto());
        ASSERT_TRUE(waitUntil([&] { return navigator.topRouteKind() == Navigator::RouteKind::Dialog; }));
        EXPECT_EQ(navigator.topRoute()->findChild<QLabel *>("questionTitle")->text(), "Remove profile photo?");
        navigator.topRoute()->findChild<QPushButton *>(QLatin1String(answer))->click();
        removing.get();
    }
    EXPECT_EQ(backend->count("DELETE", "/profile/image"), 1);
    EXPECT_TRUE(screen->photoUrl().isEmpty());
    EXPECT_EQ(qobject_cast<QPushButton *>(screen->photoView()), nullptr);
    EXPECT_EQ(screen->removePhotoButton(), nullptr);
    // No new load is made: the screen clears the photo address by itself.
    EXPECT_EQ(meRequests(), loads);
}

TEST_F(SettingsScreenTest, AFailedRemovalKeepsThePhoto)
{
    serveUser(with(kStudent, {{"profileImageUrl", "https://cdn.nestova.app/p/old.jpg"}}));
    backend->on("DELETE", "/profile/image", FakeReply::error(403, "FORBIDDEN", "You cannot change this photo."));
    open();
    Pending<void> removing(screen->removePhoto());
    ASSERT_TRUE(waitUntil([&] { return navigator.topRouteKind() == Navigator::RouteKind::Dialog; }));
    navigator.topRoute()->findChild<QPushButton *>("questionConfirm")->click();
    removing.get();
    ASSERT_TRUE(waitForErrorDialog());
    EXPECT_EQ(errorDialogText(), "You cannot change this photo.");
    EXPECT_FALSE(screen->isPhotoBusy());
    // The address is cleared only after the server agrees, so a refusal leaves the photo and its
    // Remove button as they were.
    EXPECT_EQ(screen->photoUrl(), "https://cdn.nestova.app/p/old.jpg");
    EXPECT_NE(screen->removePhotoButton(), nullptr);
}

TEST_F(SettingsScreenTest, PagesThatCanChangeTheRecordReloadItWhenTheyClose)
{
    struct Case {
        QString row;
        bool reloads;
    };
    const QList<Case> cases{
        {"Campus & activities", true}, {"Email verification", true}, {"Oskavi", true}, {"Blocked users", false},
        {"Change password", false},    {"Feedback", false},          {"FAQs", false},
    };
    // One screen serves all the cases, so each round has to leave it loaded and on top for the
    // next.
    open();
    settle();
    for (const Case &c : cases) {
        QWidget *before = navigator.topRoute();
        screen->row(c.row)->click();
        ASSERT_TRUE(waitUntil([&] { return navigator.topRoute() != before; })) << c.row.toStdString();
        // Counted by the screen's own loads: some of these pages read the user record too.
        const quint64 loads = screen->loadGeneration();
        navigator.pop();
        // Gives an unwanted reload the chance to start before the generation is compared.
        QCoreApplication::processEvents();
        if (c.reloads)
            EXPECT_TRUE(waitUntil([&] { return screen->loadGeneration() == loads + 1; })) << c.row.toStdString();
        else
            EXPECT_EQ(screen->loadGeneration(), loads) << c.row.toStdString();
        // A reload still running would carry over into the next round and disturb its count.
        ASSERT_TRUE(waitUntil([&] { return !screen->isLoading() && navigator.topRoute() == before; }));
    }
}

TEST_F(SettingsScreenTest, PersonalDetailsReloadOnlyAfterASave)
{
    backend->on("PATCH", "/profile/details", FakeReply::json(QJsonObject{{"user", with(kStudent, {{"username", "ama2"}})}}));
    open();
    const int loads = meRequests();
    Pending<void> closed(screen->editDetails());
    ASSERT_TRUE(waitUntil([&] { return top<AccountDetailsScreen>() != nullptr; }));
    // Closed without saving, so editDetails() has to end with no new load.
    navigator.pop();
    closed.get();
    EXPECT_EQ(meRequests(), loads);

    Pending<void> saved(screen->editDetails());
    ASSERT_TRUE(waitUntil([&] { return top<AccountDetailsScreen>() != nullptr; }));
    AccountDetailsScreen *details = top<AccountDetailsScreen>();
    details->usernameInput()->setText("ama2");
    details->phoneInput()->setText("+263 77 123 4567");
    // In place before Save is clicked, because the reload follows as soon as the page closes.
    serveUser(with(kStudent, {{"username", "ama2"}}));
    details->saveButton()->click();
    saved.get();
    EXPECT_EQ(meRequests(), loads + 1);
    EXPECT_EQ(screen->findChild<QLabel *>("settingsUsername")->text(), "@ama2");
}

// Points the update check at the fake backend and reports build 58 as installed. An offer of 58 is
// therefore up to date, while 60 and 61 are newer.
class SettingsUpdateTest : public SettingsScreenTest {
protected:
    void SetUp() override
    {
        SettingsScreenTest::SetUp();
        // Starts from a copy of the current settings, so that nothing but the manifest address
        // changes.
        DeploymentSettings settings = DeploymentSettings::current();
        settings.updateManifestUrl = backend->apiRoot() + "/apk/version.json";
        DeploymentSettings::override(settings);
        AppUpdateService::shared().setPackageInfoLoader([]() -> QCoro::Task<PackageInfo> {
            co_return PackageInfo{"Nestova", "nestova", "1.0.56", "58"};
        });
    }
    // The manifest is keyed by platform and only the Windows entry is served here. `build` decides
    // whether there is an update, `forced` whether it can be put off.
    void offer(int build, bool forced)
    {
        backend->on("GET", "/apk/version.json",
                    FakeReply::json(QJsonObject{{"windows", QJsonObject{{"versionCode", build},
                                                                        {"version", "1.0.60"},
                                                                        {"forceUpdate", forced},
                                                                        {"downloadUrl", "https://nestova.app/setup.exe"}}}}));
    }
};

TEST_F(SettingsUpdateTest, TheManualCheckAnswersEveryWay)
{
    open();
    offer(58, false);
    runSync(screen->checkForUpdates());
    EXPECT_EQ(snackBarText(), "Nestova is up to date.");

    // An optional update: "Later" and a tap outside close it.
    offer(60, false);
    // The check does not end until its dialog is closed, so it is held as pending and the screen
    // can be inspected meanwhile.
    Pending<void> optional(screen->checkForUpdates());
    ASSERT_TRUE(waitUntil([&] { return top<AppUpdateDialog>() != nullptr; }));
    EXPECT_EQ(screen->row("Check for updates")->subtitle(), "Checking for updates…");
    runSync(screen->checkForUpdates()); // one check at a time
    // One request from the up-to-date check and one from this check; the call made while the
    // dialog was open added none.
    EXPECT_EQ(backend->count("GET", "/apk/version.json"), 2);
    ASSERT_NE(top<AppUpdateDialog>()->laterButton(), nullptr);
    top<AppUpdateDialog>()->laterButton()->click();
    optional.get();
    EXPECT_EQ(screen->row("Check for updates")->subtitle(), "Get the latest version of Nestova");

    // A forced one: no "Later", and Escape or back leave it open.
    offer(61, true);
    Pending<void> forced(screen->checkForUpdates());
    ASSERT_TRUE(waitUntil([&] { return top<AppUpdateDialog>() != nullptr; }));
    EXPECT_EQ(top<AppUpdateDialog>()->laterButton(), nullptr);
    // A forced update refuses the polite way out. The plain pop() further down closes it
    // regardless, which is how the test ends the task.
    EXPECT_FALSE(runSync(navigator.maybePop()));
    // Sent to the dialog itself, to cover its own key handling as well as the navigator's.
    QTest::keyClick(navigator.topRoute(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    ASSERT_NE(top<AppUpdateDialog>(), nullptr);
    navigator.pop();
    forced.get();
    EXPECT_FALSE(screen->isCheckingForUpdates());

    // The manual check keeps no prompt memory.
    for (const QString &key : prefs->values.keys())
        EXPECT_FALSE(key.startsWith("campusLastUpdatePrompt.")) << key.toStdString();

    backend->on("GET", "/apk/version.json", FakeReply::error(503, "DOWN", "x"));
    runSync(screen->checkForUpdates());
    ASSERT_TRUE(waitForErrorDialog());
    // The screen's own wording is shown, not the server's "x".
    EXPECT_EQ(errorDialogText(), "Could not check for updates. Please try again.");
}

TEST_F(SettingsScreenTest, EveryCatalogueThemeCanBeChosenAndIsKept)
{
    open();
    Pending<void> sheet(screen->showThemePicker());
    ASSERT_TRUE(waitUntil([&] { return navigator.topRouteKind() == Navigator::RouteKind::Sheet; }));
    QList<QPushButton *> rows = navigator.topRoute()->findChildren<QPushButton *>("themeRow");
    const ThemeService::Catalogue catalogue = ThemeService::shared().allThemes();
    ASSERT_EQ(rows.size(), int(catalogue.size()));
    EXPECT_EQ(navigator.topRoute()->findChild<QLabel *>("themeSheetTitle")->text(), "Choose theme");
    // Goes backwards so that the last click lands on the first entry, the one the restart check at
    // the end expects.
    for (int i = int(rows.size()) - 1; i >= 0; --i) {
        const QString key = catalogue[size_t(i)].first;
        EXPECT_EQ(rows[i]->property("themeKey").toString(), key);
        rows[i]->click();
        // The choice is saved asynchronously, so the service reports the new id only some time
        // after the click.
        ASSERT_TRUE(waitUntil([&] { return ThemeService::shared().selectedId() == key; })) << key.toStdString();
        EXPECT_EQ(prefs->values.value("app-theme").toString(), key);
        // The row pointers were taken once, before the loop, so the sheet has to update its rows
        // in place; rebuilding them would leave these pointers dangling.
        EXPECT_TRUE(rows[i]->property("selected").toBool());
        // The sheet stays open, and the settings row follows.
        EXPECT_EQ(navigator.topRouteKind(), Navigator::RouteKind::Sheet);
        EXPECT_EQ(screen->row("Theme")->subtitle(), catalogue[size_t(i)].second.label);
    }
    // A later start reads the choice back.
    ThemeService restarted;
    // A separate instance shares nothing with shared() except what the preferences hold.
    runSync(restarted.load());
    EXPECT_EQ(restarted.selectedId(), catalogue.front().first);
    navigator.pop();
    sheet.get();
}

TEST_F(SettingsScreenTest, AThemeThatCannotBeSavedSaysSoAndKeepsTheOldTheme)
{
    open();
    const QString before = ThemeService::shared().selectedId();
    Pending<void> sheet(screen->showThemePicker());
    ASSERT_TRUE(waitUntil([&] { return navigator.topRouteKind() == Navigator::RouteKind::Sheet; }));
    QPushButton *other = nullptr;
    // Any theme but the current one will do; the last match is taken.
    for (QPushButton *row : navigator.topRoute()->findChildren<QPushButton *>("themeRow"))
        if (row->property("themeKey").toString() != before)
            other = row;
    ASSERT_NE(other, nullptr);

    // Swapped in only once the sheet is open, so that everything up to the choice works and just
    // the save fails.
    PluginRegistry::instance().provide<Preferences>(std::make_shared<FailingPreferences>());
    other->click();
    ASSERT_TRUE(waitUntil([&] { return snackBarText() == "Could not save theme. Try again."; }));
    // The service keeps the old id when the save fails, and the sheet's mark and the settings row
    // stay with it.
    EXPECT_EQ(ThemeService::shared().selectedId(), before);
    EXPECT_FALSE(other->property("selected").toBool());
    EXPECT_EQ(screen->row("Theme")->subtitle(), ThemeService::shared().theme().label);
    // The sheet stays open for another choice.
    EXPECT_EQ(navigator.topRouteKind(), Navigator::RouteKind::Sheet);
    navigator.pop();
    sheet.get();
}

TEST_F(SettingsScreenTest, ContactsAndLinksOpenOutside)
{
    open();
    Pending<void> sheet(screen->showContactSheet());
    ASSERT_TRUE(waitUntil([&] { return navigator.topRouteKind() == Navigator::RouteKind::Sheet; }));
    EXPECT_EQ(navigator.topRoute()->findChild<QLabel *>("contactSheetTitle")->text(), "We’re here to help");
    const DeploymentSettings &settings = DeploymentSettings::current();
    const QList<SettingsRow *> rows = navigator.topRoute()->findChildren<SettingsRow *>("contactRow");
    ASSERT_EQ(rows.size(), 4);
    // Built from the deployment settings, so the test follows whatever contacts are configured.
    // The order is the order of the rows.
    const QList<QPair<QString, QUrl>> expected{
        {"Email Nestova", QUrl("mailto:" + settings.supportEmail)},
        {"Email Melkarn", QUrl("mailto:" + settings.makerSupportEmail)},
        {"Call us", QUrl("tel:" + settings.supportPhoneDial)},
        {"WhatsApp", QUrl(settings.supportChatLink)},
    };
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->title(), expected[i].first);
        rows[i]->click();
        // Each click opens one link, so after row i the fake has recorded i + 1 of them.
        ASSERT_TRUE(waitUntil([&] { return urls->opened.size() == i + 1; }));
        EXPECT_EQ(urls->opened.last(), expected[i].second);
    }
    // The row shows the number as people read it, while its link uses the separate dialling form.
    EXPECT_EQ(rows[2]->subtitle(), settings.supportPhone);

    // Two failures with different messages: here the link is simply not opened, and with failWith
    // below the attempt itself fails.
    urls->succeed = false;
    rows[0]->click();
    ASSERT_TRUE(waitUntil([&] { return snackBarText() == "No app could open this link."; }));
    // Cleared so that the next wait cannot be met by this message.
    navigator.snackBars()->clear();
    navigator.pop();
    sheet.get();

    urls->succeed = true;
    urls->failWith = "no_handler";
    screen->row("Privacy policy")->click();
    ASSERT_TRUE(waitUntil([&] { return snackBarText() == "Could not open this link. Please try again."; }));
    // The fake records a failed attempt too, so the address can be checked even though nothing was
    // opened.
    EXPECT_EQ(urls->opened.last(), QUrl(settings.siteAddress + "/privacy"));
    urls->failWith.clear();
    screen->row("Terms of use")->click();
    ASSERT_TRUE(waitUntil([&] { return urls->opened.last() == QUrl(settings.siteAddress + "/terms"); }));
}

TEST_F(SettingsScreenTest, SignOutAsksFirst)
{
    open();
    // Cancel first, then Confirm. One sign-out at the end means that the cancelled round did not
    // call the callback.
    for (const char *answer : {"questionCancel", "questionConfirm"}) {
        screen->signOutButton()->click();
        ASSERT_TRUE(waitUntil([&] { return navigator.topRouteKind() == Navigator::RouteKind::Dialog; }));
        EXPECT_EQ(navigator.topRoute()->findChild<QLabel *>("questionTitle")->text(), "Sign out?");
        EXPECT_EQ(navigator.topRoute()->findChild<QLabel *>("questionBody")->text(),
                  "You can sign in again with your email or username.");
        navigator.topRoute()->findChild<QPushButton *>(QLatin1String(answer))->click();
        // Lets the answered dialog finish closing before the button is pressed again.
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitUntil([&] { return signOuts == 1; }));
}

TEST_F(SettingsScreenTest, HelpRowsOpenTheirPages)
{
    open();
    screen->row("FAQs")->click();
    ASSERT_TRUE(waitUntil([&] { return top<FaqsScreen>() != nullptr; }));
    navigator.pop();
    screen->row("About Nestova")->click();
    ASSERT_TRUE(waitUntil([&] { return top<AboutNestovaDialog>() != nullptr; }));
    // About opens as a dialog over the settings, unlike the FAQs, which are a page.
    EXPECT_EQ(navigator.topRouteKind(), Navigator::RouteKind::Dialog);
    navigator.pop();
    screen->row("Email verification")->click();
    ASSERT_TRUE(waitUntil([&] { return top<EmailVerificationScreen>() != nullptr; }));
}

TEST_F(SettingsScreenTest, TheHeaderPhotoKeepsItsFullCircle)
{
    // A button's common style asks for less height than the photo's circle; the circle wins.
    serveUser(with(kStudent, {{"profileImageUrl", "https://cdn.nestova.app/p/me.jpg"}}));
    open();
    settle();
    // Lets the pending layout run, so that the size read below is the final one.
    QCoreApplication::processEvents();
    auto *photo = screen->findChild<QWidget *>("settingsPhoto");
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->size(), QSize(72, 72));
}

TEST_F(SettingsScreenTest, ScreenshotsOfTwoAccountsInLightAndDark)
{
    struct Account {
        const char *name;
        QJsonObject user;
        QJsonObject profile;
    };
    // One account without business rows and one with them, so that the pictures cover both shapes
    // of the page.
    const QList<Account> accounts{
        {"student", with(kStudent, {{"emailVerified", true}}), {{"isProvider", false}}},
        {"landlord", with(kStudent, {{"accountType", "landlord"}, {"displayName", "Tendai Moyo"}, {"username", "tendai"},
                                     {"accountVerificationStatus", "approved"}, {"businessName", "Moyo Lets"}}),
         {{"isProvider", true}, {"hasCatalogue", true}}},
    };
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        for (const Account &account : accounts) {
            serveUser(account.user);
            serveProfile(account.profile);
            open();
            settle();
            // Gives names such as settings-student-light, one picture for each account and theme.
            const QString shot = saveScreenshot(&navigator, QStringLiteral("settings-%1-%2").arg(account.name, theme),
                                                QSize(760, 1500));
            ASSERT_FALSE(shot.isEmpty());
            // The page is drawn in the theme's own background.
            const QColor corner = QImage(shot).pixelColor(3, 200);
            // Lightness runs from 0 to 255, and below 100 counts as dark. Comparing the two truths
            // checks both ways: the dark theme must be below 100 and the light one at 100 or
            // above.
            EXPECT_EQ(corner.lightness() < 100, QLatin1String(theme) == QLatin1String("dark")) << shot.toStdString();
            navigator.pop();
        }
    }
}

} // namespace
} // namespace nestova::test
