#pragma once

#include <gtest/gtest.h>
#include <memory>

#include "app/utils/app_instances.h"
#include "tests/support/fake_backend.h"
#include "tests/support/fake_clipboard.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_platform.h"
#include "tests/support/fake_url_launcher.h"

namespace nestova::test {

// Base fixture: a clean plugin registry with in-memory secure storage and preferences, a URL
// launcher and clipboard that record, a fake clock, and the compiled-in deployment settings.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The test's own shared instances (AppInstances), destroyed at its end.
    std::unique_ptr<AppInstances> instances;
    std::shared_ptr<FakeSecureStorage> secure;
    std::shared_ptr<FakePreferences> prefs;
    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<FakeUrlLauncher> urls;
    std::shared_ptr<FakeClipboard> clipboard;
};

// AppTest with the fake backend as the deployment's API root.
class BackendTest : public AppTest {
protected:
    void SetUp() override;

    // Stores a session as sign-in would: tokens in the secure store, expiry in the preferences
    // (no expiry when `expiresAtMs` is negative).
    void storeSession(const QString &accessToken, const QString &refreshToken, qint64 expiresAtMs = -1);

    std::unique_ptr<FakeBackend> backend;
};

} // namespace nestova::test
