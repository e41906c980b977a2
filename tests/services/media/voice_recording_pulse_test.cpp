#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/services/media/mpv_player.h"
#include "app/services/media/private_media_folder.h"
#include "app/services/media/voice_recording_service.h"
#include "engine/clock.h"
#include "engine/plugin_registry.h"
#include "plugins/voice_recorder/qt_audio_recorder.h"
#include "tests/support/app_test.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// The real recorder against a private PulseAudio whose default source is a pipe fed with a
// tone in real time. Each test runs in its own process, so the server address set here is the
// one Qt Multimedia connects to.
class VoiceRecordingPulseTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty() || !mediaFixturesAvailable())
            GTEST_SKIP() << "pulseaudio and ffmpeg are needed for the recording test";
        ASSERT_TRUE(runtime.isValid() && tmp.isValid());
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        qputenv("PULSE_SERVER", QFile::encodeName(QStringLiteral("unix:") + runtime.path() + QStringLiteral("/pulse/native")));
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        const QString fifo = runtime.path() + QStringLiteral("/mic.fifo");
        QProcess server;
        // Off the session bus: a second server on the same bus (tests run in parallel) would
        // refuse to start, and this one needs no bus.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        server.setProcessEnvironment(environment);
        server.start(QStringLiteral("pulseaudio"),
                     {"--daemonize=yes", "--exit-idle-time=-1", "-n", "--log-target=file:" + runtime.path() + "/pulse.log",
                      "--load=module-native-protocol-unix", "--load=module-null-sink sink_name=ci_sink",
                      "--load=module-pipe-source source_name=ci_mic file=" + fifo + " format=s16le rate=16000 channels=1"});
        ASSERT_TRUE(server.waitForFinished(15000));
        QFile log(runtime.path() + QStringLiteral("/pulse.log"));
        log.open(QIODevice::ReadOnly);
        ASSERT_EQ(server.exitCode(), 0) << server.readAllStandardError().toStdString() << log.readAll().toStdString();
        started = true;
        // The tone, written in real time; bounded so that a writer blocked on the pipe ends.
        feeder.start(QStringLiteral("bash"),
                     {"-c", "timeout -s KILL 12 ffmpeg -nostdin -loglevel error -re -f lavfi -i sine=frequency=440:duration=10 "
                            "-f s16le -ar 16000 -ac 1 - > \"$0\"",
                      fifo});
        ASSERT_TRUE(feeder.waitForStarted());

        // Real time: the recorder's waits and the device's release pause run on the system clock.
        PluginRegistry::instance().remove<Clock>();
        PluginRegistry::instance().provide<AudioRecorder>(std::make_shared<QtAudioRecorder>());
    }
    void TearDown() override
    {
        if (started) {
            if (VoiceRecordingService::instance().isActive())
                runSync(VoiceRecordingService::instance().cancel());
            feeder.kill();
            feeder.waitForFinished(3000);
            QProcess kill;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
            kill.setProcessEnvironment(environment);
            kill.start(QStringLiteral("pulseaudio"), {"--kill"});
            kill.waitForFinished(5000);
        }
        AppTest::TearDown();
    }

    QStringList privateFiles() const { return QDir(PrivateMediaFolder::path()).entryList(QDir::Files); }

    QTemporaryDir runtime, tmp;
    QProcess feeder;
    bool started = false;
};

TEST_F(VoiceRecordingPulseTest, RecordsTheToneForAsLongAsItRan)
{
    auto &service = VoiceRecordingService::instance();
    QElapsedTimer elapsed;
    elapsed.start();
    runSync(service.start(QStringLiteral("audio")));
    const qint64 startedMs = elapsed.elapsed();
    letRealTimePass(2000ms); // the device records in real time
    const qint64 stopAtMs = elapsed.elapsed();
    const auto note = runSync(service.stop());
    const qint64 doneMs = elapsed.elapsed();
    ASSERT_TRUE(note.has_value());
    EXPECT_TRUE(note->path().endsWith(QStringLiteral(".ogg")));
    EXPECT_EQ(QFileInfo(note->path()).permissions().toInt() & 0x0077, 0);
    EXPECT_EQ(privateFiles(), QStringList{QFileInfo(note->path()).fileName()});

    // The voice-note player must be able to play what the recorder wrote.
    useSilentMediaEngine();
    MpvPlayerOptions options;
    options.audioOnly = true;
    const std::unique_ptr<MpvPlayer> made = startedPlayer(options);
    MpvPlayer &player = *made;
    runSync(player.open(player.addMemoryMedium(runSync(note->readAsBytes()), QStringLiteral(".ogg")), false));
    ASSERT_TRUE(waitUntil([&] { return player.durationUs() > 0; }, 5s));
    // The device starts capturing somewhere inside start() and stops somewhere inside stop():
    // the time recorded lies between the two bounds below, and the file must match it to 0.2 s.
    const double lengthMs = double(player.durationUs()) / 1000.0;
    EXPECT_GE(lengthMs, double(stopAtMs - startedMs) - 200.0);
    EXPECT_LE(lengthMs, double(doneMs) + 200.0);
    runSync(player.release());
    removeVoiceCache(note->path());
    EXPECT_TRUE(privateFiles().isEmpty());
}

TEST_F(VoiceRecordingPulseTest, CancelLeavesNoFile)
{
    auto &service = VoiceRecordingService::instance();
    runSync(service.start(QStringLiteral("channel audio/1")));
    EXPECT_TRUE(QFileInfo(service.currentPath()).fileName().startsWith(QStringLiteral("channel_audio_1_")));
    letRealTimePass(700ms);
    runSync(service.cancel());
    EXPECT_FALSE(service.isActive());
    EXPECT_TRUE(privateFiles().isEmpty());
}

} // namespace
} // namespace nestova::test
