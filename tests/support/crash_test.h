#pragma once

#include <memory>

#include "tests/support/file_secure_storage.h"
#include "tests/support/storage_test.h"

namespace nestova::test {

// A StorageTest whose lives run as death-test children (the test binary started again) that are
// killed at planned points. Parent and children share one folder, named to the children by the
// environment variable `folderVariable`: the store is in <shared>/data and the secure store, a
// FileSecureStorage written atomically, in <shared>/secure.
class CrashTest : public StorageTest {
protected:
    explicit CrashTest(const char *folderVariable) : m_folderVariable(folderVariable) {}

    void SetUp() override;
    void TearDown() override;

    QString m_shared;
    std::shared_ptr<FileSecureStorage> m_secure;

private:
    const char *m_folderVariable;
    bool m_ownsFolder = false;
};

} // namespace nestova::test
