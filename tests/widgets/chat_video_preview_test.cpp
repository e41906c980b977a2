/*
 * Runs chat video cards through the shared preview queue and checks the order of their turns, the
 * thumbnails they end with and the passing on of a turn. The card() helper gives each card a
 * loader and a tap callback that write into the fixture's lists, so a test reads what happened
 * from turns, taps and busyAtTurn. The queue outlives a single test, so teardown destroys the
 * cards and waits for it to go idle.
 */
#include <QBuffer>
#include <QImageReader>
#include <gtest/gtest.h>

#include "app/services/media/mpv_player.h"
#include "app/services/media/mpv_software_renderer.h"
#include "app/services/media/video_preview_queue.h"
#include "app/widgets/chat_video_preview.h"
#include "engine/async/latch.h"
#include "tests/support/app_test.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

QSize pngSize(const QByteArray &png)
{
    QBuffer buffer;
    buffer.setData(png);
    QImageReader reader(&buffer, "PNG");
    // The size comes without decoding the pixels. Empty or non-PNG data gives the invalid size -1
    // x -1, so a missing thumbnail fails the comparisons.
    return reader.size();
}

class ChatVideoPreviewTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // A skip here leaves host null and the test body unrun, but TearDown still follows, where
        // resetting a null host does nothing.
        if (!mediaFixturesAvailable())
            GTEST_SKIP() << "ffmpeg is needed to make the test media";
        useSilentMediaEngine();
        useCatalogueTheme(QStringLiteral("dark"));
        host = std::make_unique<QWidget>();
        host->resize(800, 220);
    }
    void TearDown() override
    {
        // The cards are children of host and go with it, so the wait below covers previews cut
        // short by their deletion.
        host.reset();
        EXPECT_TRUE(waitUntil([] { return VideoPreviewQueue::shared().isIdle(); })) << "a preview still held the queue";
        AppTest::TearDown();
    }

    // A card whose loader notes when its turn came and what the card before it held then.
    ChatVideoPreview *card(int index, QByteArray bytes, std::shared_ptr<Latch> hold = {})
    {
        auto *made = new ChatVideoPreview(
            [this, index, bytes, hold]() -> QCoro::Task<QByteArray> {
                turns << index;
                // The list holds QPointers, so a card deleted earlier reads as null and is passed
                // over.
                for (ChatVideoPreview *other : cards) {
                    if (other && other->hasPlayer())
                        busyAtTurn = true;
                }
                // The turn is already noted, so a held loader keeps its place until the test sets
                // the latch.
                if (hold)
                    co_await waitFor(*hold);
                co_return bytes;
            },
            [this, index] { taps << index; }, QStringLiteral("%1.4 MB").arg(index), host.get());
        made->move(10 + 260 * (index % 3), 10);
        cards << made;
        return made;
    }

    std::unique_ptr<QWidget> host;
    QList<QPointer<ChatVideoPreview>> cards;
    QList<int> turns;
    QList<int> taps;
    bool busyAtTurn = false;
};

TEST_F(ChatVideoPreviewTest, CardsArePreparedOneAtATimeInCreationOrder)
{
    const QByteArray a = mediaFixtureBytes(MediaFixture::VideoMp4);
    const QByteArray b = mediaFixtureBytes(MediaFixture::VideoMp4b);
    ASSERT_FALSE(a.isEmpty() || b.isEmpty());
    auto *first = card(0, a);
    auto *second = card(1, b);
    auto *third = card(2, a);
    // No event loop has run yet: the first loader starts during creation while the other two wait.
    EXPECT_EQ(turns, QList<int>{0});
    ASSERT_TRUE(waitUntil([&] { return !third->isLoading(); }, 30s));
    EXPECT_EQ(turns, (QList<int>{0, 1, 2}));
    EXPECT_FALSE(busyAtTurn) << "a preview started while another held its player";
    for (ChatVideoPreview *c : {first, second, third}) {
        EXPECT_FALSE(c->hasPlayer());
        EXPECT_EQ(pngSize(c->thumbnail()).width(), 480);
    }
    // The width is fixed and the height follows the picture: 4:3 gives 360, 16:9 gives 270.
    EXPECT_EQ(pngSize(first->thumbnail()), QSize(480, 360));
    EXPECT_EQ(pngSize(second->thumbnail()), QSize(480, 270));
    // The first frame of the test picture is not black.
    const QImage still = first->thumbnailImage();
    EXPECT_GT(qGray(still.pixel(still.width() / 4, still.height() / 2)), 40);

    EXPECT_EQ(first->accessibleName(), QStringLiteral("Play video, 0.4 MB"));
    second->click();
    EXPECT_EQ(taps, QList<int>{1});
    host->show();
    saveScreenshot(host.get(), QStringLiteral("chat_video_previews"), QSize(800, 220));
}

TEST_F(ChatVideoPreviewTest, ACardGoneBeforeItsTurnPassesItOnAndADamagedVideoShowsTheSymbol)
{
    auto hold = std::make_shared<Latch>();
    // The bytes are no video, and the latch keeps this turn open so that the second card is still
    // waiting when it is deleted.
    auto *first = card(0, QByteArray(4096, '\x33'), hold);
    auto *second = card(1, mediaFixtureBytes(MediaFixture::VideoMp4b));
    auto *third = card(2, mediaFixtureBytes(MediaFixture::VideoMp4b));
    delete second;
    hold->set();
    ASSERT_TRUE(waitUntil([&] { return !third->isLoading(); }, 30s));
    EXPECT_EQ(turns, (QList<int>{0, 2}));
    EXPECT_FALSE(first->isLoading());
    EXPECT_TRUE(first->thumbnail().isEmpty()); // the camera symbol, no message
    EXPECT_FALSE(first->hasPlayer());
    EXPECT_EQ(pngSize(third->thumbnail()).width(), 480);
    host->show();
    saveScreenshot(host.get(), QStringLiteral("chat_video_preview_damaged"), QSize(800, 220));
}

TEST(VideoPreviewQueueTest, ThumbnailsAre480PixelPngs)
{
    // 1280 scaled to 480 is a factor of 0.375, and 720 x 0.375 = 270.
    QImage frame(1280, 720, QImage::Format_RGB32);
    frame.fill(Qt::darkCyan);
    EXPECT_EQ(pngSize(VideoPreviewQueue::encodeThumbnail(frame)), QSize(480, 270));
    EXPECT_TRUE(VideoPreviewQueue::encodeThumbnail(QImage()).isEmpty());
}

} // namespace
} // namespace nestova::test
