#pragma once

#include <QByteArray>
#include <QImage>
#include <memory>

namespace nestova {

class Latch;

// The app's one queue of chat video previews: each preparation waits for the one queued
// before it, whatever card or chat it belongs to, and completes its own link on every path so
// that the queue never stops at a card that went away.
class VideoPreviewQueue {
public:
    struct Turn {
        std::shared_ptr<Latch> previous; // set when the preparation before this one ended
        std::shared_ptr<Latch> mine;     // set when this one ends
    };
    VideoPreviewQueue();
    ~VideoPreviewQueue();

    static VideoPreviewQueue &shared();

    Turn take();
    // True while no preparation is queued or running.
    bool isIdle() const;

    // The still picture kept by a card: the frame scaled to 480 px wide, as PNG; empty when the
    // frame is empty or cannot be encoded.
    static QByteArray encodeThumbnail(const QImage &frame);

private:
    std::shared_ptr<Latch> m_tail; // the link of the last preparation queued
};

} // namespace nestova
