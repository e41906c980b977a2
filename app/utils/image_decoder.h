#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QSize>

class QThreadPool;

namespace nestova {

// How a picture is brought to the size it is shown at. A picture is never enlarged.
enum class ImageFit {
    Contain, // the whole picture inside the target
    Cover,   // covers the target; the overflow is kept for the view to place
    Crop,    // covers the target, cut to the target's shape around the middle
};

// The one place where picture bytes from outside the app (the server, other users, picked files,
// documents) become an image. It reads the size from the header first and refuses a picture past
// kMaxPixels before anything is decoded; it decodes at the size the picture is shown at (the
// PNG and JPEG readers scale while they read, so the full picture is never in memory); and
// decodeOffThread keeps the work off the UI thread. A refused, broken or empty picture is a
// null image, never an exception.
class ImageDecoder {
public:
    // Phone cameras take up to 64 MP (9248 × 6936); a picture past 8192 × 8192 is no photo
    // anyone shares but a header meant to make us allocate or spin.
    static constexpr qint64 kMaxPixels = 8192LL * 8192;
    // The largest image any decode returns, whatever the target: a 4096 × 4096 view of 4 bytes a
    // pixel is 64 MiB.
    static constexpr qint64 kMaxDecodedPixels = 4096LL * 4096;
    // Every image Qt's readers allocate in this process is at most that (QImageReader's own
    // default is 128 MiB); set once at start.
    static constexpr int kAllocationLimitMiB = int(kMaxDecodedPixels * 4 / (1024 * 1024));

    static void applyAllocationLimit();

    // The picture's upright size from its header (no pixels decoded); invalid when the bytes are
    // not a picture.
    static QSize sizeOf(const QByteArray &bytes);
    // Whether a picture of `size` is one the app decodes at all.
    static bool isAccepted(QSize size);

    // Decodes `bytes` no larger than needed for `target` (device pixels) with `fit`, at most
    // kMaxDecodedPixels. Null when the bytes are not a picture or are refused. Any thread.
    static QImage decode(const QByteArray &bytes, QSize target, ImageFit fit = ImageFit::Contain);
    // The same on `pool` (the global one when none), awaited from the UI thread. The caller
    // drops the result itself when its view went meanwhile.
    static QCoro::Task<QImage> decodeOffThread(QByteArray bytes, QSize target, ImageFit fit = ImageFit::Contain,
                                               QThreadPool *pool = nullptr);

    // The target of a full-screen, zoomable view: the largest screen in device pixels, times
    // `zoom` so that zooming in stays sharp.
    static QSize screenTarget(double zoom = 2.0);

    // The size `source` is read at for `target` with `fit`: never larger than the source nor
    // than kMaxDecodedPixels, keeping the aspect ratio.
    static QSize scaledSize(QSize source, QSize target, ImageFit fit);
};

} // namespace nestova
