/*
 * Supplies real media files, players and hooks for tests of the media engine. ffmpeg renders a
 * fixture on first request into a temporary folder, and the result is remembered for the process.
 * The helper classes change process-wide settings of MpvLibrary or MpvPlayer, and their
 * destructors remove the hooks or restore the default names. Hooks share their state through
 * shared_ptr, so a call still running keeps it alive. Two helpers of one kind should not overlap,
 * as the first to go ends the effect of both.
 */
#include "tests/support/media_fixtures.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "app/services/media/mpv_library.h"
#include "app/services/media/mpv_player.h"
#include "tests/support/run_sync.h"

namespace nestova::test {

namespace {

QTemporaryDir &fixtureDir()
{
    // Made on first use and deleted with its files when the process exits normally.
    static QTemporaryDir dir;
    return dir;
}

QStringList arguments(MediaFixture fixture, const QString &out)
{
    const QStringList head{QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")};
    switch (fixture) {
    case MediaFixture::VoiceOgg:
        return head + QStringList{"-f", "lavfi", "-i", "sine=frequency=440:duration=1.5", "-c:a", "libopus", out};
    case MediaFixture::VoiceM4a:
        return head + QStringList{"-f", "lavfi", "-i", "sine=frequency=440:duration=1.5", "-c:a", "aac", out};
    case MediaFixture::VideoMp4:
        // Neither source has a length of its own; -t 2 ends both.
        return head + QStringList{"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i",
                                  "sine=frequency=440", "-t", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                  "-c:a", "aac", "-shortest", out};
    case MediaFixture::VideoMp4b:
        return head + QStringList{"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-t", "1", "-c:v", "libx264",
                                  "-pix_fmt", "yuv420p", out};
    }
    return {};
}

QString fileName(MediaFixture fixture)
{
    switch (fixture) {
    case MediaFixture::VoiceOgg: return QStringLiteral("voice.ogg");
    case MediaFixture::VoiceM4a: return QStringLiteral("voice.m4a");
    case MediaFixture::VideoMp4: return QStringLiteral("video.mp4");
    case MediaFixture::VideoMp4b: return QStringLiteral("video-b.mp4");
    }
    return {};
}

} // namespace

bool mediaFixturesAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

QString mediaFixturePath(MediaFixture fixture)
{
    // An empty path is remembered too, so a failed or missing ffmpeg is not tried again for that
    // fixture.
    static QHash<int, QString> made;
    if (made.contains(int(fixture)))
        return made.value(int(fixture));
    QString path;
    if (mediaFixturesAvailable() && fixtureDir().isValid()) {
        const QString out = fixtureDir().filePath(fileName(fixture));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), arguments(fixture, out));
        // Waits thirty seconds at most; a timeout, a non-zero exit code or a missing file leaves
        // the path empty.
        if (ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0 && QFile::exists(out))
            path = out;
    }
    made.insert(int(fixture), path);
    return path;
}

QByteArray mediaFixtureBytes(MediaFixture fixture)
{
    QFile file(mediaFixturePath(fixture));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

std::unique_ptr<MpvPlayer> startedPlayer(MpvPlayerOptions options)
{
    // Held through a shared handle: a test's waited-for value is copied out.
    using Held = std::shared_ptr<std::unique_ptr<MpvPlayer>>;
    // The options are taken by value so that they live in the coroutine's frame while it is
    // suspended.
    auto starting = [](MpvPlayerOptions o) -> QCoro::Task<Held> {
        auto creating = MpvPlayer::create(std::move(o));
        co_return std::make_shared<std::unique_ptr<MpvPlayer>>(co_await std::move(creating));
    };
    const Held held = runSync(starting(std::move(options)));
    return std::move(*held);
}

void useSilentMediaEngine()
{
    MpvPlayer::setOptionOverrides({{"ao", "null"}});
}

MissingMediaEngine::MissingMediaEngine()
{
    MpvLibrary::setFileNamesForTesting({QStringLiteral("libnestova-no-such-engine.so.0")});
}

MissingMediaEngine::~MissingMediaEngine()
{
    MpvLibrary::setFileNamesForTesting(MpvLibrary::defaultFileNames());
}

struct EngineOpens::State {
    mutable QMutex mutex;
    QList<QThread *> threads;
    QSemaphore gate;
    std::atomic<int> passed{0};
};

EngineOpens::EngineOpens() : m_state(std::make_shared<State>())
{
    MpvLibrary::setFileNamesForTesting(MpvLibrary::defaultFileNames());
    // The constructing thread counts as the UI thread. Each open is noted before it waits, so a
    // test can see it in threads() while passed() still lacks it.
    MpvLibrary::setOpenHookForTesting([state = m_state, ui = QThread::currentThread()] {
        {
            QMutexLocker lock(&state->mutex);
            state->threads << QThread::currentThread();
        }
        // The wait ends after 60 seconds even if open() is never called; passed then counts that
        // open as well.
        if (QThread::currentThread() != ui)
            state->gate.tryAcquire(1, 60'000);
        state->passed.fetch_add(1);
    });
}

EngineOpens::~EngineOpens()
{
    // Frees the opens still waiting before the hook goes.
    open();
    MpvLibrary::setOpenHookForTesting({});
}

QList<QThread *> EngineOpens::threads() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->threads;
}

int EngineOpens::passed() const { return m_state->passed.load(); }

// A thousand permits stand for an open gate: each open off the UI thread uses up one.
void EngineOpens::open() { m_state->gate.release(1'000); }

MadePlayers::MadePlayers() : m_made(std::make_shared<std::vector<std::shared_ptr<Made>>>())
{
    // The entry is held by the list and by both connections, so its flags and address outlast the
    // player, whose QPointer turns null.
    MpvPlayer::setCreatedHookForTesting([made = m_made](MpvPlayer *player) {
        auto entry = std::make_shared<Made>();
        entry->player = player;
        entry->address = player;
        QObject::connect(player, &MpvPlayer::durationChanged, [entry] { entry->loaded = true; });
        // Once true it stays true: a later pause reports false and changes nothing.
        QObject::connect(player, &MpvPlayer::playingChanged, [entry](bool playing) { entry->played |= playing; });
        made->push_back(std::move(entry));
    });
}

MadePlayers::~MadePlayers()
{
    MpvPlayer::setCreatedHookForTesting({});
}

} // namespace nestova::test
