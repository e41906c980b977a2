#include "tests/support/crash_test.h"

#include <gtest/gtest.h>

#include "app/storage/storage_location.h"
#include "engine/plugin_registry.h"

namespace nestova::test {

void CrashTest::SetUp()
{
    StorageTest::SetUp();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A child runs the test again from its start: it finds the parent's folder here.
    if (!qEnvironmentVariableIsSet(m_folderVariable)) {
        qputenv(m_folderVariable, folder().toUtf8());
        m_ownsFolder = true;
    }
    m_shared = qEnvironmentVariable(m_folderVariable);
    StorageLocation::setOverride(m_shared + QStringLiteral("/data"));
    m_secure = std::make_shared<FileSecureStorage>(m_shared + QStringLiteral("/secure"));
    PluginRegistry::instance().provide<SecureStorage>(m_secure);
}

void CrashTest::TearDown()
{
    if (m_ownsFolder)
        qunsetenv(m_folderVariable);
    StorageTest::TearDown();
}

} // namespace nestova::test
