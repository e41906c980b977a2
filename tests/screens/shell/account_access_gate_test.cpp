#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/screens/expansion/account_verification_screen.h"
#include "app/screens/settings/profile_setup_page.h"
#include "app/screens/shell/account_access_gate.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/data/account_dm_store.h"
#include "app/services/data/dm_store.h"
#include "app/storage/storage_location.h"
#include "engine/app_lifecycle.h"
#include "engine/frame_callbacks.h"
#include "engine/navigator.h"
#include "tests/support/live_test.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

const QString kUserId = QStringLiteral("6b1f3c2a-0d4e-4f5a-9b8c-7d6e5f4a3b2c");
const QString kOtherId = QStringLiteral("0a9b8c7d-6e5f-4a3b-2c1d-0e9f8a7b6c5d");
constexpr qint64 kHourMs = 60 * 60 * 1000;

QJsonObject student(const QString &id = kUserId)
{
    return QJsonObject{{"id", id},
                       {"accountType", "student"},
                       {"institutionId", "uz"},
                       {"accountSetupRequired", false},
                       {"accountVerificationRequired", false}};
}

QJsonObject with(QJsonObject user, const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        user.remove(key);
    else
        user.insert(key, value);
    return user;
}

class AccountAccessGateTest : public LiveTest {
protected:
    void SetUp() override
    {
        LiveTest::SetUp();
        ASSERT_TRUE(storage.isValid());
        StorageLocation::setOverride(storage.path());
        DmStore::resetShared();
        AccountDmStore::resetInstances();
        prefs->setValue("userId", kUserId);
    }

    void TearDown() override
    {
        // A gate keeps each answer on the device on its own time; that write must end here, or
        // it goes on into the next test's secure store.
        const std::weak_ptr<EncryptionVault> vault = AccountDmStore::forUser(kUserId)->vault();
        navigator.reset();
        gate.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AccountDmStore::resetInstances();
        EXPECT_TRUE(waitUntil([&] { return vault.expired(); })) << "a vault transaction outlived the test";
        DmStore::resetShared();
        StorageLocation::clearOverride();
        LiveTest::TearDown();
    }

    void serveMe(const QJsonObject &user) { backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", user}})); }

    QString savedAt(qint64 ageMs) const
    {
        return QDateTime::fromMSecsSinceEpoch(clock->nowMs() - ageMs, Qt::UTC).toString(Qt::ISODateWithMs);
    }

    void storeCache(const QString &account, const QString &entry)
    {
        auto store = AccountDmStore::forUser(account);
        runSync(store->write(AccountAccessGate::kCachePrefix + account, entry));
    }

    void storeCache(const QJsonObject &user, qint64 ageMs)
    {
        storeCache(kUserId, QString::fromUtf8(
                                QJsonDocument(QJsonObject{{"savedAt", savedAt(ageMs)}, {"user", user}}).toJson()));
    }

    std::optional<QJsonObject> cachedEntry(const QString &account = kUserId)
    {
        auto stored = runSync(AccountDmStore::forUser(account)->read(AccountAccessGate::kCachePrefix + account));
        if (!stored)
            return std::nullopt;
        return QJsonDocument::fromJson(stored->toUtf8()).object();
    }

    AccountAccessGate &makeGate()
    {
        gate = std::make_unique<AccountAccessGate>(
            [this]() -> QWidget * {
                ++shellsBuilt;
                auto *shell = new QLabel(QStringLiteral("shell"));
                shell->setObjectName(QStringLiteral("testShell"));
                return shell;
            },
            [this]() -> QCoro::Task<> {
                ++signOuts;
                co_return;
            });
        gate->resize(800, 600);
        return *gate;
    }

    bool settlesOn(AccountAccessGate::View view)
    {
        return waitUntil([&] { return gate->view() == view; });
    }

    QTemporaryDir storage;
    std::unique_ptr<Navigator> navigator;
    std::unique_ptr<AccountAccessGate> gate;
    int shellsBuilt = 0;
    int signOuts = 0;
};

using View = AccountAccessGate::View;

} // namespace

TEST_F(AccountAccessGateTest, SetupAndEligibilityRules)
{
    struct Case {
        const char *name;
        QJsonObject user;
        bool needsSetup;
        bool eligible;
    };
    const Case cases[] = {
        {"set-up student", student(), false, true},
        {"setup required", with(student(), "accountSetupRequired", true), true, false},
        {"landlord", with(student(), "accountType", "landlord"), true, false},
        {"no account type", with(student(), "accountType", QJsonValue::Undefined), true, false},
        {"blank institution", with(student(), "institutionId", "   "), true, false},
        {"institution not text", with(student(), "institutionId", 7), true, false},
        {"business named A", with(with(student(), "accountType", "business"), "businessName", " A "), true, false},
        {"business named AB", with(with(student(), "accountType", "business"), "businessName", "AB"), false, true},
        {"verification absent", with(student(), "accountVerificationRequired", QJsonValue::Undefined), false, false},
        {"verification null", with(student(), "accountVerificationRequired", QJsonValue::Null), false, false},
        {"verification required", with(student(), "accountVerificationRequired", true), false, false},
        {"setup flag absent", with(student(), "accountSetupRequired", QJsonValue::Undefined), false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(AccountAccessGate::needsSetup(c.user), c.needsSetup) << c.name;
        EXPECT_EQ(AccountAccessGate::eligible(c.user), c.eligible) << c.name;
    }
}

TEST_F(AccountAccessGateTest, TheServersAnswerDecidesTheViewAndIsKept)
{
    struct Case {
        const char *name;
        QJsonObject user;
        View view;
    };
    const Case cases[] = {
        {"eligible", student(), View::shell},
        {"setup required", with(student(), "accountSetupRequired", true), View::setup},
        {"landlord", with(student(), "accountType", "landlord"), View::setup},
        {"verification required", with(student(), "accountVerificationRequired", true), View::verification},
        {"verification null", with(student(), "accountVerificationRequired", QJsonValue::Null), View::verification},
        // Not eligible, yet the shell: the table lets it in.
        {"setup flag absent", with(student(), "accountSetupRequired", QJsonValue::Undefined), View::shell},
    };
    for (const Case &c : cases) {
        serveMe(c.user);
        // No usable copy from the case before: only the server's answer decides.
        storeCache(kUserId, QStringLiteral("{"));
        makeGate();
        EXPECT_EQ(gate->view(), View::loading) << c.name;
        ASSERT_TRUE(settlesOn(c.view)) << c.name;
        if (c.view == View::setup)
            EXPECT_NE(qobject_cast<ProfileSetupPage *>(gate->page()), nullptr) << c.name;
        if (c.view == View::shell)
            EXPECT_EQ(gate->child()->objectName(), "testShell") << c.name;
        // Whatever it says, the answer is kept for the next start.
        ASSERT_TRUE(waitUntil([&] { return cachedEntry() && cachedEntry()->value("user") == c.user; })) << c.name;
        const QDateTime saved = QDateTime::fromString(cachedEntry()->value("savedAt").toString(), Qt::ISODateWithMs);
        EXPECT_EQ(saved.toMSecsSinceEpoch(), clock->nowMs()) << c.name;
        gate.reset();
    }
}

TEST_F(AccountAccessGateTest, AFreshEligibleCopyOfTheSameAccountShowsTheShellBeforeTheServerAnswers)
{
    struct Case {
        const char *name;
        std::function<void()> store;
        bool shellAtOnce;
    };
    const Case cases[] = {
        {"23 h 59 min old", [&] { storeCache(student(), 24 * kHourMs - 60'000); }, true},
        {"24 h old", [&] { storeCache(student(), 24 * kHourMs); }, false},
        {"saved in the future", [&] { storeCache(student(), -kHourMs); }, false},
        {"another account's copy", [&] { storeCache(student(kOtherId), kHourMs); }, false},
        {"not eligible", [&] { storeCache(with(student(), "accountSetupRequired", QJsonValue::Undefined), kHourMs); }, false},
        {"damaged", [&] { storeCache(kUserId, QStringLiteral("{\"savedAt\": 12, \"user\"")); }, false},
        {"time not readable", [&] {
             storeCache(kUserId, QString::fromUtf8(QJsonDocument(QJsonObject{{"savedAt", "yesterday"},
                                                                              {"user", student()}}).toJson()));
         }, false},
    };
    for (const Case &c : cases) {
        c.store(); // each case's entry replaces the last
        backend->clearRoutes();
        backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", student()}}).held());
        makeGate();
        ASSERT_TRUE(backend->waitForRequests(1)) << c.name; // the cache was read before the request
        QCoreApplication::processEvents();
        EXPECT_EQ(gate->view(), c.shellAtOnce ? View::shell : View::loading) << c.name;
        backend->releaseAll();
        ASSERT_TRUE(settlesOn(View::shell)) << c.name;
        EXPECT_EQ(shellsBuilt, 1) << c.name; // the server's answer kept the shell it found
        shellsBuilt = 0;
        gate.reset();
        backend->clearRequests();
    }
}

TEST_F(AccountAccessGateTest, OfflineKeepsAnEligibleAccountInTheShellOnly)
{
    // With a usable copy: the shell stays, on start and on resume.
    storeCache(student(), kHourMs);
    backend->on("GET", "/auth/me", FakeReply::drop());
    makeGate();
    ASSERT_TRUE(waitUntil([&] { return gate->refreshCount() == 1 && backend->count("GET", "/auth/me") >= 1; }));
    QCoreApplication::processEvents();
    ASSERT_TRUE(settlesOn(View::shell));
    AppLifecycle::shared().setState(AppLifecycle::State::Paused);
    AppLifecycle::shared().setState(AppLifecycle::State::Resumed);
    ASSERT_TRUE(waitUntil([&] { return gate->refreshCount() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(gate->view(), View::shell);
    EXPECT_FALSE(gate->error());
    gate.reset();

    // Without one: the error view offers Retry and Sign out.
    AccountDmStore::resetInstances();
    prefs->remove("userId");
    makeGate();
    ASSERT_TRUE(settlesOn(View::error));
    EXPECT_EQ(gate->error(), "Offline");
    EXPECT_EQ(gate->page()->findChild<QLabel *>("accessError")->text(), "Offline");
    gate->page()->findChild<QPushButton *>("accessSignOut")->click();
    EXPECT_TRUE(waitUntil([&] { return signOuts == 1; }));
    serveMe(student());
    gate->page()->findChild<QPushButton *>("accessRetry")->click();
    ASSERT_TRUE(settlesOn(View::shell));
    EXPECT_FALSE(gate->error());
}

TEST_F(AccountAccessGateTest, AFailedCheckLeavesOnlyAnEligibleAnswerInPlace)
{
    struct Case {
        const char *name;
        QJsonObject answer;
        View before;
        FakeReply failure;
        View after;
    };
    const Case cases[] = {
        {"eligible, offline", student(), View::shell, FakeReply::drop(), View::shell},
        {"eligible, server error", student(), View::shell, FakeReply::error(500, "SERVER_ERROR", "Something went wrong."),
         View::shell},
        // In the shell but not eligible: nothing to fall back on.
        {"setup flag absent, offline", with(student(), "accountSetupRequired", QJsonValue::Undefined), View::shell,
         FakeReply::drop(), View::error},
        {"needs setup, offline", with(student(), "accountSetupRequired", true), View::setup, FakeReply::drop(),
         View::error},
        {"needs verification, offline", with(student(), "accountVerificationRequired", true), View::verification,
         FakeReply::drop(), View::error},
    };
    for (const Case &c : cases) {
        storeCache(kUserId, QStringLiteral("{"));
        serveMe(c.answer);
        makeGate();
        ASSERT_TRUE(settlesOn(c.before)) << c.name;
        backend->on("GET", "/auth/me", c.failure);
        runSync(gate->refresh());
        EXPECT_EQ(gate->view(), c.after) << c.name;
        EXPECT_EQ(gate->error().has_value(), c.after == View::error) << c.name;
        if (c.after == View::error) {
            EXPECT_EQ(gate->page()->findChild<QLabel *>("accessError")->text(), *gate->error()) << c.name;
        }
        gate.reset();
    }
}

TEST_F(AccountAccessGateTest, ARefusedSessionEndsInTheErrorViewEvenOverAnEligibleAnswer)
{
    for (int status : {401, 403}) {
        storeCache(student(), kHourMs);
        backend->clearRoutes();
        // A refused refresh keeps the 401 a 401.
        backend->on("POST", "/auth/refresh", FakeReply::error(401, "INVALID_REFRESH_TOKEN", "Your session has ended."));
        backend->on("GET", "/auth/me", FakeReply::error(status, "FORBIDDEN", "You cannot use this account."));
        makeGate();
        ASSERT_TRUE(settlesOn(View::error)) << status;
        EXPECT_TRUE(gate->error()) << status;
        gate.reset();
    }
}

TEST_F(AccountAccessGateTest, OnlyTheNewestRefreshCounts)
{
    backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", student()}}).held());
    makeGate();
    ASSERT_TRUE(backend->waitForRequests(1));
    backend->on("GET", "/auth/me",
                FakeReply::json(QJsonObject{{"user", with(student(), "accountVerificationRequired", true)}}).held());
    Pending<void> newer(gate->refresh());
    ASSERT_TRUE(backend->waitForRequests(2));
    backend->release(1); // the newer answer first
    ASSERT_TRUE(settlesOn(View::verification));
    backend->release(0);
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(gate->view(), View::verification);
    EXPECT_EQ(shellsBuilt, 0);
}

// A check that gives the verification answer again (on resume, say) keeps the page, so that
// evidence picked and not yet sent stays; the page takes the newer account record.
TEST_F(AccountAccessGateTest, AnotherVerificationAnswerKeepsTheVerificationPage)
{
    serveMe(with(student(), "accountVerificationRequired", true));
    makeGate();
    ASSERT_TRUE(settlesOn(View::verification));
    QPointer<AccountVerificationScreen> page = qobject_cast<AccountVerificationScreen *>(gate->page());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    const int loads = backend->count("GET", "/expansion/verification");

    serveMe(with(with(student(), "accountVerificationRequired", true), "institutionId", "hit"));
    AppLifecycle::shared().setState(AppLifecycle::State::Paused);
    AppLifecycle::shared().setState(AppLifecycle::State::Resumed);
    ASSERT_TRUE(waitUntil([&] { return !page || page->user().value("institutionId") == "hit"; }));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(gate->page(), page.data());
    EXPECT_EQ(backend->count("GET", "/expansion/verification"), loads) << "the page was not built again";
}

TEST_F(AccountAccessGateTest, ARequestAskingForSetupOrVerificationChecksAgainAndPopsThePagesAbove)
{
    struct Case {
        const char *code;
        QJsonObject answer;
        View view;
    };
    const Case cases[] = {
        {"ACCOUNT_VERIFICATION_REQUIRED", with(student(), "accountVerificationRequired", true), View::verification},
        {"ACCOUNT_SETUP_REQUIRED", with(student(), "accountSetupRequired", true), View::setup},
    };
    for (const Case &c : cases) {
        serveMe(student());
        navigator = std::make_unique<Navigator>();
        navigator->resize(800, 600);
        navigator->show();
        auto *gatePage = new AccountAccessGate([] { return new QLabel("shell"); }, {});
        QPointer<AccountAccessGate> guard(gatePage);
        Pending<QVariant> first(navigator->push(gatePage, "/"));
        ASSERT_TRUE(waitUntil([&] { return gatePage->view() == View::shell; })) << c.code;
        Pending<QVariant> above(navigator->push(new QLabel("deep in a feature"), "/feature"));
        Pending<QVariant> deeper(navigator->push(new QLabel("deeper"), "/feature/detail"));
        ASSERT_EQ(navigator->depth(), 3);

        serveMe(c.answer);
        backend->on("GET", "/social/anything", FakeReply::error(403, c.code, "Finish your account first."));
        AccommodationApi api;
        EXPECT_ANY_THROW(runSync(api.request("GET", "/social/anything")));
        ASSERT_TRUE(waitUntil([&] { return gatePage->view() == c.view; })) << c.code;
        ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 1; })) << c.code;
        EXPECT_TRUE(navigator->isTopRoute(gatePage));
        navigator.reset();
        EXPECT_TRUE(guard.isNull());
    }
}

TEST_F(AccountAccessGateTest, AnEligibleAnswerLeavesThePagesAboveInPlace)
{
    serveMe(student());
    navigator = std::make_unique<Navigator>();
    navigator->resize(800, 600);
    navigator->show();
    auto *gatePage = new AccountAccessGate([] { return new QLabel("shell"); }, {});
    Pending<QVariant> first(navigator->push(gatePage, "/"));
    ASSERT_TRUE(waitUntil([&] { return gatePage->view() == View::shell; }));
    Pending<QVariant> above(navigator->push(new QLabel("feature"), "/feature"));
    // An answer needing verification that a newer eligible answer overtakes before the frame.
    gatePage->revealRequiredSetup(with(student(), "accountVerificationRequired", true));
    runSync(gatePage->refresh());
    runSync(nextFrame());
    runSync(nextFrame());
    EXPECT_EQ(navigator->depth(), 2);
}
