#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>

#include "app/services/media/pdf_document_engine.h"

namespace nestova {

class ClockAnimation;

// The pages of a PDF laid out one under the other on a grey background, each with a drop shadow,
// scrolled and panned in any direction and zoomed (Ctrl + wheel, Ctrl + plus / minus / 0).
// Pages are rendered on the PDF worker when they come within one viewport of the view; the images
// are kept in a cache of at most 100 MiB, and a page not rendered yet at the current zoom shows an
// earlier rendering scaled, or white paper. Nothing here calls the PDF library: the view only
// reads the page sizes the document already holds and asks the worker for pixels.
class PdfPageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kPageMargin = 8;
    static constexpr qint64 kImageCacheBytes = 104'857'600;
    // Zoom, relative to the pages' width fitting the view.
    static constexpr double kMinZoom = 0.5;
    static constexpr double kMaxZoom = 4.0;
    static constexpr double kZoomStep = 1.25;
    // One wheel notch scrolls this share of the view's height.
    static constexpr double kWheelFactor = 0.2;
    static constexpr int kArrowStep = 25;
    // A page larger than this (device pixels) is rendered in square tiles, only where it is seen.
    static constexpr qint64 kWholePageMaxPixels = 4'194'304;
    static constexpr int kTileSize = 1024;
    static constexpr QRgb kBackground = 0xFF9E9E9E;

    explicit PdfPageView(QWidget *parent = nullptr);
    ~PdfPageView() override;

    // Opens the document from the bytes: `loadFinished` tells whether it opened, `ready` follows
    // once every page size is known. Once per view.
    void open(QByteArray bytes, const QString &sourceName);
    QString sourceName() const { return m_sourceName; }

    PdfDocumentEngine *document() const { return m_engine; }
    bool isReady() const { return m_ready; }
    int pageCount() const;
    // The page the view shows most of, 1-based; none before the document opened.
    std::optional<int> currentPageNumber() const;
    void setCurrentPageNumber(int pageNumber);
    // Scrolls so that the page's top sits at the top margin, over `duration` (at once when zero).
    void goToPage(int pageNumber, std::chrono::milliseconds duration = {});

    double zoom() const { return m_zoom; }
    // Zooms about `anchor` (a point of the viewport; its centre when none), within the limits.
    void setZoom(double zoom, std::optional<QPointF> anchor = std::nullopt);
    // Logical pixels per point at the current zoom.
    double scale() const { return m_scale; }

    // Where a page (0-based) lies in document coordinates (logical pixels from the top-left of
    // the scrolled content).
    QRectF pageRect(int index) const;
    // A rectangle in points inside page `index` (from its top-left), in document coordinates.
    QRectF documentRect(int index, const QRectF &rectInPage) const;
    // The scroll position: the document point at the viewport's top-left.
    QPointF scrollOffset() const;
    // The scroll position that puts `documentPoint` at the viewport's centre at the current zoom.
    QPointF offsetCentering(QPointF documentPoint) const;
    // Scrolls to `offset` (clamped), over `duration` with an ease-out curve (at once when zero).
    void scrollTo(QPointF offset, std::chrono::milliseconds duration = {});
    // Scrolls as little as needed to bring `documentRect` into view with `margin` around it.
    void ensureVisible(const QRectF &documentRect, int margin = 24);
    // A page's rectangle in viewport coordinates.
    QRectF viewportRect(int index) const;

    // Drawn over every visible page after its pixels, in viewport coordinates.
    using PageOverlay = std::function<void(QPainter &painter, const QRectF &pageRect, int index)>;
    void setPageOverlay(PageOverlay overlay);
    void invalidate();
    // Repaints page `index` (0-based) if any of it is on screen; the other pages are not drawn again.
    void invalidatePage(int index);

    // For tests and benchmarks.
    qint64 cachedImageBytes() const { return m_cacheBytes; }
    int rendersInFlight() const { return int(m_inFlight.size()); }
    // Whether the last paint of page `index` drew it whole from images at the current zoom.
    bool wasPageDrawnSharp(int index) const { return m_sharpPages.contains(index); }

Q_SIGNALS:
    void loadFinished(bool ok);
    void ready();
    void currentPageChanged(int pageNumber);
    void zoomChanged(double zoom);
    // After every paint of the viewport.
    void painted();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;

public:
    // The render unit: a rectangle of a page drawn at one size.
    struct TileKey {
        int page = 0;
        QSize pageSize; // device pixels of the whole page
        QRect tile;     // device pixels inside the page
        bool operator==(const TileKey &) const = default;
    };

private:
    struct CachedTile {
        TileKey key;
        QImage image;
    };

    void onOpened(bool ok);
    void relayout(bool keepAnchor);
    void updateScrollBars();
    void updateCurrentPage();
    void requestRenders();
    void onRendered(const TileKey &key, const QImage &image);
    void insertTile(const TileKey &key, const QImage &image, bool visible);
    const QImage *cachedTile(const TileKey &key);
    QList<TileKey> tilesOf(int index, const QRectF &pageArea) const;
    QSize devicePageSize(int index) const;
    double fitScale() const;
    int pageAt(double y) const;
    std::pair<int, int> pagesWithin(double top, double bottom) const;
    void drawShadow(QPainter &painter, const QRectF &page);
    void stopAnimation();
    // The page point (index and point in points) under a viewport position.
    std::pair<int, QPointF> pagePointAt(QPointF viewportPos) const;

    QPointer<PdfDocumentEngine> m_engine;
    QString m_sourceName;
    bool m_opening = false;
    bool m_ready = false;
    double m_zoom = 1.0;
    double m_scale = 1.0;
    QList<double> m_tops;    // page tops in document coordinates
    QList<QSizeF> m_sizes;   // page sizes in logical pixels at the current scale
    QSizeF m_contentSize;
    int m_currentPage = 0;   // 1-based; 0 before opening
    PageOverlay m_overlay;

    QHash<TileKey, quint64> m_inFlight;        // render id by tile
    QHash<TileKey, bool> m_inFlightVisible;    // whether the render was asked as visible
    std::list<CachedTile> m_cache;             // most recently used first
    QHash<TileKey, std::list<CachedTile>::iterator> m_cacheIndex;
    qint64 m_cacheBytes = 0;
    QList<TileKey> m_wantedVisible;            // tiles the viewport needs now
    QSet<int> m_sharpPages;

    ClockAnimation *m_animation;
    QPointF m_animationFrom;
    QPointF m_animationTo;
    std::optional<QPoint> m_dragFrom;
    QPointF m_dragOffset;
    QPixmap m_shadow;
    qreal m_shadowDpr = 0;
    bool m_requestScheduled = false;
};

size_t qHash(const PdfPageView::TileKey &key, size_t seed = 0);

} // namespace nestova
