/*
 * Drives a post's music bar with fake players, a fake clock and a real navigator, and checks when
 * its clip loads, plays, stops, fails and restarts. A bar gets its controller from the factory in
 * its options, and that controller drives a BarClipPlayer whose log the fixture shares. Tests
 * change what is on screen, run posted events through settle(), then advance the clock by the
 * check interval, because scrolling or covering the bar takes effect at its next check. Pausing
 * the app and pressing the mute button act at once.
 */
#include <QAbstractButton>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "app/services/media/music_clip_controller.h"
#include "app/services/media/music_preloader.h"
#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/music_credits_dialog.h"
#include "app/widgets/post_soundtrack.h"
#include "engine/app_lifecycle.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "engine/ticker_mode.h"
#include "tests/support/app_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// A clip player for the bar's tests: sources load at once (or fail while `failSources` says so),
// and every call is logged as "<player number> <call>".
class BarClipPlayer final : public MusicClipPlayer {
public:
    BarClipPlayer(int number, std::shared_ptr<QStringList> log) : m_number(number), m_log(std::move(log)) {}

    QCoro::Task<> setSource(QString url) override
    {
        // Logged before the failure and the delay, so an attempt that fails or is still waiting
        // also counts as a source call.
        note("source " + url);
        // Thrown inside a coroutine, so the error reaches whoever awaits the task and not the
        // plain call that made it.
        if (failSources)
            throw std::runtime_error("cannot open");
        // With no delay the load ends without suspending, so a bar can be playing with no move of
        // the clock. With a delay it stays suspended until the test advances the clock that far.
        if (sourceDelay.count() > 0)
            co_await Clock::current().sleepFor(sourceDelay);
    }
    QCoro::Task<> setVolume(double volume) override
    {
        note("volume " + QString::number(volume));
        co_return;
    }
    QCoro::Task<> seek(qint64 positionMs) override
    {
        note("seek " + QString::number(positionMs));
        co_return;
    }
    QCoro::Task<> resume() override
    {
        note("resume");
        setPlaying(true);
        co_return;
    }
    QCoro::Task<> pause() override
    {
        // A pause changes the playing flag but leaves no log line; tests that look for an
        // interruption in the log search for "stop".
        setPlaying(false);
        co_return;
    }
    QCoro::Task<> stop() override
    {
        note("stop");
        setPlaying(false);
        co_return;
    }
    qint64 positionMs() const override { return 0; }
    void release() override {}

    // These switches are public because tests flip them through the fixture's player pointers
    // after the controller has taken ownership of the player.
    bool playing = false;
    bool failSources = false;
    std::chrono::milliseconds sourceDelay{0}; // on the test's clock

private:
    void note(const QString &call) { *m_log << QString::number(m_number) + ' ' + call; }
    // Signals only a real change, as a player would: stopping one that is already silent logs
    // "stop" but emits nothing.
    void setPlaying(bool now)
    {
        if (now != playing) {
            playing = now;
            Q_EMIT playingChanged(now);
        }
    }
    int m_number;
    std::shared_ptr<QStringList> m_log;
};

// The clip starts 2 s into a 120 s track and lasts 15 s, so a start from the beginning of the clip
// shows up in the log as "seek 2000". Volume and title are parameters because the tests vary them;
// volume is part of what makes a clip different for the bar, the title is not.
PostMusic barClip(double volume = 0.5, const QString &title = QStringLiteral("Campus Morning"))
{
    PostMusic music;
    music.track = QJsonObject{{"id", "track-1"},
                              {"title", title},
                              {"artist", "The Quad Quartet"},
                              {"url", "https://media.example/campus-morning.mp3"},
                              {"durationSeconds", 120},
                              {"attribution", "“Campus Morning” by The Quad Quartet, licensed for Nestova posts."}};
    music.startSeconds = 2;
    music.durationSeconds = 15;
    music.volume = volume;
    return music;
}

class PostSoundtrackTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        navigator = std::make_unique<Navigator>();
        navigator->resize(400, 600);
        page = new QWidget;
        // The push stays pending for as long as the page is open, so its handle is a member and is
        // not waited on here.
        pushed = std::make_unique<Pending<QVariant>>(navigator->push(page));
        navigator->show();
    }
    void TearDown() override
    {
        // The navigator goes first, taking the page and its bars with it while the application set
        // up by the base class still stands.
        navigator.reset();
        // The lifecycle state is shared by the whole process. A test that stopped halfway while
        // paused would otherwise leave the next one with bars that refuse to play.
        AppLifecycle::shared().setState(AppLifecycle::State::Resumed);
        AppTest::TearDown();
    }

    // Controllers over logged fake players; player n is the n-th one made.
    std::function<std::unique_ptr<MusicClipController>()> controllers()
    {
        return [this] {
            // The number comes from the list's size, so the first player made is 1, and clearing
            // the list starts the count again.
            auto player = std::make_unique<BarClipPlayer>(int(players.size()) + 1, log);
            player->sourceDelay = sourceDelay;
            // A borrowed pointer: the controller made on the next line owns the player, so an
            // entry must not be used once its controller is gone.
            players.append(player.get());
            return std::make_unique<MusicClipController>(std::move(player));
        };
    }
    // Without an anchor the bar is left to judge its own visibility. The ready count is shared by
    // all bars built from these options, so a test that needs an exact number resets it first.
    PostSoundtrack::Options options(QWidget *anchor = nullptr)
    {
        PostSoundtrack::Options o;
        o.anchor = anchor;
        o.makeController = controllers();
        o.onReady = [this] { ++readyCalls; };
        return o;
    }
    // A bar alone on the page, at its top.
    PostSoundtrack *barOnPage(PostSoundtrack::Options o)
    {
        // A widget takes only one layout, so this can be called once per test and not after the
        // test has given the page a layout of its own.
        auto *layout = new QVBoxLayout(page);
        auto *bar = new PostSoundtrack(barClip(), std::move(o), page);
        layout->addWidget(bar);
        layout->addStretch(1);
        // The first visibility check has run by the time the bar is returned, so with the default
        // zero delay it is already playing.
        settle();
        return bar;
    }
    // Lets the layout and the after-first-frame check run, and what they start: all of it is
    // posted events (the fake players wait on the fake clock), so a few turns of the loop are
    // enough however busy the machine is.
    void settle()
    {
        for (int turn = 0; turn < 8; ++turn)
            runPostedEvents();
    }
    // Asks the bar's current controller, which may be one taken from a preloader and not the one
    // its own factory made.
    static bool sounds(const PostSoundtrack *bar) { return bar->controller()->playing(); }

    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    QList<BarClipPlayer *> players;
    int readyCalls = 0;
    std::chrono::milliseconds sourceDelay{0}; // of the players made from now on
    std::unique_ptr<Navigator> navigator;
    QWidget *page = nullptr;
    std::unique_ptr<Pending<QVariant>> pushed;
};

TEST_F(PostSoundtrackTest, OfTwoAnchorsOnlyTheOneCoveringTheMiddleLinePlays)
{
    // Two 400 px cards in a 600 px window: the middle line (y = 300) crosses the first.
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    layout->addWidget(scroll);
    auto *column = new QWidget;
    auto *cards = new QVBoxLayout(column);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(0);
    QList<PostSoundtrack *> bars;
    for (int i = 0; i < 2; ++i) {
        auto *card = new QWidget(column);
        card->setFixedHeight(400);
        auto *inner = new QVBoxLayout(card);
        inner->addStretch(1);
        // The whole card is the anchor. The bar itself sits at the card's bottom edge, so
        // measuring the bar instead would give another answer for the middle line.
        bars << new PostSoundtrack(barClip(), options(card), card);
        inner->addWidget(bars.last());
        cards->addWidget(card);
    }
    cards->addStretch(1);
    // A content height of 1400 px in a 600 px window leaves 800 px to scroll, so the offset of 300
    // used below is reached and not cut short.
    column->setMinimumHeight(1400);
    scroll->setWidget(column);
    settle();

    EXPECT_TRUE(sounds(bars[0]));
    EXPECT_FALSE(sounds(bars[1]));
    // The single entry proves two things: the clip began at its 2 s start point, and the second
    // card's player was never sent to its own.
    EXPECT_EQ(log->filter(QStringLiteral(" seek ")), QStringList{"1 seek 2000"});

    // Scrolled by 300 px: the second card covers the middle line now; the next check moves the sound.
    scroll->verticalScrollBar()->setValue(300);
    // At offset 300 the first card spans -300 to 100 and the second 100 to 500, so y = 300 now
    // falls in the second. Scrolling alone does not move the sound; the check does.
    clock->advance(PostSoundtrack::kCheckInterval);
    EXPECT_FALSE(sounds(bars[0]));
    EXPECT_TRUE(sounds(bars[1]));

    // Scrolled back, the first starts again from its start point.
    log->clear();
    scroll->verticalScrollBar()->setValue(0);
    clock->advance(PostSoundtrack::kCheckInterval);
    EXPECT_TRUE(sounds(bars[0]));
    EXPECT_FALSE(sounds(bars[1]));
    EXPECT_TRUE(log->contains("1 seek 2000")) << log->join(", ").toStdString();
    EXPECT_TRUE(bars[0]->started());
    EXPECT_FALSE(bars[1]->started());
}

TEST_F(PostSoundtrackTest, ACoveredPageAHiddenTabOrAPausedAppStopsTheClipAndComingBackRestartsIt)
{
    auto *bar = barOnPage(options());
    ASSERT_TRUE(sounds(bar));
    ASSERT_GE(readyCalls, 1); // told once playback has started

    struct Case {
        const char *name;
        std::function<void()> leave;
        std::function<void()> comeBack;
        bool stopsAtOnce; // without waiting for the next check
    };
    // Declared outside the loop because the cases capture it by reference and a push has to stay
    // held after the lambda that made it returns.
    std::unique_ptr<Pending<QVariant>> over;
    const Case cases[] = {
        {"a page pushed over it",
         [&] { over = std::make_unique<Pending<QVariant>>(navigator->push(new QWidget)); },
         [&] { navigator->pop(); }, false},
        {"a dialog over it", [&] { over = std::make_unique<Pending<QVariant>>(navigator->showDialog(new QLabel("Hi"))); },
         [&] { navigator->pop(); }, false},
        {"its tab hidden", [&] { TickerMode::set(page, false, false); }, [&] { TickerMode::set(page, true, true); }, false},
        {"the app paused", [] { AppLifecycle::shared().setState(AppLifecycle::State::Paused); },
         [] { AppLifecycle::shared().setState(AppLifecycle::State::Resumed); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.leave();
        settle();
        // Stops one millisecond short of the next check, where a covered bar must still be
        // sounding; the 1 ms further down then reaches the check. The first three cases advance by
        // exactly three intervals each, so this edge still fits the next one. The paused case adds
        // a stray millisecond and comes last.
        if (!c.stopsAtOnce)
            clock->advance(PostSoundtrack::kCheckInterval - 1ms);
        EXPECT_EQ(sounds(bar), !c.stopsAtOnce);
        clock->advance(1ms);
        EXPECT_FALSE(sounds(bar));
        EXPECT_FALSE(bar->started());
        // One more whole interval, to show that a later check does not start the clip again while
        // the bar is still out of sight.
        clock->advance(PostSoundtrack::kCheckInterval);
        EXPECT_FALSE(sounds(bar));

        c.comeBack();
        settle();
        clock->advance(PostSoundtrack::kCheckInterval);
        EXPECT_TRUE(sounds(bar));
    }
    // Holds the dialog's push, which replaced the page's when the second case ran. Its route has
    // been popped by now, so the result can be collected.
    if (over)
        over->get();
}

TEST_F(PostSoundtrackTest, MuteUnmuteAndRetry)
{
    auto *bar = barOnPage(options());
    ASSERT_TRUE(sounds(bar));
    EXPECT_EQ(bar->muteButton()->toolTip(), "Mute music");
    EXPECT_EQ(bar->buttonIcon(), "volume_up");
    // Reset so that the count of 1 below can only come from the mute.
    readyCalls = 0;

    // Muting stops the clip and tells the owner; the bar then stays silent while it is shown.
    bar->muteButton()->click();
    EXPECT_TRUE(bar->muted());
    EXPECT_FALSE(sounds(bar));
    EXPECT_EQ(readyCalls, 1);
    EXPECT_EQ(bar->muteButton()->toolTip(), "Unmute music");
    EXPECT_EQ(bar->buttonIcon(), "volume_off");
    clock->advance(1s);
    EXPECT_FALSE(sounds(bar));
    // Going away and coming back does not start a muted bar either.
    AppLifecycle::shared().setState(AppLifecycle::State::Paused);
    // Coming back would start an unmuted bar, as the test above shows, so the silence after this
    // comes from the mute alone.
    AppLifecycle::shared().setState(AppLifecycle::State::Resumed);
    clock->advance(1s);
    EXPECT_FALSE(sounds(bar));

    // Unmuting while shown starts it at once.
    bar->muteButton()->click();
    EXPECT_FALSE(bar->muted());
    EXPECT_TRUE(sounds(bar));

    // A load failure turns the button into the retry button and tells the owner.
    runSync(bar->controller()->stop());
    // The bar on the page made the only player, so index 0 is the one behind its controller.
    players[0]->failSources = true;
    readyCalls = 0;
    bar->muteButton()->click(); // muted
    bar->muteButton()->click(); // unmuted: starts, and the source fails twice
    ASSERT_TRUE(waitUntil([&] { return bar->controller()->error().has_value(); }, 5s));
    EXPECT_FALSE(sounds(bar));
    EXPECT_EQ(bar->muteButton()->toolTip(), "Retry music playback");
    EXPECT_EQ(bar->buttonIcon(), "refresh");
    EXPECT_GE(readyCalls, 2); // the mute, then the failure

    // The retry clears the mute and loads again.
    players[0]->failSources = false;
    bar->muteButton()->click();
    EXPECT_FALSE(bar->muted());
    EXPECT_TRUE(sounds(bar));
    EXPECT_EQ(bar->controller()->error(), std::nullopt);
    EXPECT_EQ(bar->muteButton()->toolTip(), "Mute music");
}

TEST_F(PostSoundtrackTest, TheBusyMarkStandsInForTheIconWhileTheClipLoads)
{
    // Set before the bar is made: the factory copies the delay into the player when it creates it,
    // so a later change would not reach this one.
    sourceDelay = 1s;
    auto *bar = barOnPage(options());
    // settle() runs events without moving the clock, so the load is still waiting out its 1 s and
    // this state holds however long the screenshot takes.
    ASSERT_TRUE(bar->controller()->preparing());
    EXPECT_TRUE(bar->busyIndicator()->isVisible());
    EXPECT_EQ(bar->busyIndicator()->label(), "Loading");
    EXPECT_TRUE(bar->muteButton()->isEnabled()); // the button stays usable
    EXPECT_EQ(readyCalls, 0);
    saveScreenshot(bar, QStringLiteral("post_soundtrack-loading"), QSize(360, 40));
    clock->advance(1s);
    EXPECT_TRUE(sounds(bar));
    EXPECT_FALSE(bar->busyIndicator()->isVisible());
    EXPECT_GE(readyCalls, 1);
}

// The cases run in order on one bar, and each starts from what the one before left. "No longer
// active" leaves the bar silent, so "active again" has nothing to stop and plays only after the
// next check. Moving or removing a row changes what its neighbours are compared with.
TEST_F(PostSoundtrackTest, AnOwnerUpdateKeepsTheClipOnlyWhenItIsTheSameAndStillActive)
{
    auto *bar = barOnPage(options());
    ASSERT_TRUE(sounds(bar));

    struct Case {
        const char *name;
        PostMusic music;
        bool active;
        bool stops;
        bool playsAfterTheNextCheck;
    };
    PostMusic otherStart = barClip();
    otherStart.startSeconds = 2.5;
    const Case cases[] = {
        {"identical", barClip(), true, false, true},
        {"only the title differs", barClip(0.5, QStringLiteral("Retitled")), true, false, true},
        {"another volume", barClip(0.8), true, true, true},
        {"another start", otherStart, true, true, true},
        {"no longer active", barClip(), false, true, false},
        {"active again", barClip(), true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log->clear();
        PostSoundtrack::Options o = options();
        o.active = c.active;
        const bool wasPlaying = sounds(bar);
        bar->setArguments(c.music, o);
        EXPECT_EQ(log->contains("1 stop"), c.stops) << log->join(", ").toStdString();
        // Checked before the clock moves: an update may stop the clip at once, but it does not
        // start one. The start belongs to the next check.
        EXPECT_EQ(sounds(bar), wasPlaying && !c.stops);
        clock->advance(PostSoundtrack::kCheckInterval);
        EXPECT_EQ(sounds(bar), c.playsAfterTheNextCheck);
        // The log was cleared for this case, so these lines come from the new load. For "another
        // volume" they are "1 volume 0.8" and "1 seek 2000", for "another start" "1 volume 0.5"
        // and "1 seek 2500". The leading 1 also shows that the bar kept its player.
        if (c.stops && c.playsAfterTheNextCheck) {
            // Loaded anew with the new clip's volume and start.
            EXPECT_TRUE(log->contains("1 volume " + QString::number(c.music.volume))) << log->join(", ").toStdString();
            EXPECT_TRUE(log->contains("1 seek " + QString::number(c.music.startMs())));
        }
    }
}

TEST_F(PostSoundtrackTest, APreloadedControllerIsTakenNotLoadedAgain)
{
    // The preloader uses the same factory and goes first, so the prepared controller has player 1
    // and the bar's own gets player 2.
    auto preloader = std::make_shared<MusicPreloader>(controllers());
    preloader->preload(barClip().toJson());
    ASSERT_EQ(players.size(), 1);
    // A guarded pointer, because ownership passes from the preloader to the bar: it would turn
    // null if the prepared controller were deleted on the way, and the comparison below would
    // fail.
    QPointer<MusicClipController> prepared = preloader->held();
    ASSERT_TRUE(prepared && prepared->loadedKey());

    PostSoundtrack::Options o = options();
    o.preloader = preloader;
    auto *bar = barOnPage(o);
    ASSERT_EQ(players.size(), 2); // the bar's own, disposed when it took the prepared one
    EXPECT_EQ(bar->controller(), prepared.data());
    EXPECT_EQ(preloader->held(), nullptr);
    EXPECT_TRUE(sounds(bar));
    // One source call in the whole log means the bar played what was already loaded. The next
    // check adds that player 2 was never asked for anything.
    EXPECT_EQ(log->filter(QStringLiteral(" source ")).size(), 1) << log->join(", ").toStdString();
    EXPECT_TRUE(log->filter(QRegularExpression("^2 ")).isEmpty()) << log->join(", ").toStdString();
    preloader->dispose();
}

// Three inputs are refused: a map without its duration, a value that is no map, and null. The
// empty player list shows that the refusal comes before a controller is made, so a bad map costs
// no player.
TEST_F(PostSoundtrackTest, AServerMapThatCannotBeReadBuildsNoBar)
{
    QJsonObject broken = barClip().toJson();
    broken.remove("durationSeconds");
    EXPECT_EQ(PostSoundtrack::forMap(broken, options(), page), nullptr);
    EXPECT_EQ(PostSoundtrack::forMap(QJsonValue("a track"), options(), page), nullptr);
    EXPECT_EQ(PostSoundtrack::forMap(QJsonValue(), options(), page), nullptr);
    EXPECT_TRUE(players.isEmpty());
    // The bar has the page as its parent, yet the test may own it: it is deleted at the end of
    // this scope, before the page, and a deleted child leaves its parent's list.
    std::unique_ptr<PostSoundtrack> bar(PostSoundtrack::forMap(barClip().toJson(), options(), page));
    ASSERT_NE(bar, nullptr);
    // The clip has gone to JSON and back, so equality also covers the round trip of start,
    // duration, volume and track.
    EXPECT_EQ(bar->music(), barClip());
    EXPECT_EQ(bar->titleText(), "Campus Morning · The Quad Quartet");
}

TEST_F(PostSoundtrackTest, TheTitleOpensTheCreditsAndCloseClosesThem)
{
    struct Case {
        const char *name;
        QJsonValue notes;
        QString text;
    };
    const QString attribution = barClip().track.value("attribution").toString();
    const Case cases[] = {
        {"with notes", "Free to use in posts and moments.", attribution + "\nFree to use in posts and moments."},
        {"without notes", QJsonValue(QJsonValue::Undefined), attribution + "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject track = barClip().track;
        if (!c.notes.isUndefined())
            track.insert("usageNotes", c.notes);
        EXPECT_EQ(MusicCreditsDialog::creditsText(track), c.text);
    }

    auto *bar = barOnPage(options());
    bar->titleButton()->click();
    settle();
    ASSERT_EQ(navigator->topRouteKind(), Navigator::RouteKind::Dialog);
    auto *dialog = qobject_cast<MusicCreditsDialog *>(navigator->topRoute());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), "Campus Morning");
    // The clip on the page carries no usage notes, so the dialog must show the second case's text.
    EXPECT_EQ(dialog->textLabel()->text(), cases[1].text);
    EXPECT_TRUE(dialog->textLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    dialog->closeButton()->click();
    settle();
    EXPECT_EQ(navigator->topRouteKind(), Navigator::RouteKind::Page);
    EXPECT_EQ(navigator->depth(), 1);

    // Both parts answer the keyboard.
    QTest::keyClick(bar->muteButton(), Qt::Key_Space);
    EXPECT_TRUE(bar->muted());
    QTest::keyClick(bar->titleButton(), Qt::Key_Space);
    settle();
    EXPECT_NE(qobject_cast<MusicCreditsDialog *>(navigator->topRoute()), nullptr);
    navigator->pop();
}

// A photo-like backdrop for the full-screen style.
class PhotoBackdrop : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The gradient runs from a lightness of about 207 at the top left to 130 at the bottom
        // right. The screenshot test relies on this: a pixel under the bar darker than 110 cannot
        // be bare backdrop.
        QLinearGradient sky(0, 0, width(), height());
        sky.setColorAt(0, QColor(250, 214, 165));
        sky.setColorAt(1, QColor(92, 122, 168));
        painter.fillRect(rect(), sky);
    }
};

TEST_F(PostSoundtrackTest, ScreenshotsOfBothStylesUnderLightAndDarkThemes)
{
    for (const char *id : {"light", "dark"}) {
        SCOPED_TRACE(id);
        useCatalogueTheme(QString::fromLatin1(id));
        // Read after the switch, so the button's pixel is compared with the colours of the theme
        // now in use.
        const MaterialTheme theme = ThemeScope::appTheme();
        // A navigator of its own for each theme, so the bars are built under that theme and are
        // gone before the next round.
        Navigator shots;
        shots.resize(420, 300);
        auto *screen = new QWidget;
        Pending<QVariant> shown(shots.push(screen));
        auto *layout = new QVBoxLayout(screen);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(12);

        // The composer's normal style under the chosen track: playing, and with a failed load.
        QList<PostSoundtrack *> normal;
        for (int i = 0; i < 2; ++i) {
            normal << new PostSoundtrack(barClip(0.5, i ? QStringLiteral("A Very Long Track Title That Does Not Fit On One Line")
                                                       : QStringLiteral("Campus Morning")),
                                         options(), screen);
            layout->addWidget(normal.last());
        }
        // The full-screen style over a photo: playing, and muted.
        auto *photo = new PhotoBackdrop;
        photo->setFixedHeight(130);
        auto *over = new QVBoxLayout(photo);
        over->setContentsMargins(12, 12, 12, 12);
        QList<PostSoundtrack *> full;
        for (int i = 0; i < 2; ++i) {
            PostSoundtrack::Options o = options();
            o.fullScreen = true;
            full << new PostSoundtrack(barClip(), o, photo);
            over->addWidget(full.last());
        }
        layout->addWidget(photo);
        layout->addStretch(1);
        shots.show();
        settle();
        // Players are numbered in the order the bars were made, two normal and then two
        // full-screen, so index 1 belongs to the second normal bar. That bar already played in
        // settle(), hence the mute and unmute that make it load again.
        players[1]->failSources = true;
        normal[1]->muteButton()->click(); // muted
        normal[1]->muteButton()->click(); // unmuted: the load fails
        ASSERT_TRUE(waitUntil([&] { return normal[1]->controller()->error().has_value(); }, 5s));
        full[1]->muteButton()->click();
        ASSERT_TRUE(full[1]->muted());

        const QString path = saveScreenshot(&shots, QStringLiteral("post_soundtrack-%1").arg(QLatin1String(id)), QSize(420, 300));
        ASSERT_FALSE(path.isEmpty());
        // The normal button sits on the theme's surface container, the full-screen one on black.
        const QPoint normalButton = normal[0]->muteButton()->mapTo(&shots, QPoint(6, 20));
        EXPECT_TRUE(nearColour(QImage(path).pixelColor(normalButton), QColor::fromRgba(theme.scheme.surfaceContainer)));
        const QPoint fullButton = full[0]->muteButton()->mapTo(&shots, QPoint(6, 20));
        EXPECT_LT(QImage(path).pixelColor(fullButton).lightness(), 110);
        // The credits dialog over the bars.
        QJsonObject track = barClip().track;
        track.insert("usageNotes", "Licensed for posts, moments and spotlights on Nestova. Not for use outside the app; "
                                   "the credit line above must stay with the clip.");
        Pending<void> credits(showMusicCredits(normal[0], track));
        ASSERT_TRUE(waitUntil([&] { return shots.topRouteKind() == Navigator::RouteKind::Dialog; }));
        EXPECT_FALSE(saveScreenshot(&shots, QStringLiteral("music_credits-%1").arg(QLatin1String(id)), QSize(560, 360)).isEmpty());
        // The dialog has to close before get(), which waits for the end of the credits call that
        // opened it.
        shots.pop();
        credits.get();

        // These pointers die with this round's navigator. Clearing them also restarts the
        // numbering, so that index 1 means the second normal bar again under the next theme.
        players.clear();
        log->clear();
    }
}

} // namespace
} // namespace nestova::test
