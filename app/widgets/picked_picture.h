#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QSize>
#include <QWidget>

#include "engine/async/generation.h"

namespace nestova {

// Freshly picked picture bytes, covering the widget in a circle or a rounded box, or a
// broken-image mark on a quiet square when the bytes are no picture. The bytes are decoded off
// the UI thread at the size shown, once the widget is shown.
class PickedPicture : public QWidget {
    Q_OBJECT
public:
    PickedPicture(const QByteArray &bytes, bool circle, QWidget *parent = nullptr);
    bool decoded() const { return !m_image.isNull(); }
    // The picture as read for the shown size (null until then, or when broken).
    const QImage &image() const { return m_image; }
    // Whether the decode ended (with a picture or with the broken-image mark).
    bool settled() const { return m_settled; }

Q_SIGNALS:
    void decodeEnded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void decodeForSize();
    QCoro::Task<> decodeShown(quint64 ticket, QSize target);

    QByteArray m_bytes;
    QImage m_image;
    QSize m_decodedFor;
    Generation m_generation;
    bool m_circle;
    bool m_settled = false;
};

} // namespace nestova
