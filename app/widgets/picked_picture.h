#pragma once

#include <QImage>
#include <QWidget>

namespace nestova {

// Freshly picked picture bytes, covering the widget in a circle or a rounded box, or a
// broken-image mark on a quiet square when the bytes are no picture.
class PickedPicture : public QWidget {
public:
    PickedPicture(const QByteArray &bytes, bool circle, QWidget *parent = nullptr);
    bool decoded() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
    bool m_circle;
};

} // namespace nestova
