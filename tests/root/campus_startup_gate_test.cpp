#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>

#include "app/root/campus_startup_gate.h"
#include "app/screens/auth/campus_intro_screen.h"
#include "app/screens/auth/campus_terms_screen.h"
#include "app/screens/auth/login_page.h"
#include "app/screens/shell/account_access_gate.h"
#include "app/screens/shell/campus_shell.h"
#include "app/screens/user/profile_screen.h"
#include "app/widgets/loading_skeleton.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"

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
    qobject_cast<ProfileScreen *>(shell->page(CampusShell::profile))->signOutButton()->click();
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
