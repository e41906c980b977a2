/*
 * Draws a vertical page indicator with a track and a thumb, and turns mouse input into tap and
 * drag signals. It does not change the page itself: the owner listens to the signals and feeds
 * page, count and pressed state back through setState(). That call starts two animations, one for
 * the press look and one for the thumb's place, whose ticks move the shown values that painting
 * reads. Each animated value is held as from, to and shown, so a new target can start from what is
 * on screen.
 */
#include "app/screens/shared/pdf_scroll_indicator.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>

#include "app/utils/clock_animation.h"

namespace nestova {

PdfScrollIndicator::PdfScrollIndicator(QWidget *parent)
    : QWidget(parent), m_pressAnimation(new ClockAnimation(this)), m_thumbAnimation(new ClockAnimation(this))
{
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Page scroll indicator"));
    m_pressAnimation->setEasingCurve(QEasingCurve(QEasingCurve::OutCubic));
    // OutBack runs past 1 before it settles, so the thumb slightly overshoots its target.
    m_thumbAnimation->setEasingCurve(QEasingCurve(QEasingCurve::OutBack));
    connect(m_pressAnimation, &ClockAnimation::ticked, this, [this](double eased) {
        m_pressShown = m_pressFrom + (m_pressTo - m_pressFrom) * eased;
        update();
    });
    connect(m_thumbAnimation, &ClockAnimation::ticked, this, [this](double eased) {
        m_thumbTopShown = m_thumbTopFrom + (m_thumbTopTo - m_thumbTopFrom) * eased;
        m_thumbHeightShown = m_thumbHeightFrom + (m_thumbHeightTo - m_thumbHeightFrom) * eased;
        update();
    });
}

void PdfScrollIndicator::setLook(Look look)
{
    m_look = look;
    update();
}

// An even share of the track per page, raised to the minimum but never taller than the track. A
// 600 px track with 5 pages gives 120, provided kMinThumbHeight is no larger.
double PdfScrollIndicator::thumbHeight(double trackHeight, int pageCount)
{
    if (pageCount <= 0 || trackHeight <= 0)
        return 0;
    return std::min(std::max(trackHeight / pageCount, kMinThumbHeight), trackHeight);
}

// Pages count from 1, and the first and last put the thumb at either end. With track 600, thumb
// 120 and page 3 of 5 the top is 480 * 2 / 4 = 240. A single page returns early, which also avoids
// dividing by zero.
double PdfScrollIndicator::thumbTop(double trackHeight, int currentPage, int pageCount)
{
    if (pageCount <= 1)
        return 0;
    const double thumb = thumbHeight(trackHeight, pageCount);
    return (trackHeight - thumb) * (currentPage - 1) / double(pageCount - 1);
}

void PdfScrollIndicator::setState(int currentPage, int pageCount, bool pressed)
{
    const bool pressChanged = pressed != m_pressed;
    m_currentPage = currentPage;
    m_pageCount = pageCount;
    m_pressed = pressed;
    if (pressChanged) {
        // Starting from the shown value keeps a quick press and release from jumping.
        m_pressFrom = m_pressShown;
        m_pressTo = pressed ? 1 : 0;
        m_pressAnimation->start(std::chrono::milliseconds(kAnimationMs));
    }
    animateTo();
}

void PdfScrollIndicator::animateTo()
{
    const double top = thumbTop(height(), m_currentPage, m_pageCount);
    const double thumb = thumbHeight(height(), m_pageCount);
    // The first placement is immediate, so the thumb does not fly in from its initial values.
    if (!m_thumbPlaced) {
        m_thumbPlaced = true;
        m_thumbTopShown = m_thumbTopTo = top;
        m_thumbHeightShown = m_thumbHeightTo = thumb;
        update();
        return;
    }
    // The target is compared, not the shown value, so repeated calls with the same state do not
    // restart a running animation. Adding 1 is needed because qFuzzyCompare does not work against
    // zero.
    if (qFuzzyCompare(top + 1, m_thumbTopTo + 1) && qFuzzyCompare(thumb + 1, m_thumbHeightTo + 1))
        return;
    m_thumbTopFrom = m_thumbTopShown;
    m_thumbHeightFrom = m_thumbHeightShown;
    m_thumbTopTo = top;
    m_thumbHeightTo = thumb;
    m_thumbAnimation->start(std::chrono::milliseconds(kAnimationMs));
}

QRectF PdfScrollIndicator::shownThumb() const
{
    const double width = kThumbWidth + (kPressedThumbWidth - kThumbWidth) * m_pressShown;
    return QRectF((this->width() - width) / 2, m_thumbTopShown, width, m_thumbHeightShown);
}

void PdfScrollIndicator::paintEvent(QPaintEvent *)
{
    if (m_pageCount <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double p = m_pressShown;
    const double trackWidth = kTrackWidth + (kPressedTrackWidth - kTrackWidth) * p;
    const QRectF track((width() - trackWidth) / 2, 0, trackWidth, height());
    QColor trackColor = QColor::fromRgba(m_look.card);
    // Scales the look's own alpha, whereas the border's alpha below is replaced outright.
    trackColor.setAlphaF(trackColor.alphaF() * (0.72 + (0.88 - 0.72) * p));
    QColor trackBorder = QColor::fromRgba(m_look.subtitle);
    trackBorder.setAlphaF(0.16 + (0.26 - 0.16) * p);
    painter.setPen(QPen(trackBorder, 1));
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), trackWidth / 2, trackWidth / 2);

    const QRectF thumb = shownThumb();
    if (thumb.height() <= 0)
        return;
    // A soft shadow below the thumb: black at 18 % (26 % while pressed), blurred 8 (12), 2 (3) down.
    const double shadowAlpha = 0.18 + (0.26 - 0.18) * p;
    const double blur = 8 + 4 * p;
    const double drop = 2 + p;
    painter.setPen(Qt::NoPen);
    // Stacked translucent shapes imitate a blur, building up where they overlap. At rest there are
    // 4 rings of alpha 0.18 / 4 * 0.9 = 0.0405 each; fully pressed there are 6 of 0.039.
    for (int ring = int(blur / 2); ring >= 1; --ring) {
        QColor shade(0, 0, 0);
        shade.setAlphaF(shadowAlpha / (blur / 2) * 0.9);
        painter.setBrush(shade);
        const QRectF r = thumb.translated(0, drop).adjusted(-ring / 2.0, -ring / 2.0, ring / 2.0, ring / 2.0);
        painter.drawRoundedRect(r, r.width() / 2, r.width() / 2);
    }
    QColor thumbColor = QColor::fromRgba(m_look.primary);
    thumbColor.setAlphaF(0.92 + 0.08 * p);
    painter.setBrush(thumbColor);
    painter.drawRoundedRect(thumb, thumb.width() / 2, thumb.width() / 2);
}

void PdfScrollIndicator::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new height moves the thumb at once.
    m_thumbAnimation->stop();
    // Shown and target values are set together, so the next animateTo() compares against the new
    // height.
    m_thumbTopShown = m_thumbTopTo = thumbTop(height(), m_currentPage, m_pageCount);
    m_thumbHeightShown = m_thumbHeightTo = thumbHeight(height(), m_pageCount);
}

void PdfScrollIndicator::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // A held value marks a left press in progress; the move and release handlers pass events on
    // without it.
    m_pressY = event->position().y();
    m_dragging = false;
    Q_EMIT tapDown();
    event->accept();
}

// Small movements still count as a tap. Once the drag distance is reached, the order is tapCancel,
// dragStart with the original press position, then dragUpdate from this same move.
void PdfScrollIndicator::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressY)
        return QWidget::mouseMoveEvent(event);
    const double y = event->position().y();
    if (!m_dragging) {
        if (std::abs(y - *m_pressY) < QApplication::startDragDistance())
            return;
        // The press turns into a drag: the tap is cancelled.
        m_dragging = true;
        Q_EMIT tapCancel();
        Q_EMIT dragStart(*m_pressY);
    }
    Q_EMIT dragUpdate(y);
    event->accept();
}

void PdfScrollIndicator::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressY)
        return QWidget::mouseReleaseEvent(event);
    // The state is copied and cleared before the signal goes out, so slots find the widget ready
    // for a new press. A press ends in either dragEnd or tapUp, not both.
    const bool dragging = m_dragging;
    m_pressY.reset();
    m_dragging = false;
    if (dragging)
        Q_EMIT dragEnd();
    else
        Q_EMIT tapUp(event->position().y());
    event->accept();
}

void PdfScrollIndicator::wheelEvent(QWheelEvent *event)
{
    if (m_wheelTarget) {
        // The event is rebuilt because its local position must be in the target's coordinates.
        // sendEvent() delivers it synchronously, so a stack object is enough.
        QWheelEvent forwarded(m_wheelTarget->mapFromGlobal(event->globalPosition()), event->globalPosition(), event->pixelDelta(),
                              event->angleDelta(), event->buttons(), event->modifiers(), event->phase(), event->inverted());
        QApplication::sendEvent(m_wheelTarget, &forwarded);
        event->accept();
        return;
    }
    QWidget::wheelEvent(event);
}

} // namespace nestova
