#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

#include "app/screens/home/campus_home_screen.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "app/services/media/mpv_library.h"
#include "app/widgets/post_soundtrack.h"
#include "engine/frame_callbacks.h"
#include "engine/navigator.h"
#include "tests/support/app_test.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/run_sync.h"

using namespace std::chrono_literals;

namespace nestova::test {
namespace {

bool engineLibraryMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libmpv.so");
}

// The first paint of a soundtrack bar in the app, and what the engine had opened by then.
class FirstBarPaint : public QObject {
public:
    explicit FirstBarPaint(const EngineOpens &opens) : m_opens(opens) { qApp->installEventFilter(this); }
    ~FirstBarPaint() override { qApp->removeEventFilter(this); }

    bool seen = false;
    int loadsBefore = 0;
    bool mappedBefore = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!seen && event->type() == QEvent::Paint && watched->objectName() == QLatin1String("soundtrackTitle")) {
            seen = true;
            loadsBefore = m_opens.passed();
            mappedBefore = engineLibraryMapped();
        }
        return false;
    }

private:
    const EngineOpens &m_opens;
};

class HomeMediaEngineTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        useSilentMediaEngine();
        mappedAtStart = engineLibraryMapped();
        opens = std::make_unique<EngineOpens>();
        storeSession(QStringLiteral("T1"), QStringLiteral("R1"));
        SocialLive::resetSharedForTesting();
        api = std::make_shared<SocialApi>();
        backend->on("GET", "/social/conversations/unread-count", FakeReply::json(QJsonObject{{"unreadCount", 0}}));
        backend->on("GET", "/social/notifications/unread", FakeReply::json(QJsonObject{{"count", 0}}));
        navigator = std::make_unique<Navigator>();
        navigator->resize(800, 900);
        navigator->show();
    }
    void TearDown() override
    {
        navigator.reset();
        opens.reset();
        // The engines of the closed bars end on the pool.
        QThreadPool::globalInstance()->waitForDone(60'000);
        SocialLive::resetSharedForTesting();
        BackendTest::TearDown();
    }

    QJsonObject music(const QString &trackId) const
    {
        const QJsonObject track{{"id", trackId},
                                {"title", "Morning"},
                                {"artist", "Campus Band"},
                                {"url", backend->apiRoot() + "/tracks/" + trackId + ".wav"},
                                {"durationSeconds", 30},
                                {"attribution", "Campus Band"}};
        return QJsonObject{{"trackId", trackId}, {"startSeconds", 0.0}, {"durationSeconds", 15}, {"volume", 0.8}, {"track", track}};
    }
    static QJsonObject post(const QString &id, QJsonObject extra = {})
    {
        extra.insert("id", id);
        extra.insert("userId", "u-" + id);
        extra.insert("username", "student_" + id);
        extra.insert("caption", "Notes from the library, post " + id);
        extra.insert("likeCount", 3);
        extra.insert("commentCount", 1);
        return extra;
    }
    void serve(const QJsonArray &posts)
    {
        backend->on("GET", "/social/posts", FakeReply::json(QJsonObject{{"posts", posts}, {"nextCursor", QJsonValue::Null}}));
    }
    void open()
    {
        home = new CampusHomeScreen(new QLabel("Nestova"), [] {}, nullptr, api, 7);
        pushed = std::make_unique<Pending<QVariant>>(navigator->push(home, QStringLiteral("CampusHomeScreen")));
    }
    void settle()
    {
        ASSERT_TRUE(waitUntil([&] { return !home->loading() && !home->posts().isEmpty(); }));
        runSync(nextFrame());
        runSync(nextFrame());
    }

    bool mappedAtStart = false;
    std::unique_ptr<EngineOpens> opens;
    std::shared_ptr<SocialApi> api;
    std::unique_ptr<Navigator> navigator;
    std::unique_ptr<Pending<QVariant>> pushed;
    CampusHomeScreen *home = nullptr;
};

// The feed opens on soundtrack posts: their bars are drawn while the media engine's library is
// held back from loading (the frame does not wait for it), and it opens on a worker, for the bar
// across the window's middle line that starts its clip.
TEST_F(HomeMediaEngineTest, SoundtrackPostsAreDrawnBeforeTheEngineOpensOffTheUiThread)
{
    FirstBarPaint paint(*opens);
    serve(QJsonArray{post("a", {{"music", music("track-a")}}), post("b", {{"music", music("track-b")}}),
                     post("c", {{"music", music("track-c")}})});
    open();
    ASSERT_TRUE(waitUntil([&] { return paint.seen; }));
    EXPECT_EQ(paint.loadsBefore, 0);
    if (!mappedAtStart)
        EXPECT_FALSE(paint.mappedBefore);

    // The middle card's bar plays, and its player's library opens, off the UI thread.
    opens->open();
    ASSERT_TRUE(waitUntil([&] { return !opens->threads().isEmpty(); }));
    for (QThread *thread : opens->threads())
        EXPECT_NE(thread, QThread::currentThread());
    ASSERT_TRUE(waitUntil([&] { return MpvLibrary::isLoaded(); }));
    EXPECT_TRUE(engineLibraryMapped());
}

// A bar that is built but never plays (its card is on screen but not across the window's middle
// line) opens nothing of the engine, however long it stays.
TEST_F(HomeMediaEngineTest, AFeedWhoseVisiblePostsHoldNoSoundtrackNeverOpensTheEngine)
{
    serve(QJsonArray{post("a", {{"imageUrl", backend->apiRoot() + "/photos/a.png"}}), post("b", {{"music", music("track-b")}}),
                     post("c")});
    open();
    settle();
    auto *bar = home->findChild<PostSoundtrack *>();
    ASSERT_NE(bar, nullptr) << "the soundtrack card is built";
    ASSERT_FALSE(bar->visible()) << "and does not cross the middle line";

    for (int i = 0; i < 10; ++i) {
        clock->advance(PostSoundtrack::kCheckInterval);
        runSync(nextFrame());
    }
    EXPECT_FALSE(bar->started());
    EXPECT_TRUE(opens->threads().isEmpty());
    EXPECT_FALSE(MpvLibrary::isLoaded());
    if (!mappedAtStart)
        EXPECT_FALSE(engineLibraryMapped());
}

} // namespace
} // namespace nestova::test
