#include <gtest/gtest.h>

#include <QSemaphore>
#include <QThreadPool>

#include "app/widgets/picked_picture.h"
#include "tests/support/app_test.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

using PickedPictureTest = AppTest;

// A picked photo is read at the size it is shown once the view is shown; bytes that are no
// picture, or a picture past the decoder's limit, end in the broken-image mark.
TEST_F(PickedPictureTest, ReadsThePictureAtTheSizeShown)
{
    const struct {
        const char *name;
        QByteArray bytes;
        bool decoded;
    } cases[] = {
        {"a camera photo", encodedImage(Qt::red, QSize(1600, 1200), "JPEG"), true},
        {"no picture", QByteArray("not a picture"), false},
        {"past the limit", blankOneBitPng(QSize(9000, 9000)), false},
    };
    for (const auto &c : cases) {
        PickedPicture view(c.bytes, true);
        view.resize(96, 96);
        EXPECT_FALSE(view.settled()) << c.name; // nothing read before it is shown
        view.show();
        ASSERT_TRUE(waitUntil([&] { return view.settled(); })) << c.name;
        EXPECT_EQ(view.decoded(), c.decoded) << c.name;
        if (c.decoded) {
            const QSize shown = (QSizeF(96, 96) * view.devicePixelRatioF()).toSize();
            EXPECT_EQ(view.image().height(), shown.height()) << c.name;
            EXPECT_LE(view.image().width(), shown.width() * 4 / 3 + 1) << c.name;
        }
    }
}

// The picture is read on a worker, never on the UI thread; a view destroyed before that read
// ends takes no late answer (checked under the address sanitizer).
TEST_F(PickedPictureTest, ReadsOnAWorkerAndDropsAReadThatEndsAfterTheViewWent)
{
    // Every worker of the shared pool is held, so a read asked of it waits.
    QThreadPool *pool = QThreadPool::globalInstance();
    pool->waitForDone();
    QSemaphore held;
    const int workers = pool->maxThreadCount();
    for (int i = 0; i < workers; ++i)
        pool->start([&held] { held.acquire(); });

    auto *view = new PickedPicture(encodedImage(Qt::red, QSize(1600, 1200), "JPEG"), false);
    view->resize(96, 96);
    view->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->settled()) << "read on the UI thread";
    delete view;

    held.release(workers);
    pool->waitForDone();                  // the read ended
    QCoreApplication::sendPostedEvents(); // and its answer reached the UI thread
    QCoreApplication::processEvents();

    // A view kept while the read runs takes its picture.
    PickedPicture kept(encodedImage(Qt::red, QSize(1600, 1200), "JPEG"), false);
    kept.resize(96, 96);
    kept.show();
    ASSERT_TRUE(waitUntil([&] { return kept.settled(); }));
    EXPECT_TRUE(kept.decoded());
}

} // namespace
} // namespace nestova::test
