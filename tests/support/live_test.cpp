/*
 * Gives each test its own storage folder, socket server and session, and clears shared state on
 * both sides of the test. SetUp switches the storage folder before dropping the account store
 * instances, and overrides the socket URL once the server exists to supply it. TearDown resets the
 * live services first, while the server is still there.
 */
#include "tests/support/live_test.h"

#include "app/services/data/account_dm_store.h"
#include "app/storage/storage_location.h"
#include "app/config/deployment_settings.h"
#include "app/providers/connect_unread.h"
#include "app/providers/verification_unread.h"
#include "app/services/communication/social_live.h"
#include "app/services/data/chat_deletion_events.h"
#include "engine/app_lifecycle.h"

namespace nestova::test {

void LiveTest::SetUp()
{
    BackendTest::SetUp();
    ASSERT_TRUE(m_storage.isValid());
    StorageLocation::setOverride(m_storage.path());
    AccountDmStore::resetInstances();
    resetLiveServices();
    sockets = std::make_unique<FakeSocketServer>();
    DeploymentSettings settings = DeploymentSettings::current();
    settings.socketUrl = sockets->url();
    DeploymentSettings::override(settings);
    storeSession(QStringLiteral("access-token-0123456789-abcdefghijkl"), QStringLiteral("refresh-1"));
}

void LiveTest::TearDown()
{
    resetLiveServices();
    // Still null when the storage check ended SetUp early; reset accepts that.
    sockets.reset();
    AccountDmStore::resetInstances();
    StorageLocation::clearOverride();
    BackendTest::TearDown();
}

void LiveTest::resetLiveServices()
{
    ConnectUnread::resetSharedForTesting();
    VerificationUnread::resetSharedForTesting();
    SocialLive::resetSharedForTesting();
    ChatDeletionEvents::resetForTesting();
    AppLifecycle::shared().setState(AppLifecycle::State::Resumed);
}

} // namespace nestova::test
