/*
 * Runs a photo carousel against a fake backend and checks its counter, dots, arrows, zoom lock,
 * failure tile, tap handling and restored state. The fixture serves one generated JPEG for image
 * requests and a 404 for one name, and puts each carousel inside a shown host window, since photos
 * load once their page shows. Tests wait on loaded() before they touch a zoom view, because a page
 * has none until its photo arrives. Single taps are settled on the fixture's clock, which the
 * tests advance by hand.
 */
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/widgets/photo_pager.h"
#include "app/widgets/post_image_carousel.h"
#include "app/widgets/zoomable_image_view.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

QByteArray carouselJpeg(QColor colour)
{
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

class PostImageCarouselTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        backend->on("GET", "/img/*", FakeReply::raw(carouselJpeg(QColor(40, 120, 200)), "image/jpeg"));
        // The wildcard above matches this path too; the tests count on the exact route winning, so
        // that gone.jpg fails while its neighbours load.
        backend->on("GET", "/img/gone.jpg", FakeReply::empty(404));
        host.resize(480, 500);
        host.show();
    }
    QStringList urls(int n) const
    {
        QStringList list;
        for (int i = 0; i < n; ++i)
            list << backend->apiRoot() + QStringLiteral("/img/%1.jpg").arg(i);
        return list;
    }
    PostImageCarousel *carousel(QStringList list, std::shared_ptr<PostImageCarousel::State> state = nullptr)
    {
        // The host is the parent, so a test deletes a carousel itself only when it must be gone
        // early. Double taps from all carousels made here add up in the one counter.
        auto *made = new PostImageCarousel(std::move(list), 400, [this] { ++doubleTaps; }, std::move(state), &host);
        made->setGeometry(0, 0, 480, 400);
        made->show();
        return made;
    }
    // True once the photo has arrived or failed, so a broken photo ends the wait instead of
    // running into the timeout. A test that goes on to use zoomView(index) still has to rule out
    // failure.
    bool loaded(PostImageCarousel *view, int index)
    {
        return waitUntil([&] { return view->zoomView(index) != nullptr || view->failed(index); });
    }

    QWidget host;
    int doubleTaps = 0;
};

TEST_F(PostImageCarouselTest, CounterDotsAndArrowsFollowThePhotoCount)
{
    struct Case {
        int photos;
        QString counter;
        int dots;
        bool previous;
        bool next;
    };
    // The edges lie between one and two photos, where the controls first appear, and between ten
    // and eleven, where the dots go and the counter stays.
    const Case cases[] = {
        {0, QString(), 0, false, false},
        {1, QString(), 0, false, false},
        {2, QStringLiteral("1/2"), 2, false, true},
        {10, QStringLiteral("1/10"), 10, false, true},
        {11, QStringLiteral("1/11"), 0, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.photos);
        PostImageCarousel *view = carousel(urls(c.photos));
        EXPECT_EQ(view->counterText(), c.counter);
        EXPECT_EQ(view->dotCount(), c.dots);
        EXPECT_EQ(view->hasPreviousArrow(), c.previous);
        EXPECT_EQ(view->hasNextArrow(), c.next);
        EXPECT_EQ(view->height(), 400);
        delete view;
    }

    PostImageCarousel *two = carousel(urls(2));
    auto *next = two->findChild<QToolButton *>(QStringLiteral("carouselNext"));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->toolTip(), PostImageCarousel::kNextTooltip);
    next->click();
    EXPECT_EQ(two->counterText(), QStringLiteral("2/2"));
    EXPECT_TRUE(two->hasPreviousArrow());
    EXPECT_FALSE(two->hasNextArrow());
    EXPECT_FALSE(next->isVisibleTo(two));
    EXPECT_EQ(two->findChild<QLabel *>(QStringLiteral("carouselCounter"))->text(), QStringLiteral("2/2"));
}

TEST_F(PostImageCarouselTest, ZoomingTheCurrentPhotoLocksThePagerAndZoomingBackUnlocksIt)
{
    PostImageCarousel *view = carousel(urls(3));
    ASSERT_TRUE(loaded(view, 0));
    ASSERT_NE(view->zoomView(0), nullptr);
    view->setZoom(0, 1.005); // within the tolerance
    EXPECT_FALSE(view->pager()->isLocked());
    view->setZoom(0, 2.0);
    EXPECT_TRUE(view->isImageZoomed(0));
    EXPECT_TRUE(view->pager()->isLocked());
    QTest::keyClick(view->pager(), Qt::Key_Right); // the pager stays on the zoomed photo
    EXPECT_EQ(view->currentIndex(), 0);
    view->setZoom(0, 9.0); // at most four times
    EXPECT_DOUBLE_EQ(view->zoomView(0)->scale(), 4.0);
    view->setZoom(0, 1.0);
    EXPECT_FALSE(view->pager()->isLocked());

    view->next();
    ASSERT_TRUE(loaded(view, 1)); // photos load once their page shows
    view->setZoom(1, 3.0);
    EXPECT_TRUE(view->pager()->isLocked());
    // Photo 1 is current at 3.0 and photo 0 gets 3.0 in the background. Setting photo 1 back to
    // 1.0 unlocks the pager all the same; going back makes photo 0 current, and its kept 3.0 locks
    // the pager again.
    view->setZoom(0, 3.0); // another photo's zoom changes nothing until it is current
    view->setZoom(1, 1.0);
    EXPECT_FALSE(view->pager()->isLocked());
    view->previous();
    EXPECT_TRUE(view->pager()->isLocked());
}

TEST_F(PostImageCarouselTest, AFailedPhotoShowsItsTileAndTheOthersLoad)
{
    QStringList list = urls(3);
    list[1] = backend->apiRoot() + QStringLiteral("/img/gone.jpg");
    PostImageCarousel *view = carousel(list);
    for (int i = 0; i < 3; ++i) {
        view->pager()->setCurrentIndex(i);
        ASSERT_TRUE(loaded(view, i));
    }
    EXPECT_FALSE(view->failed(0));
    EXPECT_TRUE(view->failed(1));
    EXPECT_FALSE(view->failed(2));
    EXPECT_NE(view->zoomView(2), nullptr);
    bool shown = false;
    for (QLabel *label : view->findChildren<QLabel *>())
        shown = shown || label->text() == PostImageCarousel::kFailedText;
    EXPECT_TRUE(shown);
    view->pager()->setCurrentIndex(1);
    saveScreenshot(&host, QStringLiteral("post_carousel_failed_photo"), host.size());
}

TEST_F(PostImageCarouselTest, DoubleTapsGoToTheOwner)
{
    PostImageCarousel *single = carousel(urls(1));
    ASSERT_TRUE(loaded(single, 0));
    QTest::mouseDClick(single->zoomView(0), Qt::LeftButton);
    EXPECT_EQ(doubleTaps, 1);
    EXPECT_DOUBLE_EQ(single->zoomView(0)->scale(), 1.0); // handed over, not zoomed

    int taps = 0;
    PostImageCarousel *several = carousel(urls(2));
    several->setOnTap([&] { ++taps; });
    ASSERT_TRUE(loaded(several, 0));
    QTest::mouseClick(several->zoomView(0), Qt::LeftButton);
    QTest::mouseDClick(several->zoomView(0), Qt::LeftButton);
    // A second on the clock gives a pending single tap time to be reported, so zero taps here
    // means it was dropped and not merely late.
    clock->advance(1s);
    EXPECT_EQ(taps, 0); // the first tap became part of the double tap
    // The counter still holds the 1 from the single-photo carousel, so 2 means exactly one more
    // double tap.
    EXPECT_EQ(doubleTaps, 2);
    QTest::mouseClick(several->zoomView(0), Qt::LeftButton);
    clock->advance(1s);
    EXPECT_EQ(taps, 1);
}

TEST_F(PostImageCarouselTest, PageAndZoomSurviveTheViewBeingMadeAgain)
{
    // The test holds the state too, so it outlives the first carousel. The second one takes page
    // index 2 from it, shown as 3/4, and gives photo 2 its 2.5 zoom back once loaded, which locks
    // the pager.
    auto state = std::make_shared<PostImageCarousel::State>();
    PostImageCarousel *first = carousel(urls(4), state);
    first->next();
    first->next();
    ASSERT_TRUE(loaded(first, 2));
    first->setZoom(2, 2.5);
    delete first; // the row was recycled

    PostImageCarousel *again = carousel(urls(4), state);
    EXPECT_EQ(again->currentIndex(), 2);
    EXPECT_EQ(again->counterText(), QStringLiteral("3/4"));
    ASSERT_TRUE(loaded(again, 2));
    EXPECT_DOUBLE_EQ(again->zoomView(2)->scale(), 2.5);
    EXPECT_TRUE(again->pager()->isLocked());
}

} // namespace
} // namespace nestova::test
