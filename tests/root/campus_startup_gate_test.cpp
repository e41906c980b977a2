#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>

#include "engine/async/detached.h"
#include "app/root/campus_startup_gate.h"
#include "app/screens/auth/campus_intro_screen.h"
#include "app/screens/auth/campus_terms_screen.h"
#include "app/screens/auth/login_page.h"
#include "app/screens/shell/account_access_gate.h"
#include "app/screens/shell/campus_shell.h"
#include "app/screens/user/profile_screen.h"
#include "app/utils/secure_store.h"
#include "app/utils/store_failures.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/loading_skeleton.h"
#include "engine/plugin_registry.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

class CampusStartupGateTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        // An account that may use the app (its id is no account store's, so nothing is kept).
        backend->on("GET", "/auth/me",
                    FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "u1"},
                                                                     {"accountType", "student"},
                                                                     {"institutionId", "uz"},
                                                                     {"accountSetupRequired", false},
                                                                     {"accountVerificationRequired", false}}}}));
    }

    void TearDown() override
    {
        gate.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BackendTest::TearDown();
    }

    CampusStartupGate &makeGate()
    {
        gate = std::make_unique<CampusStartupGate>();
        gate->resize(420, 800);
        return *gate;
    }

    void storeFlags(bool intro, bool terms)
    {
        if (intro)
            prefs->setValue("campusIntroDone", true);
        if (terms)
            prefs->setValue("campusTermsAccepted", true);
    }

    std::unique_ptr<CampusStartupGate> gate;
};

} // namespace

TEST_F(CampusStartupGateTest, TheFlagsAndTheTokensDecideTheStage)
{
    struct Case {
        const char *name;
        bool intro, terms;
        std::optional<QString> access, refresh;
        const char *stage;
    };
    const Case cases[] = {
        {"first launch", false, false, std::nullopt, std::nullopt, "intro"},
        {"intro left, session stored", false, true, "A", "R", "intro"},
        {"terms not accepted", true, false, "A", "R", "terms"},
        {"signed out", true, true, std::nullopt, std::nullopt, "auth"},
        {"empty tokens", true, true, "", "", "auth"},
        {"access token", true, true, "A", std::nullopt, "app"},
        {"refresh token only", true, true, std::nullopt, "R", "app"},
        {"empty access, refresh", true, true, "", "R", "app"},
    };
    for (const Case &c : cases) {
        prefs->values.clear();
        secure->values.clear();
        storeFlags(c.intro, c.terms);
        if (c.access)
            secure->values.insert("accessToken", *c.access);
        if (c.refresh)
            secure->values.insert("refreshToken", *c.refresh);
        EXPECT_EQ(makeGate().stage(), c.stage) << c.name;
    }
}

TEST_F(CampusStartupGateTest, TheTokensAreReadOnlyOnceBothFlagsAreSet)
{
    makeGate();
    EXPECT_TRUE(secure->log.isEmpty());
    storeFlags(true, true);
    secure->values.insert("accessToken", "A");
    secure->log.clear();
    runSync(gate->load());
    // The refresh token is not needed to decide (the access gate's requests read the session later).
    ASSERT_FALSE(secure->log.isEmpty());
    EXPECT_EQ(secure->log.first(), "read accessToken");
}

TEST_F(CampusStartupGateTest, FirstLaunchRunsThroughIntroAndTermsToSignIn)
{
    makeGate();
    auto *intro = qobject_cast<CampusIntroScreen *>(gate->page());
    ASSERT_NE(intro, nullptr);
    intro->skipButton()->click();
    EXPECT_EQ(prefs->boolean("campusIntroDone"), true);
    EXPECT_EQ(gate->stage(), "terms");

    auto *terms = qobject_cast<CampusTermsScreen *>(gate->page());
    ASSERT_NE(terms, nullptr);
    terms->agreeBox()->click();
    terms->continueButton()->click();
    EXPECT_EQ(prefs->boolean("campusTermsAccepted"), true);
    EXPECT_EQ(gate->stage(), "auth");
    auto *login = qobject_cast<LoginPage *>(gate->page());
    ASSERT_NE(login, nullptr);
    EXPECT_TRUE(login->hasSignedInCallback());
}

TEST_F(CampusStartupGateTest, AcceptingTheTermsWithAStoredSessionOpensTheApp)
{
    storeFlags(true, false);
    secure->values.insert("accessToken", "A");
    prefs->setValue("displayName", "Ada");
    prefs->setValue("userEmail", "ada@uni.example");
    makeGate();
    ASSERT_EQ(gate->stage(), "terms");
    runSync(gate->acceptTerms());
    EXPECT_EQ(gate->stage(), "app");
    auto *access = qobject_cast<AccountAccessGate *>(gate->page());
    ASSERT_NE(access, nullptr);
    ASSERT_TRUE(waitUntil([&] { return access->child() != nullptr; }));
    auto *shell = qobject_cast<CampusShell *>(access->child());
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->displayName(), "Ada");
    EXPECT_EQ(shell->userEmail(), "ada@uni.example");
    EXPECT_EQ(gate->displayName(), "Ada");
}

TEST_F(CampusStartupGateTest, SignOutClearsTheSessionAndKeepsTheFlags)
{
    storeFlags(true, true);
    secure->values.insert("accessToken", "A");
    secure->values.insert("refreshToken", "R");
    prefs->setValue("userId", "u1");
    prefs->setValue("accessTokenExpiresAt", qint64(4102444800000)); // far off: no refresh
    makeGate();
    ASSERT_EQ(gate->stage(), "app");
    auto *access = qobject_cast<AccountAccessGate *>(gate->page());
    ASSERT_TRUE(waitUntil([&] { return access->child() != nullptr; }));
    auto *shell = qobject_cast<CampusShell *>(access->child());
    ASSERT_NE(shell, nullptr);
    shell->selectTab(CampusShell::profile);
    startDetached(qobject_cast<ProfileScreen *>(shell->page(CampusShell::profile))->signOut());
    ASSERT_TRUE(waitUntil([&] { return gate->stage() == "auth"; }));
    EXPECT_TRUE(secure->values.isEmpty());
    EXPECT_EQ(prefs->keys(), (QStringList{"campusIntroDone", "campusTermsAccepted"}));

    // The next start goes straight to the sign-in page.
    EXPECT_EQ(makeGate().stage(), "auth");
}

TEST_F(CampusStartupGateTest, ShowsLoadingUntilTheStoreAnswersAndDropsALateAnswer)
{
    storeFlags(true, true);
    secure->values.insert("refreshToken", "R");
    secure->answerAfter = 2s;
    makeGate();
    EXPECT_EQ(gate->stage(), "loading");
    EXPECT_NE(gate->page()->findChild<LoadingSkeleton *>(), nullptr);
    clock->advance(2s); // the access token's read
    EXPECT_EQ(gate->stage(), "loading");
    clock->advance(2s); // the refresh token's read
    EXPECT_EQ(gate->stage(), "app");

    // A gate removed while it reads changes nothing when the answer comes.
    makeGate();
    gate.reset();
    clock->advance(4s);
    SUCCEED();
}

TEST_F(CampusStartupGateTest, AStoreFailureKeepsTheStage)
{
    storeFlags(true, true);
    secure->values.insert("accessToken", "A");
    makeGate();
    ASSERT_EQ(gate->stage(), "app");
    secure->failWith = "keyring-locked";
    EXPECT_ANY_THROW(runSync(gate->signOut()));
    EXPECT_EQ(gate->stage(), "app");
}

TEST_F(CampusStartupGateTest, AStagePageIsReplacedAndTheSameStageKeepsItsPage)
{
    storeFlags(true, false);
    makeGate();
    QPointer<QWidget> terms = gate->page();
    runSync(gate->load());
    EXPECT_EQ(gate->page(), terms.data()); // decided again, same stage: same page
    runSync(gate->acceptTerms());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(terms.isNull());
    EXPECT_EQ(gate->findChildren<CampusTermsScreen *>().size(), 0);
}

TEST_F(CampusStartupGateTest, AReplacedPageEndsWithTheGate)
{
    // The app's root view ends with the gate in it, and the shared instances with the root: a page
    // replaced just before the app closes must not outlive them (its pulse would ask the lifecycle
    // for its state from the next root).
    storeFlags(true, false);
    makeGate();
    QPointer<QWidget> terms = gate->page();
    runSync(gate->acceptTerms());
    ASSERT_NE(gate->page(), terms.data());
    ASSERT_FALSE(terms.isNull()); // its deletion waits for the event loop to return
    EXPECT_TRUE(terms->isHidden());
    gate.reset();
    EXPECT_TRUE(terms.isNull());
}

// A store that fails on the first decision ends in a page that says what to do, with "Retry",
// not in a loading page without end; "Retry" decides again and gets through once the store
// answers.
TEST_F(CampusStartupGateTest, AFailedFirstDecisionShowsWhatToDoAndRetryDecidesAgain)
{
    struct Case {
        const char *name;
        std::function<void()> breakStore;
        std::chrono::seconds wait; // how long the store is waited for before the failure shows
        std::function<void()> mendStore;
        QString text;
    };
    const Case cases[] = {
        {"no Secret Service", [&] { secure->failWith = "keychain-7"; }, 0s, [&] { secure->failWith.clear(); },
         kKeyringUnreachableText},
        {"a keyring that never answers", [&] { secure->answerAfter = 1h; }, kSecureStoreBound,
         [&] { secure->answerAfter = 0ms; }, kKeyringNoAnswerText},
        {"no preference store", [&] { PluginRegistry::instance().remove<Preferences>(); }, 0s,
         [&] { PluginRegistry::instance().provide<Preferences>(prefs); }, kPreferencesUnavailableText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        storeFlags(true, true);
        secure->values.insert("accessToken", "A");
        c.breakStore();
        makeGate();
        clock->advance(c.wait);
        EXPECT_EQ(gate->stage(), "loading");
        ASSERT_EQ(gate->failure(), c.text);
        auto *view = gate->page()->findChild<FailureView *>();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->message(), c.text);
        EXPECT_EQ(gate->page()->findChild<LoadingSkeleton *>(), nullptr);

        // "Retry" while the store still fails: the loading page, then the same failure again.
        secure->log.clear();
        view->retryButton()->click();
        if (c.wait > 0s) {
            EXPECT_NE(gate->page()->findChild<LoadingSkeleton *>(), nullptr);
            EXPECT_EQ(gate->failure(), std::nullopt);
            clock->advance(c.wait);
        }
        ASSERT_EQ(gate->failure(), c.text);
        EXPECT_EQ(gate->stage(), "loading");

        c.mendStore();
        const int readsBefore = int(secure->log.size());
        gate->page()->findChild<FailureView *>()->retryButton()->click();
        EXPECT_EQ(gate->stage(), "app");
        EXPECT_EQ(gate->failure(), std::nullopt);
        EXPECT_GT(secure->log.size(), readsBefore); // decided from the store, not from memory
        // No failure left on show (the app's own pages may hold a hidden one for later).
        for (FailureView *left : gate->findChildren<FailureView *>())
            EXPECT_FALSE(left->isVisibleTo(gate.get())) << left->message().toStdString();
        gate.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        secure->log.clear();
    }
}

TEST_F(CampusStartupGateTest, AFailureAfterTheFirstDecisionReachesTheCallerAndKeepsThePage)
{
    storeFlags(true, false);
    makeGate();
    QPointer<QWidget> terms = gate->page();
    secure->failWith = "keychain-7";
    try {
        runSync(gate->acceptTerms());
        ADD_FAILURE() << "the acceptance did not fail";
    } catch (const StoreUnavailableException &failure) {
        EXPECT_EQ(failure.message(), kKeyringUnreachableText);
        EXPECT_EQ(failure.store(), StoreUnavailableException::Store::secure);
        EXPECT_EQ(failure.details(), "StoreUnavailable (PlatformException (keychain-7): secure storage failed)");
    }
    EXPECT_EQ(gate->stage(), "terms");
    EXPECT_EQ(gate->page(), terms.data());
    EXPECT_EQ(gate->failure(), std::nullopt); // the page that started it reports it
    // A "Retry" meant for a failed first decision does nothing once a stage is shown.
    runSync(gate->retry());
    EXPECT_EQ(gate->page(), terms.data());
}

// Accepting the terms without a Secret Service: the terms page says why and what to do, and its
// "Retry" accepts again and moves on once the keyring answers.
TEST_F(CampusStartupGateTest, TheTermsPageReportsAnUnreachableKeyringAndRetries)
{
    storeFlags(true, false);
    secure->values.insert("accessToken", "A");
    makeGate();
    auto *terms = qobject_cast<CampusTermsScreen *>(gate->page());
    ASSERT_NE(terms, nullptr);
    secure->failWith = "keychain-7";
    terms->agreeBox()->click();
    terms->continueButton()->click();
    ASSERT_EQ(gate->page(), terms);
    EXPECT_EQ(terms->failure(), kKeyringUnreachableText);
    EXPECT_FALSE(terms->failureBox()->isHidden());
    EXPECT_EQ(terms->failureLabel()->text(), kKeyringUnreachableText);
    EXPECT_TRUE(terms->retryButton()->isEnabled());
    EXPECT_FALSE(terms->busy());

    secure->failWith.clear();
    terms->retryButton()->click();
    EXPECT_EQ(gate->stage(), "app");
    EXPECT_EQ(prefs->boolean("campusTermsAccepted"), true);
}

TEST_F(CampusStartupGateTest, Screenshots)
{
    storeFlags(true, true);
    secure->failWith = "keychain-7";
    for (const QString theme : {"light", "dark"}) {
        useCatalogueTheme(theme);
        makeGate();
        ASSERT_NE(gate->failure(), std::nullopt);
        saveScreenshot(gate.get(), "startup-keyring-failure-" + theme, QSize(420, 800));
    }
}
