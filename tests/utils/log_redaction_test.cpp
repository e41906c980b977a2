#include <gtest/gtest.h>

#include <stdexcept>

#include "app/utils/failure_details.h"
#include "app/utils/log_redaction.h"

using namespace nestova;

namespace {

TEST(LogRedactionTest, CapabilitiesAndQueriesLeaveEveryAddressInALine)
{
    const QString token = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {"GET /social/groups/invites/" + token, QStringLiteral("GET /social/groups/invites/\u2026")},
        {"POST /social/groups/invites/" + token + "/join", QStringLiteral("POST /social/groups/invites/\u2026/join")},
        {"https://nestova.example/group-invite/" + token + "/", QStringLiteral("https://nestova.example/group-invite/\u2026/")},
        {"GET /social/feed?cursor=abc&q=secret", QStringLiteral("GET /social/feed?\u2026")},
        {"playing https://cdn.example/v/clip.mp4?X-Amz-Signature=deadbeef&X-Amz-Credential=k",
         QStringLiteral("playing https://cdn.example/v/clip.mp4?\u2026")},
        {"https://cdn.example/a.mp4#t=10", QStringLiteral("https://cdn.example/a.mp4?\u2026")},
        {"https://user:secret@cdn.example/a.mp4 failed", "https://cdn.example/a.mp4 failed"},
        {"Error transferring https://api.example/x?token=1 - server replied: Not Found",
         QStringLiteral("Error transferring https://api.example/x?\u2026 - server replied: Not Found")},
        {"\"https://a.example/p?s=1\" and \"/b?t=2\"", QStringLiteral("\"https://a.example/p?\u2026\" and \"/b?\u2026\"")},
        // Nothing to take out.
        {"GET /social/posts/p1/like", "GET /social/posts/p1/like"},
        {"a file /tmp/nestova-1000/clip.mp4 and a/b?", "a file /tmp/nestova-1000/clip.mp4 and a/b?"},
        {"GET /social/groups/invites", "GET /social/groups/invites"},
        {"no address at all", "no address at all"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(redactedForLog(c.text), c.expected) << c.text.toStdString();
}

// Failure details go into log lines: the address a transfer error quotes keeps no query.
TEST(LogRedactionTest, FailureDetailsQuoteNoQueryOfAnAddress)
{
    const std::runtime_error failure("Error transferring https://cdn.example/p.jpg?sig=abc - server replied: Forbidden");
    EXPECT_EQ(chatFailureDetails(std::make_exception_ptr(failure)),
              QStringLiteral("runtime_error: Error transferring https://cdn.example/p.jpg?\u2026 - server replied: Forbidden"));
}

} // namespace
