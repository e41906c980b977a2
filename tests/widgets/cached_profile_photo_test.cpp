#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>

#include "app/services/data/chat_erasure_registry.h"
#include "app/services/data/local_cache_service.h"
#include "app/widgets/cached_profile_photo.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"
#include "tests/support/storage_test.h"

namespace nestova::test {
namespace {

QByteArray png(QColor colour)
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class CachedProfilePhotoTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        ChatErasureRegistry::resetShared();
        LocalCacheService::resetShared();
        backend = std::make_unique<FakeBackend>();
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
    // Shows the view and waits until its request settled.
    void showAndSettle(CachedProfilePhoto &view)
    {
        bool settled = false;
        QObject::connect(&view, &CachedProfilePhoto::settled, [&] { settled = true; });
        view.resize(48, 48);
        view.show();
        ASSERT_TRUE(waitUntil([&] { return settled; }));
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

TEST_F(CachedProfilePhotoTest, AsksAgainOnlyForAnotherUrlOrCache)
{
    CachedProfilePhoto view(url("red.png"));
    showAndSettle(view);
    ASSERT_TRUE(view.isShowingImage());
    const QColor before = view.grab().toImage().pixelColor(24, 24);
    view.setSource(url("red.png"));
    EXPECT_EQ(view.requestCount(), 1);

    bool settled = false;
    QObject::connect(&view, &CachedProfilePhoto::settled, [&] { settled = true; });
    view.setSource(url("blue.png"));
    EXPECT_TRUE(view.isShowingImage()); // the old picture stays until the new one is in
    ASSERT_TRUE(waitUntil([&] { return settled; }));
    EXPECT_EQ(view.requestCount(), 2);
    EXPECT_NE(view.grab().toImage().pixelColor(24, 24), before);

    auto other = std::make_shared<LocalCacheService>();
    settled = false;
    view.setSource(url("blue.png"), other);
    EXPECT_EQ(view.requestCount(), 3);
    // Settled before the test ends, so that no read of the other cache outlives its stores.
    ASSERT_TRUE(waitUntil([&] { return settled; }));
    EXPECT_EQ(backend->count("GET", "/photos/blue.png"), 1); // the plain store had it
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
