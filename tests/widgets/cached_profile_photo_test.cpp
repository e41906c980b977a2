#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QThreadPool>

#include "app/services/data/chat_erasure_registry.h"
#include "app/services/data/local_cache_service.h"
#include "app/widgets/cached_profile_photo.h"
#include "tests/support/api_root.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"
#include "tests/support/storage_test.h"

namespace nestova::test {
namespace {

QByteArray png(QColor colour) { return encodedImage(colour, QSize(8, 8)); }

class CachedProfilePhotoTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        ChatErasureRegistry::resetShared();
        LocalCacheService::resetShared();
        backend = std::make_unique<FakeBackend>();
        useAsApiRoot(*backend);
        backend->on("GET", "/photos/red.png", FakeReply::raw(png(Qt::red), "image/png"));
        backend->on("GET", "/photos/blue.png", FakeReply::raw(png(Qt::blue), "image/png"));
        backend->on("GET", "/photos/text.png", FakeReply::raw("not an image", "image/png"));
        backend->on("GET", "/photos/missing.png", FakeReply::empty(404));
    }
    void TearDown() override
    {
        LocalCacheService::resetShared();
        ChatErasureRegistry::resetShared();
        backend.reset();
        StorageTest::TearDown();
    }
    QString url(const QString &name) { return backend->apiRoot() + "/photos/" + name; }
    // Shows the view and waits until its request settled. The spy goes with this call: a
    // connection that outlived it would write to its dead frame when the view settles again.
    void showAndSettle(CachedProfilePhoto &view)
    {
        QSignalSpy settled(&view, &CachedProfilePhoto::settled);
        view.resize(48, 48);
        view.show();
        ASSERT_TRUE(waitUntil([&] { return settled.count() > 0; }));
    }

    std::unique_ptr<FakeBackend> backend;
};

TEST_F(CachedProfilePhotoTest, ShowsThePhotoOrTheFallback)
{
    struct Case {
        QString name;
        bool image;
    };
    for (const Case &c : {Case{"red.png", true}, Case{"text.png", false}, Case{"missing.png", false}, Case{"", false}}) {
        CachedProfilePhoto view(c.name.isEmpty() ? QString() : url(c.name));
        showAndSettle(view);
        EXPECT_EQ(view.isShowingImage(), c.image) << qPrintable(c.name);
        EXPECT_EQ(view.fallbackView()->isVisible(), !c.image) << qPrintable(c.name);
    }
    // A given fallback view takes the icon's place.
    auto *initials = new QLabel(QStringLiteral("AB"));
    CachedProfilePhoto withFallback(url("missing.png"), CachedProfilePhoto::Fit::Cover, initials);
    showAndSettle(withFallback);
    EXPECT_EQ(withFallback.fallbackView(), initials);
    EXPECT_TRUE(initials->isVisible());
}

// Cut to a circle, the photo leaves the corners to what lies behind and blends its edge.
TEST_F(CachedProfilePhotoTest, ACircularPhotoHasASmoothEdge)
{
    QWidget host;
    QPalette white = host.palette();
    white.setColor(QPalette::Window, Qt::white);
    host.setPalette(white);
    host.setAutoFillBackground(true);
    host.resize(48, 48);
    auto *view = new CachedProfilePhoto(url("red.png"), CachedProfilePhoto::Fit::Cover, nullptr, nullptr, &host);
    view->setCircular(true);
    view->resize(48, 48);
    QSignalSpy settled(view, &CachedProfilePhoto::settled);
    host.show();
    ASSERT_TRUE(waitUntil([&] { return settled.count() > 0; }));
    ASSERT_TRUE(view->isShowingImage());
    const QImage shot = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.pixelColor(24, 24), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(1, 1), QColor(Qt::white)) << "a corner outside the circle";
    int blended = 0;
    for (int x = 0; x < 24; ++x) {
        const QColor c = shot.pixelColor(x, 8);
        blended += c != QColor(Qt::red) && c != QColor(Qt::white);
    }
    EXPECT_GE(blended, 1) << "the edge is cut pixel by pixel";
}

// The photo is scaled once per size and kept between repaints: a new size, shape or image must
// still be drawn anew.
TEST_F(CachedProfilePhotoTest, TheDrawnPhotoFollowsItsSizeItsShapeAndItsImage)
{
    backend->on("GET", "/photos/wide.png", FakeReply::raw(encodedImage(Qt::red, QSize(16, 8)), "image/png"));
    backend->on("GET", "/photos/wide-blue.png", FakeReply::raw(encodedImage(Qt::blue, QSize(16, 8)), "image/png"));
    QWidget host;
    QPalette white = host.palette();
    white.setColor(QPalette::Window, Qt::white);
    host.setPalette(white);
    host.setAutoFillBackground(true);
    host.resize(96, 96);
    auto *view = new CachedProfilePhoto(url("wide.png"), CachedProfilePhoto::Fit::Contain, nullptr, nullptr, &host);
    view->resize(48, 48);
    QSignalSpy settled(view, &CachedProfilePhoto::settled);
    host.show();
    ASSERT_TRUE(waitUntil([&] { return settled.count() > 0; }));
    const auto at = [&](int x, int y) { return host.grab().toImage().convertToFormat(QImage::Format_RGB32).pixelColor(x, y); };
    EXPECT_EQ(at(24, 5), QColor(Qt::white)) << "above the photo, fitted 48 x 24";
    EXPECT_EQ(at(24, 24), QColor(Qt::red));
    EXPECT_EQ(at(80, 40), QColor(Qt::white)) << "outside the view";

    view->resize(96, 96);
    EXPECT_EQ(at(48, 20), QColor(Qt::white)) << "above the photo, fitted 96 x 48";
    EXPECT_EQ(at(80, 40), QColor(Qt::red)) << "the larger view is filled";
    EXPECT_EQ(at(2, 26), QColor(Qt::red));

    view->setCircular(true);
    EXPECT_EQ(at(2, 26), QColor(Qt::white)) << "outside the circle";
    EXPECT_EQ(at(48, 48), QColor(Qt::red));

    view->setSource(url("wide-blue.png"));
    ASSERT_TRUE(waitUntil([&] { return settled.count() > 1; }));
    EXPECT_EQ(at(48, 48), QColor(Qt::blue));
    EXPECT_EQ(at(2, 26), QColor(Qt::white));
}

// Rounded corners leave what lies behind showing; a banner over a card rounds only its top.
TEST_F(CachedProfilePhotoTest, RoundedCornersCutThePhoto)
{
    struct Case {
        bool topOnly;
        QColor bottomLeft;
    };
    for (const Case &c : {Case{false, Qt::white}, Case{true, Qt::red}}) {
        QWidget host;
        QPalette white = host.palette();
        white.setColor(QPalette::Window, Qt::white);
        host.setPalette(white);
        host.setAutoFillBackground(true);
        host.resize(48, 48);
        auto *view = new CachedProfilePhoto(url("red.png"), CachedProfilePhoto::Fit::Cover, nullptr, nullptr, &host);
        view->resize(48, 48);
        QSignalSpy settled(view, &CachedProfilePhoto::settled);
        host.show();
        ASSERT_TRUE(waitUntil([&] { return settled.count() > 0; }));
        const auto at = [&](int x, int y) { return host.grab().toImage().convertToFormat(QImage::Format_RGB32).pixelColor(x, y); };
        EXPECT_EQ(at(1, 1), QColor(Qt::red)) << "square until rounded";
        view->setCornerRadius(16, c.topOnly);
        EXPECT_EQ(at(1, 1), QColor(Qt::white)) << c.topOnly;
        EXPECT_EQ(at(46, 1), QColor(Qt::white)) << c.topOnly;
        EXPECT_EQ(at(1, 46), c.bottomLeft) << c.topOnly;
        EXPECT_EQ(at(24, 24), QColor(Qt::red)) << c.topOnly;
    }
}

TEST_F(CachedProfilePhotoTest, AsksAgainOnlyForAnotherUrlOrCache)
{
    CachedProfilePhoto view(url("red.png"));
    showAndSettle(view);
    ASSERT_TRUE(view.isShowingImage());
    const QColor before = view.grab().toImage().pixelColor(24, 24);
    view.setSource(url("red.png"));
    EXPECT_EQ(view.requestCount(), 1);

    QSignalSpy settled(&view, &CachedProfilePhoto::settled);
    view.setSource(url("blue.png"));
    EXPECT_TRUE(view.isShowingImage()); // the old picture stays until the new one is in
    ASSERT_TRUE(waitUntil([&] { return settled.count() > 0; }));
    EXPECT_EQ(view.requestCount(), 2);
    EXPECT_NE(view.grab().toImage().pixelColor(24, 24), before);

    auto other = std::make_shared<LocalCacheService>();
    view.setSource(url("blue.png"), other);
    EXPECT_EQ(view.requestCount(), 3);
    EXPECT_EQ(backend->count("GET", "/photos/blue.png"), 1); // the plain store had it
}

// The cache answers later the first time (a download) and at once afterwards (the finished
// load it keeps): the view settles either way, in the second case without a download.
TEST_F(CachedProfilePhotoTest, TakesAnAnswerThatComesLaterOrAtOnce)
{
    backend->on("GET", "/photos/slow.png", FakeReply::raw(png(Qt::green), "image/png").held());
    CachedProfilePhoto later(url("slow.png"));
    QSignalSpy laterSettled(&later, &CachedProfilePhoto::settled);
    later.resize(48, 48);
    later.show();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_EQ(laterSettled.count(), 0);
    EXPECT_TRUE(later.isShowingFallback());
    backend->release();
    ASSERT_TRUE(waitUntil([&] { return laterSettled.count() == 1; }));
    EXPECT_TRUE(later.isShowingImage());

    for (int i = 0; i < 20; ++i) {
        CachedProfilePhoto atOnce(url("slow.png"));
        QSignalSpy settled(&atOnce, &CachedProfilePhoto::settled);
        atOnce.resize(48, 48);
        atOnce.show();
        ASSERT_TRUE(waitUntil([&] { return settled.count() == 1; })) << "view " << i;
        EXPECT_TRUE(atOnce.isShowingImage());
    }
    // Given another photo and then the held one again, a shown view takes the held one at once.
    later.setSource(url("red.png"));
    ASSERT_TRUE(waitUntil([&] { return laterSettled.count() == 2; }));
    later.setSource(url("slow.png"));
    ASSERT_TRUE(waitUntil([&] { return laterSettled.count() == 3; }));
    EXPECT_EQ(backend->count("GET", "/photos/slow.png"), 1);
}

// A view closed or given another photo while its load is pending: the load still finishes for
// the cache, and its late answer changes nothing.
TEST_F(CachedProfilePhotoTest, ALateAnswerForAClosedOrReplacedViewIsDropped)
{
    backend->on("GET", "/photos/slow.png", FakeReply::raw(png(Qt::green), "image/png").held());
    auto *closed = new CachedProfilePhoto(url("slow.png"));
    closed->resize(48, 48);
    closed->show();
    CachedProfilePhoto replaced(url("slow.png"));
    QSignalSpy replacedSettled(&replaced, &CachedProfilePhoto::settled);
    replaced.resize(48, 48);
    replaced.show();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; })); // one download for both
    delete closed;
    replaced.setSource(url("red.png"));
    ASSERT_TRUE(waitUntil([&] { return replacedSettled.count() == 1; }));
    const QColor red = replaced.grab().toImage().pixelColor(24, 24);

    backend->release();
    // Awaiting the same load from here returns after both views' waits have resumed.
    const QByteArray bytes = runSync(LocalCacheService::shared()->profilePhoto(url("slow.png")));
    EXPECT_FALSE(bytes.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(replacedSettled.count(), 1);
    EXPECT_EQ(replaced.grab().toImage().pixelColor(24, 24), red);
    EXPECT_EQ(replaced.photoUrl(), url("red.png"));
    EXPECT_EQ(backend->count("GET", "/photos/slow.png"), 1);
}

// An avatar holds the photo at the size it is drawn, never a camera photo's own pixels, and
// a picture past the decoder's limit shows the fallback.
TEST_F(CachedProfilePhotoTest, KeepsOnlyThePhotoAtTheSizeShown)
{
    backend->on("GET", "/photos/camera.png", FakeReply::raw(encodedImage(Qt::red, QSize(1600, 1200)), "image/png"));
    backend->on("GET", "/photos/huge.png", FakeReply::raw(blankOneBitPng(QSize(9000, 9000)), "image/png"));
    CachedProfilePhoto view(url("camera.png"));
    showAndSettle(view);
    ASSERT_TRUE(view.isShowingImage());
    const QSize shown = (QSizeF(48, 48) * view.devicePixelRatioF()).toSize();
    EXPECT_EQ(view.image().height(), shown.height()); // covers the view, 4:3
    EXPECT_LE(view.image().width(), shown.width() * 4 / 3 + 1);
    EXPECT_LE(view.image().sizeInBytes(), qsizetype(shown.width()) * shown.height() * 2 * 4);

    // Grown, the view reads the kept bytes again at its new size, without asking again.
    view.resize(240, 240);
    ASSERT_TRUE(waitUntil([&] { return view.image().height() >= 240; }));
    EXPECT_LT(view.image().height(), 1200);
    EXPECT_EQ(view.requestCount(), 1);

    CachedProfilePhoto huge(url("huge.png"));
    showAndSettle(huge);
    EXPECT_TRUE(huge.isShowingFallback());
}

// A view destroyed or given another photo while its photo is being decoded drops the late
// picture (a destroyed one is checked under the address sanitizer).
TEST_F(CachedProfilePhotoTest, ADecodeEndingAfterTheViewWentOrMovedOnIsDropped)
{
    backend->on("GET", "/photos/camera.png", FakeReply::raw(encodedImage(Qt::green, QSize(1600, 1200)), "image/png"));
    auto *closed = new CachedProfilePhoto(url("camera.png"));
    showAndSettle(*closed);
    CachedProfilePhoto replaced(url("camera.png"));
    showAndSettle(replaced);

    closed->resize(400, 400);   // a decode at the new size starts on a worker
    replaced.resize(400, 400);  // and another one here
    delete closed;
    QSignalSpy settled(&replaced, &CachedProfilePhoto::settled);
    replaced.setSource(url("red.png"));
    ASSERT_TRUE(waitUntil([&] { return settled.count() == 1; }));
    QThreadPool::globalInstance()->waitForDone(); // every decode ended
    QCoreApplication::sendPostedEvents();         // and its answer reached the UI thread
    QCoreApplication::processEvents();
    EXPECT_EQ(replaced.image().size(), QSize(8, 8)); // the red photo, not the late green one
    EXPECT_EQ(replaced.image().pixelColor(4, 4), QColor(Qt::red));
}

TEST_F(CachedProfilePhotoTest, ADeletedPictureShowsTheIcon)
{
    ChatErasureRegistry::shared().erasedProfiles().insert(LocalCacheService::profileKey(url("red.png")));
    CachedProfilePhoto view(url("red.png"));
    showAndSettle(view);
    EXPECT_TRUE(view.isShowingFallback());
    EXPECT_EQ(backend->requests().size(), 0);
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        EXPECT_FALSE(saveScreenshot(&view, QStringLiteral("cached_profile_photo_icon_") + theme, QSize(48, 48)).isEmpty());
    }
}

} // namespace
} // namespace nestova::test
