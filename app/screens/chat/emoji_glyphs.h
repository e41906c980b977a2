#pragma once

#include <QCache>
#include <QFont>
#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <deque>
#include <memory>

namespace nestova {

// Colour emoji as small pixmaps, drawn once per emoji, size and pixel ratio and kept. Drawing a
// colour emoji for the first time decodes its bitmap from the font (a fraction of a millisecond
// each, most of it in PNG decoding), far too slow for a grid of a hundred new emoji in one frame
// on the UI thread. Text renders into images on any thread (Qt keeps its font engines per
// thread). So `draw` renders the missing glyphs of a frame on several worker threads
// at once and waits for them, and `prefetch` renders whole lists ahead, one batch at a time on
// one worker, while the user is not looking yet.
class EmojiGlyphs : public QObject {
    Q_OBJECT
public:
    EmojiGlyphs();
    ~EmojiGlyphs() override;

    // The instance of the app's root.
    static EmojiGlyphs &shared();

    // The glyphs of `emoji` in `font` (its pixel size) at `ratio`, in order: those not kept yet
    // are rendered now, in parallel where the platform draws text off the UI thread.
    QList<QPixmap> draw(const QStringList &emoji, const QFont &font, qreal ratio);
    // Opens the font on every frame worker ahead of the first frame that needs them.
    void warmUp(const QFont &font, qreal ratio);
    // Renders `emoji` in the background, in order, skipping those kept or queued already.
    void prefetch(const QStringList &emoji, const QFont &font, qreal ratio);

    bool contains(const QString &emoji, const QFont &font, qreal ratio) const;
    // Emoji waiting for the background renderer.
    int queued() const { return int(m_queue.size()); }
    bool isPrefetching() const { return isBatchOut() || !m_queue.empty(); }

    // The side of a glyph's square for a font of `pixelSize`.
    static int sideFor(int pixelSize);
    static QImage render(const QString &emoji, const QFont &font, qreal ratio);

Q_SIGNALS:
    // A background batch is kept.
    void prefetched();

private:
    struct Job {
        QString emoji;
        QFont font;
        qreal ratio;
    };
    static QString keyOf(const QString &emoji, const QFont &font, qreal ratio);
    void keep(const QString &key, const QImage &image);
    void pump();
    // Whether a batch is being rendered in the background: its keys are held until it is kept.
    bool isBatchOut() const { return !m_batchKeys.isEmpty(); }

    QCache<QString, QPixmap> m_cache;
    QThreadPool m_framePool;    // renders a frame's missing glyphs, as many at once as cores
    QThreadPool m_prefetchPool; // one background worker
    std::deque<Job> m_queue;
    QSet<QString> m_queuedKeys;
    bool m_warm = false;
    QFutureWatcher<QList<QImage>> m_watcher;
    QStringList m_batchKeys;
};

} // namespace nestova
