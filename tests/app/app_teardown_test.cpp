/*
 * Checks that closing the app, by destroying its root view while the application object still
 * exists, ends the views before the shared instances they use and leaves none of the watched
 * instances behind. The tests run the app's real entry point on a root view, which puts an
 * AppInstances root of the app's own in force over the test's. They watch objects through
 * QPointer, weak_ptr and the destroyed signal, drop the root view, and compare what ended and in
 * which order. The last suite repeats the close from each screen listed in closeCases().
 */
#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "app/providers/connect_unread.h"
#include "app/providers/pending_applications.h"
#include "app/providers/verification_unread.h"
#include "app/root/campus_startup_gate.h"
#include "app/screens/auth/campus_intro_screen.h"
#include "app/screens/auth/campus_terms_screen.h"
#include "app/screens/auth/login_page.h"
#include "app/screens/expansion/account_verification_screen.h"
#include "app/screens/settings/profile_setup_page.h"
#include "app/screens/settings/settings_screen.h"
#include "app/screens/shell/campus_shell.h"
#include "app/screens/user/profile_screen.h"
#include "app/services/communication/social_live.h"
#include "app/services/data/account_dm_store.h"
#include "app/services/data/background_task_service.h"
#include "app/services/data/chat_deletion_events.h"
#include "app/services/data/dm_store.h"
#include "app/services/data/theme_service.h"
#include "app/services/utility/remote_content_cache.h"
#include "app/utils/app_instances.h"
#include "engine/app_lifecycle.h"
#include "tests/support/fake_social_routes.h"
#include "tests/support/live_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/support/storage_test.h"

// The app library's entry point, built into this test.
extern "C" int nestova_app_main(QWidget *rootView);

namespace nestova::test {
namespace {

using AppTeardownTest = StorageTest;

TEST_F(AppTeardownTest, NoSharedInstanceOutlivesTheAppsRootView)
{
    // Kept to tell the two roots apart: the app's must take over after the start, and this one
    // must be current again after the close.
    AppInstances *testRoot = &AppInstances::current();
    auto rootView = std::make_unique<QWidget>();
    ASSERT_EQ(nestova_app_main(rootView.get()), 0);
    ASSERT_NE(&AppInstances::current(), testRoot); // the app made its own root

    // Asked for while the app's root is in force, so these instances belong to it. A QPointer
    // turns null when its object is destroyed and does not keep it alive.
    const std::vector<QPointer<QObject>> objects = {
        &ThemeService::shared(),          &SocialLive::shared(),         &ConnectUnread::shared(),
        &VerificationUnread::shared(),    &ChatDeletionEvents::requests(), &ChatDeletionEvents::changes()};
    int destroyed = 0;
    for (const auto &object : objects)
        QObject::connect(object, &QObject::destroyed, [&destroyed] { ++destroyed; });
    // The stores are held by shared pointers. Only weak ones are kept here, since a strong one
    // would itself make the store outlive the root view.
    const std::vector<std::weak_ptr<void>> stores = {
        DmStore::shared(), AccountDmStore::forUser(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")),
        RemoteContentCache::shared()};

    // The host destroys its window (the root view) before its QApplication.
    rootView.reset();
    // Shows that the instances ended with the view and not through the end of the application
    // object.
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    EXPECT_EQ(destroyed, int(objects.size()));
    for (const auto &object : objects)
        EXPECT_TRUE(object.isNull());
    for (const auto &store : stores)
        EXPECT_TRUE(store.expired());
    EXPECT_EQ(&AppInstances::current(), testRoot);
}

TEST_F(AppTeardownTest, AnInstanceEndsBeforeWhatItUses)
{
    // The unread counter follows the live connection: asked for first, it is still made after
    // it, and so destroyed before it.
    QStringList order;
    {
        // The block ends this root, and its instances with it, while `order` outside still lives
        // to receive the names.
        AppInstances root;
        QObject::connect(&ConnectUnread::shared(), &QObject::destroyed,
                         [&order] { order << QStringLiteral("unread"); });
        QObject::connect(&SocialLive::shared(), &QObject::destroyed, [&order] { order << QStringLiteral("live"); });
    }
    EXPECT_EQ(order, (QStringList{QStringLiteral("unread"), QStringLiteral("live")}));
}

TEST_F(AppTeardownTest, TheViewsOfTheRootViewEndBeforeTheInstancesTheyUse)
{
    // Whether the view was put in the root view before or after the root was attached to it
    // (the app attaches it first, then builds its views), the view goes first.
    for (const bool viewFirst : {false, true}) {
        auto rootView = std::make_unique<QWidget>();
        // QObject deletes children in the order they were added, so the two rounds put the view on
        // either side of the attach.
        QWidget *view = viewFirst ? new QWidget(rootView.get()) : nullptr;
        AppInstances::attachTo(rootView.get());
        if (!viewFirst)
            view = new QWidget(rootView.get());
        QStringList order;
        // Connected before the theme service is first asked for below; the order noted comes from
        // the destruction, not from the connections.
        QObject::connect(view, &QObject::destroyed, [&order] { order << QStringLiteral("view"); });
        QObject::connect(&ThemeService::shared(), &QObject::destroyed, [&order] { order << QStringLiteral("theme"); });
        rootView.reset();
        EXPECT_EQ(order, (QStringList{QStringLiteral("view"), QStringLiteral("theme")})) << viewFirst;
    }
}

// The app mounted on a signed-in session whose account may use the app: it reaches the shell,
// which runs the live services.
class SignedInAppTeardownTest : public LiveTest {
protected:
    void SetUp() override
    {
        LiveTest::SetUp();
        installSocialRoutes(*backend);
        // With both account flags false the start goes on to the shell; a true one would stop it
        // at the profile setup or verification screen.
        backend->on("GET", "/auth/me",
                    FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", kUserId},
                                                                     {"accountType", "student"},
                                                                     {"institutionId", "uz"},
                                                                     {"accountSetupRequired", false},
                                                                     {"accountVerificationRequired", false}}}}));
        // Without these two marks the app would stop at the intro or the terms and not reach the
        // shell.
        prefs->setValue(QString::fromLatin1(CampusStartupGate::kIntroDoneKey), true);
        prefs->setValue(QString::fromLatin1(CampusStartupGate::kTermsAcceptedKey), true);
    }

    const QString kUserId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
};

// Closes the app with the live services running and a request unanswered, then checks that the
// shell went first, had detached itself, and left nothing holding the instances.
TEST_F(SignedInAppTeardownTest, TheShellEndsBeforeTheInstancesItStoppedAndDetachedFrom)
{
    // The channel directory's load is still waiting for the server when the app ends.
    backend->on("GET", "/social/channels", FakeReply::stall());
    AppInstances *testRoot = &AppInstances::current();
    auto rootView = std::make_unique<QWidget>();
    rootView->resize(1280, 720);
    ASSERT_EQ(nestova_app_main(rootView.get()), 0);
    rootView->show();
    QPointer<CampusShell> shell;
    ASSERT_TRUE(waitUntil([&] {
        shell = rootView->findChild<CampusShell *>();
        return shell && shell->isVisible();
    }));
    // The request must have been sent before the close, or there would be no load under way to
    // test.
    ASSERT_TRUE(waitUntil([&] { return backend->count("GET", "/social/channels") > 0; }));
    // The live socket authenticates: the shell's live start has run to its end.
    ASSERT_TRUE(sockets->waitForFrames(0, 1));
    ASSERT_EQ(sockets->frameTypes(0).first(), "auth");
    // The shell's own attachment, which must be gone by the time it has been destroyed.
    ASSERT_EQ(PendingApplications::shared().attachCount(), 1);

    QStringList order;
    // Starts at a value no count can have, so the check for 0 below fails if the handler did not
    // run.
    int attachedAfterTheShell = -1;
    // QObject emits destroyed from its own destructor, after the shell's has run, so the count
    // read here is what the shell left behind. Reading it needs the pending applications still
    // alive, which the expected order grants.
    QObject::connect(shell, &QObject::destroyed, [&] {
        order << QStringLiteral("shell");
        attachedAfterTheShell = PendingApplications::shared().attachCount();
    });
    QObject::connect(&PendingApplications::shared(), &QObject::destroyed,
                     [&order] { order << QStringLiteral("pending"); });
    QObject::connect(&SocialLive::shared(), &QObject::destroyed, [&order] { order << QStringLiteral("live"); });
    // Weak, so that the test does not keep the service alive.
    const std::weak_ptr<BackgroundTaskService> outbox = BackgroundTaskService::shared();

    // The host destroys its window (the root view) before its QApplication.
    rootView.reset();
    // Fatal on a mismatch, because first() below needs an entry. Only the shell's place is
    // checked; the other two may end in either order.
    ASSERT_EQ(order.size(), 3) << order.join(' ').toStdString();
    EXPECT_EQ(order.first(), QStringLiteral("shell"));
    EXPECT_EQ(attachedAfterTheShell, 0);
    // Neither the stop the shell started nor a load under way keeps an instance alive.
    EXPECT_TRUE(outbox.expired());
    EXPECT_EQ(&AppInstances::current(), testRoot);
    EXPECT_TRUE(sockets->waitForClosed(0));
}

// Closing the app from each of its top-level screens, as the host does: the root view goes with
// the screen up and its work under way.
struct CloseCase {
    // Names the case in the test's name and in failure output.
    const char *name;
    bool introDone = true;
    bool termsAccepted = true;
    bool signedIn = true;
    // Left empty by the cases that close before an account matters.
    QJsonObject user; // what GET /auth/me answers
    // With -1 the test does not wait for the shell and selects no tab.
    int tab = -1;     // the shell's tab to open first
    // Opens the settings from the profile page. It is looked at only when `tab` is set.
    bool settings = false;
    // The screen that must be up before the close.
    std::function<QWidget *(QWidget *rootView)> screen;
};

// GoogleTest finds this by its name and argument type and prints the case's name instead of its
// raw bytes.
void PrintTo(const CloseCase &c, std::ostream *os) { *os << c.name; }

// The first visible widget of type T under the root view, or null while there is none, so it can
// be polled until the screen is up. Hidden widgets of the type are passed over.
template<class T>
QWidget *shownIn(QWidget *rootView)
{
    for (QWidget *widget : rootView->findChildren<QWidget *>()) {
        if (dynamic_cast<T *>(widget) && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// The account that GET /auth/me returns; a flag set to true holds the start at the screen for that
// step.
QJsonObject student(bool setupRequired = false, bool verificationRequired = false)
{
    return QJsonObject{{"id", "0f8fad5b-d9cb-469f-a165-70867728950e"},
                       {"accountType", "student"},
                       {"institutionId", "uz"},
                       {"accountSetupRequired", setupRequired},
                       {"accountVerificationRequired", verificationRequired}};
}

// A case with the defaults of CloseCase: intro done, terms accepted, signed in, no tab to open.
CloseCase named(const char *name)
{
    CloseCase c{};
    c.name = name;
    return c;
}

CloseCase onTab(const char *name, int tab, std::function<QWidget *(QWidget *)> screen)
{
    CloseCase c = named(name);
    c.user = student();
    c.tab = tab;
    c.screen = std::move(screen);
    return c;
}

// The first five cases each leave one step of the start open, in the order intro, terms, sign-in,
// profile setup and verification, so the app stops at that step's screen. The others get past them
// to the shell, one for each tab listed, and the last goes on to the settings.
std::vector<CloseCase> closeCases()
{
    std::vector<CloseCase> cases;
    CloseCase intro = named("intro");
    intro.introDone = false;
    intro.termsAccepted = false;
    intro.screen = &shownIn<CampusIntroScreen>;
    cases.push_back(intro);
    CloseCase terms = named("terms");
    terms.termsAccepted = false;
    terms.screen = &shownIn<CampusTermsScreen>;
    cases.push_back(terms);
    CloseCase signIn = named("signIn");
    signIn.signedIn = false;
    signIn.screen = &shownIn<LoginPage>;
    cases.push_back(signIn);
    CloseCase setup = named("profileSetup");
    setup.user = student(true, false);
    setup.screen = &shownIn<ProfileSetupPage>;
    cases.push_back(setup);
    CloseCase verification = named("verification");
    verification.user = student(false, true);
    verification.screen = &shownIn<AccountVerificationScreen>;
    cases.push_back(verification);
    // Makes the check for one tab: the shell must be visible, have that tab selected, and have its
    // page made and visible. It returns the shell, so that is the widget whose end the test then
    // watches.
    const auto tabShown = [](int tab) {
        return [tab](QWidget *rootView) -> QWidget * {
            auto *shell = static_cast<CampusShell *>(shownIn<CampusShell>(rootView));
            return shell && shell->tab() == tab && shell->page(tab) && shell->page(tab)->isVisible() ? shell : nullptr;
        };
    };
    cases.push_back(onTab("shellHome", CampusShell::home, tabShown(CampusShell::home)));
    cases.push_back(onTab("shellStays", CampusShell::stays, tabShown(CampusShell::stays)));
    cases.push_back(onTab("shellConnect", CampusShell::connect, tabShown(CampusShell::connect)));
    cases.push_back(onTab("shellMarket", CampusShell::market, tabShown(CampusShell::market)));
    cases.push_back(onTab("shellFreelance", CampusShell::freelance, tabShown(CampusShell::freelance)));
    cases.push_back(onTab("shellProfile", CampusShell::profile, tabShown(CampusShell::profile)));
    // Goes through the profile tab, but waits for the settings screen instead of the page below
    // it.
    CloseCase settings = onTab("settings", CampusShell::profile, &shownIn<SettingsScreen>);
    settings.settings = true;
    cases.push_back(settings);
    return cases;
}

// Turns a CloseCase into the stored state and server answers that lead the app to its screen.
class CloseAppTest : public LiveTest, public ::testing::WithParamInterface<CloseCase> {
protected:
    void SetUp() override
    {
        LiveTest::SetUp();
        const CloseCase &c = GetParam();
        installSocialRoutes(*backend);
        backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", c.user}}));
        if (c.introDone)
            prefs->setValue(QString::fromLatin1(CampusStartupGate::kIntroDoneKey), true);
        if (c.termsAccepted)
            prefs->setValue(QString::fromLatin1(CampusStartupGate::kTermsAcceptedKey), true);
        // With the secure store empty the app finds no session and shows the login page.
        if (!c.signedIn)
            secure->values.clear();
    }
};

// Brings the app to the case's screen, destroys the root view, and checks that the screen and the
// app's instances are gone and that the test's root gained nothing.
TEST_P(CloseAppTest, TheAppClosesCleanlyFromTheScreen)
{
    const CloseCase &c = GetParam();
    AppInstances *testRoot = &AppInstances::current();
    // Counted before the app starts. Code that asked for a shared instance while the test's root
    // was current would add one to it, and the last check would show a larger number.
    const std::size_t testInstances = testRoot->size();
    auto rootView = std::make_unique<QWidget>();
    rootView->resize(1280, 720);
    ASSERT_EQ(nestova_app_main(rootView.get()), 0);
    rootView->show();
    if (c.tab >= 0) {
        QPointer<CampusShell> shell;
        // Tabs can be selected only once the start has brought up the shell.
        ASSERT_TRUE(waitUntil([&] {
            shell = static_cast<CampusShell *>(shownIn<CampusShell>(rootView.get()));
            return !shell.isNull();
        }));
        shell->selectTab(c.tab);
        if (c.settings) {
            // The page comes back as a general widget; the assertion stops the test here if it is
            // not the profile screen.
            auto *profile = dynamic_cast<ProfileScreen *>(shell->page(CampusShell::profile));
            ASSERT_NE(profile, nullptr);
            profile->openSettings();
        }
    }
    // Holds the screen weakly, so it turns null when the root view takes the screen down.
    QPointer<QWidget> screen;
    ASSERT_TRUE(waitUntil([&] {
        screen = c.screen(rootView.get());
        return !screen.isNull();
    }));
    // What the app's root holds ends with the view; the test's root is in force again and was
    // asked for nothing meanwhile, then or by work that the close left to finish.
    const QPointer<AppLifecycle> lifecycle = &AppLifecycle::shared();
    const QPointer<SocialLive> live = &SocialLive::shared();
    // Confirms that the two instances above were taken from the app's root and not from the
    // test's.
    ASSERT_NE(&AppInstances::current(), testRoot);

    rootView.reset();
    EXPECT_TRUE(screen.isNull());
    EXPECT_TRUE(lifecycle.isNull());
    EXPECT_TRUE(live.isNull());
    EXPECT_EQ(&AppInstances::current(), testRoot);
    // Moves the test's clock on, so that delayed work left by the close comes due now and would be
    // noticed by the count below.
    clock->advance(std::chrono::seconds(30));
    // processEvents() alone does not carry out deleteLater() requests, so they are delivered
    // explicitly first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(testRoot->size(), testInstances);
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores. The cases are built before a fixture is set up, which is why they hold data and
// functions but no widgets.
INSTANTIATE_TEST_SUITE_P(Screens, CloseAppTest, ::testing::ValuesIn(closeCases()),
                         [](const ::testing::TestParamInfo<CloseCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace nestova::test
