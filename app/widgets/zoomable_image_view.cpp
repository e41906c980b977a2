/*
 * Shows an image at a zoom factor relative to its fitted size, moved by a pan offset from the
 * view's centre. Pinch, wheel, keys and double clicks change the zoom through the same two
 * methods, which emit a signal only when the factor really changes. Zooming about a point,
 * dragging and resizing end by clamping the pan, so the picture covers the view or stays centred
 * on each axis.
 */
#include "app/widgets/zoomable_image_view.h"

#include <QGestureEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace nestova {

ZoomableImageView::ZoomableImageView(QImage image, double minScale, double maxScale, QWidget *parent)
    : QWidget(parent), m_image(std::move(image)), m_minScale(minScale), m_maxScale(maxScale)
{
    setFocusPolicy(Qt::StrongFocus);
    grabGesture(Qt::PinchGesture);
    setAttribute(Qt::WA_AcceptTouchEvents);
}

// Small pictures are enlarged too: 400 x 200 in an 800 x 600 view becomes 800 x 400, starting at y
// = 100. A null image or an empty view gives an empty rectangle.
QRectF ZoomableImageView::fittedRect() const
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return {};
    QSizeF size = m_image.size();
    size.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

QRectF ZoomableImageView::imageRect() const
{
    const QRectF fit = fittedRect();
    if (fit.isEmpty())
        return fit;
    const QSizeF size = fit.size() * m_scale;
    const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + m_pan;
    return QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size);
}

// Scales the distance from the anchor to the picture's centre by the zoom ratio. In an 800 px wide
// view with no pan, zooming from 1 to 2 at x = 600 gives a pan of 600 + (400 - 600) * 2 - 400 =
// -200.
void ZoomableImageView::setScale(double scale, QPointF anchor)
{
    scale = std::clamp(scale, m_minScale, m_maxScale);
    // A negative x stands for no anchor, as in the default argument the keys use, and means the
    // view's centre.
    if (anchor.x() < 0)
        anchor = QPointF(width() / 2.0, height() / 2.0);
    // Keep the point under the anchor where it is.
    const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + m_pan;
    // Taken from the clamped scale, so at a zoom limit the ratio is 1 and the picture does not
    // drift.
    const double ratio = m_scale > 0 ? scale / m_scale : 1.0;
    m_pan = anchor + (centre - anchor) * ratio - QPointF(width() / 2.0, height() / 2.0);
    const bool changed = scale != m_scale;
    m_scale = scale;
    // Reads m_scale, so it has to follow the assignment.
    clampPan();
    update();
    if (changed)
        Q_EMIT scaleChanged(m_scale);
}

void ZoomableImageView::resetZoom()
{
    const double scale = std::clamp(1.0, m_minScale, m_maxScale);
    const bool changed = scale != m_scale;
    m_scale = scale;
    m_pan = {};
    update();
    if (changed)
        Q_EMIT scaleChanged(m_scale);
}

void ZoomableImageView::clampPan()
{
    const QSizeF size = fittedRect().size() * m_scale;
    // Half of what sticks out may be panned each way. An 800 x 400 fit at scale 2 in an 800 x 600
    // view allows 400 px sideways and 100 px up or down; with no overflow the limit is 0, which
    // centres the picture.
    const double freeX = std::max(0.0, (size.width() - width()) / 2);
    const double freeY = std::max(0.0, (size.height() - height()) / 2);
    m_pan.setX(std::clamp(m_pan.x(), -freeX, freeX));
    m_pan.setY(std::clamp(m_pan.y(), -freeY, freeY));
}

bool ZoomableImageView::event(QEvent *event)
{
    if (event->type() == QEvent::Gesture) {
        auto *gesture = static_cast<QGestureEvent *>(event);
        if (auto *pinch = static_cast<QPinchGesture *>(gesture->gesture(Qt::PinchGesture))) {
            // scaleFactor() is the change since the last update, not since the pinch began, so it
            // multiplies the current scale.
            if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
                setScale(m_scale * pinch->scaleFactor(), mapFromGlobal(pinch->centerPoint().toPoint()));
            gesture->accept(pinch);
            return true;
        }
    }
    return QWidget::event(event);
}

void ZoomableImageView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(imageRect(), m_image);
}

void ZoomableImageView::wheelEvent(QWheelEvent *event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        // Without Ctrl the event passes on to the parent, which may scroll.
        event->ignore();
        return;
    }
    // One common wheel notch is 120 units: two notches zoom by 1.44, and finer devices give
    // fractions of a step.
    const double steps = event->angleDelta().y() / 120.0;
    setScale(m_scale * std::pow(1.2, steps), event->position());
    event->accept();
}

void ZoomableImageView::mousePressEvent(QMouseEvent *event)
{
    // At or below the fitted size there is nothing to pan: the parent may swipe.
    if (m_scale <= 1.0 || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_dragging = true;
    m_dragFrom = event->position();
    event->accept();
}

void ZoomableImageView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging) {
        event->ignore();
        return;
    }
    m_pan += event->position() - m_dragFrom;
    // Moving the start point along makes each move add only its own distance.
    m_dragFrom = event->position();
    clampPan();
    update();
}

void ZoomableImageView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging) {
        event->ignore();
        return;
    }
    m_dragging = false;
}

void ZoomableImageView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A handler replaces the zooming entirely.
    if (m_onDoubleClick) {
        m_onDoubleClick();
        return;
    }
    if (m_scale > 1.0)
        resetZoom();
    else
        setScale(2.0, event->position());
}

void ZoomableImageView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal)
        setScale(m_scale * 1.25);
    else if (event->key() == Qt::Key_Minus)
        setScale(m_scale / 1.25);
    else if (event->key() == Qt::Key_0)
        resetZoom();
    else
        QWidget::keyPressEvent(event);
}

void ZoomableImageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The scale is relative to the fitted size and stays, but the room for panning changes with
    // the view.
    clampPan();
}

} // namespace nestova
