#pragma once

#include <QTemporaryDir>

#include <memory>

#include "tests/support/app_test.h"
#include "tests/support/fake_socket_server.h"

namespace nestova::test {

// BackendTest with the fake live socket as the deployment's socket URL, a signed-in session,
// and the process-wide live services (live connection, deletion events, unread counters, app
// lifecycle) fresh for each test.
class LiveTest : public BackendTest {
public:
    // Fresh process-wide live services (also for fixtures of their own that start them).
    static void resetLiveServices();

protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<FakeSocketServer> sockets;

private:
    // The account stores of this test alone: test processes run side by side.
    QTemporaryDir m_storage;
};

} // namespace nestova::test
