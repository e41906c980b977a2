/*
 * Runs the voice recording service against a fake recorder and a fake clock, and checks file
 * names, hand-over, refusal, cancelling, failures and folder permissions. The service is a
 * process-wide singleton, so the fixture registers the recorder before a test uses it and cancels
 * whatever is still active afterwards. TMPDIR points into a per-test directory, which is where the
 * private media folder then appears. Tests await stop and cancel of a live recording through
 * `settle`, because these wait on a clock that moves only when told to.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/services/media/private_media_folder.h"
#include "app/services/media/voice_recording_service.h"
#include "engine/plugin_registry.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_audio_recorder.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// The service with a fake recorder, the fake clock, and a temporary folder of its own.
class VoiceRecordingServiceTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        ASSERT_TRUE(tmp.isValid());
        previousTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        recorder = std::make_shared<FakeAudioRecorder>();
        PluginRegistry::instance().provide<AudioRecorder>(recorder);
    }
    void TearDown() override
    {
        // A recording left over from a failed test would make the next test's start be refused.
        // Cancelling comes first, while the fake clock and the temporary folder are still in
        // place.
        if (service().isActive())
            settle(service().cancel());
        qputenv("TMPDIR", previousTmp);
        AppTest::TearDown();
    }

    static VoiceRecordingService &service() { return VoiceRecordingService::instance(); }

    // Runs `task`, moving the fake clock past the pause after the device is released.
    template<class T>
    T settle(QCoro::Task<T> task)
    {
        Pending<T> pending(std::move(task));
        // At most 10 steps of 250 ms, so 2.5 s of fake time; a task that is already done moves the
        // clock not at all. `get` then returns the result or rethrows the task's exception.
        for (int i = 0; i < 10 && !pending.isDone(); ++i)
            clock->advance(250ms);
        return pending.get();
    }

    QStringList privateFiles() const
    {
        // Gives bare file names without the folder, so compare them with `fileName()` and not with
        // full paths.
        return QDir(PrivateMediaFolder::path()).entryList(QDir::Files);
    }

    QTemporaryDir tmp;
    QByteArray previousTmp;
    std::shared_ptr<FakeAudioRecorder> recorder;
};

TEST_F(VoiceRecordingServiceTest, FileNamesReplaceUnsafeCharacters)
{
    EXPECT_EQ(VoiceRecordingService::fileNameFor(QStringLiteral("channel audio/1"), 1700000000123),
              QStringLiteral("channel_audio_1_1700000000123.ogg"));
    // The hyphen and underscore stay, while the dot and the ü become one underscore each; with the
    // separator before the 5 that makes three in a row.
    EXPECT_EQ(VoiceRecordingService::fileNameFor(QStringLiteral("a-b_c.ü"), 5), QStringLiteral("a-b_c___5.ogg"));
}

TEST_F(VoiceRecordingServiceTest, StopHandsOverTheFileUnderItsOggNameOwnerOnly)
{
    recorder->suffix = QStringLiteral(".ogv"); // as Qt's backend does
    runSync(service().start(QStringLiteral("audio")));
    EXPECT_TRUE(service().isActive());
    // Read the clock before `settle` moves it, since the name carries the start time.
    const QString expected = PrivateMediaFolder::path() + QStringLiteral("/audio_%1.ogg").arg(clock->nowMs());
    EXPECT_EQ(recorder->log, (QStringList{"initialise 1 48000", "startCapturing", "startRecording " + expected}));

    const auto note = settle(service().stop());
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->path(), expected);
    EXPECT_EQ(runSync(note->readAsBytes()), recorder->content);
    // Qt's permission flags are hexadecimal digits, not octal: 0x0070 is the group and 0x0007 is
    // others. An owner-only 0x6600 masked with 0x0077 gives 0.
    EXPECT_EQ(QFileInfo(expected).permissions().toInt() & 0x0077, 0) << "readable by others";
    EXPECT_EQ(privateFiles(), QStringList{QFileInfo(expected).fileName()}); // no .ogv left behind
    EXPECT_FALSE(service().isActive());
    // Skips the three entries checked above, leaving the order of the teardown: stop first, then
    // release the device.
    EXPECT_EQ(recorder->log.mid(3), (QStringList{"stopRecording", "deinitialise"}));

    // The caller deletes it after reading.
    removeVoiceCache(note->path());
    EXPECT_TRUE(privateFiles().isEmpty());
    EXPECT_NO_THROW(removeVoiceCache(note->path()));
}

TEST_F(VoiceRecordingServiceTest, ASecondStartIsRefusedAndTwoRecordingsGetTheirOwnFiles)
{
    runSync(service().start(QStringLiteral("audio")));
    const QString first = service().currentPath();
    try {
        runSync(service().start(QStringLiteral("audio")));
        FAIL() << "a second recording started";
    } catch (const StateException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Another audio recording is already active"));
    }
    EXPECT_EQ(service().currentPath(), first);
    const auto a = settle(service().stop());

    // Names differ only by their millisecond, so the clock must move for the same prefix to give a
    // new file.
    clock->advance(1ms);
    runSync(service().start(QStringLiteral("audio")));
    const auto b = settle(service().stop());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->path(), b->path());
    EXPECT_EQ(privateFiles().size(), 2);
}

TEST_F(VoiceRecordingServiceTest, CancelDeletesThePartialFileAndIdleCallsDoNothing)
{
    EXPECT_FALSE(runSync(service().stop()).has_value());
    EXPECT_NO_THROW(runSync(service().cancel()));
    EXPECT_TRUE(recorder->log.isEmpty());

    runSync(service().start(QStringLiteral("channel_audio")));
    // Without a file here, the empty folder after the cancel would prove nothing.
    ASSERT_EQ(privateFiles().size(), 1); // the partial file while recording
    settle(service().cancel());
    EXPECT_TRUE(privateFiles().isEmpty());
    EXPECT_FALSE(service().isActive());
    EXPECT_FALSE(recorder->initialised);
}

TEST_F(VoiceRecordingServiceTest, FailuresLeaveTheServiceIdleWithTheRecorderReleased)
{
    // This step comes after `initialise`, so the failing start has a device to release.
    recorder->failAt = QStringLiteral("startRecording");
    EXPECT_THROW(settle(service().start(QStringLiteral("audio"))), PlatformException);
    EXPECT_FALSE(service().isActive());
    EXPECT_FALSE(recorder->initialised);
    EXPECT_TRUE(privateFiles().isEmpty());

    // A recording that wrote no file yields nothing.
    recorder->failAt.clear();
    recorder->writeFile = false;
    runSync(service().start(QStringLiteral("audio")));
    EXPECT_FALSE(settle(service().stop()).has_value());

    // A failing stop still tears down, and a cancel that fails still deletes the file.
    recorder->writeFile = true;
    runSync(service().start(QStringLiteral("audio")));
    // Set only after the start has succeeded, so that the failure hits the stop inside `cancel`.
    recorder->failAt = QStringLiteral("stopRecording");
    EXPECT_THROW(settle(service().cancel()), PlatformException);
    EXPECT_FALSE(service().isActive());
    EXPECT_TRUE(privateFiles().isEmpty());
}

TEST_F(VoiceRecordingServiceTest, ThePrivateFolderIsTheUsersAlone)
{
    const QString folder = PrivateMediaFolder::path();
    EXPECT_TRUE(folder.startsWith(tmp.path()));
    EXPECT_EQ(QFileInfo(folder).permissions().toInt() & 0x0077, 0);
#ifdef Q_OS_UNIX
    // A link planted at the folder's place is refused rather than followed.
    QDir(folder).removeRecursively();
    // The link leads to an existing directory, so the refusal is due to the link itself and not to
    // a missing target.
    ASSERT_TRUE(QFile::link(tmp.path(), folder));
    EXPECT_THROW(PrivateMediaFolder::path(), StateException);
    // Removes the link, not the directory it points to.
    QFile::remove(folder);
#endif
}

} // namespace
} // namespace nestova::test
