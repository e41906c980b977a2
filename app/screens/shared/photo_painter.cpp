/*
 * Draws the edited photo into an image of its own and copies that to the screen. setPhoto() stores
 * the inputs and marks the drawing stale; the next paint event renders it again at the size
 * previewBox() gives. Later paints reuse it until the inputs or the box size change.
 */
#include "app/screens/shared/photo_painter.h"

#include <QPainter>
#include <cmath>

namespace nestova {

PhotoPainter::PhotoPainter(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumHeight(120);
}

void PhotoPainter::setPhoto(const QImage &image, const QRectF &crop, const ColorMatrix &matrix, int quarterTurns)
{
    m_image = image;
    m_crop = crop;
    m_matrix = matrix;
    m_quarterTurns = quarterTurns;
    m_stale = true;
    update();
}

QRect PhotoPainter::previewBox() const
{
    if (m_crop.isEmpty() || width() <= 0 || height() <= 0)
        return {};
    double aspect = m_crop.width() / m_crop.height();
    if (m_quarterTurns % 2)
        aspect = 1 / aspect;
    // Tries the full width first: in a 400 x 300 widget an aspect of 0.8 would need a height of
    // 500, so the height becomes 300 and the width 240.
    double w = width();
    double h = w / aspect;
    if (h > height()) {
        h = height();
        w = h * aspect;
    }
    const int bw = std::max(1, int(std::lround(w)));
    const int bh = std::max(1, int(std::lround(h)));
    return QRect((width() - bw) / 2, (height() - bh) / 2, bw, bh);
}

void PhotoPainter::paintEvent(QPaintEvent *)
{
    const QRect box = previewBox();
    if (box.isEmpty() || m_image.isNull())
        return;
    if (m_stale || m_drawnBox != box.size()) {
        m_drawn = QImage(box.size(), QImage::Format_ARGB32_Premultiplied);
        m_drawn.fill(Qt::transparent);
        QPainter canvas(&m_drawn);
        paintPhoto(canvas, box.size(), m_image, m_crop, m_matrix, m_quarterTurns);
        m_drawnBox = box.size();
        m_stale = false;
    }
    QPainter painter(this);
    painter.drawImage(box.topLeft(), m_drawn);
}

} // namespace nestova
