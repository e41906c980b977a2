/*
 * Checks a PDF engine that answers through futures and callbacks, and the job queue of the worker
 * it is built on. The fixture opens generated documents on the shared worker and turns each
 * asynchronous answer into a plain value by waiting for it. The engine tests then compare page
 * sizes, text, character boxes and rendered pixels with known content. The queue test uses a
 * worker of its own, so that jobs of other engines cannot change the order it measures.
 */
#include <QElapsedTimer>
#include <QPainter>
#include <QScopeGuard>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>

#include "app/services/media/pdf_document_engine.h"
#include "app/services/media/pdf_worker.h"
#include "tests/support/app_test.h"
#include "tests/support/pdf_fixtures.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// The future is waited for through waitUntil first, because result() on an unfinished future
// blocks the calling thread.
template<class T>
T resultOf(QFuture<T> future)
{
    EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }));
    return future.result();
}

class PdfDocumentEngineTest : public AppTest {
protected:
    // Hands back the engine even when opening failed, so that a test can look at its closed state.
    // A caller that passes no `ok` has to check isOpen() itself.
    std::unique_ptr<PdfDocumentEngine> openEngine(const QByteArray &bytes, bool *ok = nullptr)
    {
        auto engine = std::make_unique<PdfDocumentEngine>(PdfWorker::shared());
        const bool opened = runSync(engine->open(bytes));
        if (ok)
            *ok = opened;
        return engine;
    }

    // Turns the render callback into a return value. If the callback does not come in time, the
    // test is marked failed and a null image is returned, so later size checks fail too.
    QImage renderNow(PdfDocumentEngine &engine, int page, QSize size, QRect clip)
    {
        QObject context;
        std::optional<QImage> result;
        engine.render(page, size, clip, PdfWorker::Priority::VisiblePage, &context, [&](QImage image) { result = image; });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return result.value_or(QImage());
    }
};

TEST_F(PdfDocumentEngineTest, OpensReadsSizesAndTextOffTheUiThread)
{
    // The page size is in millimetres while the engine answers in points: 210 / 25.4 * 72 is about
    // 595.3 and 297 / 25.4 * 72 about 841.9. The tolerance of one point leaves room for a writer
    // that rounds to whole points.
    const QByteArray pdf = textPdf({{QStringLiteral("First page words")},
                                    {QStringLiteral("Second page")},
                                    {QStringLiteral("Third and last")}},
                                   QSizeF(210, 297));
    bool ok = false;
    auto engine = openEngine(pdf, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(engine->pageCount(), 3);
    // The first size is known at once; the others follow.
    EXPECT_NEAR(engine->pageSize(0).width(), 595.3, 1.0);
    ASSERT_TRUE(waitUntil([&] { return engine->pageSizesKnown(); }));
    EXPECT_NEAR(engine->pageSize(2).height(), 841.9, 1.0);
    // Pages count from 0, so 3 is one past the last page and must give an invalid size.
    EXPECT_FALSE(engine->pageSize(3).isValid());

    const std::optional<QString> text = resultOf(engine->pageText(1));
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->contains(QStringLiteral("Second page"))) << text->toStdString();
}

TEST_F(PdfDocumentEngineTest, DamagedOrForeignBytesDoNotOpen)
{
    for (const QByteArray &bytes : {damagedPdf(), QByteArray("not a pdf at all"), QByteArray()}) {
        // Starts as true so that the check below proves open() itself reported the failure.
        bool ok = true;
        auto engine = openEngine(bytes, &ok);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(engine->isOpen());
        EXPECT_EQ(engine->pageCount(), 0);
    }
}

// The extent of the dark pixels of an image, and how many there are.
int inkOf(const QImage &image, QRect *extent)
{
    int count = 0;
    QRect box;
    // A pixel counts as ink below middle grey, so the light fringe of a smoothed glyph edge is
    // left out.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                ++count;
                // Uniting with a null rectangle gives the other one, so the first dark pixel
                // starts the box. An image without ink leaves it null.
                box = box.united(QRect(x, y, 1, 1));
            }
    *extent = box;
    return count;
}

TEST_F(PdfDocumentEngineTest, RendersWholePagesAndTilesThatMatchThem)
{
    // The 40 empty lines push the last line far down the page, which gives ink near both ends to
    // cut tiles from.
    QStringList lines{QStringLiteral("Tiles of one page")};
    for (int i = 0; i < 40; ++i)
        lines << QString();
    lines << QStringLiteral("bottom line words");
    // A page whose size is not a whole number of points (the writer writes whole ones).
    QByteArray fractional = textPdf({lines});
    // Both boxes have the same number of bytes, so the byte offsets stored in the PDF stay right.
    fractional.replace("/MediaBox [0 0 595.000000 842.000000]", "/MediaBox [0 0 595.600000 841.700000]");
    auto engine = openEngine(fractional);
    ASSERT_TRUE(engine->isOpen());
    // Also proves that the replacement took place: had the text not been found, the height would
    // still be 842.
    ASSERT_NEAR(engine->pageSize(0).height(), 841.7, 0.01);
    // A page drawn large (as when zoomed in), whole and then in tiles.
    const QSize size(2400, 3394);
    const QImage whole = renderNow(*engine, 0, size, QRect(QPoint(0, 0), size));
    ASSERT_EQ(whole.size(), size);
    EXPECT_EQ(whole.format(), QImage::Format_RGB32);
    EXPECT_EQ(whole.pixel(2390, 1700), qRgb(255, 255, 255)); // white paper, not transparent
    QRect top, bottom;
    ASSERT_GT(inkOf(whole.copy(0, 0, 2400, 1000), &top), 100);
    // The strip covers rows 2800 to 3393, the end of the page. The box found in it counts from the
    // strip's own top, hence the shift by 2800 that follows.
    ASSERT_GT(inkOf(whole.copy(0, 2800, 2400, 594), &bottom), 100);
    bottom.translate(0, 2800);
    // Each tile shows the same text at the same place as that part of the whole page; glyph
    // edges may fall a pixel apart, so the ink's extent and amount are compared.
    for (const QRect &ink : {top, bottom}) {
        // The clip is in pixels of the page at full `size`, and the tile is only as large as the
        // clip. The 24 pixels of margin keep the ink off the tile's edges, so a shifted glyph
        // shows as a shift and is not cut off.
        const QRect clip = ink.adjusted(-24, -24, 24, 24);
        const QImage tile = renderNow(*engine, 0, size, clip);
        ASSERT_EQ(tile.size(), clip.size());
        QRect tileInk, wholeInk;
        const int tileCount = inkOf(tile, &tileInk);
        // Both images now start at the clip's corner, so their ink boxes compare without any
        // shift.
        const int wholeCount = inkOf(whole.copy(clip), &wholeInk);
        EXPECT_NEAR(tileCount, wholeCount, wholeCount * 0.15);
        EXPECT_LE(std::abs(tileInk.left() - wholeInk.left()), 2) << ink.y();
        EXPECT_LE(std::abs(tileInk.top() - wholeInk.top()), 2) << ink.y();
        EXPECT_LE(std::abs(tileInk.right() - wholeInk.right()), 2) << ink.y();
        EXPECT_LE(std::abs(tileInk.bottom() - wholeInk.bottom()), 2) << ink.y();
    }
}

TEST_F(PdfDocumentEngineTest, TextSpanGivesTheBoxesOfTheCharacters)
{
    auto engine = openEngine(textPdf({{QStringLiteral("alpha beta gamma")}}));
    ASSERT_TRUE(engine->isOpen());
    auto span = [&](int start, int length) { return resultOf(engine->textSpan(0, start, length)); };
    // Characters count from 0: "alpha" takes 0 to 4, the space is 5 and "beta" takes 6 to 9.
    const std::optional<PdfTextSpan> beta = span(6, 4);
    ASSERT_TRUE(beta.has_value());
    EXPECT_EQ(beta->text, QStringLiteral("beta"));
    // The span's box holds the box of each of its characters, and nothing of its neighbours.
    for (int i = 6; i < 10; ++i) {
        const std::optional<PdfTextSpan> character = span(i, 1);
        ASSERT_TRUE(character.has_value());
        EXPECT_TRUE(beta->bounds.adjusted(-0.5, -0.5, 0.5, 0.5).contains(character->bounds)) << i;
    }
    const std::optional<PdfTextSpan> before = span(4, 1); // the "a" ending "alpha"
    ASSERT_TRUE(before.has_value());
    EXPECT_LE(before->bounds.right(), beta->bounds.left() + 0.5);
    // The page has 16 characters, so a span starting at 500 gives no value, not an empty span.
    EXPECT_FALSE(span(500, 3).has_value());
}

TEST_F(PdfDocumentEngineTest, WorkerRunsUrgentJobsFirstAndDropsCancelledOnes)
{
    PdfWorker worker;
    std::atomic<bool> release{false};
    // A failed ASSERT leaves the test early. The guard then still frees the held job, which would
    // otherwise wait forever on the worker's thread.
    const auto letGo = qScopeGuard([&] {
        release = true;
        release.notify_all();
    });
    QList<int> order;
    std::mutex lock;
    // Hold the thread so that the next jobs queue up behind it.
    worker.post(1, PdfWorker::Priority::Text, [&] {
        release.wait(false);
    });
    // An empty queue means the holding job has been taken up. Posted earlier, the more urgent jobs
    // could overtake it and run before the rest are queued.
    ASSERT_TRUE(waitUntil([&] { return worker.waitingCount() == 0; }));
    auto record = [&](int n) {
        return [&, n] {
            std::lock_guard guard(lock);
            order.append(n);
        };
    };
    int dropped = 0;
    // Posted out of order on purpose. Of the six, 3 is cancelled by its handle and 6 through its
    // owner; the rest must run as visible page (4), text bounds (5), nearby page (2), text (1).
    worker.post(1, PdfWorker::Priority::Text, record(1));
    worker.post(1, PdfWorker::Priority::NearbyPage, record(2));
    const auto cancelled = worker.post(1, PdfWorker::Priority::VisiblePage, record(3), [&] { ++dropped; });
    worker.post(2, PdfWorker::Priority::VisiblePage, record(4));
    worker.post(1, PdfWorker::Priority::TextBounds, record(5));
    worker.post(7, PdfWorker::Priority::Text, record(6), [&] { ++dropped; });
    EXPECT_TRUE(worker.cancel(cancelled));
    worker.cancelOwner(7);
    // Checked while the thread is still held, so both drop callbacks must have run by the time the
    // cancel calls return.
    EXPECT_EQ(dropped, 2);
    release = true;
    release.notify_all();
    ASSERT_TRUE(waitUntil([&] { return !worker.isBusy(); }));
    std::lock_guard guard(lock);
    EXPECT_EQ(order, QList<int>({4, 5, 2, 1}));
}

TEST_F(PdfDocumentEngineTest, AJobThatNeverRunsStillCompletesItsFuture)
{
    auto engine = openEngine(textPdf({{QStringLiteral("one")}, {QStringLiteral("two")}}));
    ASSERT_TRUE(engine->isOpen());
    QFuture<std::optional<QString>> text = engine->pageText(1);
    // The engine goes before its job ran: the waiter gets "no text", not a hang.
    engine.reset();
    // Only completion is checked, since the worker may have read the page before the engine went.
    EXPECT_TRUE(waitUntil([&] { return text.isFinished(); }));
}

} // namespace
} // namespace nestova::test
