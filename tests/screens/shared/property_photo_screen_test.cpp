#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "app/screens/shared/property_photo_screen.h"
#include "app/services/media/photo_fetch.h"
#include "app/utils/failures.h"
#include "app/widgets/photo_pager.h"
#include "engine/navigator.h"
#include "tests/support/api_root.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

class PropertyPhotoScreenTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        backend = std::make_unique<FakeBackend>();
        useAsApiRoot(*backend);
        backend->on("GET", QStringLiteral("/photos/one.png"), FakeReply::raw(encodedImage(Qt::darkCyan), "image/png"));
        backend->on("GET", QStringLiteral("/photos/two.png"), FakeReply::raw(encodedImage(Qt::darkMagenta), "image/png"));
        backend->on("GET", QStringLiteral("/photos/broken.png"), FakeReply::error(404, QStringLiteral("not_found"), QStringLiteral("Gone")));
        backend->on("GET", QStringLiteral("/photos/huge.png"), FakeReply::raw(QByteArray(PhotoFetch::kMaxBytes + 1, 'x'), "image/png"));
    }
    QString url(const char *name) const { return backend->apiRoot() + QStringLiteral("/photos/") + QLatin1String(name); }

    std::unique_ptr<FakeBackend> backend;
};

TEST_F(PropertyPhotoScreenTest, FetchesWithoutCredentialsOverAllowedAddressesOnly)
{
    EXPECT_FALSE(PhotoFetch::isAllowed(QUrl(QStringLiteral("http://photos.example.com/a.jpg"))));
    EXPECT_FALSE(PhotoFetch::isAllowed(QUrl(QStringLiteral("file:///etc/passwd"))));
    EXPECT_FALSE(PhotoFetch::isAllowed(QUrl(QStringLiteral("https://user:secret@photos.example.com/a.jpg"))));
    EXPECT_TRUE(PhotoFetch::isAllowed(QUrl(QStringLiteral("https://photos.example.com/a.jpg"))));
    EXPECT_TRUE(PhotoFetch::isAllowed(QUrl(url("one.png")))); // loopback test server

    EXPECT_EQ(runSync(PhotoFetch::get(QUrl(url("one.png")))), encodedImage(Qt::darkCyan));
    const RecordedRequest request = backend->requestsTo("GET", QStringLiteral("/photos/one.png")).first();
    EXPECT_FALSE(request.hasHeader("Authorization"));
    EXPECT_FALSE(request.hasHeader("Cookie"));
    EXPECT_THROW(runSync(PhotoFetch::get(QUrl(url("huge.png")))), StateException);
    EXPECT_THROW(runSync(PhotoFetch::get(QUrl(url("broken.png")))), StateException);
    EXPECT_THROW(runSync(PhotoFetch::get(QUrl(QStringLiteral("http://photos.example.com/a.jpg")))), StateException);
}

TEST_F(PropertyPhotoScreenTest, ShowsEachPhotoOnItsPageAndAFailureOnlyOnItsOwn)
{
    Navigator navigator;
    navigator.resize(800, 600);
    auto *base = new QWidget;
    Pending<QVariant> baseRoute(navigator.push(base));
    const QStringList images{url("one.png"), url("broken.png"), url("two.png"), url("one.png"), url("two.png")};
    Pending<void> shown(PropertyPhotoScreen::open(base, images, 2));
    auto *screen = qobject_cast<PropertyPhotoScreen *>(navigator.topRoute());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->title(), QStringLiteral("Photo 3 / 5"));
    EXPECT_EQ(screen->pager()->currentIndex(), 2);
    ASSERT_TRUE(waitUntil([screen] { return screen->pageState(2) != QLatin1String("loading") && screen->pageState(1) != QLatin1String("loading"); }));
    EXPECT_EQ(screen->pageState(2), QStringLiteral("photo"));
    EXPECT_EQ(screen->pageState(1), QStringLiteral("failed"));

    screen->pager()->setCurrentIndex(1);
    EXPECT_EQ(screen->title(), QStringLiteral("Photo 2 / 5"));
    screen->pager()->setCurrentIndex(2);
    screen->pager()->setCurrentIndex(1);
    EXPECT_EQ(screen->pageState(1), QStringLiteral("failed")); // shown again, not lost
    navigator.pop();
    shown.get();

    PropertyPhotoScreen one(QStringList{url("one.png")}, 0);
    EXPECT_EQ(one.title(), QStringLiteral("Photo 1 / 1"));
}

// The photo pages keep their near-black navy in every theme: behind the photos and in the bar.
TEST_F(PropertyPhotoScreenTest, ThePageIsNavyInTheLightAndTheDarkTheme)
{
    const QColor navy = QColor::fromRgba(0xFF0C1020);
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        Navigator navigator;
        auto *base = new QWidget;
        Pending<QVariant> baseRoute(navigator.push(base));
        Pending<void> shown(PropertyPhotoScreen::open(base, QStringList{url("broken.png")}, 0));
        auto *screen = qobject_cast<PropertyPhotoScreen *>(navigator.topRoute());
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(waitUntil([screen] { return screen->pageState(0) == QLatin1String("failed"); }));
        const QString path = saveScreenshot(&navigator, QStringLiteral("property_photo-%1").arg(QLatin1String(theme)), QSize(800, 600));
        ASSERT_FALSE(path.isEmpty());
        const QImage shot(path);
        EXPECT_TRUE(nearColour(shot.pixelColor(4, shot.height() - 4), navy)) << theme; // the page
        EXPECT_TRUE(nearColour(shot.pixelColor(shot.width() / 2, 4), navy)) << theme;  // the bar
        navigator.pop();
        shown.get();
    }
}

} // namespace
} // namespace nestova::test
