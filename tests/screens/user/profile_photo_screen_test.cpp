/*
 * Opens the profile photo screen on a real navigator and checks what it shows while a photo loads,
 * after it has been decoded and when it cannot be decoded. The fake backend offers one good
 * picture, one reply that is not an image and one that is held until released. Tests wait first
 * for the zoom view or the settled flag and then inspect the screen, since loading and decoding
 * finish later than the push. A plain route lies underneath, so closing the page has somewhere to
 * return to.
 */
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/screens/user/profile_photo_screen.h"
#include "app/services/data/local_cache_service.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/zoomable_image_view.h"
#include "engine/navigator.h"
#include "tests/support/app_test.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// Shares the navigator, the three photo routes and the flag that tells when the latest photo has
// settled.
class ProfilePhotoScreenTest : public BackendTest {
protected:
    // The shared cache is reset before the routes are set up, as a photo kept from an earlier test
    // could otherwise appear without a request. "Below" is pushed last, so the photo page is never
    // the bottom route and a close can be recognised by name.
    void SetUp() override
    {
        BackendTest::SetUp();
        LocalCacheService::resetShared();
        backend->on("GET", "/photos/me.png", FakeReply::raw(encodedImage(QColor(30, 120, 200), QSize(600, 400)), "image/png"));
        backend->on("GET", "/photos/text.png", FakeReply::raw("not an image", "image/png"));
        backend->on("GET", "/photos/slow.png", FakeReply::raw(encodedImage(QColor(200, 90, 30), QSize(300, 300)), "image/png").held());
        navigator = std::make_unique<Navigator>();
        navigator->resize(800, 700);
        navigator->show();
        navigator->push(new QWidget, QStringLiteral("Below"));
    }
    // Releases the push result before its navigator, and the navigator with its pages before the
    // cache and backend they use.
    void TearDown() override
    {
        pushed.reset();
        navigator.reset();
        LocalCacheService::resetShared();
        BackendTest::TearDown();
    }
    // Connects to the settled signal before pushing, so a photo that settles at once is not
    // missed. Each call makes a new flag and the connection holds its own share of it, so a late
    // signal from an earlier page cannot mark the current one as settled.
    ProfilePhotoScreen *open(const QString &name)
    {
        auto *screen = new ProfilePhotoScreen(backend->apiRoot() + "/photos/" + name);
        auto settled = std::make_shared<bool>(false);
        photoSettled = settled;
        QObject::connect(screen->photo(), &CachedProfilePhoto::settled, screen, [settled] { *settled = true; });
        pushed = std::make_unique<Pending<QVariant>>(navigator->push(screen, QStringLiteral("ProfilePhotoScreen")));
        return screen;
    }

    std::unique_ptr<Navigator> navigator;
    std::unique_ptr<Pending<QVariant>> pushed;
    std::shared_ptr<bool> photoSettled; // the last opened page's photo was answered (or failed) and decoded
};

// The picture zooms from its fitted size (1×, the least) up to 5×, not beyond either bound.
TEST_F(ProfilePhotoScreenTest, ZoomsBetweenTheFittedSizeAndFiveTimesIt)
{
    ProfilePhotoScreen *screen = open("me.png");
    // There is no zoom view until the picture has been decoded, so its presence is the sign that
    // zooming can be tested.
    ASSERT_TRUE(waitUntil([&] { return screen->zoomView() != nullptr; }));
    ZoomableImageView *zoom = screen->zoomView();
    EXPECT_FALSE(screen->showsFallback());
    // Measured before any zooming, as the base for the width check below.
    const QRectF fitted = zoom->imageRect();
    // Pairs of the scale asked for and the scale kept: 0.5 is raised to 1, 9 is cut to 5, and
    // values between the bounds pass unchanged. The 9 must stay last, because the width check
    // after the loop expects the view to stand at 5.
    const std::pair<double, double> cases[] = {{0.5, 1.0}, {1.0, 1.0}, {3.0, 3.0}, {5.0, 5.0}, {9.0, 5.0}};
    for (const auto &[asked, kept] : cases) {
        zoom->setScale(asked);
        EXPECT_DOUBLE_EQ(zoom->scale(), kept) << asked;
    }
    EXPECT_NEAR(zoom->imageRect().width(), fitted.width() * 5, 1);
    zoom->resetZoom();
    EXPECT_DOUBLE_EQ(zoom->scale(), 1.0);
}

// The page shows the photo as fetched (600 × 400 here, under the screen's size), not at the size
// of its hidden loader; a preview from the opening view shows at once, until the photo lands.
TEST_F(ProfilePhotoScreenTest, ThePhotoShowsAtItsOwnSizeAfterThePreview)
{
    // At 40 × 40 it cannot be confused with the 600 × 400 photo, so the image size alone tells
    // which of the two is showing.
    QImage preview(QSize(40, 40), QImage::Format_ARGB32);
    preview.fill(QColor(30, 120, 200));
    // Built here rather than through open(), which passes no preview. The settled flag is
    // therefore not set up, and the test watches the image size instead.
    auto *screen = new ProfilePhotoScreen(backend->apiRoot() + "/photos/me.png", preview);
    pushed = std::make_unique<Pending<QVariant>>(navigator->push(screen, QStringLiteral("ProfilePhotoScreen")));
    ASSERT_NE(screen->zoomView(), nullptr) << "the preview shows as soon as the page does";
    EXPECT_EQ(screen->zoomView()->image().size(), QSize(40, 40));
    ASSERT_TRUE(waitUntil([&] { return screen->zoomView()->image().size() != QSize(40, 40); }));
    EXPECT_EQ(screen->zoomView()->image().size(), QSize(600, 400));
    EXPECT_FALSE(screen->showsFallback());
}

// Until the bytes come the loading placeholder shows; when they are no picture, "Photo
// unavailable" stands in; the page still closes with "Close photo".
TEST_F(ProfilePhotoScreenTest, PlaceholderUntilThePictureFallbackWhenItFails)
{
    ProfilePhotoScreen *slow = open("slow.png");
    // Once the reply is held, the request has certainly been made, so the checks below look at a
    // page that is waiting and not at one that has yet to start.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(slow->isLoading());
    EXPECT_FALSE(slow->showsFallback());
    EXPECT_EQ(slow->zoomView(), nullptr);
    // The fallback widget exists with its text even while it is not shown, so it can be read at
    // this point.
    EXPECT_EQ(slow->fallback()->findChild<QLabel *>("profilePhotoUnavailable")->text(), "Photo unavailable");
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return slow->zoomView() != nullptr && !slow->showsFallback(); }));
    pushed.reset();
    navigator->pop();

    ProfilePhotoScreen *broken = open("text.png");
    // The request succeeds and claims to be a PNG, so it is the decoding that fails. Settling is
    // awaited because the fallback is not due before then.
    ASSERT_TRUE(waitUntil([&] { return broken->photo()->requestCount() > 0; }));
    ASSERT_TRUE(waitUntil([&] { return *photoSettled; }));
    EXPECT_TRUE(broken->showsFallback());
    EXPECT_EQ(broken->zoomView(), nullptr);
    auto *close = broken->findChild<QToolButton *>("profilePhotoClose");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->toolTip(), "Close photo");
    // Pressing the button must take the page off the navigator, which shows by "Below" being on
    // top again.
    close->click();
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteName() == "Below"; }));
}

// In a small space the broken-image mark and its text shrink together to fit; with room they
// keep their own size.
TEST_F(ProfilePhotoScreenTest, TheFallbackShrinksToFitASmallSpace)
{
    ProfilePhotoScreen *screen = open("text.png");
    ASSERT_TRUE(waitUntil([&] { return screen->photo()->requestCount() > 0; }));
    ASSERT_TRUE(waitUntil([&] { return *photoSettled; }));
    ASSERT_TRUE(screen->showsFallback());
    QWidget *mark = screen->fallback();
    auto *text = mark->findChild<QLabel *>("profilePhotoUnavailable");
    auto *icon = mark->findChild<QLabel *>("profilePhotoUnavailableIcon");
    ASSERT_NE(text, nullptr);
    ASSERT_NE(icon, nullptr);
    // The starting point for the cases: full scale, a 48 pixel icon, and the text width that
    // shrunken text is compared with.
    EXPECT_DOUBLE_EQ(screen->fallbackScale(), 1.0);
    EXPECT_EQ(icon->pixmap().size(), QSize(48, 48));
    const int fullWidth = text->width();

    struct Case {
        QSize size;
        bool shrunk;
    };
    // Each small size is tight in its own way: 40 × 30 in both directions, 400 × 40 in height,
    // being lower than the icon, and 60 × 400 in width, where the icon would fit but the text does
    // not. 300 × 200 has room for both.
    const Case cases[] = {{QSize(40, 30), true}, {QSize(400, 40), true}, {QSize(60, 400), true}, {QSize(300, 200), false}};
    for (const Case &c : cases) {
        // Resizes the fallback itself and not the window, and expects the new scale at once,
        // without waiting for events.
        mark->resize(c.size);
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.size.width()).arg(c.size.height()).toStdString());
        EXPECT_EQ(screen->fallbackScale() < 1.0, c.shrunk);
        // Everything stays inside the space, the text on one line.
        EXPECT_TRUE(mark->rect().contains(icon->geometry())) << icon->geometry().width();
        EXPECT_TRUE(mark->rect().contains(text->geometry()));
        // Holds in the roomy case too: extra space must not enlarge the icon beyond its own size.
        EXPECT_LE(icon->pixmap().width(), 48);
        if (c.shrunk)
            EXPECT_LT(text->width(), fullWidth);
        EXPECT_EQ(text->text(), "Photo unavailable");
    }
}

// Writes four pictures, each photo in each theme, named after the file without its ending, as in
// "profile_photo_me_dark". Nothing is compared with a stored picture.
TEST_F(ProfilePhotoScreenTest, Screenshots)
{
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        for (const char *name : {"me.png", "text.png"}) {
            ProfilePhotoScreen *screen = open(QString::fromLatin1(name));
            ASSERT_TRUE(waitUntil([&] { return screen->photo()->requestCount() > 0; }));
            ASSERT_TRUE(waitUntil([&] { return *photoSettled; }));
            // The unreadable photo has no zoom view, so the scale is set just for the good one,
            // which is then pictured at 2×.
            if (screen->zoomView())
                screen->zoomView()->setScale(2.0);
            letRealTimePass(30ms);
            saveScreenshot(navigator.get(), QStringLiteral("profile_photo_%1_%2").arg(QString::fromLatin1(name).section('.', 0, 0), QLatin1String(theme)),
                           navigator->size());
            pushed.reset();
            navigator->pop();
        }
    }
}

} // namespace
} // namespace nestova::test
