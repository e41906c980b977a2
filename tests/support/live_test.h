#pragma once

#include <memory>

#include "tests/support/app_test.h"
#include "tests/support/fake_socket_server.h"

namespace nestova::test {

// BackendTest with the fake live socket as the deployment's socket URL, a signed-in session,
// and the process-wide live services (live connection, deletion events, unread counters, app
// lifecycle) fresh for each test.
class LiveTest : public BackendTest {
protected:
    void SetUp() override;
    void TearDown() override;

    static void resetLiveServices();

    std::unique_ptr<FakeSocketServer> sockets;
};

} // namespace nestova::test
