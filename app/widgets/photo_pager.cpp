/*
 * Shows child widgets side by side as pages that slide horizontally. The position m_offset is
 * counted in page widths and may lie between two pages, while m_current is the page chosen.
 * Dragging moves m_offset directly; releases, arrow keys and setCurrentIndex choose a page and let
 * the animation carry m_offset there, or jump. Each such change ends in layoutPages, which places
 * the pages from m_offset alone. An event filter on the pages reports taps separately.
 */
#include "app/widgets/photo_pager.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace nestova {

namespace {
// A drag of more than this part of the width moves to the next page.
constexpr double kSwipeThreshold = 0.2;
constexpr int kSettleMs = 250;
// A press and release closer than this (in pixels, summed over both axes) is a tap.
constexpr int kTapSlop = 8;
} // namespace

PhotoPager::PhotoPager(QWidget *parent) : QWidget(parent), m_animation(new QVariantAnimation(this))
{
    setFocusPolicy(Qt::StrongFocus);
    m_animation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_offset = value.toDouble();
        layoutPages();
    });
}

void PhotoPager::addPage(QWidget *page)
{
    page->setParent(this);
    // Lets eventFilter see presses that the page itself handles and would not pass up to the
    // pager.
    page->installEventFilter(this);
    m_pages.append(page);
    page->show();
    layoutPages();
}

void PhotoPager::removePage(int index)
{
    if (index < 0 || index >= count())
        return;
    // The page leaves the list at once but is deleted from the event loop, so this may be called
    // from one of the page's own handlers.
    if (QWidget *page = m_pages.takeAt(index))
        page->deleteLater();
    // Removing the last of three pages while it is current moves the index from 2 to 1; an emptied
    // pager ends at 0.
    const int clamped = std::clamp(m_current, 0, std::max(0, count() - 1));
    const bool changed = clamped != m_current;
    m_current = clamped;
    m_animation->stop();
    // Jumps without a slide, since a running animation's end value may point to a page that no
    // longer exists.
    m_offset = m_current;
    layoutPages();
    if (changed)
        Q_EMIT currentChanged(m_current);
}

void PhotoPager::replacePage(int index, QWidget *page)
{
    if (index < 0 || index >= count())
        return;
    if (QWidget *old = m_pages.at(index))
        old->deleteLater();
    page->setParent(this);
    page->installEventFilter(this);
    m_pages[index] = page;
    page->show();
    layoutPages();
}

QWidget *PhotoPager::page(int index) const { return (index >= 0 && index < count()) ? m_pages.at(index).data() : nullptr; }

bool PhotoPager::isAnimating() const { return m_animation->state() == QAbstractAnimation::Running; }

void PhotoPager::setSlideCurve(const QEasingCurve &curve)
{
    m_animation->setEasingCurve(curve);
}

void PhotoPager::setCurrentIndex(int index, int durationMs)
{
    if (count() == 0)
        return;
    index = std::clamp(index, 0, count() - 1);
    const bool changed = index != m_current;
    // Set before the slide begins, so currentChanged and later key presses work from the target
    // page while m_offset is still catching up.
    m_current = index;
    m_animation->stop();
    if (durationMs > 0 && isVisible()) {
        m_animation->setDuration(durationMs);
        // Starting from the present offset lets a slide that was interrupted, or a released drag,
        // continue without a jump.
        m_animation->setStartValue(m_offset);
        m_animation->setEndValue(double(index));
        m_animation->start();
    } else {
        m_offset = index;
        layoutPages();
    }
    if (changed)
        Q_EMIT currentChanged(m_current);
}

void PhotoPager::layoutPages()
{
    const int w = width();
    for (int i = 0; i < count(); ++i) {
        QWidget *page = m_pages.at(i);
        if (!page)
            continue;
        // At offset 1.25 and width 400, page 1 lies at -100 and page 2 at 300; page 0 would be at
        // -500 and is hidden.
        const double x = (i - m_offset) * w;
        // Only the pages in sight are shown, so far ones cost nothing to draw.
        const bool inSight = std::abs(i - m_offset) < 1.0;
        page->setGeometry(int(std::lround(x)), 0, w, height());
        page->setVisible(inSight);
    }
}

// May be given an index one past either end, as the arrow keys do; setCurrentIndex clamps it.
void PhotoPager::settle(int index) { setCurrentIndex(index, kSettleMs); }

void PhotoPager::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPages();
}

bool PhotoPager::eventFilter(QObject *watched, QEvent *event)
{
    // The pages see the mouse first (they may keep its events); a tap is told from a drag here.
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease) {
        int index = -1;
        for (int i = 0; i < count(); ++i)
            if (m_pages.at(i).data() == watched)
                index = i;
        if (index >= 0) {
            // Global coordinates are used because the page moves with the drag, which would
            // falsify a distance measured inside it.
            const QPoint at = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
            if (type == QEvent::MouseButtonPress) {
                m_tapPressAt = at;
                m_tapPressed = watched;
            } else {
                // The release must come from the page that was pressed. A shift of 3 and 4 pixels
                // sums to 7 and is a tap; 4 and 4 make 8 and are not.
                const bool tap = m_tapPressed == watched && (at - m_tapPressAt).manhattanLength() < kTapSlop;
                m_tapPressed = nullptr;
                if (tap)
                    Q_EMIT pageTapped(index);
            }
        }
    }
    // The base returns false, so the page still receives the event after it has been looked at
    // here.
    return QWidget::eventFilter(watched, event);
}

void PhotoPager::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || count() < 2 || m_locked)
        return;
    // Pressing during a slide catches the pages where they are; the drag then counts from that
    // offset.
    m_animation->stop();
    m_dragging = true;
    m_dragStartX = event->position().x();
    m_dragStartOffset = m_offset;
}

void PhotoPager::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || width() <= 0)
        return;
    // Moving the pointer left goes forward: from x = 300 to 200 at width 400 adds 0.25. The clamp
    // stops the drag at the first and last page.
    const double moved = (m_dragStartX - event->position().x()) / width();
    m_offset = std::clamp(m_dragStartOffset + moved, 0.0, double(count() - 1));
    layoutPages();
}

void PhotoPager::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    m_dragging = false;
    // Measured from the current page, not from where the drag began. With page 1 current, release
    // at 1.25 goes to page 2 and at 1.15 slides back; a longer drag still turns a single page.
    const double moved = m_offset - m_current;
    int target = m_current;
    if (moved > kSwipeThreshold)
        target = m_current + 1;
    else if (moved < -kSwipeThreshold)
        target = m_current - 1;
    settle(target);
}

void PhotoPager::keyPressEvent(QKeyEvent *event)
{
    // Returning without the base call leaves the key event accepted, so a locked pager keeps the
    // arrows from its parent as well.
    if (m_locked && (event->key() == Qt::Key_Right || event->key() == Qt::Key_Left))
        return;
    if (event->key() == Qt::Key_Right)
        settle(m_current + 1);
    else if (event->key() == Qt::Key_Left)
        settle(m_current - 1);
    else
        QWidget::keyPressEvent(event);
}

} // namespace nestova
