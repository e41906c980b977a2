#pragma once

#include <QImage>
#include <QRectF>
#include <QWidget>

#include "app/utils/photo_color_matrix.h"

namespace nestova {

// The photo editor's live preview: the crop rectangle of the decoded photo, filtered and turned,
// drawn in the largest box of the crop's aspect that fits, centred.
class PhotoPainter : public QWidget {
    Q_OBJECT
public:
    explicit PhotoPainter(QWidget *parent = nullptr);

    void setPhoto(const QImage &image, const QRectF &crop, const ColorMatrix &matrix, int quarterTurns);
    // The box the photo is drawn in, in this widget's coordinates.
    QRect previewBox() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
    QRectF m_crop;
    ColorMatrix m_matrix = kIdentityColorMatrix;
    int m_quarterTurns = 0;
    // The last drawing, kept while nothing that shapes it changes.
    QImage m_drawn;
    QSize m_drawnBox;
    bool m_stale = true;
};

} // namespace nestova
