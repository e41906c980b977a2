#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>

#include "app/config/deployment_settings.h"
#include "app/services/media/media_exception.h"
#include "app/services/media/mpv_clip_player.h"
#include "app/services/media/mpv_player.h"
#include "app/services/media/music_clip_controller.h"
#include "tests/support/api_root.h"
#include "tests/support/fake_backend.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/support/tls_test_server.h"
#include "engine/async/detached.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// A mono 16-bit PCM WAV file of a sine tone, made in memory.
QByteArray toneWav(double seconds, double hz = 440, int rate = 22050)
{
    const int frames = int(seconds * rate);
    QByteArray pcm(frames * 2, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i)
        qToLittleEndian<qint16>(qint16(8000 * std::sin(2 * M_PI * hz * i / rate)), pcm.data() + 2 * i);
    QByteArray wav;
    const auto u32 = [&wav](quint32 v) { char b[4]; qToLittleEndian(v, b); wav.append(b, 4); };
    const auto u16 = [&wav](quint16 v) { char b[2]; qToLittleEndian(v, b); wav.append(b, 2); };
    wav.append("RIFF");
    u32(quint32(36 + pcm.size()));
    wav.append("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(quint32(rate));
    u32(quint32(rate * 2));
    u16(2);
    u16(16);
    wav.append("data");
    u32(quint32(pcm.size()));
    wav.append(pcm);
    return wav;
}

PostMusic toneClip(const QString &url, double start, int length)
{
    PostMusic music;
    music.track = QJsonObject{{"id", "tone"}, {"url", url}, {"attribution", "Tone"}};
    music.startSeconds = start;
    music.durationSeconds = length;
    music.volume = 0.8;
    return music;
}

// The fake backend is the deployment's API, as scripts/run makes the sample backend: its plain
// http origin is the one a track may come from without TLS.
class MpvClipPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useSilentMediaEngine();
        useAsApiRoot(backend);
        backend.on("GET", "/tracks/tone.wav", FakeReply::raw(toneWav(4), "audio/wav"));
        elsewhere.on("GET", "/tracks/tone.wav", FakeReply::raw(toneWav(4), "audio/wav"));
    }
    void TearDown() override
    {
        useSilentMediaEngine();
        DeploymentSettings::reset();
    }
    QString toneUrl() const { return backend.apiRoot() + "/tracks/tone.wav"; }

    FakeBackend backend;
    // Another plain service on this machine: no address from server data may reach it.
    FakeBackend elsewhere;
};

TEST_F(MpvClipPlayerTest, AClipStopsAtItsEndPoint)
{
    MusicClipController controller;
    runSync(controller.play(toneClip(toneUrl(), 0.5, 1)));
    ASSERT_EQ(controller.error(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return controller.playing(); }, 5s));
    // The end step stops the clip and forgets the loaded key.
    ASSERT_TRUE(waitUntil([&] { return !controller.playing() && !controller.loadedKey(); }, 5s));
    const qint64 stoppedAt = controller.player()->positionMs();
    // The position is read every 100 ms; the rest is headroom for the engine's late position
    // reports on a busy machine. Without the end step the tone would play on to 4000 ms.
    EXPECT_GE(stoppedAt, 1500);
    EXPECT_LE(stoppedAt, 1500 + 100 + 200);
    controller.dispose();
}

TEST_F(MpvClipPlayerTest, ALoopingClipGoesBackToItsStart)
{
    MusicClipController controller;
    runSync(controller.play(toneClip(toneUrl(), 1, 1), true));
    ASSERT_TRUE(waitUntil([&] { return controller.playing(); }, 5s));
    qint64 highest = 0;
    bool wentBack = false;
    ASSERT_TRUE(waitUntil(
        [&] {
            const qint64 position = controller.player()->positionMs();
            if (highest >= 1900 && position < 1500)
                wentBack = true;
            highest = std::max(highest, position);
            return wentBack;
        },
        5s));
    EXPECT_TRUE(controller.playing());
    EXPECT_LE(highest, 2000 + 100 + 200);
    controller.dispose();
}

TEST_F(MpvClipPlayerTest, OnlyHttpsAndTheConfiguredLocalServerAreOpened)
{
    const QString local = QStringLiteral("file://") + QDir::tempPath() + "/tone.wav";
    MpvClipPlayer player;
    EXPECT_THROW(runSync(player.setSource(local)), MediaException);
    EXPECT_THROW(runSync(player.setSource("http://media.example/tone.wav")), MediaException);
    EXPECT_THROW(runSync(player.setSource(elsewhere.apiRoot() + "/tracks/tone.wav")), MediaException);
    EXPECT_TRUE(elsewhere.requests().isEmpty());
    EXPECT_NO_THROW(runSync(player.setSource(toneUrl())));

    MusicClipController controller;
    runSync(controller.play(toneClip(local, 0, 1)));
    EXPECT_EQ(controller.error(), MusicClipController::kLoadFailedText);
    EXPECT_FALSE(controller.playing());
    controller.dispose();
}

TEST_F(MpvClipPlayerTest, ATrackOverTlsMustShowATrustedCertificateAndComeFromItsOwnAddress)
{
    TlsTestServer tls;
    const QByteArray tone = TlsTestServer::ok(toneWav(2), "audio/wav");
    tls.on("/tone.wav", tone);
    tls.on("/redirected.wav", TlsTestServer::redirect(elsewhere.apiRoot() + "/tracks/tone.wav"));
    tls.on("/moved.wav", TlsTestServer::redirect(tls.origin() + "/tone.wav"));
    const QString localFile = QDir::temp().filePath(QStringLiteral("nestova-track-%1.wav").arg(QCoreApplication::applicationPid()));
    {
        QFile file(localFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(toneWav(2));
    }
    const QByteArray playlistType = "audio/x-mpegurl";
    tls.on("/file-list.m3u", TlsTestServer::ok("#EXTM3U\nfile://" + localFile.toUtf8() + "\n", playlistType));
    tls.on("/local-list.m3u", TlsTestServer::ok("#EXTM3U\n" + elsewhere.apiRoot().toUtf8() + "/tracks/tone.wav\n", playlistType));
    tls.on("/tls-list.m3u", TlsTestServer::ok("#EXTM3U\n" + tls.origin().toUtf8() + "/tone.wav\n", playlistType));

    // No system trusts the test server's certificate: nothing is asked of it.
    {
        MpvClipPlayer player;
        EXPECT_THROW(runSync(player.setSource(tls.origin() + "/tone.wav")), MediaException);
        EXPECT_TRUE(tls.requests().isEmpty());
    }

    // Trusted, it plays; but a track is the file at its address, nothing it points to.
    MpvPlayer::setOptionOverrides({{"ao", "null"}, {"tls-ca-file", TlsTestServer::certificatePath().toUtf8()}});
    {
        MpvClipPlayer player;
        EXPECT_NO_THROW(runSync(player.setSource(tls.origin() + "/tone.wav")));
    }
    const qsizetype tonesServed = tls.requests().count("/tone.wav");
    for (const char *path : {"/redirected.wav", "/moved.wav", "/file-list.m3u", "/local-list.m3u", "/tls-list.m3u"}) {
        MpvClipPlayer player;
        EXPECT_THROW(runSync(player.setSource(tls.origin() + QLatin1String(path))), MediaException) << path;
        EXPECT_TRUE(tls.requests().contains(QByteArray(path))) << path;
    }
    EXPECT_EQ(tls.requests().count("/tone.wav"), tonesServed);
    EXPECT_TRUE(elsewhere.requests().isEmpty());
    QFile::remove(localFile);
}

TEST_F(MpvClipPlayerTest, InMemoryMediaReachNoNetworkAndNoFile)
{
    // An HLS index is a medium the engine's demuxer reads like any other; its entries would be
    // fetched from wherever they point.
    const QByteArray index = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:5\n#EXTINF:4.0,\n"
                             + elsewhere.apiRoot().toUtf8() + "/tracks/tone.wav\n#EXT-X-ENDLIST\n";
    const std::unique_ptr<MpvPlayer> made = startedPlayer(MpvPlayerOptions{.audioOnly = true});
    MpvPlayer &player = *made;
    const QString medium = player.addMemoryMedium(index, QStringLiteral(".m3u8"));
    EXPECT_THROW(runSync(player.open(medium, false)), MediaException);
    EXPECT_TRUE(elsewhere.requests().isEmpty());
    // Addresses of its own are not what such a player opens.
    EXPECT_THROW(runSync(player.open(toneUrl(), false)), MediaException);
    EXPECT_TRUE(backend.requests().isEmpty());
    // Its media play as before.
    EXPECT_NO_THROW(runSync(player.open(player.addMemoryMedium(toneWav(1), QStringLiteral(".wav")), false)));
    runSync(player.release());
}

TEST_F(MpvClipPlayerTest, WithoutTheMediaEngineAClipIsAFailedLoad)
{
    MissingMediaEngine missing;
    {
        MpvClipPlayer player; // made all the same: a bar or a preloader must not fail with it
        EXPECT_THROW(runSync(player.setSource(toneUrl())), MediaException);
        EXPECT_FALSE(player.hasEngine());
    }
    MusicClipController controller;
    runSync(controller.play(toneClip(toneUrl(), 0, 1)));
    EXPECT_EQ(controller.error(), MusicClipController::kLoadFailedText);
    EXPECT_FALSE(controller.playing());
    controller.dispose();
}

// A bar whose card went (or a controller disposed) while its engine was still starting: the
// source fails quietly, and the engine that arrives late is dropped, ended on the pool.
TEST_F(MpvClipPlayerTest, AnEngineThatArrivesAfterItsPlayerWentIsDropped)
{
    for (const bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "destroyed" : "released");
        auto player = std::make_unique<MpvClipPlayer>();
        Pending<void> source(player->setSource(toneUrl()));
        ASSERT_FALSE(source.isDone()); // the engine starts on a worker
        if (destroyed)
            player.reset();
        else
            player->release();
        ASSERT_TRUE(source.waitDone(30s));
        EXPECT_THROW(source.get(), MediaException);
        if (player)
            EXPECT_FALSE(player->hasEngine());
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60'000));
    }
    EXPECT_TRUE(backend.requests().isEmpty()) << "no late engine opened the track";
}

// A machine without a sound server or sound card, whatever this one has: every audio output the
// engine may try finds nothing to open. The players keep the engine's own choice of outputs.
class NoAudioDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MpvPlayer::setOptionOverrides({});
        qputenv("PIPEWIRE_REMOTE", "nestova-no-sound-server");
        qputenv("PULSE_SERVER", "unix:/nonexistent/nestova-no-sound-server");
        qputenv("JACK_DEFAULT_SERVER", "nestova-no-sound-server");
        qputenv("JACK_NO_START_SERVER", "1");
        qputenv("ALSA_CONFIG_PATH", "/dev/null"); // no sound card is configured
    }
};

// Soundtracks that start together (cards that come and go from the middle of the window) each
// fail their audio output; the players then end as a closing window ends them, their engines
// destroyed on the thread pool that the application's end waits for.
TEST_F(NoAudioDeviceTest, PlayersWhoseAudioOutputFailsTogetherReportItAndEnd)
{
    constexpr int kPlayers = 8;
    const QByteArray tone = toneWav(1);
    for (int round = 0; round < 10; ++round) {
        std::vector<std::unique_ptr<MpvPlayer>> players;
        QStringList failures;
        for (int i = 0; i < kPlayers; ++i) {
            auto player = startedPlayer(MpvPlayerOptions{.title = "soundtrack", .audioOnly = true});
            QObject::connect(player.get(), &MpvPlayer::errorOccurred, [&failures](const QString &message) { failures << message; });
            startDetached(player->open(player->addMemoryMedium(tone, ".wav"), true), [](std::exception_ptr) {});
            players.push_back(std::move(player));
        }
        ASSERT_TRUE(waitUntil([&] { return failures.size() == kPlayers; }, 60s)) << "round " << round;
        EXPECT_EQ(failures, QStringList(kPlayers, "audio output initialization failed"));
        players.clear();
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60'000)) << "an engine did not end";
    }
}

} // namespace
} // namespace nestova::test
