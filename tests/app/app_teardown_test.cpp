#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "app/providers/connect_unread.h"
#include "app/providers/pending_applications.h"
#include "app/providers/verification_unread.h"
#include "app/root/campus_startup_gate.h"
#include "app/screens/shell/campus_shell.h"
#include "app/services/communication/social_live.h"
#include "app/services/data/account_dm_store.h"
#include "app/services/data/background_task_service.h"
#include "app/services/data/chat_deletion_events.h"
#include "app/services/data/dm_store.h"
#include "app/services/data/theme_service.h"
#include "app/services/utility/remote_content_cache.h"
#include "app/utils/app_instances.h"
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
    AppInstances *testRoot = &AppInstances::current();
    auto rootView = std::make_unique<QWidget>();
    ASSERT_EQ(nestova_app_main(rootView.get()), 0);
    ASSERT_NE(&AppInstances::current(), testRoot); // the app made its own root

    const std::vector<QPointer<QObject>> objects = {
        &ThemeService::shared(),          &SocialLive::shared(),         &ConnectUnread::shared(),
        &VerificationUnread::shared(),    &ChatDeletionEvents::requests(), &ChatDeletionEvents::changes()};
    int destroyed = 0;
    for (const auto &object : objects)
        QObject::connect(object, &QObject::destroyed, [&destroyed] { ++destroyed; });
    const std::vector<std::weak_ptr<void>> stores = {
        DmStore::shared(), AccountDmStore::forUser(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")),
        RemoteContentCache::shared()};

    // The host destroys its window (the root view) before its QApplication.
    rootView.reset();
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
        QWidget *view = viewFirst ? new QWidget(rootView.get()) : nullptr;
        AppInstances::attachTo(rootView.get());
        if (!viewFirst)
            view = new QWidget(rootView.get());
        QStringList order;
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
        backend->on("GET", "/auth/me",
                    FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", kUserId},
                                                                     {"accountType", "student"},
                                                                     {"institutionId", "uz"},
                                                                     {"accountSetupRequired", false},
                                                                     {"accountVerificationRequired", false}}}}));
        prefs->setValue(QString::fromLatin1(CampusStartupGate::kIntroDoneKey), true);
        prefs->setValue(QString::fromLatin1(CampusStartupGate::kTermsAcceptedKey), true);
    }

    const QString kUserId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
};

TEST_F(SignedInAppTeardownTest, TheShellEndsBeforeTheInstancesItStoppedAndDetachedFrom)
{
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
    // The live socket authenticates: the shell's live start has run to its end.
    ASSERT_TRUE(sockets->waitForFrames(0, 1));
    ASSERT_EQ(sockets->frameTypes(0).first(), "auth");
    ASSERT_EQ(PendingApplications::shared().attachCount(), 1);

    QStringList order;
    int attachedAfterTheShell = -1;
    QObject::connect(shell, &QObject::destroyed, [&] {
        order << QStringLiteral("shell");
        attachedAfterTheShell = PendingApplications::shared().attachCount();
    });
    QObject::connect(&PendingApplications::shared(), &QObject::destroyed,
                     [&order] { order << QStringLiteral("pending"); });
    QObject::connect(&SocialLive::shared(), &QObject::destroyed, [&order] { order << QStringLiteral("live"); });
    const std::weak_ptr<BackgroundTaskService> outbox = BackgroundTaskService::shared();

    // The host destroys its window (the root view) before its QApplication.
    rootView.reset();
    ASSERT_EQ(order.size(), 3) << order.join(' ').toStdString();
    EXPECT_EQ(order.first(), QStringLiteral("shell"));
    EXPECT_EQ(attachedAfterTheShell, 0);
    EXPECT_TRUE(outbox.expired()); // the stop the shell started keeps no instance alive
    EXPECT_EQ(&AppInstances::current(), testRoot);
    EXPECT_TRUE(sockets->waitForClosed(0));
}

} // namespace
} // namespace nestova::test
