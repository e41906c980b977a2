/*
 * Chains video preparations so that each can wait for the one before it, and encodes their still
 * pictures. The queue is just a pointer to the last latch: take() hands out the old tail to wait
 * on and a new latch that the caller must set when done, or later turns wait forever.
 */
#include "app/services/media/video_preview_queue.h"

#include <QBuffer>

#include "app/utils/app_instances.h"
#include "engine/async/latch.h"

namespace nestova {

namespace {

constexpr int kThumbnailWidth = 480;

} // namespace

VideoPreviewQueue::VideoPreviewQueue() : m_tail(std::make_shared<Latch>())
{
    // Set from the start, so the first turn has nothing to wait for.
    m_tail->set();
}

VideoPreviewQueue::~VideoPreviewQueue() = default;

VideoPreviewQueue &VideoPreviewQueue::shared()
{
    return *AppInstances::current().shared<VideoPreviewQueue>();
}

VideoPreviewQueue::Turn VideoPreviewQueue::take()
{
    Turn turn{m_tail, std::make_shared<Latch>()};
    m_tail = turn.mine;
    return turn;
}

bool VideoPreviewQueue::isIdle() const { return m_tail->isSet(); }

QByteArray VideoPreviewQueue::encodeThumbnail(const QImage &frame)
{
    if (frame.isNull() || frame.width() <= 0)
        return {};
    // The height follows the aspect ratio: 1920 by 1080 becomes 480 by 270. Narrower frames are
    // enlarged.
    const QImage scaled = frame.scaledToWidth(kThumbnailWidth, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!scaled.save(&buffer, "PNG"))
        return {};
    return png;
}

} // namespace nestova
