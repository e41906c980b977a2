/*
 * Renders emoji into images on worker threads and keeps them as pixmaps in a bounded cache. The
 * workers only run the static `render` on copies of their input; the cache, the queue and the key
 * lists are touched by the calling thread alone, so they need no lock. `draw` blocks until a
 * frame's missing glyphs are ready, whereas `prefetch` fills a queue that `pump` sends out one
 * batch at a time, each finished batch starting the next.
 */
#include "app/screens/chat/emoji_glyphs.h"

#include <QPainter>
#include <QSemaphore>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

#include "engine/app_instances.h"

namespace nestova {

namespace {

// Enough for every emoji of the catalogue at two sizes.
constexpr int kKeptGlyphs = 8000;
constexpr int kPrefetchBatch = 48;

} // namespace

// Each pixmap is inserted at the default cost of 1, so the cache's limit is a number of glyphs,
// not bytes.
EmojiGlyphs::EmojiGlyphs() : m_cache(kKeptGlyphs)
{
    m_framePool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    // A worker's first glyph opens the emoji font for its thread (Qt keeps font engines per
    // thread), which costs more than many glyphs: the workers stay, and are warmed up below.
    m_framePool.setExpiryTimeout(-1);
    m_prefetchPool.setExpiryTimeout(-1);
    m_prefetchPool.setMaxThreadCount(1);
    connect(&m_watcher, &QFutureWatcher<QList<QImage>>::finished, this, [this] {
        const QList<QImage> images = m_watcher.result();
        for (int i = 0; i < images.size() && i < m_batchKeys.size(); ++i)
            keep(m_batchKeys[i], images[i]);
        // The keys must be cleared before `pump`, which takes a non-empty list as a batch still
        // being rendered and would return without starting the next one.
        m_batchKeys.clear();
        Q_EMIT prefetched();
        pump();
    });
}

void EmojiGlyphs::warmUp(const QFont &font, qreal ratio)
{
    // Only the first call has an effect, whatever font or ratio later calls bring.
    if (m_warm)
        return;
    m_warm = true;
    // One glyph on every worker at once: each waits until all have started, so that each runs on
    // a thread of its own.
    const int workers = m_framePool.maxThreadCount();
    auto started = std::make_shared<QSemaphore>(0);
    for (int i = 0; i < workers; ++i)
        m_framePool.start([started, workers, font, ratio] {
            started->release();
            started->acquire(workers);
            // With 4 workers the fourth release lets one of them take all 4 permits; giving them
            // back lets the next pass, until all are through.
            started->release(workers);
            render(QStringLiteral("\U0001F600"), font, ratio);
        });
}

EmojiGlyphs::~EmojiGlyphs()
{
    m_queue.clear();
    m_watcher.waitForFinished();
    m_prefetchPool.waitForDone();
    m_framePool.waitForDone();
}

EmojiGlyphs &EmojiGlyphs::shared()
{
    return *AppInstances::current().shared<EmojiGlyphs>();
}

int EmojiGlyphs::sideFor(int pixelSize)
{
    return int(std::ceil(pixelSize * 1.5));
}

QString EmojiGlyphs::keyOf(const QString &emoji, const QFont &font, qreal ratio)
{
    // Only the pixel size stands for the font, so fonts of one size share a glyph whatever their
    // family or weight. The size must be set in pixels: `pixelSize()` is -1 for a font set in
    // points.
    return emoji + QLatin1Char('|') + QString::number(font.pixelSize()) + QLatin1Char('|') + QString::number(ratio);
}

QImage EmojiGlyphs::render(const QString &emoji, const QFont &font, qreal ratio)
{
    const int side = sideFor(font.pixelSize());
    // A 24 px font has a side of 36, so at ratio 2 the image is 72 by 72 device pixels while the
    // painter still works in 36 by 36. A new QImage holds undefined pixels, hence the fill.
    QImage image(QSize(side, side) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter, emoji);
    return image;
}

void EmojiGlyphs::keep(const QString &key, const QImage &image)
{
    // `draw` may have rendered the same glyph while a background batch was out; the first one kept
    // stays.
    if (!m_cache.contains(key))
        m_cache.insert(key, new QPixmap(QPixmap::fromImage(image)));
}

bool EmojiGlyphs::contains(const QString &emoji, const QFont &font, qreal ratio) const
{
    return m_cache.contains(keyOf(emoji, font, ratio));
}

QList<QPixmap> EmojiGlyphs::draw(const QStringList &emoji, const QFont &font, qreal ratio)
{
    QStringList keys;
    keys.reserve(emoji.size());
    QStringList missing;
    for (const QString &text : emoji) {
        keys << keyOf(text, font, ratio);
        if (!m_cache.contains(keys.last()) && !missing.contains(text))
            missing << text;
    }
    if (!missing.isEmpty()) {
        QList<QImage> images;
        // A single glyph is rendered right here, which spares the hand-over to a worker.
        // `blockingMapped` returns results in input order, so images[i] belongs to missing[i].
        if (missing.size() > 1) {
            images = QtConcurrent::blockingMapped(&m_framePool, missing,
                                                  [font, ratio](const QString &text) { return render(text, font, ratio); });
        } else {
            for (const QString &text : std::as_const(missing))
                images << render(text, font, ratio);
        }
        for (int i = 0; i < missing.size(); ++i)
            keep(keyOf(missing[i], font, ratio), images[i]);
    }
    QList<QPixmap> glyphs;
    glyphs.reserve(keys.size());
    for (const QString &key : std::as_const(keys)) {
        const QPixmap *kept = m_cache.object(key);
        // The cache may have evicted a glyph already if one call asks for more than it holds; an
        // empty pixmap then keeps the result aligned with `emoji`.
        glyphs << (kept ? *kept : QPixmap());
    }
    return glyphs;
}

void EmojiGlyphs::prefetch(const QStringList &emoji, const QFont &font, qreal ratio)
{
    for (const QString &text : emoji) {
        const QString key = keyOf(text, font, ratio);
        if (m_cache.contains(key) || m_queuedKeys.contains(key))
            continue;
        m_queuedKeys.insert(key);
        m_queue.push_back({text, font, ratio});
    }
    pump();
}

void EmojiGlyphs::pump()
{
    if (isBatchOut() || m_queue.empty())
        return;
    QList<Job> batch;
    while (!m_queue.empty() && batch.size() < kPrefetchBatch) {
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        const QString key = keyOf(job.emoji, job.font, job.ratio);
        m_queuedKeys.remove(key);
        // The glyph may have been kept since it was queued, by `draw` or by the batch before.
        if (m_cache.contains(key))
            continue;
        // Keys and jobs are added in step, because the finished handler pairs them with the images
        // by index.
        m_batchKeys << key;
        batch << std::move(job);
    }
    if (batch.isEmpty())
        return;
    m_watcher.setFuture(QtConcurrent::run(&m_prefetchPool, [batch] {
        QList<QImage> images;
        images.reserve(batch.size());
        for (const Job &job : batch)
            images << render(job.emoji, job.font, job.ratio);
        return images;
    }));
}

} // namespace nestova
