/*
 * Checks the screen that composes a Moment: which opening images it keeps, how it asks for
 * confirmation, and what it leaves in the offline queue. The plain rules run as tables without a
 * window, while the rest push a composer onto the navigator and drive its dialogs, source sheet
 * and preview. An asynchronous call is wrapped in Pending first, then the dialog or sheet it
 * raises is answered, and its end is awaited last, because it cannot finish without that answer.
 * Results are read from the composer, the recorded snack bar texts and the queue.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QKeyEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>

#include "app/screens/moments/create_moment_screen.h"
#include "app/screens/shared/image_preview_screen.h"
#include "app/screens/shared/photo_source_picker.h"
#include "app/services/data/offline_queue_service.h"
#include "tests/screens/moments/moment_outbox_fixture.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;
using Composer = CreateMomentScreen;

// Comparing names in one list checks both which images were kept and their order.
QStringList namesOf(const QList<PreviewImage> &images)
{
    QStringList out;
    for (const PreviewImage &image : images)
        out << image.name;
    return out;
}

// The limit of ten counts input positions, not images kept. Of twelve with the third empty,
// positions 0 to 9 are considered and position 2 drops out, so nine remain and position 10 does
// not move up into the gap. Names keep the input position, which is why moment_cover_2.png is
// skipped rather than reused.
TEST(CreateMomentRulesTest, OnlyTheFirstTenOpeningImagesOfOneByteToFiveMegabytesAreKept)
{
    QList<QByteArray> twelve;
    for (int i = 0; i < 12; ++i)
        twelve << QByteArray(10, char('a' + i));
    twelve[2].clear();
    const struct {
        const char *name;
        QList<QByteArray> input;
        QStringList names;
    } cases[] = {
        {"twelve with the third empty", twelve,
         {"moment_cover_0.png", "moment_cover_1.png", "moment_cover_3.png", "moment_cover_4.png", "moment_cover_5.png",
          "moment_cover_6.png", "moment_cover_7.png", "moment_cover_8.png", "moment_cover_9.png"}},
        {"exactly the limit passes, one byte more is refused",
         {QByteArray(5'242'880, 'x'), QByteArray(5'242'881, 'y'), QByteArray(1, 'z')},
         {"moment_cover_0.png", "moment_cover_2.png"}},
        {"none", {}, {}},
    };
    for (const auto &c : cases) {
        const QList<PreviewImage> images = Composer::openingImages(c.input);
        EXPECT_EQ(namesOf(images), c.names) << c.name;
        // These images arrive as bytes, so none may claim a path.
        for (const PreviewImage &image : images)
            EXPECT_TRUE(image.path.isNull()) << c.name;
    }
}

// Without images the text is a statement, not a question. One image takes the singular, and the
// plural starts at two.
TEST(CreateMomentRulesTest, TheConfirmationCountsTheImages)
{
    const struct {
        int count;
        QString text;
    } cases[] = {
        {0, "This Moment will be visible for 24 hours."},
        {1, "Post this Moment with 1 image? It will be visible for 24 hours."},
        {2, "Post this Moment with 2 images? It will be visible for 24 hours."},
        {10, "Post this Moment with 10 images? It will be visible for 24 hours."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Composer::confirmationText(c.count), c.text);
}

// Each open replaces both composer and shown, so a test that opens several pages has to finish
// with one before it opens the next.
class CreateMomentTest : public MomentOutboxTest {
protected:
    Composer *open(QString text = {}, QList<QByteArray> images = {})
    {
        composer = new Composer(user, std::move(text), std::move(images));
        shown = std::make_unique<Pending<QVariant>>(navigator->push(composer, "CreateMomentScreen"));
        return composer;
    }
    // Runs post and answers the confirmation with `answer` ("Post", "Cancel", or "" to dismiss).
    void postAnswering(const QString &answer, QString *dialogBody = nullptr)
    {
        // Post is started without waiting for it: it stops at the confirmation, which has to be
        // found and answered while the call is still pending.
        Pending<void> posting(composer->post());
        // A failed ASSERT leaves only this helper, not the calling test, whose own checks still
        // run.
        ASSERT_TRUE(waitUntil([this] { return dialogButton("Cancel") != nullptr; }));
        // The body is read before any button is pressed, because the answer takes the dialog away.
        if (dialogBody)
            *dialogBody = navigator->topRoute()->findChild<QLabel *>("choiceDialogBody")->text();
        // Removing the route without pressing a button stands for dismissing the dialog.
        if (answer.isEmpty())
            navigator->popRoute(navigator->topRoute());
        else
            dialogButton(answer)->click();
        // Waiting for post itself, not just for the dialog to go, lets callers inspect the queue
        // straight afterwards.
        ASSERT_TRUE(posting.waitDone());
    }
    QList<QueuedTask> moments()
    {
        QList<QueuedTask> out;
        for (const QueuedTask &task : service->queue()->tasksFor(kUser))
            if (task.type() == TaskType::forumMoment)
                out << task;
        return out;
    }
    // Picks from the source sheet; waits for the preview when one is expected.
    void chooseSource(bool gallery)
    {
        // The sheet may be the top route itself or lie inside it. findChild searches descendants
        // only and never returns the object it is called on, so the cast covers the other case.
        ASSERT_TRUE(waitUntil([this] { return navigator->topRoute()->findChild<PhotoSourceSheet *>() != nullptr ||
                                              qobject_cast<PhotoSourceSheet *>(navigator->topRoute()) != nullptr; }));
        auto *sheet = navigator->topRoute()->findChild<PhotoSourceSheet *>();
        if (!sheet)
            sheet = qobject_cast<PhotoSourceSheet *>(navigator->topRoute());
        EXPECT_EQ(sheet->cameraTile()->accessibleName(), "Camera");
        EXPECT_EQ(sheet->galleryTile()->accessibleName(), "Gallery");
        (gallery ? sheet->galleryTile() : sheet->cameraTile())->click();
    }
    ImagePreviewScreen *waitForPreview()
    {
        // googletest's fatal assertions need a function that returns void, so this one only
        // records a failure. The result is null when the top route is not a preview.
        EXPECT_TRUE(waitUntil([this] { return navigator->topRouteName() == "ImagePreviewScreen"; }));
        return qobject_cast<ImagePreviewScreen *>(navigator->topRoute());
    }
    // The content is filler that forms no picture, so tests using it rest on the path and the byte
    // count alone.
    static PickedFile file(const QString &path, qsizetype size)
    {
        return PickedFile{path, QString(), QByteArray(size, 'p')};
    }

    // Usable only while its route is on the navigator.
    Composer *composer = nullptr;
    // Completes when the page leaves the navigator, and stays pending while the page is kept open.
    std::unique_ptr<Pending<QVariant>> shown;
};

TEST_F(CreateMomentTest, PostQueuesTheTrimmedTextMusicAndPhotosInTheirBlob)
{
    // Colour, shape and format all differ, so the two encodings differ too and a wrong order would
    // show in the blob.
    const QByteArray one = encodedImage(Qt::red, QSize(40, 30), "JPEG");
    const QByteArray two = encodedImage(Qt::blue, QSize(30, 40), "PNG");
    open("  Sunset from the steps  ", {one, two});
    PostMusic music;
    music.track = QJsonObject{{"id", "t1"}, {"title", "Campus Morning"}, {"artist", "Quad"}, {"url", "https://m.example/t1.mp3"}};
    music.startSeconds = 2;
    music.durationSeconds = 15;
    music.volume = 0.8;
    composer->setMusic(music);
    // The first image goes last.
    composer->reorderImages(0, 1);
    QString body;
    postAnswering("Post", &body);
    EXPECT_EQ(body, "Post this Moment with 2 images? It will be visible for 24 hours.");
    // The page closes by itself after queuing and gives true as its result; no test step pops it.
    ASSERT_TRUE(shown->waitDone());
    EXPECT_EQ(shown->get(), QVariant(true));
    EXPECT_TRUE(snacks.contains("Moment queued. Sending now..."));

    const QList<QueuedTask> queued = moments();
    ASSERT_EQ(queued.size(), 1);
    const QueuedTask &task = queued.first();
    EXPECT_EQ(task.conversationId(), "");
    EXPECT_EQ(task.userId(), kUser);
    EXPECT_EQ(task.value("text"), "Sunset from the steps");
    // The chosen passage and the track it belongs to are stored under separate keys.
    EXPECT_EQ(task.value("music"), QJsonValue(music.selection()));
    EXPECT_EQ(task.value("musicTrack"), QJsonValue(music.track));
    // The count lets the strip list the moment without reading its blob.
    EXPECT_EQ(task.value("photoCount"), 2);
    // The photos are not in the task: it holds a key, and the bytes are fetched from the store
    // with it.
    const std::optional<QByteArray> blob = runSync(store()->readBytes(task.blobKey()));
    ASSERT_TRUE(blob);
    // The blob is a JSON array of Base64 strings in display order, so the second image comes first
    // after the reorder. Base64 is plain ASCII, so fromLatin1 loses nothing.
    EXPECT_EQ(QJsonDocument::fromJson(*blob).array(),
              (QJsonArray{QString::fromLatin1(two.toBase64()), QString::fromLatin1(one.toBase64())}));
    // The sender was bound to the user on the way.
    EXPECT_EQ(service->queue()->userId(), std::optional<QString>(kUser));
}

// The blob is written even without photos, holding an empty JSON array. Absent music is different:
// both keys are left out instead of being set to null.
TEST_F(CreateMomentTest, ATextOnlyMomentStillGetsAnEmptyPhotoList)
{
    open("Just words");
    QString body;
    postAnswering("Post", &body);
    EXPECT_EQ(body, "This Moment will be visible for 24 hours.");
    ASSERT_EQ(moments().size(), 1);
    EXPECT_FALSE(moments().first().map().contains("music"));
    EXPECT_FALSE(moments().first().map().contains("musicTrack"));
    EXPECT_EQ(moments().first().value("photoCount"), 0);
    EXPECT_EQ(runSync(store()->readBytes(moments().first().blobKey())), std::optional<QByteArray>("[]"));
}

TEST_F(CreateMomentTest, NothingIsQueuedWithoutContentOrConfirmation)
{
    open("   \n ");
    // The content check comes before the dialog, so post can simply be run to its end here. With a
    // dialog open it would wait for an answer.
    runSync(composer->post());
    EXPECT_EQ(snacks, QStringList{"Add text or at least one image"});
    EXPECT_EQ(navigator->topRouteName(), "CreateMomentScreen");

    // With real text the dialog does appear. Cancelling and dismissing have to end alike: nothing
    // queued, the posting flag cleared and the page still open.
    composer->textField()->setPlainText("Hello");
    postAnswering("Cancel");
    postAnswering("");
    EXPECT_TRUE(moments().isEmpty());
    EXPECT_FALSE(composer->posting());
    EXPECT_FALSE(shown->isDone());
}

TEST_F(CreateMomentTest, AFailureToQueueKeepsThePageAndShowsItsText)
{
    // Storage fails from here until heal, so the confirmation is accepted but the queuing after it
    // is not.
    faulty->failAfter(0);
    open("Keep me", {encodedImage(Qt::green, QSize(20, 20), "PNG")});
    postAnswering("Post");
    EXPECT_FALSE(composer->posting());
    EXPECT_FALSE(shown->isDone());
    EXPECT_EQ(composer->text(), "Keep me");
    EXPECT_EQ(composer->images().size(), 1);
    ASSERT_EQ(snacks.size(), 1);
    // The kind name inside the text stays whole.
    EXPECT_EQ(snacks.first(), "Local chat storage failed while opening the outbox: SqliteException: the local chat database operation failed");
    faulty->heal();
    // The same page posts again without anything being entered anew. Exactly one Moment in the
    // queue also shows that the failed attempt left none behind.
    postAnswering("Post");
    EXPECT_EQ(moments().size(), 1);
}

TEST_F(CreateMomentTest, TheGalleryAddsAtMostWhatRemainsAndRefusesLargeFiles)
{
    QList<QByteArray> seven;
    // Seven images leave 10 - 7 = 3 places, which is the limit the picker should be given.
    for (int i = 0; i < 7; ++i)
        seven << encodedImage(QColor::fromHsv(i * 40, 200, 200), QSize(20, 20), "PNG");
    open({}, seven);
    // The fake returns five files although three are asked for, so the composer has to cut the
    // list itself. The limit is 5 * 1024 * 1024 = 5'242'880 bytes: exact.jpg meets it and big.jpg
    // is one byte over. The first path uses backslashes, and its name must still come out as
    // lake.jpg.
    picker->files = {file("C:\\Users\\mira\\Pictures\\lake.jpg", 100), file("/home/mira/big.jpg", 5'242'881),
                     file("/home/mira/exact.jpg", 5'242'880), file("/home/mira/d.jpg", 10), file("/home/mira/e.jpg", 10)};
    Pending<void> picking(composer->pickImages());
    chooseSource(true);
    ImagePreviewScreen *preview = waitForPreview();
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(picker->requests.size(), 1);
    EXPECT_TRUE(picker->requests.first().multiple);
    EXPECT_EQ(picker->requests.first().options.limit, 3);
    EXPECT_EQ(picker->requests.first().options.maxWidth, 1920);
    EXPECT_EQ(picker->requests.first().options.imageQuality, 85);
    // Only the first three returned are looked at; the large one is refused by name.
    EXPECT_EQ(snacks, QStringList{"big.jpg is too large. Maximum size is 5MB"});
    // The seven old images take indexes 0 to 6, so the preview opens on the first new one.
    EXPECT_EQ(preview->currentIndex(), 7);
    EXPECT_EQ(namesOf(preview->images()).mid(7), (QStringList{"lake.jpg", "exact.jpg"}));
    // Finishing hands the list back to the composer: 7 + 2 = 9.
    preview->finish();
    ASSERT_TRUE(picking.waitDone());
    EXPECT_EQ(composer->images().size(), 9);
    EXPECT_EQ(composer->countLabel()->text(), "9/10");
    ASSERT_NE(composer->addMoreButton(), nullptr);

    // Back from the preview drops the new photos.
    picker->files = {file("/home/mira/f.jpg", 10)};
    Pending<void> again(composer->pickImages());
    chooseSource(true);
    ASSERT_NE(waitForPreview(), nullptr);
    navigator->popRoute(navigator->topRoute());
    ASSERT_TRUE(again.waitDone());
    EXPECT_EQ(composer->images().size(), 9);

    // The tenth image closes the way to more.
    Pending<void> last(composer->pickImages());
    chooseSource(true);
    // The picker still holds f.jpg, so this time finishing makes 9 + 1 = 10.
    waitForPreview()->finish();
    ASSERT_TRUE(last.waitDone());
    EXPECT_EQ(composer->images().size(), 10);
    // A null getter means the control is not there. Both ways of adding have to go at ten.
    EXPECT_EQ(composer->addMoreButton(), nullptr);
    EXPECT_EQ(composer->addCard(), nullptr);
}

TEST_F(CreateMomentTest, TheCameraRefusesALargePhotoAndAPickerFailureIsReported)
{
    picker->cameraSupported = true;
    open();
    ASSERT_NE(composer->addCard(), nullptr);
    picker->files = {file("/tmp/shot.jpg", 5'242'881)};
    Pending<void> large(composer->pickImages());
    chooseSource(false);
    // The refusal ends the pick before any preview opens, so there is nothing further to answer.
    ASSERT_TRUE(large.waitDone());
    // Unlike the gallery's refusal, this text does not name the file.
    EXPECT_EQ(snacks, QStringList{"Image is too large. Maximum size is 5MB"});
    EXPECT_TRUE(composer->images().isEmpty());
    EXPECT_EQ(picker->requests.last().source, ImageSource::Camera);
    navigator->snackBars()->clear();

    picker->files = {file("/tmp/shot.jpg", 1000)};
    Pending<void> taken(composer->pickImages());
    chooseSource(false);
    ImagePreviewScreen *preview = waitForPreview();
    ASSERT_NE(preview, nullptr);
    // The photo does not keep the name shot.jpg from its path; only the two ends of the new name
    // are checked.
    EXPECT_TRUE(preview->images().first().name.startsWith("camera_"));
    EXPECT_TRUE(preview->images().first().name.endsWith(".jpg"));
    preview->finish();
    ASSERT_TRUE(taken.waitDone());
    EXPECT_EQ(composer->images().size(), 1);

    // The picker's error code is not shown to the user, and the photo taken earlier has to survive
    // the failure.
    picker->failWith = "photo_access_denied";
    Pending<void> refused(composer->pickImages());
    chooseSource(true);
    ASSERT_TRUE(refused.waitDone());
    EXPECT_EQ(snacks.last(), "Could not open photos. Check camera or photo access and try again.");
    EXPECT_EQ(composer->images().size(), 1);
}

TEST_F(CreateMomentTest, ImagesMoveByDragOrderAndAreRemovedOneByOne)
{
    QList<QByteArray> three;
    for (QColor colour : {Qt::red, Qt::green, Qt::blue})
        three << encodedImage(colour, QSize(20, 20), "PNG");
    open({}, three);
    // The first dragged onto the last slot: 2, 3, 1.
    composer->reorderImages(0, 2);
    EXPECT_EQ(namesOf(composer->images()), (QStringList{"moment_cover_1.png", "moment_cover_2.png", "moment_cover_0.png"}));
    // By keyboard: Ctrl+Left on the last tile moves it one place back.
    QWidget *last = composer->tiles().at(2);
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::ControlModifier);
    // sendEvent delivers straight to the tile and returns once it is handled, so the tile needs no
    // focus and the order can be read at once. From 1, 2, 0 the last image steps left, giving 1,
    // 0, 2.
    QApplication::sendEvent(last, &left);
    EXPECT_EQ(namesOf(composer->images()), (QStringList{"moment_cover_1.png", "moment_cover_0.png", "moment_cover_2.png"}));
    // The tiles are fetched again after the move; the first one now stands for moment_cover_1.png.
    auto *remove = composer->tiles().at(0)->findChild<QToolButton *>("removeImage");
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->toolTip(), "Remove image");
    remove->click();
    EXPECT_EQ(namesOf(composer->images()), (QStringList{"moment_cover_0.png", "moment_cover_2.png"}));
    EXPECT_EQ(composer->countLabel()->text(), "2/10");

    // Removing every image in the preview empties the list.
    Pending<void> editing(composer->openImageEditor(0));
    ImagePreviewScreen *preview = waitForPreview();
    // Index 0 is removed twice because the second image moves up into it. With none left the
    // preview ends by itself, without a call to finish.
    preview->removeImage(0);
    preview->removeImage(0);
    ASSERT_TRUE(editing.waitDone());
    EXPECT_TRUE(composer->images().isEmpty());
    EXPECT_NE(composer->addCard(), nullptr);
}

// Adds nothing to the fixture, but its own suite name lets a test filter run or skip the
// screenshots separately.
class CreateMomentScreenshotsTest : public CreateMomentTest {};

TEST_F(CreateMomentScreenshotsTest, TheComposerInBothThemesAndWidths)
{
    QList<QByteArray> images;
    for (QColor colour : {QColor(0xE0, 0x7A, 0x5F), QColor(0x3A, 0x7B, 0xD5), QColor(0x6B, 0x8E, 0x23)})
        images << encodedImage(colour, QSize(360, 480), "JPEG");
    for (const QString theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        useCatalogueTheme(theme);
        for (int width : {1280, 800}) {
            for (bool empty : {true, false}) {
                // Names the combination in any failure message, since eight pictures go through
                // the same lines.
                SCOPED_TRACE(qPrintable(theme + QString::number(width) + (empty ? " empty" : " filled")));
                navigator->resize(width, 900);
                open(empty ? QString() : QStringLiteral("Golden hour on the library steps"), empty ? QList<QByteArray>() : images);
                letRealTimePass(30ms);
                const QString path = saveScreenshot(
                    navigator.get(), QStringLiteral("moment_composer_%1_%2_%3").arg(empty ? "empty" : "filled", theme).arg(width),
                    QSize(width, 900));
                EXPECT_FALSE(path.isEmpty());
                EXPECT_EQ(composer->tiles().size(), empty ? 0 : 3);
                // The page is popped and its result awaited before the next round, because open
                // then overwrites composer and shown.
                navigator->popRoute(composer);
                ASSERT_TRUE(shown->waitDone());
            }
        }
    }
}

} // namespace
} // namespace nestova::test
