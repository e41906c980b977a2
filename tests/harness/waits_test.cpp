#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <vector>

#include "engine/async/latch.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

// The failures that `body` records, kept from the running test.
template<class Body>
std::vector<::testing::TestPartResult> failuresOf(Body body)
{
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        body();
    }
    std::vector<::testing::TestPartResult> out;
    for (int i = 0; i < failures.size(); ++i)
        out.push_back(failures.GetTestPartResult(i));
    return out;
}

} // namespace

TEST(TestWaits, AWaitThatRunsOutFailsTheTestAtTheLineThatWaited)
{
    struct Case {
        const char *name;
        std::function<bool(int &line)> wait;
    };
    const auto latch = std::make_shared<Latch>(); // never set
    const QList<Case> cases{
        {"a condition that never holds",
         [](int &line) {
             line = __LINE__ + 1;
             return waitUntil([] { return false; }, 20ms);
         }},
        {"a task that never ends",
         [latch](int &line) {
             Pending<void> pending(waitFor(*latch));
             line = __LINE__ + 1;
             return pending.waitDone(20ms);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int line = 0;
        bool result = true;
        const auto failures = failuresOf([&] { result = c.wait(line); });
        EXPECT_FALSE(result);
        ASSERT_EQ(failures.size(), 1u);
        const ::testing::TestPartResult &failure = failures.front();
        EXPECT_TRUE(failure.nonfatally_failed());
        EXPECT_STREQ(failure.file_name(), __FILE__);
        EXPECT_EQ(failure.line_number(), line);
        EXPECT_NE(std::string(failure.message()).find("within 20 ms"), std::string::npos) << failure.message();
    }
    latch->set(); // the abandoned task ends
}

TEST(TestWaits, AWaitThatEndsInTimeRecordsNothing)
{
    const auto latch = std::make_shared<Latch>();
    Pending<void> pending(waitFor(*latch));
    int polls = 0;
    const auto failures = failuresOf([&] {
        EXPECT_TRUE(waitUntil([&] {
            if (++polls == 3)
                latch->set();
            return pending.isDone();
        }));
    });
    EXPECT_TRUE(failures.empty());
    EXPECT_GE(polls, 3);
}
