/*
 * Checks exporting a video to a private folder and opening it in another app: the file's name,
 * type and permissions, the errors for refused formats and failed opens, and the clearing of older
 * exports. The fixture points the temporary folder at a fresh one and puts a fake in place of the
 * file opener. Older exports are made by hand with a chosen name and age, and the next export is
 * what triggers the clearing.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/services/media/private_media_folder.h"
#include "app/services/media/video_export.h"
#include "app/utils/failures.h"
#include "engine/plugin_registry.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_file_opener.h"
#include "tests/support/run_sync.h"

#ifdef Q_OS_UNIX
#include <sys/time.h>
#endif

namespace nestova::test {
namespace {

constexpr qint64 kHourMs = 60LL * 60 * 1000;

class VideoExportTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        ASSERT_TRUE(tmp.isValid());
        previousTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        opener = std::make_shared<FakeFileOpener>();
        // The registry and the test share this object, so the test can read what was opened and
        // make opening fail.
        PluginRegistry::instance().provide<FileOpener>(opener);
        // Folder ages are compared with the files' real times.
        clock->setNowMs(QDateTime::currentMSecsSinceEpoch());
    }
    void TearDown() override
    {
        qputenv("TMPDIR", previousTmp);
        AppTest::TearDown();
    }

    // An earlier export folder named by `createdMs`, last modified `ageMs` ago.
    QString oldExport(qint64 createdMs, qint64 ageMs)
    {
        // The name has the form of a real export, creation time and then a UUID. It is set apart
        // from the modification time, so a test can vary one without the other.
        const QString path = videoExportRoot() + QStringLiteral("/%1-00000000-0000-4000-8000-000000000000").arg(createdMs);
        EXPECT_TRUE(QDir().mkpath(path));
#ifdef Q_OS_UNIX
        // The age is written as whole seconds into both the access and the modification time, so
        // it may be off by up to a second.
        const qint64 at = clock->nowMs() - ageMs;
        const timeval times[2] = {{time_t(at / 1000), 0}, {time_t(at / 1000), 0}};
        ::utimes(QFile::encodeName(path).constData(), times);
#endif
        return path;
    }

    QStringList exports() const
    {
        // The names begin with a time in milliseconds of equal length, so sorting by name lists
        // the oldest export first.
        return QDir(videoExportRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir tmp;
    QByteArray previousTmp;
    std::shared_ptr<FakeFileOpener> opener;
};

TEST_F(VideoExportTest, WritesAnOwnerOnlyExportAndOpensItWithItsType)
{
    runSync(openVideoExternally(QByteArrayLiteral("video bytes"), QStringLiteral("Clip.MP4")));
    ASSERT_EQ(opener->opened.size(), 1);
    const QString path = opener->opened.first();
    // Only the ending of the given name survives, in lower case; the rest becomes "video".
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("video.mp4"));
    EXPECT_EQ(opener->mimeTypes.first(), QStringLiteral("video/mp4"));
    const QString folder = QFileInfo(path).dir().dirName();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                                       .arg(clock->nowMs()))
                    .match(folder)
                    .hasMatch())
        << folder.toStdString();
    EXPECT_TRUE(path.startsWith(PrivateMediaFolder::path() + QStringLiteral("/nestova-video-exports/")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArrayLiteral("video bytes"));
    // In Qt's permission flags these bits are the rights of the group and of others; none of them
    // may be set.
    EXPECT_EQ(QFileInfo(path).permissions().toInt() & 0x0077, 0);
    EXPECT_EQ(QFileInfo(PrivateMediaFolder::path()).permissions().toInt() & 0x0077, 0);

    removeAllVideoExports();
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(VideoExportTest, RefusedFormatsAndFailedOpens)
{
    // One has an ending that is not accepted, the other ends in the right letters but has no dot.
    for (const char *name : {"clip.avi", "clipmp4"}) {
        try {
            runSync(openVideoExternally(QByteArrayLiteral("x"), QString::fromUtf8(name)));
            FAIL() << name;
        } catch (const FormatException &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Unsupported video format."));
        }
    }
    EXPECT_TRUE(opener->opened.isEmpty());
    EXPECT_TRUE(exports().isEmpty()) << exports().join(' ').toStdString(); // a refused file makes no folder

    opener->succeed = false;
    try {
        // The format is accepted here, so the error can only come from the opener.
        runSync(openVideoExternally(QByteArrayLiteral("x"), QStringLiteral("clip.webm")));
        FAIL() << "a failed open passed";
    } catch (const StateException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("No video app could open this file."));
    }
    EXPECT_TRUE(exports().isEmpty()); // the failed export left nothing behind
}

#ifdef Q_OS_UNIX
TEST_F(VideoExportTest, KeepsTheNineNewestYoungerThanADayBesideTheNewOne)
{
    const qint64 base = clock->nowMs() - 13 * kHourMs;
    QStringList made;
    // Twelve folders named a second apart, all last changed an hour ago, so none is old enough to
    // go by age alone.
    for (int i = 0; i < 12; ++i)
        made << QFileInfo(oldExport(base + i * 1000, kHourMs)).fileName();
    runSync(openVideoExternally(QByteArrayLiteral("x"), QStringLiteral("a.mov")));
    const QStringList left = exports();
    EXPECT_EQ(left.size(), 10);
    // The three oldest names (i = 0 to 2) are gone. The new export sorts last, as its time is 13
    // hours after `base`, so the first nine entries are the older ones kept.
    EXPECT_EQ(left.mid(0, 9), made.mid(3));

    // A folder older than a day goes even when it is among the nine newest.
    QDir(videoExportRoot()).removeRecursively();
    // Both names say 13 hours old; only the modification times lie on either side of a day. That
    // the first goes and the second stays shows that age is taken from the file system, not from
    // the name.
    const QString stale = QFileInfo(oldExport(base, 25 * kHourMs)).fileName();
    const QString fresh = QFileInfo(oldExport(base + 1000, 23 * kHourMs)).fileName();
    runSync(openVideoExternally(QByteArrayLiteral("x"), QStringLiteral("a.m4v")));
    const QStringList now = exports();
    EXPECT_FALSE(now.contains(stale));
    EXPECT_TRUE(now.contains(fresh));
    // The folder changed 23 hours ago and the new export.
    EXPECT_EQ(now.size(), 2);
}
#endif

} // namespace
} // namespace nestova::test
