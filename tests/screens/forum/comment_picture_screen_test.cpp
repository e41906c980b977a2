/*
 * Opens the full-screen picture of a comment against the test backend and looks at what ends up on
 * screen. The fixture puts a route "Below" at the bottom of a Navigator, open() pushes a screen
 * for one picture name, and the pending result of that route is kept in `shown`. Loading is
 * asynchronous, so the tests wait until the photo state leaves `loading` before they judge content
 * or pixels. Tests that open several pictures drop `shown` and pop the route before the next one.
 */
#include <QLabel>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/config/campus_palette.h"
#include "app/screens/forum/comment_cards.h"
#include "app/services/utility/remote_content_cache.h"
#include "app/widgets/zoomable_image_view.h"
#include "engine/navigator.h"
#include "tests/support/app_test.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

class CommentPictureScreenTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        // A new shared cache for this test, so a picture loaded by an earlier test cannot answer
        // in place of the backend.
        RemoteContentCache::setShared(std::make_shared<RemoteContentCache>(QString()));
        // Upright on purpose: 200x300 in an 800x600 window leaves strips at the sides, where the
        // screenshot test looks for the backdrop.
        backend->on("GET", "/pictures/cat.png", FakeReply::raw(encodedImage(Qt::darkYellow, QSize(200, 300)), "image/png"));
        backend->on("GET", "/pictures/text.png", FakeReply::raw("not a picture", "image/png"));
        backend->on("GET", "/pictures/gone.png", FakeReply::error(404, "NOT_FOUND", "Gone"));
        navigator = std::make_unique<Navigator>();
        navigator->resize(800, 600);
        navigator->push(new QWidget, QStringLiteral("Below"));
    }
    void TearDown() override
    {
        // The pending result goes before the navigator whose route it belongs to, and the cache is
        // reset once the screens are gone.
        shown.reset();
        navigator.reset();
        RemoteContentCache::resetShared();
        BackendTest::TearDown();
    }
    CommentPictureScreen *open(const char *name)
    {
        auto *screen = new CommentPictureScreen(backend->apiRoot() + "/pictures/" + QLatin1String(name));
        shown = std::make_unique<Pending<QVariant>>(navigator->push(screen, QStringLiteral("CommentPictureScreen")));
        return screen;
    }

    std::unique_ptr<Navigator> navigator;
    std::unique_ptr<Pending<QVariant>> shown;
};

// The picture shows zoomable from half its fitted size to five times it; a refused address and
// bytes that are no picture both show the broken mark, without a sentence.
TEST_F(CommentPictureScreenTest, ShowsThePictureOrTheBrokenMark)
{
    struct Case {
        const char *name;
        FullScreenPhotoPage::PhotoState state;
    };
    const Case cases[] = {
        {"cat.png", FullScreenPhotoPage::PhotoState::photo},
        {"text.png", FullScreenPhotoPage::PhotoState::broken},
        {"gone.png", FullScreenPhotoPage::PhotoState::broken},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CommentPictureScreen *screen = open(c.name);
        EXPECT_EQ(screen->objectName(), QStringLiteral("CommentPictureScreen"));
        // Looked at straight after the push, before any wait lets an answer in.
        EXPECT_EQ(screen->content(), nullptr) << "nothing but the placeholder while it loads";
        ASSERT_TRUE(waitUntil([&] { return screen->photoState(0) != FullScreenPhotoPage::PhotoState::loading; }));
        EXPECT_EQ(screen->photoState(0), c.state);
        if (c.state == FullScreenPhotoPage::PhotoState::photo) {
            auto *zoom = qobject_cast<ZoomableImageView *>(screen->content());
            // Stops here if the content is another widget, since the lines below use the pointer.
            ASSERT_NE(zoom, nullptr);
            EXPECT_EQ(zoom->minScale(), 0.5);
            EXPECT_EQ(zoom->maxScale(), 5.0);
        } else {
            EXPECT_EQ(screen->content(), screen->brokenMark(0));
            EXPECT_EQ(screen->content()->findChild<QLabel *>(QStringLiteral("photoBrokenText")), nullptr);
        }
        shown.reset();
        navigator->pop();
    }
}

// "Close" closes the picture.
TEST_F(CommentPictureScreenTest, CloseGoesBack)
{
    CommentPictureScreen *screen = open("cat.png");
    EXPECT_EQ(screen->closeButton()->toolTip(), QStringLiteral("Close"));
    EXPECT_EQ(screen->closeButton()->accessibleName(), QStringLiteral("Close"));
    screen->closeButton()->click();
    // The route may leave after the click has returned, so the test waits for the name on top.
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteName() == QLatin1String("Below"); }));
}

TEST_F(CommentPictureScreenTest, Screenshots)
{
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        for (const char *name : {"cat.png", "gone.png"}) {
            CommentPictureScreen *screen = open(name);
            ASSERT_TRUE(waitUntil([&] { return screen->photoState(0) != FullScreenPhotoPage::PhotoState::loading; }));
            // section() keeps the part before the first dot, so "cat.png" in the light theme is
            // saved as comment_picture_cat_light.
            const QString path = saveScreenshot(
                navigator.get(), QStringLiteral("comment_picture_%1_%2").arg(QString::fromLatin1(name).section('.', 0, 0), QLatin1String(theme)),
                navigator->size());
            ASSERT_FALSE(path.isEmpty());
            // Reads the saved file back, so the colours checked are those that were really
            // written.
            const QImage shot(path);
            // The photo pages' navy beside the (upright) picture or around the mark, whatever the
            // theme; the picture in the middle.
            EXPECT_TRUE(nearColour(shot.pixelColor(4, shot.height() - 4), QColor::fromRgba(CampusPalette::of(screen).photoBackdrop())));
            // Null for the broken mark, so the middle pixel is compared just for the picture that
            // loaded.
            if (screen->zoomView(0)) {
                EXPECT_TRUE(nearColour(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(Qt::darkYellow)));
            }
            shown.reset();
            navigator->pop();
        }
    }
}

} // namespace
} // namespace nestova::test
