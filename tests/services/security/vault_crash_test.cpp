#include <QDir>
#include <QFile>
#include <csignal>
#include <cstdlib>
#include <vector>

#include "app/services/data/account_dm_store.h"
#include "tests/support/crash_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/vault_write_stream.h"

namespace nestova::test {
namespace {

constexpr const char *kFolderVariable = "NESTOVA_VAULT_CRASH_FOLDER";

struct KillPlan {
    const char *name;
    // For each writer in turn: the secure-store change (counted from its start) right after
    // which it is killed. Every counter write is followed by the row write, so a kill there
    // lands between the two.
    std::vector<int> killAfter;
};

void PrintTo(const KillPlan &plan, std::ostream *out)
{
    *out << plan.name;
}

// Writers of the numbered stream run as death-test children (the test binary started again)
// and are killed with SIGKILL at exact points of their commits; the test then opens the store.
class VaultCrashTest : public CrashTest, public ::testing::WithParamInterface<KillPlan> {
protected:
    VaultCrashTest() : CrashTest(kFolderVariable) {}

    // In the child: commits the stream on from the state it finds, noting each committed number,
    // until the planned kill.
    void writeUntilKilled(int killAfter)
    {
        QDir(folder()).removeRecursively(); // the child's own folder is not used
        int changes = 0;
        m_secure->afterChange = [&changes, killAfter](const QString &) {
            if (++changes == killAfter)
                std::raise(SIGKILL);
        };
        VaultWriteStream stream(AccountDmStore::forUser(VaultWriteStream::kAccount));
        QFile reported(reportedPath());
        if (!reported.open(QIODevice::Append))
            std::_Exit(3);
        const qint64 from = runSync(stream.inspect()).n;
        for (qint64 i = from + 1; i <= from + 50; ++i) {
            runSync(stream.commit(i));
            reported.write(QByteArray::number(i) + '\n');
            reported.flush();
        }
        std::_Exit(4); // the planned kill never came
    }

    qint64 lastReported() const
    {
        QFile reported(reportedPath());
        if (!reported.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> lines = reported.readAll().trimmed().split('\n');
        return lines.last().toLongLong();
    }

    QString reportedPath() const { return m_shared + QStringLiteral("/reported"); }
};

TEST_P(VaultCrashTest, AKilledWriterLeavesOneWholeState)
{
    for (const int killAfter : GetParam().killAfter)
        EXPECT_EXIT(writeUntilKilled(killAfter), ::testing::KilledBySignal(SIGKILL), "") << killAfter;

    const qint64 last = lastReported();
    VaultWriteStream stream(AccountDmStore::forUser(VaultWriteStream::kAccount));
    const VaultWriteStream::Snapshot seen = runSync(stream.inspect());
    EXPECT_EQ(seen.damage(), QString());
    EXPECT_TRUE(seen.repaired); // every plan's last kill lands between a counter and its row
    EXPECT_TRUE(seen.n == last || seen.n == last + 1) << "state " << seen.n << ", last reported " << last;

    // The stream goes on from there.
    runSync(stream.commit(seen.n + 1));
    const VaultWriteStream::Snapshot next = runSync(stream.inspect());
    EXPECT_EQ(next.n, seen.n + 1);
    EXPECT_FALSE(next.repaired);
    EXPECT_EQ(next.damage(), QString());
}

// A fresh writer changes the key record (#1) and the counter (#2) in its opening transaction,
// and marks the key record as committed once that transaction's row is committed (#3); then
// each commit writes the counter twice (its blob's transaction, then its state's).
INSTANTIATE_TEST_SUITE_P(
    KillPoints, VaultCrashTest,
    ::testing::Values(KillPlan{"InTheFirstCommit", {2}}, KillPlan{"BetweenCounterAndRow", {7}},
                      KillPlan{"ThenWhileTheRepairReplacesTheKey", {7, 1}},
                      KillPlan{"ThenAfterTheRepairsCounter", {7, 2}},
                      KillPlan{"InSeveralWritersInARow", {8, 1, 2, 1}}),
    [](const ::testing::TestParamInfo<KillPlan> &info) { return std::string(info.param.name); });

} // namespace
} // namespace nestova::test
