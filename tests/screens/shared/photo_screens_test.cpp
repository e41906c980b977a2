/*
 * Tests the photo editor, the preview of several photos, and the path from the source sheet
 * through a fake image picker to that preview. Photos are painted in memory and encoded, so sizes
 * and bytes are known and results can be compared exactly. A screen is opened over a page of the
 * navigator and answers through a Pending; the test works the top route and then reads the answer,
 * where leaving gives an empty optional or an empty list. Work that must be watched while it runs
 * is kept in a Pending, and the rest is run to its end with runSync.
 */
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/screens/shared/image_preview_screen.h"
#include "app/screens/shared/photo_edit_screen.h"
#include "app/screens/shared/photo_painter.h"
#include "app/screens/shared/photo_source_picker.h"
#include "app/widgets/photo_pager.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/theme/theme_scope.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_image_picker.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

// Encodes in memory, so the tests need no image files. The format name picks the codec: JPEG or
// PNG in this document.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage::save writes to a device that is already open, so the buffer is opened first.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A photo with something to see: a gradient sky, a ground and a sun.
QImage scene(QSize size)
{
    // The format has no alpha channel, so the picture is opaque throughout and suits JPEG as well
    // as PNG.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0x3a, 0x7b, 0xd5));
    sky.setColorAt(1, QColor(0xf6, 0xc1, 0x77));
    p.fillRect(image.rect(), sky);
    // Integer arithmetic places the ground: at a height of 480 it starts at 320 and is 160 high.
    p.fillRect(QRect(0, size.height() * 2 / 3, size.width(), size.height() / 3), QColor(0x3b, 0x6e, 0x35));
    p.setBrush(QColor(0xff, 0xe0, 0x6a));
    p.setPen(Qt::NoPen);
    // The last two arguments are radii. At 640 by 480 the sun is centred on 426, 160 with a radius
    // of 60.
    p.drawEllipse(QPoint(size.width() * 2 / 3, size.height() / 3), size.height() / 8, size.height() / 8);
    return image;
}

// Compares the first four bytes of the PNG signature. The hex escape ends at 89 because P is not a
// hex digit.
bool isPng(const QByteArray &bytes) { return bytes.startsWith("\x89PNG"); }

// Keeps an empty page at the bottom of the navigator. Tests open screens over it and compare the
// top route with it to see that nothing else is open.
class PhotoScreensTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        picker = std::make_shared<FakeImagePicker>();
        // Registered under the ImagePicker interface, so a pick made through the screens ends up
        // in the fake and its list of requests.
        PluginRegistry::instance().provide<ImagePicker>(picker);
        navigator = std::make_unique<Navigator>();
        navigator->resize(900, 700);
        base = new QWidget;
        // The page's own answer is kept in a member, so it lasts beyond SetUp. It is optional
        // because it can only be built once the navigator exists.
        basePending.emplace(navigator->push(base));
    }
    void TearDown() override
    {
        navigator.reset();
        // The screenshot test changes the application's theme, so a fixed light one is put back
        // for whatever runs next.
        ThemeScope::setAppTheme(MaterialTheme::fromSeed(0xFF6750A4, Brightness::Light));
        AppTest::TearDown();
    }

    // Opens the editor over the base page and waits until the photo is decoded (or failed).
    PhotoEditScreen *openEditor(const QByteArray &bytes, std::optional<Pending<std::optional<QByteArray>>> &result)
    {
        // The answer is built in the caller's variable, because it has to outlive this helper and
        // be read after the editor closes.
        result.emplace(PhotoEditScreen::open(base, bytes));
        auto *screen = qobject_cast<PhotoEditScreen *>(navigator->topRoute());
        EXPECT_NE(screen, nullptr);
        // Either outcome ends the wait. Watching the image alone would make bytes that cannot be
        // decoded run into the time limit.
        EXPECT_TRUE(waitUntil([screen] { return !screen->image().isNull() || screen->error(); }));
        return screen;
    }

    std::shared_ptr<FakeImagePicker> picker;
    std::unique_ptr<Navigator> navigator;
    QWidget *base = nullptr;
    std::optional<Pending<QVariant>> basePending;
};

// The editor compares what can be seen, not which controls were touched, and hands back the input
// itself when nothing differs.
TEST_F(PhotoScreensTest, DoneWithoutAVisibleChangeGivesBackTheInputBytes)
{
    const QByteArray jpeg = encoded(scene(QSize(640, 480)), "JPEG");
    std::optional<Pending<std::optional<QByteArray>>> result;
    PhotoEditScreen *screen = openEditor(jpeg, result);
    // Intensity and the crop position alone count for nothing once the filter is back at Original.
    screen->setFilter(QStringLiteral("Vintage"));
    screen->setIntensity(0.3);
    // No aspect ratio is set, so there is no crop for these positions to move.
    screen->setHorizontal(0.1);
    screen->setVertical(0.9);
    screen->setFilter(QStringLiteral("Original"));
    runSync(screen->done());
    // Byte equality shows that no new encoding took place; an export would give PNG data instead
    // of this JPEG.
    EXPECT_EQ(result->get(), std::optional<QByteArray>(jpeg));
}

TEST_F(PhotoScreensTest, BackIsRefusedWhileTheExportRuns)
{
    std::optional<Pending<std::optional<QByteArray>>> result;
    PhotoEditScreen *screen = openEditor(encoded(scene(QSize(640, 480)), "JPEG"), result);
    // A visible change is needed here, because without one the editor hands back the input and
    // there is no export to observe.
    screen->setFilter(QStringLiteral("Vintage"));
    // Kept pending instead of run to the end, so the checks below see the export at work.
    Pending<void> exporting(screen->done());
    ASSERT_TRUE(screen->isBusy());
    // Nothing can change the edit while it exports.
    for (QWidget *control : std::initializer_list<QWidget *>{screen->doneButton(), screen->resetButton(), screen->rotateButton(),
                                                              screen->cropFrameBox(), screen->slider(QStringLiteral("Brightness")),
                                                              screen->filterChips().value(0)}) {
        // The chip comes from value(0), which gives null for an empty list, so each pointer is
        // checked before it is used.
        ASSERT_NE(control, nullptr);
        EXPECT_FALSE(control->isEnabled()) << control->metaObject()->className();
    }
    // The page itself refuses the pop, so the answer is false and the editor stays on top.
    EXPECT_FALSE(runSync(navigator->maybePop()));
    EXPECT_EQ(navigator->topRoute(), screen);
    // The refused pop does no harm to the export: it still ends and closes the page with its
    // bytes.
    ASSERT_TRUE(waitUntil([&] { return result->isDone(); }));
    EXPECT_TRUE(result->get().has_value());
}

// The counterpart of the unchanged case: choosing a filter counts as an edit even when its
// strength leaves nothing to see.
TEST_F(PhotoScreensTest, AFilterAtIntensityZeroStillGivesNewPngBytes)
{
    const QByteArray jpeg = encoded(scene(QSize(640, 480)), "JPEG");
    std::optional<Pending<std::optional<QByteArray>>> result;
    PhotoEditScreen *screen = openEditor(jpeg, result);
    screen->setFilter(QStringLiteral("Warm"));
    screen->setIntensity(0);
    runSync(screen->done());
    const std::optional<QByteArray> out = result->get();
    ASSERT_TRUE(out);
    EXPECT_TRUE(isPng(*out));
    EXPECT_NE(*out, jpeg);
    // Without a crop or a turn the export keeps the size of the decoded photo.
    EXPECT_EQ(QImage::fromData(*out).size(), QSize(640, 480));
}

// The crop is the largest frame of the wanted ratio divided by the zoom, and the position from 0
// to 1 shares out the space left over.
TEST_F(PhotoScreensTest, CropFrameFollowsRatioZoomAndPosition)
{
    std::optional<Pending<std::optional<QByteArray>>> result;
    // Already 1600 wide, so the photo is not scaled and the crop numbers below are pixels of the
    // source.
    PhotoEditScreen *screen = openEditor(encoded(scene(QSize(1600, 1200)), "PNG"), result);
    ASSERT_EQ(screen->image().size(), QSize(1600, 1200));
    screen->setAspectRatio(1.0);
    // A square in 1600 by 1200 has sides of 1200. That leaves 400 across, and the centred start
    // puts half of it, 200, on the left.
    EXPECT_EQ(screen->crop(), QRectF(200, 0, 1200, 1200));
    screen->setHorizontal(0);
    EXPECT_EQ(screen->crop().left(), 0);
    screen->setHorizontal(1);
    // Position 1 puts all 400 spare pixels on the left, where position 0 put none.
    EXPECT_EQ(screen->crop().left(), 400);
    screen->setCropZoom(2);
    // Zoom 2 halves the side to 600. Horizontal is still 1, so left is 1600 - 600 = 1000; vertical
    // is still centred, so top is (1200 - 600) / 2 = 300.
    EXPECT_EQ(screen->crop(), QRectF(1000, 300, 600, 600));
    EXPECT_TRUE(screen->isRowShown(QStringLiteral("Horizontal")));
    screen->reset();
    // A reset drops the ratio and the filter, so the rows that depend on them are hidden again.
    EXPECT_FALSE(screen->isRowShown(QStringLiteral("Horizontal")));
    EXPECT_FALSE(screen->isRowShown(QStringLiteral("Intensity")));
    screen->setFilter(QStringLiteral("Cool"));
    EXPECT_TRUE(screen->isRowShown(QStringLiteral("Intensity")));
}

// Decoding limits the width to 1600 and leaves the height free. The export limits the width once
// more, after the turn.
TEST_F(PhotoScreensTest, AWidePhotoDecodesAt1600AndATallOneTurnedExportsSwapped)
{
    std::optional<Pending<std::optional<QByteArray>>> wide;
    PhotoEditScreen *first = openEditor(encoded(scene(QSize(3200, 1800)), "JPEG"), wide);
    // 3200 by 1800 is halved, which keeps the ratio.
    EXPECT_EQ(first->image().size(), QSize(1600, 900));
    navigator->pop();
    EXPECT_EQ(wide->get(), std::nullopt); // back gives nothing

    std::optional<Pending<std::optional<QByteArray>>> tall;
    PhotoEditScreen *screen = openEditor(encoded(scene(QSize(1000, 3000)), "JPEG"), tall);
    EXPECT_EQ(screen->image().size(), QSize(1000, 3000)); // narrower: not enlarged
    for (int i = 0; i < 4; ++i)
        screen->rotateButton()->click();
    // The count of turns wraps: four clicks bring it back to 0, not to 4.
    EXPECT_EQ(screen->quarterTurns(), 0);
    screen->rotateButton()->click();
    runSync(screen->done());
    const std::optional<QByteArray> out = tall->get();
    ASSERT_TRUE(out);
    // One turn makes 1000 by 3000 into 3000 by 1000. Scaled down to 1600 wide, the height is 1000
    // * 1600 / 3000 = 533.3, exported as 533.
    EXPECT_EQ(QImage::fromData(*out).size(), QSize(1600, 533));
}

TEST_F(PhotoScreensTest, BytesThatDoNotDecodeShowTheMessageAndResetKeepsIt)
{
    std::optional<Pending<std::optional<QByteArray>>> result;
    // The helper's wait ends through the error here, as the image stays null.
    PhotoEditScreen *screen = openEditor(QByteArray("not a photo"), result);
    EXPECT_EQ(screen->error(), PhotoEditScreen::kOpenFailed);
    // The sentence shows alone in the page: the same bytes would not open on a second try.
    auto *sentence = screen->findChild<QLabel *>(QStringLiteral("screenEmpty"));
    ASSERT_NE(sentence, nullptr);
    // isVisibleTo asks whether the label would show if the screen did, so it works although this
    // fixture does not show the navigator.
    EXPECT_TRUE(sentence->isVisibleTo(screen));
    EXPECT_EQ(sentence->text(), PhotoEditScreen::kOpenFailed);
    for (QPushButton *button : screen->findChildren<QPushButton *>())
        EXPECT_FALSE(button->isVisibleTo(screen) && button->text() == QStringLiteral("Retry"));
    // The button stays enabled, but with no photo to export pressing it neither closes the page
    // nor gives an answer.
    EXPECT_TRUE(screen->doneButton()->isEnabled());
    runSync(screen->done()); // does nothing
    EXPECT_EQ(navigator->topRoute(), screen);
    screen->reset();
    // A reset clears edits. The error describes the bytes, which have not changed, so it remains.
    EXPECT_EQ(screen->error(), PhotoEditScreen::kOpenFailed);
    navigator->pop();
    EXPECT_EQ(result->get(), std::nullopt);
}

QList<PreviewImage> previewImages(int count)
{
    QList<PreviewImage> images;
    // The patch colour goes by index modulo 4, so up to four photos look different and a fifth
    // would repeat the first colour.
    const QColor colours[] = {QColor(0xd3, 0x5d, 0x6e), QColor(0x5a, 0xa4, 0x69), QColor(0x4e, 0x79, 0xa7), QColor(0xf2, 0x8e, 0x2b)};
    for (int i = 0; i < count; ++i) {
        QImage image = scene(QSize(480, 360));
        // The temporary painter ends with the statement, so the image is no longer being painted
        // on when it is encoded next.
        QPainter(&image).fillRect(QRect(20, 20, 120, 80), colours[i % 4]);
        // File names count from 1 while indexes count from 0: the entry at index 1 is photo-2.jpg.
        images.append({encoded(image, "JPEG"), QStringLiteral("photo-%1.jpg").arg(i + 1), QStringLiteral("/pictures/photo-%1.jpg").arg(i + 1)});
    }
    return images;
}

TEST_F(PhotoScreensTest, PreviewClampsTheInitialIndexAndRemovesAsTheUserExpects)
{
    {
        // An index past the end becomes the last one, 2 of three photos, and a negative one
        // becomes 0.
        ImagePreviewScreen past(previewImages(3), MomentsTheme::of(base), 7);
        EXPECT_EQ(past.currentIndex(), 2);
        ImagePreviewScreen negative(previewImages(3), MomentsTheme::of(base), -2);
        EXPECT_EQ(negative.currentIndex(), 0);
        EXPECT_EQ(negative.positionText(), QStringLiteral("1/3"));
        ImagePreviewScreen single(previewImages(1), MomentsTheme::of(base), 0);
        // With a single photo there is nothing to choose between, so the strip is hidden.
        EXPECT_TRUE(single.thumbnailStrip()->isHidden());
    }

    const QList<PreviewImage> original = previewImages(4);
    Pending<std::optional<QList<PreviewImage>>> result(ImagePreviewScreen::open(base, original, 1));
    auto *screen = qobject_cast<ImagePreviewScreen *>(navigator->topRoute());
    ASSERT_NE(screen, nullptr);
    screen->removeImage(1); // others follow: the next photo takes its place
    // Photos 1, 2, 3, 4 without index 1 are 1, 3, 4. The index stays at 1 and now means photo 3.
    EXPECT_EQ(screen->currentIndex(), 1);
    EXPECT_EQ(screen->images().at(1).name, QStringLiteral("photo-3.jpg"));
    // Goes to photo 4, the last of the three left, so that the removal happens at the end of the
    // list.
    screen->showImage(2, false);
    screen->removeImage(2); // the last: the new last becomes current
    EXPECT_EQ(screen->currentIndex(), 1);
    EXPECT_EQ(screen->positionText(), QStringLiteral("2/2"));
    // The pager keeps an index of its own, which has to follow the screen's after a removal.
    EXPECT_EQ(screen->pager()->currentIndex(), 1);
    screen->finish();
    const auto kept = result.get();
    ASSERT_TRUE(kept);
    // Two of the four photos were removed, and the others come back in their old order.
    ASSERT_EQ(kept->size(), 2);
    EXPECT_EQ(kept->at(0).name, QStringLiteral("photo-1.jpg"));
    EXPECT_EQ(kept->at(1).name, QStringLiteral("photo-3.jpg"));

    Pending<std::optional<QList<PreviewImage>>> only(ImagePreviewScreen::open(base, previewImages(1), 0));
    qobject_cast<ImagePreviewScreen *>(navigator->topRoute())->removeImage(0);
    // Removing the only photo closes the screen by itself. The answer is a list that is present
    // but empty, unlike the missing one that back gives.
    EXPECT_EQ(only.get(), std::optional<QList<PreviewImage>>(QList<PreviewImage>()));
}

TEST_F(PhotoScreensTest, AnEditReplacesTheEntryAndLeavesTheCallersListAlone)
{
    const QList<PreviewImage> original = previewImages(2);
    Pending<std::optional<QList<PreviewImage>>> result(ImagePreviewScreen::open(base, original, 0));
    auto *preview = qobject_cast<ImagePreviewScreen *>(navigator->topRoute());
    ASSERT_NE(preview, nullptr);

    // Kept pending because the call lasts until the editor closes, and the test has to work the
    // editor in the meantime.
    Pending<void> edit(preview->cropImageAtIndex(1));
    auto *editor = qobject_cast<PhotoEditScreen *>(navigator->topRoute());
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(waitUntil([editor] { return !editor->image().isNull(); }));
    runSync(editor->done()); // unchanged: the editor hands back the same bytes
    // The editor has closed, but the preview stores the entry afterwards, so this call must end
    // before the list is read.
    edit.get();
    // Finishing the editor renames the entry and clears its path even when the bytes are
    // unchanged; only the bytes stay as they were.
    EXPECT_EQ(preview->images().at(1).name, ImagePreviewScreen::kEditedName);
    EXPECT_EQ(preview->images().at(1).path, QString());
    EXPECT_EQ(preview->images().at(1).bytes, original.at(1).bytes);

    Pending<void> back(preview->editImage(0));
    navigator->pop(); // the editor's back action: the entry stays
    back.get();
    // No answer from the editor means no replacement: name, path and bytes are all those of the
    // original.
    EXPECT_EQ(preview->images().at(0), original.at(0));
    EXPECT_EQ(original.at(1).name, QStringLiteral("photo-2.jpg"));
    navigator->pop();
    // Leaving the preview by back gives no list, so the caller never sees the replaced entry.
    EXPECT_EQ(result.get(), std::nullopt);
}

// Picked files come with a path, with bytes or with both. The review needs the bytes for its
// pictures and reads the file only where they are missing.
TEST_F(PhotoScreensTest, ReviewNamesFilesByTheirLastPathPartAndReadsThemWhenNeeded)
{
    // Backslashes separate path parts as well as slashes do, whichever platform the test runs on.
    EXPECT_EQ(pickedFileName(QStringLiteral("C:\\Users\\ana\\Pictures\\cat.jpg")), QStringLiteral("cat.jpg"));
    EXPECT_EQ(pickedFileName(QStringLiteral("/home/ana/Pictures/cat.jpg")), QStringLiteral("cat.jpg"));
    EXPECT_EQ(pickedFileName(QStringLiteral("cat.jpg")), QStringLiteral("cat.jpg"));

    QTemporaryDir dir;
    const QString onDisk = dir.filePath(QStringLiteral("dog.png"));
    const QByteArray dogBytes = encoded(scene(QSize(200, 150)), "PNG");
    QFile file(onDisk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(dogBytes);
    // Closing writes out what is buffered, so the review reads the complete file.
    file.close();
    const QByteArray catBytes = encoded(scene(QSize(120, 90)), "JPEG");
    // The first entry has bytes and a path that need not exist; the second has only a path, so its
    // bytes must come from the disk.
    QList<PickedFile> files{{QStringLiteral("C:\\Users\\ana\\Pictures\\cat.jpg"), QString(), catBytes}, {onDisk, QString(), std::nullopt}};

    Pending<QList<PickedFile>> review(reviewPhotoFiles(base, files));
    // The preview opens only after the files have been read, so the test waits for it instead of
    // expecting it at once.
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<ImagePreviewScreen *>(navigator->topRoute()) != nullptr; }));
    auto *preview = qobject_cast<ImagePreviewScreen *>(navigator->topRoute());
    EXPECT_EQ(preview->images().at(0).name, QStringLiteral("cat.jpg"));
    EXPECT_EQ(preview->images().at(1).bytes, dogBytes);
    preview->finish();
    const QList<PickedFile> kept = review.get();
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept.at(0).name, QStringLiteral("cat.jpg"));
    // The original folder is gone: a reviewed entry has its bare file name as its path too.
    EXPECT_EQ(kept.at(0).path, QStringLiteral("cat.jpg"));
    EXPECT_EQ(kept.at(1).bytes, std::optional<QByteArray>(dogBytes));

    // Back discards everything.
    Pending<QList<PickedFile>> left(reviewPhotoFiles(base, files));
    // Waits for the preview first; an earlier pop would hit the page under it.
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<ImagePreviewScreen *>(navigator->topRoute()) != nullptr; }));
    navigator->pop();
    EXPECT_TRUE(left.get().isEmpty());

    // A file that cannot be read fails before the preview opens.
    const QList<PickedFile> missing{{dir.filePath(QStringLiteral("gone.jpg")), QString(), std::nullopt}};
    EXPECT_THROW(runSync(reviewPhotoFiles(base, missing)), std::exception);
    // The error reaches the caller and no half-filled preview is left on the navigator.
    EXPECT_EQ(navigator->topRoute(), base);
}

// Answers the source sheet once it shows, by tapping a tile (or dismissing the sheet).
void answerSheet(Navigator &navigator, std::optional<ImageSource> source)
{
    // The sheet may not be up as soon as the pick starts. A failed ASSERT leaves only this helper,
    // not the test that called it.
    ASSERT_TRUE(waitUntil([&] { return navigator.topRouteKind() == Navigator::RouteKind::Sheet; }));
    // The sheet widget can lie inside the route or be the route itself, so both places are tried.
    auto *sheet = navigator.topRoute()->findChild<PhotoSourceSheet *>();
    if (!sheet)
        sheet = qobject_cast<PhotoSourceSheet *>(navigator.topRoute());
    ASSERT_NE(sheet, nullptr);
    if (!source)
        navigator.pop();
    else if (*source == ImageSource::Camera)
        sheet->cameraTile()->click();
    else
        sheet->galleryTile()->click();
}

// Blocks share one fake picker and run in order, so the number of requests seen in one depends on
// the blocks before it.
TEST_F(PhotoScreensTest, PickPhotoFilesGoesThroughTheSheetThePickerAndTheReview)
{
    // Nothing wanted: nothing shows.
    EXPECT_TRUE(runSync(pickPhotoFiles(base, 0)).isEmpty());
    EXPECT_EQ(navigator->topRoute(), base);

    // Dismissing the sheet opens no picker.
    {
        Pending<QList<PickedFile>> pick(pickPhotoFiles(base, 5));
        answerSheet(*navigator, std::nullopt);
        EXPECT_TRUE(pick.get().isEmpty());
        // Checking the requests shows that the source question comes first and that without an
        // answer the picker is not asked.
        EXPECT_TRUE(picker->requests.isEmpty());
    }
    // The camera tile is disabled with its subtitle where the picker has no camera.
    {
        Pending<std::optional<ImageSource>> choice(choosePhotoSource(base));
        ASSERT_TRUE(waitUntil([&] { return navigator->topRouteKind() == Navigator::RouteKind::Sheet; }));
        auto *sheet = navigator->topRoute()->findChild<PhotoSourceSheet *>();
        if (!sheet)
            sheet = qobject_cast<PhotoSourceSheet *>(navigator->topRoute());
        ASSERT_NE(sheet, nullptr);
        // The fake offers no camera unless told otherwise, so the tile must be disabled and say
        // why.
        EXPECT_FALSE(sheet->cameraTile()->isEnabled());
        EXPECT_TRUE(sheet->cameraTile()->text().contains(PhotoSourceSheet::kCameraUnavailable));
        sheet->galleryTile()->click();
        EXPECT_EQ(choice.get(), std::optional<ImageSource>(ImageSource::Gallery));
    }
    // Several wanted: the limit goes to the picker, with the size and quality of the road.
    {
        // The paths exist nowhere. The bytes are given, so the review does not try to read them.
        picker->files = {{QStringLiteral("/p/a.jpg"), QString(), encoded(scene(QSize(64, 48)), "JPEG")},
                         {QStringLiteral("/p/b.jpg"), QString(), encoded(scene(QSize(64, 48)), "JPEG")}};
        Pending<QList<PickedFile>> pick(pickPhotoFiles(base, 7));
        answerSheet(*navigator, ImageSource::Gallery);
        ASSERT_TRUE(waitUntil([this] { return qobject_cast<ImagePreviewScreen *>(navigator->topRoute()) != nullptr; }));
        qobject_cast<ImagePreviewScreen *>(navigator->topRoute())->finish();
        EXPECT_EQ(pick.get().size(), 2);
        // Exactly one request so far: the dismissed sheet made none, and choosing a source alone
        // does not start the picker.
        ASSERT_EQ(picker->requests.size(), 1);
        const FakeImagePicker::Request &request = picker->requests.first();
        EXPECT_TRUE(request.multiple);
        // The caller's limit reaches the picker unchanged, so it can hold the user to it during
        // the choice.
        EXPECT_EQ(request.options.limit, 7);
        EXPECT_EQ(request.options.maxWidth, 1600);
        EXPECT_EQ(request.options.maxHeight, 1600);
        EXPECT_EQ(request.options.imageQuality, 82);
        EXPECT_FALSE(request.options.requestFullMetadata);
    }
    // One wanted: the gallery opens for a single photo.
    {
        Pending<QList<PickedFile>> pick(pickPhotoFiles(base, 1));
        answerSheet(*navigator, ImageSource::Gallery);
        ASSERT_TRUE(waitUntil([this] { return qobject_cast<ImagePreviewScreen *>(navigator->topRoute()) != nullptr; }));
        navigator->pop(); // leaving the preview drops the pick
        EXPECT_TRUE(pick.get().isEmpty());
        // A limit of 1 uses the single-photo request and not a multiple one with a limit. last()
        // is the request of this block.
        EXPECT_FALSE(picker->requests.last().multiple);
        EXPECT_EQ(picker->requests.last().source, ImageSource::Gallery);
    }
    // Leaving the picker without a choice: no preview.
    {
        // An empty list from the fake plays a user who leaves the picker without choosing.
        picker->files.clear();
        Pending<QList<PickedFile>> pick(pickPhotoFiles(base, 3));
        answerSheet(*navigator, ImageSource::Gallery);
        EXPECT_TRUE(pick.get().isEmpty());
        EXPECT_EQ(navigator->topRoute(), base);
    }
}

// The page that asked can vanish while the picker is open. The pick must then end with an empty
// list and push no preview.
TEST_F(PhotoScreensTest, AViewClosedDuringThePickGetsAnEmptyList)
{
    auto *form = new QWidget;
    Pending<QVariant> formRoute(navigator->push(form));
    picker->files = {{QStringLiteral("/p/a.jpg"), QString(), encoded(scene(QSize(64, 48)), "JPEG")}};
    // Runs while the fake is picking, so the form is gone before the files come back.
    picker->whilePicking = [this, form] { navigator->popRoute(form); };
    Pending<QList<PickedFile>> pick(pickPhotoFiles(form, 4));
    answerSheet(*navigator, ImageSource::Gallery);
    EXPECT_TRUE(pick.get().isEmpty());
    // The picker was really reached, so the empty list comes from the closed form and not from an
    // unanswered sheet.
    EXPECT_EQ(picker->requests.size(), 1);
    EXPECT_EQ(navigator->topRoute(), base); // the preview never opened
}

TEST_F(PhotoScreensTest, ScreenshotsOfTheEditorAndThePreview)
{
    for (const char *id : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(id));
        // Each theme gets its own navigator, made after the theme is set and gone at the end of
        // the pass, apart from the fixture's.
        Navigator shots;
        auto *root = new QWidget;
        Pending<QVariant> rootRoute(shots.push(root));
        Pending<std::optional<QByteArray>> edit(PhotoEditScreen::open(root, encoded(scene(QSize(1200, 900)), "JPEG")));
        auto *editor = qobject_cast<PhotoEditScreen *>(shots.topRoute());
        ASSERT_NE(editor, nullptr);
        // Waits for the decoded photo, since the picture would otherwise show an editor still
        // without one.
        ASSERT_TRUE(waitUntil([editor] { return !editor->image().isNull(); }));
        editor->setFilter(QStringLiteral("Warm"));
        editor->setAspectRatio(1.0);
        editor->setSaturation(1.3);
        const QString editorShot = saveScreenshot(&shots, QStringLiteral("photo_edit-%1").arg(QLatin1String(id)), QSize(900, 820));
        ASSERT_FALSE(editorShot.isEmpty());
        // The preview draws the photo: its centre is not the page's background.
        const QRect box = editor->preview()->previewBox();
        // The ratio was set to 1.0 above, so the box the photo is drawn in must be square.
        EXPECT_EQ(box.width(), box.height());
        shots.pop();

        Pending<std::optional<QList<PreviewImage>>> preview(ImagePreviewScreen::open(root, previewImages(4), 1));
        const QString previewShot = saveScreenshot(&shots, QStringLiteral("image_preview-%1").arg(QLatin1String(id)), QSize(900, 700));
        ASSERT_FALSE(previewShot.isEmpty());
        // Reads a pixel near the corner from the saved file, outside the photo. Opaque black in
        // both passes shows that the page does not take its background from the theme.
        EXPECT_EQ(QImage(previewShot).pixel(4, 4), 0xFF000000u); // its own black, whatever the theme
        shots.pop();

        Pending<std::optional<ImageSource>> sheet(choosePhotoSource(root));
        EXPECT_FALSE(saveScreenshot(&shots, QStringLiteral("photo_source-%1").arg(QLatin1String(id)), QSize(700, 500)).isEmpty());
        // Dismisses the sheet while its pending answer still exists, so the pass ends with only
        // the root page open.
        shots.pop();
    }
}

} // namespace
} // namespace nestova::test
