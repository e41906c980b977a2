#include <QDir>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "app/services/data/account_dm_store.h"
#include "tests/support/crash_test.h"
#include "tests/support/outbox_crash_run.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

constexpr const char *kFolderVariable = "NESTOVA_OUTBOX_CRASH_FOLDER";
using At = OutboxCrashRun::KillPoint::At;

struct KillPlan {
    const char *name;
    std::vector<OutboxCrashRun::KillPoint> lives; // each life in turn, killed where it says
};

void PrintTo(const KillPlan &plan, std::ostream *out)
{
    *out << plan.name;
}

// Lives of the outbox run as death-test children (the test binary started again) and are killed
// with SIGKILL at fixed points; the test then replays what is left and checks that no queued
// task was lost and no message reached the server under two client ids.
class OutboxCrashTest : public CrashTest, public ::testing::WithParamInterface<KillPlan> {
protected:
    OutboxCrashTest() : CrashTest(kFolderVariable) {}

    void liveUntilKilled(OutboxCrashRun::KillPoint kill)
    {
        runSync(OutboxCrashRun::live(m_shared, kill), std::chrono::seconds(60));
        std::_Exit(4); // the planned kill never came
    }
};

TEST_P(OutboxCrashTest, NoQueuedTaskIsLostOrSentUnderTwoIds)
{
    for (const OutboxCrashRun::KillPoint &kill : GetParam().lives)
        EXPECT_EXIT(liveUntilKilled(kill), ::testing::KilledBySignal(SIGKILL), "") << int(kill.at) << " " << kill.n;

    QString summary;
    EXPECT_EQ(runSync(OutboxCrashRun::check(m_shared, &summary), std::chrono::seconds(60)), QString());
    EXPECT_TRUE(summary.startsWith("messages=")) << qPrintable(summary);
}

INSTANTIATE_TEST_SUITE_P(
    KillPoints, OutboxCrashTest,
    ::testing::Values(KillPlan{"WhileEnqueuing", {{At::Change, 2}, {At::Enqueued, 1}, {At::Change, 3}, {At::Enqueued, 5}}},
                      KillPlan{"WhileReplaying", {{At::Receive, 1}, {At::Receive, 3}, {At::Change, 25}}},
                      KillPlan{"BetweenTheOutboxAndTheCachePurge", {{At::OutboxPurge, 0}, {At::Change, 4}}},
                      KillPlan{"InSeveralLivesInARow", {{At::Change, 11}, {At::Receive, 2}, {At::OutboxPurge, 0}, {At::Change, 22}}}),
    [](const ::testing::TestParamInfo<KillPlan> &info) { return std::string(info.param.name); });

} // namespace
} // namespace nestova::test
