#pragma once

#include <functional>

#include <QImage>
#include <QPointF>
#include <QWidget>

namespace nestova {

// A picture fitted whole and centred, which the user zooms between a smallest and a largest
// factor of its fitted size (pinch, Ctrl + wheel or +/-) and pans by dragging once it is larger
// than the view. While it is at its fitted size, drags go to the parent (a pager swipes).
class ZoomableImageView : public QWidget {
    Q_OBJECT
public:
    explicit ZoomableImageView(QImage image, double minScale, double maxScale, QWidget *parent = nullptr);

    const QImage &image() const { return m_image; }
    double scale() const { return m_scale; }
    double minScale() const { return m_minScale; }
    double maxScale() const { return m_maxScale; }
    // Zooms about `anchor` (a point of the view); the factor is kept within the bounds.
    void setScale(double scale, QPointF anchor = QPointF(-1, -1));
    void resetZoom();
    // When set, a double click runs it instead of zooming (a post hands double taps to its owner).
    void setDoubleClickHandler(std::function<void()> handler) { m_onDoubleClick = std::move(handler); }

Q_SIGNALS:
    void scaleChanged(double scale);

public:
    // Where the picture is drawn, in the view's coordinates.
    QRectF imageRect() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRectF fittedRect() const;
    void clampPan();

    QImage m_image;
    double m_minScale;
    double m_maxScale;
    double m_scale = 1.0;
    QPointF m_pan;        // offset of the picture's centre from the view's centre
    QPointF m_dragFrom;
    bool m_dragging = false;
    std::function<void()> m_onDoubleClick;
};

} // namespace nestova
