/*
 * Checks an image view that fetches an address through a content cache and decodes the bytes to
 * its own size, and the order thumbnail built on it. The tests give the fake backend picture
 * routes, put the view into the fixture's host window with shown() and wait with settles() until
 * it has left Loading. Held replies keep a fetch open while the test looks at the old picture or
 * sets another address. The thumbnail test also installs the fixture's cache as the shared one and
 * takes it out again at its end.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include "app/services/utility/remote_content_cache.h"
#include "app/widgets/network_image.h"
#include "app/widgets/order_frames.h"
#include "tests/support/app_test.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

class NetworkImageTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        cache = std::make_shared<RemoteContentCache>(QString()); // memory only
    }
    QString url(const QString &path) const { return backend->apiRoot() + path; }
    // A shown view of `side` px holding `view`.
    NetworkImage *shown(NetworkImage *view, int side = 52)
    {
        view->setParent(&host);
        view->setGeometry(0, 0, side, side);
        host.resize(320, 200);
        host.show();
        view->show();
        return view;
    }
    // True as soon as loading is over, whether it ended in Shown, Failed or Empty, so the tests
    // check the state afterwards.
    bool settles(NetworkImage *view)
    {
        return waitUntil([view] { return view->state() != NetworkImage::State::Loading; });
    }

    std::shared_ptr<RemoteContentCache> cache;
    QWidget host;
};

TEST_F(NetworkImageTest, DecodesAtTheAskedSize)
{
    const QByteArray wide = encodedImage(Qt::red, QSize(400, 200));
    struct Case {
        const char *name;
        QSize target;
        NetworkImage::Fit fit;
        QSize size;
    };
    // With the 400x200 source, Cover at 52x52 scales to 104x52 and cuts the sides off, while
    // Contain scales by 0.13 to 52x26. At 800x800 nothing is scaled up: Contain gives the source's
    // size, and Cover the largest square in it, 200x200.
    const QList<Case> cases{
        {"cover crops the overflow", QSize(52, 52), NetworkImage::Fit::Cover, QSize(52, 52)},
        {"contain fits inside", QSize(52, 52), NetworkImage::Fit::Contain, QSize(52, 26)},
        {"never enlarged", QSize(800, 800), NetworkImage::Fit::Contain, QSize(400, 200)},
        {"cover of a larger target keeps the source's pixels", QSize(800, 800), NetworkImage::Fit::Cover, QSize(200, 200)},
    };
    for (const Case &c : cases) {
        const QImage image = NetworkImage::decode(wide, c.target, c.fit);
        EXPECT_EQ(image.size(), c.size) << c.name;
    }
    // Bytes that can't be decoded, and no bytes at all, give a null image.
    EXPECT_TRUE(NetworkImage::decode("not a picture", QSize(52, 52), NetworkImage::Fit::Cover).isNull());
    EXPECT_TRUE(NetworkImage::decode(QByteArray(), QSize(52, 52), NetworkImage::Fit::Cover).isNull());
}

TEST_F(NetworkImageTest, KeepsTheOldPictureWhileTheNextLoads)
{
    backend->on("GET", "/img/red.png", FakeReply::raw(encodedImage(Qt::red), "image/png"));
    backend->on("GET", "/img/blue.png", FakeReply::raw(encodedImage(Qt::blue), "image/png").held());
    auto *view = shown(new NetworkImage(nullptr, cache));
    view->setUrl(url("/img/red.png"));
    ASSERT_TRUE(settles(view));
    EXPECT_EQ(view->state(), NetworkImage::State::Shown);
    EXPECT_EQ(view->image().pixelColor(26, 26), QColor(Qt::red));
    // The limit is in device pixels: at a ratio of 2 the 52 px view may hold up to 104.
    EXPECT_LE(view->image().width(), 52 * view->devicePixelRatio());

    view->setUrl(url("/img/blue.png"));
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_EQ(view->state(), NetworkImage::State::Loading);
    EXPECT_EQ(view->image().pixelColor(26, 26), QColor(Qt::red)); // still the old one
    backend->releaseAll();
    ASSERT_TRUE(settles(view));
    EXPECT_EQ(view->image().pixelColor(26, 26), QColor(Qt::blue));
}

TEST_F(NetworkImageTest, ALateAnswerForAnEarlierAddressIsDropped)
{
    backend->on("GET", "/img/slow.png", FakeReply::raw(encodedImage(Qt::red), "image/png").held());
    backend->on("GET", "/img/fast.png", FakeReply::raw(encodedImage(Qt::green), "image/png"));
    auto *view = shown(new NetworkImage(nullptr, cache));
    view->setUrl(url("/img/slow.png"));
    // The first request has to be out before the address changes; otherwise there would be no late
    // answer to drop.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    view->setUrl(url("/img/fast.png"));
    ASSERT_TRUE(settles(view));
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 0; }));
    // Gives the released answer a chance to reach the view before the colour is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(view->image().pixelColor(26, 26), QColor(Qt::green));
}

TEST_F(NetworkImageTest, TheOrderThumbnail)
{
    backend->on("GET", "/img/ok.png", FakeReply::raw(encodedImage(Qt::darkCyan, QSize(300, 120)), "image/png"));
    backend->on("GET", "/img/missing.png", FakeReply::json(QJsonObject{}, 404));
    backend->on("GET", "/img/garbled.png", FakeReply::raw("<html>", "image/png"));
    // photo() takes addresses and no cache, so the fixture's cache is handed over as the shared
    // one.
    RemoteContentCache::setShared(cache);
    struct Case {
        const char *name;
        QStringList images;
        NetworkImage::State state;
        QString icon;
    };
    // Where a row has two addresses, the first decides: the missing second one does not keep the
    // view from Shown. A 404, bytes that don't decode and a refused address end alike, in Failed
    // with the same icon.
    const QList<Case> cases{
        {"no images", {}, NetworkImage::State::Empty, QStringLiteral("shopping_bag_outlined")},
        {"the first image, cropped to fill", {url("/img/ok.png"), url("/img/missing.png")}, NetworkImage::State::Shown,
         QString()},
        {"an unreachable image", {url("/img/missing.png")}, NetworkImage::State::Failed,
         QStringLiteral("image_not_supported_outlined")},
        {"bytes that are no picture", {url("/img/garbled.png")}, NetworkImage::State::Failed,
         QStringLiteral("image_not_supported_outlined")},
        {"an address that may not be fetched", {QStringLiteral("http://photos.example.org/a.png")},
         NetworkImage::State::Failed, QStringLiteral("image_not_supported_outlined")},
    };
    QList<NetworkImage *> views;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NetworkImage *view = OrderFrames::photo(c.images);
        // Checked before shown(), which would set the same 52x52 and hide a wrong size from
        // photo().
        EXPECT_EQ(view->size(), QSize(52, 52));
        shown(view);
        // Steps of 60 px put the five views side by side: the last one ends at 240 + 52 = 292,
        // inside the 320 px host and screenshot.
        view->move(int(views.size()) * 60, 0);
        ASSERT_TRUE(settles(view));
        EXPECT_EQ(view->state(), c.state);
        EXPECT_EQ(view->shownIcon(), c.icon);
        views.append(view);
    }
    // views[1] is the row with the 300x120 picture, here filled to the full square.
    EXPECT_EQ(views[1]->image().size(), QSize(52, 52) * views[1]->devicePixelRatio());
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        EXPECT_FALSE(saveScreenshot(&host, QStringLiteral("order_thumbnails-") + QLatin1String(theme), QSize(320, 60)).isEmpty());
    }
    RemoteContentCache::resetShared();
}

} // namespace
} // namespace nestova::test
