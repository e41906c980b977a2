/*
 * Tests the music picker and the post composer as they run on a navigator, with scripted replies,
 * a scripted photo source and a player that makes no sound. ComposerTest answers music requests
 * from a table and publish requests with success or a chosen failure. openPicker and openComposer
 * push the screens, and the tests then act on them through their methods and buttons. Where a step
 * waits for the user, the test keeps the running task in a Pending, answers the sheet or preview,
 * and then waits for the task to end. Search delays are stepped on the fixture's clock.
 */
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/screens/forum/create_post_screen.h"
#include "app/screens/forum/post_music_picker.h"
#include "app/screens/user/profile_screen.h"
#include "app/services/media/music_clip_controller.h"
#include "app/widgets/screen_base.h"
#include "tests/screens/forum/share_fixture.h"
#include "engine/theme/theme_scope.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

// A clip player whose sources load at once; every call is logged.
class PickerClipPlayer final : public MusicClipPlayer {
public:
    // The log is shared with the test, because the player belongs to a controller and may be gone
    // when the log is read.
    explicit PickerClipPlayer(std::shared_ptr<QStringList> log) : m_log(std::move(log)) {}
    QCoro::Task<> setSource(QString url) override
    {
        *m_log << "source " + url;
        co_return;
    }
    QCoro::Task<> setVolume(double volume) override
    {
        *m_log << "volume " + QString::number(volume);
        co_return;
    }
    QCoro::Task<> seek(qint64 positionMs) override
    {
        *m_log << "seek " + QString::number(positionMs);
        co_return;
    }
    QCoro::Task<> resume() override
    {
        *m_log << "resume";
        // Set before the signal, so that a listener reading the flag sees the new value.
        playing = true;
        Q_EMIT playingChanged(true);
        co_return;
    }
    // Changes the flag and tells listeners, without adding a line to the log.
    QCoro::Task<> pause() override
    {
        playing = false;
        Q_EMIT playingChanged(false);
        co_return;
    }
    // Each call is logged, but the signal is sent only if something was playing. A test can thus
    // count calls to stop, while listeners see one change.
    QCoro::Task<> stop() override
    {
        *m_log << "stop";
        if (playing) {
            playing = false;
            Q_EMIT playingChanged(false);
        }
        co_return;
    }
    // Playback makes no progress here, so a preview does not end by reaching its clip's end; the
    // tests stop it themselves.
    qint64 positionMs() const override { return 0; }
    void release() override {}
    bool playing = false;

private:
    std::shared_ptr<QStringList> m_log;
};

// The texts are derived from the id, so track("b") is called "Song b" by "Artist b", and checks
// can tell rows apart by them.
QJsonObject track(const QString &id, int seconds = 185, const QString &title = {})
{
    return QJsonObject{{"id", id},
                       {"title", title.isEmpty() ? "Song " + id : title},
                       {"artist", "Artist " + id},
                       {"url", "https://media.example/" + id + ".mp3"},
                       {"durationSeconds", seconds},
                       {"attribution", "By Artist " + id}};
}

// Builds a reply of the music list. Without next the nextOffset key is left out, which marks the
// last page: page({"a", "b"}, 2) leads to a request at offset 2, page({"c"}) to none.
QJsonObject page(const QStringList &ids, std::optional<int> next = std::nullopt, QStringList genres = {})
{
    QJsonArray tracks;
    for (const QString &id : ids)
        tracks.append(track(id));
    QJsonObject reply{{"tracks", tracks}, {"genres", QJsonArray::fromStringList(genres)}};
    if (next)
        reply.insert("nextOffset", *next);
    return reply;
}

// Encodes a real image, since the composer and its preview handle actual picture data. Different
// sizes or colours give different bytes, which lets a test tell two photos apart.
QByteArray png(int w = 40, int h = 30, QColor colour = Qt::darkCyan)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Adds the music and publish replies and the openers for both screens to the share fixture. The
// replies are worked out when a request arrives, so a test can change music, holdMusic or
// publishFailure between two requests.
class ComposerTest : public ShareTest {
protected:
    void SetUp() override
    {
        ShareTest::SetUp();
        backend->on("GET", "/social/music", [this](const RecordedRequest &request) {
            // A parameter that was not sent counts as empty in the key, so "|0|" stands for no
            // search and no genre. The key can't tell a missing parameter from an empty one; tests
            // that care look at the recorded query. An unlisted key gets an empty page.
            FakeReply reply = FakeReply::json(music.value(request.queryValue("q") + "|" + request.queryValue("offset") + "|"
                                                              + request.queryValue("genre"),
                                                          page({})));
            if (holdMusic)
                reply.held();
            return reply;
        });
        backend->on("POST", "/social/posts", [this](const RecordedRequest &) {
            // The failure is not used up by a request; it answers until the test clears it.
            return publishFailure ? *publishFailure : FakeReply::json(QJsonObject{{"post", QJsonObject{{"id", "p1"}}}}, 201);
        });
    }
    // Returns a factory, so that each screen can make its own controller with its own player. The
    // controller owns the player, and the pointer kept in players is valid only while that
    // controller lives.
    std::function<std::unique_ptr<MusicClipController>()> controllers()
    {
        return [this] {
            auto player = std::make_unique<PickerClipPlayer>(log);
            players << player.get();
            return std::make_unique<MusicClipController>(std::move(player));
        };
    }
    // Returns once the first load has ended, so callers can read tracks() at once. EXPECT is used
    // because ASSERT can't be used in a function that returns a value.
    PostMusicPicker *openPicker(std::optional<PostMusic> current = std::nullopt)
    {
        PostMusicPicker::Options o;
        o.makeController = controllers();
        picker = new PostMusicPicker(api, current, o);
        pushes.emplace_back(navigator->push(picker, "PostMusicPicker"));
        EXPECT_TRUE(waitUntil([this] { return !picker->loading(); }));
        return picker;
    }
    // There is no load to wait for; running the posted events is enough to let the new screen
    // settle.
    CreatePostScreen *openComposer(QString caption = {}, QList<QByteArray> photos = {})
    {
        CreatePostScreen::Options o;
        o.makeController = controllers();
        composer = new CreatePostScreen(api, caption, photos, o);
        pushes.emplace_back(navigator->push(composer, "CreatePostScreen"));
        runPostedEvents();
        return composer;
    }
    // Answers the source sheet with `label` ("Camera" or "Gallery").
    void chooseSource(const QString &label)
    {
        // The sheet opens some time after pick() was started. A failed ASSERT leaves just this
        // helper, not the calling test.
        ASSERT_TRUE(waitUntil([&] { return navigator->topRouteKind() == Navigator::RouteKind::Sheet; }));
        for (QToolButton *tile : navigator->topRoute()->findChildren<QToolButton *>())
            if (tile->accessibleName() == label)
                tile->click();
    }
    // Confirms the image preview with "Done".
    void confirmPreview()
    {
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<ImagePreviewScreen *>(navigator->topRoute()) != nullptr; }));
        qobject_cast<ImagePreviewScreen *>(navigator->topRoute())->finish();
    }

    QHash<QString, QJsonObject> music; // "q|offset|genre" → reply
    // Looked at when a request arrives. Setting it back to false does not free a reply that is
    // already held; releaseAll does that.
    bool holdMusic = false;
    std::optional<FakeReply> publishFailure;
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    QList<PickerClipPlayer *> players;
    // Both pointers turn null when their screen is destroyed, instead of dangling after a pop.
    QPointer<PostMusicPicker> picker;
    QPointer<CreatePostScreen> composer;
};

// ---- Track picker ----

TEST_F(ComposerTest, PickerSearchDebouncesAndDropsSlowerEarlierReplies)
{
    music.insert("|0|", page({"a", "b"}, std::nullopt, {"Jazz", "Gospel"}));
    music.insert("ab|0|", page({"ab"}));
    openPicker();
    EXPECT_EQ(picker->tracks().size(), 2);
    backend->clearRequests();
    picker->searchField()->setText("a");
    picker->searchField()->setText("ab");
    // One millisecond short of the delay nothing may be sent; the single step after it completes
    // the 300.
    clock->advance(299ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(backend->count("GET", "/social/music"), 0);
    clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return !picker->loading(); }));
    ASSERT_EQ(backend->count("GET", "/social/music"), 1);
    // Compared as a whole, which also shows that no genre is sent while none is chosen and that
    // "a" was never searched for.
    EXPECT_EQ(backend->requests().first().query, (QList<QPair<QString, QString>>{{"q", "ab"}, {"offset", "0"}}));
    EXPECT_EQ(picker->tracks().size(), 1);

    // A slow reply to an earlier request is dropped once a keystroke raised the number.
    holdMusic = true;
    picker->searchField()->setText("   ");
    clock->advance(300ms);
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_EQ(backend->requests().last().queryValue("q"), ""); // blanks send an empty q
    // Switched off before the next search, so the blank one stays the only held request.
    holdMusic = false;
    picker->searchField()->setText("ab");
    backend->releaseAll();
    // A dropped reply leaves nothing to wait for, so real time is given for it to arrive. Had it
    // landed, the list would hold two tracks instead of one.
    letRealTimePass(50ms);
    EXPECT_EQ(picker->tracks().size(), 1); // the "   " reply ([a, b]) did not land
    clock->advance(300ms);
    ASSERT_TRUE(waitUntil([&] { return !picker->loading(); }));
    EXPECT_EQ(picker->tracks().first().value("id"), "ab");
}

// Walks through genre choice, paging, the empty list and two kinds of failure on one picker, with
// each part starting from where the last one ended.
TEST_F(ComposerTest, PickerGenresPagingAndFailures)
{
    music.insert("|0|", page({"a", "b"}, 2, {"Jazz", "Gospel", "Jazz"}));
    music.insert("|2|", page({"c"}));
    music.insert("|0|Jazz", page({"j"}, std::nullopt, {"Gospel"}));
    openPicker();
    // Jazz is reported twice and offered once, in the place where it first came up.
    EXPECT_EQ(picker->genreChoices(), (QStringList{"Jazz", "Gospel"}));
    ASSERT_NE(picker->moreButton(), nullptr);
    picker->moreButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !picker->loading(); }));
    EXPECT_EQ(picker->tracks().size(), 3);
    EXPECT_EQ(picker->moreButton(), nullptr);
    // The offset is the nextOffset of the first page. The new track is added to the two already
    // there, and the button goes because this page names no further one.
    EXPECT_EQ(backend->requests().last().queryValue("offset"), "2");

    picker->setGenre("Jazz");
    ASSERT_TRUE(waitUntil([&] { return !picker->loading(); }));
    EXPECT_EQ(backend->requests().last().queryValue("genre"), "Jazz");
    // Jazz is no longer reported but stays offered while chosen.
    EXPECT_EQ(picker->genreChoices(), (QStringList{"Gospel", "Jazz"}));
    backend->clearRequests();
    picker->setGenre("Jazz");
    // Choosing the current genre again must not send anything, and an absent request can only be
    // checked after some time has passed.
    letRealTimePass(20ms);
    EXPECT_EQ(backend->count("GET", "/social/music"), 0);
    picker->setGenre("");
    ASSERT_TRUE(waitUntil([&] { return !picker->loading(); }));
    // Going back to all genres leaves the parameter out instead of sending it empty. The two that
    // remain are q and offset.
    EXPECT_FALSE(backend->requests().last().query.contains(QPair<QString, QString>{"genre", ""}));
    EXPECT_EQ(backend->requests().last().query.size(), 2);

    music.insert("none|0|", page({}));
    picker->searchField()->setText("none");
    clock->advance(300ms);
    ASSERT_TRUE(waitUntil([&] { return !picker->loading(); }));
    EXPECT_EQ(picker->emptyText(), "No songs found.");

    // Replaces the table-driven handler for the rest of this test.
    backend->on("GET", "/social/music", FakeReply::error(409, "DOWN", "Music is resting"));
    startDetached(picker->load());
    ASSERT_TRUE(waitUntil([&] { return !picker->loading(); }));
    EXPECT_EQ(picker->loadError(), "Music is resting (DOWN, HTTP 409)");
    // The status is a success but tracks is not a list. That has to end as a load error and not as
    // an empty result; its wording is left open.
    backend->on("GET", "/social/music", FakeReply::json(QJsonObject{{"tracks", "nope"}}));
    startDetached(picker->load());
    ASSERT_TRUE(waitUntil([&] { return !picker->loading(); }));
    EXPECT_TRUE(picker->loadError().has_value());
}

// Loading looks different depending on what is on show. Fetching a further page keeps the songs, a
// new genre shows the placeholder, and a failure takes the place of the songs.
TEST_F(ComposerTest, PickerKeepsItsSongsWhileAPageLoadsAndShowsItsPlaceholderAndFailureOnTheBase)
{
    music.insert("|0|", page({"a", "b"}, 2));
    music.insert("|2|", page({"c"}));
    music.insert("|0|Jazz", page({"j"}));
    openPicker();
    auto *body = picker->findChild<ScreenBase *>("musicTracksBody");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->state(), ScreenBase::State::content);

    // The next page: the songs stay, and "More songs" waits for the page on its way.
    holdMusic = true;
    backend->clearRequests();
    picker->moreButton()->click();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(picker->loading());
    EXPECT_EQ(body->state(), ScreenBase::State::content);
    EXPECT_EQ(picker->tracks().size(), 2);
    ASSERT_NE(picker->moreButton(), nullptr);
    // A second click while the page is on its way would ask for the same offset again. The count
    // of 1 after the reply confirms that a single request was sent.
    EXPECT_FALSE(picker->moreButton()->isEnabled());
    holdMusic = false;
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !picker->loading(); }));
    EXPECT_EQ(picker->tracks().size(), 3);
    EXPECT_EQ(backend->count("GET", "/social/music"), 1);

    // Another genre starts from no songs: the placeholder shows until its first page lands.
    holdMusic = true;
    picker->setGenre("Jazz");
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_EQ(body->state(), ScreenBase::State::loading);
    holdMusic = false;
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !picker->loading(); }));
    EXPECT_EQ(body->state(), ScreenBase::State::content);
    EXPECT_EQ(picker->tracks().size(), 1);

    // A failure takes the songs' place, and its Retry asks again.
    backend->on("GET", "/social/music", FakeReply::error(409, "DOWN", "Music is resting"));
    startDetached(picker->load());
    ASSERT_TRUE(waitUntil([&] { return !picker->loading(); }));
    EXPECT_EQ(body->state(), ScreenBase::State::failure);
    EXPECT_EQ(body->failureView()->message(), "Music is resting (DOWN, HTTP 409)");
    // The count is part of the condition below because loading() alone could still be false from
    // before the retry. The fixed failure answers again, so the view ends up in the same state.
    const int asked = backend->count("GET", "/social/music");
    body->failureView()->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return backend->count("GET", "/social/music") == asked + 1 && !picker->loading(); }));
    EXPECT_EQ(body->state(), ScreenBase::State::failure);
}

// The first half covers previews from the list, where one controller plays one track at a time.
// The second covers the clip editor, where the start is kept between 0 and the track's length less
// the clip's length, and not below 0.
TEST_F(ComposerTest, PickerPreviewsSwitchTracksAndTheClipEditorClamps)
{
    music.insert("|0|", page({"a", "b"}));
    openPicker();
    // 185 seconds are 3 times 60 plus 5.
    EXPECT_EQ(PostMusicPicker::durationText(185), "3:05");
    runSync(picker->preview(picker->tracks()[0]));
    EXPECT_EQ(picker->previewingId(), "a");
    EXPECT_TRUE(picker->controller()->playing());
    EXPECT_EQ(picker->previewButtons()[0]->toolTip(), "Stop preview");
    EXPECT_EQ(picker->previewButtons()[1]->toolTip(), "Preview Song b");
    // Another row switches to its track: 15 s from its start at 70 %.
    runSync(picker->preview(picker->tracks()[1]));
    EXPECT_EQ(picker->previewingId(), "b");
    EXPECT_EQ(picker->controller()->music()->url(), "https://media.example/b.mp3");
    EXPECT_EQ(picker->controller()->music()->durationSeconds, 15);
    EXPECT_DOUBLE_EQ(picker->controller()->music()->volume, 0.7);
    // The same row again stops it.
    runSync(picker->preview(picker->tracks()[1]));
    EXPECT_FALSE(picker->controller()->playing());
    EXPECT_EQ(picker->previewingId(), std::nullopt);

    // Selecting resets the start, not the length or the volume.
    picker->select(track("long", 200));
    picker->setClipLength(25);
    picker->setVolume(0.4);
    picker->setStart(90);
    picker->select(track("short", 20));
    // Selecting a track is also what switches from the list to the clip editor.
    EXPECT_TRUE(picker->clipView());
    EXPECT_EQ(picker->start(), 0);
    EXPECT_EQ(picker->clipLength(), 25);
    EXPECT_DOUBLE_EQ(picker->volume(), 0.4);
    EXPECT_EQ(picker->titleText(), "Choose a clip");
    // A 30-second clip of a 20-second track: start 0, range 0 to 0.
    picker->setClipLength(30);
    // 20 less 30 would be -10, so the largest start is held at 0 and the 5 set next becomes 0 as
    // well.
    EXPECT_EQ(picker->maxStart(), 0);
    picker->setStart(5);
    EXPECT_EQ(picker->start(), 0);
    picker->select(track("mid", 100));
    picker->setStart(80);
    // The clip is still 30 seconds long, so a 100-second track allows a start of up to 70, and 80
    // is brought down to that.
    EXPECT_EQ(picker->start(), 70);
    picker->setClipLength(15);
    // A shorter clip raises the limit to 85 but does not move a start that already fits.
    EXPECT_EQ(picker->start(), 70);
    picker->setClipLength(30);
    picker->setStart(60);
    picker->setClipLength(20);
    // With 20 seconds the limit is 80, so 60 stays and the clip runs from 60 to 80.
    EXPECT_EQ(picker->start(), 60);
    EXPECT_EQ(picker->clipRangeText(), "60s – 80s");

    picker->backToSongs();
    EXPECT_FALSE(picker->clipView());
    EXPECT_EQ(picker->titleText(), "Add music");
}

// Opening with an existing choice goes straight to its clip. Done must silence the preview and
// hand back the choice, which is the same as before because nothing was changed.
TEST_F(ComposerTest, PickerDoneStopsThePlayerBeforeReturningTheChoice)
{
    music.insert("|0|", page({"a"}));
    PostMusic current;
    current.track = track("a", 120);
    current.startSeconds = 12;
    current.durationSeconds = 20;
    current.volume = 0.5;
    PostMusicPicker::Options o;
    o.makeController = controllers();
    // choose() opens the picker and finishes when it closes, so it is held as pending while the
    // test works in the picker.
    Pending<std::optional<PostMusic>> chosen(PostMusicPicker::choose(navigator->topRoute(), api, current, o));
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteName() == "PostMusicPicker"; }));
    picker = qobject_cast<PostMusicPicker *>(navigator->topRoute());
    EXPECT_TRUE(picker->clipView());
    // A start of 12 and a length of 20 give an end of 32.
    EXPECT_EQ(picker->clipRangeText(), "12s – 32s");
    runSync(picker->previewClip());
    ASSERT_TRUE(picker->controller()->playing());
    // Cleared after the preview has started, so that a stop found below was caused by done().
    log->clear();
    runSync(picker->done());
    ASSERT_TRUE(waitUntil([&] { return chosen.isDone(); }));
    EXPECT_EQ(log->filter("stop").size(), 1);
    ASSERT_TRUE(chosen.get().has_value());
    EXPECT_EQ(chosen.get()->selection(), current.selection());
}

// ---- Composer ----

TEST_F(ComposerTest, PickLimitsAndTheSizeBoundary)
{
    struct Case {
        const char *name;
        int present;
        const char *source;
        int picked;
        qsizetype biggest;
        bool multiple;
        int limit;
        std::optional<QString> error;
        int after;
    };
    const QList<Case> cases{
        {"gallery of many", 0, "Gallery", 3, 1000, true, 20, std::nullopt, 3},
        {"camera takes one", 0, "Camera", 1, 1000, false, 0, std::nullopt, 1},
        {"one more fits", 19, "Gallery", 1, 1000, false, 0, std::nullopt, 20},
        {"exactly 5 MB", 0, "Gallery", 2, 5'242'880, true, 20, std::nullopt, 2},
        {"one byte over", 2, "Gallery", 2, 5'242'881, true, 18, QString("Each photo must be 5 MB or smaller."), 2},
        {"more than allowed", 18, "Gallery", 5, 1000, true, 2, std::nullopt, 20},
    };
    imagePicker->cameraSupported = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openComposer({}, QList<QByteArray>(c.present, png()));
        imagePicker->requests.clear();
        imagePicker->files.clear();
        for (int i = 0; i < c.picked; ++i) {
            QByteArray bytes = png(30 + i, 20);
            // Just the last file is brought to the wanted size, by zero bytes after the end of the
            // PNG. The picture stays readable while its byte count sits exactly on the boundary.
            // 1000 means no padding.
            if (i == c.picked - 1 && c.biggest > 1000)
                bytes.append(QByteArray(c.biggest - bytes.size(), '\0'));
            // The path mixes both kinds of separator, and the photo's name must be what follows
            // the last one, p0.png for the first file.
            imagePicker->files << PickedFile{QStringLiteral("C:\\Users\\ada\\Pictures/p%1.png").arg(i), QString(), bytes};
        }
        Pending<void> picking(composer->pick());
        chooseSource(c.source);
        // A photo that is too large is refused before the preview opens, so there is nothing to
        // confirm.
        if (!c.error)
            confirmPreview();
        ASSERT_TRUE(waitUntil([&] { return picking.isDone(); }));
        ASSERT_EQ(imagePicker->requests.size(), 1);
        EXPECT_EQ(imagePicker->requests[0].multiple, c.multiple);
        EXPECT_EQ(imagePicker->requests[0].options.imageQuality, 85);
        EXPECT_EQ(imagePicker->requests[0].options.maxWidth, 1920);
        if (c.multiple) {
            EXPECT_EQ(imagePicker->requests[0].options.limit, c.limit);
        }
        EXPECT_EQ(composer->errorText(), c.error);
        EXPECT_EQ(composer->photos().size(), c.after);
        EXPECT_FALSE(composer->busy());
        if (!c.error && c.present < c.after) {
            // New photos go behind the present ones, so the first new one sits at the index that
            // equals the old count.
            EXPECT_EQ(composer->photos()[c.present].name, "p0.png");
        }
        navigator->popRoute(composer);
        QCoreApplication::processEvents();
    }

    // With 20 photos there is no add button, and a pick stops at once.
    openComposer({}, QList<QByteArray>(25, png()));
    EXPECT_EQ(composer->photos().size(), 20);
    EXPECT_EQ(composer->countText(), "20 / 20");
    EXPECT_EQ(composer->addButton(), nullptr);
    imagePicker->requests.clear();
    runSync(composer->pick());
    EXPECT_TRUE(imagePicker->requests.isEmpty());
    EXPECT_EQ(navigator->topRouteName(), "CreatePostScreen");
}

// Covers the ways in which a pick or an edit ends without new photos, and how the selected index
// follows removals.
TEST_F(ComposerTest, PreviewResultsAndRemovals)
{
    openComposer({}, {png(), png()});
    imagePicker->files = {PickedFile{"/tmp/new.png", QString(), png(50, 50)}};
    // Leaving the preview without confirming drops the new photo.
    Pending<void> picking(composer->pick());
    chooseSource("Gallery");
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ImagePreviewScreen *>(navigator->topRoute()) != nullptr; }));
    // The preview holds the two old photos and the new one, and opens on the new one at index 2.
    EXPECT_EQ(qobject_cast<ImagePreviewScreen *>(navigator->topRoute())->currentIndex(), 2);
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return picking.isDone(); }));
    EXPECT_EQ(composer->photos().size(), 2);
    // Dismissing the source sheet changes nothing.
    Pending<void> dismissed(composer->pick());
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteKind() == Navigator::RouteKind::Sheet; }));
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return dismissed.isDone(); }));
    EXPECT_EQ(composer->photos().size(), 2);
    EXPECT_FALSE(composer->busy());

    // Removing the last photo of the list moves the index to the new last one.
    composer->selectPhoto(1);
    EXPECT_EQ(composer->currentIndex(), 1);
    composer->removeSelectedPhoto();
    EXPECT_EQ(composer->photos().size(), 1);
    EXPECT_EQ(composer->currentIndex(), 0);
    composer->removeSelectedPhoto();
    EXPECT_TRUE(composer->photos().isEmpty());
    // A post needs at least one photo, so sharing is blocked again after the last one is removed.
    EXPECT_FALSE(composer->shareButton()->isEnabled());

    // Removing every photo inside the preview leaves none.
    composer->replacePhotos({PreviewImage{png(), "a.png", "/a.png"}});
    Pending<void> editing(composer->editPhotos());
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ImagePreviewScreen *>(navigator->topRoute()) != nullptr; }));
    qobject_cast<ImagePreviewScreen *>(navigator->topRoute())->removeImage(0);
    // The preview closes by itself when its last image is removed; the test does not confirm it.
    ASSERT_TRUE(waitUntil([&] { return editing.isDone(); }));
    EXPECT_TRUE(composer->photos().isEmpty());
}

// A plain post with one photo is sent as caption and data alone. With several photos, a switch
// turned off and a soundtrack, the body has images and states both flags and the music.
TEST_F(ComposerTest, PublishesTheShortAndTheFullBody)
{
    const QByteArray a = png(10, 10, Qt::red);
    const QByteArray b = png(12, 10, Qt::blue);
    // One photo, both switches on, no music: the short body; the caption is trimmed.
    openComposer("  Hello campus  ", {a});
    EXPECT_EQ(composer->photo(), a);
    Pending<QVariant> &route = pushes.back();
    runSync(composer->share());
    ASSERT_TRUE(waitUntil([&] { return route.isDone(); }));
    // The route returns true, which tells the screen that opened the composer that a post was
    // published.
    EXPECT_EQ(route.get(), QVariant(true));
    EXPECT_EQ(backend->requestsTo("POST", "/social/posts").last().json().toObject(),
              (QJsonObject{{"caption", "Hello campus"}, {"data", QString::fromLatin1(a.toBase64())}}));

    // Two photos, sharing off and a soundtrack: the full body.
    openComposer("   ", {a, b});
    composer->setAllowShare(false);
    PostMusic clip;
    clip.track = track("t1", 60);
    clip.startSeconds = 4.5;
    clip.durationSeconds = 20;
    clip.volume = 0.8;
    composer->setMusic(clip);
    ASSERT_NE(composer->soundtrackBar(), nullptr);
    runSync(composer->share());
    // A caption of blanks is sent as an empty string, not left out. Of the track only its id is
    // sent, next to the start, length and volume of the clip; both flags appear although one was
    // changed.
    EXPECT_EQ(backend->requestsTo("POST", "/social/posts").last().json().toObject(),
              (QJsonObject{{"caption", ""},
                           {"images", QJsonArray{QString::fromLatin1(a.toBase64()), QString::fromLatin1(b.toBase64())}},
                           {"allowShare", false},
                           {"allowReshare", true},
                           {"music", QJsonObject{{"trackId", "t1"}, {"startSeconds", 4.5}, {"durationSeconds", 20}, {"volume", 0.8}}}}));
}

// While the publish request is open the composer can't be left, as going back would lose sight of
// its result. After a refusal caption, photo, music and switches are as before, so the user can
// try again.
TEST_F(ComposerTest, AFailedPublishKeepsEverythingAndBackWaitsWhileBusy)
{
    openComposer("Caption", {png()});
    composer->setAllowReshare(false);
    PostMusic clip;
    clip.track = track("t1", 60);
    clip.durationSeconds = 15;
    clip.volume = 0.7;
    composer->setMusic(clip);
    // Held, so that the busy state can be looked at before the failure arrives.
    publishFailure = FakeReply::error(422, "TOO_MANY", "Too many posts today").held();
    Pending<void> sharing(composer->share());
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(composer->busy());
    EXPECT_EQ(composer->shareButton()->text(), "Sharing…");
    EXPECT_FALSE(runSync(navigator->maybePop()));
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return sharing.isDone(); }));
    EXPECT_EQ(composer->errorText(), "Too many posts today (TOO_MANY, HTTP 422)");
    EXPECT_EQ(composer->captionField()->toPlainText(), "Caption");
    EXPECT_EQ(composer->photos().size(), 1);
    EXPECT_TRUE(composer->music().has_value());
    EXPECT_FALSE(composer->allowReshare());
    EXPECT_EQ(composer->shareButton()->text(), "Share");
    EXPECT_TRUE(composer->shareButton()->isEnabled());
    // Leaving works again once the request has ended, even though it failed.
    EXPECT_TRUE(runSync(navigator->maybePop()));
}

// The profile starts a composer without caption or photos, so its share button has to be off from
// the beginning.
TEST_F(ComposerTest, TheProfilesNewPostOpensTheComposerEmpty)
{
    auto *profile = new ProfileScreen("Ada", "ada@uni.example", [] () -> QCoro::Task<> { co_return; });
    pushes.emplace_back(navigator->push(profile, "profile"));
    profile->newPostButton()->click();
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteName() == "CreatePostScreen"; }));
    auto *opened = qobject_cast<CreatePostScreen *>(navigator->topRoute());
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->photos().isEmpty());
    EXPECT_EQ(opened->captionField()->toPlainText(), "");
    EXPECT_FALSE(opened->shareButton()->isEnabled());
    EXPECT_EQ(opened->countText(), "0 / 20");
}

// Samples the drawn share button and not its settings, because a colour stored when the button was
// built would survive a theme change unnoticed.
TEST_F(ComposerTest, TheComposersOwnColoursFollowTheThemeWhenItChanges)
{
    useCatalogueTheme("light");
    openComposer("Hi", {png()});
    // The button has to be laid out and wider than 10 pixels, since the colour is read 10 pixels
    // in from its left edge.
    ASSERT_TRUE(waitUntil([&] { return composer->shareButton()->isVisible() && composer->shareButton()->width() > 10; }));
    const auto shareColour = [&] { return drawnColour(navigator.get(), composer->shareButton(), QPoint(10, 18)); };
    const QColor light = shareColour();
    EXPECT_TRUE(nearColour(light, QColor::fromRgba(ThemeScope::of(composer).scheme.primary))) << light.name().toStdString();
    useCatalogueTheme("dark");
    QCoreApplication::processEvents();
    const QColor dark = shareColour();
    EXPECT_TRUE(nearColour(dark, QColor::fromRgba(ThemeScope::of(composer).scheme.primary))) << dark.name().toStdString();
    // If both themes gave the same colour, the checks above would pass without any change having
    // happened.
    EXPECT_FALSE(nearColour(light, dark));
}

// Saves the composer, the track list and the clip editor in both themes at two widths, and checks
// on the way that the layout switches at the right width.
TEST_F(ComposerTest, Screenshots)
{
    music.insert("|0|", page({"a", "b", "c"}, 3, {"Jazz"}));
    for (const char *themeId : {"light", "dark"}) {
        const QString theme = QString::fromLatin1(themeId);
        useCatalogueTheme(theme);
        for (const int width : {1280, 800}) {
            navigator->resize(width, 800);
            openComposer("Join this group on Nestova.\n" + kGroupLink, {png(1080, 1080), png(800, 600, Qt::darkMagenta)});
            PostMusic clip;
            clip.track = track("a", 185, "Campus Morning");
            clip.durationSeconds = 15;
            clip.volume = 0.7;
            composer->setMusic(clip);
            // The two columns need 840 pixels plus 32, so 872: a width of 1280 shows them side by
            // side, 800 does not. The layout may change a moment after opening, hence the wait.
            ASSERT_TRUE(waitUntil([&] { return composer->sideBySide() == (width >= 840 + 32); }));
            EXPECT_EQ(composer->sideBySide(), width >= 840 + 32);
            EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("post_composer_%1_%2").arg(width).arg(theme),
                                        QSize(width, 800)).isEmpty());
            openPicker();
            EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("music_picker_list_%1_%2").arg(width).arg(theme),
                                        QSize(width, 800)).isEmpty());
            picker->select(picker->tracks().first());
            letRealTimePass(20ms);
            EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("music_picker_clip_%1_%2").arg(width).arg(theme),
                                        QSize(width, 800)).isEmpty());
            // Takes the picker and the composer off together, so the next round starts from the
            // first route again.
            navigator->popToFirst();
            QCoreApplication::processEvents();
        }
    }
}

} // namespace
} // namespace nestova::test
