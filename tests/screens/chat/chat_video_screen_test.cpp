/*
 * Drives a chat video page inside a real navigator through loading, playing, saving, handing over
 * to another app, failing and closing. The fixture gives the page a loader coroutine whose bytes
 * and failure the tests choose, and puts fakes for the file dialogs and the file opener in the
 * plugin registry. Coroutines run to their end with runSync, work in the background is awaited
 * with waitUntil, and timers move with the fake clock. TMPDIR points into a folder of the test's
 * own, so it has to be set before a page opens.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include "app/screens/chat/chat_video_screen.h"
#include "app/services/media/audio_manager_service.h"
#include "app/services/media/mpv_library.h"
#include "app/services/media/mpv_player.h"
#include "app/services/media/private_media_folder.h"
#include "app/services/media/video_export.h"
#include "app/widgets/mpv_video_output.h"
#include "app/widgets/video_controls.h"
#include "engine/app_lifecycle.h"
#include "engine/async/latch.h"
#include "app/utils/failures.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/snack_bar_host.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_file_dialogs.h"
#include "tests/support/fake_file_opener.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

class ChatVideoScreenTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // The skip returns from SetUp at once, so the environment and the registry are still
        // untouched. TearDown runs all the same.
        if (!mediaFixturesAvailable())
            GTEST_SKIP() << "ffmpeg is needed to make the test media";
        ASSERT_TRUE(tmp.isValid());
        // Made (once per process) before TMPDIR points into this test's folder, which goes with it.
        video = mediaFixtureBytes(MediaFixture::VideoMp4);
        ASSERT_FALSE(video.isEmpty());
        // The environment belongs to the whole process, so the old value is kept for TearDown to
        // put back.
        previousTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        useSilentMediaEngine();
        useCatalogueTheme(QStringLiteral("light"));
        dialogs = std::make_shared<FakeFileDialogs>();
        opener = std::make_shared<FakeFileOpener>();
        // The test keeps its own pointer to each fake, to set its answers and read its requests
        // while the page reaches it through the registry.
        PluginRegistry::instance().provide<FileDialogs>(dialogs);
        PluginRegistry::instance().provide<FileOpener>(opener);
        navigator = std::make_unique<Navigator>();
        navigator->resize(800, 600);
        navigator->show();
        // A plain page at the bottom, so that the video page above it can be popped.
        navigator->push(new QWidget);
    }
    void TearDown() override
    {
        // The pages go first, while the fakes and the temporary folder they may use are still
        // there. After a skip the navigator is null and this does nothing.
        navigator.reset();
        // The lifecycle object is shared: a test that stops early while it is Paused would
        // otherwise leave that state to the next test.
        AppLifecycle::shared().setState(AppLifecycle::State::Resumed);
        if (!previousTmp.isNull())
            qputenv("TMPDIR", previousTmp);
        AppTest::TearDown();
    }

    // Pushes a page and returns before its load has ended, so callers wait for isLoading() to turn
    // false. The loader reads loadBytes and failLoads at each run, which lets a test change them
    // between the first load and a retry.
    ChatVideoScreen *open(QString name = QStringLiteral("clip.mp4"))
    {
        auto *screen = new ChatVideoScreen(std::move(name), [this]() -> QCoro::Task<QByteArray> {
            ++loads;
            // Thrown inside a coroutine, this is kept in the task and reaches the page where it
            // awaits the loader.
            if (failLoads)
                throw StateException(QStringLiteral("offline"));
            co_return loadBytes;
        });
        navigator->push(screen);
        return screen;
    }

    QTemporaryDir tmp;
    QByteArray previousTmp;
    std::shared_ptr<FakeFileDialogs> dialogs;
    std::shared_ptr<FakeFileOpener> opener;
    std::unique_ptr<Navigator> navigator;
    QByteArray video;
    QByteArray loadBytes;
    // Counts the loader's runs, the first load as well as retries.
    int loads = 0;
    bool failLoads = false;
};

TEST_F(ChatVideoScreenTest, PlaysFromMemorySavesAndExports)
{
    loadBytes = video;
    auto *screen = open();
    // Read straight after the push with no waiting, so the page has to start out with this text.
    EXPECT_EQ(screen->status(), QStringLiteral("Preparing video…"));
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }, 10s));
    ASSERT_FALSE(screen->error().has_value()) << screen->error()->toStdString();
    // A running player may not have drawn anything yet; the screenshots below need a real frame as
    // well.
    ASSERT_TRUE(waitUntil([&] { return screen->player()->isPlaying() && screen->videoOutput()->frameCount() > 0; }, 10s));
    EXPECT_TRUE(AudioManagerService::isRegisteredExternal(screen->player()));
    EXPECT_TRUE(screen->saveButton()->isEnabled());
    EXPECT_TRUE(screen->openButton()->isEnabled());
    // Nothing of the video was written to disk to play it.
    EXPECT_EQ(QDir(tmp.path()).entryList({QStringLiteral("nestova-media*")}, QDir::Files | QDir::Dirs), QStringList());
    saveScreenshot(navigator.get(), QStringLiteral("chat_video_screen_playing_light"), QSize(800, 600));
    useCatalogueTheme(QStringLiteral("dark"));
    saveScreenshot(navigator.get(), QStringLiteral("chat_video_screen_playing_dark"), QSize(800, 600));

    // The controls hide after 3 seconds without interaction.
    EXPECT_TRUE(screen->controls()->controlsShown());
    // The hiding is timed by the fake clock, so the test does not wait three real seconds.
    clock->advance(3s);
    EXPECT_FALSE(screen->controls()->controlsShown());

    const QString target = tmp.filePath(QStringLiteral("saved.mp4"));
    // The fake dialog answers with this path, as if the user had picked it.
    dialogs->chosenPath = target;
    runSync(screen->save());
    ASSERT_EQ(dialogs->saveRequests.size(), 1);
    EXPECT_EQ(dialogs->saveRequests.first().suggestedName, QStringLiteral("clip.mp4"));
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), video);

    runSync(screen->openWithAnotherApp());
    EXPECT_TRUE(waitUntil([&] { return !screen->player()->isPlaying(); }, 5s)); // paused for the outside player
    ASSERT_EQ(opener->opened.size(), 1);
    EXPECT_TRUE(opener->opened.first().startsWith(PrivateMediaFolder::path()));
    // In Qt's permission flags the two low hex digits are the rights of the group and of others. A
    // file with 0x6600 gives 0 here, while 0x6644 would give 0x0044 and fail: only the owner may
    // touch the exported copy.
    EXPECT_EQ(QFileInfo(opener->opened.first()).permissions().toInt() & 0x0077, 0);
    EXPECT_FALSE(screen->isExporting());
    EXPECT_FALSE(navigator->snackBars()->isShowing());

    // QPointers turn null when their object is deleted, so the waits below can watch the page and
    // the player go without touching freed memory.
    QPointer<MpvPlayer> player = screen->player();
    QPointer<ChatVideoScreen> page = screen;
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return page.isNull(); }, 5s));
    EXPECT_FALSE(AudioManagerService::isRegisteredExternal(player.data()));
    EXPECT_TRUE(waitUntil([&] { return player.isNull(); }, 5s));
    removeAllVideoExports();
}

TEST_F(ChatVideoScreenTest, FailuresShowTheirTextsAndRetryLoadsAgain)
{
    failLoads = true;
    auto *screen = open();
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }, 10s));
    // The error is an optional: an empty one equals no string, so this also proves that there is
    // an error.
    EXPECT_EQ(screen->error(), QStringLiteral("Could not play this video. You can retry or open it with another app."));
    // The loader threw, so the page has no bytes to save or export and never got as far as a
    // player.
    EXPECT_FALSE(screen->saveButton()->isEnabled());
    EXPECT_FALSE(screen->openButton()->isEnabled());
    EXPECT_EQ(screen->player(), nullptr);

    // Damaged bytes: the error view, but the bytes can still be saved or exported.
    failLoads = false;
    // This time the loader succeeds and only the content is no video. The text is the same as
    // before, but the page now holds bytes.
    loadBytes = QByteArray(8192, '\x11');
    runSync(screen->retry());
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(screen->error(), QStringLiteral("Could not play this video. You can retry or open it with another app."));
    EXPECT_TRUE(screen->saveButton()->isEnabled());
    saveScreenshot(navigator.get(), QStringLiteral("chat_video_screen_error"), QSize(800, 600));

    dialogs->failWith = QStringLiteral("no-ui");
    runSync(screen->save());
    EXPECT_EQ(navigator->snackBars()->currentText(), QStringLiteral("Could not save this video. Try again."));
    // Cleared so that the next check cannot be met by this message still showing.
    navigator->snackBars()->clear();

    opener->succeed = false;
    runSync(screen->openWithAnotherApp());
    EXPECT_EQ(navigator->snackBars()->currentText(), QStringLiteral("Could not open a video app. You can save the video instead."));

    // The player of the damaged bytes, watched to see that the retry destroys it before it ends.
    QPointer<MpvPlayer> failed = screen->player();
    loadBytes = video;
    runSync(screen->retry());
    EXPECT_EQ(loads, 3);
    EXPECT_FALSE(screen->error().has_value());
    // With the old player gone, failed.data() is null, so this says that the retry made a new one.
    EXPECT_NE(screen->player(), failed.data());
    EXPECT_TRUE(failed.isNull());
}

TEST_F(ChatVideoScreenTest, WithoutTheMediaEngineThePageOffersRetrySaveAndOpen)
{
    loadBytes = video;
    // Made before the page opens, so that its first attempt already finds no engine. The bytes
    // still load, which is why saving and opening stay possible.
    MissingMediaEngine missing;
    auto *screen = open();
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }, 10s));
    EXPECT_EQ(screen->error(), QStringLiteral("Could not play this video. You can retry or open it with another app."));
    EXPECT_EQ(screen->player(), nullptr);
    EXPECT_TRUE(screen->saveButton()->isEnabled());
    EXPECT_TRUE(screen->openButton()->isEnabled());
}

TEST_F(ChatVideoScreenTest, UnsupportedNamesCannotBeOpenedOutsideAndLeavingTheAppPauses)
{
    loadBytes = video;
    // The bytes are the same MP4 as in the other tests, so playback works and the name alone
    // decides that the page will not export.
    auto *screen = open(QStringLiteral("clip.avi"));
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }, 10s));
    ASSERT_TRUE(waitUntil([&] { return screen->player() && screen->player()->isPlaying(); }, 10s));

    AppLifecycle::shared().setState(AppLifecycle::State::Paused);
    ASSERT_TRUE(waitUntil([&] { return !screen->player()->isPlaying(); }, 5s));
    AppLifecycle::shared().setState(AppLifecycle::State::Resumed);
    // Back in the foreground, the video must stay paused; the minute gives anything waiting on the
    // clock its chance to run.
    clock->advance(1min);
    // The engine's own pause setting, read back at once: any request to play would show there
    // before the playing state follows it.
    int enginePaused = 0;
    // mpv writes a flag as an int of 0 or 1, hence the int above, and returns a negative number on
    // error.
    ASSERT_GE(screen->player()->functions().get_property(screen->player()->handle(), "pause", MPV_FORMAT_FLAG, &enginePaused), 0);
    EXPECT_TRUE(enginePaused);
    EXPECT_FALSE(screen->player()->isPlaying());

    runSync(screen->openWithAnotherApp());
    EXPECT_TRUE(opener->opened.isEmpty());
    EXPECT_EQ(navigator->snackBars()->currentText(), QStringLiteral("Could not open a video app. You can save the video instead."));
    removeAllVideoExports();
}

TEST_F(ChatVideoScreenTest, APageClosedWhileItsBytesLoadMakesNoPlayer)
{
    // The loader waits on this latch, so the page is gone before any bytes can arrive.
    auto release = std::make_shared<Latch>();
    int made = 0;
    auto *screen = new ChatVideoScreen(QStringLiteral("clip.mp4"), [&, release]() -> QCoro::Task<QByteArray> {
        ++made;
        co_await waitFor(*release);
        co_return video;
    });
    QPointer<ChatVideoScreen> page = screen;
    navigator->push(screen);
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return page.isNull(); }));
    release->set();
    clock->advance(1min);
    // The load had really begun when the page closed, and nothing started it again.
    EXPECT_EQ(made, 1);
}

// The first video of a session: the engine's library opens on a worker while the page shows its
// preparing status, then the video plays.
TEST_F(ChatVideoScreenTest, TheEngineOpensOffTheUiThreadUnderThePreparingStatus)
{
    loadBytes = video;
    // Holds the opening of the engine's library until open() is called and notes the threads it
    // was asked on. It has to exist before the page does.
    EngineOpens opens;
    auto *screen = open();
    ASSERT_TRUE(waitUntil([&] { return !opens.threads().isEmpty(); }));
    EXPECT_TRUE(screen->isLoading());
    EXPECT_EQ(screen->status(), QStringLiteral("Preparing video…"));
    EXPECT_EQ(screen->player(), nullptr) << "no player before its engine is open";
    // The bytes have arrived although the engine has not, and saving needs only the bytes.
    EXPECT_TRUE(screen->saveButton()->isEnabled());

    opens.open();
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    ASSERT_FALSE(screen->error().has_value()) << screen->error()->toStdString();
    ASSERT_TRUE(waitUntil([&] { return screen->player()->isPlaying(); }));
    EXPECT_TRUE(AudioManagerService::isRegisteredExternal(screen->player()));
    // The test runs on the UI thread, so no opening may have happened on this one.
    for (QThread *thread : opens.threads())
        EXPECT_NE(thread, QThread::currentThread());
}

// A page closed while its engine was still starting: the late player is dropped without opening
// the video, and is not left in the one-player registry.
TEST_F(ChatVideoScreenTest, APageClosedWhileItsEngineStartsDropsTheLatePlayer)
{
    loadBytes = video;
    EngineOpens opens;
    MadePlayers made;
    QPointer<ChatVideoScreen> page = open();
    // Closing only after the opening has begun makes sure the page goes in the middle of it.
    ASSERT_TRUE(waitUntil([&] { return !opens.threads().isEmpty(); }));
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return page.isNull(); }));

    opens.open();
    // One player was made after all and has been destroyed again, so its recorded flags are final.
    ASSERT_TRUE(waitUntil([&] { return made.made().size() == 1 && made.made().front()->player.isNull(); }));
    const auto &late = *made.made().front();
    EXPECT_FALSE(late.loaded);
    EXPECT_FALSE(late.played);
    // The player itself no longer exists; its noted address is all that is left to ask the
    // registry with.
    EXPECT_FALSE(AudioManagerService::isRegisteredExternal(late.address));
}

} // namespace
} // namespace nestova::test
