#include "app/services/media/video_preview_queue.h"

#include <QBuffer>

#include "engine/async/latch.h"

namespace nestova {

namespace {

constexpr int kThumbnailWidth = 480;

std::shared_ptr<Latch> &pending()
{
    static std::shared_ptr<Latch> tail = [] {
        auto done = std::make_shared<Latch>();
        done->set();
        return done;
    }();
    return tail;
}

} // namespace

VideoPreviewQueue::Turn VideoPreviewQueue::take()
{
    Turn turn{pending(), std::make_shared<Latch>()};
    pending() = turn.mine;
    return turn;
}

bool VideoPreviewQueue::isIdle() { return pending()->isSet(); }

QByteArray VideoPreviewQueue::encodeThumbnail(const QImage &frame)
{
    if (frame.isNull() || frame.width() <= 0)
        return {};
    const QImage scaled = frame.scaledToWidth(kThumbnailWidth, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!scaled.save(&buffer, "PNG"))
        return {};
    return png;
}

} // namespace nestova
