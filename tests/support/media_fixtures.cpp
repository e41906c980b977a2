#include "tests/support/media_fixtures.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "app/services/media/mpv_library.h"
#include "app/services/media/mpv_player.h"

namespace nestova::test {

namespace {

QTemporaryDir &fixtureDir()
{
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
    static QHash<int, QString> made;
    if (made.contains(int(fixture)))
        return made.value(int(fixture));
    QString path;
    if (mediaFixturesAvailable() && fixtureDir().isValid()) {
        const QString out = fixtureDir().filePath(fileName(fixture));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), arguments(fixture, out));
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

} // namespace nestova::test
