/*
 * Shows a PDF as one column of pages that can be scrolled, dragged and zoomed. open hands the
 * bytes to the engine, relayout turns page sizes into positions, and the scroll bars hold the
 * offset that the other calculations read. Changes of offset arrive in scrollContentsBy, which
 * updates the current page, requests tiles near the view and schedules a paint. Finished tiles go
 * into a least-recently-used cache from which paintEvent draws, stretching tiles of another zoom
 * until sharp ones arrive. Page indexes count from 0, page numbers from 1.
 */
#include "app/widgets/pdf_page_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/services/media/pdf_document_engine.h"
#include "app/utils/clock_animation.h"
#include "engine/async/detached.h"

namespace nestova {

namespace {

// The page shadow: black at 54 %, moved 2 by 2, blurred by 4 and spread by 2.
constexpr double kShadowAlpha = 0.54;
constexpr QPointF kShadowOffset{2, 2};
constexpr double kShadowBlur = 4;
constexpr double kShadowSpread = 2;
// The blur's standard deviation for that radius, and how far the blur reaches.
constexpr double kShadowSigma = kShadowBlur * 0.57735 + 0.5;
const int kShadowReach = int(std::ceil(3 * kShadowSigma));

// Renders the shadow of a small square, from which drawShadow cuts corners and edges for pages of
// different sizes. At a dpr of 1, reach is 9, side is 37 and the opaque middle runs from 9 to 27,
// so only the centre pixel, 18, has the full kernel over opaque pixels. That one pixel is what
// gets stretched along the edges.
QImage blurredShadow(qreal dpr)
{
    const int reach = int(std::ceil(kShadowReach * dpr));
    const int side = 4 * reach + 1;
    QVector<double> alpha(side * side, 0.0);
    for (int y = reach; y < side - reach; ++y)
        for (int x = reach; x < side - reach; ++x)
            alpha[y * side + x] = kShadowAlpha;
    const double sigma = kShadowSigma * dpr;
    QVector<double> kernel(2 * reach + 1);
    double sum = 0;
    for (int i = -reach; i <= reach; ++i)
        sum += kernel[i + reach] = std::exp(-(i * i) / (2 * sigma * sigma));
    for (double &k : kernel)
        k /= sum;
    // A Gaussian splits into a horizontal and a vertical pass: at a reach of 9 that is 2 * 19 = 38
    // samples a pixel instead of 361. Samples beyond the image count as transparent.
    QVector<double> pass(side * side, 0.0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            double v = 0;
            for (int i = -reach; i <= reach; ++i) {
                const int xx = x + i;
                if (xx >= 0 && xx < side)
                    v += alpha[y * side + xx] * kernel[i + reach];
            }
            pass[y * side + x] = v;
        }
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            double v = 0;
            for (int i = -reach; i <= reach; ++i) {
                const int yy = y + i;
                if (yy >= 0 && yy < side)
                    v += pass[yy * side + x] * kernel[i + reach];
            }
            line[x] = qPremultiply(qRgba(0, 0, 0, std::clamp(int(std::lround(v * 255)), 0, 255)));
        }
    }
    image.setDevicePixelRatio(dpr);
    return image;
}

// Grows outwards to whole device pixels: at a dpr of 1.5, a span from 1 to 4 becomes 1.5 to 6,
// then 1 to 6.
QRect toDevice(const QRectF &logical, qreal dpr)
{
    return QRectF(logical.topLeft() * dpr, logical.size() * dpr).toAlignedRect();
}

} // namespace

size_t qHash(const PdfPageView::TileKey &key, size_t seed)
{
    return qHashMulti(seed, key.page, key.pageSize.width(), key.pageSize.height(), key.tile.x(), key.tile.y(),
                      key.tile.width(), key.tile.height());
}

PdfPageView::PdfPageView(QWidget *parent) : QAbstractScrollArea(parent), m_animation(new ClockAnimation(this))
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Qt no longer clears the viewport before a paint, so paintEvent has to fill the dirty area
    // itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::OpenHandCursor);
    verticalScrollBar()->setSingleStep(kArrowStep);
    horizontalScrollBar()->setSingleStep(kArrowStep);
    m_animation->setEasingCurve(cubicBezierCurve(0.215, 0.61, 0.355, 1));
    // Sets the bars directly, because scrollTo would stop the animation that is ticking. From 100
    // to 300, an eased value of 0.75 gives 250.
    connect(m_animation, &ClockAnimation::ticked, this, [this](double eased) {
        const QPointF at = m_animationFrom + (m_animationTo - m_animationFrom) * eased;
        horizontalScrollBar()->setValue(int(std::lround(at.x())));
        verticalScrollBar()->setValue(int(std::lround(at.y())));
    });
}

// Render callbacks hold `this`, so outstanding requests are withdrawn here, before the QObject
// destructor deletes the engine as a child of this view.
PdfPageView::~PdfPageView()
{
    if (m_engine) {
        for (auto it = m_inFlight.cbegin(); it != m_inFlight.cend(); ++it)
            m_engine->cancelRender(it.value());
    }
}

// Takes one document per view: m_opening stays set, so a later call returns without effect.
// Results come through signals, ready() after the page sizes are read and loadFinished() once
// opening has ended.
void PdfPageView::open(QByteArray bytes, const QString &sourceName)
{
    if (m_opening)
        return;
    m_opening = true;
    m_sourceName = sourceName;
    auto *engine = new PdfDocumentEngine(PdfWorker::shared(), this);
    m_engine = engine;
    connect(engine, &PdfDocumentEngine::pageSizesRead, this, [this] {
        relayout(true);
        m_ready = true;
        Q_EMIT ready();
    });
    // The lambda captures nothing and takes parameters instead: a coroutine keeps its parameters
    // in its own frame, whereas captures would be gone with the temporary lambda after the first
    // suspension. `self` is a QPointer because the view may be deleted during the wait.
    startDetached([](QPointer<PdfPageView> self, QPointer<PdfDocumentEngine> engine, QByteArray bytes) -> QCoro::Task<> {
        auto opening = engine->open(std::move(bytes));
        const bool ok = co_await std::move(opening);
        // Told from the event loop: a quick worker can finish before `open` returns, and whoever
        // called it must not see the view report its first page from inside that call.
        if (self)
            QMetaObject::invokeMethod(self, [self, ok] { self->onOpened(ok); }, Qt::QueuedConnection);
    }(QPointer<PdfPageView>(this), QPointer<PdfDocumentEngine>(engine), std::move(bytes)));
}

void PdfPageView::onOpened(bool ok)
{
    if (!ok) {
        Q_EMIT loadFinished(false);
        return;
    }
    relayout(false);
    m_currentPage = 1;
    Q_EMIT loadFinished(true);
    requestRenders();
    viewport()->update();
}

int PdfPageView::pageCount() const { return m_engine ? m_engine->pageCount() : 0; }

std::optional<int> PdfPageView::currentPageNumber() const
{
    if (m_currentPage < 1)
        return std::nullopt;
    return m_currentPage;
}

void PdfPageView::setCurrentPageNumber(int pageNumber)
{
    if (pageNumber < 1 || pageNumber > pageCount() || pageNumber == m_currentPage)
        return;
    m_currentPage = pageNumber;
    Q_EMIT currentPageChanged(pageNumber);
}

void PdfPageView::goToPage(int pageNumber, std::chrono::milliseconds duration)
{
    if (pageNumber < 1 || pageNumber > m_tops.size())
        return;
    scrollTo(QPointF(horizontalScrollBar()->value(), m_tops.at(pageNumber - 1) - kPageMargin), duration);
}

// The scale at which the widest page fills the viewport between its margins; all pages share it,
// so narrower ones stay narrower. A widest page of 500 units in 600 usable pixels gives 1.2. The
// minimum of 1 pixel keeps the scale positive in a viewport smaller than its margins.
double PdfPageView::fitScale() const
{
    double widest = 0;
    if (m_engine) {
        for (int i = 0; i < m_engine->pageCount(); ++i)
            widest = std::max(widest, m_engine->pageSize(i).width());
    }
    if (widest <= 0)
        return 1;
    return std::max(1.0, double(viewport()->width() - 2 * kPageMargin)) / widest;
}

// `zoom` multiplies the fit scale, so 1 means fit to width. The page point under the anchor is
// read before relayout changes m_scale, then scrolled back under it. Take a page at document (10,
// 10), an unscrolled view, scale 1 and anchor (60, 110): the page point is (50, 100). At scale 2,
// with the page still at (10, 10), it lies at (110, 210), so the new offset is (50, 100).
void PdfPageView::setZoom(double zoom, std::optional<QPointF> anchor)
{
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (qFuzzyCompare(zoom, m_zoom))
        return;
    const QPointF at = anchor.value_or(QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0));
    const auto [index, point] = pagePointAt(at);
    m_zoom = zoom;
    relayout(false);
    if (index >= 0) {
        const QRectF page = pageRect(index);
        const QPointF document(page.x() + point.x() * m_scale, page.y() + point.y() * m_scale);
        scrollTo(document - at);
    }
    Q_EMIT zoomChanged(m_zoom);
    requestRenders();
    viewport()->update();
}

// Returns the page index and a point in that page's unscaled units, or index -1 before the first
// layout. In a margin the point lies outside the page, for instance with a negative x.
std::pair<int, QPointF> PdfPageView::pagePointAt(QPointF viewportPos) const
{
    if (m_tops.isEmpty() || m_scale <= 0)
        return {-1, {}};
    const QPointF document = viewportPos + scrollOffset();
    const int index = pageAt(document.y());
    const QRectF page = pageRect(index);
    return {index, QPointF((document.x() - page.x()) / m_scale, (document.y() - page.y()) / m_scale)};
}

// Recomputes page positions from the engine's sizes, the fit scale and the zoom. With
// `keepAnchor`, the page point at the viewport's top-left stays there as far as the scroll range
// allows; it must be read before m_scale is overwritten.
void PdfPageView::relayout(bool keepAnchor)
{
    if (!m_engine || !m_engine->isOpen())
        return;
    std::pair<int, QPointF> anchor{-1, {}};
    if (keepAnchor)
        anchor = pagePointAt(QPointF(0, 0));
    m_scale = fitScale() * m_zoom;
    const int count = m_engine->pageCount();
    m_tops.resize(count);
    m_sizes.resize(count);
    // One margin lies above each page and one below the last: with heights 100 and 200 and a
    // margin m, the tops are m and 100 + 2m, and the content is 300 + 3m high.
    double y = kPageMargin;
    double widest = 0;
    for (int i = 0; i < count; ++i) {
        const QSizeF size = m_engine->pageSize(i) * m_scale;
        m_sizes[i] = size;
        m_tops[i] = y;
        y += size.height() + kPageMargin;
        widest = std::max(widest, size.width());
    }
    m_contentSize = QSizeF(std::max<double>(viewport()->width(), widest + 2 * kPageMargin), y);
    // Comes after the sizes, because a new range can move a bar and so enter scrollContentsBy,
    // which reads them, and before scrollTo, which clamps to the new maximum.
    updateScrollBars();
    if (anchor.first >= 0) {
        const QRectF page = pageRect(anchor.first);
        scrollTo(QPointF(page.x() + anchor.second.x() * m_scale, page.y() + anchor.second.y() * m_scale));
    }
    updateCurrentPage();
    requestRenders();
    viewport()->update();
}

void PdfPageView::updateScrollBars()
{
    const QSize view = viewport()->size();
    verticalScrollBar()->setPageStep(view.height());
    horizontalScrollBar()->setPageStep(view.width());
    // Rounded up so the last fraction of a pixel can be reached: content 1000.2 high in a view of
    // 600 gives a maximum of 401.
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(m_contentSize.height())) - view.height()));
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(m_contentSize.width())) - view.width()));
}

QRectF PdfPageView::pageRect(int index) const
{
    if (index < 0 || index >= m_tops.size())
        return {};
    const QSizeF size = m_sizes.at(index);
    return QRectF((m_contentSize.width() - size.width()) / 2, m_tops.at(index), size.width(), size.height());
}

QRectF PdfPageView::documentRect(int index, const QRectF &rectInPage) const
{
    const QRectF page = pageRect(index);
    if (page.isNull())
        return {};
    return QRectF(page.x() + rectInPage.x() * m_scale, page.y() + rectInPage.y() * m_scale, rectInPage.width() * m_scale,
                  rectInPage.height() * m_scale);
}

QRectF PdfPageView::viewportRect(int index) const { return pageRect(index).translated(-scrollOffset()); }

QPointF PdfPageView::scrollOffset() const { return QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()); }

QPointF PdfPageView::offsetCentering(QPointF documentPoint) const
{
    return documentPoint - QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0);
}

// Moves to an offset clamped to the scroll range, at once when the duration is zero or negative. A
// running animation is stopped first, and a new one starts from wherever it had got to.
void PdfPageView::scrollTo(QPointF offset, std::chrono::milliseconds duration)
{
    stopAnimation();
    const QPointF target(std::clamp(offset.x(), 0.0, double(horizontalScrollBar()->maximum())),
                         std::clamp(offset.y(), 0.0, double(verticalScrollBar()->maximum())));
    if (duration.count() <= 0) {
        horizontalScrollBar()->setValue(int(std::lround(target.x())));
        verticalScrollBar()->setValue(int(std::lround(target.y())));
        return;
    }
    m_animationFrom = scrollOffset();
    m_animationTo = target;
    m_animation->start(duration);
}

// Scrolls just far enough to show the rectangle with its margin; one larger than the view is
// aligned at its left or top. With a view from 0 to 600, a rectangle from 580 to 620 and a margin
// of 10, the bottom edge is 630 and the offset becomes 30.
void PdfPageView::ensureVisible(const QRectF &documentRect, int margin)
{
    const QRectF view(scrollOffset(), viewport()->size());
    QPointF offset = view.topLeft();
    const QRectF wanted = documentRect.adjusted(-margin, -margin, margin, margin);
    if (wanted.width() > view.width() || wanted.left() < view.left())
        offset.setX(wanted.left());
    else if (wanted.right() > view.right())
        offset.setX(wanted.right() - view.width());
    if (wanted.height() > view.height() || wanted.top() < view.top())
        offset.setY(wanted.top());
    else if (wanted.bottom() > view.bottom())
        offset.setY(wanted.bottom() - view.height());
    if (offset != view.topLeft())
        scrollTo(offset);
}

void PdfPageView::setPageOverlay(PageOverlay overlay)
{
    m_overlay = std::move(overlay);
    viewport()->update();
}

void PdfPageView::invalidate() { viewport()->update(); }

void PdfPageView::invalidatePage(int index)
{
    if (index < 0 || index >= m_tops.size())
        return;
    // The shadow reaches a few pixels beyond the page; the overlay stays inside it.
    const QRect area = viewportRect(index).toAlignedRect().intersected(viewport()->rect());
    if (!area.isEmpty())
        viewport()->update(area);
}

void PdfPageView::stopAnimation()
{
    if (m_animation->isRunning())
        m_animation->stop();
}

// Relies on m_tops being in ascending order. With tops 10, 120 and 330, y = 200 gives index 1 and
// so does y = 120; y = 5 lies before the first top and gives 0, and a y beyond 330 gives the last
// page.
int PdfPageView::pageAt(double y) const
{
    if (m_tops.isEmpty())
        return -1;
    // The last page whose top lies above y (the gap above a page belongs to the page before it).
    auto it = std::upper_bound(m_tops.cbegin(), m_tops.cend(), y);
    if (it == m_tops.cbegin())
        return 0;
    return int(std::distance(m_tops.cbegin(), it)) - 1;
}

std::pair<int, int> PdfPageView::pagesWithin(double top, double bottom) const
{
    if (m_tops.isEmpty())
        return {0, -1};
    return {pageAt(top), pageAt(bottom)};
}

void PdfPageView::updateCurrentPage()
{
    if (m_tops.isEmpty())
        return;
    const double top = verticalScrollBar()->value();
    const double bottom = top + viewport()->height();
    const auto [first, last] = pagesWithin(top, bottom);
    int best = first;
    double bestShown = -1;
    for (int i = first; i <= last; ++i) {
        const QRectF page = pageRect(i);
        const double shown = std::min(bottom, page.bottom()) - std::max(top, page.top());
        // Half a pixel of slack lets the earlier page win a near tie: 300.3 pixels shown do not
        // displace 300. When just a gap is in view, the first page stays.
        if (shown > bestShown + 0.5) {
            best = i;
            bestShown = shown;
        }
    }
    setCurrentPageNumber(best + 1);
}

QSize PdfPageView::devicePageSize(int index) const
{
    const qreal dpr = viewport()->devicePixelRatioF();
    const QSizeF size = m_sizes.value(index) * dpr;
    return QSize(std::max(1, int(std::lround(size.width()))), std::max(1, int(std::lround(size.height()))));
}

// A small page is one tile; a larger one is cut on a grid fixed to the page's origin, so scrolling
// meets the same keys again and can find them in the cache. Dividing before multiplying snaps
// down: if kTileSize were 512, an area starting at 700 would begin with the tile at 512. Tiles at
// the right and bottom are cut to the page.
QList<PdfPageView::TileKey> PdfPageView::tilesOf(int index, const QRectF &pageArea) const
{
    // `pageArea` is in logical pixels from the page's top-left.
    QList<TileKey> tiles;
    const QSize full = devicePageSize(index);
    const QRect whole(QPoint(0, 0), full);
    // Widened to 64 bits first, since the product of two ints can overflow at high zoom.
    if (qint64(full.width()) * full.height() <= kWholePageMaxPixels) {
        tiles.append(TileKey{index, full, whole});
        return tiles;
    }
    const QRect area = toDevice(pageArea, viewport()->devicePixelRatioF()).intersected(whole);
    if (area.isEmpty())
        return tiles;
    for (int y = area.top() / kTileSize * kTileSize; y <= area.bottom(); y += kTileSize)
        for (int x = area.left() / kTileSize * kTileSize; x <= area.right(); x += kTileSize)
            tiles.append(TileKey{index, full, QRect(x, y, kTileSize, kTileSize).intersected(whole)});
    return tiles;
}

// Brings pending renders in line with the view: collects the tiles of the nearby area, cancels
// waiting ones outside it and requests those neither cached nor in flight. Does nothing while the
// viewport is hidden.
void PdfPageView::requestRenders()
{
    if (!m_engine || !m_engine->isOpen() || m_tops.isEmpty() || !viewport()->isVisible())
        return;
    const QRectF view(scrollOffset(), viewport()->size());
    // Pages are rendered one viewport ahead in every direction.
    const QRectF ahead = view.adjusted(-view.width(), -view.height(), view.width(), view.height());
    const auto [first, last] = pagesWithin(ahead.top(), ahead.bottom());
    QSet<TileKey> wanted;
    QList<std::pair<TileKey, bool>> toRequest;
    // Rebuilt for each view: onRendered uses it to decide on a repaint, and insertTile to spare
    // these tiles from eviction.
    m_wantedVisible.clear();
    for (int i = first; i <= last; ++i) {
        const QRectF page = pageRect(i);
        const QRectF near = page.intersected(ahead);
        if (near.isEmpty())
            continue;
        const QRect seen = toDevice(page.intersected(view).translated(-page.topLeft()), viewport()->devicePixelRatioF());
        for (const TileKey &key : tilesOf(i, near.translated(-page.topLeft()))) {
            const bool visible = !seen.isEmpty() && key.tile.intersects(seen);
            wanted.insert(key);
            if (visible)
                m_wantedVisible.append(key);
            // Looked up in the index instead of through cachedTile, so that checking does not
            // count as a use and change the eviction order.
            if (m_cacheIndex.contains(key))
                continue;
            toRequest.append({key, visible});
        }
    }
    // Renders that are no longer wanted are dropped while they wait.
    for (auto it = m_inFlight.begin(); it != m_inFlight.end();) {
        // An entry goes only if the engine could cancel it; otherwise it stays until onRendered
        // removes it, which keeps the tile from being requested twice.
        if (!wanted.contains(it.key()) && m_engine->cancelRender(it.value())) {
            m_inFlightVisible.remove(it.key());
            it = m_inFlight.erase(it);
        } else {
            ++it;
        }
    }
    // Visible tiles first, then the nearest ones.
    std::stable_sort(toRequest.begin(), toRequest.end(), [](const auto &a, const auto &b) { return a.second && !b.second; });
    for (const auto &[key, visible] : toRequest) {
        // A tile in flight is requested again only if it is now visible, was queued as nearby and
        // could still be cancelled; otherwise the pending render serves. The stable sort has kept
        // page and row order within both groups.
        if (auto found = m_inFlight.find(key); found != m_inFlight.end()) {
            // A render asked for ahead of time becomes urgent once its tile comes into view.
            if (!visible || m_inFlightVisible.value(key) || !m_engine->cancelRender(found.value()))
                continue;
            m_inFlight.erase(found);
        }
        const quint64 id = m_engine->render(key.page, key.pageSize, key.tile,
                                            visible ? PdfWorker::Priority::VisiblePage : PdfWorker::Priority::NearbyPage, this,
                                            [this, key](QImage image) { onRendered(key, image); });
        m_inFlight.insert(key, id);
        m_inFlightVisible.insert(key, visible);
    }
}

// Clears the in-flight entry even for a null image, so a later requestRenders can ask again.
// Visibility is judged on arrival, because the view may have moved since the request; a tile no
// longer in view is cached without a repaint.
void PdfPageView::onRendered(const TileKey &key, const QImage &image)
{
    m_inFlight.remove(key);
    m_inFlightVisible.remove(key);
    if (image.isNull())
        return;
    const bool visible = m_wantedVisible.contains(key);
    insertTile(key, image, visible);
    if (visible)
        viewport()->update();
}

// Frees room from the least recently used end, and drops the new image if the tiles it may evict
// do not free enough. `key` must not be cached yet, or the list would hold it twice;
// requestRenders sees to that by skipping cached keys.
void PdfPageView::insertTile(const TileKey &key, const QImage &image, bool visible)
{
    const qint64 bytes = image.sizeInBytes();
    if (bytes > kImageCacheBytes)
        return;
    // Least recently used first, but never a tile the viewport needs now.
    auto it = m_cache.end();
    while (m_cacheBytes + bytes > kImageCacheBytes && it != m_cache.begin()) {
        --it;
        if (m_wantedVisible.contains(it->key))
            continue;
        m_cacheBytes -= it->image.sizeInBytes();
        m_cacheIndex.remove(it->key);
        it = m_cache.erase(it);
    }
    if (m_cacheBytes + bytes > kImageCacheBytes)
        return;
    Q_UNUSED(visible);
    m_cache.push_front(CachedTile{key, image});
    m_cacheIndex.insert(key, m_cache.begin());
    m_cacheBytes += bytes;
}

// A hit moves to the front as most recently used. splice relinks the list node without copying, so
// the iterators in m_cacheIndex and pointers returned earlier stay valid; paintEvent collects
// several before drawing.
const QImage *PdfPageView::cachedTile(const TileKey &key)
{
    auto found = m_cacheIndex.find(key);
    if (found == m_cacheIndex.end())
        return nullptr;
    m_cache.splice(m_cache.begin(), m_cache, found.value());
    return &m_cache.front().image;
}

// Draws four corners and four stretched edges of the blurred square, leaving the middle empty.
// Source rectangles are in device pixels and targets in logical ones: at a dpr of 2, a corner
// takes 36 source pixels for 18 logical pixels.
void PdfPageView::drawShadow(QPainter &painter, const QRectF &page)
{
    const qreal dpr = viewport()->devicePixelRatioF();
    if (m_shadow.isNull() || !qFuzzyCompare(m_shadowDpr, dpr)) {
        m_shadow = QPixmap::fromImage(blurredShadow(dpr));
        m_shadowDpr = dpr;
    }
    const double reach = kShadowReach;
    const double corner = 2 * reach;
    const QRectF shadow = page.translated(kShadowOffset).adjusted(-kShadowSpread, -kShadowSpread, kShadowSpread, kShadowSpread);
    const QRectF outer = shadow.adjusted(-reach, -reach, reach, reach);
    // Two corners need 36 pixels. Spread adds 2 and blur 9 on both sides, 22 in all, so a page
    // narrower or lower than 14 gets no shadow.
    if (outer.width() < 2 * corner || outer.height() < 2 * corner)
        return;
    const double side = m_shadow.width(); // device pixels
    const double sc = side - 2 * 2 * std::ceil(reach * dpr); // centre piece (one device pixel)
    const double sCorner = 2 * std::ceil(reach * dpr);
    auto source = [&](double x, double y, double w, double h) { return QRectF(x, y, w, h); };
    // Corners.
    painter.drawPixmap(QRectF(outer.left(), outer.top(), corner, corner), m_shadow, source(0, 0, sCorner, sCorner));
    painter.drawPixmap(QRectF(outer.right() - corner, outer.top(), corner, corner), m_shadow,
                       source(side - sCorner, 0, sCorner, sCorner));
    painter.drawPixmap(QRectF(outer.left(), outer.bottom() - corner, corner, corner), m_shadow,
                       source(0, side - sCorner, sCorner, sCorner));
    painter.drawPixmap(QRectF(outer.right() - corner, outer.bottom() - corner, corner, corner), m_shadow,
                       source(side - sCorner, side - sCorner, sCorner, sCorner));
    // Edges, stretched from the one-pixel middle of the blurred square. The page covers the inside.
    const double innerW = outer.width() - 2 * corner;
    const double innerH = outer.height() - 2 * corner;
    painter.drawPixmap(QRectF(outer.left() + corner, outer.top(), innerW, corner), m_shadow, source(sCorner, 0, sc, sCorner));
    painter.drawPixmap(QRectF(outer.left() + corner, outer.bottom() - corner, innerW, corner), m_shadow,
                       source(sCorner, side - sCorner, sc, sCorner));
    painter.drawPixmap(QRectF(outer.left(), outer.top() + corner, corner, innerH), m_shadow, source(0, sCorner, sCorner, sc));
    painter.drawPixmap(QRectF(outer.right() - corner, outer.top() + corner, corner, innerH), m_shadow,
                       source(side - sCorner, sCorner, sCorner, sc));
}

void PdfPageView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    // Only what was asked to be drawn again: a search that highlights one page repaints that page.
    const QRectF dirty(event->rect());
    painter.fillRect(event->rect(), QColor::fromRgba(kBackground));
    if (m_tops.isEmpty()) {
        m_sharpPages.clear();
        Q_EMIT painted();
        return;
    }
    const qreal dpr = viewport()->devicePixelRatioF();
    const QRectF view(scrollOffset(), viewport()->size());
    const auto [first, last] = pagesWithin(view.top(), view.bottom());
    // Pages off screen are no longer shown; pages this paint covers are decided below.
    for (auto it = m_sharpPages.begin(); it != m_sharpPages.end();) {
        // 16 pixels cover the shadow, which reaches at most 2 + 2 + 9 = 13 beyond the page through
        // offset, spread and blur. A page outside the dirty area keeps its earlier sharp state, as
        // it is not redrawn.
        if (*it < first || *it > last || viewportRect(*it).adjusted(-16, -16, 16, 16).intersects(dirty))
            it = m_sharpPages.erase(it);
        else
            ++it;
    }
    for (int i = first; i <= last; ++i) {
        const QRectF page = pageRect(i);
        const QRectF shown = page.intersected(view);
        if (shown.isEmpty() && !page.adjusted(-16, -16, 16, 16).intersects(view))
            continue;
        const QRectF target = page.translated(-view.topLeft());
        if (!target.adjusted(-16, -16, 16, 16).intersects(dirty))
            continue;
        drawShadow(painter, target);
        painter.fillRect(target, Qt::white);
        // Asks for the whole visible part, not just the dirty part, so `whole` speaks for
        // everything of this page on screen.
        const QList<TileKey> tiles = tilesOf(i, shown.translated(-page.topLeft()));
        QList<std::pair<QRectF, const QImage *>> sharp;
        bool whole = true;
        for (const TileKey &key : tiles) {
            if (const QImage *image = cachedTile(key))
                sharp.append({QRectF(target.topLeft() + QPointF(key.tile.topLeft()) / dpr, QSizeF(key.tile.size()) / dpr), image});
            else
                whole = false;
        }
        if (!whole) {
            // An earlier rendering at another zoom, stretched, until the sharp one arrives.
            painter.save();
            painter.setClipRect(target);
            for (const CachedTile &cached : m_cache) {
                if (cached.key.page != i || cached.key.pageSize == devicePageSize(i))
                    continue;
                // Maps the old rendering to the page's present rectangle: with an old width of 400
                // and a target 600 wide, sx is 1.5, and a tile at 200, 100 wide, lands at 300, 150
                // wide.
                const double sx = target.width() / cached.key.pageSize.width();
                const double sy = target.height() / cached.key.pageSize.height();
                const QRectF at(target.x() + cached.key.tile.x() * sx, target.y() + cached.key.tile.y() * sy,
                                cached.key.tile.width() * sx, cached.key.tile.height() * sy);
                if (at.intersects(QRectF(viewport()->rect())))
                    painter.drawImage(at, cached.image);
            }
            painter.restore();
        }
        for (const auto &[at, image] : sharp)
            painter.drawImage(at, *image);
        if (whole)
            m_sharpPages.insert(i);
        // Drawn above the tiles, with the painter's state saved so that changes made by the
        // overlay do not carry over to the next page.
        if (m_overlay) {
            painter.save();
            m_overlay(painter, target, i);
            painter.restore();
        }
    }
    Q_EMIT painted();
}

// The fit scale depends on the viewport's width, so a resize needs a new layout; the top-left page
// point is kept.
void PdfPageView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout(true);
}

void PdfPageView::scrollContentsBy(int, int)
{
    updateCurrentPage();
    requestRenders();
    viewport()->update();
}

void PdfPageView::wheelEvent(QWheelEvent *event)
{
    stopAnimation();
    if (event->modifiers() & Qt::ControlModifier) {
        // One wheel notch is 120 units. The exponent may be a fraction, so four events of 30 zoom
        // as far as one notch, short of the zoom limits.
        const double notches = event->angleDelta().y() / 120.0;
        if (notches != 0)
            setZoom(m_zoom * std::pow(kZoomStep, notches), event->position());
        event->accept();
        return;
    }
    QPointF delta;
    if (!event->pixelDelta().isNull()) {
        delta = event->pixelDelta();
    } else {
        // Without pixel deltas, one notch scrolls kWheelFactor times the viewport's size. A
        // positive delta leads towards the start, hence the subtraction below.
        delta = QPointF(event->angleDelta()) / 120.0 * kWheelFactor;
        delta = QPointF(delta.x() * viewport()->width(), delta.y() * viewport()->height());
    }
    if (event->modifiers() & Qt::ShiftModifier && delta.x() == 0)
        delta = QPointF(delta.y(), 0);
    // Hard stops at both ends: the scroll bars clamp.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - int(std::lround(delta.x())));
    verticalScrollBar()->setValue(verticalScrollBar()->value() - int(std::lround(delta.y())));
    event->accept();
}

void PdfPageView::keyPressEvent(QKeyEvent *event)
{
    stopAnimation();
    if (event->modifiers() & Qt::ControlModifier) {
        switch (event->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            setZoom(m_zoom * kZoomStep);
            return;
        case Qt::Key_Minus:
            setZoom(m_zoom / kZoomStep);
            return;
        case Qt::Key_0:
            setZoom(1.0);
            return;
        // Other keys held with Ctrl drop through to the second switch, so Ctrl+Home acts like
        // Home.
        default:
            break;
        }
    }
    QScrollBar *v = verticalScrollBar();
    QScrollBar *h = horizontalScrollBar();
    switch (event->key()) {
    case Qt::Key_Up:
        v->setValue(v->value() - kArrowStep);
        return;
    case Qt::Key_Down:
        v->setValue(v->value() + kArrowStep);
        return;
    case Qt::Key_Left:
        h->setValue(h->value() - kArrowStep);
        return;
    case Qt::Key_Right:
        h->setValue(h->value() + kArrowStep);
        return;
    case Qt::Key_PageUp:
        v->setValue(v->value() - v->pageStep());
        return;
    case Qt::Key_PageDown:
    case Qt::Key_Space:
        v->setValue(v->value() + v->pageStep());
        return;
    case Qt::Key_Home:
        v->setValue(v->minimum());
        return;
    case Qt::Key_End:
        v->setValue(v->maximum());
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void PdfPageView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    stopAnimation();
    m_dragFrom = event->position().toPoint();
    m_dragOffset = scrollOffset();
    viewport()->setCursor(Qt::ClosedHandCursor);
    event->accept();
}

// Measured from the press instead of the last event, so rounding does not add up: pressed at 300
// with offset 1000, a pointer at 250 gives 1050. After a pull past an end, the content follows
// again once the pointer is back where that end was reached.
void PdfPageView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragFrom)
        return QAbstractScrollArea::mouseMoveEvent(event);
    const QPointF moved = event->position() - QPointF(*m_dragFrom);
    horizontalScrollBar()->setValue(int(std::lround(m_dragOffset.x() - moved.x())));
    verticalScrollBar()->setValue(int(std::lround(m_dragOffset.y() - moved.y())));
    event->accept();
}

void PdfPageView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragFrom)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    m_dragFrom.reset();
    viewport()->setCursor(Qt::OpenHandCursor);
    event->accept();
}

bool PdfPageView::viewportEvent(QEvent *event)
{
    // The first show knows the viewport's size: lay out and ask for pixels then.
    if (event->type() == QEvent::Show) {
        const bool handled = QAbstractScrollArea::viewportEvent(event);
        // relayout also requests tiles, which requestRenders refuses while the viewport is hidden;
        // a document opened before the first show gets its renders here.
        relayout(true);
        return handled;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

} // namespace nestova
