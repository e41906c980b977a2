#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "app/providers/connect_unread.h"
#include "app/providers/verification_unread.h"
#include "app/services/communication/social_live.h"
#include "app/services/data/account_dm_store.h"
#include "app/services/data/chat_deletion_events.h"
#include "app/services/data/dm_store.h"
#include "app/services/data/theme_service.h"
#include "app/services/utility/remote_content_cache.h"
#include "app/utils/app_instances.h"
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

} // namespace
} // namespace nestova::test
