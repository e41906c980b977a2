/*
 * Checks which registered players AudioManagerService pauses, and in what order, when a pass runs
 * for one player. The tests register the fixture's clips and media players, run a pass that names
 * one player to spare, and compare the shared log with the expected entries. A clip logs one entry
 * and a media player logs a start and a done, so the log also shows whether one pause ended before
 * the next began. The registries live in the fixture's AppInstances, which has to exist before a
 * player registers.
 */
#include <QObject>
#include <QStringList>
#include <gtest/gtest.h>
#include <stdexcept>

#include "app/services/media/audio_manager_service.h"
#include "app/utils/app_instances.h"
#include "engine/async/latch.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

// Records each pause in a shared log; can fail, or hold its pause until released.
class LoggingClip : public ClipPlayer {
public:
    // The clip keeps a reference to the log, so the log must outlive it.
    LoggingClip(QString name, QStringList &log) : m_name(std::move(name)), m_log(log) {}
    QCoro::Task<> pause() override
    {
        m_log << m_name;
        // The name is logged before the throw, so a failing clip still shows that it was asked to
        // pause.
        if (fail)
            throw std::runtime_error("already released");
        co_return;
    }
    bool fail = false;

private:
    QString m_name;
    QStringList &m_log;
};

// The name and latch are taken by value so that the coroutine's frame owns them while it is
// suspended; references into the registered action could dangle if its entry went meanwhile.
QCoro::Task<> logPause(QStringList *log, QString name, bool fail, std::shared_ptr<Latch> hold)
{
    *log << name + QStringLiteral(" start");
    if (hold)
        co_await waitFor(*hold);
    // A failure falls between the two entries, so a failed media pause leaves its start without a
    // done.
    if (fail)
        throw std::runtime_error("engine error");
    *log << name + QStringLiteral(" done");
}

class AudioManagerServiceTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Runs before the members are destroyed, while the fixture's root is still there, so no
        // registry keeps a pointer to a dead player. Players that a test never registered are
        // unregistered too, which must do nothing.
        for (auto *clip : {&a, &b})
            AudioManagerService::unregisterPlayer(clip);
        for (auto *media : {&m1, &m2, &m3})
            AudioManagerService::unregisterExternalPlayer(media);
    }

    void registerMedia(QObject *player, const QString &name, bool fail = false, std::shared_ptr<Latch> hold = {})
    {
        // The local pointer lets the action capture the log's address by value instead of the
        // fixture.
        QStringList *log = &this->log;
        AudioManagerService::registerExternalPlayer(player, [log, name, fail, hold] { return logPause(log, name, fail, hold); });
    }

    // Declared first, so it is made before the players and destroyed after them.
    AppInstances instances; // each test's own registries
    QStringList log;
    LoggingClip a{QStringLiteral("clip a"), log};
    LoggingClip b{QStringLiteral("clip b"), log};
    QObject m1, m2, m3;
};

// The registries are the app's: another root has its own, and an owner that kept the instance it
// registered with leaves it whatever root is in force.
TEST_F(AudioManagerServiceTest, TheRegistriesBelongToTheRootInForce)
{
    const std::shared_ptr<AudioManagerService> mine = AudioManagerService::shared();
    AudioManagerService::registerPlayer(&a);
    registerMedia(&m1, QStringLiteral("media 1"));
    {
        AppInstances other;
        EXPECT_FALSE(AudioManagerService::isRegistered(&a));
        EXPECT_FALSE(AudioManagerService::isRegisteredExternal(&m1));
        // Although clip a and media 1 are registered in the fixture's root, this pass sees only
        // the inner root's registries, so nothing is logged.
        runSync(AudioManagerService::pauseAllExcept(&b));
        EXPECT_TRUE(log.isEmpty());
        const std::size_t before = other.size();
        mine->removePlayer(&a);
        mine->removeExternalPlayer(&m1);
        EXPECT_EQ(other.size(), before);
    }
    // The inner root is gone and the fixture's is in force again, so these lookups see the
    // removals made through the kept instance.
    EXPECT_FALSE(AudioManagerService::isRegistered(&a));
    EXPECT_FALSE(AudioManagerService::isRegisteredExternal(&m1));
}

TEST_F(AudioManagerServiceTest, PassesWithNothingRegisteredCompleteAtOnce)
{
    Pending<void> clip(AudioManagerService::pauseAllExcept(&a));
    Pending<void> media(AudioManagerService::pauseAllExceptExternal(&m1));
    // Checked without waiting: a pass with nobody to pause must finish without suspending.
    EXPECT_TRUE(clip.isDone());
    EXPECT_TRUE(media.isDone());
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(AudioManagerServiceTest, ClipPassPausesOtherClipsThenEveryMediaPlayerInOrder)
{
    AudioManagerService::registerPlayer(&a);
    AudioManagerService::registerPlayer(&b);
    AudioManagerService::registerPlayer(&a); // already there: stays first, once
    registerMedia(&m1, QStringLiteral("m1"));
    registerMedia(&m2, QStringLiteral("m2"));
    runSync(AudioManagerService::pauseAllExcept(&a));
    EXPECT_EQ(log, (QStringList{"clip b", "m1 start", "m1 done", "m2 start", "m2 done"}));
}

TEST_F(AudioManagerServiceTest, MediaPassPausesEveryClipAndOtherMediaPlayers)
{
    AudioManagerService::registerPlayer(&a);
    registerMedia(&m1, QStringLiteral("m1"));
    registerMedia(&m2, QStringLiteral("m2"));
    runSync(AudioManagerService::pauseAllExceptExternal(&m2));
    EXPECT_EQ(log, (QStringList{"clip a", "m1 start", "m1 done"}));

    log.clear();
    // A player that never registered: everything registered is paused.
    runSync(AudioManagerService::pauseAllExceptExternal(&m3));
    EXPECT_EQ(log, (QStringList{"clip a", "m1 start", "m1 done", "m2 start", "m2 done"}));
}

TEST_F(AudioManagerServiceTest, FailingPausesAreSkippedAndThePassGoesOn)
{
    a.fail = true;
    AudioManagerService::registerPlayer(&a);
    AudioManagerService::registerPlayer(&b);
    // Throws after its start entry, so the expected log has no "m1 done" and goes straight on to
    // m2.
    registerMedia(&m1, QStringLiteral("m1"), true);
    registerMedia(&m2, QStringLiteral("m2"));
    EXPECT_NO_THROW(runSync(AudioManagerService::pauseAllExceptExternal(&m3)));
    EXPECT_EQ(log, (QStringList{"clip a", "clip b", "m1 start", "m2 start", "m2 done"}));
}

TEST_F(AudioManagerServiceTest, RegisteringAMediaPlayerAgainKeepsOneEntryWithTheLaterAction)
{
    registerMedia(&m1, QStringLiteral("first"));
    registerMedia(&m2, QStringLiteral("m2"));
    // Replaces the action but keeps the place: "second" is logged ahead of m2, though it was
    // registered after it.
    registerMedia(&m1, QStringLiteral("second"));
    runSync(AudioManagerService::pauseAllExceptExternal(&m3));
    EXPECT_EQ(log, (QStringList{"second start", "second done", "m2 start", "m2 done"}));

    log.clear();
    AudioManagerService::unregisterExternalPlayer(&m1);
    AudioManagerService::unregisterExternalPlayer(&m1); // absent: nothing happens
    runSync(AudioManagerService::pauseAllExceptExternal(&m3));
    EXPECT_EQ(log, (QStringList{"m2 start", "m2 done"}));
}

TEST_F(AudioManagerServiceTest, PausesRunOneAfterAnotherAndAPlayerGoneMeanwhileIsSkipped)
{
    auto hold = std::make_shared<Latch>();
    registerMedia(&m1, QStringLiteral("m1"), false, hold);
    registerMedia(&m2, QStringLiteral("m2"));
    Pending<void> pass(AudioManagerService::pauseAllExceptExternal(&m3));
    EXPECT_EQ(log, (QStringList{"m1 start"})); // m2 waits for m1
    // The pass is suspended inside m1's pause here, so it has to check that m2 is still registered
    // when its turn comes, not rely on a list taken at the start.
    AudioManagerService::unregisterExternalPlayer(&m2);
    hold->set();
    ASSERT_TRUE(pass.waitDone());
    EXPECT_EQ(log, (QStringList{"m1 start", "m1 done"}));
}

} // namespace
} // namespace nestova::test
